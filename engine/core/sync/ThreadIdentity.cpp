/*
 * Stores the start-up thread's id with release order and compares later callers against it.
 */
#include "core/sync/ThreadIdentity.h"

namespace engine {

void recordMainThread() { sync_internal::gMainThreadId.store(currentThreadId(), std::memory_order_release); }

bool isMainThread() {
    uint32_t main = mainThreadId();
    return main == 0 || main == currentThreadId();
}

}  // namespace engine
