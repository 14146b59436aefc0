#pragma once
// Containers whose compressed metadata, LZMA blocks or dictionaries claim more
// than a few megabytes: the targets that read containers skip them, as the
// fuzzer counts any allocation above its limit as a finding.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "files/containers/ContainerFormat.h"
#include "files/containers/ContainerInput.h"

namespace engine::fuzz {

constexpr uint32_t kLargestClaim = 16u << 20;
constexpr uint32_t kLargestDictionary = 64u << 20;

// LZMA blocks (or unknown methods) whose size or dictionary is past the
// limits; `firstBlock` is where the first block's stored bytes begin.
inline bool blocksClaimTooMuch(const containers::BlockTable& table, uint64_t firstBlock, const uint8_t* data,
                               size_t size) {
    using namespace engine::containers;
    uint64_t stored = firstBlock;
    for (const BlockEntry& block : table.blocks) {
        if (block.method() == kCompressionLzma || block.method() > kCompressionLz4Alt) {
            if (!block.isStreamed() && block.uncompressedSize > kLargestClaim) return true;
            if (stored + 5 <= size) {
                uint32_t dictionary = 0;
                std::memcpy(&dictionary, data + stored + 1, 4);
                if (dictionary > kLargestDictionary) return true;
            }
        }
        stored += block.storedSize;
    }
    return false;
}

// Claims that would make the reader allocate more than the fuzzer allows.
inline bool claimsTooMuch(const uint8_t* data, size_t size) {
    using namespace engine::containers;
    ContainerInput in(data, size);
    ContainerHeader header;
    if (readContainerSignature(in, &header) != kParseOk) return false;
    BlockTable table;
    Directory directory(kMemFiles);
    if (header.kind == ContainerKind::current) {
        if (readCurrentHeader(in, &header) != kParseOk) return false;
        if ((header.flags & kHeaderMethodMask) != kCompressionNone && header.metadataSize > kLargestClaim) return true;
        const uint64_t at = metadataOffset(header);
        if (at == kInvalidPosition || (header.flags & kHeaderMethodMask) != kCompressionNone) return false;
        in.seek(at);
        in.limitTo(at + header.metadataSize);
        if (readMetadataTables(in, header, &table, &directory) != kParseOk) return false;
    } else if (header.kind == ContainerKind::legacyCompressed || header.kind == ContainerKind::legacyStored) {
        if (readLegacyHeader(in, &header, &table) != kParseOk) return false;
    } else {
        return false;
    }
    return blocksClaimTooMuch(table, dataOffset(header), data, size);
}

}  // namespace engine::fuzz
