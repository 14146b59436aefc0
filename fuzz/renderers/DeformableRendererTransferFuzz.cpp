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

#include "objects/ObjectReadFuzzing.h"
#include "objects/model/ClassIds.h"
#include "renderers/DeformableMeshRenderer.h"
#include "support/FuzzSeeds.h"

using namespace engine;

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
        fuzz::addSelectedSeed("deformable-default" + suffix, kind, fuzz::writtenStream(plain));
        fuzz::addSelectedSeed("deformable-changed" + suffix, kind, fuzz::writtenStream(changed));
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
    fuzz::readStreamInKind(renderer, shape, kClassNameDeformableMeshRenderer, bytes, kind);
    // Without a mesh there are no channels, whatever weights were stored.
    ENGINE_FUZZ_CHECK(renderer.activeBlendShapeCount() == 0);
    for (int32_t i = -1; i < renderer.blendShapeWeights().size() + 2; ++i) {
        ENGINE_FUZZ_CHECK(renderer.getBlendShapeWeight(i) == 0.0f);
    }
    (void)renderer.getBounds();
    ENGINE_FUZZ_CHECK(renderer.getMesh() == nullptr || renderer.cachedMesh() == nullptr);
    DeformableMeshRenderer copy(kMemDefault, 0);
    fuzz::checkSecondRoundTripStable(renderer, copy);
    return 0;
}
