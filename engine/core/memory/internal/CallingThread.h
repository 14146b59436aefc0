#pragma once
// The main-thread test of the manager's hot paths. The calling thread's id is
// kept in a thread-local of the manager's own, so the test costs a load of
// the main thread's id and one comparison; the answer is isMainThread's,
// re-recording of the main thread included.

#include <cstdint>

#include "core/sync/ThreadIdentity.h"

namespace engine {

inline bool callingThreadIsMain() {
    static constinit thread_local uint32_t tThreadId = 0;
    const uint32_t main = mainThreadId();
    if (main == 0) return true;
    if (tThreadId == 0) tThreadId = currentThreadId();
    return main == tThreadId;
}

}  // namespace engine
