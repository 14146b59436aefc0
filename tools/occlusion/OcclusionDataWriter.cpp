/*
 * Builds the blob in one growing vector: a zeroed header, then the tables, then the header words,
 * which have to wait until the offsets and the total size are known. Swapping comes last, so it
 * turns header and tables together.
 */
#include "occlusion/OcclusionDataWriter.h"

#include <cstring>

#include "drawing/occlusion/OcclusionData.h"

namespace engine {

namespace {

void putWord(std::vector<uint8_t>& out, uint32_t offset, uint32_t value) {
    std::memcpy(out.data() + offset, &value, sizeof(value));
}

// Returns where the table begins, or 0 for an empty one; a real table cannot start at 0, where the
// header is.
uint32_t appendTable(std::vector<uint8_t>& out, const uint32_t* words, size_t count) {
    if (count == 0) return 0;
    const uint32_t offset = static_cast<uint32_t>(out.size());
    out.resize(out.size() + count * 4);
    std::memcpy(out.data() + offset, words, count * 4);
    return offset;
}

}  // namespace

std::vector<uint8_t> writeOcclusionData(const OcclusionDataDescription& d) {
    std::vector<uint8_t> out(kOcclusionHeaderSize, 0);
    const uint32_t staticOffset = appendTable(out, reinterpret_cast<const uint32_t*>(d.staticTable.data()),
                                              d.staticTable.size());
    const uint32_t gateOffset =
        appendTable(out, reinterpret_cast<const uint32_t*>(d.gateTable.data()), d.gateTable.size());
    const std::vector<uint32_t> cells(static_cast<size_t>(d.cellCount > 0 ? d.cellCount : 0), 0u);
    // With 3 statics, 2 gates and 5 cells the tables start at 128, 140 and 148, and the blob ends
    // at 168.
    const uint32_t cellOffset = appendTable(out, cells.data(), cells.size());

    // A negative value means not given, so an explicit 0 is written as 0.
    auto pick = [](int64_t given, uint64_t actual) { return static_cast<uint32_t>(given >= 0 ? given : actual); };
    putWord(out, kOcclusionWordOffset, d.word0);
    putWord(out, kOcclusionTotalSizeOffset, pick(d.declaredSize, out.size()));
    putWord(out, kOcclusionStaticCountOffset, pick(d.staticCount, d.staticTable.size()));
    putWord(out, kOcclusionStaticTableOffset, staticOffset);
    putWord(out, kOcclusionGateCountOffset, pick(d.gateCount, d.gateTable.size()));
    putWord(out, kOcclusionGateTableOffset, pick(d.gateTableOffset, gateOffset));
    putWord(out, kOcclusionCellTableOffset, cellOffset);
    putWord(out, kOcclusionCellCountOffset, static_cast<uint32_t>(cells.size()));
    if (d.swapped) byteSwapWords(out.data(), static_cast<uint32_t>(out.size()));
    return out;
}

}  // namespace engine
