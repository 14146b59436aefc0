#include "gfx/meshes/GeometryBufferFrame.h"

#include <atomic>

namespace engine {

namespace {

constinit std::atomic<uint32_t> frameNumber{0};
constinit std::atomic<int32_t> frameAllocations{0};

}  // namespace

int32_t beginGeometryBufferFrame() {
    uint32_t next = frameNumber.load(std::memory_order_relaxed) + 1;
    if (next > static_cast<uint32_t>(INT32_MAX)) next = 0;
    frameNumber.store(next, std::memory_order_relaxed);
    frameAllocations.store(0, std::memory_order_relaxed);
    return static_cast<int32_t>(next);
}

int32_t geometryBufferFrameNumber() { return static_cast<int32_t>(frameNumber.load(std::memory_order_relaxed)); }

void countGeometryBufferAllocation() { frameAllocations.fetch_add(1, std::memory_order_relaxed); }

int32_t geometryBufferAllocationsThisFrame() { return frameAllocations.load(std::memory_order_relaxed); }

}  // namespace engine
