#pragma once
// Rendering checks against PNGs kept in tests/golden/. expectMatchesGolden
// decodes tests/golden/<name>.png and compares every channel of every pixel
// within the tolerance (expectSceneMatchesGolden: a share of the pixels
// within a near tolerance, none beyond a far one); on a mismatch (or a missing golden) it writes
// <name>.actual.png and <name>.difference.png into the build folder's
// golden-output folder, where tools/golden's re-record tool picks them up.
// Goldens come from llvmpipe (CTest sets LIBGL_ALWAYS_SOFTWARE), so they hold
// on any machine.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ImageCodecs.h"

namespace golden {

// RGBA bytes, rows from the bottom up (as readBackForScreenshot gives them).
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;
};

constexpr int32_t kDefaultTolerance = 2;

// A tolerance for whole rendered scenes: at least `withinShare` of the pixels
// have every channel within `nearLevels`, and no channel anywhere differs by
// more than `farLevels`.
struct SceneTolerance {
    int32_t nearLevels = 3;
    double withinShare = 0.999;
    int32_t farLevels = 32;
};

inline bool readFile(const std::string& path, std::vector<uint8_t>& out) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    uint8_t buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) out.insert(out.end(), buffer, buffer + got);
    std::fclose(file);
    return true;
}

struct ByteReader {
    const std::vector<uint8_t>* bytes;
    size_t position;
};

inline size_t readBytes(void* source, void* out, size_t length) {
    ByteReader* reader = static_cast<ByteReader*>(source);
    const size_t left = reader->bytes->size() - reader->position;
    const size_t n = length < left ? length : left;
    std::copy(reader->bytes->begin() + long(reader->position), reader->bytes->begin() + long(reader->position + n),
              static_cast<uint8_t*>(out));
    reader->position += n;
    return n;
}

inline void appendBytes(void* sink, const void* data, size_t length) {
    std::vector<uint8_t>* out = static_cast<std::vector<uint8_t>*>(sink);
    out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
}

// Decodes a PNG into bottom-up RGBA rows.
inline bool decodePng(const std::string& path, Image& out) {
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes)) return false;
    ByteReader reader{&bytes, 0};
    platform::PngDecoderState* state = platform::openPngStream(&reader, &readBytes, &out.width, &out.height);
    if (state == nullptr) return false;
    out.rgba.assign(size_t(out.width) * size_t(out.height) * 4, 0);
    const bool ok = platform::decodePngStream(state, out.rgba.data(), out.width * 4, true, platform::kDecodedRgba);
    platform::closePngStream(state);
    return ok;
}

// Writes bottom-up RGBA rows as a PNG (top row first in the file).
inline bool writePng(const std::string& path, const Image& image) {
    std::vector<uint8_t> bytes;
    if (!platform::writePngStream(image.rgba.data(), image.width, image.height, image.width * 4, false, &bytes,
                                  &appendBytes)) {
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

inline void writeFailureImages(const std::string& name, const Image& actual, const Image* expected) {
    const std::string folder = ENGINE_GOLDEN_OUTPUT_DIR;
    writePng(folder + "/" + name + ".actual.png", actual);
    if (expected == nullptr || expected->width != actual.width || expected->height != actual.height) return;
    Image difference = actual;
    for (size_t i = 0; i < difference.rgba.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) {
            const int d = std::abs(int(actual.rgba[i + c]) - int(expected->rgba[i + c]));
            difference.rgba[i + c] = uint8_t(d * 8 > 255 ? 255 : d * 8);
        }
        difference.rgba[i + 3] = 255;
    }
    writePng(folder + "/" + name + ".difference.png", difference);
}

// The golden of the frame's size; false, with the failure and the frame
// written out, when it is missing, unreadable or of another size.
inline bool readGoldenOfFrameSize(const Image& actual, const std::string& name, Image& expected) {
    const std::string path = std::string(ENGINE_GOLDEN_DIR) + "/" + name + ".png";
    if (!decodePng(path, expected)) {
        writeFailureImages(name, actual, nullptr);
        ADD_FAILURE() << "No readable golden image " << path << "; the frame is in " << ENGINE_GOLDEN_OUTPUT_DIR;
        return false;
    }
    if (expected.width != actual.width || expected.height != actual.height) {
        writeFailureImages(name, actual, nullptr);
        ADD_FAILURE() << name << ": golden " << expected.width << " x " << expected.height << ", frame "
                      << actual.width << " x " << actual.height;
        return false;
    }
    return true;
}

// Every channel of every pixel within `tolerance` of the golden's.
inline void expectMatchesGolden(const Image& actual, const std::string& name, int32_t tolerance = kDefaultTolerance) {
    Image expected;
    if (!readGoldenOfFrameSize(actual, name, expected)) return;
    int64_t mismatches = 0;
    int32_t worst = 0;
    size_t first = 0;
    for (size_t i = 0; i < actual.rgba.size(); ++i) {
        const int32_t d = std::abs(int32_t(actual.rgba[i]) - int32_t(expected.rgba[i]));
        if (d <= tolerance) continue;
        if (mismatches == 0) first = i;
        ++mismatches;
        if (d > worst) worst = d;
    }
    if (mismatches == 0) return;
    writeFailureImages(name, actual, &expected);
    const size_t pixel = first / 4;
    ADD_FAILURE() << name << ": " << mismatches << " channels beyond " << tolerance << " (worst " << worst
                  << "), first at x " << pixel % size_t(actual.width) << ", y " << pixel / size_t(actual.width)
                  << "; see " << ENGINE_GOLDEN_OUTPUT_DIR;
}

// Every pixel's channels against the golden's, judged by the scene tolerance.
inline void expectSceneMatchesGolden(const Image& actual, const std::string& name, const SceneTolerance& tolerance) {
    Image expected;
    if (!readGoldenOfFrameSize(actual, name, expected)) return;
    const size_t pixels = actual.rgba.size() / 4;
    size_t near = 0;
    int32_t worst = 0;
    for (size_t p = 0; p < pixels; ++p) {
        int32_t pixelWorst = 0;
        for (size_t c = 0; c < 4; ++c) {
            const int32_t d = std::abs(int32_t(actual.rgba[4 * p + c]) - int32_t(expected.rgba[4 * p + c]));
            if (d > pixelWorst) pixelWorst = d;
        }
        if (pixelWorst <= tolerance.nearLevels) ++near;
        if (pixelWorst > worst) worst = pixelWorst;
    }
    const double share = pixels > 0 ? double(near) / double(pixels) : 1.0;
    if (share >= tolerance.withinShare && worst <= tolerance.farLevels) return;
    writeFailureImages(name, actual, &expected);
    ADD_FAILURE() << name << ": " << share * 100.0 << " % of the pixels within " << tolerance.nearLevels
                  << " levels (at least " << tolerance.withinShare * 100.0 << " % wanted), worst " << worst
                  << " (at most " << tolerance.farLevels << "); see " << ENGINE_GOLDEN_OUTPUT_DIR;
}

}  // namespace golden
