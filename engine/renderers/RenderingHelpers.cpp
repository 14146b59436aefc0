#include "renderers/RenderingHelpers.h"

#include <algorithm>
#include <cmath>

#include "core/log/Report.h"
#include "core/services/ServiceSlots.h"
#include "gfx/device/GpuCaps.h"

namespace engine {

namespace {

// Twice the signed area of the projected triangle (p, q, r) on the plane of axes (i, j).
double doubleArea(const Vector3& p, const Vector3& q, const Vector3& r, int32_t i, int32_t j) {
    const float* pv = &p.x;
    const float* qv = &q.x;
    const float* rv = &r.x;
    return (double(qv[i]) - pv[i]) * (double(rv[j]) - pv[j]) - (double(rv[i]) - pv[i]) * (double(qv[j]) - pv[j]);
}

}  // namespace

float* barycentricCoordinates(float out[3], const Vector3 triangle[3], const Vector3& point) {
    const Vector3& a = triangle[0];
    const Vector3& b = triangle[1];
    const Vector3& c = triangle[2];
    const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
    const double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
    const double nx = uy * vz - uz * vy;
    const double ny = uz * vx - ux * vz;
    const double nz = ux * vy - uy * vx;
    // Drop the dominant axis; (i, j) keep the projection's orientation so that
    // the divisor is the matching normal component (nx, -ny or nz).
    int32_t i = 0;
    int32_t j = 1;
    double divisor = nz;
    if (std::fabs(nx) >= std::fabs(ny) && std::fabs(nx) >= std::fabs(nz)) {
        i = 1, j = 2, divisor = nx;
    } else if (std::fabs(ny) >= std::fabs(nz)) {
        i = 0, j = 2, divisor = -ny;
    }
    const float weightA = static_cast<float>(doubleArea(point, b, c, i, j) / divisor);
    const float weightB = static_cast<float>(doubleArea(point, c, a, i, j) / divisor);
    out[0] = weightA;
    out[1] = weightB;
    out[2] = 1.0f - weightA - weightB;
    return out;
}

void MatrixStack::init() {
    count_ = 1;
    matrices_[0].setIdentity();
}

void MatrixStack::push(const Matrix4x4& matrix) {
    if (count_ >= kMaxLevels) {
        reportError("The matrix stack is full (16 levels); the matrix is not saved", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return;
    }
    matrices_[count_ - 1] = matrix;
    ++count_;
}

void MatrixStack::pop() {
    if (count_ < 2) {
        reportError("The matrix stack has no saved matrix to restore", 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    --count_;
}

int64_t antialiasingBudgetKilobytes() {
    // The capability counts megabytes.
    const int64_t memory = static_cast<int64_t>(getGpuCaps()->videoMemorySize * 1024.0f);
    return std::min({memory - 16384, int64_t(262144), static_cast<int64_t>(memory * 0.5)});
}

int32_t fitAntialiasingSamples(int32_t width, int32_t height, int32_t perSampleBytesA, int32_t perPixelBytes,
                               int32_t perSampleBytesB, int32_t samples) {
    if (!getGpuCaps()->supportsAntialiasedTargets) return 0;
    if (StereoDisplayInterface* stereo = getStereoDisplayInterface()) {
        if (stereo->claimsAntialiasing()) return 0;
    }
    const int64_t budget = antialiasingBudgetKilobytes();
    for (;;) {
        const int64_t perPixel =
            int64_t(std::max(samples, 1)) * (int64_t(perSampleBytesA) + perSampleBytesB) + perPixelBytes;
        const int64_t size = perPixel * width * height / 1024;
        if (size < budget) break;
        samples /= 2;
        if (samples <= 1) break;
    }
    return samples == 1 ? 0 : samples;
}

}  // namespace engine
