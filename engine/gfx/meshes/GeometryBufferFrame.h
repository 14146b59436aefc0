#pragma once
// The frames of the dynamic geometry buffers: a main frame number and
// allocation counter, and the same pair for a render thread's pool. An
// allocation handle carries the frame it was made in and is valid only then.
//
// Threads: frame numbers are written only at frame start; allocation ids are
// taken atomically from any thread.

#include <atomic>
#include <cstdint>

namespace engine {

struct GeometryFrameCounters {
    std::atomic<uint32_t> frame{0};
    std::atomic<uint32_t> allocations{0};
};

GeometryFrameCounters& mainGeometryFrame();
GeometryFrameCounters& renderThreadGeometryFrame();

// Returns the main frame number before the call, then advances it (wrapping
// past the largest value to 0) and resets the main allocation counter.
int32_t beginGeometryBufferFrame();
// Render-thread frame number = n + 1, its allocation counter 0.
void beginRenderThreadGeometryFrame(int32_t n);
// The number of the current main frame; 0 before the first.
int32_t geometryBufferFrameNumber();

}  // namespace engine
