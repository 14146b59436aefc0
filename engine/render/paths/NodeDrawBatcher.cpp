/*
 * Collects the draws of one pass and sends them to the nodes' callbacks, either one by one or as
 * runs that share a single batch call. Preparing a pass first draws what is still queued, then
 * applies the material's pass and reduces its answers to a few booleans that decide how each later
 * draw is handled. A queued run ends when the callbacks or node flags change, when a draw must
 * happen at once, or when the owner flushes. Init comes before the first draw, because the queue
 * holds only indices into the node array given there, and that array must stay in place until the
 * flush.
 */
#include "render/paths/NodeDrawBatcher.h"

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/materials/MaterialSharedData.h"

namespace engine {

namespace {

const uint32_t* applyMaterialPass(MaterialSharedData& material, ShaderPassContext& context, ShaderAsset* shader,
                                  ShaderPass* pass, int32_t passIndex, bool useCache, GrabCache* extra,
                                  GpuProgram** programsOut) {
    return material.applyPassCached(context, shader, pass, passIndex, useCache, extra, programsOut);
}

void buildLayoutFromPrograms(InstancedPropertyLayout& layout, const GpuProgram* const programs[kProgramStageSlots]) {
    layout.buildFromPrograms(programs);
}

}  // namespace

const NodeDrawBatcher::Services& NodeDrawBatcher::defaultServices() {
    // The batcher keeps a reference to its services, not a copy, so this table is static. A
    // replacement table has to outlive the batcher in the same way.
    static const Services services{applyMaterialPass, buildLayoutFromPrograms};
    return services;
}

// The device is read once, on the constructing thread, and may be null; device calls are guarded
// by a test of it or by flags that passChanged sets only with a device.
NodeDrawBatcher::NodeDrawBatcher(const Services& services)
    : services_(services), device_(getCurrentGraphicsDevice()), pendingProperties_(kMemScratch),
      pendingDraws_(kMemScratch) {
    pendingDraws_.reserve(kPendingDrawReserve);
}

// The queue itself is not drawn here, so the owner calls flush() after its last addDraw.
NodeDrawBatcher::~NodeDrawBatcher() {
    // A streamed run's state goes back (with the batch it left in flight drawn).
    if (streamState_ != nullptr) cachedStream_->end(streamState_);
    // The device was given the address of a member of this object, so it is withdrawn before that
    // member goes away.
    if (propertiesHanded_ && device_ != nullptr) device_->setDrawProperties(nullptr);
}

bool NodeDrawBatcher::adoptPendingProperties(DrawPropertyTable& prepared) {
    DrawPropertyTable& own = pendingProperties_;
    // Capacity is tested rather than size: a table that was written and then cleared with its
    // storage kept also refuses the trade.
    if (own.nameIds.capacity() != 0 || own.offsetWords.capacity() != 0 || own.valueData.capacity() != 0 ||
        own.pending.capacity() != 0)
        return false;
    own.swapContents(prepared);
    // Marking the table dirty blocks the inline path of addDraw, so the next draw goes through
    // addDrawSlow and hands the adopted entries over.
    setPropertiesDirty(true);
    return true;
}

void NodeDrawBatcher::init(void* context, const RenderNode* nodes, bool batchDrawAllowed, bool instancingRequested) {
    context_ = context;
    nodes_ = nodes;
    batchDrawAllowed_ = batchDrawAllowed;
    const GpuCaps* caps = getGpuCaps();
    // Null caps count as a device without instancing.
    instancingAvailable_ = instancingRequested && caps != nullptr && caps->supportsInstancing;
}

// Turns passFlags_ and the layout into the booleans that addDraw tests. With the batchable bit and
// mode 2 the flags hold 1 | 2 << 2 = 9, so the pass queues and the node's fade decides; with mode
// 1 they hold 5 and every draw goes at once. An active layout switches both at-once answers off,
// since its draws must reach the batch callback.
void NodeDrawBatcher::passChanged() {
    layoutActive_ = !instancedLayout_.properties.empty() || instancedLayout_.needsObjectToWorld ||
                    instancedLayout_.needsWorldToObject || instancedLayout_.needsFade;
    const uint32_t mode = (passFlags_ >> kBatchPassModeShift) & 3u;
    passDrawsAtOnce_ = (passFlags_ & kBatchPassBatchable) == 0 || mode == 1;
    fadeDecides_ = mode == 2;
    const bool drawable = currentPass_ != nullptr && device_ != nullptr && !layoutActive_;
    drawsAtOnce_ = drawable && passDrawsAtOnce_;
    nodeDecidesAtOnce_ = drawable && !passDrawsAtOnce_;
    updateFastPath();
}

void NodeDrawBatcher::emptyLayout() {
    instancedLayout_.clear();
    // A zeroed key makes the next instancing pass with a non-null program among its stages build
    // its layout again instead of trusting the cleared one.
    for (uintptr_t& word : instancedLayoutKey_) word = 0;
    layoutActive_ = false;
    layoutEmpty_ = true;
    drawsAtOnce_ = false;
    nodeDecidesAtOnce_ = false;
    updateFastPath();
}

void NodeDrawBatcher::preparePass(ShaderPassContext& passContext, MaterialSharedData* material, ShaderAsset* shader,
                                  ShaderPass* shaderPass, int32_t passIndex, const BatchPassInfo& info,
                                  uint32_t flagsC, uint32_t flagsD, GrabCache* extra) {
    // Draws queued under the previous pass are drawn with it, before this
    // pass's programs replace it on the device.
    flush();
    // Instancing needs two separate answers: Decided, when both the device and the shader allow
    // it, and Requested, when this pass asks for it. Both are recomputed for each pass.
    stateFlags_ &= ~(kBatchStateInstancingDecided | kBatchStateInstancingRequested);
    if (instancingAvailable_ && info.instancingAllowed) stateFlags_ |= kBatchStateInstancingDecided;
    if ((flagsC & 2u) != 0) stateFlags_ |= kBatchStateInstancingRequested;
    const uint32_t both = kBatchStateInstancingDecided | kBatchStateInstancingRequested;
    const bool instancing = (stateFlags_ & both) == both;
    // The context bit is settled before applyPass, which receives this context and returns the
    // programs for it.
    if (instancing)
        passContext.value |= kPassContextInstancing;
    else
        passContext.value &= ~kPassContextInstancing;

    GpuProgram* programs[kProgramStageSlots] = {};
    // With no material currentPass_ becomes null, and addDrawSlow then drops the draws of this
    // pass.
    currentPass_ = material != nullptr ? services_.applyPass(*material, passContext, shader, shaderPass, passIndex,
                                                             info.cacheAllowed, extra, programs)
                                       : nullptr;
    // Bit 0 of the applied pass's first word says whether it batches. With that bit, the
    // batch-draw flag and mode 2 the result is 1 | 2 | 8 = 11.
    passFlags_ = (currentPass_ != nullptr && (currentPass_[0] & 1u) != 0 ? kBatchPassBatchable : 0u) |
                 ((flagsD & 1u) != 0 ? kBatchPassBatchDrawFlag : 0u) |
                 (static_cast<uint32_t>(info.batchingMode & 3) << kBatchPassModeShift);

    if (currentPass_ != nullptr && instancing) {
        uintptr_t key[kLayoutKeyWords];
        for (int32_t i = 0; i < kLayoutKeyWords; ++i) key[i] = reinterpret_cast<uintptr_t>(programs[i]);
        // Programs are compared by address, so consecutive passes with the same programs keep
        // their layout and only the material's property table is exchanged below.
        if (compareSixWords(key, instancedLayoutKey_)) {
            services_.buildLayout(instancedLayout_, programs);
            layoutEmpty_ = false;
            for (int32_t i = 0; i < kLayoutKeyWords; ++i) instancedLayoutKey_[i] = key[i];
            ++layoutBuildCount_;
        }
        materialProperties_ = &material->properties;
    } else {
        emptyLayout();
    }
    passChanged();
}

void NodeDrawBatcher::flushProperties() { handPropertiesToDevice(); }

// The matrix goes to the device before the callback runs, because the callback issues the draw
// that uses it.
void NodeDrawBatcher::drawSingle(const RenderNode& node, const NodeDrawRef& ref, const uint32_t* pass) {
    if (device_ != nullptr) device_->setWorldMatrixWithMode(&node.renderData.localToWorld, node.renderData.transformTypeFlags);
    if (node.drawCallback != nullptr) node.drawCallback(nodes_, ref.nodeIndex, pass, ref.word);
}

void NodeDrawBatcher::addDrawSlow(const NodeDrawRef& ref) {
    // Without a pass the draw is dropped together with its properties, which would otherwise reach
    // the first draw of the next pass.
    if (currentPass_ == nullptr) {
        setPropertiesDirty(false);
        pendingProperties_.clearKeepingStorage();
        return;
    }
    // Handing properties over does not draw the queue, so owners flush before they write values
    // that queued draws must not see.
    if (!pendingProperties_.empty() || propertiesDirty_) flushProperties();

    const RenderNode& node = nodes_[ref.nodeIndex];
    // One run shares its callbacks and node flags. The flush comes before the cached values
    // change, because flushPending ends a streamed run through cachedStream_.
    if (node.drawCallback != cachedDrawCallback_ || node.batchDrawCallback != cachedBatchCallback_ ||
        node.nodeFlags != cachedDrawFlags_) {
        flush();
        cachedDrawCallback_ = node.drawCallback;
        cachedBatchCallback_ = node.batchDrawCallback;
        cachedDrawFlags_ = node.nodeFlags;
        cachedStream_ = streamRuns_ ? batchStreamOf(node.batchDrawCallback) : nullptr;
    }

    const bool layout = layoutActive_;
    // A layout queues every draw. Otherwise the pass must batch, the node must have flag bit 0,
    // and in mode 2 its fade must be 0; a node at fade 0.5 is then drawn at once.
    const bool queue = layout || !(passDrawsAtOnce_ || (node.nodeFlags & 1u) == 0 ||
                                   (fadeDecides_ && node.lodFade != kBatchingModeFadeValue));

    if (queue) {
        // Only the first draw of a run looks at property overrides. They go to the device unless
        // there are none or the layout already matches them.
        if (pendingDraws_.empty()) {
            const PropertyTable* overrides = node.renderData.propertyOverrides;
            lastPackedSize_ = overrides != nullptr ? overrides->entryCount() : 0;
            const bool match = lastPackedSize_ == 0 || (layout && instancedLayout_.matchesTable(*overrides));
            if (match) {
                stateFlags_ |= kBatchStateOverridesMatchLayout;
            } else {
                stateFlags_ &= ~kBatchStateOverridesMatchLayout;
                if (device_ != nullptr) device_->setPropertyOverrides(node.renderData.propertyOverrides);
            }
        }
        pendingDraws_.push_back(ref);
        if (cachedStream_ != nullptr && pendingDraws_.size() >= nextStreamAt_ && !layout) streamPending();
        return;
    }

    // Earlier queued draws go first, which keeps the order in which the draws were added.
    flush();
    drawSingle(node, ref, currentPass_);
}

// Hands the queued run to the callback's streamed form: the first time as
// drawPending would hand it to the batch callback.
void NodeDrawBatcher::streamPending() {
    const int32_t count = pendingDraws_.size();
    // The first hand-over comes at 128 queued draws and the next at 256.
    nextStreamAt_ = count + kRunStreamStep;
    if (streamState_ == nullptr) {
        streamState_ = cachedStream_->begin(currentPass_);
        if (streamState_ == nullptr) {
            // The run is drawn whole.
            nextStreamAt_ = INT32_MAX;
            return;
        }
        lastBatchFlag_ = batchDrawAllowed_ && (passFlags_ & kBatchPassBatchDrawFlag) != 0;
        lastBatchLayout_ = nullptr;
    }
    // The list is handed from its start with the total count, including draws passed on earlier;
    // the last argument turns true only in flushPending.
    cachedStream_->draw(streamState_, nodes_, pendingDraws_.data(), count, false);
}

void NodeDrawBatcher::flushPending() {
    if (streamState_ != nullptr) {
        void* state = streamState_;
        // Cleared before the final part is drawn, so a property write from inside a callback does
        // not flush the same run again.
        streamState_ = nullptr;
        cachedStream_->draw(state, nodes_, pendingDraws_.data(), pendingDraws_.size(), true);
        cachedStream_->end(state);
    } else {
        drawPending(pendingDraws_.data(), pendingDraws_.size(), currentPass_);
    }
    pendingDraws_.clear();
    nextStreamAt_ = kRunStreamStep;
}

void NodeDrawBatcher::drawPending(const NodeDrawRef* list, int32_t count, const uint32_t* pass) {
    // Reads the first entry without a check; flush() guarantees that the queue is not empty.
    const RenderNode& first = nodes_[list[0].nodeIndex];
    const bool layout = layoutActive_;
    // A single draw takes the plain callback, but with a layout even one draw goes through the
    // batch callback.
    if (count == 1 && !layout) {
        drawSingle(first, list[0], pass);
        return;
    }
    lastBatchFlag_ = batchDrawAllowed_ && (passFlags_ & kBatchPassBatchDrawFlag) != 0;
    lastBatchLayout_ = layout ? &instancedLayout_ : nullptr;
    if (first.batchDrawCallback != nullptr) first.batchDrawCallback(nodes_, list, count, pass);
}

void NodeDrawBatcher::drawNow(ShaderPassContext& passContext, MaterialSharedData* material, ShaderAsset* shader,
                              ShaderPass* shaderPass, int32_t passIndex, const BatchPassInfo& info,
                              GrabCache* extra, int32_t nodeIndex, int32_t submesh, bool useAlternative) {
    NodeDrawNow draw;
    draw.material = material;
    draw.shader = shader;
    draw.shaderPass = shaderPass;
    draw.extra = extra;
    draw.passIndex = passIndex;
    draw.nodeIndex = nodeIndex;
    draw.submesh = submesh;
    draw.cacheAllowed = info.cacheAllowed;
    draw.useAlternative = useAlternative;
    drawNow(passContext, draw);
}

// emptyLayout switches the at-once answers off, and passChanged derives them again from the
// unchanged passFlags_.
void NodeDrawBatcher::emptyLayoutForDrawNow() {
    // An empty layout stays empty; the pass's answers are the same as after
    // the last change, so only a built layout needs the two steps again.
    emptyLayout();
    passChanged();
}

}  // namespace engine
