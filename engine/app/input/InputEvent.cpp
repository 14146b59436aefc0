#include "app/input/InputEvent.h"

#include <cstring>

#include "core/memory/GlobalAllocator.h"

namespace engine {

namespace {

char* duplicateText(const char* value) {
    if (value == nullptr) return nullptr;
    const size_t length = std::strlen(value);
    char* copy = static_cast<char*>(globalNew(length + 1));
    if (copy == nullptr) return nullptr;  // the allocator has reported it; the event goes without text
    std::memcpy(copy, value, length + 1);
    return copy;
}

}  // namespace

InputEvent::InputEvent(const InputEvent& other) { copyFieldsFrom(other); }

InputEvent& InputEvent::operator=(const InputEvent& other) {
    // Assigning an event to itself keeps its text instead of copying freed memory.
    if (this != &other) {
        releaseText();
        copyFieldsFrom(other);
    }
    return *this;
}

void InputEvent::setText(const char* value) {
    char* copy = duplicateText(value);  // before the release: `value` may be this event's own text
    releaseText();
    text = copy;
}

void InputEvent::releaseText() {
    if (text != nullptr) globalDelete(text);
    text = nullptr;
}

void InputEvent::copyFieldsFrom(const InputEvent& other) {
    kind = other.kind;
    std::memcpy(dataWords, other.dataWords, sizeof(dataWords));
    std::memcpy(extraWords, other.extraWords, sizeof(extraWords));
    std::memcpy(halfWords, other.halfWords, sizeof(halfWords));
    argument = other.argument;
    text = duplicateText(other.text);
    trailingWord = other.trailingWord;
}

}  // namespace engine
