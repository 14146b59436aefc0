/*
 * Turns a finished culling job into ActiveLight records. Lights that some eye sees are written
 * first, type by type; the others wait in a near list that a second pass writes as fade-only
 * records, so that pass can start only when the first has completed the list. One fill routine
 * serves both: it copies the light's state, measures the light's depth span against the camera
 * plane, and from that span settles clipping, visibility, shadows and baking, in that order.
 */
#include "lighting/lights/LocalLightRecords.h"

#include <algorithm>

#include "core/log/CallbackHub.h"
#include "lighting/lights/ActiveLightList.h"
#include "lighting/lights/LightConstants.h"
#include "lighting/lights/LightSharedData.h"

namespace engine {

// The count goes by pointer and the caller stores it in the set only after this returns. A
// callback that changes it therefore changes the stored count, and must not expect the set's own
// count for this type to be current yet.
void invokeLightCullCallbacks(const LightCameraInfo& camera, void* cullingResults, ActiveLightSet& set,
                              int32_t* count, int32_t lightType) {
    getCallbackHub().lightEvents().invokeAll(&camera, cullingResults, &set, count, lightType);
}

void fillLocalLightRecord(ActiveLight& record, LightSharedData* light, const Sphere& sphere, bool visible,
                          const LightScreenRect* rects, float fade, const LightCameraInfo& camera) {
    // The record keeps a raw pointer beyond this call, so it needs a reference of its own.
    light->retain();
    record.light = light;
    record.passIndex = -1;
    record.isVisible = visible ? 1 : 0;
    record.isStereo = camera.isStereo ? 1 : 0;
    record.screenRects[0] = rects != nullptr ? rects[0] : LightScreenRect{};
    record.screenRects[1] = rects != nullptr ? rects[1] : LightScreenRect{};
    record.fade = fade;
    record.boundingSphere = Vector4(sphere.center, sphere.radius);
    const float range = light->getEffectiveRange();
    const Vector3 position = light->getPosition();
    record.positionAndRange = Vector4(position, range);
    record.brightness = computeLightBrightness(*light);
    record.isFadeOnly = visible ? 0 : 1;
    record.bakeState = computeLightBakeState(*light);
    record.cullingMask = light->cullingMask;
    record.hasCookie = light->hasCookie;
    record.cookieTextureId = light->hasCookie ? light->cookieTexture.instanceId : 0;
    record.renderMode = light->renderMode;
    record.lightType = light->lightType;

    const Plane& plane = camera.cameraPlane;
    auto depthOf = [&plane](const Vector3& p) { return dot(plane.normal, p) + plane.distance; };
    float nearest, farthest, shadowNearest;
    if (light->lightType == kLightSpot) {
        const Matrix4x4& m = light->localToWorld;
        const Vector3 right(m.m[0], m.m[1], m.m[2]), up(m.m[4], m.m[5], m.m[6]), forward(m.m[8], m.m[9], m.m[10]);
        // Half the side of the square that closes the spot's pyramid: range 10 with cotangent 2
        // gives 5. A cotangent of 0 shrinks the pyramid to its axis instead of dividing by zero.
        const float half = light->spotCotangent > 0.0f ? range / light->spotCotangent : 0.0f;
        const Vector3 centre = position + forward * range;
        const Vector3 points[5] = {position, centre - right * half - up * half, centre + right * half - up * half,
                                   centre + right * half + up * half, centre - right * half + up * half};
        // The apex seeds both the box and the depth span, then the four far corners widen them.
        CornerBox box{points[0], points[0]};
        nearest = farthest = depthOf(points[0]);
        for (const Vector3& p : points) {
            box.min = Vector3(std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z));
            box.max = Vector3(std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z));
            nearest = std::min(nearest, depthOf(p));
            farthest = std::max(farthest, depthOf(p));
        }
        record.boundsCenter = (box.min + box.max) * 0.5f;
        record.boundsExtents = (box.max - box.min) * 0.5f;
        shadowNearest = nearest;
    } else {
        record.boundsCenter = position;
        record.boundsExtents = Vector3(range, range, range);
        const float centreDepth = depthOf(position);
        // A point light spans its range on both sides of its centre: depth 20 with range 5 gives
        // 15 to 25.
        nearest = centreDepth - range * kPointLightDepthFactor;
        farthest = centreDepth + range * kPointLightDepthFactor;
        shadowNearest = centreDepth - range;
    }
    // The factors make both tests slightly generous: with the near plane at 0.3 a nearest depth of
    // 0.3002 still counts as crossing, and with the far plane at 1000 a farthest depth of 999.5
    // does.
    record.crossesNearPlane = camera.nearClip * kLightNearCrossFactor >= nearest ? 1 : 0;
    record.crossesFarPlane = farthest >= camera.farClip * kLightFarCrossFactor ? 1 : 0;
    // A spot light wholly beyond farDistance loses its visibility and rectangles but keeps its
    // record, so the per-type counts still match the records appended.
    if (light->lightType == kLightSpot && nearest > camera.farDistance) {
        record.isVisible = 0;
        record.screenRects[0] = record.screenRects[1] = LightScreenRect{};
    }
    bool shadows = camera.shadowDistance > shadowNearest && camera.shadowsOn;
    if (shadows && camera.hasShadowCullingSphere) {
        const Vector3 offset = record.boundsCenter - camera.shadowCullingSphere.center;
        const float reach = camera.shadowCullingSphere.radius + sphere.radius;
        // Compares squares to avoid a root: radii 50 and 10 reach 60, so a squared offset above
        // 3600 ends the shadow. The culling-volume callback runs only for lights that pass this
        // test.
        if (dot(offset, offset) > reach * reach) shadows = false;
        const AABB bounds{record.boundsCenter, record.boundsExtents};
        if (shadows && camera.passesCullingVolume != nullptr &&
            !camera.passesCullingVolume(camera.cullingVolumeContext, bounds)) {
            shadows = false;
        }
    }
    record.castsShadows = shadows ? 1 : 0;
    // Has to follow the shadow tests, because a light with bakeState 1 stays visible only while it
    // still casts shadows.
    if (record.bakeState == 1 && !shadows) {
        record.isVisible = 0;
        record.screenRects[0] = record.screenRects[1] = LightScreenRect{};
    }
}

