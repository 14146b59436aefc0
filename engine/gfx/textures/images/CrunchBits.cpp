/*
 * Reads bits, top bit first, and builds the prefix codes that the stream's symbols are packed
 * with. readPrefixCode reads a small code for code lengths, uses it to read the real lengths, and
 * hands both sets to buildPrefixCode, which derives the codes from the lengths alone. Short codes
 * resolve through one lookup table, and longer ones fall to longCodeEntry. Reading past the end
 * gives zero bits and is only counted, so the caller has to test for an overrun afterwards.
 */
#include "gfx/textures/images/internal/CrunchBits.h"

#include <algorithm>

namespace engine::crunch {

namespace {

// The code-length code: 21 symbols, their lengths sent in this order.
constexpr uint32_t kCodeLengthSymbols = 21;
constexpr uint8_t kCodeLengthOrder[kCodeLengthSymbols] = {17, 18, 19, 20, 0,  8, 7,  9, 6,  10, 5,
                                                          11, 4,  12, 3,  13, 2, 14, 1, 15, 16};
constexpr uint32_t kZeroRunShort = 17;  // 3 bits: 3 to 10 unused symbols
constexpr uint32_t kZeroRunLong = 18;   // 7 bits: 11 to 138 unused symbols
constexpr uint32_t kRepeatShort = 19;   // 2 bits: the previous length 3 to 6 more times
constexpr uint32_t kRepeatLong = 20;    // 6 bits: the previous length 7 to 70 more times

}  // namespace

// bits_ holds count_ unread bits at its top, and each byte goes directly below them: with 20 bits
// left, the shift is 36 and the byte fills bits 36 to 43. The loop stops at 57 bits or more, when
// another byte no longer fits.
void BitReader::refillNearEnd() {
    while (count_ <= 56) {
        uint64_t byte = 0;
        if (next_ < end_) {
            byte = *next_++;
        } else {
            ++zeroBytes_;
        }
        bits_ |= byte << (56 - count_);
        count_ += 8;
    }
}

// No length may exceed kMaxCodeLength, as it indexes lengthCount. A code that leaves part of the
// code space unused is accepted; its free patterns show up later as symbols that match nothing.
bool buildPrefixCode(const uint8_t* lengths, uint32_t n, PrefixCode* code, StdString* why) {
    PrefixCode& c = *code;
    c.symbolCount = n;
    std::fill(std::begin(c.lengthCount), std::end(c.lengthCount), 0u);
    for (uint32_t s = 0; s < n; ++s)
        ++c.lengthCount[lengths[s]];
    c.lengthCount[0] = 0;
    uint32_t space = 0;  // in units of 2^-16 of the code space
    c.maxLength = 0;
    for (uint32_t length = 1; length <= kMaxCodeLength; ++length) {
        space += c.lengthCount[length] << (kMaxCodeLength - length);
        if (c.lengthCount[length] != 0) c.maxLength = length;
    }
    if (c.maxLength == 0) {
        *why = "uses no symbol";
        return false;
    }
    if (space > (1u << kMaxCodeLength)) {
        *why = "has code lengths that over-fill the code space";
        return false;
    }
    uint32_t next[kMaxCodeLength + 1];
    c.firstCode[1] = 0;
    c.firstIndex[1] = 0;
    for (uint32_t length = 1; length <= kMaxCodeLength; ++length) {
        // Codes of one length are consecutive, and the next length goes on from there with a zero
        // appended. For lengths 2, 1, 2 the symbol 1 gets code 0, then firstCode[2] = (0 + 1) << 1
        // = 2, so symbols 0 and 2 get 10 and 11.
        c.firstCode[length + 1] = (c.firstCode[length] + c.lengthCount[length]) << 1;
        if (length < kMaxCodeLength) c.firstIndex[length + 1] = c.firstIndex[length] + c.lengthCount[length];
        next[length] = c.firstIndex[length];
    }
    for (uint32_t s = 0; s < n; ++s)
        if (lengths[s] != 0) c.sorted[next[lengths[s]]++] = static_cast<uint16_t>(s);

    c.lookupBits = std::min(kMaxLookupBits, c.maxLength);
    // Zero marks a prefix with no short code; a real entry cannot be 0, since its low byte holds a
    // length of at least 1.
    std::fill(c.lookup, c.lookup + (size_t{1} << c.lookupBits), 0u);
    for (uint32_t length = 1; length <= c.lookupBits; ++length) {
        const uint32_t spread = c.lookupBits - length;
        for (uint32_t j = 0; j < c.lengthCount[length]; ++j) {
            const uint32_t symbol = c.sorted[c.firstIndex[length] + j];
            // A short code owns each slot that begins with it: code 0 of length 1 fills slots 0
            // and 1 of a 2-bit lookup.
            const uint32_t first = (c.firstCode[length] + j) << spread;
            std::fill(c.lookup + first, c.lookup + first + (1u << spread), (symbol << 8) | length);
        }
    }
    return true;
}

uint32_t longCodeEntry(const PrefixCode& code, uint64_t bits) {
    for (uint32_t length = code.lookupBits + 1; length <= code.maxLength; ++length) {
        // For a pattern below firstCode the unsigned subtraction wraps to a huge offset, so the
        // one comparison rejects both sides of the range.
        const uint32_t offset = static_cast<uint32_t>(bits >> (64 - length)) - code.firstCode[length];
        if (offset < code.lengthCount[length])
            return (uint32_t{code.sorted[code.firstIndex[length] + offset]} << 8) | length;
    }
    return 0;
}

bool readPrefixCode(BitReader& reader, uint32_t alphabet, const char* what, PrefixCode* code, StdString* why) {
    const uint32_t n = reader.read(14);
    if (n == 0) {
        *why = formatString("the %s table is empty", what);
        return false;
    }
    // Bounding the count by the alphabet keeps a decoded symbol within what the caller can index.
    if (n > kMaxTableSymbols || n > alphabet) {
        *why = formatString("the %s table has %u symbols; at most %u are possible", what, n,
                            std::min(alphabet, kMaxTableSymbols));
        return false;
    }
    const uint32_t sent = reader.read(5);
    if (sent < 1 || sent > kCodeLengthSymbols) {
        *why = formatString("the %s table sends %u code-length code lengths; 1 to 21 are possible", what, sent);
        return false;
    }
    uint8_t codeLengthLengths[kCodeLengthSymbols] = {};
    for (uint32_t i = 0; i < sent; ++i)
        codeLengthLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(reader.read(3));
    // The code-length code is built in the same record the table then takes.
    StdString reason;
    // The code-length code lives in *code until the lengths are all read; the second
    // buildPrefixCode then overwrites it.
    if (!buildPrefixCode(codeLengthLengths, kCodeLengthSymbols, code, &reason)) {
        *why = formatString("the code-length code of the %s table %s", what, reason.c_str());
        return false;
    }
    uint8_t lengths[kMaxTableSymbols];
    uint32_t known = 0;
    while (known < n) {
        uint32_t symbol = 0;
        if (!decodeSymbol(reader, *code, &symbol)) {
            *why = formatString("the code lengths of the %s table hold a bit pattern that matches no code", what);
            return false;
        }
        if (symbol <= kMaxCodeLength) {
            lengths[known++] = static_cast<uint8_t>(symbol);
            continue;
        }
        uint32_t run = 0;
        if (symbol == kZeroRunShort) run = 3 + reader.read(3);
        if (symbol == kZeroRunLong) run = 11 + reader.read(7);
        if (symbol == kRepeatShort) run = 3 + reader.read(2);
        if (symbol == kRepeatLong) run = 7 + reader.read(6);
        // known is below n here, so the subtraction cannot wrap, and the check keeps the fill
        // inside lengths.
        if (run > n - known) {
            *why = formatString("a run in the code lengths of the %s table passes its %u symbols", what, n);
            return false;
        }
        uint8_t value = 0;
        if (symbol == kRepeatShort || symbol == kRepeatLong) {
            if (known == 0 || lengths[known - 1] == 0) {
                *why = formatString("the code lengths of the %s table repeat a length where there is none", what);
                return false;
            }
            value = lengths[known - 1];
        }
        std::fill(lengths + known, lengths + known + run, value);
        known += run;
    }
    if (!buildPrefixCode(lengths, n, code, &reason)) {
        *why = formatString("the %s table %s", what, reason.c_str());
        return false;
    }
    return true;
}

}  // namespace engine::crunch
