#pragma once
// Writes GI data files: every kind's bytes, intact or damaged on request, and
// whole GI data folders (one file per kind and hash, named as the loaders look
// for them). For the GI tests, the fuzz seeds and the GI sample scene.

#include <cstdint>
#include <string>

#include "core/hash/Hash128.h"
#include "gi/data/GIDataFiles.h"

namespace engine::gi::tools {

enum class GIDamage : int32_t {
    None = 0,
    Truncated,      // the last 3 bytes cut off
    ForeignMagic,   // records: another first word; other kinds: unchanged
    OtherVersion,   // records and library objects: version + 1
    OversizedSize,  // the first stored size or count far beyond the file
};

// What a system's files hold, so tests can compute the stand-in's answers.
struct GISystemContents {
    Hash128 systemHash;
    int32_t atlasWidth = 8;
    int32_t atlasHeight = 4;
    int32_t blockSize = 24;  // bytes in every array block
    int32_t gridWidth = 3;
    int32_t gridHeight = 2;
    int32_t objectEntries = 5;
};

// One array block: tags, size, `size` bytes of a pattern (none for size <= 0).
std::string giBlockBytes(uint16_t firstTag, uint16_t secondTag, int32_t size, uint8_t seed);
// A record file: magic, version, header, blocks with the given sizes.
std::string giRecordBytes(uint32_t version, const std::string& header, const int32_t* blockSizes, int32_t blockCount);
std::string giKindBytes(GIDataKind kind, const GISystemContents& contents, GIDamage damage = GIDamage::None);

// Writes the six system kinds (or the two probe-set kinds) of `hash` under
// `folder`, creating the two-digit folder. Skips `missing` when it is a kind
// of the group (pass kGIDataKindCount for none). False when a write failed.
bool writeGISystemFiles(const std::string& folder, const Hash128& hash, const GISystemContents& contents,
                        GIDataKind missing, GIDataKind damaged, GIDamage damage);
bool writeGIProbeSetFiles(const std::string& folder, const Hash128& hash, GIDataKind missing, GIDataKind damaged,
                          GIDamage damage);
constexpr GIDataKind kGINoKind = static_cast<GIDataKind>(kGIDataKindCount);

}  // namespace engine::gi::tools
