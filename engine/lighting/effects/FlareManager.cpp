#include "lighting/effects/FlareManager.h"

#include <cmath>
#include <new>

#include "app/time/TimeKeeper.h"
#include "core/memory/Memory.h"
#include "core/services/ServiceSlots.h"
#include "core/threads/JobScheduler.h"
#include "objects/model/GlobalManagerTable.h"

namespace engine {

namespace {

FlareManager* gFlareManagerInstance = nullptr;

struct FlareOcclusionItem {
    const FlareEntry* entry;
    float* fade;
    Vector3 viewportPoint;
};

// One job's work. updateOcclusion lays every group out in one kMemFrame
// block and frees it after the jobs have run.
struct FlareOcclusionGroup {
    Vector3 cameraPosition;
    float farClip;
    float deltaTime;
    int32_t count;
    FlareOcclusionItem items[kFlareOcclusionGroupSize];
};


bool flareInView(const FlareOcclusionItem& item, float farClip) {
    const Vector3& p = item.viewportPoint;
    const bool onScreen = p.x > 0.0f && p.x < 1.0f && p.y > 0.0f && p.y < 1.0f;
    if (!onScreen) return false;
    return item.entry->directional || p.z < farClip;
}

// 1 when the flare is seen from the camera, 0 when it is out of view or
// something lies between.
float occlusionTarget(const FlareOcclusionItem& item, const FlareOcclusionGroup& group) {
    if (!flareInView(item, group.farClip)) return 0.0f;
    PhysicsQueryInterface* physics = getPhysicsQueryInterface();
    if (physics == nullptr) return 1.0f;
    const FlareEntry& entry = *item.entry;
    Vector3 direction;
    float distance;
    if (entry.directional) {
        direction = Vector3(-entry.position.x, -entry.position.y, -entry.position.z);
        distance = kFlareDirectionalRayDistance;
    } else {
        const Vector3 offset(entry.position.x - group.cameraPosition.x, entry.position.y - group.cameraPosition.y,
                             entry.position.z - group.cameraPosition.z);
        distance = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
        // A flare at the camera itself has no ray to test; nothing can lie between.
        if (!(distance > 0.0f)) return 1.0f;
        direction = Vector3(offset.x / distance, offset.y / distance, offset.z / distance);
    }
    const float origin[3] = {group.cameraPosition.x, group.cameraPosition.y, group.cameraPosition.z};
    const float along[3] = {direction.x, direction.y, direction.z};
    PhysicsRaycastHit hit;
    return physics->raycast(origin, along, distance, ~entry.ignoreLayers, 0, &hit) ? 0.0f : 1.0f;
}

// The group of the index; the groups are one job per index, run as one
// for-each so that workers take runs of groups rather than one job each.
void runOcclusionGroup(void* data, uint32_t index) {
    FlareOcclusionGroup* group = static_cast<FlareOcclusionGroup*>(data) + index;
    for (int32_t i = 0; i < group->count; ++i) {
        FlareOcclusionItem& item = group->items[i];
        const float step = item.entry->fadeSpeed * group->deltaTime;
        const float target = occlusionTarget(item, *group);
        float fade = *item.fade;
        if (target > fade) {
            fade += step;
            if (fade > 1.0f) fade = 1.0f;
        } else if (target < fade) {
            fade -= step * 0.5f;
            if (fade < 0.0f) fade = 0.0f;
        }
        *item.fade = fade;
    }
}

}  // namespace

FlareManager::FlareManager() : entries_(kMemManagers) {}

FlareManager::~FlareManager() = default;

FlareManager::FadeList* FlareManager::findFades(const void* camera) {
    auto it = cameraFades_.find(camera);
    return it == cameraFades_.end() ? nullptr : &it->second;
}

const float* FlareManager::cameraFades(const void* camera) const {
    auto it = cameraFades_.find(camera);
    return it == cameraFades_.end() ? nullptr : it->second.data();
}

int32_t FlareManager::allocateEntry() {
    for (int32_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].used) continue;
        entries_[i].used = true;
        for (auto& [camera, fades] : cameraFades_) fades[i] = 0.0f;
        return i;
    }
    FlareEntry entry;
    entry.used = true;
    entries_.push_back(entry);
    for (auto& [camera, fades] : cameraFades_) fades.push_back(0.0f);
    return entries_.size() - 1;
}

