#pragma once
// The queue of raw input events: a double-ended queue of InputEvent records
// that the platform's input feed appends to and readers take from the front.
// It lives behind a holder {object, memory label, alignment, flag}: created on
// first use (ensureInputEventQueue), destroyed through the holder
// (destroyInputEventQueue). The frame empties it at the end of every frame
// (clearInputEventQueue, which releases each event's text).
//
// Main thread only.

#include <cstdint>
#include <deque>

#include "app/input/InputEvent.h"
#include "core/memory/LabelAllocator.h"

namespace engine {

using InputEventQueue = std::deque<InputEvent, LabelAllocator<InputEvent, kMemManagers>>;

struct InputEventQueueHolder {
    InputEventQueue* queue = nullptr;
    MemoryLabel label = kMemManagers;
    uint32_t alignment = 16;
    uint8_t flag = 0;
};

// Null until created.
InputEventQueue* getInputEventQueue();
// Allocates the queue with the holder's label and alignment (null when the
// allocation failed, which the allocator reports). Replaces nothing: a queue
// that exists is returned as it is.
InputEventQueue* createInputEventQueue();
InputEventQueue* ensureInputEventQueue();
// Clears and frees the queue; the holder is empty afterwards.
void destroyInputEventQueue();
// Releases every queued event's text and empties the queue; a null queue is ignored.
void clearInputEventQueue(InputEventQueue* queue);

}  // namespace engine
