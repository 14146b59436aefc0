/*
 * Computes three 32-bit hashes of zero-terminated text: two mix the bytes here, the third wraps
 * the running CRC-32, and null text gives the empty text's value.
 */
#include "core/hash/Hash.h"

#include <cstring>

#include "core/hash/Crc32.h"

namespace engine {

namespace {

inline uint32_t signExtended(char c) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c))); }

}  // namespace

uint32_t hashStringFnv1aMixed(const char* text) {
    uint32_t h = 0x811C9DC5u;
    if (text) {
        for (const char* p = text; *p; ++p) {
            h ^= signExtended(*p);
            h *= 16777619u;
        }
    }
    h *= 8193u;
    h ^= h >> 7;
    h *= 9u;
    h ^= h >> 17;
    h *= 33u;
    return h;
}

uint32_t elfHashString(const char* text) {
    uint32_t h = 0;
    if (!text) return h;
    for (const char* p = text; *p; ++p) {
        h = (h << 4) + signExtended(*p);
        const uint32_t g = h & 0xF0000000u;
        // Clears the top four bits and folds them into bits 4 to 7, so h stays below 2^28 after
        // each character.
        h = h ^ g ^ (g >> 24);
    }
    return h;
}

uint32_t hashString32(const char* text) {
    if (!text) text = "";
    return crcFinalize(crcUpdate(kCrcStart, text, std::strlen(text)));
}

}  // namespace engine
