#include "math/internal/MatrixInverse.h"

#include <cmath>
#include <utility>

#include "math/internal/Simd.h"

namespace engine {

namespace {

#if ENGINE_MATH_SSE

// One row of [M | I]: the matrix part in lo, the identity part in hi.
struct EliminationRow {
    __m128 lo, hi;
};

template <int kLane>
inline __m128 splatLane(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(kLane, kLane, kLane, kLane));
}

// Swaps a and b where mask is set (all lanes alike), without a branch.
inline void swapWhere(__m128 mask, EliminationRow& a, EliminationRow& b) {
    __m128 lo = _mm_and_ps(_mm_xor_ps(a.lo, b.lo), mask);
    __m128 hi = _mm_and_ps(_mm_xor_ps(a.hi, b.hi), mask);
    a.lo = _mm_xor_ps(a.lo, lo);
    b.lo = _mm_xor_ps(b.lo, lo);
    a.hi = _mm_xor_ps(a.hi, hi);
    b.hi = _mm_xor_ps(b.hi, hi);
}

inline void subtractScaled(EliminationRow& row, const EliminationRow& pivotRow, __m128 factor) {
    row.lo = _mm_sub_ps(row.lo, _mm_mul_ps(factor, pivotRow.lo));
    row.hi = _mm_sub_ps(row.hi, _mm_mul_ps(factor, pivotRow.hi));
}

// Moves the row with the largest |entry| of column kPivot into place, comparing
// neighbours from the bottom up, then clears the column below the pivot.
// Returns 1/pivot in every lane and marks an exactly zero pivot in zeroPivots;
// the caller checks that mark once at the end instead of branching per step.
template <int kPivot>
inline __m128 eliminateColumn(EliminationRow (&rows)[4], __m128& zeroPivots) {
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
#pragma GCC unroll 4
    for (int row = 3; row > kPivot; --row) {
        __m128 lower = _mm_and_ps(splatLane<kPivot>(rows[row].lo), absMask);
        __m128 upper = _mm_and_ps(splatLane<kPivot>(rows[row - 1].lo), absMask);
        swapWhere(_mm_cmpgt_ps(lower, upper), rows[row], rows[row - 1]);
    }
    __m128 pivot = splatLane<kPivot>(rows[kPivot].lo);
    zeroPivots = _mm_or_ps(zeroPivots, _mm_cmpeq_ps(pivot, _mm_setzero_ps()));
#pragma GCC unroll 4
    for (int row = kPivot + 1; row < 4; ++row) {
        subtractScaled(rows[row], rows[kPivot], _mm_div_ps(splatLane<kPivot>(rows[row].lo), pivot));
    }
    return _mm_div_ps(_mm_set1_ps(1.0f), pivot);
}

// Clears the pivot column above the pivot and normalises the pivot row. The
// rows above subtract the unscaled pivot row, so they need not wait for its scaling.
template <int kPivot>
inline void substituteBack(EliminationRow (&rows)[4], __m128 inverse) {
#pragma GCC unroll 4
    for (int row = 0; row < kPivot; ++row) {
        subtractScaled(rows[row], rows[kPivot], _mm_mul_ps(splatLane<kPivot>(rows[row].lo), inverse));
    }
    rows[kPivot].lo = _mm_mul_ps(rows[kPivot].lo, inverse);
    rows[kPivot].hi = _mm_mul_ps(rows[kPivot].hi, inverse);
}

#endif

}  // namespace

