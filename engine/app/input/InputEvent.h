#pragma once
// One queued input event (key, pointer, text, ...) as the input event queue
// holds it. The meaning of the words depends on the kind; kind 11 is the
// neutral event a fresh record starts as.
//
// Ownership: the event owns its text, a block from the global allocator.
// Copies duplicate it; releaseText frees it (the frame's queue clearing calls it
// for every event), and the destructor frees what is still held.
// Threads: an event belongs to one thread at a time.

#include <cstdint>

namespace engine {

class InputEvent {
public:
    static constexpr int32_t kNeutralKind = 11;

    int32_t kind = kNeutralKind;
    uint32_t dataWords[4] = {};
    uint32_t extraWords[4] = {};
    uint16_t halfWords[2] = {};
    int32_t argument = 0;
    char* text = nullptr;  // owned, zero-terminated; null for none
    int32_t trailingWord = 0;

    explicit InputEvent(int32_t eventArgument) : argument(eventArgument) {}
    InputEvent(const InputEvent& other);
    InputEvent& operator=(const InputEvent& other);
    ~InputEvent() { releaseText(); }

    // Replaces the text with a copy of `value` (null for none).
    void setText(const char* value);
    // Frees the text; the event has none afterwards.
    void releaseText();

private:
    void copyFieldsFrom(const InputEvent& other);
};

}  // namespace engine
