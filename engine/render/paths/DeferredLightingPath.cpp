#include "render/paths/DeferredLightingPath.h"

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "render/nodes/RenderNode.h"
#include "render/nodes/RendererDrawInfo.h"
#include "render/paths/DeferredShadingPass.h"
#include "render/paths/ObjectDrawState.h"

namespace engine {

namespace {

constexpr uint32_t kSetupKeepDepth = 4;
constexpr uint32_t kSetupClearAll = 12;

int32_t entryAt(const PrepassWalk& walk, int32_t k) {
    return walk.order != nullptr ? static_cast<int32_t>(walk.order[k]) : k;
}

int32_t subShaderOf(const PrepassWalk& walk, const RenderQueueEntry& entry) {
    if (entry.subShader != kUnchosenSubShader) return entry.subShader;
    return walk.shaders.chosenSubShader != nullptr ? walk.shaders.chosenSubShader(entry.shader) : -1;
}

}  // namespace

uint32_t prepassStencilValue(const RenderNode& node, bool withinShadowRange, bool probeLit,
                             const LayerChannelMap& channels) {
    uint32_t value = kPrepassStencilCovered;
    if (!hasBakedLightmap(node) && !probeLit) value |= kPrepassStencilNotBaked;
    if (!withinShadowRange) value |= kPrepassStencilBeyondShadows;
    const int32_t layer = node.layer;
    if (layer >= 0 && layer < 32 && (channels.layerMask & (1u << layer)) != 0) {
        const int32_t channel = channels.channels[layer];
        if (channel >= 0 && channel < kLayerChannelCount) value |= 1u << channel;
    }
    return value;
}

void drawPrepassBaseEntries(const PrepassWalk& walk, DynamicArray<RenderQueueEntry>& leftovers,
                            DeferredReceiverBox& box, bool& receiver) {
    receiver = false;
    leftovers.reserve(leftovers.size() + walk.count / 16);
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    DeferredPassDrawer drawer(walk.shaders, walk.batcher, walk.passContext, walk.nodes, false, walk.stencil);
    for (int32_t k = 0; k < walk.count; ++k) {
        const RenderQueueEntry& entry = walk.entries[entryAt(walk, k)];
        const RenderNode& node = walk.nodes[entry.nodeIndex];
        const bool inRange = isWithinShadowDistance(entry, node, walk.worldToCamera, walk.shadowDistance);
        const bool isReceiver = inRange && (node.renderData.renderFlags & kRenderFlagReceivesShadows) != 0;
        const int32_t subShader = subShaderOf(walk, entry);
        if (isReceiver) box.grow(node.renderData.worldBounds);
        if (subShader < 0) {
            // A leftover receiver in range: the forward path will need its shadows.
            if (isReceiver) receiver = true;
            leftovers.push_back(entry);
            continue;
        }
        const bool probeLit = nodeUsesProbeLighting(node, walk.probesAvailable, walk.explicitProbesAvailable);
        const uint32_t stencil = prepassStencilValue(node, inRange, probeLit, walk.channels);
        drawer.draw(*device, entry, subShader, kPassLightDeferredBase, true, stencil, 0);
    }
    drawer.flush();
}

void drawPrepassFinalEntries(const PrepassWalk& walk) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    DeferredPassDrawer drawer(walk.shaders, walk.batcher, walk.passContext, walk.nodes, false, walk.stencil);
    for (int32_t k = 0; k < walk.count; ++k) {
        const RenderQueueEntry& entry = walk.entries[entryAt(walk, k)];
        const int32_t subShader = subShaderOf(walk, entry);
        if (subShader < 0) continue;
        drawer.draw(*device, entry, subShader, kPassLightDeferredFinal, false, 0, 0);
    }
    drawer.flush();
}

PrepassClear prepassClearFor(int32_t cameraClearMode) {
    // Clear mode 4 (nothing) keeps the target's depth and stencil.
    if (cameraClearMode == 4) return PrepassClear{static_cast<uint32_t>(kClearColor), kSetupKeepDepth};
    return PrepassClear{static_cast<uint32_t>(kClearAll), kSetupClearAll};
}

}  // namespace engine