bool invertByElimination(const Matrix4x4& in, Matrix4x4& out) {
#if ENGINE_MATH_SSE
    __m128 c0 = _mm_loadu_ps(in.m), c1 = _mm_loadu_ps(in.m + 4);
    __m128 c2 = _mm_loadu_ps(in.m + 8), c3 = _mm_loadu_ps(in.m + 12);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    EliminationRow rows[4] = {{c0, _mm_setr_ps(1, 0, 0, 0)},
                              {c1, _mm_setr_ps(0, 1, 0, 0)},
                              {c2, _mm_setr_ps(0, 0, 1, 0)},
                              {c3, _mm_setr_ps(0, 0, 0, 1)}};
    // After an exactly zero pivot the remaining steps compute garbage that is thrown away.
    __m128 zeroPivots = _mm_setzero_ps();
    __m128 inverse0 = eliminateColumn<0>(rows, zeroPivots);
    __m128 inverse1 = eliminateColumn<1>(rows, zeroPivots);
    __m128 inverse2 = eliminateColumn<2>(rows, zeroPivots);
    __m128 inverse3 = eliminateColumn<3>(rows, zeroPivots);
    if (_mm_movemask_ps(zeroPivots) != 0) {
        out.setZero();
        return false;
    }
    substituteBack<3>(rows, inverse3);
    substituteBack<2>(rows, inverse2);
    substituteBack<1>(rows, inverse1);
    substituteBack<0>(rows, inverse0);
    __m128 r0 = rows[0].hi, r1 = rows[1].hi, r2 = rows[2].hi, r3 = rows[3].hi;
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(out.m, r0);
    _mm_storeu_ps(out.m + 4, r1);
    _mm_storeu_ps(out.m + 8, r2);
    _mm_storeu_ps(out.m + 12, r3);
    return true;
#else
    // Four rows of eight floats; swapping rows swaps pointers.
    alignas(16) float storage[4][8];
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            storage[row][column] = in.m[4 * column + row];
            storage[row][4 + column] = row == column ? 1.0f : 0.0f;
        }
    }
    float* rows[4] = {storage[0], storage[1], storage[2], storage[3]};
    auto subtractScaled = [](float* row, const float* pivotRow, float factor) {
        for (int j = 0; j < 8; ++j) {
            if (pivotRow[j] != 0.0f) {
                row[j] -= factor * pivotRow[j];
            }
        }
    };
    for (int pivot = 0; pivot < 4; ++pivot) {
        for (int row = 3; row > pivot; --row) {
            if (std::fabs(rows[row][pivot]) > std::fabs(rows[row - 1][pivot])) {
                std::swap(rows[row], rows[row - 1]);
            }
        }
        float pivotValue = rows[pivot][pivot];
        if (pivotValue == 0.0f) {
            out.setZero();
            return false;
        }
        for (int row = pivot + 1; row < 4; ++row) {
            subtractScaled(rows[row], rows[pivot], rows[row][pivot] / pivotValue);
        }
    }
    for (int pivot = 3; pivot >= 0; --pivot) {
        float* pivotRow = rows[pivot];
        float inverse = 1.0f / pivotRow[pivot];
        for (int j = 0; j < 8; ++j) {
            pivotRow[j] *= inverse;
        }
        for (int row = pivot - 1; row >= 0; --row) {
            subtractScaled(rows[row], pivotRow, rows[row][pivot]);
        }
    }
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            out.m[4 * column + row] = rows[row][4 + column];
        }
    }
    return true;
#endif
}

#if ENGINE_MATH_SSE

namespace {

template <int kX, int kY, int kZ, int kW>
inline __m128 swizzle(__m128 v) {
    return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), _MM_SHUFFLE(kW, kZ, kY, kX)));
}

template <int kX, int kY, int kZ, int kW>
inline __m128 shuffle(__m128 a, __m128 b) {
    return _mm_shuffle_ps(a, b, _MM_SHUFFLE(kW, kZ, kY, kX));
}

// 2x2 blocks held as (m00, m01, m10, m11) in one register.
inline __m128 multiply2x2(__m128 a, __m128 b) {
    return _mm_add_ps(_mm_mul_ps(a, swizzle<0, 3, 0, 3>(b)),
                      _mm_mul_ps(swizzle<1, 0, 3, 2>(a), swizzle<2, 1, 2, 1>(b)));
}

// adj(a)·b.
inline __m128 adjugateMultiply2x2(__m128 a, __m128 b) {
    return _mm_sub_ps(_mm_mul_ps(swizzle<3, 3, 0, 0>(a), b),
                      _mm_mul_ps(swizzle<1, 1, 2, 2>(a), swizzle<2, 3, 0, 1>(b)));
}

// a·adj(b).
inline __m128 multiplyAdjugate2x2(__m128 a, __m128 b) {
    return _mm_sub_ps(_mm_mul_ps(a, swizzle<3, 0, 3, 0>(b)),
                      _mm_mul_ps(swizzle<1, 0, 3, 2>(a), swizzle<2, 1, 2, 1>(b)));
}

