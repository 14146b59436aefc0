/*
 * Turns a list of visible registry entries into render nodes, and later draws and releases those
 * nodes. fillRenderQueue walks the list in runs of equal renderer kind and hands each run to a
 * handler looked up by kind; entries that must wait for the main thread are noted in the chunk and
 * filled afterwards, one by one. The chunk carries the progress from handler to handler: position
 * is the next entry to read, outputIndex the next node to write.
 */
#include "render/nodes/RenderItemQueue.h"

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "render/nodes/RendererRegistry.h"

namespace engine {

namespace {

struct KindHandlers {
    RenderKindStateCreate create = nullptr;
    RenderKindStateDestroy destroy = nullptr;
    RenderKindHandler serial = nullptr;
    RenderKindHandler parallel = nullptr;
};

KindHandlers gKindHandlers[kRendererKindCount];
LodFadeFactorFunction gLodFadeFactor = nullptr;

// Lookups send an out-of-range kind to slot 0, whereas registration ignores it.
int32_t kindIndex(int32_t kind) { return kind >= 0 && kind < kRendererKindCount ? kind : 0; }

}  // namespace

RenderItemQueue::RenderItemQueue(MemoryLabel label) : label_(label), nodes_(label), pool_("RenderItemQueue", label) {}

RenderItemQueue::~RenderItemQueue() {
    clear();
    pool_.releaseAll();
}

void RenderItemQueue::resize(int32_t count) { nodes_.resize(count); }
void RenderItemQueue::reserve(int32_t count) { nodes_.reserve(static_cast<uint32_t>(count)); }

int32_t RenderItemQueue::appendNode() {
    nodes_.emplace_back();
    return nodes_.size() - 1;
}

// Each release callback gets the whole array and its index, and runs while that node's references
// and the pool's blocks still exist; the pool is therefore emptied last.
void RenderItemQueue::clear() {
    RenderNode* all = nodes_.data();
    for (int32_t i = 0; i < nodes_.size(); ++i) {
        if (all[i].releaseCallback != nullptr) all[i].releaseCallback(all, i);
        releaseNodeReferences(all[i]);
    }
    nodes_ = DynamicArray<RenderNode>(label_);
    producedCount = 0;
    projectorCount = 0;
    pool_.releaseAll();
}

void installLodFadeFactor(LodFadeFactorFunction function) { gLodFadeFactor = function; }

// Any missing piece gives the default fade instead of an error. With groupCount 4, groups 1 to 3
// can reach the installed function, while 0 (no detail levels) and 4 (past the end) cannot.
float lodFadeForNode(const DetailLevelData* data, const RegistryEntry& entry) {
    if (entry.lodGroupIndex == 0 || entry.lodMask == 0 || gLodFadeFactor == nullptr || data == nullptr) {
        return kDefaultLodFade;
    }
    if (entry.lodManagerIndex >= data->setCount) return kDefaultLodFade;
    const DetailLevelDataSet& set = data->sets[entry.lodManagerIndex];
    if (entry.lodGroupIndex >= set.groupCount || set.levelMasks == nullptr || set.fades == nullptr) {
        return kDefaultLodFade;
    }
    return gLodFadeFactor(entry.lodMask, set.levelMasks[entry.lodGroupIndex], set.fades[entry.lodGroupIndex]);
}

RegistryEntry& RenderJobChunk::entryAt(int32_t at) const { return registry->entry(visibleIndices[at]); }
RendererDrawInfo* RenderJobChunk::drawInfoAt(int32_t at) const { return entryAt(at).drawInfo; }
RenderNode& RenderJobChunk::outputNode() const { return queue->node(outputIndex); }

void RenderJobChunk::deferEntry(int32_t at) {
    if (deferred.capacity() == static_cast<uint32_t>(deferred.size())) {
        deferred.reserve(deferred.capacity() == 0 ? 1u : deferred.capacity() * 2u);
    }
    deferred.push_back(at);
}

// The whole record is replaced, so a null argument drops the handler set earlier for that kind.
void registerRenderKindHandlers(int32_t kind, RenderKindHandler serial, RenderKindHandler parallel,
                                RenderKindStateCreate create, RenderKindStateDestroy destroy) {
    if (kind < 0 || kind >= kRendererKindCount) return;
    gKindHandlers[kind] = KindHandlers{create, destroy, serial, parallel};
}

void clearRenderKindHandlers() {
    for (KindHandlers& handlers : gKindHandlers) handlers = KindHandlers{};
}

RenderKindHandler getSerialRenderKindHandler(int32_t kind) {
    const KindHandlers& handlers = gKindHandlers[kindIndex(kind)];
    return handlers.serial != nullptr ? handlers.serial : &fillRunSerially;
}

// A parallel handler counts only when a serial one is registered beside it. Otherwise the run is
// deferred, and its entries go to the serial handler or, without one, to fillRunSerially.
RenderKindHandler getParallelRenderKindHandler(int32_t kind) {
    const KindHandlers& handlers = gKindHandlers[kindIndex(kind)];
    return handlers.serial != nullptr && handlers.parallel != nullptr ? handlers.parallel : &deferRunToMainThread;
}

void fillRunSerially(RenderJobChunk& chunk) {
    const int32_t kind = chunk.drawInfoAt(chunk.position)->renderData.rendererKind();
    for (; chunk.position < chunk.end; ++chunk.position) {
        RendererDrawInfo* drawInfo = chunk.drawInfoAt(chunk.position);
        if (drawInfo->renderData.rendererKind() != kind) break;
        if (chunk.isShadowCasterPass() && drawInfo->renderData.shadowCasterMode() == 0) continue;
        RenderNodeFillRequest request;
        request.drawInfo = drawInfo;
        request.lodFade = lodFadeForNode(chunk.detailLevels, chunk.entryAt(chunk.position));
        request.nodeIndex = chunk.outputIndex;
        request.blockBuffer = &chunk.blockWriter;
        const int32_t written = drawInfo->addRenderNode(*chunk.queue, request);
        // A result of -1 means no node was written, so the next drawable reuses the slot: at
        // outputIndex 5, a result of 5 moves on to 6, while -1 stays at 5.
        if (written != -1) chunk.outputIndex = written + 1;
    }
}

// Moves past the run without writing nodes, so outputIndex stays put and these nodes end up behind
// those filled during the walk.
void deferRunToMainThread(RenderJobChunk& chunk) {
    const int32_t kind = chunk.drawInfoAt(chunk.position)->renderData.rendererKind();
    for (; chunk.position < chunk.end; ++chunk.position) {
        if (chunk.drawInfoAt(chunk.position)->renderData.rendererKind() != kind) break;
        chunk.deferEntry(chunk.position);
    }
}

bool fillRenderQueue(RenderItemQueue& queue, RendererRegistry& registry, const int32_t* visibleIndices,
                     int32_t visibleCount, const DetailLevelData* detailLevels, uint32_t passFlags) {
    if (visibleCount <= 0) return false;
    const int32_t start = queue.producedCount;
    // Makes room for one node per visible entry. With 10 nodes produced and 4 entries visible the
    // queue grows to 14; if one drawable writes none, outputIndex ends at 13 and the final resize
    // trims the spare.
    queue.resize(start + visibleCount);
    RenderJobChunk chunk;
    chunk.queue = &queue;
    chunk.outputIndex = start;
    chunk.registry = &registry;
    chunk.visibleIndices = visibleIndices;
    chunk.detailLevels = detailLevels;
    chunk.passFlags = passFlags;
    chunk.blockWriter.init(&queue.blockPool());
    registry.beginIteration();
    chunk.position = 0;
    chunk.end = visibleCount;
    while (chunk.position < chunk.end) {
        const int32_t before = chunk.position;
        getParallelRenderKindHandler(chunk.drawInfoAt(chunk.position)->renderData.rendererKind())(chunk);
        if (chunk.position == before) ++chunk.position;  // a handler that took nothing must not stall the walk
    }
    registry.endIteration();
    // The deferred entries on this (the main) thread, one at a time, in order.
    for (int32_t i = 0; i < chunk.deferred.size(); ++i) {
        chunk.position = chunk.deferred[i];
        // An end just past the position limits the handler to this one entry; its neighbours in
        // the list may already have been filled.
        chunk.end = chunk.position + 1;
        getSerialRenderKindHandler(chunk.drawInfoAt(chunk.position)->renderData.rendererKind())(chunk);
    }
    queue.producedCount = chunk.outputIndex;
    queue.resize(chunk.outputIndex);
    return chunk.outputIndex != start;
}

void drawBatchedRenderers(const RenderNode* nodes, const RenderNodeRunEntry* run, int32_t count,
                          const uint32_t* passChannels) {
    for (int32_t i = 0; i < count; ++i) {
        const RenderNode& node = nodes[run[i].nodeIndex];
        if (node.drawCallback != nullptr) node.drawCallback(nodes, run[i].nodeIndex, passChannels, run[i].word);
    }
}

void setDeviceWorldMatrix(const Matrix4x4& matrix, uint32_t transformType) {
    if (GraphicsDevice* device = getCurrentGraphicsDevice()) device->setWorldMatrixWithMode(&matrix, transformType);
}

}  // namespace engine
