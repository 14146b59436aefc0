#pragma once
// Draws render nodes for one pass after another, merging consecutive draws
// that may share a batch into one call of the nodes' batch callback, and
// handing per-draw properties to the device only when a draw needs them.
// With instancing, the pass's programs decide an instanced property layout,
// rebuilt only when the programs change; every draw then goes through the
// batch callback.
//
// With run streaming on, a queued run whose batch callback has a streamed
// form (registerBatchStream) is handed to that form every few draws while it
// grows, so that what a finished batch starts (geometry jobs) runs while the
// owner still adds draws; the device sees the same calls in the same order.
//
// Threads: one batcher per drawing job, on the job's thread and device. It
// allocates nothing per draw: the pending list is reserved at construction.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/shaders/InstancedDrawing.h"
#include "render/paths/RenderPassHelpers.h"

namespace engine {

class GpuProgram;
class GraphicsDevice;
class GrabCache;
class MaterialSharedData;
class ShaderAsset;
class ShaderPass;
struct ShaderPassContext;

using NodeDrawRef = RenderNodeRunEntry;

constexpr int32_t kPendingDrawReserve = 128;
// A streamed run is handed over once it holds this many draws, then again
// every this many more.
constexpr int32_t kRunStreamStep = 128;
// Batching mode 2 batches only nodes at this detail-level fade (not fading).
constexpr float kBatchingModeFadeValue = 0.0f;
// Pass-context flags (ShaderPassContext::value) bit: instancing on.
constexpr int32_t kPassContextInstancing = 1 << 24;

// What the batcher needs of a shader and its pass that the pass objects do
// not carry themselves: instancing allowed, the pass cache allowed (caching
// mode 0), and the shader's batching mode (0 free, 1 never, 2 only nodes at
// kBatchingModeFadeValue).
struct BatchPassInfo {
    bool instancingAllowed = false;
    bool cacheAllowed = true;
    int32_t batchingMode = 0;
};

// passFlags bits.
constexpr uint32_t kBatchPassBatchable = 1u << 0;
constexpr uint32_t kBatchPassBatchDrawFlag = 1u << 1;
constexpr uint32_t kBatchPassModeShift = 2;
// stateFlags bits.
constexpr uint32_t kBatchStateInstancingDecided = 1u << 0;
constexpr uint32_t kBatchStateInstancingRequested = 1u << 1;
constexpr uint32_t kBatchStateOverridesMatchLayout = 1u << 2;

// A draw at once: the pass to apply and the node to draw with it. The
// forward path's additive pass draws one node with the same arguments under
// each of its extra lights.
struct NodeDrawNow {
    MaterialSharedData* material = nullptr;
    ShaderAsset* shader = nullptr;
    ShaderPass* shaderPass = nullptr;
    GrabCache* extra = nullptr;
    int32_t passIndex = 0;
    int32_t nodeIndex = 0;
    int32_t submesh = 0;
    bool cacheAllowed = true;
    bool useAlternative = false;
};

// Asks for the lines of a node that a pass's walk and the batcher read: from
// the render data's transform flags to the fade, no two of the addresses
// below further apart than a line, so every line between is asked for. For
// walks whose nodes come in an order of their own.
inline void prefetchNodeForDraw(const RenderNode& node) {
    __builtin_prefetch(&node.renderData.transformTypeFlags, 0, 3);
    __builtin_prefetch(&node.renderData.renderFlags, 0, 3);
    __builtin_prefetch(&node.lodFade, 0, 3);
}
// How far ahead such walks fetch their nodes.
constexpr int32_t kDrawWalkNodePrefetch = 8;

class NodeDrawBatcher {
public:
    // How a pass is applied and a layout built; tests replace them.
    struct Services {
        const uint32_t* (*applyPass)(MaterialSharedData& material, ShaderPassContext& context, ShaderAsset* shader,
                                     ShaderPass* pass, int32_t passIndex, bool useCache, GrabCache* extra,
                                     GpuProgram** programsOut);
        void (*buildLayout)(InstancedPropertyLayout& layout, const GpuProgram* const programs[kProgramStageSlots]);
    };
    static const Services& defaultServices();

    // Attaches to the calling thread's current device.
    explicit NodeDrawBatcher(const Services& services = defaultServices());
    // Takes its draw properties back from the device.
    ~NodeDrawBatcher();
    NodeDrawBatcher(const NodeDrawBatcher&) = delete;
    NodeDrawBatcher& operator=(const NodeDrawBatcher&) = delete;

