#pragma once
// Shader warm-up: applies passes with keyword combinations and draws one
// degenerate triangle with each resulting program, so that the back end
// prepares the GPU programs before the first frame that needs them.
//
// Threads: the thread that owns the current device (the main thread). Nothing
// is reported: what cannot be drawn is skipped.

#include <cstdint>
#include <set>

#include "gfx/device/geometry/DynamicGeometryBuffer.h"

namespace engine {

class ProgramVariantSet;
class PropertyTable;
class ShaderAsset;
class ShaderPass;
class ShaderRuntime;
struct ShaderPassContext;
struct ShaderVariantEntry;

// The warm-up vertex: 60 zero bytes; three of them make the triangle.
constexpr uint32_t kWarmUpVertexBytes = 60;
constexpr uint32_t kWarmUpVertexCount = 3;
constexpr int32_t kWarmUpChunkMode = 1;
// The renderer kind that draws nothing at warm-up (the null device).
constexpr int32_t kWarmUpSkippedRendererKind = 4;
// The depth range of the warm-up's orthographic projection.
constexpr float kWarmUpNear = -1.0f;
constexpr float kWarmUpFar = 100.0f;

using WarmUpVisitor = void (*)(const ShaderAsset* shader, int32_t subShaderIndex, ShaderPass* pass,
                               const ShaderVariantEntry& entry, DynamicGeometryBuffer* geometry, GeometryChunk& chunk,
                               ShaderPassContext& context);

// Warms up every keyword variant of every pass of every loaded shader and
// logs the shader count, the variant count and the seconds taken.
void warmUpAllShaders();

// The buffer holding the committed triangle, or null (renderer kind 4, no buffer, no room).
DynamicGeometryBuffer* createWarmUpGeometry(GeometryChunk& chunk);
// The first pass of the mode in the subshaders within the global shader level; null (index -1) without.
ShaderPass* findPassForMode(const ShaderRuntime& runtime, int32_t mode, int32_t* subShaderIndex);
void drawWarmUpVariant(const ShaderAsset* shader, int32_t subShaderIndex, ShaderPass* pass,
                       const ShaderVariantEntry& entry, DynamicGeometryBuffer* geometry, GeometryChunk& chunk,
                       ShaderPassContext& context);

using WarmUpPassSet = std::set<const ShaderPass*>;
using WarmUpVariantSetSet = std::set<const ProgramVariantSet*>;
// The variants drawn (a pass without variant sets counts one, undrawn).
int32_t warmUpShader(const ShaderRuntime& runtime, const ShaderAsset* shader, DynamicGeometryBuffer* geometry,
                     GeometryChunk& chunk, WarmUpPassSet& passes, WarmUpVariantSetSet& variantSets);
int32_t warmUpPass(ShaderPass* pass, PropertyTable* defaultProperties, const ShaderAsset* shader,
                   DynamicGeometryBuffer* geometry, GeometryChunk& chunk, WarmUpPassSet& passes,
                   WarmUpVariantSetSet& variantSets, ShaderPassContext& context);

}  // namespace engine
