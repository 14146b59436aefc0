#include "objects/serialize/StreamingCopy.h"

#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__) && defined(__GNUC__)
#include <immintrin.h>
#define ENGINE_STREAMING_STORES 1
#else
#define ENGINE_STREAMING_STORES 0
#endif

namespace engine {

#if ENGINE_STREAMING_STORES
namespace {

// `to` is 64-byte aligned; returns the bytes copied (all but the last < 32).
//
// The span is copied in blocks of four quarters side by side, 128 bytes of
// each quarter per step, with the lines two and three steps ahead prefetched;
// a quarter is 4 KiB, or for the last block of a span a quarter of what is
// left. Measured on 64 MiB transfers: one forward stream without prefetches
// ran at half the speed of the library's own large copy, two streams with
// prefetches at 0.93x, four at 0.96-1.0x. Prefetching each line once (two
// lines per quarter and step) was 25% slower than the two overlapping hints
// here, and so were six or eight. Each step stores two whole lines of each
// quarter, so every line leaves the write-combining buffers full.
__attribute__((target("avx"))) size_t streamAvx(uint8_t* to, const uint8_t* from, size_t count) {
    constexpr size_t kQuarter = 4096;
    constexpr size_t kStep = 128;
    constexpr size_t kAhead = 2 * kStep;
    size_t done = 0;
    while (count - done >= 4 * kStep) {
        const size_t left = count - done;
        const size_t quarter = left >= 4 * kQuarter ? kQuarter : left / 4 / kStep * kStep;
        const uint8_t* in[4];
        uint8_t* out[4];
        for (size_t w = 0; w < 4; ++w) {
            in[w] = from + done + w * quarter;
            out[w] = to + done + w * quarter;
        }
        for (size_t i = 0; i < quarter; i += kStep) {
            // A hint past the end of the span is harmless: prefetches never fault.
            for (size_t w = 0; w < 4; ++w) {
                for (size_t line = 0; line < 4; ++line) {
                    _mm_prefetch(reinterpret_cast<const char*>(in[w] + i + kAhead + 64 * line), _MM_HINT_T0);
                }
            }
            __m256i v[16];
            for (size_t w = 0; w < 4; ++w) {
                for (size_t k = 0; k < 4; ++k) {
                    v[4 * w + k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[w] + i + 32 * k));
                }
            }
            for (size_t w = 0; w < 4; ++w) {
                for (size_t k = 0; k < 4; ++k) {
                    _mm256_stream_si256(reinterpret_cast<__m256i*>(out[w] + i + 32 * k), v[4 * w + k]);
                }
            }
        }
        done += 4 * quarter;
    }
    for (; count - done >= 32; done += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + done));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(to + done), v);
    }
    return done;
}

// `to` is 16-byte aligned; returns the bytes copied.
size_t streamSse2(uint8_t* to, const uint8_t* from, size_t count) {
    size_t done = 0;
    for (; count - done >= 64; done += 64) {
        __m128i v[4];
        for (int k = 0; k < 4; ++k) v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + done + 16 * k));
        for (int k = 0; k < 4; ++k) _mm_stream_si128(reinterpret_cast<__m128i*>(to + done + 16 * k), v[k]);
    }
    return done;
}

bool hasAvx() {
    static const bool has = __builtin_cpu_supports("avx");
    return has;
}

}  // namespace
#endif

void copyBytes(void* destination, const void* source, size_t count, bool streaming) {
#if ENGINE_STREAMING_STORES
    if (streaming && count >= 256) {
        uint8_t* to = static_cast<uint8_t*>(destination);
        const uint8_t* from = static_cast<const uint8_t*>(source);
        // Ordinary stores up to the destination's first line boundary.
        const size_t head = (size_t(0) - reinterpret_cast<uintptr_t>(to)) & 63;
        std::memcpy(to, from, head);
        to += head;
        from += head;
        count -= head;
        const size_t done = hasAvx() ? streamAvx(to, from, count) : streamSse2(to, from, count);
        std::memcpy(to + done, from + done, count - done);
        return;
    }
#else
    (void)streaming;
#endif
    std::memcpy(destination, source, count);
}

void finishStreamingCopies() {
#if ENGINE_STREAMING_STORES
    _mm_sfence();
#endif
}

}  // namespace engine
