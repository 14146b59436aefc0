/*
 * Holds the device pointers that the rest of the engine looks up: one per thread, plus a main and
 * a real device shared by the process. The shared slots are atomics written with release and read
 * with acquire, so a thread that sees a device pointer also sees what was written before it was
 * stored. Lookups fall back to the main device when the more specific slot is empty.
 */
#include "gfx/device/DeviceSlots.h"

#include <atomic>

#include "core/memory/Memory.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/device/GraphicsDevice.h"

namespace engine {

namespace device_detail {
constinit thread_local GraphicsDevice* currentDevice = nullptr;
}

namespace {

constinit std::atomic<GraphicsDevice*> mainDevice{nullptr};
constinit std::atomic<GraphicsDevice*> realDevice{nullptr};
// Means something only while realDevice is set; isOnRealDeviceThread tests the device first.
constinit std::atomic<uint32_t> realDeviceOwner{0};

constexpr const char* kRendererKindNames[kMaxRendererKind + 1] = {
    "no renderer",   "renderer 1",  "renderer 2",  "renderer 3",  "null renderer", "renderer 5",
    "renderer 6",    "renderer 7",  "renderer 8",  "renderer 9",  "renderer 10",   "renderer 11",
    "renderer 12",   "renderer 13", "renderer 14", "renderer 15", "renderer 16",   "renderer 17",
    "renderer 18",   "renderer 19", "renderer 20", "renderer 21"};
constexpr const char* kUnknownRendererKindName = "unknown renderer";

}  // namespace

GraphicsDevice* getCurrentOrMainGraphicsDevice() {
    GraphicsDevice* current = device_detail::currentDevice;
    return current != nullptr ? current : mainDevice.load(std::memory_order_acquire);
}

bool hasGraphicsDevice() { return mainDevice.load(std::memory_order_acquire) != nullptr; }

GraphicsDevice* getMainGraphicsDevice() { return mainDevice.load(std::memory_order_acquire); }

void setMainGraphicsDevice(GraphicsDevice* device) {
    mainDevice.store(device, std::memory_order_release);
    // Only the calling thread's slot changes; other threads keep theirs and reach this device
    // through the main slot.
    device_detail::currentDevice = device;
}

void clearMainGraphicsDevice() { mainDevice.store(nullptr, std::memory_order_release); }

GraphicsDevice* getRealGraphicsDevice() {
    GraphicsDevice* real = realDevice.load(std::memory_order_acquire);
    return real != nullptr ? real : mainDevice.load(std::memory_order_acquire);
}

void setRealGraphicsDevice(GraphicsDevice* device) {
    // The owner is stored first and published by the release store of the device, so a reader that
    // sees the new device also sees its owner.
    realDeviceOwner.store(currentThreadId(), std::memory_order_relaxed);
    realDevice.store(device, std::memory_order_release);
}

// Moves ownership to the calling thread and leaves the device itself unchanged.
void setRealDeviceOwnerThread() { realDeviceOwner.store(currentThreadId(), std::memory_order_release); }

bool isOnRealDeviceThread() {
    if (realDevice.load(std::memory_order_acquire) == nullptr) return true;
    return realDeviceOwner.load(std::memory_order_acquire) == currentThreadId();
}

void destroyRealGraphicsDevice() {
    // Taking the pointer out in one atomic step means that a repeated call finds null and the
    // device is destroyed once.
    GraphicsDevice* real = realDevice.exchange(nullptr, std::memory_order_acq_rel);
    if (real == nullptr) return;
    // Clears the calling thread's slot only, so no other thread may still have this device as its
    // current one.
    if (device_detail::currentDevice == real) device_detail::currentDevice = nullptr;
    real->deletingDestructor(0);
    memFree(real, kMemDeviceObjects);
}

const char* getRendererKindName(int32_t kind) {
    // The table has 22 entries, for 0 to 21; -1 and 22 both get the fallback name instead of
    // reading outside it.
    if (kind < 0 || kind > kMaxRendererKind) return kUnknownRendererKindName;
    return kRendererKindNames[kind];
}

}  // namespace engine
