#pragma once
// Small rendering helpers: barycentric weights of a point in a triangle, a
// fixed-depth stack that saves and restores matrices around user drawing, and
// the antialiasing sample count that fits the video memory budget.
//
// Threads: any; the stack is its owner's.

#include <cstdint>

#include "math/Matrix4x4.h"
#include "math/Vector3.h"

namespace engine {

// The weights of a, b and c (in that order) of the point, in the plane that
// drops the axis of the triangle normal's largest component.
float* barycentricCoordinates(float out[3], const Vector3 triangle[3], const Vector3& point);

// Sixteen matrices and the count in use (1 to 16); the top is slot count - 1.
// A push records the matrix a matching pop brings back as the top.
class MatrixStack {
public:
    static constexpr int32_t kMaxLevels = 16;

    MatrixStack() { init(); }
    // One level: the identity.
    void init();
    // Reported and ignored with 16 levels in use.
    void push(const Matrix4x4& matrix);
    // Reported and ignored with one level left.
    void pop();
    const Matrix4x4& top() const { return matrices_[count_ - 1]; }
    int32_t count() const { return count_; }

private:
    Matrix4x4 matrices_[kMaxLevels];
    int32_t count_ = 1;
};

// The video memory budget for antialiased targets, in kilobytes: the smallest
// of all of it less 16 MB, 256 MB and half of it.
int64_t antialiasingBudgetKilobytes();
// The sample count (halved until it fits the budget) for a target of the
// size; 0 for none, or when the device or the display gives none.
int32_t fitAntialiasingSamples(int32_t width, int32_t height, int32_t perSampleBytesA, int32_t perPixelBytes,
                               int32_t perSampleBytesB, int32_t samples);

}  // namespace engine
