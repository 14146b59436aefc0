#include "core/sync/ThreadIdentity.h"

#include <atomic>

namespace engine {
namespace {

std::atomic<uint32_t> gMainThreadId{0};

}  // namespace

void recordMainThread() { gMainThreadId.store(currentThreadId(), std::memory_order_release); }

uint32_t mainThreadId() { return gMainThreadId.load(std::memory_order_acquire); }

bool isMainThread() {
    uint32_t main = mainThreadId();
    return main == 0 || main == currentThreadId();
}

}  // namespace engine
