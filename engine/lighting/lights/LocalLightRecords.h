#pragma once
// The local (spot and point) records of a camera's ActiveLightSet, built on
// the main thread once its light culling has finished: the on-screen spot
// lights, the on-screen point lights, then the remaining spot and point
// lights as fade-only records. After each type's on-screen records the
// light-set-up callbacks (CallbackHub::lightEvents) see the set.

#include <cstdint>

#include "lighting/lights/ActiveLightSet.h"
#include "lighting/lights/LightCullingJob.h"

namespace engine {

// Near and far factors of the plane-crossing flags, and the share of a point
// light's range that counts for its depth span.
constexpr float kLightNearCrossFactor = 1.001f;
constexpr float kLightFarCrossFactor = 0.999f;
constexpr float kPointLightDepthFactor = 1.0f;

struct LightCameraInfo {
    Vector3 position{0, 0, 0};
    Plane cameraPlane{{0, 0, -1}, 0};  // view direction; depth = dot(normal, p) + distance
    float nearClip = 0.3f;
    float farClip = 1000.0f;
    float farDistance = 1000.0f;
    float shadowDistance = 0.0f;
    bool shadowsOn = false;
    bool hasShadowCullingSphere = false;
    Sphere shadowCullingSphere{{0, 0, 0}, 0};
    // The camera's culling-volume test of a light's bounds; null passes every light.
    bool (*passesCullingVolume)(const void* context, const AABB& bounds) = nullptr;
    const void* cullingVolumeContext = nullptr;
    bool isStereo = false;
};

// The light-set-up callbacks' signature: (camera info, culling results, the
// set, the count just built, light type).
using LightSetupCallback = void (*)(const LightCameraInfo* camera, void* cullingResults, ActiveLightSet* set,
                                    int32_t* count, int32_t lightType);
void invokeLightCullCallbacks(const LightCameraInfo& camera, void* cullingResults, ActiveLightSet& set,
                              int32_t* count, int32_t lightType);

// Appends the local records from a finished culling job.
void buildLocalLightRecords(const LocalLightInput& local, const LightCullingJob& job, const LightCameraInfo& camera,
                            void* cullingResults, ActiveLightSet& set);

// Fills one local record (reference taken) and applies the depth, shadow and
// bake rules.
void fillLocalLightRecord(ActiveLight& record, LightSharedData* light, const Sphere& sphere, bool visible,
                          const LightScreenRect* rects, float fade, const LightCameraInfo& camera);

}  // namespace engine
