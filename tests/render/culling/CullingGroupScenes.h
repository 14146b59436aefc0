#pragma once
// The culling-group tests' camera: the culling planes of a perspective camera
// at `eye` looking down -z (60 degrees, far plane 120).

#include "gfx/device/ProjectionState.h"
#include "math/Matrix4x4.h"
#include "render/culling/CullingTypes.h"

namespace engine::test {

inline CullingParameters cullingGroupCameraAt(Vector3 eye) {
    Matrix4x4 projection;
    projection.setPerspective(60.0f, 1.5f, 0.3f, 120.0f);
    Matrix4x4 view;
    view.setTranslate(-eye);
    Matrix4x4 clip = projection;
    clip.multiplyInPlace(view);
    Plane planes[6];
    extractFrustumPlanes(clip, planes);
    CullingParameters parameters;
    parameters.setCullingPlanes(planes, 6);
    return parameters;
}

}  // namespace engine::test
