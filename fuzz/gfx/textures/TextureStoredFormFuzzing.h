#pragma once
// The harness the stored-texture targets share: one selector byte (streamed,
// byte-swapped or converting against the class's own schema), then the stored
// record. Whatever the record claims, the read must end without a crash, an
// out-of-bounds access or an allocation the input does not describe; then the
// texture is set up as a load does (its after-read hook, then set-up with
// kSetupAfterLoad, uploading to a null device), the target's check uses what
// was read, and the texture is written again.

#include <cstdint>
#include <cstring>
#include <string>

#include "core/containers/DynamicArray.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"
#include "objects/model/ReflectedObject.h"
#include "objects/serialize/ArchiveFlags.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/SchemaNames.h"
#include "objects/serialize/SchemaTree.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "support/FuzzSeeds.h"

namespace engine::fuzz {

// Set-up uploads go to a null device, made current once; its capabilities
// take every texture kind.
inline void useNullDevice() {
    static const bool ready = [] {
        setCurrentGraphicsDevice(createNullDevice(0));
        return true;
    }();
    (void)ready;
}

// What the object loader does with an object it has read.
template <typename Texture>
void setUpAfterLoad(Texture& texture) {
    useNullDevice();
    texture.afterRead();
    texture.finishSetup(kSetupAfterLoad);
}

template <typename Texture>
DynamicArray<uint8_t> writeStoredTexture(Texture& texture) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    texture.transferWrite(writer);
    writer.stream.finish();
    return bytes;
}

// One seed per read kind of the texture's stored bytes.
template <typename Texture>
void addStoredTextureSeeds(const std::string& name, Texture& texture) {
    const DynamicArray<uint8_t> bytes = writeStoredTexture(texture);
    for (char selector = 0; selector < 3; ++selector) {
        std::string seed(1, selector);
        seed.append(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(bytes.size()));
        addSeed((name + "-" + std::to_string(selector)).c_str(), seed);
    }
}

// Reads the input (its selector byte modulo 3, then the record) into the
// texture; `prepare` may edit the record's bytes first (bytes, swapped).
// False for an empty input.
template <typename Texture, typename Prepare>
bool readStoredInput(Texture& texture, const uint8_t* input, size_t size, const char* className, Prepare prepare) {
    if (size == 0) return false;
    const uint8_t selector = input[0] % 3;
    DynamicArray<uint8_t> bytes(kMemDefault);
    bytes.resizeZeroed(static_cast<int32_t>(size - 1), kMemDefault);
    if (size > 1) std::memcpy(bytes.data(), input + 1, size - 1);
    prepare(bytes, selector == 1);
    ByteArrayPageSource source(&bytes);
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    if (selector == 2) {
        Texture shape(kMemDefault, 0);
        SchemaTree tree(kMemSchema);
        SchemaTreeBuilder builder(0, &tree, &shape, static_cast<int32_t>(sizeof(Texture)));
        builder.beginNode(kSchemaRootName, className, &shape, 0);
        shape.transferSchema(builder);
        builder.endNode();
        ConvertingReader reader;
        reader.prepare(tree.root(), 0, length, 0, kMemDefault).attach(&source, 0, length);
        if (reader.beginField(kSchemaRootName, className, nullptr, true) != kFieldAbsent) {
            texture.transferSafeRead(reader);
            reader.endField();
        }
        reader.stream.detach();
    } else {
        ArchiveReader reader(selector == 1 ? kArchiveSwapped : 0, kMemDefault);
        reader.stream.attach(&source, 0, length);
        if (selector == 1) {
            texture.transferReadSwapped(reader);
        } else {
            texture.transferRead(reader);
        }
        reader.stream.detach();
    }
    return true;
}

template <typename Texture, typename Check>
void readStoredTexture(const uint8_t* input, size_t size, const char* className, Check check) {
    Texture texture(kMemDefault, 0);
    if (!readStoredInput(texture, input, size, className, [](DynamicArray<uint8_t>&, bool) {})) return;
    setUpAfterLoad(texture);
    check(texture);
    const DynamicArray<uint8_t> again = writeStoredTexture(texture);
    (void)again;
}

// A stored flat texture (and the cube map built on it) that is readable and
// holds no bytes gets every byte its sizes name, up to 2 GB, as it should: the
// flat targets clear the readable byte, so that stores with bytes come only
// from stored bytes. It follows the name (length, characters, alignment) and
// five words.
inline void clearStoredReadableByte(DynamicArray<uint8_t>& bytes, bool swapped) {
    if (bytes.size() < 4) return;
    uint32_t nameLength = 0;
    std::memcpy(&nameLength, bytes.data(), 4);
    if (swapped) nameLength = __builtin_bswap32(nameLength);
    const uint64_t at = 4 + ((uint64_t{nameLength} + 3) & ~uint64_t{3}) + 20;
    if (at < static_cast<uint64_t>(bytes.size())) bytes[static_cast<int32_t>(at)] = 0;
}

}  // namespace engine::fuzz