    void init(void* context, const RenderNode* nodes, bool batchDrawAllowed, bool instancingRequested);
    // Before the first draw. For an owner that makes no device call and
    // writes no per-draw properties while draws are queued (every state write
    // flushes first); a property write meanwhile draws the streamed run first.
    void setRunStreaming(bool on) { streamRuns_ = on; }
    // flagsC bit 1: instancing requested for this pass; flagsD bit 0: the
    // batch-draw flag handed to batch callbacks.
    void preparePass(ShaderPassContext& passContext, MaterialSharedData* material, ShaderAsset* shader,
                     ShaderPass* shaderPass, int32_t passIndex, const BatchPassInfo& info, uint32_t flagsC,
                     uint32_t flagsD, GrabCache* extra);
    void addDraw(const NodeDrawRef& ref);  // inline below: the unchanged-state draw
    // Draws what is queued; inline: mostly nothing is.
    void flush() {
        if (!pendingDraws_.empty()) flushPending();
    }
    void drawNow(ShaderPassContext& passContext, MaterialSharedData* material, ShaderAsset* shader,
                 ShaderPass* shaderPass, int32_t passIndex, const BatchPassInfo& info, GrabCache* extra,
                 int32_t nodeIndex, int32_t submesh, bool useAlternative);
    // The same draw, its arguments gathered: what is queued is drawn first,
    // instancing is cleared, the pass applied, the per-draw properties handed
    // over and the node drawn (its second draw with useAlternative, where it
    // has one). Nothing is drawn without a material or an applied pass.
    void drawNow(ShaderPassContext& passContext, const NodeDrawNow& draw);
    void flushProperties();

    // Per-draw properties for the next draw, which hands them to the device;
    // take the table again for every write.
    DrawPropertyTable& pendingProperties() {
        if (streamState_ != nullptr) flush();
        setPropertiesDirty(true);
        return pendingProperties_;
    }
    void markPropertiesDirty() {
        if (streamState_ != nullptr) flush();
        setPropertiesDirty(true);
    }
    // Before anything is written: the next draw's properties become
    // `prepared`'s (entries, values and storage), and `prepared` gets this
    // batcher's empty table. False, nothing traded, once the batcher's own
    // table holds storage.
    bool adoptPendingProperties(DrawPropertyTable& prepared);

    const uint32_t* currentPass() const { return currentPass_; }
    uint32_t passFlags() const { return passFlags_; }
    uint32_t stateFlags() const { return stateFlags_; }
    int32_t pendingCount() const { return pendingDraws_.size(); }
    uint32_t pendingCapacity() const { return pendingDraws_.capacity(); }
    const InstancedPropertyLayout& instancedLayout() const { return instancedLayout_; }
    bool hasInstancedLayout() const { return layoutActive_; }
    // The batch-draw flag and layout of the last batch handed to a batch
    // callback; the node's callback type carries the list and the pass only.
    bool lastBatchFlag() const { return lastBatchFlag_; }
    const InstancedPropertyLayout* lastBatchLayout() const { return lastBatchLayout_; }
    int32_t layoutBuildCount() const { return layoutBuildCount_; }
    GraphicsDevice* device() const { return device_; }

private:
    void addDrawSlow(const NodeDrawRef& ref);
    void streamPending();
    void flushPending();
    void drawPending(const NodeDrawRef* list, int32_t count, const uint32_t* pass);
    void drawSingle(const RenderNode& node, const NodeDrawRef& ref, const uint32_t* pass);
    void emptyLayout();
    void setPropertiesDirty(bool dirty) {
        propertiesDirty_ = dirty;
        updateFastPath();
    }
    void updateFastPath() {
        fastPathBlocked_ = static_cast<uint8_t>((drawsAtOnce_ ? 0 : (nodeDecidesAtOnce_ ? kFastPathNodeDecides : 1)) |
                                                (propertiesDirty_ ? 2 : 0));
    }
    void setNodeWorldMatrix(const RenderNode& node) {
        device_->setWorldMatrixWithMode(&node.renderData.localToWorld, node.renderData.transformTypeFlags);
    }
    void passChanged();
    void emptyLayoutForDrawNow();
    // The body of flushProperties, written out where every draw at once runs it.
    void handPropertiesToDevice() {
        setPropertiesDirty(false);
        if (device_ == nullptr) {
            pendingProperties_.clearKeepingStorage();
            return;
        }
        if (!pendingProperties_.pending.empty()) pendingProperties_.commitPendingEntries(pendingProperties_.pending);
        device_->setDrawProperties(&pendingProperties_);
        propertiesHanded_ = true;
        if (!pendingProperties_.empty()) pendingProperties_.clearKeepingStorage();
    }

