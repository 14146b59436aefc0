#pragma once
// Shared fixture of the camera tests: the transform fixture (entities with real
// transforms and the message tables) with the application, texture, lighting
// and renderer classes registered, a null device made from the preset the test
// chose (it writes the capability record), a quality level manager and
// application settings in their slots, and a fake stereo display whose answers
// each test sets.

#include <gtest/gtest.h>

#include "app/AppClasses.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/QualitySettings.h"
#include "core/services/ServiceSlots.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/textures/TextureClasses.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/LightingClasses.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/transform/TransformTestHelpers.h"
#include "render/RenderClasses.h"
#include "render/camera/CameraComponent.h"
#include "support/ReportCapture.h"

namespace engine::test {

// A stereo display whose answers the test sets; it counts the eye-matrix requests.
struct FakeStereoDisplay final : StereoDisplayInterface {
    void onPresentationSettingsChanged() override {}
    bool isActive() override { return active; }
    bool hasFieldOfView() override { return fieldOfViewValue > 0.0f; }
    float fieldOfView() override { return fieldOfViewValue; }
    bool hasAspect() override { return aspectValue > 0.0f; }
    float aspect() override { return aspectValue; }
    bool hasSeparation() override { return separationValue > 0.0f; }
    float separation() override { return separationValue; }
    int32_t eyeTextureWidth() override { return eyeWidth; }
    int32_t eyeTextureHeight() override { return eyeHeight; }
    float* eyeViewMatrix(float out[16], CameraComponent*, int32_t eye) override {
        ++viewRequests;
        Matrix4x4 m = Matrix4x4::identity();
        m.m[12] = eye == 0 ? -1.0f : 1.0f;
        for (int i = 0; i < 16; ++i) out[i] = m.m[i];
        return out;
    }

    bool active = true;
    float fieldOfViewValue = 0.0f;
    float aspectValue = 0.0f;
    float separationValue = 0.0f;
    int32_t eyeWidth = 0;
    int32_t eyeHeight = 0;
    int32_t viewRequests = 0;
};

class CameraFixture : public TransformFixture {
protected:
    void SetUp() override {
        addAppClassRegistrations();
        addTextureClassRegistrations();
        addLightingClassRegistrations();
        addRenderClassRegistrations();
        TransformFixture::SetUp();
        quality = make<QualityLevelManager>(*QualityLevelManager::staticDescriptor());
        quality->resetToDefaults();
        setGlobalManager(kQualityLevelManagerSlot, quality);
        settings = make<ApplicationSettings>(*ApplicationSettings::staticDescriptor());
        setGlobalManager(kApplicationSettingsSlot, settings);
    }

    void TearDown() override {
        setStereoDisplayInterface(nullptr);
        setCurrentGraphicsDevice(nullptr);
        device.reset();
        resetNullDevicePreset();
        TransformFixture::TearDown();
    }

    // A null device from the preset as it stands now, made current.
    NullDevice& makeDevice() {
        setCurrentGraphicsDevice(nullptr);
        device = std::make_unique<NullDevice>(0);
        setCurrentGraphicsDevice(device.get());
        return *device;
    }

    // A reset camera on an active entity with a built transform at the origin.
    CameraComponent* makeCamera(const char* name = "cam") {
        TransformComponent* transform = node(name);
        build(transform);
        auto* camera = make<CameraComponent>(*CameraComponent::staticDescriptor());
        camera->resetToDefaults();
        transform->getEntity()->addComponentRaw(camera);
        transform->getEntity()->refreshInterestBits();
        return camera;
    }

    // A colour surface of the given size that is not the back buffer.
    static SurfaceRecord surfaceOfSize(int32_t width, int32_t height) {
        SurfaceRecord surface{};
        surface.width = width;
        surface.height = height;
        surface.samples = 1;
        return surface;
    }

    // The camera renders into an explicit surface of this size.
    static void targetSurface(CameraComponent* camera, SurfaceRecord& surface) {
        SurfaceHandle color = &surface;
        camera->setTargetBuffers(nullptr, 1, &color, nullptr, nullptr);
    }

    std::unique_ptr<NullDevice> device;
    QualityLevelManager* quality = nullptr;
    ApplicationSettings* settings = nullptr;
    FakeStereoDisplay stereo;
};

}  // namespace engine::test
