/*
 * Carries a draw of prepared device buffers from the request to the drawing thread.
 * drawBuffersStandalone takes a pool block, builds and sets up the request there and queues it;
 * the caller then adds ranges to the returned request. addRenderNode copies buffers, parameters
 * and ranges into one record in the queue's block memory, with references of its own, so the node
 * needs nothing from the request afterwards. drawStandaloneBuffers replays that record and
 * releaseStandaloneBuffers gives its references back. Each holder, request or node, releases just
 * what it retained.
 */
#include "render/StandaloneBufferDraw.h"

#include <new>

#include "core/memory/BlockPool.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/properties/PropertyTable.h"

namespace engine {

namespace {

// Takes the pointer by reference and nulls it, so a second call does nothing. The request relies
// on this: its owner may drop the buffers first and the destructor then releases again.
void releaseBuffer(DeformedBufferHolder*& buffer) {
    if (buffer != nullptr) buffer->release(kMemVertexData);
    buffer = nullptr;
}

void retainBuffer(DeformedBufferHolder* buffer) {
    if (buffer != nullptr) buffer->retain();
}

}  // namespace

StandaloneBufferDraw::StandaloneBufferDraw() : DrawnObjectBase(kRendererKindStandalone) {}

StandaloneBufferDraw::~StandaloneBufferDraw() {
    // Out of the owner's list before the members go, so the owner can't call back into a request
    // that is being torn down.
    unlink();
    releaseResources();
}

void StandaloneBufferDraw::releaseResources() {
    releaseBuffer(vertices_);
    releaseBuffer(indices_);
    for (StandaloneDrawRange& entry : ranges_) {
        if (entry.properties != nullptr) entry.properties->release(kMemShaderRuntime);
    }
    // An empty list after the releases keeps a later call from releasing the same tables twice.
    ranges_.clear();
}

void StandaloneBufferDraw::setup(ResourceUserList* owner, DeformedBufferHolder* vertices, int32_t stride,
                                 uint32_t layoutChannels, DeformedBufferHolder* indices, const Matrix4x4& matrix,
                                 int16_t subOrder, const AABB& bounds, InstanceId material, int32_t layer,
                                 int32_t shadowCastingMode, bool receiveShadows) {
    // Leaves the previous owner's list before the link is used again for the new one.
    unlink();
    // The new references first: the old buffers may be the same ones.
    retainBuffer(vertices);
    retainBuffer(indices);
    // This clears the ranges too, so addRange has to come after setup.
    releaseResources();
    if (owner != nullptr) owner->add(*this);
    vertices_ = vertices;
    indices_ = indices;
    stride_ = stride;
    layoutChannels_ = layoutChannels;
    subOrder_ = subOrder;
    DrawnObjectBase::setup(matrix, bounds, material, layer, shadowCastingMode, receiveShadows, 0xFFFFFFFFu);
}

void StandaloneBufferDraw::addRange(const DrawRange& range, PropertyTable* properties) {
    // One reference for each range, not for each table: a table shared by two ranges is retained
    // twice and released twice.
    if (properties != nullptr) properties->retain();
    ranges_.push_back(StandaloneDrawRange{range, properties});
}

int32_t StandaloneBufferDraw::addRenderNode(RenderItemQueue& queue, const RenderNodeFillRequest& request) {
    if (ranges_.empty() || vertices_ == nullptr || request.blockBuffer == nullptr) return -1;
    const int32_t count = ranges_.size();
    // One reservation holds the header and, right behind it, the ranges: with 3 ranges, the header
    // plus three entries. It is made before the queue is touched, so running out of block memory
    // leaves no half-filled node behind.
    auto* data = static_cast<StandaloneBufferNodeData*>(request.blockBuffer->reserve(
        static_cast<uint32_t>(sizeof(StandaloneBufferNodeData) + sizeof(StandaloneDrawRange) * size_t(count))));
    if (data == nullptr) return -1;
    // No reference has been taken up to here, so returning -1 has nothing to undo. The retains
    // below come only once the node exists, whose release callback will balance them.
    const int32_t index = fillRenderItem(queue, request);
    if (index < 0) return -1;
    auto* copies = reinterpret_cast<StandaloneDrawRange*>(data + 1);
    for (int32_t i = 0; i < count; ++i) {
        new (&copies[i]) StandaloneDrawRange(ranges_[i]);
        if (copies[i].properties != nullptr) copies[i].properties->retain();
    }
    // The node's own references: the owner may drop its buffers after this point and the request
    // lets go of its own, yet the node can still draw.
    retainBuffer(vertices_);
    retainBuffer(indices_);
    new (data) StandaloneBufferNodeData{vertices_, indices_, stride_, layoutChannels_, count, copies};
    RenderNode& node = queue.node(index);
    node.subOrder = subOrder_;
    node.drawData = data;
    node.drawCallback = &drawStandaloneBuffers;
    node.releaseCallback = &releaseStandaloneBuffers;
    return index;
}

void StandaloneBufferDraw::destroy() {
    // The object was built with placement new in a pool block, so the destructor is called by hand
    // and the block returned after it. Nothing may touch the request after this call.
    this->~StandaloneBufferDraw();
    returnStandaloneDrawBlock(kStandaloneBufferPool, this);
}

StandaloneBufferDraw* drawBuffersStandalone(ResourceUserList* owner, DeformedBufferHolder* vertices, int32_t stride,
                                            uint32_t layoutChannels, DeformedBufferHolder* indices,
                                            const Matrix4x4& matrix, int16_t subOrder, const AABB& bounds,
                                            InstanceId material, int32_t layer, int32_t shadowCastingMode,
                                            bool receiveShadows, CameraComponent* camera) {
    void* block = takeStandaloneDrawBlock(kStandaloneBufferPool);
    if (block == nullptr) return nullptr;
    auto* draw = new (block) StandaloneBufferDraw();
    draw->setup(owner, vertices, stride, layoutChannels, indices, matrix, subOrder, bounds, material, layer,
                shadowCastingMode, receiveShadows);
    // When queueing fails the request has already been destroyed, so the pointer must not be used
    // or freed here; the caller just gets null.
    return queueStandaloneDraw(draw, camera) ? draw : nullptr;
}

bool drawStandaloneBuffers(const RenderNode* nodes, int32_t index, const uint32_t* passChannels, int32_t) {
    const auto* data = static_cast<const StandaloneBufferNodeData*>(nodes[index].drawData);
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (data == nullptr || device == nullptr || data->vertices == nullptr) return false;
    const DrawStreamBindings::Stream stream{data->vertices->vertexBuffer, data->stride};
    DeviceBuffer* indices = data->indices != nullptr ? data->indices->vertexBuffer : nullptr;
    // One device call for each range rather than one for them all, because a range's own table has
    // to be set just before it is drawn.
    for (int32_t i = 0; i < data->rangeCount; ++i) {
        const StandaloneDrawRange& entry = data->ranges[i];
        if (entry.properties != nullptr) device->setPropertyOverrides(entry.properties);
        device->drawBufferRanges(indices, &stream, 1, &entry.range, 1, data->layoutChannels, passChannels);
    }
    return true;
}

// Undoes the retains of addRenderNode. The record's memory is not freed here, as it lies in the
// queue's block buffer, and the cleared drawData makes a repeated call return at once.
void releaseStandaloneBuffers(RenderNode* nodes, int32_t index) {
    auto* data = static_cast<StandaloneBufferNodeData*>(nodes[index].drawData);
    if (data == nullptr) return;
    for (int32_t i = 0; i < data->rangeCount; ++i) {
        if (data->ranges[i].properties != nullptr) data->ranges[i].properties->release(kMemShaderRuntime);
        data->ranges[i].properties = nullptr;
    }
    releaseBuffer(data->vertices);
    releaseBuffer(data->indices);
    data->rangeCount = 0;
    nodes[index].drawData = nullptr;
}

}  // namespace engine
