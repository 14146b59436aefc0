#pragma once
// The process-wide device slots: the current device of each thread, the main
// device and the real device (the one a render thread owns) with its owner.
//
// Threads: the current device is per thread. The main and real slots are
// written at start-up and shut-down only, while no other thread uses them, and
// read from any thread.

#include <cstdint>

namespace engine {

class GraphicsDevice;

namespace device_detail {
extern constinit thread_local GraphicsDevice* currentDevice;
}

// The calling thread's device; null on a thread that never set one.
inline GraphicsDevice* getCurrentGraphicsDevice() { return device_detail::currentDevice; }
inline void setCurrentGraphicsDevice(GraphicsDevice* device) { device_detail::currentDevice = device; }
// The calling thread's device, or the main device when the thread has none.
GraphicsDevice* getCurrentOrMainGraphicsDevice();

bool hasGraphicsDevice();
GraphicsDevice* getMainGraphicsDevice();
// Also makes the device the calling thread's current device.
void setMainGraphicsDevice(GraphicsDevice* device);

// Empties the main slot only; the calling thread's slot is left as it is.
void clearMainGraphicsDevice();

// The real device when one is set, else the main device.
GraphicsDevice* getRealGraphicsDevice();
// Stores the real device and records the calling thread as its owner.
void setRealGraphicsDevice(GraphicsDevice* device);
void setRealDeviceOwnerThread();
// True when no real device is set or the calling thread owns it.
bool isOnRealDeviceThread();
// Destroys the real device (when there is one), frees it and clears the slot.
void destroyRealGraphicsDevice();

constexpr int32_t kMaxRendererKind = 21;
// Display name of a renderer kind; kinds outside 0..21 share one fallback name.
const char* getRendererKindName(int32_t kind);

}  // namespace engine
