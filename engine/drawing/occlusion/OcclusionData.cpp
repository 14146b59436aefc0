/*
 * Turns raw bytes into a visibility blob that can be read in place, and names the problem when it
 * can't. A load copies the bytes into an aligned block, then settles byte order and declared size,
 * then checks the header and last the tables, as each step reads words the one before has settled.
 * No state is shared; the blob's address is all that passes between the functions. The table
 * accessors check nothing and point into the blob, so their results end with it.
 */
#include "drawing/occlusion/OcclusionData.h"

#include <cstring>

#include "core/memory/Memory.h"

namespace engine {

namespace {

constexpr uintptr_t kOcclusionAlignment = 16;

struct TableCheck {
    uint32_t offsetWord;
    uint32_t countWord;
    const char* problem;
};

// The static table's count is the static renderer count, the gate table's the gate count.
constexpr TableCheck kTables[] = {
    {kOcclusionStaticTableOffset, kOcclusionStaticCountOffset, "its static renderer table lies outside its declared size"},
    {kOcclusionGateTableOffset, kOcclusionGateCountOffset, "its gate index table lies outside its declared size"},
    {kOcclusionCellTableOffset, kOcclusionCellCountOffset, "its cell table lies outside its declared size"},
};

}  // namespace

uint32_t readOcclusionWord(const void* data, uint32_t offset) {
    uint32_t word = 0;
    std::memcpy(&word, static_cast<const uint8_t*>(data) + offset, sizeof(word));
    return word;
}

// A blob in the other byte order is known by its low half: 0xD6000012 is valid, and its bytes
// reversed read 0x120000D6, whose low half is 0x00D6.
int32_t checkOcclusionDataWord(uint32_t word) {
    if ((word >> 16) == kOcclusionMagic) {
        const uint32_t version = word & 0xFFFFu;
        if (version < kOcclusionVersion) return kOcclusionHeaderOlder;
        if (version > kOcclusionVersion) return kOcclusionHeaderNewer;
        return kOcclusionHeaderValid;
    }
    if ((word & 0xFFFFu) == kOcclusionSwappedMagic) return kOcclusionHeaderSwapped;
    return kOcclusionHeaderBadMagic;
}

int32_t checkOcclusionDataHeader(const void* data) {
    if (data == nullptr) return kOcclusionHeaderNull;
    const int32_t code = checkOcclusionDataWord(readOcclusionWord(data, kOcclusionWordOffset));
    if (code != kOcclusionHeaderValid) return code;
    // Alignment is judged last, so swapped data answers with the swapped code at any address,
    // which validateDataInPlace relies on.
    return (reinterpret_cast<uintptr_t>(data) & (kOcclusionAlignment - 1)) != 0 ? kOcclusionHeaderMisaligned
                                                                                 : kOcclusionHeaderValid;
}

void byteSwapWords(void* words, uint32_t byteCount) {
    uint8_t* bytes = static_cast<uint8_t*>(words);
    // A tail shorter than a word stays as it is: with 10 bytes, the words at 0 and 4 are turned
    // and bytes 8 and 9 are not.
    for (uint32_t i = 0; i + 4 <= byteCount; i += 4) {
        uint32_t word = 0;
        std::memcpy(&word, bytes + i, 4);
        word = __builtin_bswap32(word);
        std::memcpy(bytes + i, &word, 4);
    }
}

void* validateDataInPlace(void* data, uint32_t byteCount) {
    if (data == nullptr || byteCount < kOcclusionHeaderSize) return nullptr;
    if (checkOcclusionDataHeader(data) == kOcclusionHeaderSwapped) byteSwapWords(data, byteCount);
    const uint32_t word = readOcclusionWord(data, kOcclusionWordOffset);
    // These two cases return before the size is compared, so a result that isn't null still has to
    // pass checkOcclusionDataHeader, which refuses both.
    if (word == kOcclusionInvalidMarker || (word & 0xFFFFu) <= 1) return data;
    return readOcclusionWord(data, kOcclusionTotalSizeOffset) <= byteCount ? data : nullptr;
}

const char* findOcclusionTableProblem(const void* data) {
    // 64 bits keep the sum below from wrapping: a count of 0x40000000 takes 2^32 bytes, which 32
    // bits would see as 0.
    const uint64_t size = readOcclusionWord(data, kOcclusionTotalSizeOffset);
    if (size < kOcclusionHeaderSize) return "its declared size is smaller than its header";
    if (readOcclusionWord(data, kOcclusionGateCountOffset) != 0 &&
        readOcclusionWord(data, kOcclusionGateTableOffset) == 0) {
        return "it has gates but no gate index table";
    }
    for (const TableCheck& table : kTables) {
        const uint64_t offset = readOcclusionWord(data, table.offsetWord);
        const uint64_t count = readOcclusionWord(data, table.countWord);
        // An empty table is skipped only when its offset is 0 too; any other offset must still be
        // in range and a multiple of 4.
        if (count == 0 && offset == 0) continue;
        if (offset < kOcclusionHeaderSize || (offset & 3) != 0 || offset + count * 4 > size) return table.problem;
    }
    return nullptr;
}

uint8_t* copyOcclusionDataAligned(const uint8_t* bytes, uint32_t byteCount) {
    void* block = memAllocate(static_cast<size_t>(byteCount) + kOcclusionAlignment, kOcclusionAlignment,
                              kMemOcclusion, kAllocQuiet, ENGINE_MEM_SITE);
    if (block == nullptr) return nullptr;
    uint8_t* start = static_cast<uint8_t*>(block);
    // Leaves room for the distance word, then rounds up: a block at 0x1000 gives 0x1013, masked to
    // 0x1010, so back is 16 and the extra 16 bytes are used up exactly.
    uint8_t* copy = reinterpret_cast<uint8_t*>(
        (reinterpret_cast<uintptr_t>(start) + sizeof(uint32_t) + kOcclusionAlignment - 1) & ~(kOcclusionAlignment - 1));
    const uint32_t back = static_cast<uint32_t>(copy - start);
    std::memcpy(copy - sizeof(uint32_t), &back, sizeof(back));
    std::memcpy(copy, bytes, byteCount);
    return copy;
}

void freeAlignedData(void* data, MemoryLabel label) {
    if (data == nullptr) return;
    uint8_t* copy = static_cast<uint8_t*>(data);
    uint32_t back = 0;
    std::memcpy(&back, copy - sizeof(uint32_t), sizeof(back));
    memFree(copy - back, label);
}

const int32_t* occlusionStaticTable(const void* data) {
    return reinterpret_cast<const int32_t*>(static_cast<const uint8_t*>(data) +
                                            readOcclusionWord(data, kOcclusionStaticTableOffset));
}

// With offset 0 this is the blob's own header, so callers first make sure there are gates.
const int32_t* occlusionGateTable(const void* data) {
    return reinterpret_cast<const int32_t*>(static_cast<const uint8_t*>(data) +
                                            readOcclusionWord(data, kOcclusionGateTableOffset));
}

}  // namespace engine
