/*
 * Builds a camera's visible light set and the shadow caster records that belong to it, then
 * schedules the culling of those casters. A light and its caster record point at each other by
 * index: passIndex in the light, lightIndex in the record. Directional lights go through first,
 * and their caster culling is scheduled while the light culling job works on the local lights.
 * Local light records are built only after that job has been waited for, and their casters are
 * scheduled last.
 */
#include "render/culling/CameraLights.h"

#include "app/settings/QualitySettings.h"
#include "core/log/CallbackHub.h"
#include "core/services/ServiceSlots.h"
#include "lighting/lights/ActiveLightList.h"
#include "lighting/lights/LightCullingJob.h"
#include "lighting/lights/LightSharedData.h"
#include "lighting/lights/LocalLightRecords.h"
#include "render/culling/CameraRenderState.h"
#include "render/culling/CullingResults.h"
#include "render/culling/ShadowCasterCulling.h"

namespace engine {

namespace {

// Directional records come first in the set; spot and point records follow.
void scheduleLightCasterCulling(CullingParameters& parameters, CullingResults& results, int32_t first, int32_t end,
                                bool directional) {
    // The caster culling reads the camera's shadow planes and culling matrices.
    if (end > first && results.renderState != nullptr) fillCameraShadowCasterPart(*results.renderState);
    // Each record gets its own copy of the light's data before scheduling, looked up through
    // lightIndex.
    for (int32_t i = first; i < end; ++i) {
        LightCasterRecord& record = results.casterRecords[i];
        fillCasterLight(results.lights.lights[record.lightIndex], record.light);
    }
    // The directional call gets no start index, so it relies on first being 0. The local call gets
    // both bounds: with 3 directional records and 5 local ones it covers records 3 to 7.
    if (directional) {
        scheduleDirectionalCasterCulling(results.casterRecords.data(), end, parameters, results);
    } else {
        scheduleLocalLightCasterCulling(results.casterRecords.data(), first, end, parameters, results);
    }
}

// Without a quality manager, shadows count as off.
bool qualityEnablesShadows() {
    const QualityLevelManager* quality = getQualityLevelManager();
    return quality != nullptr && quality->shadowMode() != 0;
}

// The camera as the light culling sees it. The planes face inwards in the
// order left, right, bottom, top, near, far: the camera lies nearClip behind
// the near plane and farClip before the far plane.
void describeCamera(const CullingParameters& parameters, const CameraRenderState* state, LightCullingCamera& culling,
                    LightCameraInfo& info) {
    culling.planes = parameters.planes;
    culling.planeCount = parameters.planeCount;
    culling.eyeCount = parameters.stereo != 0 ? 2 : 1;
    const Vector3 position = state != nullptr ? state->position : parameters.camera.position;
    info.position = position;
    // Planes 4 and far are read only when at least six exist; otherwise the camera plane and clip
    // distances keep their initial values.
    if (parameters.planeCount > 5) {
        const Plane& nearPlane = parameters.planes[4];
        const Plane& farPlane = parameters.planes[kCullingFarPlane];
        culling.nearPlane = nearPlane;
        // The near plane moved back to pass through the camera position. For a camera at the
        // origin looking along +z, a near plane with normal (0,0,1) and distance -0.3 gives
        // nearClip 0.3, and a far plane with normal (0,0,-1) and distance 100 gives farClip 100.
        info.cameraPlane = Plane{nearPlane.normal, -dot(nearPlane.normal, position)};
        info.nearClip = -(dot(nearPlane.normal, position) + nearPlane.distance);
        info.farClip = dot(farPlane.normal, position) + farPlane.distance;
    }
    info.farDistance = info.farClip;
    info.isStereo = parameters.stereo != 0;
    if (state != nullptr) {
        // A mono camera puts the same matrix in both eye slots.
        culling.viewProjection[0] = state->stereo != 0 ? state->eyeViewProjection[0] : state->viewProjection;
        culling.viewProjection[1] = state->stereo != 0 ? state->eyeViewProjection[1] : state->viewProjection;
        info.shadowDistance = state->shadowDistance;
        info.shadowsOn = qualityEnablesShadows();
        info.hasShadowCullingSphere = state->shadowSphereValid != 0;
        info.shadowCullingSphere = Sphere{state->shadowSphereCenter, state->shadowSphereRadius};
    } else {
        culling.viewProjection[0] = parameters.matrices[0];
        culling.viewProjection[1] = parameters.matrices[1];
    }
}

}  // namespace

// With a null light only the mask, bake state and bounding sphere are written; the other fields of
// out stay as they were.
void fillCasterLight(const ActiveLight& active, CasterLight& out) {
    const LightSharedData* light = active.light;
    out.cullingMask = active.cullingMask;
    out.bakeState = active.bakeState;
    out.boundingSphere = Sphere{active.boundingSphere.xyz(), active.boundingSphere.w};
    if (light == nullptr) return;
    out.type = light->lightType;
    out.range = light->getEffectiveRange();
    out.spotCotangent = light->spotCotangent;
    out.worldToLight = light->worldToLocal;
    out.position = light->getPosition();
    out.direction = light->getForward();
}

// Visits lights first to end - 1 and appends one record for each visible shadow caster. If records
// already holds 2 entries and light 5 qualifies, light 5 gets passIndex 2 and
// records[2].lightIndex becomes 5.
void assignLightCasterRecords(int32_t first, DynamicArray<LightCasterRecord>& records, ActiveLightSet& set,
                              int32_t end) {
    for (int32_t a = first; a < end; ++a) {
        ActiveLight& record = set.lights[a];
        if (record.isVisible != 0 && record.castsShadows != 0 && record.light != nullptr &&
            record.light->shadowSettings.shadowType != 0) {
            // Read before the append, so the size is the new record's index.
            record.passIndex = records.size();
            LightCasterRecord& caster = records.emplace_back();
            caster = LightCasterRecord{};
            caster.lightIndex = a;
        } else {
            // Overwrites any earlier index, so a light without a record can't refer to another
            // light's.
            record.passIndex = -1;
        }
    }
}

// Both fences are waited for before anything is freed, because the jobs behind them may still be
// using the record's data.
void releaseLightCasterRecord(LightCasterRecord& record) {
    waitForJobAndClear(record.casterTestFence);
    waitForJobAndClear(record.fence);
    if (record.earlyFill != nullptr) releaseEarlyCasterFill(record.earlyFill);
    record.earlyFill = nullptr;
    for (VisibleList& list : record.visible) list.free();
    if (record.occlusionContext != nullptr) {
        // A light's context comes from createLightContext, not from a camera query.
        if (OcclusionServiceInterface* service = getOcclusionService()) {
            service->releaseLightContext(record.occlusionContext);
        }
        record.occlusionContext = nullptr;
    }
}

void prepareCameraLights(CullingParameters& parameters, CullingResults& results) {
    ActiveLightSet& set = results.lights;
    const ActiveLightList* list = getActiveLightList();
    const int32_t lightCount = list != nullptr ? list->count() : 0;
    // With no lights but with light event listeners registered, the whole pass still runs on empty
    // lists.
    if (lightCount == 0 && getCallbackHub().lightEvents().size() == 0) {
        set.hasMainLight = 0;
        set.anyShadowedDirectional = 0;
        return;
    }

    DynamicArray<LightSharedData*> directional(kMemScratch);
    LocalLightInput local(kMemScratch);
    directional.reserve(static_cast<uint32_t>(lightCount));
    local.lights.reserve(static_cast<uint32_t>(lightCount));
    local.spheres.reserve(static_cast<uint32_t>(lightCount));
    local.shadowFlags.reserve(static_cast<uint32_t>(lightCount));
    classifyActiveLights(parameters.cullingMask, directional, local);
    set.lights.reserve(static_cast<uint32_t>(set.lights.size() + directional.size() + local.lights.size()));
    addDirectionalLightRecords(directional.data(), directional.size(), set);

    // set.lights holds no local lights yet, so they are added separately: 2 directional and 10
    // local lights make room for 12 more records. The directional scheduling below receives a raw
    // pointer to this storage, and growing it when local records are appended would move them.
    results.casterRecords.reserve(static_cast<uint32_t>(results.casterRecords.size() + set.lights.size() +
                                                        local.lights.size()));
    assignLightCasterRecords(0, results.casterRecords, set, set.directionalCount);

    LightCullingCamera culling;
    LightCameraInfo info;
    describeCamera(parameters, results.renderState, culling, info);
    // Per-frame, not scratch: the job's last chunk fills its index lists on
    // whichever worker finishes it, and a thread's scratch memory is only
    // ever freed by that thread.
    LightCullingJob job(kMemFrame);
    // local must stay unchanged until the wait below, since the job has been started on it.
    job.start(local, culling);
    scheduleLightCasterCulling(parameters, results, 0, results.casterRecords.size(), true);
    job.waitForLightCulling();
    buildLocalLightRecords(local, job, info, &results, set);

    // This gate covers local lights only; directional records were assigned without it.
    if (qualityEnablesShadows() && parameters.renderingPath != 0) {
        const int32_t before = results.casterRecords.size();
        const int32_t first = set.directionalCount;
        // On-screen local lights sit directly after the directional ones: 2 directional, 3 spot
        // and 4 point lights give the range 2 to 8.
        assignLightCasterRecords(first, results.casterRecords, set,
                                 first + set.onScreenSpotCount + set.onScreenPointCount);
        if (results.casterRecords.size() > before) {
            scheduleLightCasterCulling(parameters, results, before, results.casterRecords.size(), false);
        }
    }
}

}  // namespace engine
