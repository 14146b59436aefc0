// Reads arbitrary bytes as a reflection probe's stored form: streamed,
// byte-swapped or through the converting read against its schema. Whatever
// the values, the repairs must leave them in range, the texture choice must
// resolve to none or a texture, and the write that follows must end without
// a crash or an out-of-bounds access.
//
// Input: one selector byte (bit 0: byte-swapped; bits 1-3, when not 0, the
// stored version of a converting read), then the stream.
// Seeds: the writer's streams of a reset probe and of a live card probe with
// box projection and a negative-looking importance.

#include <cmath>
#include <cstdint>

#include "gfx/textures/TextureBase.h"
#include "gfx/textures/TextureClasses.h"
#include "lighting/LightingClasses.h"
#include "lighting/probes/CubemapCaptureProbe.h"
#include "objects/StreamedReadFuzzing.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

CubemapCaptureProbe* createProbe() {
    static bool ready = [] {
        addTextureClassRegistrations();
        addLightingClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        return true;
    }();
    (void)ready;
    auto* probe = static_cast<CubemapCaptureProbe*>(
        createObjectOfClass(CubemapCaptureProbe::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    probe->resetToDefaults();
    return probe;
}

void exercise(CubemapCaptureProbe* probe) {
    probe->checkConsistency();
    ENGINE_FUZZ_CHECK(probe->resolution() >= kProbeMinimumResolution);
    ENGINE_FUZZ_CHECK(probe->reservedValue() >= 0);
    ENGINE_FUZZ_CHECK(probe->importance() >= 0);
    ENGINE_FUZZ_CHECK(probe->nearClip() > kProbeMinimumNear || probe->nearClip() == kProbeMinimumNear);
    ENGINE_FUZZ_CHECK(probe->shadowDistance() >= 0.0f);
    ENGINE_FUZZ_CHECK(probe->intensity() >= 0.0f);
    ENGINE_FUZZ_CHECK(probe->blendDistance() >= 0.0f);
    // An unknown mode is reported and gives none.
    TextureBase* texture = probe->resolveTexture();
    ENGINE_FUZZ_CHECK(texture == nullptr || texture->isDerivedFrom(*TextureBase::staticDescriptor()));
    Vector3 centre, extents;
    probe->getWorldBounds(centre, extents);
    ENGINE_FUZZ_CHECK(!(extents.x < 0.0f) && !(extents.y < 0.0f) && !(extents.z < 0.0f));
    DynamicArray<uint8_t> again(kMemDefault);
    writeObjectToBuffer(probe, &again, 0);
}

}  // namespace

void writeFuzzSeeds() {
    CubemapCaptureProbe* defaults = createProbe();
    fuzz::addStreamSeeds("defaults", 0, defaults);
    destroyObjectIgnoringFiles(defaults);

    CubemapCaptureProbe* card = createProbe();
    card->setType(probeTypeCard);
    card->setMode(probeModeLive);
    card->setRefreshMode(refreshEachFrame);
    card->setTimeSlicing(sliceFaceByFace);
    card->setBox(Vector3(-2.0f, 3.0f, 4.0f), Vector3(0.5f, 0.0f, -1.0f));
    card->setBoxProjection(true);
    card->setImportance(0x7FFF);
    card->setCullingMask(0x0F0Fu);
    fuzz::addStreamSeeds("live card", 0, card);
    destroyObjectIgnoringFiles(card);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    CubemapCaptureProbe* probe = createProbe();
    fuzz::readBySelector(probe, data, size);
    exercise(probe);
    destroyObjectIgnoringFiles(probe);
    return 0;
}
