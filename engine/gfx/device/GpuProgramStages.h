#pragma once
// The programs of the six stages of a pass as GraphicsDevice::setGpuPrograms
// receives them; null for a stage without a program. Stage 0 never comes from
// an asset; stages 1 and 2 are required for a normal pass.

#include <cstdint>

namespace engine {

class GpuProgram;

constexpr int32_t kProgramStageCount = 6;

struct GpuProgramStages {
    GpuProgram* programs[kProgramStageCount] = {};
};

}  // namespace engine
