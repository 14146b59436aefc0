/*
 * Supplies the inputs that the shadow tests feed to a ShadowMapJob: a camera, a directional light
 * and a drawable that counts as a caster. The camera keeps its projection and camera-to-world
 * matrix beside the render state because configureForLight takes them as separate arguments.
 * Inverse matrices are computed from the forward ones, so the two directions agree.
 */
#pragma once
// Cameras and lights that the shadow-map job tests share.

#include <cmath>

#include "drawing/nodes/RendererDrawInfo.h"
#include "shadows/ShadowMapJob.h"

namespace engine::test {

// A perspective camera at `position` turned by `yawDegrees` about y, looking
// down its view-space -z.
struct CameraFixture {
    CameraRenderState state;
    Matrix4x4 projection;
    Matrix4x4 cameraToWorld;

    CameraFixture(const Vector3& position, float yawDegrees, bool orthographic = false) {
        const float yaw = yawDegrees * 3.14159265f / 180.0f;
        const Vector3 right{std::cos(yaw), 0.0f, -std::sin(yaw)};
        const Vector3 up{0.0f, 1.0f, 0.0f};
        const Vector3 back{std::sin(yaw), 0.0f, std::cos(yaw)};
        cameraToWorld.setIdentity();
        // m is stored by columns, so m[4 * c] to m[4 * c + 2] hold axis c, and column 3 holds the
        // position. At a yaw of 90 degrees right is (0, 0, -1) and back is (1, 0, 0), so the
        // camera looks along -x.
        const Vector3 columns[4] = {right, up, back, position};
        for (int c = 0; c < 4; ++c) {
            cameraToWorld.m[4 * c] = columns[c].x;
            cameraToWorld.m[4 * c + 1] = columns[c].y;
            cameraToWorld.m[4 * c + 2] = columns[c].z;
        }
        if (orthographic) {
            projection.setOrtho(-10, 10, -10, 10, 0.5f, 200.0f);
        } else {
            projection.setPerspective(60.0f, 16.0f / 9.0f, 0.5f, 200.0f);
        }
        Matrix4x4 view;
        Matrix4x4::invert(cameraToWorld, view);
        multiplyMatrix4x4(projection, view, state.viewProjection);
        state.projection = projection;
        state.orthographic = orthographic ? 1 : 0;
        state.nearClip = 0.5f;
        state.farClip = 200.0f;
        state.fieldOfView = 60.0f;
        state.position = position;
    }
};

inline ShadowLightParameters sunPointingDown() {
    ShadowLightParameters light;
    light.type = kShadowLightDirectional;
    light.lightToWorld.setIdentity();
    // right (1,0,0), up (0,0,1), forward (0,-1,0)
    light.lightToWorld.m[5] = 0.0f;
    light.lightToWorld.m[6] = 1.0f;
    light.lightToWorld.m[9] = -1.0f;
    light.lightToWorld.m[10] = 0.0f;
    // Has to follow the last write to lightToWorld, or the two matrices would disagree.
    Matrix4x4::invert(light.lightToWorld, light.worldToLight);
    return light;
}

// A drawable that casts shadows and has no materials.
class CasterDrawInfo : public RendererDrawInfo {
public:
    CasterDrawInfo() : RendererDrawInfo(10) {
        transformDirty = 0;
        boundsDirty = 0;
        // Sets the low bit of the caster field, which is two bits wide: a test that wants no
        // shadow clears it with 3u.
        renderData.renderFlags |= 1u << kRenderFlagShadowCasterShift;
    }
    int32_t getMaterialCount() const override { return 0; }
};

}  // namespace engine::test
