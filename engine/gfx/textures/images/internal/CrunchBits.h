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
    BitReader(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}

    // The next 64 bits, first bit in bit 63; bits past the segment read as zero.
    uint64_t peek() const {
        const uint64_t byte = position_ >> 3;
        if (byte + 8 <= size_) {
            uint64_t word;
            std::memcpy(&word, data_ + byte, 8);
            if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
            return word << (position_ & 7);
        }
        return peekNearEnd();
    }
    void skip(uint32_t count) { position_ += count; }
    // A field of 1 to 32 bits, first bit most significant.
    uint32_t read(uint32_t count) {
        const uint32_t value = static_cast<uint32_t>(peek() >> (64 - count));
        position_ += count;
        return value;
    }
    // A consumed field ended beyond the segment.
    bool overran() const { return position_ > uint64_t{size_} * 8; }
    uint32_t size() const { return size_; }

private:
    uint64_t peekNearEnd() const;

    const uint8_t* data_;
    uint32_t size_;
    uint64_t position_ = 0;  // in bits
};

// A canonical prefix code over symbols 0 .. symbolCount - 1 with code lengths
// up to 16. Codes of up to lookupBits bits are found with one table look-up,
// longer ones length by length.
struct PrefixCode {
    uint32_t symbolCount = 0;
    uint32_t lookupBits = 0;
    uint32_t maxLength = 0;
    uint32_t firstCode[kMaxCodeLength + 2] = {};   // the first code of each length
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

// The slow half of decodeSymbol: codes longer than the look-up table's.
bool decodeLongSymbol(BitReader& reader, const PrefixCode& code, uint64_t bits, uint32_t* symbol);

// One symbol; false, with symbol 0 and no bits consumed, when the bits match
// no code (a caller may carry on with 0 and refuse the segment at its end).
inline bool decodeSymbol(BitReader& reader, const PrefixCode& code, uint32_t* symbol) {
    const uint64_t bits = reader.peek();
    const uint32_t entry = code.lookup[bits >> (64 - code.lookupBits)];
    if (entry != 0) {
        reader.skip(entry & 0xFF);
        *symbol = entry >> 8;
        return true;
    }
    return decodeLongSymbol(reader, code, bits, symbol);
}

}  // namespace engine::crunch
