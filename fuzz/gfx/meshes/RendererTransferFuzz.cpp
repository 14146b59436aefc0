// Reads arbitrary bytes as a stored rigid mesh renderer (the renderer base's
// fields, then the extra-streams reference) or a mesh slot: streamed natively,
// byte-swapped, or through the converting read against the class's own
// schema. Whatever the counts and flag bytes say, the read must end without a
// crash or an allocation the input does not describe; the render flags keep
// the kind and only the stored bits change; a second write and read of what
// was read gives the same bytes.
//
// Input: a selector byte (bit 0 the slot rather than the renderer; bits 1-2:
// 0 streamed, 1 swapped, 2 converting), then the stream.
// Seeds: our writer's streams of a default and a changed renderer and slot.

#include <cstdint>
#include <cstring>
#include <string>

#include "gfx/meshes/renderers/RigidMeshRenderer.h"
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
    RigidMeshRenderer plain(kMemDefault, 0);
    RigidMeshRenderer changed(kMemDefault, 0);
    changed.setMaterialCount(3);
    changed.setMaterialAt(ObjectReference{5}, 1);
    changed.setLightmapIndex(12, 1);
    changed.setLightmapScaleOffset(Vector4{0.5f, 0.5f, 0.25f, 0.0f}, 0);
    changed.setCombinedSubmeshRange(2, 3);
    changed.setShadowCasterMode(3);
    changed.setMotionVectorMode(2);
    changed.setOrderInGroup(-7);
    MeshSlotComponent slot(kMemDefault, 0);
    slot.setMesh(ObjectReference{9});
    for (uint8_t kind = 0; kind < 3; ++kind) {
        const std::string suffix = "-" + std::to_string(kind);
        addSeed("renderer-default" + suffix, static_cast<uint8_t>(kind << 1), written(plain));
        addSeed("renderer-changed" + suffix, static_cast<uint8_t>(kind << 1), written(changed));
        addSeed("slot" + suffix, static_cast<uint8_t>((kind << 1) | 1), written(slot));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size == 0) return 0;
    const bool isSlot = (input[0] & 1) != 0;
    const uint8_t kind = static_cast<uint8_t>((input[0] >> 1) % 3);
    DynamicArray<uint8_t> bytes(kMemDefault);
    bytes.resizeZeroed(static_cast<int32_t>(size - 1), kMemDefault);
    if (size > 1) std::memcpy(bytes.data(), input + 1, size - 1);
    if (isSlot) {
        MeshSlotComponent slot(kMemDefault, 0);
        MeshSlotComponent shape(kMemDefault, 0);
        readInto(slot, shape, kClassNameMeshSlotComponent, bytes, kind);
        MeshSlotComponent copy(kMemDefault, 0);
        checkStable(slot, copy);
        return 0;
    }
    RigidMeshRenderer renderer(kMemDefault, 0);
    RigidMeshRenderer shape(kMemDefault, 0);
    const uint32_t before = renderer.renderData.renderFlags;
    readInto(renderer, shape, kClassNameRigidMeshRenderer, bytes, kind);
    constexpr uint32_t kStored = kRenderFlagShadowCasterMask | kRenderFlagReceivesShadows |
                                 kRenderFlagMotionVectorMask | kRenderFlagLightProbeMask |
                                 kRenderFlagReflectionProbeMask;
    ENGINE_FUZZ_CHECK((renderer.renderData.renderFlags & ~kStored) == (before & ~kStored));
    ENGINE_FUZZ_CHECK(renderer.getMaterialCount() >= 0);
    for (int32_t slot = 0; slot < renderer.getMaterialCount() + 2; ++slot) (void)renderer.getSubmeshForMaterial(slot);
    RigidMeshRenderer copy(kMemDefault, 0);
    checkStable(renderer, copy);
    return 0;
}
