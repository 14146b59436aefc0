#pragma once
// The frame of the dynamic geometry buffers: the number the device stamps on
// a frame's geometry and the count of dynamic-geometry allocations in it.
//
// Threads: the frame number is advanced on the main thread; allocations are
// counted from any thread.

#include <cstdint>

namespace engine {

// Advances the frame number (wrapping past the largest value to 0), resets the
// per-frame allocation counter and returns the new number.
int32_t beginGeometryBufferFrame();
// The number of the current frame; 0 before the first.
int32_t geometryBufferFrameNumber();

void countGeometryBufferAllocation();
int32_t geometryBufferAllocationsThisFrame();

}  // namespace engine
