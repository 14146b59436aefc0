#pragma once
// The engine's byte string. Up to 15 characters live inline; longer texts
// live in a heap buffer allocated with the string's memory label (owned), or
// in someone else's buffer (borrowed).
//
// Borrowed buffers are never written or freed by the string; they must hold a
// zero byte after the characters and outlive every string that borrows them.
// Copying a borrowed string borrows the same buffer and allocates nothing;
// every operation that changes the characters first gives the string its own
// inline or owned storage and leaves the borrowed buffer untouched.
//
// Labels: a copy takes the label of its source; an assignment keeps the label
// of the target (a move that would bring a buffer of another label copies
// instead, so the buffer is always freed with the label it came from).
//
// Not thread-safe; allocation failures are reported by the allocator.

#include <cstddef>
#include <cstdint>

#include "core/memory/MemoryLabel.h"

namespace engine {

class EngineString {
public:
    static constexpr uint32_t kInlineCapacity = 15;

    explicit EngineString(MemoryLabel label = kMemString) noexcept;
    EngineString(const char* text);
    // No (text, label) form: an integer count would silently pick it.
    EngineString(const char* text, size_t count, MemoryLabel label = kMemString);
    EngineString(const EngineString& other);
    EngineString(EngineString&& other) noexcept;
    ~EngineString();

    EngineString& operator=(const EngineString& other);
    EngineString& operator=(EngineString&& other) noexcept;
    EngineString& operator=(const char* text);

    // A string over `length` characters of `buffer`, which must have a zero at buffer[length].
    static EngineString borrow(const char* buffer, size_t length, MemoryLabel label = kMemString) noexcept;

    const char* c_str() const noexcept { return heap_ != nullptr ? heap_ : storage_.characters; }
    const char* data() const noexcept { return c_str(); }
    uint32_t length() const noexcept { return length_; }
    uint32_t size() const noexcept { return length_; }
    bool empty() const noexcept { return length_ == 0; }
    MemoryLabel label() const noexcept { return label_; }

    bool isInline() const noexcept { return heap_ == nullptr; }
    bool isOwned() const noexcept { return heap_ != nullptr && storage_.capacity > 0; }
    bool isBorrowed() const noexcept { return heap_ != nullptr && storage_.capacity == 0; }
    // Characters the current storage holds without growing: 15 inline, 0 borrowed.
    uint32_t capacity() const noexcept;

    char operator[](size_t index) const noexcept { return c_str()[index]; }

    // Makes room for n characters and keeps the content; never drops characters.
    void reserve(uint32_t n);
    // A borrowed string is first copied into its own storage.
    char* mutableData();
    // `text` may point into this string's own characters.
    void assign(const char* text, size_t count);
    void assign(const EngineString& other);
    void resize(uint32_t n, char fill = '\0');
    // Replaces `count` characters at `position` (both clamped to the string)
    // with `newCount` bytes from `text`, which may point into this string.
    void replace(uint32_t position, uint32_t count, const char* text, uint32_t newCount);

    static bool equals(const EngineString& a, const EngineString& b) noexcept;
    // Unsigned byte order; a proper prefix sorts first.
    static bool less(const EngineString& a, const EngineString& b) noexcept;

    // Results use the scratch label of the calling thread.
    static EngineString concat(const EngineString& string, const char* text);
    static EngineString concat(const char* text, const EngineString& string);

    // Ordering for maps keyed by strings.
    struct Less {
        bool operator()(const EngineString& a, const EngineString& b) const noexcept { return less(a, b); }
    };

    friend bool operator==(const EngineString& a, const EngineString& b) noexcept { return equals(a, b); }
    friend bool operator<(const EngineString& a, const EngineString& b) noexcept { return less(a, b); }

private:
    void releaseOwned() noexcept;
    void copyCharacters(const char* text, uint32_t count);

    char* heap_ = nullptr;
    union Storage {
        uint32_t capacity;
        char characters[16];
    } storage_;
    uint32_t length_ = 0;
    MemoryLabel label_ = kMemString;
};

static_assert(sizeof(EngineString) == sizeof(void*) + 24, "EngineString is {heap, 16 bytes, length, label}");

// The shared empty string returned by look-ups that find nothing.
const EngineString& emptyEngineString() noexcept;

// Look-ups in ordered maps (any map type with find/end of the usual kind).
template <typename Map>
const EngineString& findStringByKey(const Map& map, int32_t key) {
    auto found = map.find(key);
    return found != map.end() ? found->second : emptyEngineString();
}

template <typename Map>
int32_t findIntByString(const Map& map, const EngineString& key) {
    auto found = map.find(key);
    return found != map.end() ? static_cast<int32_t>(found->second) : -1;
}

}  // namespace engine
