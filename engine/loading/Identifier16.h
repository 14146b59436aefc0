#pragma once
// The engine's 128-bit value for hashes and identities (type hashes of the
// build configuration, identifiers of identifier-table entries). Sixteen bytes
// with no byte order of their own: every archive kind stores them in index
// order, one after the other with no padding, and the byte-swapped read takes
// them as they are. The schema is a record of sixteen named byte fields, so
// the converting read takes each byte by name with its converter.

#include <cstdint>
#include <cstring>

namespace engine {

struct Identifier16 {
    static constexpr const char* kTypeName = "Identifier16";
    static constexpr uint32_t kMinimumStoredSize = 16;
    static constexpr const char* kByteNames[16] = {"byte0",  "byte1",  "byte2",  "byte3", "byte4",  "byte5",
                                                   "byte6",  "byte7",  "byte8",  "byte9", "byte10", "byte11",
                                                   "byte12", "byte13", "byte14", "byte15"};

    uint8_t bytes[16] = {};

    template <typename Kind>
    void transferFields(Kind& kind) {
        for (int i = 0; i < 16; ++i) kind.field(kByteNames[i], bytes[i]);
    }

    bool isZero() const {
        for (uint8_t byte : bytes) {
            if (byte != 0) return false;
        }
        return true;
    }
    friend bool operator==(const Identifier16& a, const Identifier16& b) {
        return std::memcmp(a.bytes, b.bytes, 16) == 0;
    }
};

static_assert(sizeof(Identifier16) == 16, "an identifier is its sixteen bytes");

// The order of sorted identifier tables: bytes 0-7 as an unsigned 64-bit
// little-endian number, and when those are equal bytes 8-15 likewise.
// Negative, zero or positive as a sorts before, with or after b.
inline int32_t compareIdentifier16(const Identifier16& a, const Identifier16& b) {
    for (int half = 0; half < 2; ++half) {
        uint64_t left = 0;
        uint64_t right = 0;
        for (int i = 7; i >= 0; --i) {
            left = (left << 8) | a.bytes[8 * half + i];
            right = (right << 8) | b.bytes[8 * half + i];
        }
        if (left != right) return left < right ? -1 : 1;
    }
    return 0;
}

}  // namespace engine
