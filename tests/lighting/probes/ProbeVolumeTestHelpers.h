#pragma once
// Shared fixture of the probe-lighting volume tests: entities with real
// transforms, the application, texture, mesh and lighting classes, a null
// device whose capabilities take volume textures, the volume list, and
// renderers with a fixed local box.

#include <gtest/gtest.h>

#include <memory>

#include "app/AppClasses.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/textures/TextureClasses.h"
#include "gfx/textures/images/TextureFormat.h"
#include "lighting/LightingClasses.h"
#include "lighting/probes/ProbeLightingVolume.h"
#include "lighting/probes/ProbeVolumeRegistry.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/TransformTestHelpers.h"
#include "renderers/RendererClasses.h"
#include "renderers/RigidMeshRenderer.h"

namespace engine::test {

class ProbeVolumeFixture : public TransformFixture {
protected:
    void SetUp() override {
        addAppClassRegistrations();
        addTextureClassRegistrations();
        addRendererClassRegistrations();
        addLightingClassRegistrations();
        TransformFixture::SetUp();
        device = std::make_unique<NullDevice>(0);
        setCurrentGraphicsDevice(device.get());
        savedCaps = *getGpuCaps();
        GpuCaps& caps = *getGpuCaps();
        caps.shaderLevel = 50;
        caps.supportsVolumeTextures = true;
        caps.textureFormatSupported[kTexFormatARGBFloat] = true;
        createProbeVolumeRegistry();
    }

    void TearDown() override {
        // The base destroys every live object from one list; a volume takes
        // its textures with it, so they go first.
        DynamicArray<ReflectedObject*> live;
        collectObjectsOfType(ProbeLightingVolume::staticDescriptor(), live, false);
        for (ReflectedObject* object : live) static_cast<ProbeLightingVolume*>(object)->releaseTextures();
        destroyProbeVolumeRegistry();
        TransformFixture::TearDown();
        *getGpuCaps() = savedCaps;
        setCurrentGraphicsDevice(nullptr);
        device.reset();
    }

    ProbeLightingVolumeList& volumes() { return *getProbeLightingVolumeList(); }

    // A reset volume on the transform's entity, not yet running.
    ProbeLightingVolume* addVolume(TransformComponent* transform) {
        auto* volume = make<ProbeLightingVolume>(*ProbeLightingVolume::staticDescriptor());
        volume->resetToDefaults();
        transform->getEntity()->addComponentRaw(volume);
        return volume;
    }

    // A renderer with the local box, light-probe mode `mode`, whose world
    // placement is refreshed from its transform when the walk reaches it.
    RigidMeshRenderer* addRenderer(TransformComponent* transform, const AABB& localBox, uint32_t mode = 2) {
        auto* renderer = make<RigidMeshRenderer>(*RigidMeshRenderer::staticDescriptor());
        renderer->resetToDefaults();
        transform->getEntity()->addComponentRaw(renderer);
        renderer->renderData.localBounds = localBox;
        renderer->renderData.renderFlags = (renderer->renderData.renderFlags & ~kRenderFlagLightProbeMask) |
                                           (mode << kRenderFlagLightProbeShift);
        renderer->transformDirty = 1;
        renderer->boundsDirty = 0;
        return renderer;
    }

    std::unique_ptr<NullDevice> device;
    GpuCaps savedCaps;
};

}  // namespace engine::test
