/*
 * Tests four boxes against a list until one pair overlaps, through one of two bodies picked at
 * compile time: with SSE2 the four lanes are compared together, otherwise one by one. Both read
 * the same x, y and z rows of four floats and keep no state, so a change to the comparison in one
 * body belongs in the other too.
 */
#include "core/bits/BoxOverlap.h"

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define ENGINE_BOX_OVERLAP_SSE 1
#endif

namespace engine {

#if defined(ENGINE_BOX_OVERLAP_SSE)

bool anyBoxOverlaps4(const float centres[12], const float halfExtents[12], const OverlapBox* boxes, int32_t count) {
    if (!boxes || count <= 0) return false;
    const __m128 cx = _mm_loadu_ps(centres + 0);
    const __m128 cy = _mm_loadu_ps(centres + 4);
    const __m128 cz = _mm_loadu_ps(centres + 8);
    const __m128 ex = _mm_loadu_ps(halfExtents + 0);
    const __m128 ey = _mm_loadu_ps(halfExtents + 4);
    const __m128 ez = _mm_loadu_ps(halfExtents + 8);
    // Clearing the sign bit gives the absolute value, as fabs does in the scalar body.
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    for (int32_t i = 0; i < count; ++i) {
        const OverlapBox& box = boxes[i];
        __m128 dx = _mm_and_ps(_mm_sub_ps(cx, _mm_set1_ps(box.centre[0])), absMask);
        __m128 dy = _mm_and_ps(_mm_sub_ps(cy, _mm_set1_ps(box.centre[1])), absMask);
        __m128 dz = _mm_and_ps(_mm_sub_ps(cz, _mm_set1_ps(box.centre[2])), absMask);
        __m128 inX = _mm_cmple_ps(dx, _mm_add_ps(ex, _mm_set1_ps(box.halfExtent[0])));
        __m128 inY = _mm_cmple_ps(dy, _mm_add_ps(ey, _mm_set1_ps(box.halfExtent[1])));
        __m128 inZ = _mm_cmple_ps(dz, _mm_add_ps(ez, _mm_set1_ps(box.halfExtent[2])));
        // A lane's bit survives only if all three axes passed, so any non-zero mask is a hit.
        if (_mm_movemask_ps(_mm_and_ps(_mm_and_ps(inX, inY), inZ)) != 0) return true;
    }
    return false;
}

#else

bool anyBoxOverlaps4(const float centres[12], const float halfExtents[12], const OverlapBox* boxes, int32_t count) {
    if (!boxes || count <= 0) return false;
    for (int32_t i = 0; i < count; ++i) {
        const OverlapBox& box = boxes[i];
        for (int lane = 0; lane < 4; ++lane) {
            bool overlaps = true;
            for (int axis = 0; axis < 3 && overlaps; ++axis) {
                // Each axis is a row of four: lane 2 on y reads index 1 * 4 + 2 = 6.
                float distance = std::fabs(centres[axis * 4 + lane] - box.centre[axis]);
                overlaps = distance <= halfExtents[axis * 4 + lane] + box.halfExtent[axis];
            }
            if (overlaps) return true;
        }
    }
    return false;
}

#endif

}  // namespace engine
