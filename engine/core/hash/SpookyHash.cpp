/*
 * Computes a 128-bit hash whose two halves enter as seeds through hash1 and hash2 and leave
 * through the same pointers. spookyHash128 hands inputs below kSpookyShortLimit to
 * spookyHashShort, which works on four 64-bit variables; longer inputs use twelve variables and
 * 96-byte blocks. Both paths absorb whole blocks, then the leftover bytes with a length marker,
 * then a closing mix. The rotation counts and the order of the statements are part of the result,
 * so they must stay as they are.
 */
#include "core/hash/SpookyHash.h"

#include <bit>
#include <cstring>

namespace engine {

static_assert(std::endian::native == std::endian::little, "hash inputs are read as little-endian words");

namespace {

constexpr size_t kVarCount = 12;
// One 64-bit word for each state variable, 12 * 8 = 96 bytes, so that mix can add d[i] to s[i].
constexpr size_t kBlockSize = kVarCount * 8;
// Starts the state words that the two seeds do not fill.
constexpr uint64_t kConst = 0xdeadbeefdeadbeefull;

inline uint64_t rot(uint64_t x, int k) { return std::rotl(x, k); }

inline uint64_t load64(const uint8_t* p) {
    uint64_t value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

inline uint32_t load32(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

// Absorbs one block. Row i adds d[i] to s[i], then stirs it with the words at i + 1, i + 2, i + 10
// and i + 11, modulo 12. Rows cannot be reordered, because each reads words that earlier rows have
// changed.
inline void mix(const uint64_t* d, uint64_t* s) {
    s[0] += d[0];   s[2] ^= s[10];  s[11] ^= s[0];  s[0] = rot(s[0], 11);   s[11] += s[1];
    s[1] += d[1];   s[3] ^= s[11];  s[0] ^= s[1];   s[1] = rot(s[1], 32);   s[0] += s[2];
    s[2] += d[2];   s[4] ^= s[0];   s[1] ^= s[2];   s[2] = rot(s[2], 43);   s[1] += s[3];
    s[3] += d[3];   s[5] ^= s[1];   s[2] ^= s[3];   s[3] = rot(s[3], 31);   s[2] += s[4];
    s[4] += d[4];   s[6] ^= s[2];   s[3] ^= s[4];   s[4] = rot(s[4], 17);   s[3] += s[5];
    s[5] += d[5];   s[7] ^= s[3];   s[4] ^= s[5];   s[5] = rot(s[5], 28);   s[4] += s[6];
    s[6] += d[6];   s[8] ^= s[4];   s[5] ^= s[6];   s[6] = rot(s[6], 39);   s[5] += s[7];
    s[7] += d[7];   s[9] ^= s[5];   s[6] ^= s[7];   s[7] = rot(s[7], 57);   s[6] += s[8];
    s[8] += d[8];   s[10] ^= s[6];  s[7] ^= s[8];   s[8] = rot(s[8], 55);   s[7] += s[9];
    s[9] += d[9];   s[11] ^= s[7];  s[8] ^= s[9];   s[9] = rot(s[9], 54);   s[8] += s[10];
    s[10] += d[10]; s[0] ^= s[8];   s[9] ^= s[10];  s[10] = rot(s[10], 22); s[9] += s[11];
    s[11] += d[11]; s[1] ^= s[9];   s[10] ^= s[11]; s[11] = rot(s[11], 46); s[10] += s[0];
}

// One pass over the twelve words without new input; its last rows wrap round to h[0] and h[1], the
// words that become the result.
inline void endPartial(uint64_t* h) {
    h[11] += h[1];  h[2] ^= h[11];  h[1] = rot(h[1], 44);
    h[0] += h[2];   h[3] ^= h[0];   h[2] = rot(h[2], 15);
    h[1] += h[3];   h[4] ^= h[1];   h[3] = rot(h[3], 34);
    h[2] += h[4];   h[5] ^= h[2];   h[4] = rot(h[4], 21);
    h[3] += h[5];   h[6] ^= h[3];   h[5] = rot(h[5], 38);
    h[4] += h[6];   h[7] ^= h[4];   h[6] = rot(h[6], 33);
    h[5] += h[7];   h[8] ^= h[5];   h[7] = rot(h[7], 10);
    h[6] += h[8];   h[9] ^= h[6];   h[8] = rot(h[8], 13);
    h[7] += h[9];   h[10] ^= h[7];  h[9] = rot(h[9], 38);
    h[8] += h[10];  h[11] ^= h[8];  h[10] = rot(h[10], 53);
    h[9] += h[11];  h[0] ^= h[9];   h[11] = rot(h[11], 42);
    h[10] += h[0];  h[1] ^= h[10];  h[0] = rot(h[0], 54);
}

inline void end(const uint64_t* d, uint64_t* h) {
    // The last block goes in by addition alone; the three passes below do its mixing.
    for (size_t i = 0; i < kVarCount; ++i) h[i] += d[i];
    endPartial(h);
    endPartial(h);
    endPartial(h);
}

inline void shortMix(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3) {
    h2 = rot(h2, 50); h2 += h3; h0 ^= h2;
    h3 = rot(h3, 52); h3 += h0; h1 ^= h3;
    h0 = rot(h0, 30); h0 += h1; h2 ^= h0;
    h1 = rot(h1, 41); h1 += h2; h3 ^= h1;
    h2 = rot(h2, 54); h2 += h3; h0 ^= h2;
    h3 = rot(h3, 48); h3 += h0; h1 ^= h3;
    h0 = rot(h0, 38); h0 += h1; h2 ^= h0;
    h1 = rot(h1, 37); h1 += h2; h3 ^= h1;
    h2 = rot(h2, 62); h2 += h3; h0 ^= h2;
    h3 = rot(h3, 34); h3 += h0; h1 ^= h3;
    h0 = rot(h0, 5);  h0 += h1; h2 ^= h0;
    h1 = rot(h1, 36); h1 += h2; h3 ^= h1;
}

// The last two rows finish on h0 and h1, the pair that spookyHashShort returns.
inline void shortEnd(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3) {
    h3 ^= h2; h2 = rot(h2, 15); h3 += h2;
    h0 ^= h3; h3 = rot(h3, 52); h0 += h3;
    h1 ^= h0; h0 = rot(h0, 26); h1 += h0;
    h2 ^= h1; h1 = rot(h1, 51); h2 += h1;
    h3 ^= h2; h2 = rot(h2, 28); h3 += h2;
    h0 ^= h3; h3 = rot(h3, 9);  h0 += h3;
    h1 ^= h0; h0 = rot(h0, 47); h1 += h0;
    h2 ^= h1; h1 = rot(h1, 54); h2 += h1;
    h3 ^= h2; h2 = rot(h2, 32); h3 += h2;
    h0 ^= h3; h3 = rot(h3, 25); h0 += h3;
    h1 ^= h0; h0 = rot(h0, 63); h1 += h0;
}

}  // namespace

void spookyHashShort(const void* data, size_t length, uint64_t* hash1, uint64_t* hash2) {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t remainder = length % 32;
    uint64_t a = *hash1;
    uint64_t b = *hash2;
    uint64_t c = kConst;
    uint64_t d = kConst;

    // Shorter inputs go straight to the tail switch. Length 55 takes one 32-byte block, leaves 23,
    // takes 16 more here and leaves 7 for the switch.
    if (length > 15) {
        const uint8_t* blocksEnd = p + (length / 32) * 32;
        for (; p < blocksEnd; p += 32) {
            c += load64(p);
            d += load64(p + 8);
            shortMix(a, b, c, d);
            // Added after the mix, so these 16 bytes are stirred by the next shortMix or by
            // shortEnd.
            a += load64(p + 16);
            b += load64(p + 24);
        }
        if (remainder >= 16) {
            c += load64(p);
            d += load64(p + 8);
            shortMix(a, b, c, d);
            p += 16;
            remainder -= 16;
        }
    }

    // Only the low 8 bits of the length survive the shift, in the top byte of d: length 55 puts
    // 0x37 there. Tail bytes 8 to 14 go into the seven bytes below it.
    d += static_cast<uint64_t>(length) << 56;
    switch (remainder) {
        case 15: d += static_cast<uint64_t>(p[14]) << 48; [[fallthrough]];
        case 14: d += static_cast<uint64_t>(p[13]) << 40; [[fallthrough]];
        case 13: d += static_cast<uint64_t>(p[12]) << 32; [[fallthrough]];
        // Bytes 0 to 11 are read here as two whole words, so the fall-through from 13 to 15 ends
        // at this case.
        case 12:
            d += load32(p + 8);
            c += load64(p);
            break;
        case 11: d += static_cast<uint64_t>(p[10]) << 16; [[fallthrough]];
        case 10: d += static_cast<uint64_t>(p[9]) << 8; [[fallthrough]];
        case 9: d += static_cast<uint64_t>(p[8]); [[fallthrough]];
        case 8: c += load64(p); break;
        case 7: c += static_cast<uint64_t>(p[6]) << 48; [[fallthrough]];
        case 6: c += static_cast<uint64_t>(p[5]) << 40; [[fallthrough]];
        case 5: c += static_cast<uint64_t>(p[4]) << 32; [[fallthrough]];
        case 4: c += load32(p); break;
        case 3: c += static_cast<uint64_t>(p[2]) << 16; [[fallthrough]];
        case 2: c += static_cast<uint64_t>(p[1]) << 8; [[fallthrough]];
        case 1: c += static_cast<uint64_t>(p[0]); break;
        default:
            // No bytes are left, as for length 0, 16 or 32, so the constant takes the place of
            // tail data.
            c += kConst;
            d += kConst;
            break;
    }
    shortEnd(a, b, c, d);
    *hash1 = a;
    *hash2 = b;
}

void spookyHash128(const void* data, size_t length, uint64_t* hash1, uint64_t* hash2) {
    if (length < kSpookyShortLimit) {
        spookyHashShort(data, length, hash1, hash2);
        return;
    }
    uint64_t h[kVarCount];
    // Seed, seed and constant repeat through the twelve words.
    h[0] = h[3] = h[6] = h[9] = *hash1;
    h[1] = h[4] = h[7] = h[10] = *hash2;
    h[2] = h[5] = h[8] = h[11] = kConst;

    const auto* p = static_cast<const uint8_t*>(data);
    const size_t wholeBlocks = length / kBlockSize;
    uint64_t block[kVarCount];
    for (size_t i = 0; i < wholeBlocks; ++i) {
        // The copy gives mix properly aligned words wherever the data starts.
        std::memcpy(block, p, kBlockSize);
        mix(block, h);
        p += kBlockSize;
    }

    // The last partial block is zero-padded and carries its length in its last byte.
    const size_t remainder = length - wholeBlocks * kBlockSize;
    std::memset(block, 0, kBlockSize);
    std::memcpy(block, p, remainder);
    // The remainder is at most 95, so data ends at index 94 or earlier and never reaches this
    // byte. Length 1000 gives 10 blocks and a marker of 40. With no remainder, a block of zeros
    // still goes through end.
    reinterpret_cast<uint8_t*>(block)[kBlockSize - 1] = static_cast<uint8_t>(remainder);
    end(block, h);
    *hash1 = h[0];
    *hash2 = h[1];
}

}  // namespace engine
