#pragma once
// Shared fixture of the light tests: entities with real transforms, the
// application, texture and lighting classes registered, a null device for
// textures, the glow manager, and a flare manager that records its entries.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/AppClasses.h"
#include "app/settings/SettingsAccess.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/textures/CubemapTexture.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureClasses.h"
#include "gfx/textures/images/TextureFormat.h"
#include "lighting/LightingClasses.h"
#include "lighting/effects/FlareEntries.h"
#include "lighting/effects/GlowManager.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "lighting/lights/LightComponent.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/transform/TransformTestHelpers.h"

namespace engine::test {

struct RecordingFlares final : FlareEntries {
    struct Entry {
        bool used = false;
        InstanceId asset = 0;
        Vector3 where{0, 0, 0};
        bool directional = false;
        ColorRGBAf color;
        uint32_t layerBit = 0;
        uint32_t ignoreMask = 0;
    };
    int32_t allocateEntry() override {
        entries.push_back(Entry{});
        entries.back().used = true;
        return static_cast<int32_t>(entries.size()) - 1;
    }
    void setEntry(int32_t index, InstanceId asset, const Vector3& where, bool directional, float, const ColorRGBAf& color,
                  float, uint32_t layerBit, uint32_t ignoreMask) override {
        Entry& e = entries[static_cast<size_t>(index)];
        e.asset = asset;
        e.where = where;
        e.directional = directional;
        e.color = color;
        e.layerBit = layerBit;
        e.ignoreMask = ignoreMask;
    }
    void releaseEntry(int32_t index) override { entries[static_cast<size_t>(index)].used = false; }
    std::vector<Entry> entries;
};

// Application settings that answer only the active colour space.
struct ColourSpaceSettings final : ApplicationSettingsAccess {
    int32_t colorSpace = 0;
    int32_t activeColorSpace() const override { return colorSpace; }
    bool deviceJobFenceFlag() const override { return false; }
    void setDeviceJobFenceFlag(bool) override {}
};

class LightFixture : public TransformFixture {
protected:
    void SetUp() override {
        addAppClassRegistrations();
        addTextureClassRegistrations();
        addLightingClassRegistrations();
        TransformFixture::SetUp();
        device = std::make_unique<NullDevice>(0);
        setCurrentGraphicsDevice(device.get());
        createGlowManager();
        installFlareManager(&flares);
    }

    void TearDown() override {
        installFlareManager(nullptr);
        TransformFixture::TearDown();
        destroyGlowManager();
        setCurrentGraphicsDevice(nullptr);
        device.reset();
    }

    // A reset light, not yet set up, on an active entity with a built transform.
    LightComponent* makeLight(const char* name = "light", Vector3 position = {0, 0, 0}) {
        TransformComponent* transform = node(name);
        build(transform);
        transform->setLocalPosition(position);
        auto* light = make<LightComponent>(*LightComponent::staticDescriptor());
        light->resetToDefaults();
        transform->getEntity()->addComponentRaw(light);
        transform->getEntity()->refreshInterestBits();
        return light;
    }

    // A light that runs: set up on its active entity.
    LightComponent* makeRunningLight(const char* name = "light", Vector3 position = {0, 0, 0}) {
        LightComponent* light = makeLight(name, position);
        light->finishSetup(0);
        EXPECT_TRUE(light->running());
        return light;
    }

    template <typename T>
    T* makeTexture(int32_t width, int32_t height) {
        auto* texture = make<T>(*T::staticDescriptor());
        EXPECT_TRUE(texture->create(width, height, kTexFormatRGBA32, 0, 1, 1, nullptr));
        return texture;
    }

    std::unique_ptr<NullDevice> device;
    RecordingFlares flares;
};

// The light fixture with property names, the global pass context and
// settings that answer the colour space; whatever environment settings a
// test makes live leave their slot at the end.
class EnvironmentFixture : public LightFixture {
protected:
    void SetUp() override {
        LightFixture::SetUp();
        createPropertyNameRegistry();
        createShaderPassContext();
        setApplicationSettingsAccess(&colourSpace);
    }
    void TearDown() override {
        setGlobalManager(kSceneEnvironmentSettingsSlot, nullptr);
        setApplicationSettingsAccess(nullptr);
        destroyShaderPassContext();
        destroyPropertyNameRegistry();
        LightFixture::TearDown();
    }

    ColourSpaceSettings colourSpace;
};

}  // namespace engine::test
