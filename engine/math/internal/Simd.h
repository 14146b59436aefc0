#pragma once
// Selects the four-lane float path. SSE2 is part of every x86-64 target; other
// targets take the scalar code beside each SSE block, which gives the same results
// up to float rounding.

#if defined(__SSE2__) && !defined(ENGINE_MATH_FORCE_SCALAR)
#include <emmintrin.h>
#define ENGINE_MATH_SSE 1
#else
#define ENGINE_MATH_SSE 0
#endif

#if ENGINE_MATH_SSE
namespace engine::simd {

// Four floats at any float alignment, typed as floats. _mm_storeu_ps writes
// through a type that may alias anything, so after it the compiler reloads every
// pointer and size the caller's loop keeps in memory (a vector's data pointer, a
// count); a store of this type is known to change floats only.
#if defined(__GNUC__)
typedef float UnalignedFloat4 __attribute__((vector_size(16), aligned(4)));

inline void storeFloat4(float* destination, __m128 value) {
    *reinterpret_cast<UnalignedFloat4*>(destination) = value;
}
#else
inline void storeFloat4(float* destination, __m128 value) { _mm_storeu_ps(destination, value); }
#endif

}  // namespace engine::simd
#endif
