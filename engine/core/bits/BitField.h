#pragma once
// Small bit helpers of the core. Pure; any thread.

#include <cstdint>

namespace engine {

// Stores the low 7 bits of value in bits 13 to 19 of the flags word (the seven
// aux flags of an object's flags word); the other bits stay as they are.
inline void setBitField13(uint32_t& flagsWord, uint32_t value) {
    constexpr uint32_t kMask = 0x7Fu << 13;
    flagsWord = (flagsWord & ~kMask) | ((value << 13) & kMask);
}

}  // namespace engine
