#pragma once
// Which thread is calling. Process start-up records the main thread once,
// before any other engine thread exists; afterwards these are safe from any thread.

#include <atomic>
#include <cstdint>

#include "platform/Thread.h"

namespace engine {

namespace sync_internal {
// The recorded main thread's id, 0 until recordMainThread. Inline so that the
// hot paths asking for it read one word instead of calling out.
inline constinit std::atomic<uint32_t> gMainThreadId{0};
}  // namespace sync_internal

inline uint32_t currentThreadId() { return platform::currentThreadId(); }

// Records the calling thread as the main thread (process start-up only).
void recordMainThread();
inline uint32_t mainThreadId() { return sync_internal::gMainThreadId.load(std::memory_order_acquire); }
// True on the recorded main thread; before recordMainThread, true on every thread.
bool isMainThread();

}  // namespace engine
