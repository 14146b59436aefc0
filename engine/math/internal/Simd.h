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
