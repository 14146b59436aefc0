#pragma once
// What the deferred-path tests share: a pass application that draws at once
// and logs nothing (safe on several threads), and a recording device that
// logs the stencil, raster, depth and blend states it is given.

#include <cstdio>
#include <string>
#include <vector>

#include "render/paths/ForwardTestScene.h"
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

}  // namespace engine::test
