#pragma once
// The order of Hash128 keys everywhere in the GI code (hash128Less): bytes 0-7
// as an unsigned little-endian 64-bit number, then bytes 8-15 the same way.

#include <cstdint>

#include "core/hash/Hash128.h"

namespace engine::gi {

inline uint64_t hash128Word(const Hash128& hash, int32_t half) {
    uint64_t word = 0;
    for (int32_t i = 7; i >= 0; --i) word = (word << 8) | hash.bytes[half * 8 + i];
    return word;
}

inline bool hash128Less(const Hash128& a, const Hash128& b) {
    uint64_t a0 = hash128Word(a, 0);
    uint64_t b0 = hash128Word(b, 0);
    if (a0 != b0) return a0 < b0;
    return hash128Word(a, 1) < hash128Word(b, 1);
}

}  // namespace engine::gi
