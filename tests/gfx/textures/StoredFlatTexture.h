#pragma once
// Hand-written stored flat-texture records (either byte order) and the
// streamed read of such bytes into a texture.

#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/containers/DynamicArray.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/images/TextureFormat.h"
#include "objects/serialize/ArchiveFlags.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ByteArrayPageSource.h"

namespace engine::test {

// Little- or big-endian words and raw bytes of a hand-written record.
struct RecordBytes {
    bool big = false;
    std::vector<uint8_t> bytes;
    RecordBytes& word(uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (big ? 24 - 8 * i : 8 * i)));
        return *this;
    }
    RecordBytes& raw(std::initializer_list<uint8_t> values) {
        bytes.insert(bytes.end(), values);
        return *this;
    }
};

// The record after the (empty) name: fields in stored order.
struct StoredRecord {
    int32_t width = 2, height = 2, imageSize = 8, format = kTexFormatRGBA4444, mipCount = 1;
    uint8_t readable = 1;
    int32_t imageCount = 1, dimension = 2;
    int32_t filter = 2, aniso = 3, wrap = 1;
    float bias = 0.5f;
    int32_t usage = 0, colorSpace = 1;
    std::vector<uint8_t> data{1, 2, 3, 4, 5, 6, 7, 8};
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

inline DynamicArray<uint8_t> toArray(const std::vector<uint8_t>& bytes) {
    DynamicArray<uint8_t> out(kMemDefault);
    out.resizeZeroed(static_cast<int32_t>(bytes.size()), kMemDefault);
    if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

// The streamed (or byte-swapped) read of `bytes` into the texture.
inline void readStoredFlatTexture(FlatTexture& texture, const DynamicArray<uint8_t>& bytes, bool swapped,
                                  uint32_t flags = 0) {
    DynamicArray<uint8_t> copy = bytes;
    ByteArrayPageSource source(&copy);
    ArchiveReader reader((swapped ? kArchiveSwapped : 0) | flags, kMemDefault);
    reader.stream.attach(&source, 0, static_cast<uint32_t>(copy.size()));
    if (swapped) {
        texture.transferReadSwapped(reader);
    } else {
        texture.transferRead(reader);
    }
    reader.stream.detach();
}

}  // namespace engine::test
