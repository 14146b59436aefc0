#pragma once
// The main-thread test of the manager's hot paths. The calling thread's id is
// kept in a thread-local of the manager's own, so the test costs a load of
// the main thread's id and one comparison; the answer is isMainThread's,
// re-recording of the main thread included.

#include <cstdint>

#include "core/sync/ThreadIdentity.h"

namespace engine {

// The calling thread's id as the manager keeps it: 0 until first asked for.
// Initial-exec: the engine's libraries are linked into the program, never
// loaded later, so the word is found without a call.
inline uint32_t& callingThreadKeptId() {
    [[gnu::tls_model("initial-exec")]] static constinit thread_local uint32_t tThreadId = 0;
    return tThreadId;
}

// The answer when it needs no call: false also while this thread's id is not
// yet kept (callingThreadIsMain then answers).
inline bool callingThreadIsKnownMain() {
    const uint32_t main = mainThreadId();
    return main == 0 || main == callingThreadKeptId();
}

inline bool callingThreadIsMain() {
    const uint32_t main = mainThreadId();
    if (main == 0) return true;
    uint32_t& kept = callingThreadKeptId();
    if (kept == 0) kept = currentThreadId();
    return main == kept;
}

}  // namespace engine