    const Services& services_;
    GraphicsDevice* device_ = nullptr;
    DrawPropertyTable pendingProperties_;
    bool propertiesDirty_ = false;
    DynamicArray<NodeDrawRef> pendingDraws_;
    bool batchDrawAllowed_ = false;
    bool instancingAvailable_ = false;
    void* context_ = nullptr;
    const RenderNode* nodes_ = nullptr;
    RenderNodeDrawCallback cachedDrawCallback_ = nullptr;
    RenderNodeBatchCallback cachedBatchCallback_ = nullptr;
    // The streamed form of the cached batch callback (with streaming on), the
    // state of the run it was handed and the queue length at its next part.
    // A change of callbacks ends the run first, so the cached form is the
    // one of a run with a state.
    bool streamRuns_ = false;
    const RenderNodeBatchStream* cachedStream_ = nullptr;
    void* streamState_ = nullptr;
    int32_t nextStreamAt_ = kRunStreamStep;
    uint32_t cachedDrawFlags_ = 0;
    const uint32_t* currentPass_ = nullptr;
    uint32_t passFlags_ = 0;
    uintptr_t instancedLayoutKey_[kLayoutKeyWords] = {};
    InstancedPropertyLayout instancedLayout_;
    const PropertyTable* materialProperties_ = nullptr;
    int32_t lastPackedSize_ = 0;
    uint32_t stateFlags_ = kBatchStateInstancingRequested | kBatchStateOverridesMatchLayout;
    bool lastBatchFlag_ = false;
    const InstancedPropertyLayout* lastBatchLayout_ = nullptr;
    int32_t layoutBuildCount_ = 0;
    bool propertiesHanded_ = false;
    // Decided once a pass: the layout is not empty; every draw is drawn at
    // once; only nodes at the fixed fade are queued.
    bool layoutActive_ = false;
    // emptyLayout ran and no layout was built since: a draw at once need not
    // empty it again (false at first, so the first one does).
    bool layoutEmpty_ = false;
    bool passDrawsAtOnce_ = true;
    bool fadeDecides_ = false;
    bool drawsAtOnce_ = false;
    // A pass, a device and no layout, but a pass that batches: a node that
    // may not join a batch is drawn at once when nothing is queued.
    bool nodeDecidesAtOnce_ = false;
    // Zero when addDraw may draw at once inline: drawsAtOnce_ and no dirty
    // properties; kFastPathNodeDecides when it may for a node that does not
    // batch, with nothing queued.
    static constexpr uint8_t kFastPathNodeDecides = 4;
    uint8_t fastPathBlocked_ = 1;
};

// Inline: the forward path's additive pass runs it for every extra light.
inline void NodeDrawBatcher::drawNow(ShaderPassContext& passContext, const NodeDrawNow& draw) {
    flush();
    passContext.value &= ~kPassContextInstancing;
    stateFlags_ &= ~kBatchStateInstancingDecided;
    if (!layoutEmpty_) emptyLayoutForDrawNow();
    GpuProgram* programs[kProgramStageSlots] = {};
    const uint32_t* pass =
        draw.material != nullptr ? services_.applyPass(*draw.material, passContext, draw.shader, draw.shaderPass,
                                                       draw.passIndex, draw.cacheAllowed, draw.extra, programs)
                                 : nullptr;
    handPropertiesToDevice();
    if (pass == nullptr) return;
    const RenderNode* nodes = nodes_;
    const RenderNode& node = nodes[draw.nodeIndex];
    if (device_ != nullptr) device_->setWorldMatrixWithMode(&node.renderData.localToWorld, node.renderData.transformTypeFlags);
    if (draw.useAlternative && node.secondDrawCallback != nullptr) {
        node.secondDrawCallback(nodes, draw.nodeIndex, pass, draw.submesh);
        return;
    }
    if (node.drawCallback != nullptr) node.drawCallback(nodes, draw.nodeIndex, pass, draw.submesh);
}

// A draw at once with nothing to flush and the callbacks unchanged stays
// here; everything else is decided out of line.
inline void NodeDrawBatcher::addDraw(const NodeDrawRef& ref) {
    // drawsAtOnce_: a pass, a device, no layout and a pass that never batches,
    // so nothing is ever queued. With nothing queued a change of callbacks
    // has nothing to close, and the cached callbacks only matter for a queue:
    // the first queued draw compares them again.
    // In a batching pass the same holds for a node that never joins a batch
    // (flag bit 0 clear) while nothing is queued.
    const uint8_t blocked = fastPathBlocked_;
    if (blocked == 0 || blocked == kFastPathNodeDecides) {
        // Read once before the device call, which the compiler must assume
        // may change the batcher.
        const RenderNode* nodes = nodes_;
        const uint32_t* pass = currentPass_;
        const RenderNode& node = nodes[ref.nodeIndex];
        if (node.drawCallback != nullptr &&
            (blocked == 0 || ((node.nodeFlags & 1u) == 0 && pendingDraws_.empty()))) {
            setNodeWorldMatrix(node);
            node.drawCallback(nodes, ref.nodeIndex, pass, ref.word);
            return;
        }
    }
    addDrawSlow(ref);
}

}  // namespace engine
