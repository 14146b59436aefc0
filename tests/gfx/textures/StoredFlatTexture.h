/*
 * Builds the bytes of a stored flat texture from plain fields that a test can change one at a
 * time. The defaults agree with each other: 2 x 2 texels of 2 bytes make the 8 of imageSize, data
 * and streamSize. The encoder writes them in the requested byte order and pads the pixel data and
 * the path to four bytes.
 */
#pragma once
// A hand-written stored flat-texture record, in either byte order.

#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/textures/TextureTransferSupport.h"
#include "gfx/textures/images/TextureFormat.h"

namespace engine::test {

// The record after the (empty) name: fields in stored order.
struct StoredRecord {
    int32_t width = 2, height = 2, imageSize = 8, format = kTexFormatRGBA4444, mipCount = 1;
    uint8_t readable = 1;
    int32_t imageCount = 1, dimension = 2;
    int32_t filter = 2, aniso = 3, wrap = 1;
    float bias = 0.5f;
    int32_t usage = 0, colorSpace = 1;
    std::vector<uint8_t> data{1, 2, 3, 4, 5, 6, 7, 8};
    // Set it to store a count that differs from the bytes that follow.
    int32_t dataCount = -1;  // -1: data.size()
    uint32_t streamOffset = 64, streamSize = 8;
    const char* path = "res";

    std::vector<uint8_t> encode(bool big) const {
        RecordBytes r{big, {}};
        r.word(0);  // empty name
        r.word(width).word(height).word(imageSize).word(format).word(mipCount);
        r.raw({readable, 0, 0, 0});
        r.word(imageCount).word(dimension).word(filter).word(aniso);
        uint32_t biasBits;
        std::memcpy(&biasBits, &bias, 4);
        // The bias is stored ahead of the wrap mode, though the members are declared the other way
        // round.
        r.word(biasBits).word(wrap).word(usage).word(colorSpace);
        r.word(dataCount < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(dataCount));
        r.bytes.insert(r.bytes.end(), data.begin(), data.end());
        while (r.bytes.size() % 4 != 0) r.bytes.push_back(0);
        r.word(streamOffset).word(streamSize).word(static_cast<uint32_t>(std::strlen(path)));
        r.bytes.insert(r.bytes.end(), path, path + std::strlen(path));
        while (r.bytes.size() % 4 != 0) r.bytes.push_back(0);
        return r.bytes;
    }
};

}  // namespace engine::test
