/*
 * Keeps the two counter pairs and moves each to its next frame, restarting allocation ids at 0;
 * numbers stay within 31 bits, so they are never negative as int32_t.
 */
#include "gfx/meshes/GeometryBufferFrame.h"

namespace engine {

namespace {

constinit GeometryFrameCounters gMainFrame;
constinit GeometryFrameCounters gRenderFrame;

constexpr uint32_t kLargestFrame = 0x7FFFFFFFu;

}  // namespace

GeometryFrameCounters& mainGeometryFrame() { return gMainFrame; }
GeometryFrameCounters& renderThreadGeometryFrame() { return gRenderFrame; }

int32_t beginGeometryBufferFrame() {
    const uint32_t before = gMainFrame.frame.load(std::memory_order_relaxed);
    const uint32_t next = before >= kLargestFrame ? 0 : before + 1;
    gMainFrame.frame.store(next, std::memory_order_relaxed);
    gMainFrame.allocations.store(0, std::memory_order_relaxed);
    return static_cast<int32_t>(before);
}

void beginRenderThreadGeometryFrame(int32_t n) {
    // With n as returned by beginGeometryBufferFrame both frame numbers match, also at the wrap:
    // 0x7FFFFFFF + 1, masked, is 0.
    gRenderFrame.frame.store((static_cast<uint32_t>(n) + 1) & kLargestFrame, std::memory_order_relaxed);
    gRenderFrame.allocations.store(0, std::memory_order_relaxed);
}

int32_t geometryBufferFrameNumber() { return static_cast<int32_t>(gMainFrame.frame.load(std::memory_order_relaxed)); }

}  // namespace engine
