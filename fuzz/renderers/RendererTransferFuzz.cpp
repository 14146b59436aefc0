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

#include "objects/ObjectReadFuzzing.h"
#include "objects/model/ClassIds.h"
#include "renderers/RigidMeshRenderer.h"
#include "support/FuzzSeeds.h"

using namespace engine;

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
        fuzz::addSelectedSeed("renderer-default" + suffix, static_cast<uint8_t>(kind << 1), fuzz::writtenStream(plain));
        fuzz::addSelectedSeed("renderer-changed" + suffix, static_cast<uint8_t>(kind << 1), fuzz::writtenStream(changed));
        fuzz::addSelectedSeed("slot" + suffix, static_cast<uint8_t>((kind << 1) | 1), fuzz::writtenStream(slot));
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
        fuzz::readStreamInKind(slot, shape, kClassNameMeshSlotComponent, bytes, kind);
        MeshSlotComponent copy(kMemDefault, 0);
        fuzz::checkSecondRoundTripStable(slot, copy);
        return 0;
    }
    RigidMeshRenderer renderer(kMemDefault, 0);
    RigidMeshRenderer shape(kMemDefault, 0);
    const uint32_t before = renderer.renderData.renderFlags;
    fuzz::readStreamInKind(renderer, shape, kClassNameRigidMeshRenderer, bytes, kind);
    constexpr uint32_t kStored = kRenderFlagShadowCasterMask | kRenderFlagReceivesShadows |
                                 kRenderFlagMotionVectorMask | kRenderFlagLightProbeMask |
                                 kRenderFlagReflectionProbeMask;
    ENGINE_FUZZ_CHECK((renderer.renderData.renderFlags & ~kStored) == (before & ~kStored));
    ENGINE_FUZZ_CHECK(renderer.getMaterialCount() >= 0);
    for (int32_t slot = 0; slot < renderer.getMaterialCount() + 2; ++slot) (void)renderer.getSubmeshForMaterial(slot);
    RigidMeshRenderer copy(kMemDefault, 0);
    fuzz::checkSecondRoundTripStable(renderer, copy);
    return 0;
}
