#pragma once
// Byte order reversal of the byte-swapped streamed read. Pure; any thread.

#include <cstdint>
#include <cstring>

namespace engine {

inline uint16_t swapBytes16(uint16_t value) { return __builtin_bswap16(value); }
inline uint32_t swapBytes32(uint32_t value) { return __builtin_bswap32(value); }
// All eight bytes: the two halves exchange and each is reversed.
inline uint64_t swapBytes64(uint64_t value) { return __builtin_bswap64(value); }

inline float swapFloatBytes(float value) {
    uint32_t word;
    std::memcpy(&word, &value, 4);
    word = swapBytes32(word);
    std::memcpy(&value, &word, 4);
    return value;
}

// Swaps `count` values of `elementSize` bytes (2 or 4) in place; other
// element sizes are left alone.
inline void swapElementBytes(void* data, int32_t elementSize, uint32_t count) {
    uint8_t* at = static_cast<uint8_t*>(data);
    if (elementSize == 2) {
        for (uint32_t i = 0; i < count; ++i, at += 2) {
            const uint8_t first = at[0];
            at[0] = at[1];
            at[1] = first;
        }
    } else if (elementSize == 4) {
        for (uint32_t i = 0; i < count; ++i, at += 4) {
            uint32_t value;
            std::memcpy(&value, at, 4);
            value = swapBytes32(value);
            std::memcpy(at, &value, 4);
        }
    }
}

}  // namespace engine
