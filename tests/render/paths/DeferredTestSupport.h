#pragma once
// What the deferred-path tests share: a pass application that draws at once
// and logs nothing (safe on several threads), recording devices that log the
// stencil, raster, depth and blend states they are given (into their own log,
// or into forwardLog() beside the quads), and a camera fixture with the
// device's registries and the render-target pool.

#include <cstdio>
#include <string>
#include <vector>

#include "gfx/device/DeviceClasses.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/TextureIdTable.h"
#include "render/CameraManager.h"
#include "render/camera/CameraTestHelpers.h"
#include "render/paths/ForwardTestScene.h"
#include "render/paths/RenderPathData.h"
#include "support/RecordingDevice.h"

namespace engine::test {

inline const uint32_t* quietApplyPass(MaterialSharedData&, ShaderPassContext&, ShaderAsset*, ShaderPass*, int32_t,
                                      bool, GrabCache*, GpuProgram** programs) {
    static const uint32_t kPassState[1] = {0u};
    for (int32_t i = 0; i < kProgramStageSlots; ++i) programs[i] = nullptr;
    return kPassState;
}

class StateLogDevice final : public RecordingDevice {
public:
    void setStencilState(StencilStateHandle state, int32_t reference) override {
        const StencilDescriptor& d = state->description;
        char text[96];
        std::snprintf(text, sizeof(text), "stencil read 0x%X write 0x%X cmp %d ops %d/%d/%d ref 0x%X", d.readMask,
                      d.writeMask, d.front.compare, d.front.passOperation, d.front.failOperation,
                      d.front.depthFailOperation, reference);
        log.push_back(text);
        RecordingDevice::setStencilState(state, reference);
    }
    void setRasterState(RasterStateHandle state) override {
        log.push_back("cull " + std::to_string(state->description.cullMode));
        RecordingDevice::setRasterState(state);
    }
    void setDepthState(DepthStateHandle state) override {
        log.push_back("depth " + std::to_string(state->description.compareFunction));
        RecordingDevice::setDepthState(state);
    }
    void setBlendState(BlendStateHandle state) override {
        log.push_back("colour mask " + std::to_string(state->description.targets[0].writeMask));
        RecordingDevice::setBlendState(state);
    }
    std::vector<std::string> log;
};

// Logs into forwardLog(), beside the quads and eye masks, and keeps the raster flag.
class DeferredDrawLogDevice final : public ForwardRecordingDevice {
public:
    void setStencilState(StencilStateHandle state, int32_t reference) override {
        const StencilDescriptor& d = state->description;
        char text[96];
        std::snprintf(text, sizeof(text), "stencil %s read 0x%X write 0x%X cmp %d ops %d/%d/%d ref 0x%X",
                      d.enabled ? "on" : "off", d.readMask, d.writeMask, d.front.compare, d.front.passOperation,
                      d.front.failOperation, d.front.depthFailOperation, reference);
        logLine(text);
        ForwardRecordingDevice::setStencilState(state, reference);
    }
    void setRasterState(RasterStateHandle state) override {
        logLine("cull " + std::to_string(state->description.cullMode));
        ForwardRecordingDevice::setRasterState(state);
    }
    void setDepthState(DepthStateHandle state) override {
        logLine("depth " + std::to_string(state->description.compareFunction));
        ForwardRecordingDevice::setDepthState(state);
    }
    void setBlendState(BlendStateHandle state) override {
        logLine("colour mask " + std::to_string(state->description.targets[0].writeMask));
        ForwardRecordingDevice::setBlendState(state);
    }
    void setRenderModeFlag(bool value) override { rasterFlag = value; }
    bool getRenderModeFlag() override { return rasterFlag; }
    bool rasterFlag = false;
};

// forwardLog() without the quads' corners: the states, passes and draws.
inline std::vector<std::string> deferredDrawLines() {
    std::vector<std::string> out;
    for (const std::string& line : forwardLog()) {
        if (line.rfind("uv", 0) == 0 || line.rfind("vertex", 0) == 0 || line == "quad end") continue;
        out.push_back(line);
    }
    return out;
}

// A camera fixture with property names, a pass context and texture ids;
// startWith makes a device current, the pool and a current camera.
class DeferredPathFixture : public CameraFixture {
protected:
    void SetUp() override {
        addDeviceClassRegistrations();
        CameraFixture::SetUp();
        createPropertyNameRegistry();
        createShaderPassContext();
        createTextureIdTable();
        forwardLog().clear();
    }
    void startWith(GraphicsDevice& device) {
        setCurrentGraphicsDevice(&device);
        createRenderTargetPool();
        pool = getTemporaryRenderTargetPool();
        camera = makeCamera();
        getCameraManager()->setCurrentCamera(camera);
    }
    void TearDown() override {
        if (camera != nullptr && camera->renderPathData != nullptr) camera->renderPathData->releaseFrameData();
        if (getCameraManager() != nullptr) getCameraManager()->setCurrentCamera(nullptr);
        if (pool != nullptr) {
            pool->destroyAll();
            destroyRenderTargetPool();
        }
        setCurrentGraphicsDevice(nullptr);
        destroyTextureIdTable();
        destroyShaderPassContext();
        destroyPropertyNameRegistry();
        forwardLog().clear();
        CameraFixture::TearDown();
    }
    TemporaryRenderTargetPool* pool = nullptr;
    CameraComponent* camera = nullptr;
};

}  // namespace engine::test
