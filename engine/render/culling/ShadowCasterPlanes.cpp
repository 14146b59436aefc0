/*
 * Bounds a light's casters by starting from the frustum planes that face the light and adding a
 * plane through each silhouette edge, where a facing plane meets one that does not.
 * buildShadowCasterCullingPlanes first classifies the six planes, then walks the edges, and
 * buildShadowCasterEdgePlane turns one edge into a plane. Edge ends are found as corners of the
 * clip cube and taken back to world space with the inverse clip matrix. Dropping a plane is
 * harmless to the result's correctness, since fewer planes only keep more casters.
 */
#include "render/culling/ShadowCasterPlanes.h"

#include <cmath>

namespace engine {

namespace {

// The clip-space outward normals of the frustum's faces, in plane order.
constexpr Vector3 kClipNormals[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
// The side planes in cyclic order around the view axis: each is adjacent to the next.
constexpr int32_t kSideCycle[4] = {0, 2, 1, 3};
constexpr int32_t kEndPlanes[2] = {4, 5};
// The depth axis of side-side edges.
constexpr int32_t kDepthAxis = 5;

// The next side gives the axis an end-side edge runs along: near (4) with left (0) runs along
// bottom (2), so its ends lie at y = 1 and y = -1.
int32_t nextSide(int32_t plane) {
    for (int32_t i = 0; i < 4; ++i) {
        if (kSideCycle[i] == plane) return kSideCycle[(i + 1) & 3];
    }
    return kSideCycle[0];
}

Vector3 clipToWorld(const Matrix4x4& inverseClip, const Vector3& clip) {
    const Vector4 p = inverseClip.multiplyVector4({clip, 1.0f});
    if (std::fabs(p.w) <= kCasterEdgeMinW) return {0.0f, 0.0f, 0.0f};
    return p.xyz() * (1.0f / p.w);
}

}  // namespace

bool buildShadowCasterEdgePlane(int32_t a, int32_t b, bool orthographic, const Plane frustumPlanes[6],
                                const Matrix4x4& inverseClip, const Vector3& viewer, float nearRatio, float farRatio,
                                int32_t thirdAxis, int32_t lightKind, const Vector3& light, Plane& out) {
    // The two normals add up to the edge's middle on the clip cube: left and bottom give (-1, -1,
    // 0), and the depth axis then gives the ends (-1, -1, -1) and (-1, -1, 1).
    const Vector3 middle = kClipNormals[a] + kClipNormals[b];
    const Vector3 along = kClipNormals[thirdAxis];
    const Vector3 clipEnds[2] = {middle - along, middle + along};
    Vector3 ends[2];
    for (int32_t i = 0; i < 2; ++i) {
        ends[i] = clipToWorld(inverseClip, clipEnds[i]);
        if (!orthographic) {
            const float ratio = clipEnds[i].z < 0.0f ? nearRatio : farRatio;
            // Slides the corner along its ray from the viewer, so the near and far distances
            // change while the side planes stay put; a ratio of 1 leaves it where it was.
            ends[i] = viewer + (ends[i] - viewer) * ratio;
        }
    }
    Vector3 normal;
    if (lightKind == kCasterLightDirectional) {
        const Vector3 edge = ends[1] - ends[0];
        const float edgeLength = Vector3::magnitude(edge);
        const Vector3 direction = edgeLength < kCasterEdgeMinLength ? Vector3{0, 0, 0} : edge / edgeLength;
        const Vector3 c = cross(direction, light);
        const float crossLength = Vector3::magnitude(c);
        if (crossLength < kCasterEdgeMinCross) return false;
        normal = c / crossLength;
    } else {
        const Vector3 edge = ends[1] - ends[0];
        const Vector3 toLight = light - ends[0];
        const Vector3 c = cross(edge, toLight);
        const float crossLength = Vector3::magnitude(c);
        // An edge pointing at the light spans no plane (nor one whose normal
        // is rounding noise); leaving it out only keeps more casters.
        const float scale = Vector3::magnitude(edge) * Vector3::magnitude(toLight);
        // Negated so that a zero-length edge, a light on the edge's end or a NaN also ends here,
        // before the division.
        if (!(crossLength > kCasterEdgeMinSine * scale)) return false;
        normal = c / crossLength;
    }
    float distance = -dot(normal, ends[0]);
    // The cross product's sign depends on the order of the ends, so the normal is turned to agree
    // with the two frustum planes; negating the distance with it keeps the same plane.
    if (dot(normal, frustumPlanes[a].normal + frustumPlanes[b].normal) < 0.0f) {
        normal = -normal;
        distance = -distance;
    }
    out = {normal, distance};
    return true;
}

void buildShadowCasterCullingPlanes(bool orthographic, const Plane frustumPlanes[6], const Matrix4x4& inverseClip,
                                    const Vector3& viewer, float nearRatio, float farRatio, int32_t lightKind,
                                    const Vector3& light, CasterPlaneSet& out, uint32_t skipMask) {
    out.count = 0;
    bool faces[6];
    bool usable[6];
    for (int32_t i = 0; i < 6; ++i) {
        Plane plane = frustumPlanes[i];
        if (lightKind == kCasterLightDirectional) {
            // Light shining along (0, -1, 0) faces a bottom plane with normal (0, 1, 0), as the
            // dot product is -1: nothing below that plane can shadow upwards into the frustum.
            faces[i] = dot(light, plane.normal) < 0.0f;
            usable[i] = true;
        } else {
            const float o = dot(light, plane.normal) + plane.distance;
            faces[i] = o > kCasterPlaneOnLightLow;
            usable[i] = !(faces[i] && o < kCasterPlaneOnLightHigh);
            // A light slightly behind the plane, say o = -0.0005, moves the plane out by 0.0005 so
            // that the light lies exactly on it.
            if (faces[i] && o < 0.0f) plane.distance -= o;
        }
        if (faces[i] && (skipMask & (1u << i)) == 0 && out.count < kCullingMaxPlanes) out.planes[out.count++] = plane;
    }
    auto addEdge = [&](int32_t a, int32_t b, int32_t third) {
        if (out.count >= kCullingMaxPlanes) return;
        if ((skipMask & (1u << a)) != 0 || !usable[a] || !usable[b] || faces[a] == faces[b]) return;
        Plane plane;
        if (buildShadowCasterEdgePlane(a, b, orthographic, frustumPlanes, inverseClip, viewer, nearRatio, farRatio,
                                       third, lightKind, light, plane)) {
            out.planes[out.count++] = plane;
        }
    };
    // Four side-side edges here and eight end-side edges below cover the twelve edges of the
    // frustum once each.
    for (int32_t i = 0; i < 4; ++i) addEdge(kSideCycle[i], kSideCycle[(i + 1) & 3], kDepthAxis);
    for (int32_t end : kEndPlanes) {
        for (int32_t side : kSideCycle) addEdge(end, side, nextSide(side));
    }
}

}  // namespace engine
