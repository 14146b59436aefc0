#pragma once
// A value at any address in a stream's page, read or written as a whole of its
// own type. A byte copy (memcpy) may change any object, the stream's own
// cursor and page end among them, so after one the compiler reloads them from
// memory and every inline read or write waits for the one before; an access
// of the value's type cannot change those pointers, so they stay in registers.
// For plain numbers (and enums); any other type is copied byte by byte.

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace engine {

namespace streamed_value_detail {

template <typename T>
struct __attribute__((packed)) Unaligned {
    T value;
};

template <typename T>
inline constexpr bool kWhole = std::is_arithmetic_v<T> || std::is_enum_v<T>;

}  // namespace streamed_value_detail

template <typename T>
inline void loadAt(T* out, const uint8_t* at) {
    if constexpr (streamed_value_detail::kWhole<T>) {
        *out = reinterpret_cast<const streamed_value_detail::Unaligned<T>*>(at)->value;
    } else {
        std::memcpy(out, at, sizeof(T));
    }
}

template <typename T>
inline void storeAt(uint8_t* at, const T& value) {
    if constexpr (streamed_value_detail::kWhole<T>) {
        reinterpret_cast<streamed_value_detail::Unaligned<T>*>(at)->value = value;
    } else {
        std::memcpy(at, &value, sizeof(T));
    }
}

namespace streamed_value_detail {

// A span of sizeof(Word) to 2 * sizeof(Word) bytes: its first and its last
// word, overlapping in the middle.
template <typename Word>
inline void copyEnds(uint8_t* to, const uint8_t* from, size_t count) {
    Word head, tail;
    std::memcpy(&head, from, sizeof(Word));
    std::memcpy(&tail, from + count - sizeof(Word), sizeof(Word));
    std::memcpy(to, &head, sizeof(Word));
    std::memcpy(to + count - sizeof(Word), &tail, sizeof(Word));
}

}  // namespace streamed_value_detail

// Copies a span inside a page: spans of up to 16 bytes (strings, short
// arrays) in fixed-size copies, without a call into the library copy; longer
// spans through memcpy. The two ranges do not overlap.
inline void copySpan(uint8_t* to, const uint8_t* from, size_t count) {
    if (count > 16) {
        std::memcpy(to, from, count);
    } else if (count >= 8) {
        streamed_value_detail::copyEnds<uint64_t>(to, from, count);
    } else if (count >= 4) {
        streamed_value_detail::copyEnds<uint32_t>(to, from, count);
    } else if (count > 0) {
        const uint8_t first = from[0], middle = from[count / 2], last = from[count - 1];
        to[0] = first;
        to[count / 2] = middle;
        to[count - 1] = last;
    }
}

// Stores a cursor on the way into a stream's slow path. Every inline fast
// path stores the cursor it ends at, and the slow paths read it from the
// stream; storing it again here, as a value the compiler cannot match with
// the one already in memory, makes the store the previous value's fast path
// left behind dead on both paths of this one, so a run of inline values keeps
// the cursor in a register and stores it once, after the last of them.
template <typename Byte>
inline void handCursorOver(Byte*& cursor, Byte* at) {
    __asm__("" : "+r"(at));
    cursor = at;
}

}  // namespace engine
