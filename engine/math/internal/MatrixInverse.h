#pragma once
// The two ways Matrix4x4::invert computes an inverse. The cofactor form is the
// fast one; the elimination decides every matrix the cofactor form does not
// vouch for, so singular and nearly singular matrices get the elimination's
// result (false and the zero matrix only for an exactly zero pivot).

#include "math/Matrix4x4.h"

namespace engine {

// The cofactor inverse is kept when |det| ≥ this × the product of the column
// lengths (1 for orthogonal columns, 0 for singular ones; scaling a column does
// not change it). The matrix with its columns scaled to unit length then has a
// condition number of at most 16 / this, far below what elimination needs to
// meet an exactly zero pivot: elimination finds such a matrix regular too, and
// the two forms differ by float rounding that this bound at most amplifies.
constexpr float kInverseMinimumRegularity = 1e-3f;

// Gauss-Jordan elimination with partial pivoting on [M | I]: rows swapped from
// the bottom up when the lower |pivot| is strictly larger; an exactly zero pivot
// gives the zero matrix and false. out may be in.
bool invertByElimination(const Matrix4x4& in, Matrix4x4& out);
// Adjugate over the determinant by 2x2 blocks, in four lanes. Writes out and
// returns true only for a matrix that passes kInverseMinimumRegularity with a
// finite result; otherwise out is untouched and the result false. out may be
// in. Without the four-lane path it always declines.
bool invertByCofactors(const Matrix4x4& in, Matrix4x4& out);

}  // namespace engine
