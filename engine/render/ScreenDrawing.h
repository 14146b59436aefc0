#pragma once
// Drawing helpers of the render paths: clearing the current target, one
// screen quad with texture coordinates, a raw render-target binding and the
// gathering of every stage's parameters for recorded commands.
//
// Threads: the thread that uses the device.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GpuProgramStages.h"

namespace engine {

class GraphicsDevice;
class GpuProgramParameters;
class PropertyTable;
class ShaderAsset;
struct ShaderPassContext;

// The depth at which the screen helpers draw their quads.
constexpr float kScreenQuadDepth = 0.1f;
// The passes of the clear shader: one per combination of the three clear flags.
constexpr int32_t kClearShaderPassCount = 8;

// Whether a clear of the current target must be drawn: the device cannot
// clear part of a target and the viewport is not the whole target (its size
// at the recorded mip level, at least 1), or every clear must be drawn.
bool clearNeedsQuad(GraphicsDevice& device);

// Flags: kClearColor, kClearDepth, kClearStencil. Clears the current target
// of the current device (nothing without one): drawn by clearByQuad when
// clearNeedsQuad says so, else by the device.
void clearRenderTarget(uint32_t flags, const float colour[4], float depth, int32_t stencil,
                       ShaderPassContext* renderState);

// Clears the current viewport by drawing the built-in clear shader's pass
// (flags & 7) over it in the colour: what the quad writes to depth and
// stencil is that pass's, so depth and stencil are not read. The matrices and
// the wireframe state are as before afterwards. Nothing when the shader is
// missing or its active sub-shader does not have exactly eight passes, or
// without a device or pass context (renderState null: the global one).
void clearByQuad(uint32_t flags, const float colour[4], float depth, int32_t stencil, ShaderPassContext* renderState);
// The same with the given clear shader.
void clearByQuadWithShader(ShaderAsset* shader, uint32_t flags, const float colour[4], ShaderPassContext* renderState);

// One quad over the unit square of screen space at kScreenQuadDepth in white,
// with the pass's channels; rect {x, y, width, height} gives the texture
// coordinates: v runs from rect.y at the bottom to rect.y + height at the top,
// the other way round when flip is set.
void drawScreenQuadUv(GraphicsDevice& device, const uint32_t* passChannels, bool flip, const float rect[4]);

// Hands the device a binding of count colour surfaces (at most
// kMaxColorTargets are taken) and the depth surface, with each surface's
// pending load and store actions, which are cleared on the surfaces.
void bindRenderTargets(GraphicsDevice& device, int32_t count, const SurfaceHandle* colours, SurfaceHandle depth,
                       int32_t mipLevel, int32_t cubeFace, int32_t slice, int32_t flags);

// What each stage of a pass hands a recorded command: null for a stage
// without a program.
struct GatheredStageParameters {
    DeviceProgram* programs[kProgramStageCount] = {};
    const GpuProgramParameters* parameters[kProgramStageCount] = {};
    const uint8_t* values[kProgramStageCount] = {};
};

// Appends the packed parameter values of every stage that has a program to
// buffer, from the pass's and the context's properties, stage after stage;
// the value pointers point into buffer once every stage is in, so they hold
// until the buffer changes again.
void gatherStageParameters(DynamicArray<uint8_t>& buffer, const GpuProgramStages& stages,
                           const PropertyTable* passProperties, const ShaderPassContext& context,
                           GatheredStageParameters& out);

}  // namespace engine
