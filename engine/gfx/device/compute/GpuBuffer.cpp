/*
 * Creates and releases GPU buffer handles, passes their data and counter requests to the current
 * graphics device, and keeps the handles in a circular list so that they can be counted. The
 * constructor links a handle and takes its id from the real device; release gives both up. In
 * between, a nonzero id is what lets the data and counter calls through.
 */
#include "gfx/device/compute/GpuBuffer.h"

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"

namespace engine {

namespace {

GpuBufferListNode& sentinel() {
    static GpuBufferListNode node = [] {
        GpuBufferListNode n;
        return n;
    }();
    // The links hold the node's own address, so they are set on the static object itself on first
    // use; an empty list is the sentinel pointing at itself.
    if (node.next == nullptr) {
        node.next = &node;
        node.previousNext = &node.next;
    }
    return node;
}

void linkFront(GpuBufferListNode& node) {
    GpuBufferListNode& head = sentinel();
    if (&node == &head) return;
    node.next = head.next;
    node.previousNext = &head.next;
    // The old first node must get its new back link before head.next is overwritten. In an empty
    // list that node is the sentinel itself.
    head.next->previousNext = &node.next;
    head.next = &node;
}

void unlink(GpuBufferListNode& node) {
    // A null next marks a node that is in no list, so unlinking twice does nothing.
    if (node.next == nullptr) return;
    *node.previousNext = node.next;
    node.next->previousNext = node.previousNext;
    node.next = nullptr;
    node.previousNext = nullptr;
}

}  // namespace

GpuBufferListNode& gpuBufferList() { return sentinel(); }

int32_t liveGpuBufferCount() {
    GpuBufferListNode& head = sentinel();
    int32_t n = 0;
    for (GpuBufferListNode* node = head.next; node != &head; node = node->next) ++n;
    return n;
}

GpuBuffer::GpuBuffer(int32_t elementCount, int32_t elementStride, uint32_t flags)
    : count(elementCount), stride(elementStride), typeFlags(flags) {
    // The list keeps this member's address, so the handle must stay where it is in memory until
    // release.
    listNode.owner = this;
    linkFront(listNode);
    GraphicsDevice* real = getRealGraphicsDevice();
    if (real != nullptr) {
        int32_t id = 0;
        bufferId = static_cast<uint32_t>(*real->allocateBufferId(&id));
    }
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device != nullptr) device->createGpuBuffer(static_cast<BufferId>(bufferId), count, stride, typeFlags);
}

void GpuBuffer::release() {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device != nullptr) device->destroyGpuBuffer(static_cast<BufferId>(bufferId));
    GraphicsDevice* real = getRealGraphicsDevice();
    if (real != nullptr) real->releaseBufferId(static_cast<BufferId>(bufferId));
    // From here on, setData, getData and the counter calls return early for this handle.
    bufferId = 0;
    unlink(listNode);
}

// With 10 elements of 16 bytes, a request of 100 bytes gives 96 (six whole elements) and one of
// 500 gives 160. A zero stride gives 0 and avoids the division.
uint32_t GpuBuffer::transferBytes(uint32_t size) const {
    const uint32_t elementBytes = static_cast<uint32_t>(stride);
    if (elementBytes == 0) return 0;
    const uint32_t capacity = static_cast<uint32_t>(count) * elementBytes;
    const uint32_t bytes = size < capacity ? size : capacity;
    return bytes / elementBytes * elementBytes;
}

void GpuBuffer::setData(const void* data, uint32_t size) {
    if (data == nullptr || size == 0 || bufferId == 0) return;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device != nullptr) {
        device->setBufferData(static_cast<BufferId>(bufferId), data, static_cast<int32_t>(transferBytes(size)));
    }
}

// Since the size is only ever reduced, the byte count asked for never exceeds what the caller says
// its memory holds.
void GpuBuffer::getData(void* data, uint32_t size) {
    if (data == nullptr || size == 0 || bufferId == 0) return;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device != nullptr) {
        device->getBufferData(static_cast<BufferId>(bufferId), data, static_cast<int32_t>(transferBytes(size)));
    }
}

void GpuBuffer::setCounterValue(uint32_t value) {
    // Buffers whose flags have neither counter bit have no counter to set, so the call is ignored.
    if (bufferId == 0 || (typeFlags & kGpuBufferCounterKinds) == 0) return;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device != nullptr) device->setBufferCounter(static_cast<BufferId>(bufferId), static_cast<int32_t>(value));
}

void GpuBuffer::copyCounter(GpuBuffer* source, GpuBuffer* destination, uint32_t destinationOffset) {
    if (source == nullptr || destination == nullptr || source->bufferId == 0 || destination->bufferId == 0) return;
    if ((source->typeFlags & kGpuBufferCounterKinds) == 0) return;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device != nullptr) {
        device->copyBufferCounter(static_cast<BufferId>(source->bufferId),
                                  static_cast<BufferId>(destination->bufferId),
                                  static_cast<int32_t>(destinationOffset));
    }
}

}  // namespace engine
