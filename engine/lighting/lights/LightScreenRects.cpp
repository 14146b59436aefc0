// Screen rectangles of local lights: the light volume's faces clipped against
// the near plane and projected; the rectangle bounds what is left.

#include <algorithm>

#include "lighting/lights/ActiveLightSet.h"
#include "lighting/lights/LightConstants.h"
#include "lighting/lights/LightSharedData.h"

namespace engine {

namespace {

// A clipped face has at most one more corner than it started with per plane.
constexpr int kMaxFaceCorners = 8;

// Limits in normalised device coordinates, -1 to 1 on both axes. They mean nothing until the first
// accepted point sets any.
struct ClipBounds {
    float x0 = 1.0f, x1 = -1.0f, y0 = 1.0f, y1 = -1.0f;
    bool any = false;

    void add(const Matrix4x4& viewProjection, const Vector3& p) {
        const Vector4 clip = viewProjection.multiplyVector4(Vector4(p, 1.0f));
        // The divide below needs w above zero. Writing the test negated also drops a NaN w.
        if (!(clip.w > 0.0f)) return;
        // Clamping pulls off-screen corners to the screen edge. A volume wholly to the right gets
        // x = 1 at each corner, so x0 equals x1 and computeLightScreenRect treats it as empty.
        const float x = std::clamp(clip.x / clip.w, -1.0f, 1.0f);
        const float y = std::clamp(clip.y / clip.w, -1.0f, 1.0f);
        if (!any) {
            x0 = x1 = x;
            y0 = y1 = y;
            any = true;
            return;
        }
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
};

// Keeps the part of the convex face in front of the plane and adds its corners.
void addClippedFace(const Vector3* corners, int count, const Plane& plane, const Matrix4x4& viewProjection,
                    ClipBounds& bounds) {
    Vector3 kept[kMaxFaceCorners];
    int keptCount = 0;
    for (int i = 0; i < count; ++i) {
        const Vector3& a = corners[i];
        const Vector3& b = corners[(i + 1) % count];
        const float sa = dot(plane.normal, a) + plane.distance;
        const float sb = dot(plane.normal, b) + plane.distance;
        if (sa >= 0.0f) kept[keptCount++] = a;
        // Exactly one of sa and sb is negative here, so sa - sb cannot be zero. With sa = 3 and sb
        // = -1, t is 0.75 and the cut lies three quarters of the way from a to b.
        if ((sa >= 0.0f) != (sb >= 0.0f)) {
            const float t = sa / (sa - sb);
            kept[keptCount++] = a + (b - a) * t;
        }
    }
    for (int i = 0; i < keptCount; ++i) bounds.add(viewProjection, kept[i]);
}

}  // namespace

// Writes out on both paths: a default rectangle with false when nothing is visible, else origin
// and size as fractions of the screen. Limits of -0.5 and 0.5 become origin 0.25 and size 0.5.
bool computeLightScreenRect(const LightSharedData& light, const Plane& nearPlane, const Matrix4x4& viewProjection,
                            LightScreenRect* out) {
    const float range = light.getEffectiveRange();
    const Plane plane{nearPlane.normal, nearPlane.distance - kLightRectNearShift * range};
    const Vector3 position = light.getPosition();
    ClipBounds bounds;
    if (light.lightType == kLightSpot) {
        const Matrix4x4& m = light.localToWorld;
        const Vector3 right(m.m[0], m.m[1], m.m[2]);
        const Vector3 up(m.m[4], m.m[5], m.m[6]);
        const Vector3 forward(m.m[8], m.m[9], m.m[10]);
        // The cotangent is that of the half angle, so this is range times its tangent: half the
        // side of the square closing the cone at full range. A cotangent of 1 and range 10 give
        // 10.
        const float half = light.spotCotangent > 0.0f ? range / light.spotCotangent : 0.0f;
        const Vector3 centre = position + forward * range;
        const Vector3 square[4] = {centre - right * half - up * half, centre + right * half - up * half,
                                   centre + right * half + up * half, centre - right * half + up * half};
        addClippedFace(square, 4, plane, viewProjection, bounds);
        for (int i = 0; i < 4; ++i) {
            const Vector3 side[3] = {position, square[i], square[(i + 1) % 4]};
            addClippedFace(side, 3, plane, viewProjection, bounds);
        }
    } else {
        Vector3 c[8];
        // Bits 0, 1 and 2 of the index choose the positive side on x, y and z, so corner 5 is +x,
        // -y, +z.
        for (int i = 0; i < 8; ++i) {
            c[i] = position + Vector3((i & 1) ? range : -range, (i & 2) ? range : -range, (i & 4) ? range : -range);
        }
        // Corners run around the perimeter, neighbours differing in one bit. Listing them as 0, 1,
        // 2, 3 would make addClippedFace cut along diagonals instead of edges.
        const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
        for (const auto& f : faces) {
            const Vector3 face[4] = {c[f[0]], c[f[1]], c[f[2]], c[f[3]]};
            addClippedFace(face, 4, plane, viewProjection, bounds);
        }
    }
    if (!bounds.any || !(bounds.x0 < bounds.x1) || !(bounds.y0 < bounds.y1)) {
        *out = LightScreenRect{};
        return false;
    }
    *out = LightScreenRect{(bounds.x0 + 1.0f) * 0.5f, (bounds.y0 + 1.0f) * 0.5f, (bounds.x1 - bounds.x0) * 0.5f,
                           (bounds.y1 - bounds.y0) * 0.5f};
    return true;
}

}  // namespace engine
