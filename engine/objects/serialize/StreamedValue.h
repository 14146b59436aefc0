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

}  // namespace engine
