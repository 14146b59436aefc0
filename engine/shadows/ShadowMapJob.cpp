/*
 * Sets up a shadow-map job in three steps that build on one another. The constructor copies the
 * light, camera and quality values and gives the matrices neutral contents; configureForLight
 * settles cascades and split distances; chooseTarget then picks size and format, and has to come
 * last because it reads the cascade count.
 */
#include "shadows/ShadowMapJob.h"

#include <algorithm>

#include "gfx/device/GpuCaps.h"

namespace engine {

ShadowMapJob::ShadowMapJob(const ShadowLightParameters& lightValues, const CornerBox* receivers,
                           const CameraRenderState& cameraState, const ShadowQualityValues& quality)
    : light(lightValues),
      receiverBounds(receivers),
      camera(cameraState),
      casters(kMemFrame),
      casterItems(kMemFrame),
      casterQueue(kMemFrame),
      quality_(quality) {
    // Turns a level into a shift, the other way round: level 3 gives 0 and level 0 gives 3.
    resolutionShift = 3 - lightValues.resolutionLevel;
    customResolution = lightValues.customResolution;
    for (Matrix4x4& matrix : cascadeMatrices) matrix.setZero();
    for (Matrix4x4& matrix : faceViews) matrix.setIdentity();
    for (Matrix4x4& matrix : faceProjections) matrix.setIdentity();
    spotView.setIdentity();
    spotProjection.setIdentity();
}

void ShadowMapJob::configureForLight(const Matrix4x4& projectionCopy, const Matrix4x4& cameraToWorldCopy,
                                     bool cascadesSupportedByDevice) {
    // Shadows never reach past the far plane: a shadow distance of 100 with a far plane of 60
    // gives 60.
    const float distance = std::min(quality_.shadowDistance, camera.farClip);
    const bool useCascades = light.type == kShadowLightDirectional && camera.orthographic == 0;
    if (useCascades) {
        cascadeCount = cascadesSupportedByDevice ? quality_.cascadeCount : 1;
        // Only 1, 2 and kMaxShadowCascades are accepted; a setting of 3 falls back to a single
        // cascade.
        if (cascadeCount != 1 && cascadeCount != 2 && cascadeCount != kMaxShadowCascades) cascadeCount = 1;
        computeCascadeSplits(splitFractions, cascadeCount, camera.nearClip, distance, splitDistances,
                             quality_.twoCascadeSplit, quality_.fourCascadeSplits);
    } else {
        cascadeCount = 1;
        splitDistances[0] = camera.nearClip;
        splitDistances[1] = distance;
        splitFractions[0] = 0.0f;
        splitFractions[1] = 1.0f;
    }
    // Fills the entries behind the last cascade, each scaled up from the one before, so readers of
    // the whole array find no stale values. With one cascade that is entry 2 onwards.
    for (int32_t i = cascadeCount + 1; i <= kMaxShadowCascades; ++i) {
        splitDistances[i] = splitDistances[i - 1] * kShadowSplitExtension;
        splitFractions[i] = splitFractions[i - 1] * kShadowSplitExtension;
    }
    projectionKind = quality_.projection;
    if (projectionKind == 1) {
        standardProjection = projectionCopy;
        cameraToWorld = cameraToWorldCopy;
    }
    for (Vector4& sphere : cascadeSpheres) sphere = {0.0f, 0.0f, 0.0f, -kLargeFloat};
    for (int32_t i = cascadeCount; i < kMaxShadowCascades; ++i) cascadeMatrices[i].setZero();
    cascadesSupported = cascadesSupportedByDevice ? 1 : 0;
    buildShadows = quality_.buildShadows ? 1 : 0;
    buildSoftShadows = quality_.buildSoftShadows ? 1 : 0;
    qualityShadowMode = quality_.shadowMode;
    shadowDistance = distance;
    nearPlaneOffset = quality_.nearPlaneOffset;
}

bool ShadowMapJob::chooseTarget(const GpuCaps& caps, float pixelWidth, float pixelHeight, float coverageX,
                                float coverageY) {
    const ShadowSizeLimits limits = shadowSizeLimitsFrom(caps, pixelWidth, pixelHeight);
    width = height = computeShadowMapSize(limits, light.type, coverageX, coverageY, resolutionShift, customResolution);
    // Two cascades need half the area: a 2048 square map becomes 2048 by 1024.
    if (light.type == kShadowLightDirectional && cascadeCount == 2) height /= 2;
    bool cubeMap = false;
    format = chooseShadowMapFormat(caps, light.type, cubeMap);
    cube = cubeMap ? 1 : 0;
    return format != kShadowFormatNone;
}

}  // namespace engine
