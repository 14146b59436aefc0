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

}  // namespace engine
