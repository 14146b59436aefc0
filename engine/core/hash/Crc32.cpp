#include "core/hash/Crc32.h"

#include <array>

#include "platform/Cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ENGINE_CRC_HAS_CLMUL 1
#else
#define ENGINE_CRC_HAS_CLMUL 0
#endif

namespace engine {

namespace {

constexpr size_t kSlices = 16;

// Slicing tables: table 0 is the classic byte table; table k advances a byte
// that sits k positions earlier, so sixteen bytes fold in one step.
constexpr std::array<std::array<uint32_t, 256>, kSlices> makeTables() {
    std::array<std::array<uint32_t, 256>, kSlices> tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        tables[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
        for (size_t k = 1; k < kSlices; ++k) {
            tables[k][i] = tables[0][tables[k - 1][i] & 0xFF] ^ (tables[k - 1][i] >> 8);
        }
    }
    return tables;
}

constexpr auto kTables = makeTables();
static_assert(kTables[0][1] == 0x77073096u, "reflected CRC-32 table");

// Four bytes as a little-endian word, from any alignment.
inline uint32_t load32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

#if ENGINE_CRC_HAS_CLMUL

// Below this the set-up and the final reduction cost more than the tables.
constexpr size_t kClmulMinimumLength = 64;

constexpr unsigned kLeaf1EcxPclmulqdq = 1;
constexpr unsigned kLeaf1EcxSse41 = 19;

// Carry-less multiply is an identification bit that the shared feature record
// does not carry, and the hashes sit below that record: both bits are read from
// the processor once here. The reduction also uses SSE4.1.
bool clmulAvailable() {
    static const bool available = [] {
        if (platform::cpuid(0).eax < 1) return false;
        const uint32_t ecx = platform::cpuid(1).ecx;
        return ((ecx >> kLeaf1EcxPclmulqdq) & 1u) != 0 && ((ecx >> kLeaf1EcxSse41) & 1u) != 0;
    }();
    return available;
}

// One 128-bit lane moved forward by 128 bits and combined with the next block.
__attribute__((target("pclmul,sse4.1"), always_inline)) inline __m128i foldInto(__m128i value, __m128i next,
                                                                               __m128i constants) {
    const __m128i lowProduct = _mm_clmulepi64_si128(value, constants, 0x00);
    const __m128i highProduct = _mm_clmulepi64_si128(value, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(highProduct, lowProduct), next);
}

// Folds 64 bytes per step in four independent 128-bit lanes, then folds the
// lanes into one, the remaining 16-byte blocks into it, and reduces to 32 bits
// (Barrett). The constants are powers of x modulo the CRC-32 polynomial in the
// bit-reflected domain: x^(512+32), x^(512-32) for the four-lane fold,
// x^(128+32), x^(128-32) for the single-lane fold, x^64 for the 64-bit step,
// and the polynomial with its Barrett quotient. `length` is at least 64 and a
// multiple of 16; `crc` is the running value, as in crcUpdate.
__attribute__((target("pclmul,sse4.1"))) uint32_t crcFoldClmul(uint32_t crc, const uint8_t* p, size_t length) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596ll, 0x0154442bd4ll);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009ell, 0x01751997d0ll);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124ll);
    const __m128i polyMu = _mm_set_epi64x(0x01f7011641ll, 0x01db710641ll);
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);

    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
    p += 64;
    length -= 64;

    while (length >= 64) {
        const __m128i y1 = _mm_clmulepi64_si128(x1, k1k2, 0x00);
        const __m128i y2 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
        const __m128i y3 = _mm_clmulepi64_si128(x3, k1k2, 0x00);
        const __m128i y4 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k1k2, 0x11);
        x2 = _mm_clmulepi64_si128(x2, k1k2, 0x11);
        x3 = _mm_clmulepi64_si128(x3, k1k2, 0x11);
        x4 = _mm_clmulepi64_si128(x4, k1k2, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, y1), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, y2), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, y3), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, y4), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
        p += 64;
        length -= 64;
    }

    x1 = foldInto(x1, x2, k3k4);
    x1 = foldInto(x1, x3, k3k4);
    x1 = foldInto(x1, x4, k3k4);
    while (length >= 16) {
        x1 = foldInto(x1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), k3k4);
        p += 16;
        length -= 16;
    }

    // 128 bits to 64, then to the 32-bit remainder.
    __m128i t = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
    t = _mm_srli_si128(x1, 4);
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00);
    x1 = _mm_xor_si128(x1, t);

    t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), polyMu, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), polyMu, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

#endif  // ENGINE_CRC_HAS_CLMUL

}  // namespace

const uint32_t* crcTable() { return kTables[0].data(); }

uint32_t crcUpdateWithTables(uint32_t crc, const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    // Sixteen bytes at a time give the same result as the byte loop below.
    while (length >= kSlices) {
        const uint32_t low = crc ^ load32(p);
        const uint32_t w1 = load32(p + 4), w2 = load32(p + 8), w3 = load32(p + 12);
        crc = kTables[15][low & 0xFF] ^ kTables[14][(low >> 8) & 0xFF] ^ kTables[13][(low >> 16) & 0xFF] ^
              kTables[12][low >> 24] ^ kTables[11][w1 & 0xFF] ^ kTables[10][(w1 >> 8) & 0xFF] ^
              kTables[9][(w1 >> 16) & 0xFF] ^ kTables[8][w1 >> 24] ^ kTables[7][w2 & 0xFF] ^
              kTables[6][(w2 >> 8) & 0xFF] ^ kTables[5][(w2 >> 16) & 0xFF] ^ kTables[4][w2 >> 24] ^
              kTables[3][w3 & 0xFF] ^ kTables[2][(w3 >> 8) & 0xFF] ^ kTables[1][(w3 >> 16) & 0xFF] ^
              kTables[0][w3 >> 24];
        p += kSlices;
        length -= kSlices;
    }
    while (length--) crc = kTables[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t crcUpdate(uint32_t crc, const void* data, size_t length) {
#if ENGINE_CRC_HAS_CLMUL
    if (length >= kClmulMinimumLength && clmulAvailable()) {
        const size_t folded = length & ~size_t{15};
        crc = crcFoldClmul(crc, static_cast<const uint8_t*>(data), folded);
        return crcUpdateWithTables(crc, static_cast<const uint8_t*>(data) + folded, length - folded);
    }
#endif
    return crcUpdateWithTables(crc, data, length);
}

}  // namespace engine
