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

// `to` is 32-byte aligned; returns the bytes copied.
__attribute__((target("avx"))) size_t streamAvx(uint8_t* to, const uint8_t* from, size_t count) {
    size_t done = 0;
    for (; count - done >= 128; done += 128) {
        __m256i v[4];
        for (int k = 0; k < 4; ++k) v[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + done + 32 * k));
        for (int k = 0; k < 4; ++k) _mm256_stream_si256(reinterpret_cast<__m256i*>(to + done + 32 * k), v[k]);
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
        // Ordinary stores up to the destination's first 32-byte boundary.
        const size_t head = (size_t(0) - reinterpret_cast<uintptr_t>(to)) & 31;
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
