#pragma once
// LZMA blocks for seeds, as the engine stores them (the 5 property bytes, then
// the stream), from the SDK's encoder. Only targets that link
// engine_lzma_encoder include this; the engine itself never encodes LZMA.

#include <cstdlib>
#include <string>
#include <string_view>

#include <lzma/LzmaEnc.h>

#include "support/FuzzSeeds.h"

namespace engine::fuzz {

inline std::string encodeLzmaSeed(std::string_view plain) {
    constexpr size_t kPropertiesSize = 5;
    ISzAlloc allocator = {[](void*, size_t size) { return std::malloc(size); },
                          [](void*, void* block) { std::free(block); }};
    CLzmaEncProps properties;
    LzmaEncProps_Init(&properties);
    properties.level = 5;
    properties.dictSize = 1 << 16;
    std::string block(kPropertiesSize + plain.size() + plain.size() / 3 + 128, '\0');
    SizeT streamSize = block.size() - kPropertiesSize;
    SizeT propertiesSize = kPropertiesSize;
    auto* bytes = reinterpret_cast<unsigned char*>(block.data());
    if (LzmaEncode(bytes + kPropertiesSize, &streamSize, reinterpret_cast<const unsigned char*>(plain.data()),
                   plain.size(), &properties, bytes, &propertiesSize, 0, nullptr, &allocator, &allocator) != SZ_OK) {
        failCheck("the LZMA encoder failed on a seed", __FILE__, __LINE__);
    }
    block.resize(kPropertiesSize + streamSize);
    return block;
}

}  // namespace engine::fuzz
