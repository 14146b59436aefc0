#pragma once
// What the path benchmarks stand in for: a node draw that is one null-device
// draw, a pass application that binds no programs, and no instanced layout.

#include <cstdint>

#include "drawing/nodes/RenderNode.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "render/paths/NodeDrawBatcher.h"

namespace engine::bench {

inline bool drawOnDevice(const RenderNode*, int32_t, const uint32_t*, int32_t) {
    getCurrentGraphicsDevice()->drawProcedural(0, 3, 1);
    return true;
}

inline const uint32_t* applyPass(MaterialSharedData&, ShaderPassContext&, ShaderAsset*, ShaderPass*, int32_t, bool,
                                 GrabCache*, GpuProgram** programs) {
    static const uint32_t kChannels[1] = {1u};
    for (int32_t i = 0; i < kProgramStageSlots; ++i) programs[i] = nullptr;
    return kChannels;
}
inline void noLayout(InstancedPropertyLayout& layout, const GpuProgram* const*) { layout.clear(); }

}  // namespace engine::bench
