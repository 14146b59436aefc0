#pragma once
// A 128-bit hash or identity kept as sixteen bytes, byte 0 first. It has no
// byte order of its own: every archive kind stores the bytes in index order and
// the byte-swapped read takes them unchanged. Orderings compare the two
// little-endian 64-bit halves, bytes 0-7 first.
//
// Plain value type; no shared state.

#include <cstdint>
#include <cstring>

namespace engine {

struct Identifier16 {
    static constexpr const char* kTypeName = "Identifier16";
    uint8_t bytes[16] = {};

    uint64_t lowHalf() const { return readHalf(0); }
    uint64_t highHalf() const { return readHalf(8); }
    bool isZero() const { return lowHalf() == 0 && highHalf() == 0; }

    bool operator==(const Identifier16& other) const { return std::memcmp(bytes, other.bytes, 16) == 0; }
    bool operator!=(const Identifier16& other) const { return !(*this == other); }
    bool operator<(const Identifier16& other) const {
        if (lowHalf() != other.lowHalf()) return lowHalf() < other.lowHalf();
        return highHalf() < other.highHalf();
    }

    // Sixteen named one-byte fields, so no archive kind swaps them.
    template <typename Kind>
    void transferFields(Kind& kind) {
        static constexpr const char* kByteNames[16] = {"byte0",  "byte1",  "byte2",  "byte3", "byte4",  "byte5",
                                                       "byte6",  "byte7",  "byte8",  "byte9", "byte10", "byte11",
                                                       "byte12", "byte13", "byte14", "byte15"};
        for (int i = 0; i < 16; ++i)
            kind.field(kByteNames[i], bytes[i]);
    }

private:
    uint64_t readHalf(int offset) const {
        uint64_t value = 0;
        for (int i = 7; i >= 0; --i)
            value = (value << 8) | bytes[offset + i];
        return value;
    }
};
static_assert(sizeof(Identifier16) == 16, "Identifier16 is stored as 16 bytes");

}  // namespace engine
