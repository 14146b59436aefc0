/*
 * Keeps the single event queue behind a file-wide holder, built in place on first demand and torn
 * down with the holder's own label.
 */
#include "app/input/InputEventQueue.h"

#include <new>

#include "core/memory/Memory.h"

namespace engine {
namespace {

InputEventQueueHolder gQueueHolder;

}  // namespace

InputEventQueue* getInputEventQueue() { return gQueueHolder.queue; }

InputEventQueue* createInputEventQueue() {
    if (gQueueHolder.queue != nullptr) return gQueueHolder.queue;
    void* block = memAllocateSimple(sizeof(InputEventQueue), gQueueHolder.label, gQueueHolder.alignment, ENGINE_MEM_SITE);
    if (block == nullptr) return nullptr;
    gQueueHolder.queue = new (block) InputEventQueue();
    return gQueueHolder.queue;
}

InputEventQueue* ensureInputEventQueue() {
    return gQueueHolder.queue != nullptr ? gQueueHolder.queue : createInputEventQueue();
}

void destroyInputEventQueue() {
    InputEventQueue* queue = gQueueHolder.queue;
    if (queue == nullptr) return;
    // The holder is emptied first, so getInputEventQueue already answers null while the events are
    // being destroyed.
    gQueueHolder.queue = nullptr;
    clearInputEventQueue(queue);
    queue->~InputEventQueue();
    memFree(queue, gQueueHolder.label);
}

void clearInputEventQueue(InputEventQueue* queue) {
    if (queue == nullptr) return;
    // releaseText nulls the pointer, so the destructors run by clear do not free the text again.
    for (InputEvent& event : *queue) event.releaseText();
    queue->clear();
}

}  // namespace engine
