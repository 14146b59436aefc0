/*
 * Computes three MurmurHash variants, each over a whole byte range in one call with no state kept
 * between calls. Each variant mixes full words into h (8 bytes for murmurHash64A, 4 for the
 * others), then the leftover bytes, then runs closing shifts and multiplies that spread the last
 * input over the result. The length is mixed in at the start by murmurHash64A and near the end by
 * the other two.
 */
#include "core/hash/MurmurHash.h"

#include <bit>
#include <cstring>

namespace engine {

static_assert(std::endian::native == std::endian::little, "hash inputs are read as little-endian words");

namespace {

// memcpy reads the word from any address without breaking alignment or aliasing rules.
uint32_t load32(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

uint64_t load64(const uint8_t* p) {
    uint64_t value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

constexpr uint32_t kMix2 = 0x5bd1e995;

// Scrambles k on its own, then multiplies h before k joins it, which makes the result depend on
// the order of the words.
inline void mix2A(uint32_t& h, uint32_t k) {
    k *= kMix2;
    k ^= k >> 24;
    k *= kMix2;
    h *= kMix2;
    h ^= k;
}

}  // namespace

uint32_t murmurHash2A(const void* data, size_t length, uint32_t seed) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint32_t mixedLength = static_cast<uint32_t>(length);
    uint32_t h = seed;
    size_t left = length;
    while (left >= 4) {
        mix2A(h, load32(bytes));
        bytes += 4;
        left -= 4;
    }
    uint32_t tail = 0;
    switch (left) {
        // The cases fall through to collect the lower bytes: leftover bytes 01 02 03 give
        // 0x030201.
        case 3: tail ^= static_cast<uint32_t>(bytes[2]) << 16; [[fallthrough]];
        case 2: tail ^= static_cast<uint32_t>(bytes[1]) << 8; [[fallthrough]];
        case 1: tail ^= bytes[0]; break;
        default: break;
    }
    // The tail word and the length are mixed even when there is no tail.
    mix2A(h, tail);
    mix2A(h, mixedLength);
    h ^= h >> 13;
    h *= kMix2;
    h ^= h >> 15;
    return h;
}

uint64_t murmurHash64A(const void* data, size_t length, uint64_t seed) {
    constexpr uint64_t m = 0xc6a4a7935bd1e995ull;
    constexpr int r = 47;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The narrowing and sign extension matter from 2^31 up: length 0x80000000 enters as
    // 0xFFFFFFFF80000000.
    const int32_t signedLength = static_cast<int32_t>(length);
    uint64_t h = seed ^ (static_cast<uint64_t>(static_cast<int64_t>(signedLength)) * m);
    const size_t blocks = length / 8;
    for (size_t i = 0; i < blocks; ++i) {
        uint64_t k = load64(bytes + i * 8);
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }
    const uint8_t* tail = bytes + blocks * 8;
    switch (length & 7) {
        case 7: h ^= static_cast<uint64_t>(tail[6]) << 48; [[fallthrough]];
        case 6: h ^= static_cast<uint64_t>(tail[5]) << 40; [[fallthrough]];
        case 5: h ^= static_cast<uint64_t>(tail[4]) << 32; [[fallthrough]];
        case 4: h ^= static_cast<uint64_t>(tail[3]) << 24; [[fallthrough]];
        case 3: h ^= static_cast<uint64_t>(tail[2]) << 16; [[fallthrough]];
        case 2: h ^= static_cast<uint64_t>(tail[1]) << 8; [[fallthrough]];
        case 1:
            h ^= static_cast<uint64_t>(tail[0]);
            // This multiply belongs to the leftover bytes; a length divisible by 8 skips it.
            h *= m;
            break;
        default: break;
    }
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

void murmurHash3x86_32(const void* data, size_t length, uint32_t seed, void* out) {
    constexpr uint32_t c1 = 0xcc9e2d51;
    constexpr uint32_t c2 = 0x1b873593;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const size_t blocks = length / 4;
    uint32_t h = seed;
    for (size_t i = 0; i < blocks; ++i) {
        uint32_t k = load32(bytes + i * 4);
        k *= c1;
        k = std::rotl(k, 15);
        k *= c2;
        h ^= k;
        h = std::rotl(h, 13);
        h = h * 5 + 0xe6546b64;
    }
    const uint8_t* tail = bytes + blocks * 4;
    uint32_t k = 0;
    switch (length & 3) {
        case 3: k ^= static_cast<uint32_t>(tail[2]) << 16; [[fallthrough]];
        case 2: k ^= static_cast<uint32_t>(tail[1]) << 8; [[fallthrough]];
        case 1:
            k ^= tail[0];
            k *= c1;
            k = std::rotl(k, 15);
            k *= c2;
            // Leftover bytes are only xored in, without the rotation and the h * 5 step that full
            // words get.
            h ^= k;
            break;
        default: break;
    }
    // The length separates inputs with equal k: leftover bytes 00 and 00 00 both give k = 0.
    h ^= static_cast<uint32_t>(length);
    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    h *= 0xc2b2ae35;
    h ^= h >> 16;
    std::memcpy(out, &h, sizeof(h));
}

}  // namespace engine
