// Reads arbitrary bytes as the sky component's stored form, natively or
// byte-swapped: the toggleable component's fields (the owner reference and
// the enabled byte), then the material reference. Whatever the bytes, the
// read must end without a crash or an out-of-bounds access, the component
// must write again, and asking for its material must give null or a material
// (no live object of another class).
//
// Input: one selector byte (bit 0: byte-swapped), then the stream.
// Seeds: the writer's streams of a new component and of a disabled one whose
// reference names a live entity (not a material).

#include <cstdint>

#include "lighting/LightingClasses.h"
#include "lighting/sky/SkyMaterialComponent.h"
#include "objects/FuzzOwnerEntity.h"
#include "objects/StreamedReadFuzzing.h"
#include "objects/entities/GameEntity.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

GameEntity* liveEntity() { return fuzzOwnerEntity<&addLightingClassRegistrations>("entity"); }

SkyMaterialComponent* createSky() {
    liveEntity();
    return static_cast<SkyMaterialComponent*>(createObjectOfClass(SkyMaterialComponent::staticDescriptor(), 0,
                                                                  kMemObjectCreation, kCreateRegisterLocked));
}

void finish(SkyMaterialComponent* sky) {
    sky->setEntity(nullptr);
    ENGINE_FUZZ_CHECK(sky->getMaterial() == nullptr);
    destroyObjectIgnoringFiles(sky);
}

}  // namespace

void writeFuzzSeeds() {
    SkyMaterialComponent* fresh = createSky();
    fuzz::addStreamSeeds("sky-new", 0, fresh);
    finish(fresh);

    SkyMaterialComponent* changed = createSky();
    changed->setEnabled(0);
    // A read gives the reference; the writer's stream of it is the seed.
    DynamicArray<uint8_t> bytes(kMemDefault);
    const int32_t id = liveEntity()->getInstanceId();
    // No owner (12 bytes), disabled and padded, then the reference.
    uint8_t stream[28] = {};
    for (int32_t i = 0; i < 4; ++i) stream[16 + i] = uint8_t(id >> (8 * i));
    for (uint8_t byte : stream) bytes.push_back(byte);
    fuzz::readStreamedThenWrite(changed, bytes, false);
    fuzz::addStreamSeeds("sky-entity-reference", 0, changed);
    finish(changed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool swapped = (data[0] & 1) != 0;
    DynamicArray<uint8_t> bytes = fuzz::inputBytes(data + 1, size - 1);
    SkyMaterialComponent* sky = createSky();
    fuzz::readStreamedThenWrite(sky, bytes, swapped);
    finish(sky);
    return 0;
}
