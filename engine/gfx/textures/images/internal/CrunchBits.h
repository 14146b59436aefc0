#pragma once
// The bit-level layer of crunched streams: an MSB-first bit reader over one
// segment and the canonical prefix codes the segments carry.
//
// The reader never touches a byte outside its segment: past the end it
// supplies zero bits and counts them, and the caller refuses the segment when
// overran() says a consumed field ended beyond the segment's last bit (the
// work is bounded by the header's counts, so the zeros cannot make a loop run
// away). Any thread; a reader and a code belong to one decode.

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/text/Format.h"

namespace engine::crunch {

constexpr uint32_t kMaxCodeLength = 16;
constexpr uint32_t kMaxLookupBits = 11;
// No table of a valid stream has more symbols (the 14-bit count could say 16383).
constexpr uint32_t kMaxTableSymbols = 8192;

class BitReader {
public:
    BitReader(const uint8_t* data, uint32_t size) : next_(data), end_(data + size), size_(size) {}

    // At least 56 bits ahead in bits(); past the segment's end they are zero.
    void refill() {
        if (end_ - next_ >= 8) {
            uint64_t word;
            std::memcpy(&word, next_, 8);
            if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
            // Bits below count_ may already hold the following bits: the same ones.
            bits_ |= word >> count_;
            next_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        refillNearEnd();
    }
    // The next bits, the first in bit 63; count() of them are loaded.
    uint64_t bits() const { return bits_; }
    uint32_t count() const { return count_; }
    // Drops `n` loaded bits (n <= count()).
    void consume(uint32_t n) {
        bits_ <<= n;
        count_ -= n;
    }
    // A field of 1 to 32 bits, first bit most significant.
    uint32_t read(uint32_t n) {
        refill();
        const uint32_t value = static_cast<uint32_t>(bits_ >> (64 - n));
        consume(n);
        return value;
    }
    // A consumed field ended beyond the segment: more zero bytes were supplied
    // than bits are left loaded.
    bool overran() const { return uint64_t{zeroBytes_} * 8 > count_; }
    uint32_t size() const { return size_; }

private:
    void refillNearEnd();

    uint64_t bits_ = 0;
    uint32_t count_ = 0;
    uint32_t zeroBytes_ = 0;  // supplied past the end
    const uint8_t* next_;     // the first byte not wholly loaded
    const uint8_t* end_;
    uint32_t size_;
};

// A canonical prefix code over symbols 0 .. symbolCount - 1 with code lengths
// up to 16. Codes of up to lookupBits bits are found with one table look-up,
// longer ones length by length.
struct PrefixCode {
    uint32_t symbolCount = 0;
    uint32_t lookupBits = 0;
    uint32_t maxLength = 0;
    uint32_t firstCode[kMaxCodeLength + 2] = {};    // the first code of each length
    uint32_t lengthCount[kMaxCodeLength + 1] = {};  // symbols of each length
    uint32_t firstIndex[kMaxCodeLength + 1] = {};   // where a length's symbols start in `sorted`
    // (symbol << 8) | length; 0 where no code of up to lookupBits bits starts.
    uint32_t lookup[1u << kMaxLookupBits];
    uint16_t sorted[kMaxTableSymbols];  // symbols by length, then by value
};

// Builds `code` from n code lengths (0: unused). False, with the reason in
// `why`, when the lengths over-fill the code space or no symbol is used.
bool buildPrefixCode(const uint8_t* lengths, uint32_t n, PrefixCode* code, StdString* why);

// Reads one transmitted table (its symbol count, the code-length code and the
// lengths) and builds it. `alphabet` is the most symbols the table may have.
// False, with the reason, on any fault of the transmission; `what` names the
// table in the reason.
bool readPrefixCode(BitReader& reader, uint32_t alphabet, const char* what, PrefixCode* code, StdString* why);

// The look-up entry of a code longer than the table's bits, or 0 when the
// bits match no code.
uint32_t longCodeEntry(const PrefixCode& code, uint64_t bits);

// One symbol; false, with symbol 0 and no bits consumed, when the bits match
// no code (a caller may carry on with 0 and refuse the segment at its end).
inline bool decodeSymbol(BitReader& reader, const PrefixCode& code, uint32_t* symbol) {
    reader.refill();
    const uint64_t bits = reader.bits();
    uint32_t entry = code.lookup[bits >> (64 - code.lookupBits)];
    if (entry == 0) [[unlikely]]
        entry = longCodeEntry(code, bits);
    reader.consume(entry & 0xFF);
    *symbol = entry >> 8;
    return entry != 0;
}

}  // namespace engine::crunch
