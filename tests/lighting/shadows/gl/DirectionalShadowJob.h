#pragma once
// A directional light's hard-shadow job of one cascade for the OpenGL tests:
// an orthographic box 8 units across and 0.5..20 deep around a centre, seen
// from ten units back along the light, drawn into a square depth map.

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
        cascade.view = lookAt(centre - lightForward * 10.0f, centre, {0.0f, 0.0f, 1.0f});
        cascade.projection.setOrtho(-4.0f, 4.0f, -4.0f, 4.0f, 0.5f, 20.0f);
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

    CornerBox receivers{{-10, -1, -10}, {10, 3, 10}};
    ShadowMapJob job;
};

}  // namespace engine::test
