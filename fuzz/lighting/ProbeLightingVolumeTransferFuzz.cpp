// Reads arbitrary bytes as a probe-lighting volume's stored form: streamed,
// byte-swapped or through the converting read against its schema. Whatever
// the values, the repairs must bring the custom resolution into 1..32 and
// the density into [minimum, 1], the per-frame bounds and resolution must
// give 1..32 cells per axis (also for infinite or NaN custom boxes), and the
// write that follows must end without a crash.
//
// Input: one selector byte (bit 0: byte-swapped; bits 1-3, when not 0, the
// stored version of a converting read), then the stream.
// Seeds: the writer's streams of a reset volume and of a custom-box one.

#include <cstdint>

#include "gfx/textures/TextureClasses.h"
#include "lighting/LightingClasses.h"
#include "lighting/probes/ProbeLightingVolume.h"
#include "objects/StreamedReadFuzzing.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "renderers/RendererClasses.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

ProbeLightingVolume* createVolume() {
    static bool ready = [] {
        addTextureClassRegistrations();
        addRendererClassRegistrations();
        addLightingClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        return true;
    }();
    (void)ready;
    auto* volume = static_cast<ProbeLightingVolume*>(createObjectOfClass(ProbeLightingVolume::staticDescriptor(), 0,
                                                                         kMemObjectCreation, kCreateRegisterLocked));
    volume->resetToDefaults();
    return volume;
}

void exercise(ProbeLightingVolume* volume) {
    volume->checkConsistency();
    for (int32_t axis = 0; axis < 3; ++axis) {
        ENGINE_FUZZ_CHECK(volume->customResolution()[axis] >= 1 && volume->customResolution()[axis] <= 32);
    }
    ENGINE_FUZZ_CHECK(volume->density() >= kVolumeMinimumDensity && volume->density() <= 1.0f);
    volume->updateBounds();
    volume->updateResolution();
    for (int32_t axis = 0; axis < 3; ++axis) {
        ENGINE_FUZZ_CHECK(volume->resolution()[axis] >= 1 && volume->resolution()[axis] <= kVolumeMaxResolution);
    }
    Vector3 centre, extents;
    volume->getSamplingBounds(centre, extents);
    DynamicArray<uint8_t> again(kMemDefault);
    writeObjectToBuffer(volume, &again, 0);
}

}  // namespace

void writeFuzzSeeds() {
    ProbeLightingVolume* defaults = createVolume();
    fuzz::addStreamSeeds("defaults", 0, defaults);
    destroyObjectIgnoringFiles(defaults);

    ProbeLightingVolume* custom = createVolume();
    custom->setBoundsMode(kVolumeBoundsCustom);
    custom->setCustomBoundsSize(Vector3(40.0f, 2.0f, 8.0f));
    custom->setCustomBoundsOffset(Vector3(1.0f, -2.0f, 0.5f));
    custom->setResolutionMode(1);
    custom->setCustomResolution(16, 2, 4);
    custom->setCellCentredSamples(true);
    custom->setRefreshMode(kVolumeRefreshEveryFrame);
    fuzz::addStreamSeeds("custom", 0, custom);
    destroyObjectIgnoringFiles(custom);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    ProbeLightingVolume* volume = createVolume();
    fuzz::readBySelector(volume, data, size);
    exercise(volume);
    destroyObjectIgnoringFiles(volume);
    return 0;
}
