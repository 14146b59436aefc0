#pragma once
// A hook the unreferenced-object collection calls on the global allocator
// around its marking (phase 0 before, 1 after). Empty by default: the
// allocator has nothing to do in a pass until someone installs a hook.
//
// Threads: installed on the main thread before passes run; called on the
// thread that runs the pass.

#include <cstdint>

namespace engine {

using CollectionPassHook = void (*)(int32_t phase);

// Null restores the empty default.
void setCollectionPassHook(CollectionPassHook hook);
void runCollectionPassHook(int32_t phase);

}  // namespace engine
