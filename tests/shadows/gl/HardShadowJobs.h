#pragma once
// Hard-shadow jobs for the OpenGL tests, drawn into a square depth map: a
// directional light's single cascade (an orthographic box 8 units across and
// 0.5..20 deep around a centre, seen from ten units back along the light) and
// a spot light's perspective map over its cone.

#include <algorithm>
#include <cmath>
#include <utility>

#include "gfx/device/GpuCaps.h"
#include "gfx/gl/GlDrawing.h"
#include "shadows/ShadowMapRendering.h"
#include "shadows/ShadowMatrices.h"

namespace engine::test {

// A hard-shadow job of the light type, its receivers around the scene's origin.
struct HardShadowJob {
    explicit HardShadowJob(int32_t lightType, int32_t mapSize)
        : job(lightParameters(lightType), &receivers, CameraRenderState{}, ShadowQualityValues{}) {
        job.width = job.height = mapSize;
        job.format = kShadowFormatDepth;
        job.lightType = lightType;
        job.shadowType = 1;
        setShadowDeviceConventions(job, *getGpuCaps());
    }
    static ShadowLightParameters lightParameters(int32_t lightType) {
        ShadowLightParameters parameters;
        parameters.type = lightType;
        parameters.shadowType = 1;
        return parameters;
    }

    CornerBox receivers{{-10, -1, -10}, {10, 3, 10}};
    ShadowMapJob job;
};

// The job's caster for its queue's node `nodeIndex`: one item, drawn with
// the shader's caster pass in every cascade.
inline void addCaster(ShadowMapJob& job, int32_t nodeIndex, ShaderAsset* shader, MaterialSharedData* material) {
    ShadowCasterRecord record;
    record.bounds = &job.casterQueue.node(nodeIndex).renderData.worldBounds;
    record.nodeIndex = nodeIndex;
    record.cascadeMask = 1;
    record.firstItem = job.casterItems.size();
    record.endItem = record.firstItem + 1;
    job.casters.push_back(record);
    job.casterItems.push_back({0, 0, shader, material});
}

// Whether the ray from `origin` along `direction` meets the box within
// [0, reach], the box grown by `grow` on every side (negative: shrunk).
inline bool rayMeetsBox(const Vector3& origin, const Vector3& direction, float reach, Vector3 low, Vector3 high, float grow) {
    const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {direction.x, direction.y, direction.z};
    const float lo[3] = {low.x - grow, low.y - grow, low.z - grow}, hi[3] = {high.x + grow, high.y + grow, high.z + grow};
    float enter = 0.0f, leave = reach;
    for (int32_t a = 0; a < 3; ++a) {
        if (std::fabs(d[a]) < 1e-8f) {
            if (o[a] < lo[a] || o[a] > hi[a]) return false;
            continue;
        }
        float t0 = (lo[a] - o[a]) / d[a], t1 = (hi[a] - o[a]) / d[a];
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
    }
    return enter <= leave;
}

struct DirectionalShadowJob : HardShadowJob {
    DirectionalShadowJob(const Vector3& lightForward, const Vector3& centre, int32_t mapSize)
        : HardShadowJob(kShadowLightDirectional, mapSize) {
        job.lightDirection = lightForward;
        job.cascadeCount = 1;
        cascadeTileLayout(1, job.tileColumns, job.tileRows);
        job.tileWidth = job.tileHeight = mapSize;
        ShadowCascadeRecord& cascade = job.cascades[0];
        cascade.valid = 1;
        cascade.view = lookAt(centre - lightForward * 10.0f, centre, {0.0f, 0.0f, 1.0f});
        cascade.projection.setOrtho(-4.0f, 4.0f, -4.0f, 4.0f, 0.5f, 20.0f);
        cascade.texelSizeX = cascade.texelSizeY = 8.0f / float(mapSize);
        multiplyMatrix4x4(cascade.projection, cascade.view, cascade.viewProjection);
        multiplyMatrix4x4(shadowBiasMatrix(job.flipsRows != 0), cascade.viewProjection, cascade.worldToShadow);
    }
};

struct SpotShadowJob : HardShadowJob {
    SpotShadowJob(const Vector3& position, const Vector3& forward, float angleDegrees, float range, int32_t mapSize)
        : HardShadowJob(kShadowLightSpot, mapSize) {
        job.lightPosition = position;
        job.lightDirection = forward;
        const Vector3 up = std::fabs(forward.y) > 0.9f ? Vector3{0.0f, 0.0f, 1.0f} : Vector3{0.0f, 1.0f, 0.0f};
        job.spotView = lookAt(position, position + forward, up);
        job.spotProjection.setPerspective(angleDegrees, 1.0f, 0.2f, range);
        Matrix4x4 viewProjection;
        multiplyMatrix4x4(job.spotProjection, job.spotView, viewProjection);
        multiplyMatrix4x4(shadowBiasMatrix(job.flipsRows != 0), viewProjection, worldToShadow);
    }

    Matrix4x4 worldToShadow;
};

}  // namespace engine::test
