#include "lighting/lights/ActiveLightSet.h"

#include <limits>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "lighting/lights/ActiveLightList.h"
#include "lighting/lights/LightComponent.h"
#include "lighting/lights/LightConstants.h"
#include "lighting/lights/LightSharedData.h"

namespace engine {

ActiveLightSet::ActiveLightSet(MemoryLabel label) : lights(label) {}

ActiveLight& ActiveLightSet::appendRecord() {
    if (lights.size() == static_cast<int32_t>(lights.capacity())) {
        const uint32_t grown = lights.capacity() == 0 ? 1u : lights.capacity() * 2u;
        lights.reserve(grown);
    }
    lights.push_back(ActiveLight{});
    return lights.back();
}

void ActiveLightSet::clear() {
    for (ActiveLight& record : lights) {
        if (record.light != nullptr) record.light->releaseReference();
        record.light = nullptr;
    }
    lights.clear();
    hasMainLight = 0;
    anyShadowedDirectional = 0;
    directionalCount = 0;
    onScreenSpotCount = onScreenPointCount = offScreenSpotCount = offScreenPointCount = 0;
}

void ActiveLightSet::assign(const ActiveLightSet& source) {
    if (&source == this) return;
    clear();
    lights.reserve(static_cast<uint32_t>(source.lights.size()));
    for (const ActiveLight& record : source.lights) {
        if (record.light != nullptr) record.light->retain();
        lights.push_back(record);
    }
    hasMainLight = source.hasMainLight;
    anyShadowedDirectional = source.anyShadowedDirectional;
    directionalCount = source.directionalCount;
    onScreenSpotCount = source.onScreenSpotCount;
    onScreenPointCount = source.onScreenPointCount;
    offScreenSpotCount = source.offScreenSpotCount;
    offScreenPointCount = source.offScreenPointCount;
}

int32_t computeLightBakeState(const LightSharedData& light) {
    if (light.lightType == kLightArea) return 2;
    if (light.bakeIndex < 0) return 0;
    return light.bakeMode == kLightBakeRealtime ? 1 : 2;
}

void classifyActiveLights(uint32_t cameraCullingMask, DynamicArray<LightSharedData*>& directional,
                          LocalLightInput& local) {
    const ActiveLightList* list = getActiveLightList();
    if (list == nullptr) return;
    for (const ActiveLightNode* node = list->first(); node != list->head(); node = node->next) {
        LightSharedData* light = node->light->sharedDataPointer();
        if (!isLightRelevantForCamera(*light, cameraCullingMask)) continue;
        switch (light->lightType) {
            case kLightDirectional:
                directional.push_back(light);
                break;
            case kLightSpot:
            case kLightPoint: {
                float radius = light->getEffectiveRange();
                if (light->lightType == kLightSpot) radius *= light->spotSecant;
                local.lights.push_back(light);
                local.spheres.push_back(Sphere{light->getPosition(), radius});
                local.shadowFlags.push_back(light->shadowSettings.shadowType != 0 ? 1 : 0);
                break;
            }
            default: {
                StdString text = formatString("Light of type %d cannot light a camera", light->lightType);
                reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, light->ownerInstanceId);
                break;
            }
        }
    }
}

namespace {

void fillDirectionalRecord(ActiveLight& record, LightSharedData* light) {
    light->retain();
    record.light = light;
    record.passIndex = -1;
    record.isVisible = 1;
    record.castsShadows = 1;
    record.boundsCenter = Vector3(0, 0, 0);
    const float infinite = std::numeric_limits<float>::infinity();
    record.boundsExtents = Vector3(infinite, infinite, infinite);
    record.screenRects[0] = record.screenRects[1] = LightScreenRect{0.0f, 0.0f, 1.0f, 1.0f};
    record.bakeState = computeLightBakeState(*light);
    record.cullingMask = light->cullingMask;
    record.hasCookie = light->hasCookie;
    record.cookieTextureId = light->hasCookie ? light->cookieTexture.instanceId : 0;
    record.renderMode = light->renderMode;
    record.lightType = light->lightType;
    record.brightness = computeLightBrightness(*light);
    record.isFadeOnly = 0;
    record.fade = 1.0f;
}

}  // namespace

void addDirectionalLightRecords(LightSharedData* const* directional, int32_t count, ActiveLightSet& set) {
    set.hasMainLight = 0;
    set.anyShadowedDirectional = 0;
    const int32_t main = selectMainLight(directional, count);
    if (main >= 0) {
        fillDirectionalRecord(set.appendRecord(), directional[main]);
        set.hasMainLight = 1;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (directional[i]->shadowSettings.shadowType != 0) set.anyShadowedDirectional = 1;
        if (i != main) fillDirectionalRecord(set.appendRecord(), directional[i]);
    }
    set.directionalCount = set.lights.size();
}

void cullLocalLightChunk(const Sphere* spheres, int32_t begin, int32_t end, const Plane* planes, int32_t planeCount,
                         LightCullOutput& out) {
    for (int32_t i = begin; i < end; ++i) {
        const float radius = spheres[i].radius;
        const float d = distanceOutsidePlanes(spheres[i].center, planes, planeCount);
        if (radius > d) {
            out.visible.push_back(i);
        } else if (2.0f * radius > d) {
            out.nearby.push_back(i);
            out.fades.push_back(1.0f - (d - radius) / radius);
        }
    }
}

}  // namespace engine
