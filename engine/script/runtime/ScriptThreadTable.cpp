/*
 * Maps thread ids to attach counts in a fixed array whose free slots have thread id 0. An attach
 * raises the caller's count or claims a free slot, a detach lowers it, and the runtime is called
 * only for a thread's first attach and its last detach.
 */
#include "script/runtime/ScriptThreadTable.h"

#include "core/sync/Mutex.h"
#include "core/sync/ThreadIdentity.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

namespace {

struct Slot {
    uint32_t threadId;
    ScriptThread* thread;
    int32_t count;
};

Mutex tableMutex;
Slot slots[ScriptThreadTable::kSlotCount];

}  // namespace

uint32_t ScriptThreadTable::attach(ScriptDomain* domain) {
    const uint32_t self = currentThreadId();
    MutexLock lock(&tableMutex);
    // The caller's own slot first, wherever it lies: an empty slot before it
    // must not attach the thread a second time.
    for (Slot& slot : slots) {
        if (slot.threadId == self) {
            ++slot.count;
            return self;
        }
    }
    for (Slot& slot : slots) {
        if (slot.threadId == 0) {
            slot.threadId = self;
            slot.thread = attachScriptThread(domain);
            slot.count = 1;
            return self;
        }
    }
    return 0;
}

bool ScriptThreadTable::detach() {
    const uint32_t self = currentThreadId();
    MutexLock lock(&tableMutex);
    for (Slot& slot : slots) {
        if (slot.threadId != self) continue;
        // Two attaches leave count 2: the first detach lowers it to 1 and keeps the thread
        // attached, the second reaches 0, detaches it and frees the slot for another thread.
        if (--slot.count == 0) {
            detachScriptThread(slot.thread);
            slot = Slot{0, nullptr, 0};
        }
        return true;
    }
    return false;
}

int32_t ScriptThreadTable::usedSlotCount() {
    MutexLock lock(&tableMutex);
    int32_t used = 0;
    for (const Slot& slot : slots) used += slot.threadId != 0 ? 1 : 0;
    return used;
}

}  // namespace engine