// Inlined into Matrix4x4::invert, which runs in transform and culling loops.
inline bool tryCofactorInverse(const Matrix4x4& in, Matrix4x4& out) {
    // The block formulas are written for rows. Applied to the stored columns they
    // invert the transpose, whose rows are the columns of the inverse: the results
    // are stored as they come.
    const __m128 rows[4] = {_mm_loadu_ps(in.m), _mm_loadu_ps(in.m + 4), _mm_loadu_ps(in.m + 8),
                            _mm_loadu_ps(in.m + 12)};
    // The 2x2 blocks of [A B; C D].
    const __m128 a = _mm_movelh_ps(rows[0], rows[1]);
    const __m128 b = _mm_movehl_ps(rows[1], rows[0]);
    const __m128 c = _mm_movelh_ps(rows[2], rows[3]);
    const __m128 d = _mm_movehl_ps(rows[3], rows[2]);

    // (|A|, |B|, |C|, |D|).
    const __m128 blockDeterminants =
        _mm_sub_ps(_mm_mul_ps(shuffle<0, 2, 0, 2>(rows[0], rows[2]), shuffle<1, 3, 1, 3>(rows[1], rows[3])),
                   _mm_mul_ps(shuffle<1, 3, 1, 3>(rows[0], rows[2]), shuffle<0, 2, 0, 2>(rows[1], rows[3])));
    const __m128 detA = swizzle<0, 0, 0, 0>(blockDeterminants);
    const __m128 detB = swizzle<1, 1, 1, 1>(blockDeterminants);
    const __m128 detC = swizzle<2, 2, 2, 2>(blockDeterminants);
    const __m128 detD = swizzle<3, 3, 3, 3>(blockDeterminants);

    const __m128 dc = adjugateMultiply2x2(d, c);  // adj(D)·C
    const __m128 ab = adjugateMultiply2x2(a, b);  // adj(A)·B
    // The adjugates of the inverse's four blocks.
    __m128 x = _mm_sub_ps(_mm_mul_ps(detD, a), multiply2x2(b, dc));
    __m128 w = _mm_sub_ps(_mm_mul_ps(detA, d), multiply2x2(c, ab));
    __m128 y = _mm_sub_ps(_mm_mul_ps(detB, c), multiplyAdjugate2x2(d, ab));
    __m128 z = _mm_sub_ps(_mm_mul_ps(detC, b), multiplyAdjugate2x2(a, dc));

    // |M| = |A|·|D| + |B|·|C| − trace(adj(A)·B·adj(D)·C).
    __m128 trace = _mm_mul_ps(ab, swizzle<0, 2, 1, 3>(dc));
    trace = _mm_add_ps(trace, swizzle<1, 0, 3, 2>(trace));
    trace = _mm_add_ps(trace, swizzle<2, 3, 0, 1>(trace));
    const __m128 det = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(detA, detD), _mm_mul_ps(detB, detC)), trace);

    // The sign pattern of a 2x2 adjugate, folded into 1/|M|.
    const __m128 inverseDet = _mm_div_ps(_mm_setr_ps(1.0f, -1.0f, -1.0f, 1.0f), det);
    x = _mm_mul_ps(x, inverseDet);
    y = _mm_mul_ps(y, inverseDet);
    z = _mm_mul_ps(z, inverseDet);
    w = _mm_mul_ps(w, inverseDet);
    const __m128 inverse[4] = {shuffle<3, 1, 3, 1>(x, y), shuffle<2, 0, 2, 0>(x, y), shuffle<3, 1, 3, 1>(z, w),
                               shuffle<2, 0, 2, 0>(z, w)};

    // Kept only for a clearly regular matrix: |det| at least kInverseMinimumRegularity
    // times the product of the column lengths (the largest |det| those columns can
    // have), and every result finite. NaN anywhere fails both tests.
    __m128 s0 = _mm_mul_ps(rows[0], rows[0]), s1 = _mm_mul_ps(rows[1], rows[1]);
    __m128 s2 = _mm_mul_ps(rows[2], rows[2]), s3 = _mm_mul_ps(rows[3], rows[3]);
    _MM_TRANSPOSE4_PS(s0, s1, s2, s3);
    __m128 lengths = _mm_add_ps(_mm_add_ps(s0, s1), _mm_add_ps(s2, s3));
    lengths = _mm_mul_ps(lengths, swizzle<1, 0, 3, 2>(lengths));
    lengths = _mm_mul_ps(lengths, swizzle<2, 3, 0, 1>(lengths));
    const __m128 regular = _mm_cmpge_ps(
        _mm_mul_ps(det, det), _mm_mul_ps(lengths, _mm_set1_ps(kInverseMinimumRegularity * kInverseMinimumRegularity)));
    const __m128 sum =
        _mm_add_ps(_mm_add_ps(_mm_add_ps(inverse[0], inverse[1]), _mm_add_ps(inverse[2], inverse[3])), det);
    const __m128 finite = _mm_cmpord_ps(_mm_mul_ps(sum, _mm_setzero_ps()), _mm_setzero_ps());
    if (_mm_movemask_ps(_mm_and_ps(regular, finite)) != 0xF) return false;

    _mm_storeu_ps(out.m, inverse[0]);
    _mm_storeu_ps(out.m + 4, inverse[1]);
    _mm_storeu_ps(out.m + 8, inverse[2]);
    _mm_storeu_ps(out.m + 12, inverse[3]);
    return true;
}

}  // namespace

bool invertByCofactors(const Matrix4x4& in, Matrix4x4& out) { return tryCofactorInverse(in, out); }

bool Matrix4x4::invert(const Matrix4x4& in, Matrix4x4& out) {
    return tryCofactorInverse(in, out) || invertByElimination(in, out);
}

#else

bool invertByCofactors(const Matrix4x4&, Matrix4x4&) { return false; }

bool Matrix4x4::invert(const Matrix4x4& in, Matrix4x4& out) { return invertByElimination(in, out); }

#endif

}  // namespace engine
