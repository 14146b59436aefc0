#pragma once
// Listener nodes of reflected objects and the fixed-block pool they come from.
// A node lives while it is in an object's list or an event raise holds it: the
// raise adds one reference to every node first, so a callback may unlink
// listeners of the object while the event is delivered.
//
// Threads: the pool takes its own lock, so objects owned by different threads
// may add and release nodes; a node's reference count changes atomically.

#include <atomic>
#include <cstdint>

#include "objects/model/ReflectedObject.h"

namespace engine {

struct ObjectEventListener {
    void* userValue;
    ObjectEventListener* next;
    ObjectEventCallback callback;
    std::atomic<int32_t> referenceCount;
};
// Four pointer-sized words: 16 bytes on a 32-bit target, 32 here.
static_assert(sizeof(ObjectEventListener) == 4 * sizeof(void*), "a listener node is four words");

constexpr uint32_t kObjectEventListenerChunkSize = 4096;

// The pool is created by the object registry's initialiser before first use and
// destroyed by its shutdown. Null when the pool is missing or out of memory.
ObjectEventListener* allocateObjectEventListener();
// Drops one reference; the node goes back to the pool when none is left.
void releaseObjectEventListener(ObjectEventListener* node);
// Nodes handed out and not yet returned.
int32_t liveObjectEventListenerCount();

void createObjectEventListenerPool();
void destroyObjectEventListenerPool();

}  // namespace engine
