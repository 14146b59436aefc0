/*
 * Fills in by hand the job fields that describe a hard shadow, so that a test can draw a map
 * without the engine's culling or cascade setup. Each constructor sets the map and light fields,
 * then builds view, projection and a biased world-to-shadow matrix that takes world points into
 * map coordinates. The directional job keeps that matrix in its cascade record, the spot job in a
 * member of its own. Casters are not set here and have to be added by the test.
 */
#pragma once
// Hard-shadow jobs for the OpenGL tests, drawn into a square depth map: a
// directional light's single cascade (an orthographic box 8 units across and
// 0.5..20 deep around a centre, seen from ten units back along the light) and
// a spot light's perspective map over its cone.

#include <cmath>

#include "gfx/gl/GlDrawing.h"
#include "lighting/shadows/ShadowMapRendering.h"
#include "lighting/shadows/ShadowMatrices.h"

namespace engine::test {

struct DirectionalShadowJob {
    DirectionalShadowJob(const Vector3& lightForward, const Vector3& centre, int32_t mapSize)
        : job(lightParameters(), &receivers, CameraRenderState{}, ShadowQualityValues{}) {
        job.width = job.height = mapSize;
        job.format = kShadowFormatDepth;
        job.lightType = kShadowLightDirectional;
        job.lightDirection = lightForward;
        job.shadowType = 1;
        job.cascadeCount = 1;
        cascadeTileLayout(1, job.tileColumns, job.tileRows);
        job.tileWidth = job.tileHeight = mapSize;
        ShadowCascadeRecord& cascade = job.cascades[0];
        cascade.valid = 1;
        // The light direction must have length 1 for the eye to be ten units back, and must not
        // run along z, which is the up vector here.
        cascade.view = lookAt(centre - lightForward * 10.0f, centre, {0.0f, 0.0f, 1.0f});
        cascade.projection.setOrtho(-4.0f, 4.0f, -4.0f, 4.0f, 0.5f, 20.0f);
        // The box is 8 units wide, so a map of 256 texels gives 8 / 256 = 0.03125 units a texel.
        cascade.texelSizeX = cascade.texelSizeY = 8.0f / float(mapSize);
        multiplyMatrix4x4(cascade.projection, cascade.view, cascade.viewProjection);
        multiplyMatrix4x4(shadowBiasMatrix(), cascade.viewProjection, cascade.worldToShadow);
    }
    static ShadowLightParameters lightParameters() {
        ShadowLightParameters parameters;
        parameters.type = kShadowLightDirectional;
        parameters.shadowType = 1;
        return parameters;
    }

    // Declared before the job because members are built in this order and the job's constructor
    // takes its address.
    CornerBox receivers{{-10, -1, -10}, {10, 3, 10}};
    ShadowMapJob job;
};

struct SpotShadowJob {
    SpotShadowJob(const Vector3& position, const Vector3& forward, float angleDegrees, float range, int32_t mapSize)
        : job(lightParameters(), &receivers, CameraRenderState{}, ShadowQualityValues{}) {
        job.width = job.height = mapSize;
        job.format = kShadowFormatDepth;
        job.lightType = kShadowLightSpot;
        job.lightPosition = position;
        job.lightDirection = forward;
        job.shadowType = 1;
        // An up vector parallel to the view direction gives no usable view matrix: a light
        // pointing straight down has |y| = 1, above 0.9, and switches to z.
        const Vector3 up = std::fabs(forward.y) > 0.9f ? Vector3{0.0f, 0.0f, 1.0f} : Vector3{0.0f, 1.0f, 0.0f};
        job.spotView = lookAt(position, position + forward, up);
        job.spotProjection.setPerspective(angleDegrees, 1.0f, 0.2f, range);
        Matrix4x4 viewProjection;
        multiplyMatrix4x4(job.spotProjection, job.spotView, viewProjection);
        multiplyMatrix4x4(shadowBiasMatrix(), viewProjection, worldToShadow);
    }
    static ShadowLightParameters lightParameters() {
        ShadowLightParameters parameters;
        parameters.type = kShadowLightSpot;
        parameters.shadowType = 1;
        return parameters;
    }

    CornerBox receivers{{-10, -1, -10}, {10, 3, 10}};
    ShadowMapJob job;
    Matrix4x4 worldToShadow;
};

}  // namespace engine::test
