#pragma once
// A UTF-16 text that owns its characters or borrows someone else's. The
// characters are not zero-terminated; `length` counts 16-bit units. Owned
// buffers are allocated (alignment 16) and freed under the text's label. Not
// thread-safe.

#include <cstdint>

#include "core/memory/MemoryLabel.h"

namespace engine {

class WideText {
public:
    explicit WideText(MemoryLabel label = kMemString) : label_(label) {}
    ~WideText() { release(); }
    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;

    // Replaces the content with the UTF-8 text converted to UTF-16, owned under
    // `label`. An empty or null text gives an empty text; invalid UTF-8 is
    // reported and gives an empty text as well.
    void fromUtf8(const char* text, MemoryLabel label);
    // Replaces the content with an owned duplicate of the other's characters under `label`.
    void copy(const WideText& other, MemoryLabel label);
    // As copy, keeping this text's label.
    void assign(const WideText& other);
    // Points at characters the caller keeps alive; nothing is copied or freed.
    void borrow(const uint16_t* characters, uint32_t length);
    // Frees an owned buffer; the text becomes empty.
    void release();

    const uint16_t* characters() const { return characters_; }
    uint32_t length() const { return length_; }
    bool isOwned() const { return owned_; }
    bool isEmpty() const { return length_ == 0; }
    MemoryLabel label() const { return label_; }

private:
    void adoptCopy(const uint16_t* characters, uint32_t length);

    uint16_t* characters_ = nullptr;
    uint32_t length_ = 0;
    bool owned_ = false;
    MemoryLabel label_;
};

// Strict UTF-8 to UTF-16: overlong forms, surrogate code points, values above
// U+10FFFF and truncated sequences are invalid. `out` must hold `length` units
// (never more are needed). Returns false with *written = 0 on invalid input.
bool convertUtf8ToUtf16(const char* text, uint32_t length, uint16_t* out, uint32_t* written);

}  // namespace engine
