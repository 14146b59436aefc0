// Reads arbitrary bytes as a projector's stored form: streamed, byte-swapped
// or through the converting read against its schema. Whatever the values,
// the repairs and the write that follows must end without a crash or an
// out-of-bounds access, the repaired clip distances must keep their gap, and
// the material must resolve to null or a material.
//
// Input: one selector byte (bit 0: byte-swapped; bits 1-3, when not 0, the
// stored version of a converting read), then the stream.
// Seeds: the writer's streams of a reset projector and of an orthographic
// one with ignored layers.

#include <cmath>
#include <cstdint>

#include "gfx/textures/TextureClasses.h"
#include "lighting/LightingClasses.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "lighting/lights/ProjectorComponent.h"
#include "objects/StreamedReadFuzzing.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

ProjectorComponent* createProjector() {
    static bool ready = [] {
        addTextureClassRegistrations();
        addLightingClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        return true;
    }();
    (void)ready;
    auto* projector = static_cast<ProjectorComponent*>(
        createObjectOfClass(ProjectorComponent::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    projector->resetToDefaults();
    return projector;
}

void exercise(ProjectorComponent* projector) {
    projector->checkConsistency();
    const bool finite = std::isfinite(projector->nearClip()) && std::isfinite(projector->farClip());
    if (finite && !projector->orthographic()) {
        ENGINE_FUZZ_CHECK(projector->nearClip() >= kProjectorMinimumNear);
        ENGINE_FUZZ_CHECK(projector->farClip() >= projector->nearClip());
    }
    ENGINE_FUZZ_CHECK(projector->getMaterial() == nullptr ||
                      projector->getMaterial()->isDerivedFrom(*MaterialAsset::staticDescriptor()));
    (void)projector->listedRenderQueue();
    DynamicArray<uint8_t> again(kMemDefault);
    writeObjectToBuffer(projector, &again, 0);
}

}  // namespace

void writeFuzzSeeds() {
    ProjectorComponent* defaults = createProjector();
    fuzz::addStreamSeeds("defaults", 0, defaults);
    destroyObjectIgnoringFiles(defaults);

    ProjectorComponent* ortho = createProjector();
    ortho->setOrthographic(true);
    ortho->setOrthoHalfHeight(2.0f);
    ortho->setAspect(1.5f);
    ortho->setClipPlanes(-1.0f, 4.0f);
    ortho->setIgnoredLayers(0x30u);
    fuzz::addStreamSeeds("orthographic", 0, ortho);
    destroyObjectIgnoringFiles(ortho);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    ProjectorComponent* projector = createProjector();
    fuzz::readBySelector(projector, data, size);
    exercise(projector);
    destroyObjectIgnoringFiles(projector);
    return 0;
}
