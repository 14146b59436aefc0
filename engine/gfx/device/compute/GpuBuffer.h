#pragma once
// The engine-side handle of a structured buffer on the GPU: a fixed number of
// elements of a fixed size and the back end's type flags. It holds no data;
// every operation goes to the graphics device after a few checks. Every live
// handle is in gpuBufferList (circular, a static sentinel, new handles in front).
//
// Threads: created, used and released on the main thread; only the buffer id is
// taken from and returned to the real device, the rest goes to the current one.
// Ownership: the creator owns the record and calls release before freeing it.

#include <cstdint>

#include "gfx/device/DeviceTypes.h"

namespace engine {

class GpuBuffer;

struct GpuBufferListNode {
    GpuBufferListNode* next = nullptr;
    GpuBufferListNode** previousNext = nullptr;  // the address of the previous node's next
    GpuBuffer* owner = nullptr;
};

// Bits 1 and 2 of the type flags: kinds of buffer with a hidden element counter.
constexpr uint32_t kGpuBufferCounterKinds = 0x6;

class GpuBuffer {
public:
    GpuBuffer(int32_t count, int32_t stride, uint32_t typeFlags);

    // Destroys the device buffer, returns the id, clears it and unlinks the handle.
    void release();
    // min(count x stride, size) bytes, down to whole elements; nothing for null
    // data, size 0 or a released handle.
    void setData(const void* data, uint32_t size);
    void getData(void* data, uint32_t size);
    void setCounterValue(uint32_t value);
    // The source's counter into the destination at the byte offset; only the source's flags are tested.
    static void copyCounter(GpuBuffer* source, GpuBuffer* destination, uint32_t destinationOffset);

    // The byte count setData and getData pass to the device for a request of `size`.
    uint32_t transferBytes(uint32_t size) const;
    bool isLinked() const { return listNode.next != nullptr; }

    int32_t count;
    int32_t stride;
    uint32_t typeFlags;
    uint32_t bufferId = 0;
    GpuBufferListNode listNode;
};

// The sentinel of the list of live handles.
GpuBufferListNode& gpuBufferList();
int32_t liveGpuBufferCount();

}  // namespace engine
