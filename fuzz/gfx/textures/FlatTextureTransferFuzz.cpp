// Reads arbitrary bytes as a stored flat texture: streamed, byte-swapped, or
// through the converting read against the texture's own schema. Whatever the
// stored sizes and counts say, the read must end without a crash, an
// out-of-bounds access or an allocation the input does not describe; the
// store is checked and written and read back (FlatTextureFuzzing.h), then the
// texture is set up after load (uploaded to a null device, through the
// scaled and padded copies where the device wants power-of-two sides) and
// written again.
//
// Input: one selector byte (modulo 3: streamed, swapped, converting; the
// next bit of its value / 3: a device that takes only power-of-two sides),
// then the stream. The harness clears the readable byte
// (clearStoredReadableByte).
// Seeds: the writer's records of a mipmapped, a block-compressed, an uneven
// block-compressed, an uneven plain and an empty texture, and records that
// ask for a store their sizes do not tie (faults found and mended: an image
// without sides or format, 800 images).

#include <cstdint>
#include <cstring>
#include <string>

#include "FlatTextureFuzzing.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/images/TextureFormat.h"
#include "objects/model/ClassIds.h"

using namespace engine;

namespace {

void addSeed(const std::string& name, uint8_t selector, const DynamicArray<uint8_t>& bytes) {
    std::string seed(1, static_cast<char>(selector));
    seed.append(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(bytes.size()));
    fuzz::addSeed(name.c_str(), seed);
}

// A written record of an unnamed texture with one word replaced: the name's
// length, then width, height, image size, format, mip count, the readable
// byte's word and the image count.
DynamicArray<uint8_t> withWord(DynamicArray<uint8_t> bytes, int32_t index, uint32_t value) {
    std::memcpy(bytes.data() + 4 * index, &value, 4);
    return bytes;
}

}  // namespace

void writeFuzzSeeds() {
    struct Shape {
        const char* name;
        int32_t width, height, format, flags;
        bool readable;
    };
    const Shape shapes[] = {
        {"mipmapped", 8, 4, kTexFormatRGBA32, kFlatTextureMips, true},
        {"blocks", 8, 8, kTexFormatDXT1, kFlatTextureMips, true},
        {"halves", 4, 2, kTexFormatRGBA4444, 0, false},
        {"uneven-blocks", 5, 6, kTexFormatDXT5, kFlatTextureMips, true},
        {"uneven", 5, 3, kTexFormatRGB24, kFlatTextureMips, true},
    };
    for (const Shape& shape : shapes) {
        FlatTexture texture(kMemDefault, 0);
        texture.setReadable(shape.readable);
        texture.create(shape.width, shape.height, shape.format, shape.flags, 1, -1, nullptr);
        const DynamicArray<uint8_t> bytes = fuzz::writeStoredTexture(texture);
        // Selectors 3 to 5: the same reads on a device that takes only power-of-two sides.
        for (uint8_t selector = 0; selector < 6; ++selector)
            addSeed(std::string(shape.name) + "-" + std::to_string(selector), selector, bytes);
    }
    FlatTexture empty(kMemDefault, 0);
    const DynamicArray<uint8_t> emptyBytes = fuzz::writeStoredTexture(empty);
    addSeed("empty", 0, emptyBytes);
    addSeed("image-without-sides", 0, withWord(withWord(emptyBytes, 3, 0x7FFFFFF0), 7, 1));
    FlatTexture halves(kMemDefault, 0);
    halves.create(4, 2, kTexFormatRGBA4444, 0, 1, -1, nullptr);
    addSeed("many-images", 0, withWord(fuzz::writeStoredTexture(halves), 7, 800));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size == 0) return 0;
    fuzz::useNullDevice();
    getGpuCaps()->npotSupport = (input[0] / 3) % 2 != 0 ? 0 : 2;
    FlatTexture texture(kMemDefault, 0);
    fuzz::readStoredInput(texture, input, size, kClassNameFlatTexture, fuzz::clearStoredReadableByte);
    fuzz::checkStoredFlatTexture(texture);
    fuzz::setUpAfterLoad(texture);
    const DynamicArray<uint8_t> again = fuzz::writeStoredTexture(texture);
    (void)again;
    return 0;
}
