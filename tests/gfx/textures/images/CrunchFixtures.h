#pragma once
// The crunched fixtures kept in images/crunch/ (ENGINE_CRUNCH_FIXTURE_DIR):
// reading a stream or its expected blocks, and laying a fixture's expected
// blocks out as decodeCrunchedTexture's buffer. A .bin holds every face's
// stored levels back to back; the decoder's faces start a full chain apart,
// the rest of each face zero.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gfx/textures/images/TextureSizes.h"

#ifndef ENGINE_CRUNCH_FIXTURE_DIR
#error "the test target defines ENGINE_CRUNCH_FIXTURE_DIR"
#endif

namespace engine::test {

// The file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> readCrunchFixture(const std::string& name) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen((std::string(ENGINE_CRUNCH_FIXTURE_DIR) + "/" + name).c_str(), "rb");
    if (file == nullptr) return bytes;
    uint8_t buffer[16384];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(file);
    return bytes;
}

// `levels` levels of every face from `stored` (`storedLevels` per face) at
// their places in a buffer of faces x fullMipChainSize bytes.
inline std::vector<uint8_t> crunchDecoderLayout(const std::vector<uint8_t>& stored, int32_t width, int32_t height,
                                                int32_t faces, int32_t storedLevels, int32_t levels, int32_t format) {
    const size_t faceSize = static_cast<size_t>(fullMipChainSize(width, height, format));
    const size_t storedFace = static_cast<size_t>(mipChainSize(width, height, format, storedLevels));
    const size_t kept = static_cast<size_t>(mipChainSize(width, height, format, levels));
    std::vector<uint8_t> layout(faceSize * static_cast<size_t>(faces), 0);
    for (size_t face = 0; face < static_cast<size_t>(faces) && (face + 1) * storedFace <= stored.size(); ++face)
        std::copy_n(stored.begin() + static_cast<long>(face * storedFace), kept,
                    layout.begin() + static_cast<long>(face * faceSize));
    return layout;
}

}  // namespace engine::test
