#pragma once
// The process-wide memory manager. Until the labelled allocators arrive it
// forwards to the system heap and keeps no per-thread state.

#include <cstdint>

namespace engine {

class GlobalAllocator {
public:
    static GlobalAllocator& instance();

    // Called at the start of every engine thread (and once on the main thread at
    // start-up) with the thread's scratch size.
    void installThreadScratchAllocator(uint32_t size);
    // Called at the end of every engine thread: allocators drop what belongs to it.
    void shutdown();
};

}  // namespace engine
