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

int32_t fadeSign(float fade) { return fade > 0.0f ? 1 : (fade < 0.0f ? -1 : 0); }

// Draws the entry's passes of one light mode; the stencil value only for the base pass.
struct PassDrawer {
    const PrepassWalk& walk;
    GraphicsDevice& device;
    NodeDrawBatcher batcher;
    bool haveState = false;
    MaterialSharedData* lastMaterial = nullptr;
    ShaderAsset* lastShader = nullptr;
    ShaderPass* lastPass = nullptr;
    uint32_t lastStencil = 0;

    PassDrawer(const PrepassWalk& w, GraphicsDevice& d) : walk(w), device(d), batcher(w.batcher) {
        batcher.init(w.passContext, w.nodes, false, true);
    }

    void draw(const RenderQueueEntry& entry, int32_t subShader, int32_t lightMode, bool setStencil, uint32_t stencil) {
        const int32_t nodeIndex = static_cast<int32_t>(entry.nodeIndex);
        const RenderNode& node = walk.nodes[nodeIndex];
        MaterialSharedData* material =
            entry.materialSlot < node.materialCount ? node.materials[entry.materialSlot].shared : nullptr;
        const int32_t passCount = walk.shaders.passCount != nullptr ? walk.shaders.passCount(entry.shader, subShader) : 0;
        for (int32_t passIndex = 0; passIndex < passCount; ++passIndex) {
            const ForwardPassInfo info = walk.shaders.passInfo(entry.shader, subShader, passIndex);
            if (info.lightMode != lightMode || material == nullptr) continue;
            const bool changed = !haveState || material != lastMaterial || entry.shader != lastShader ||
                                 info.pass != lastPass || (setStencil && stencil != lastStencil) ||
                                 batcher.currentPass() == nullptr;
            if (changed) {
                batcher.flush();
                haveState = true;
                lastMaterial = material;
                lastShader = entry.shader;
                lastPass = info.pass;
                lastStencil = stencil;
                if (walk.passContext != nullptr) setFadeBits(*walk.passContext, fadeSign(node.lodFade));
                if (walk.passContext != nullptr)
                    batcher.preparePass(*walk.passContext, material, entry.shader, info.pass, passIndex, info.batching,
                                        0, 0, nullptr);
                if (setStencil)
                    device.setStencilState(walk.stencil, static_cast<int32_t>(stencil) | device.reservedStencilBits());
            }
            batcher.addDraw({nodeIndex, entry.subMesh});
        }
    }
};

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
    PassDrawer drawer(walk, *device);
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
        drawer.draw(entry, subShader, kPassLightDeferredBase, true, stencil);
    }
    drawer.batcher.flush();
}

void drawPrepassFinalEntries(const PrepassWalk& walk) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    PassDrawer drawer(walk, *device);
    for (int32_t k = 0; k < walk.count; ++k) {
        const RenderQueueEntry& entry = walk.entries[entryAt(walk, k)];
        const int32_t subShader = subShaderOf(walk, entry);
        if (subShader < 0) continue;
        drawer.draw(entry, subShader, kPassLightDeferredFinal, false, 0);
    }
    drawer.batcher.flush();
}

PrepassClear prepassClearFor(int32_t cameraClearMode) {
    // Clear mode 4 (nothing) keeps the target's depth and stencil.
    if (cameraClearMode == 4) return PrepassClear{static_cast<uint32_t>(kClearColor), kSetupKeepDepth};
    return PrepassClear{static_cast<uint32_t>(kClearAll), kSetupClearAll};
}

}  // namespace engine
