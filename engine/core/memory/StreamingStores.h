#pragma once
// Stores that bypass the caches, for memory that other processors read next
// while the writing one does not soon: a line written this way goes to
// memory without first being taken from whichever caches hold it, which on
// a machine whose processors are far apart costs more than the store. The
// stores are weakly ordered: streamingStoresDone must run before anything
// tells another thread the data is written, and a later ordinary store to
// the same memory by the same thread sees the streamed one.

#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace engine {

// Copies `bytes` (a multiple of 8) from `from` to `to`, both aligned to 8.
inline void copyBypassingCaches(void* to, const void* from, size_t bytes) {
#if defined(__x86_64__)
    auto* target = static_cast<long long*>(to);
    const auto* source = static_cast<const long long*>(from);
    for (size_t word = 0; word < bytes / 8; ++word) _mm_stream_si64(target + word, source[word]);
#elif defined(__i386__)
    auto* target = static_cast<int*>(to);
    const auto* source = static_cast<const int*>(from);
    for (size_t word = 0; word < bytes / 4; ++word) _mm_stream_si32(target + word, source[word]);
#else
    std::memcpy(to, from, bytes);
#endif
}

// Orders the streamed stores before the thread's later stores.
inline void streamingStoresDone() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_sfence();
#endif
}

}  // namespace engine
