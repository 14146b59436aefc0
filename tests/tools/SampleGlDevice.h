#pragma once
// The OpenGL device of the sample-data GL tests: the sample data's classes,
// the device current and real, the shader, pass-context, upload-queue and
// vertex-declaration services and the dynamic geometry pool inside a frame.
// Null (with the classes still started) where there is no OpenGL 4.5 core
// context; stopSampleGlDevice takes a null device too.

#include <gtest/gtest.h>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/gl/GlBackend.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/meshes/GeometryBufferFrame.h"
#include "gfx/meshes/GeometryBufferPool.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "gfx/textures/TextureUploadQueue.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/model/ObjectRegistry.h"
#include "sampledata/SampleData.h"

namespace engine::test {

inline GlDevice* startSampleGlDevice() {
    tools::startSampleDataClasses();
    installGlBackend();
    auto* device = static_cast<GlDevice*>(createGlDevice(0));
    if (device == nullptr) return nullptr;
    setCurrentGraphicsDevice(device);
    setRealGraphicsDevice(device);
    installShaderAssetServices();
    createShaderPassContext();
    createTextureUploadQueue();
    VertexDeclarationCache::createIfMissing();
    installGeometryBufferPoolFactory();
    auto* pool = static_cast<DeviceGeometryBufferPool*>(device->getDynamicGeometryBuffer());
    EXPECT_NE(pool, nullptr);
    if (pool != nullptr) pool->beginFrame(beginGeometryBufferFrame());
    return device;
}

// Every live object destroyed, then the services and the device.
inline void stopSampleGlDevice(GlDevice* device) {
    if (device != nullptr) {
        DynamicArray<ReflectedObject*> live(kMemDefault);
        collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
        for (ReflectedObject* object : live)
            destroyObjectIgnoringFiles(object);
        releaseFallbackRuntimeData();
        clearShaderQueues();
        device->destroyDynamicGeometryBuffer();
        VertexDeclarationCache::destroy();
        destroyTextureUploadQueue();
        destroyShaderPassContext();
        setCurrentGraphicsDevice(nullptr);
        setRealGraphicsDevice(nullptr);
        device->deletingDestructor(0);
        memFree(device, kMemDeviceObjects);
    }
    tools::stopSampleDataClasses();
}

// A shader of the sample data from its stored bytes, set up.
inline ShaderAsset* loadSampleShader(const std::vector<uint8_t>& bytes) {
    auto* shader = static_cast<ShaderAsset*>(
        createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    readStreamed(shader, bytes, 0, false);
    shader->finishSetup(kSetupAfterLoad);
    EXPECT_TRUE(shader->isSupported()) << shader->getName();
    return shader;
}

}  // namespace engine::test
