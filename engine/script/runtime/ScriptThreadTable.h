#pragma once
// Counted attaching of threads other than the main thread to the managed
// runtime: up to four threads at once, each attached on its first attach and
// detached after as many detaches as it attached.
//
// Threads: any; the table is guarded by its own mutex, under which the
// runtime's attach and detach calls happen too.

#include <cstdint>

namespace engine {

class ScriptDomain;

class ScriptThreadTable {
public:
    static constexpr int32_t kSlotCount = 4;

    // The calling thread's id; 0 when four other threads hold the slots (no
    // attach happens then).
    static uint32_t attach(ScriptDomain* domain);
    // False when the calling thread holds no slot.
    static bool detach();
    // The slots in use (diagnostics and tests).
    static int32_t usedSlotCount();
};

}  // namespace engine
