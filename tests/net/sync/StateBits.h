#pragma once
// Bit strings of state messages: a builder for hand-written bits in stream
// order and the bits a stream holds.

#include <cstdint>
#include <cstring>
#include <string>

#include "net/peer/BitStream.h"

namespace engine::test {

// Bits in stream order, written by hand.
class Bits {
public:
    Bits& bit(int value) {
        text_ += value != 0 ? '1' : '0';
        return *this;
    }
    Bits& bits(const char* pattern) {
        for (const char* at = pattern; *at != 0; ++at)
            if (*at == '0' || *at == '1') text_ += *at;
        return *this;
    }
    Bits& byte(uint8_t value) { return number(value, 8); }
    Bits& number(uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i) bit(static_cast<int>((value >> i) & 1u));
        return *this;
    }
    // A float's 32 bits, most significant byte first.
    Bits& real(float value) {
        uint32_t word;
        std::memcpy(&word, &value, 4);
        return number(word, 32);
    }
    // A float field of a delta: the change bit, then the value.
    Bits& changed(float value) { return bit(1).real(value); }
    Bits& same() { return bit(0); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// The bits a stream holds, from `from` on.
inline std::string bitsOf(const net::BitStream& stream, uint32_t from = 0) {
    std::string out;
    const uint8_t* data = stream.GetData();
    for (uint32_t i = from; i < stream.GetNumberOfBitsUsed(); ++i) out += ((data[i >> 3] >> (7 - (i & 7))) & 1) ? '1' : '0';
    return out;
}

}  // namespace engine::test
