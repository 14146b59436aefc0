#pragma once
// The record a batch load is handed: where its progress goes and whom to tell
// about each loaded object. The caller builds it; the object-file manager
// advances it once per listed object and calls every callback with each object
// it loaded.
//
// Threads: used by the loading thread while it loads; the progress target is
// atomic because the main thread reads it meanwhile. A batch load calls the
// callbacks with the manager's pending table held (one hold per object covers
// the object before and the next one's record), so a callback must not block
// nor call into the object-file manager: handing the object to a ring is what
// they are for.

#include <atomic>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/memory/MemoryLabel.h"

namespace engine {

class ReflectedObject;

using LoadedObjectCallback = void (*)(ReflectedObject* object, void* context);

struct LoadedObjectListener {
    LoadedObjectCallback function;
    void* context;
};

struct LoadProgress {
    std::atomic<float>* target = nullptr;  // receives scale x done / total; may be null
    float scale = 1.0f;                    // the fraction reached once every object is loaded
    float total = 0.0f;                    // the number of objects
    float done = 0.0f;
    DynamicArray<LoadedObjectListener> callbacks{kMemSerialization};

    void addCallback(LoadedObjectCallback function, void* context) {
        callbacks.push_back(LoadedObjectListener{function, context});
    }

    // One more object handled (loaded or skipped).
    void advance() {
        done = done + 1.0f < total ? done + 1.0f : total;
        if (target != nullptr) target->store(total > 0.0f ? scale * done / total : scale, std::memory_order_release);
    }

    void notifyLoaded(ReflectedObject* object) {
        for (const LoadedObjectListener& listener : callbacks) listener.function(object, listener.context);
    }
};

}  // namespace engine
