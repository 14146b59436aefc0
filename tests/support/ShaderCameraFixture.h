#pragma once
// Cameras that draw with real shader assets: the camera fixture (entities with
// transforms, the application, texture, lighting and renderer classes, the
// quality and settings managers) with the registries shaders are set up with
// (property names, keywords, tags), the shader-asset services, the built-in
// resource table (installFallbackShaderAsset adds the fallback) and a builder
// of shader assets set up from their pass modes. Shaders are set up with the
// test's device current.

#include <gtest/gtest.h>

#include <initializer_list>

#include "core/log/Report.h"
#include "gfx/device/DeviceClasses.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/KeywordRegistry.h"
#include "gfx/device/shaders/ShaderPropertyLookup.h"
#include "gfx/device/shaders/ShaderAssetTestSupport.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "loading/BuiltinResourceNames.h"
#include "loading/BuiltinResourceTable.h"
#include "render/camera/CameraTestHelpers.h"

namespace engine::test {

class ShaderCameraFixture : public CameraFixture {
protected:
    void SetUp() override {
        addDeviceClassRegistrations();
        CameraFixture::SetUp();
        createPropertyNameRegistry();
        initKeywordRegistry();
        clearReportOnce();
        createTagRegistry();
        setShaderRuntimeServices(nullptr);
        globalShaderLevel = kEveryShaderLevel;
        installShaderAssetServices();
        createBuiltinResourceTable();
        getBuiltinResourceTable()->beginRegistration("builtin");
    }

    void TearDown() override {
        clearShaderQueues();
        releaseFallbackRuntimeData();
        // Materials and shaders hold property names, keywords and tags: they go
        // before the registries, the rest with the camera fixture.
        for (const ClassDescriptor* type : {MaterialAsset::staticDescriptor(), ShaderAsset::staticDescriptor()}) {
            DynamicArray<ReflectedObject*> live(kMemDefault);
            collectObjectsOfType(type, live, false);
            for (ReflectedObject* object : live) destroyObjectIgnoringFiles(object);
        }
        destroyBuiltinResourceTable();
        setShaderRuntimeServices(nullptr);
        globalShaderLevel = kEveryShaderLevel;
        destroyTagRegistry();
        for (int32_t d = 0; d <= kTextureDimensionCubeArray; ++d) setDefaultTextureForDimension(d, 0);
        destroyKeywordRegistry();
        destroyPropertyNameRegistry();
        CameraFixture::TearDown();
    }

    // A shader of one sub-shader, one pass per mode text, set up as after a load.
    static ShaderAsset* makeSetUpShader(const char* name, std::initializer_list<const char*> modes) {
        ShaderAsset* shader = makeParsedShader(name, modes);
        shader->finishSetup(kSetupAfterLoad);
        return shader;
    }
};

}  // namespace engine::test
