#pragma once
// LZMA blocks as the engine stores them (the 5 property bytes, then the
// stream), written with the SDK's encoder for tests that need data to decode.
// Link engine_lzma_encoder.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <lzma/LzmaEnc.h>

namespace engine::test {

inline void* lzmaEncoderAllocate(void*, size_t size) { return std::malloc(size); }
inline void lzmaEncoderFree(void*, void* block) { std::free(block); }

inline std::vector<uint8_t> encodeLzma(const std::vector<uint8_t>& input, bool endMark = false) {
    constexpr size_t kPropertiesSize = 5;
    ISzAlloc allocator = {lzmaEncoderAllocate, lzmaEncoderFree};
    CLzmaEncProps properties;
    LzmaEncProps_Init(&properties);
    properties.level = 5;
    properties.dictSize = 1 << 20;
    std::vector<uint8_t> block(kPropertiesSize + input.size() + input.size() / 3 + 128);
    SizeT streamSize = block.size() - kPropertiesSize;
    SizeT propertiesSize = kPropertiesSize;
    const SRes result = LzmaEncode(block.data() + kPropertiesSize, &streamSize, input.data(), input.size(),
                                   &properties, block.data(), &propertiesSize, endMark ? 1 : 0, nullptr, &allocator,
                                   &allocator);
    EXPECT_EQ(result, SZ_OK);
    block.resize(kPropertiesSize + streamSize);
    return block;
}

}  // namespace engine::test
