/*
 * Keeps the GI library's real-time lights in step with the scene by comparing hashes.
 * GIManager::updateLights collects the lights, pairs each one's hash with its instance id and
 * compares the set with liveLights; applyLightChanges then removes vanished hashes and sends new
 * ones through sendLight. The hash is also the light's key in the library, so a changed light is
 * removed under its old hash and added under the new one, not edited in place. For that reason
 * hashGILight has to cover whatever the fill functions read from a light.
 */
#include "gi/manager/GILights.h"

#include <cmath>
#include <cstring>
#include <new>

#include "gi/manager/GIEnvironment.h"
#include "gi/manager/GIManager.h"
#include "gi/workers/GICommands.h"
#include "lighting/lights/ActiveLightList.h"
#include "lighting/lights/LightComponent.h"
#include "lighting/lights/LightRenderData.h"
#include "math/ColorSpace.h"
#include "math/Quaternion.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/TransformComponent.h"

namespace engine::gi {
namespace {

constexpr int32_t kSpot = kGILightSpot;
constexpr int32_t kDirectional = kGILightDirectional;
constexpr int32_t kPoint = kGILightPoint;
constexpr int32_t kArea = kGILightArea;
// The mask of the lights that feed real-time GI.
constexpr int32_t kRealtimeGIMask = 4;
constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;

template <typename T>
void chainValue(Hash128& hash, const T& value) {
    // Hashes the raw bytes of the value, so T must have no padding, whose content could differ
    // between equal values.
    giChainHash(hash, &value, sizeof(value));
}

Quaternion worldRotation(const LightComponent& light) {
    GameEntity* entity = light.getEntity();
    TransformComponent* transform = entity ? entity->getTransform() : nullptr;
    // Without a transform the identity rotation applies, which makes the light point along +Z.
    return transform ? transform->getWorldRotation() : Quaternion{0, 0, 0, 1};
}

void fillPosition(float out[4], const LightComponent& light) {
    const Vector3 position = light.sharedData().getPosition();
    out[0] = position.x;
    out[1] = position.y;
    out[2] = position.z;
    out[3] = 1.0f;
}

}  // namespace

Hash128 hashGILight(const LightComponent& light) {
    const LightSharedData& data = light.sharedData();
    Hash128 hash;
    chainValue(hash, data.lightType);
    float matrix[16];
    std::memcpy(matrix, data.localToWorld.m, sizeof(matrix));
    if (data.lightType == kDirectional) {
        // Elements 12 to 14 hold the translation. A directional light has no position in its
        // description, so clearing them keeps a move from counting as a change.
        matrix[12] = matrix[13] = matrix[14] = 0.0f;
        matrix[15] = 1.0f;
    }
    // The matrix is quantised to steps of 1/1024, so jitter within a step does not cause a remove
    // and re-add. The values chained below are hashed exactly.
    const Hash128 matrixHash = hashQuantizedMatrix(matrix);
    giChainHash(hash, matrixHash.bytes, 16);
    chainValue(hash, data.lightType == kArea ? data.areaRange : data.range);
    chainValue(hash, data.spotAngle);
    chainValue(hash, data.color);
    chainValue(hash, data.intensity);
    // This is the value giBounceFactor returns. Raising it from 0 therefore gives a new hash, and
    // sendLight gets another chance at a light it had turned down.
    chainValue(hash, light.scale());
    chainValue(hash, data.shadowSettings.shadowType);
    // The zero bytes carry no light data but are part of the chain; dropping or regrouping these
    // three steps would change the hash of every light.
    const uint8_t zeros[8] = {};
    giChainHash(hash, zeros, 4);
    giChainHash(hash, zeros, 4);
    giChainHash(hash, zeros, 8);
    return hash;
}

int32_t collectGILights(DynamicArray<LightComponent*>& out, int32_t modeMask, bool includeAll) {
    ActiveLightList* list = getActiveLightList();
    if (!list) return 0;
    int32_t appended = 0;
    // The list is circular, so the walk ends on returning to the head node.
    for (const ActiveLightNode* node = list->first(); node && node != list->head(); node = node->next) {
        LightComponent* light = node->light;
        if (!light || light->isPersistent() || !light->running()) continue;
        GameEntity* entity = light->getEntity();
        if (!entity || !entity->isActiveWithParents()) continue;
        // Area lights count as mode 2 whatever their own setting says.
        const int32_t mode = light->sharedData().lightType == kArea ? 2 : light->sharedData().bakeMode;
        // All bits of the mode must lie in the mask. With mask 4, mode 4 passes, while 2 gives 0
        // and 6 gives 4, so both are skipped. Mode 0 passes any mask.
        if (!includeAll && (mode & modeMask) != mode) continue;
        out.push_back(light);
        ++appended;
    }
    return appended;
}

LightComponent* findLightById(InstanceId id) {
    ReflectedObject* object = findLiveObject(id);
    // Compares for the exact class, so an id that now belongs to another kind of object gives null
    // and the cast below holds.
    if (!object || object->classDescriptor() != LightComponent::staticDescriptor()) return nullptr;
    return static_cast<LightComponent*>(object);
}

void giLightDirection(const LightComponent& light, float out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    // Point lights keep the zero vector, as they shine in all directions.
    if (light.sharedData().lightType == kPoint) return;
    const Quaternion q = worldRotation(light);
    // The +Z axis rotated by a unit quaternion, written out. Identity gives (0, 0, 1); a quarter
    // turn about Y, with y = w = 0.7071, gives x = 2 * 0.5 = 1 and z = 1 - 2 * 0.5 = 0.
    out[0] = 2.0f * (q.x * q.z + q.w * q.y);
    out[1] = 2.0f * (q.y * q.z - q.w * q.x);
    out[2] = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
}

float giBounceFactor(const LightComponent& light) { return light.scale(); }

void giLightColor(const LightComponent& light, float out[4]) {
    const LightSharedData& data = light.sharedData();
    // Intensity and bounce factor multiply the colour before the gamma curve, so doubling the
    // intensity does more than double the linear result. Alpha is scaled but not converted.
    const float scale = data.intensity * giBounceFactor(light);
    out[0] = gammaToLinear(static_cast<float>(data.color.r * scale));
    out[1] = gammaToLinear(static_cast<float>(data.color.g * scale));
    out[2] = gammaToLinear(static_cast<float>(data.color.b * scale));
    out[3] = data.color.a * scale;
}

float giSpotInnerAngle(const LightComponent& light) {
    if (light.sharedData().lightType != kSpot) return 0.0f;
    const float half = light.sharedData().spotAngle * 0.5f * kDegreesToRadians;
    // The factor scales the tangent of the half angle, not the angle itself. For a 90 degree spot
    // the tangent is 1, so the inner angle is 2 * atan(kGISpotInnerFactor).
    return 2.0f * std::atan(std::tan(half) * kGISpotInnerFactor);
}

void fillSpotLightDesc(GISpotLightDesc& out, const LightComponent& light, const GIFalloffTable* table) {
    // Resetting first clears whatever the caller's struct held, so fields not set below keep their
    // defaults.
    out = GISpotLightDesc();
    fillPosition(out.position, light);
    giLightDirection(light, out.direction);
    giLightColor(light, out.colour);
    out.range = light.sharedData().range;
    // Angles are stored in degrees on the light and passed in radians.
    out.spotAngle = light.sharedData().spotAngle * kDegreesToRadians;
    out.innerAngle = giSpotInnerAngle(light);
    out.falloff.word = 0;
    out.falloff.table = table;
}

void fillPointLightDesc(GIPointLightDesc& out, const LightComponent& light, const GIFalloffTable* table) {
    out = GIPointLightDesc();
    fillPosition(out.position, light);
    giLightColor(light, out.colour);
    out.range = light.sharedData().range;
    out.falloff.word = 0;
    out.falloff.table = table;
}

void fillDirectionalLightDesc(GIDirectionalLightDesc& out, const LightComponent& light) {
    out = GIDirectionalLightDesc();
    giLightDirection(light, out.direction);
    giLightColor(light, out.colour);
}

// --- the manager's side ------------------------------------------------------

const GIFalloffTable* GIManager::getFalloffTable() {
    // Built on first use and then shared by the spot and point lights. If allocation fails null is
    // returned, and the next call tries again.
    if (falloffTable_) return falloffTable_;
    void* memory = ::operator new(sizeof(GIFalloffTable), std::nothrow);
    if (!memory) return nullptr;
    falloffTable_ = giLibraryConstructFalloffTable(memory);
    falloffTable_->words[0] = 0;
    falloffTable_->words[1] = 0;
    for (int32_t i = 0; i < 13; ++i) {
        // The engine's normalised sample distances are k / 14 (k = 1 .. 14);
        // entry i takes the (i + 2)-th.
        const float distance = static_cast<float>(i + 2) / 14.0f;
        // The attenuation function takes the squared distance: entry 0 is at 2/14, passed as about
        // 0.0204, and entry 12 at 14/14, passed as 1.
        falloffTable_->entries[i] = computeLightAttenuation(distance * distance);
    }
    return falloffTable_;
}

void GIManager::resetLiveLights() {
    // With the set empty, the next updateLights sees every collected light as new. Nothing is
    // removed from the library here.
    liveLights.clear();
    environmentHash = Hash128();
}

void GIManager::updateLights() {
    DynamicArray<LightComponent*> lights(kMemScratch);
    if (ActiveLightList* list = getActiveLightList()) lights.reserve(static_cast<uint32_t>(list->count()));
    collectGILightsForMask(lights, kRealtimeGIMask);
    SortedKeySet<GILightKeyRecord> wanted(kMemScratch);
    wanted.reserve(lights.size());
    // Pairing the hash with the instance id lets applyLightChanges find the light again from the
    // record alone.
    for (LightComponent* light : lights) wanted.append(GILightKeyRecord{hashGILight(*light), light->getInstanceId()});
    DynamicArray<GILightKeyRecord> added(kMemScratch);
    DynamicArray<GILightKeyRecord> removed(kMemScratch);
    if (diffSortedKeySets(liveLights, wanted, &added, &removed) != 0) applyLightChanges(added, removed);
}

void GIManager::applyLightChanges(const DynamicArray<GILightKeyRecord>& added,
                                  const DynamicArray<GILightKeyRecord>& removed) {
    if (!removed.empty()) {
        DynamicArray<Hash128> keys(kMemScratch);
        for (const GILightKeyRecord& record : removed) {
            // Without an update manager there is nothing to tell, but the records still leave
            // liveLights below.
            if (updateManager) updateManager->removeLight(record.hash);
            keys.push_back(record.hash);
        }
        liveLights.removeKeys(keys.data(), keys.size());
    }
    for (const GILightKeyRecord& record : added) {
        // Recorded whether or not the light is sent. A light that sendLight turns down is thus not
        // tried again until its hash changes.
        liveLights.append(record);
        if (LightComponent* light = findLightById(record.lightId)) sendLight(record.hash, *light);
    }
}

bool GIManager::sendLight(const Hash128& hash, const LightComponent& light) {
    if (!updateManager) return false;
    const int32_t type = light.sharedData().lightType;
    // Area lights have no description here, and a bounce factor of 0 would scale the colour to
    // black.
    if (type == kArea || giBounceFactor(light) == 0.0f) return false;
    GIUpdateThread& thread = updateManager->updateThread();
    if (type == kSpot) {
        GISpotLightDesc desc;
        // getFalloffTable may return null when memory runs out; the description is then sent with
        // a null table.
        fillSpotLightDesc(desc, light, getFalloffTable());
        GISpotLightCommand command(&desc, hash, 0, 1, 0, 1);
        return postToUpdateThread(thread, command);
    }
    if (type == kPoint) {
        GIPointLightDesc desc;
        fillPointLightDesc(desc, light, getFalloffTable());
        GILightCommand command(&desc, hash, 0, 1, 0, 1);
        return postToUpdateThread(thread, command);
    }
    if (type == kDirectional) {
        GIDirectionalLightDesc desc;
        fillDirectionalLightDesc(desc, light);
        GILightCommand command(&desc, hash, 1, 1, 0, 1);
        return postToUpdateThread(thread, command);
    }
    return false;
}

}  // namespace engine::gi
