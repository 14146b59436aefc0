#pragma once
// Robust vector helpers: normalisation that survives tiny and zero vectors,
// Gram-Schmidt, bounded steps and turns, and spherical blends of vectors.
// Vectors shorter than kVectorEpsilon count as zero. Pure computation: any
// thread, no allocation, no reports.

#include "math/Vector3.h"

namespace engine {

// A unit vector perpendicular to the unit vector v; returns out.
Vector3& anyPerpendicular(const Vector3& v, Vector3& out);

// Normalises by dividing through the largest absolute component first, so tiny
// and huge vectors keep their precision. Components at most kVectorEpsilon in
// magnitude count as 0. ratio = largest/|v|. A zero vector gives ratio 0,
// largest 1 and unit (0, 1, 0).
void normalizeByLargestComponent(const Vector3& v, float& ratio, float& largest, Vector3& unit);
// unit as above and inverseLength = 1/|v|; the zero vector gives (0, 1, 0) and 0.
void normalizeWithInverseLength(const Vector3& v, Vector3& unit, float& inverseLength);

// Gram-Schmidt: a is normalised and b made a unit vector perpendicular to it
// (any perpendicular when b is parallel to a). Returns b.
Vector3& orthonormalizePair(Vector3& a, Vector3& b);
// As orthonormalizePair, then c made perpendicular to both (a × b when it
// collapses). Returns b.
Vector3& orthonormalizeTriple(Vector3& a, Vector3& b, Vector3& c);

// Moves current toward target by at most maxDistance. Returns out.
Vector3& stepTowards(Vector3& out, const Vector3& current, const Vector3& target, float maxDistance);
// Turns current toward target by at most maxRadians and changes its length by
// at most maxLengthDelta. Returns out.
Vector3& turnTowards(Vector3& out, const Vector3& current, const Vector3& target, float maxRadians,
                     float maxLengthDelta);
// Spherical blend of direction with a linear blend of length. Returns out.
Vector3& slerpVector(Vector3& out, const Vector3& a, const Vector3& b, float t);

}  // namespace engine
