// Reads arbitrary bytes as a stored deformable mesh renderer (the renderer
// base's fields, then its own version-2 fields): streamed natively,
// byte-swapped, or through the converting read against the class's own
// schema. The read must end without a crash or an allocation the input does
// not describe; the weights, the active count and the bounds queries must
// stay inside what was read; a second write and read gives the same bytes.
//
// Input: a selector byte (bits 0-1: 0 streamed, 1 swapped, 2 converting), then the stream.
// Seeds: our writer's streams of a default and a changed renderer.

#include <cstdint>
#include <cstring>
#include <string>

#include "gfx/meshes/renderers/DeformableMeshRenderer.h"
#include "objects/model/ClassIds.h"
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

using namespace engine;

namespace {

DynamicArray<uint8_t> written(ReflectedObject& object) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    object.transferWrite(writer);
    writer.stream.finish();
    return bytes;
}

void readInto(ReflectedObject& object, ReflectedObject& shape, const char* className, DynamicArray<uint8_t>& bytes,
              uint8_t kind) {
    ByteArrayPageSource source(&bytes);
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    if (kind == 2) {
        SchemaTree tree(kMemSchema);
        SchemaTreeBuilder builder(0, &tree, &shape, 0);
        builder.beginNode(kSchemaRootName, className, &shape, 0);
        shape.transferSchema(builder);
        builder.endNode();
        ConvertingReader reader;
        reader.prepare(tree.root(), 0, length, 0, kMemDefault).attach(&source, 0, length);
        if (reader.beginField(kSchemaRootName, className, nullptr, true) != kFieldAbsent) {
            object.transferSafeRead(reader);
            reader.endField();
        }
        reader.stream.detach();
        return;
    }
    ArchiveReader reader(kind == 1 ? kArchiveSwapped : 0, kMemDefault);
    reader.stream.attach(&source, 0, length);
    if (kind == 1) {
        object.transferReadSwapped(reader);
    } else {
        object.transferRead(reader);
    }
    reader.stream.detach();
}

void addSeed(const std::string& name, uint8_t selector, const DynamicArray<uint8_t>& bytes) {
    std::string seed(1, static_cast<char>(selector));
    seed.append(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(bytes.size()));
    fuzz::addSeed(name.c_str(), seed);
}

// A second round trip of what was read must be stable.
void checkStable(ReflectedObject& object, ReflectedObject& copy) {
    DynamicArray<uint8_t> first = written(object);
    readInto(copy, copy, "", first, 0);
    const DynamicArray<uint8_t> second = written(copy);
    ENGINE_FUZZ_CHECK(first.size() == second.size());
    ENGINE_FUZZ_CHECK(first.size() == 0 || std::memcmp(first.data(), second.data(), size_t(first.size())) == 0);
}

}  // namespace

void writeFuzzSeeds() {
    DeformableMeshRenderer plain(kMemDefault, 0);
    DeformableMeshRenderer changed(kMemDefault, 0);
    changed.setInfluenceSetting(2);
    changed.setUpdateBoundsFromBones(true);
    changed.setKeepPreviousDeformation(false);
    changed.setStoredBounds(AABB{{1, 2, 3}, {4, 5, 6}});
    DynamicArray<ObjectReference> bones(kMemDefault);
    bones.push_back(ObjectReference{3});
    bones.push_back(ObjectReference{4});
    changed.setBones(bones);
    changed.setMaterialCount(2);
    for (uint8_t kind = 0; kind < 3; ++kind) {
        const std::string suffix = "-" + std::to_string(kind);
        addSeed("deformable-default" + suffix, kind, written(plain));
        addSeed("deformable-changed" + suffix, kind, written(changed));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size == 0) return 0;
    const uint8_t kind = static_cast<uint8_t>(input[0] % 3);
    DynamicArray<uint8_t> bytes(kMemDefault);
    bytes.resizeZeroed(static_cast<int32_t>(size - 1), kMemDefault);
    if (size > 1) std::memcpy(bytes.data(), input + 1, size - 1);
    DeformableMeshRenderer renderer(kMemDefault, 0);
    DeformableMeshRenderer shape(kMemDefault, 0);
    readInto(renderer, shape, kClassNameDeformableMeshRenderer, bytes, kind);
    // Without a mesh there are no channels, whatever weights were stored.
    ENGINE_FUZZ_CHECK(renderer.activeBlendShapeCount() == 0);
    for (int32_t i = -1; i < renderer.blendShapeWeights().size() + 2; ++i) {
        ENGINE_FUZZ_CHECK(renderer.getBlendShapeWeight(i) == 0.0f);
    }
    (void)renderer.getBounds();
    ENGINE_FUZZ_CHECK(renderer.getMesh() == nullptr || renderer.cachedMesh() == nullptr);
    DeformableMeshRenderer copy(kMemDefault, 0);
    checkStable(renderer, copy);
    return 0;
}
