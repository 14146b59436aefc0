#pragma once
// Which thread is calling. Process start-up records the main thread once,
// before any other engine thread exists; afterwards these are safe from any thread.

#include <cstdint>

#include "platform/Thread.h"

namespace engine {

inline uint32_t currentThreadId() { return platform::currentThreadId(); }

// Records the calling thread as the main thread (process start-up only).
void recordMainThread();
uint32_t mainThreadId();
// True on the recorded main thread; before recordMainThread, true on every thread.
bool isMainThread();

}  // namespace engine
