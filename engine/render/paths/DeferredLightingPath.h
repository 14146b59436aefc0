#pragma once
// The object passes of the light pre-pass path: the base pass draws every
// opaque entry that has a pre-pass base pass into the normals target and
// marks its pixels in the stencil buffer; entries without one are handed back
// as leftovers for the forward path (a shadow receiver among them still
// widens the receiver box); the final pass draws the entries again with their
// final pass, which reads the light buffer. Also the clear and light-buffer
// choices of the path.
//
// Threads: the thread that renders the camera; no jobs.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "drawing/nodes/CameraRenderParams.h"
#include "math/Matrix4x4.h"
#include "render/paths/DeferredShadingPass.h"
#include "render/paths/ForwardRenderPath.h"
#include "render/paths/NodeDrawBatcher.h"
#include "render/paths/RenderPassHelpers.h"
#include "render/paths/RenderQueueEntry.h"

namespace engine {

class CameraRenderContext;
class MaterialAsset;
class RenderTargetTexture;
struct CullingResults;
struct DeferredLightRecords;
struct DeferredPathTargets;
struct RenderNode;
struct ShaderPassContext;
class CameraComponent;
class GraphicsDevice;

// Stencil bits of the base pass (beside 1 << the layer's channel).
constexpr uint32_t kPrepassStencilCovered = 0x80;
constexpr uint32_t kPrepassStencilNotBaked = 0x40;
constexpr uint32_t kPrepassStencilBeyondShadows = 0x20;
constexpr uint8_t kPrepassStencilWriteMask = 0xEF;

struct PrepassWalk {
    const RenderNode* nodes = nullptr;
    const RenderQueueEntry* entries = nullptr;
    int32_t count = 0;
    // The visiting order; null: 0 .. count-1.
    const uint32_t* order = nullptr;
    Matrix4x4 worldToCamera = Matrix4x4::identity();
    float shadowDistance = 0.0f;
    LayerChannelMap channels;
    // Probe data exists (light probes with tetrahedra, probe volumes).
    bool probesAvailable = false;
    bool explicitProbesAvailable = false;
    ForwardShaderQueries shaders = defaultForwardShaderQueries();
    NodeDrawBatcher::Services batcher = NodeDrawBatcher::defaultServices();
    ShaderPassContext* passContext = nullptr;
    // The base pass's stencil state: always / replace, write mask 0xEF.
    StencilStateHandle stencil = nullptr;
    // The camera's lighting block: the final pass's per-object ambient
    // harmonics (probe-lit objects from its probe set); null: none written.
    const CameraRenderParams* lighting = nullptr;
};

// The stencil value of a base-pass draw.
uint32_t prepassStencilValue(const RenderNode& node, bool withinShadowRange, bool probeLit,
                             const LayerChannelMap& channels);

// The base pass over the walk's entries: light mode 6 passes drawn with their
// stencil values; entries without a sub-shader appended to `leftovers`.
// Shadow receivers within the shadow distance grow the box; a leftover one
// sets `receiver`.
void drawPrepassBaseEntries(const PrepassWalk& walk, DynamicArray<RenderQueueEntry>& leftovers,
                            DeferredReceiverBox& box, bool& receiver);
// The final pass: light mode 7 passes of the entries that have a sub-shader.
void drawPrepassFinalEntries(const PrepassWalk& walk);

// The base pass's clear: colour, depth and stencil with set-up flags 12, or
// colour only with set-up 4 when the camera clears nothing.
struct PrepassClear {
    uint32_t clearFlags;
    uint32_t setupFlags;
};
PrepassClear prepassClearFor(int32_t cameraClearMode);
// The light material's pass (1 for a high-range camera) and the colour the
// light buffer starts from (0 high range, 1 otherwise); without the light
// material the final pass reads the built-in black (high range) or white texture.
inline int32_t prepassLightPass(bool highRange) { return highRange ? 1 : 0; }
inline float prepassLightBufferClear(bool highRange) { return highRange ? 0.0f : 1.0f; }
// The light buffer made when no light drew.
constexpr int32_t kEmptyLightBufferSize = 16;

// The light pre-pass path's record, handed to its three steps: the context,
// the opaque queue, the camera parameters and the visiting order.
struct DeferredLightingPass {
    explicit DeferredLightingPass(CameraRenderContext& cameraContext, DynamicArray<RenderQueueEntry>& queue)
        : context(cameraContext), opaqueQueue(queue), order(kMemFrame) {}
    CameraRenderContext& context;
    DynamicArray<RenderQueueEntry>& opaqueQueue;
    CameraRenderParams params;
    DynamicArray<uint32_t> order;
};

// The base pass into the normals target (built-in slot 7), with the current
// target's depth and stencil; entries without a base pass go to `leftovers`.
RenderTargetTexture* renderPrepassBase(DeferredLightingPass& pass, RenderTargetTexture* currentTarget,
                                       const LayerChannelMap& channels, DynamicArray<RenderQueueEntry>& leftovers,
                                       bool& receiver, DeferredReceiverBox& receiverBounds);
// Every light into the light buffer (made by the first light drawn; a
// 16 x 16 one when none drew), stored in built-in slot 8. Nothing, and no
// light buffer, without the light material.
void renderPrepassLights(DeferredLightingPass& pass, DeferredLightRecords& records, RenderTargetTexture* currentTarget,
                         RenderTargetTexture* depthTarget, RenderTargetTexture* normalsTarget,
                         RenderTargetTexture** outLightBuffer, const float shadowFade[4],
                         const LayerChannelMap& channels, const DeferredReceiverBox& receiverBounds, bool receiver);
// The final pass into the camera's target, reading the light buffer (or,
// without one, black for a high-range camera, else white).
void renderPrepassFinal(DeferredLightingPass& pass, RenderTargetTexture* currentTarget,
                        RenderTargetTexture* lightBuffer, bool highRange);
// The next light pass makes the light material again.
void resetPrepassLightMaterial();
// The instance id of the light material kept between renders.
InstanceId* prepassLightMaterialSlot();

}  // namespace engine