void FlareManager::setEntry(int32_t index, InstanceId flareAsset, const Vector3& positionOrDirection, bool directional,
                            float brightness, const ColorRGBAf& color, float fadeSpeed, uint32_t layerBit,
                            uint32_t ignoreMask) {
    if (index < 0 || index >= entries_.size()) return;
    FlareEntry& entry = entries_[index];
    entry.flare = flareAsset;
    entry.position = positionOrDirection;
    entry.directional = directional;
    entry.brightness = brightness;
    entry.color = color;
    entry.fadeSpeed = fadeSpeed;
    entry.layerMask = layerBit;
    entry.ignoreLayers = ignoreMask;
}

void FlareManager::releaseEntry(int32_t index) {
    if (index < 0 || index >= entries_.size()) return;
    entries_[index].used = false;
}

void FlareManager::addCamera(const void* camera) {
    auto it = cameraFades_.try_emplace(camera, kMemManagers).first;
    FadeList& fades = it->second;
    fades.clear();
    for (int32_t i = 0; i < entries_.size(); ++i) fades.push_back(0.0f);
}

void FlareManager::removeCamera(const void* camera) { cameraFades_.erase(camera); }

void FlareManager::updateOcclusion(const FlareCameraView& camera) {
    FadeList* fades = findFades(camera.camera);
    if (fades == nullptr || camera.worldToViewportPoint == nullptr) return;
    int32_t used = 0;
    for (const FlareEntry& entry : entries_) used += entry.used ? 1 : 0;
    if (used == 0) return;

    const int32_t groupCount = (used + kFlareOcclusionGroupSize - 1) / kFlareOcclusionGroupSize;
    auto* groups = static_cast<FlareOcclusionGroup*>(memAllocateSimple(
        sizeof(FlareOcclusionGroup) * static_cast<size_t>(groupCount), kMemFrame, alignof(FlareOcclusionGroup),
        __FILE__, __LINE__));
    if (groups == nullptr) return;
    const float deltaTime = flareFadeDeltaTime();
    FlareOcclusionGroup* group = nullptr;
    int32_t groupsMade = 0;
    for (int32_t i = 0; i < entries_.size(); ++i) {
        const FlareEntry& entry = entries_[i];
        if (!entry.used) continue;
        if (group == nullptr) {
            group = new (&groups[groupsMade++]) FlareOcclusionGroup;
            group->cameraPosition = camera.position;
            group->farClip = camera.farClip;
            group->deltaTime = deltaTime;
            group->count = 0;
        }
        const Vector3 target = entry.directional ? Vector3(camera.position.x + entry.position.x,
                                                           camera.position.y + entry.position.y,
                                                           camera.position.z + entry.position.z)
                                                 : entry.position;
        group->items[group->count++] = FlareOcclusionItem{&entry, &(*fades)[i], camera.worldToViewportPoint(camera.camera, target)};
        if (group->count == kFlareOcclusionGroupSize) group = nullptr;
    }
    if (jobSchedulerExists()) {
        JobFence fence;
        scheduleJobForEach(fence, &runOcclusionGroup, groups, static_cast<uint32_t>(groupsMade));
        waitForJobAndClear(fence);
    } else {
        for (int32_t g = 0; g < groupsMade; ++g) runOcclusionGroup(groups, static_cast<uint32_t>(g));
    }
    memFree(groups, kMemFrame);
}

float flareFadeDeltaTime() {
    if (getGlobalModeFlag() == 0) return 1.0f;
    TimeKeeper* keeper = getTimeKeeper();
    return keeper != nullptr ? keeper->currentRecord().delta : 1.0f;
}

FlareManager* getOrCreateFlareManager() {
    if (gFlareManagerInstance == nullptr) {
        gFlareManagerInstance = new (memAllocateSimple(sizeof(FlareManager), kMemManagers, alignof(FlareManager),
                                                       __FILE__, __LINE__)) FlareManager();
    }
    if (getFlareManager() == nullptr) installFlareManager(gFlareManagerInstance);
    return gFlareManagerInstance;
}

FlareManager* findFlareManager() { return gFlareManagerInstance; }

void destroyFlareManager() {
    if (gFlareManagerInstance == nullptr) return;
    if (getFlareManager() == gFlareManagerInstance) installFlareManager(nullptr);
    gFlareManagerInstance->~FlareManager();
    memFree(gFlareManagerInstance, kMemManagers);
    gFlareManagerInstance = nullptr;
}

}  // namespace engine