void buildLocalLightRecords(const LocalLightInput& local, const LightCullingJob& job, const LightCameraInfo& camera,
                            void* cullingResults, ActiveLightSet& set) {
    // The near list: the culled near lights in job order, then visible lights without rectangles.
    DynamicArray<int32_t> nearList(kMemScratch);
    DynamicArray<float> nearFades(kMemScratch);
    // An upper bound: a light has one type, so the loops below queue a visible index at most once.
    nearList.reserve(static_cast<uint32_t>(job.nearby.size() + job.visible.size()));
    nearFades.reserve(static_cast<uint32_t>(job.nearby.size() + job.visible.size()));
    for (int32_t i : job.nearby) {
        nearList.push_back(i);
        nearFades.push_back(job.fades[i]);
    }
    for (int32_t type : {kLightSpot, kLightPoint}) {
        int32_t count = 0;
        for (int32_t i : job.visible) {
            if (local.lights[i]->lightType != type) continue;
            // No eye sees this light, so it joins the near list at full fade and is left out of
            // the on-screen count.
            if (job.eyeMasks[i] == 0) {
                nearList.push_back(i);
                nearFades.push_back(1.0f);
                continue;
            }
            // The job stores two rectangles per light, so light 3 owns entries 6 and 7.
            fillLocalLightRecord(set.appendRecord(), local.lights[i], local.spheres[i], true, &job.rects[2 * i], 1.0f, camera);
            ++count;
        }
        invokeLightCullCallbacks(camera, cullingResults, set, &count, type);
        (type == kLightSpot ? set.onScreenSpotCount : set.onScreenPointCount) = count;
    }
    for (int32_t type : {kLightSpot, kLightPoint}) {
        int32_t count = 0;
        // Walks the whole list once per type, which keeps spot records ahead of point records and
        // preserves the queue order within each.
        for (int32_t n = 0; n < nearList.size(); ++n) {
            const int32_t i = nearList[n];
            if (local.lights[i]->lightType != type) continue;
            fillLocalLightRecord(set.appendRecord(), local.lights[i], local.spheres[i], false, nullptr, nearFades[n], camera);
            ++count;
        }
        (type == kLightSpot ? set.offScreenSpotCount : set.offScreenPointCount) = count;
    }
}

}  // namespace engine
