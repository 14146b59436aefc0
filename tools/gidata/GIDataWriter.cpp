/*
 * Builds the bytes of each GI data kind in memory and writes them as files named after a hash. The
 * two public writers choose a group of kinds, and writeKinds builds and stores them one at a time.
 * Records are composed of a magic, a version, a header and tagged blocks; the other kinds have
 * simpler layouts built in place. Oversized counts go in while the bytes are built, whereas
 * truncation and the changes to a record's magic or version are applied to the finished bytes.
 * Numbers are stored low byte first on any host.
 */
#include "GIDataWriter.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "gi/library/GILibrary.h"

namespace engine::gi::tools {
namespace {

// Caps a block's written bytes at 1 MiB, so an oversized block does not produce a file of about 2
// GiB.
constexpr int32_t kMaxWrittenBlock = 1 << 20;

// Appends the low byte first: 0x12345678 becomes 78 56 34 12.
void put32(std::string& out, uint32_t value) {
    for (int32_t i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
void put16(std::string& out, uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

// Returns 0 for kinds that are not records. isRecord relies on this, so a new record kind needs a
// case here and a version other than 0.
uint32_t versionOf(GIDataKind kind) {
    switch (kind) {
        case GIDataKind::RecordV12: return GIRecordV12::kVersion;
        case GIDataKind::RecordV16: return GIRecordV16::kVersion;
        case GIDataKind::RecordV37: return GIRecordV37::kVersion;
        case GIDataKind::RecordV30: return GIRecordV30::kVersion;
        default: return 0;
    }
}

bool isRecord(GIDataKind kind) { return versionOf(kind) != 0; }

}  // namespace

std::string giBlockBytes(uint16_t firstTag, uint16_t secondTag, int32_t size, uint8_t seed) {
    std::string out;
    put16(out, firstTag);
    put16(out, secondTag);
    put32(out, static_cast<uint32_t>(size));
    // A size far beyond what is written stands for itself: the bytes stop at kMaxWrittenBlock.
    int32_t written = size < kMaxWrittenBlock ? size : kMaxWrittenBlock;
    // The pattern wraps at 256 and starts at the seed: 0x10 gives 10, 17, 1E and so on. For a size
    // of 0 or less the loop writes nothing, though the size itself is already stored.
    for (int32_t i = 0; i < written; ++i) out += static_cast<char>(seed + i * 7);
    return out;
}

std::string giRecordBytes(uint32_t version, const std::string& header, const int32_t* blockSizes, int32_t blockCount) {
    std::string out;
    put32(out, kGIRecordMagic);
    put32(out, version);
    out += header;
    for (int32_t i = 0; i < blockCount; ++i) {
        // Tags and seed follow from the index, so blocks can be told apart: the first has tags 1
        // and 0x100 with seed 0x10, the second 2 and 0x101 with seed 0x20. blockSizes needs at
        // least blockCount entries.
        out += giBlockBytes(static_cast<uint16_t>(i + 1), static_cast<uint16_t>(0x100 + i), blockSizes[i],
                            static_cast<uint8_t>(0x10 * (i + 1)));
    }
    return out;
}

std::string giKindBytes(GIDataKind kind, const GISystemContents& contents, GIDamage damage) {
    std::string out;
    // Shared by all record kinds, so no kBlockCount may exceed 5.
    int32_t sizes[5];
    for (int32_t& size : sizes) size = contents.blockSize;
    // Only the first size is inflated, close to the int32_t maximum. The sized payload uses the
    // same entry as its length.
    if (damage == GIDamage::OversizedSize) sizes[0] = 0x7FFFFFF0;
    std::string header;
    switch (kind) {
        case GIDataKind::RecordV12:
            header.assign(16, '\x12');
            out = giRecordBytes(GIRecordV12::kVersion, header, sizes, GIRecordV12::kBlockCount);
            break;
        case GIDataKind::RecordV16:
            header.assign(16, '\x16');
            out = giRecordBytes(GIRecordV16::kVersion, header, sizes, GIRecordV16::kBlockCount);
            break;
        case GIDataKind::RecordV37: {
            header.assign(reinterpret_cast<const char*>(contents.systemHash.bytes), 16);
            put32(header, static_cast<uint32_t>(contents.atlasWidth));
            put32(header, static_cast<uint32_t>(contents.atlasHeight));
            // Hash and atlas size take 16 + 4 + 4 = 24 bytes; filler brings the header to 48.
            header.resize(48, '\x37');
            out = giRecordBytes(GIRecordV37::kVersion, header, sizes, GIRecordV37::kBlockCount);
            break;
        }
        case GIDataKind::RecordV30:
            header.assign(reinterpret_cast<const char*>(contents.systemHash.bytes), 16);
            // The 16 hash bytes are followed by 112 bytes of filler.
            header.resize(128, '\x30');
            out = giRecordBytes(GIRecordV30::kVersion, header, sizes, GIRecordV30::kBlockCount);
            break;
        case GIDataKind::SizedPayload:
            put32(out, static_cast<uint32_t>(sizes[0]));
            // Writes blockSize bytes whatever length was stored, so an oversized payload announces
            // far more than it holds.
            for (int32_t i = 0; i < contents.blockSize; ++i) out += static_cast<char>(i);
            break;
        case GIDataKind::CellGrid:
            // Oversized sides of 0x10000 multiply to 2^32, which does not fit in 32 bits. The
            // cells written still follow the real grid, 3 x 2 = 6 by default.
            put32(out, static_cast<uint32_t>(damage == GIDamage::OversizedSize ? 0x10000 : contents.gridWidth));
            put32(out, static_cast<uint32_t>(damage == GIDamage::OversizedSize ? 0x10000 : contents.gridHeight));
            for (int32_t i = 0; i < contents.gridWidth * contents.gridHeight; ++i) put32(out, static_cast<uint32_t>(i));
            break;
        case GIDataKind::HashList:
            put32(out, damage == GIDamage::OversizedSize ? 0x7FFFFFFFu : 3u);
            // Three hashes of 16 bytes, running from 0xA0 to 0xCF, also when the stored count is
            // oversized.
            for (int32_t i = 0; i < 3 * 16; ++i) out += static_cast<char>(0xA0 + i);
            break;
        case GIDataKind::LibraryObject:
            put32(out, kGIObjectMagic);
            // The version is raised here because the patch after the switch touches records only.
            put32(out, kGIObjectVersion + (damage == GIDamage::OtherVersion ? 1 : 0));
            // The oversized count of 0x40000000 entries at 4 bytes each comes to 2^32 bytes, again
            // past 32 bits.
            put32(out, damage == GIDamage::OversizedSize ? 0x40000000u : static_cast<uint32_t>(contents.objectEntries));
            for (int32_t i = 0; i < contents.objectEntries; ++i) put32(out, 0xC0DE0000u + static_cast<uint32_t>(i));
            break;
    }
    if (isRecord(kind)) {
        // Byte 0 is the low byte of the magic and byte 4 that of the version, as put32 stored
        // them. XOR with a nonzero value is sure to change the byte.
        if (damage == GIDamage::ForeignMagic) out[0] = static_cast<char>(out[0] ^ 0x5A);
        if (damage == GIDamage::OtherVersion) out[4] = static_cast<char>(out[4] + 1);
    }
    // Applies to every kind: a default sized payload of 4 + 24 = 28 bytes shrinks to 25. The test
    // keeps the subtraction from wrapping for very short content.
    if (damage == GIDamage::Truncated) out.resize(out.size() > 3 ? out.size() - 3 : 0);
    return out;
}

namespace {

bool writeBytes(const std::string& path, const std::string& bytes) {
    std::error_code error;
    // The error code is not examined: if the folder could not be made, fopen fails and reports it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write; its
    // own failure counts too, since buffered bytes may be written only then.
    return std::fclose(file) == 0 && ok;
}

bool writeKinds(const std::string& folder, const Hash128& hash, const GISystemContents& contents,
                const GIDataKind* kinds, int32_t count, GIDataKind missing, GIDataKind damaged, GIDamage damage) {
    for (int32_t i = 0; i < count; ++i) {
        // Skipping comes before damaging, so a kind named as both is not written.
        if (kinds[i] == missing) continue;
        StdString extension = giDataExtensionWithVariant(kinds[i], -1);
        StdString name = giDataFileName(hash, extension.c_str());
        std::string bytes = giKindBytes(kinds[i], contents, kinds[i] == damaged ? damage : GIDamage::None);
        // Stops at the first failure and leaves the files written so far.
        if (!writeBytes(folder + "/" + name.c_str(), bytes)) return false;
    }
    return true;
}

}  // namespace

// hash only names the files. The one stored inside RecordV37 comes from contents.systemHash, so a
// caller that wants them to agree sets both.
bool writeGISystemFiles(const std::string& folder, const Hash128& hash, const GISystemContents& contents,
                        GIDataKind missing, GIDataKind damaged, GIDamage damage) {
    static constexpr GIDataKind kinds[] = {GIDataKind::RecordV16, GIDataKind::SizedPayload, GIDataKind::RecordV12,
                                           GIDataKind::RecordV37, GIDataKind::LibraryObject, GIDataKind::CellGrid};
    return writeKinds(folder, hash, contents, kinds, 6, missing, damaged, damage);
}

bool writeGIProbeSetFiles(const std::string& folder, const Hash128& hash, GIDataKind missing, GIDataKind damaged,
                          GIDamage damage) {
    static constexpr GIDataKind kinds[] = {GIDataKind::RecordV30, GIDataKind::HashList};
    GISystemContents contents;
    // Puts the hash into the RecordV30 header; the hash list does not use the contents.
    contents.systemHash = hash;
    return writeKinds(folder, hash, contents, kinds, 2, missing, damaged, damage);
}

}  // namespace engine::gi::tools
