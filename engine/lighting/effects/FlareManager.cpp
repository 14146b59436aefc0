/*
 * Keeps the lens-flare entries of scene emitters and, for each camera, one fade per entry that
 * says how visible the flare is. Emitters take, rewrite and release entries by index;
 * updateOcclusion tests the used entries against a camera's view and the physics scene and moves
 * their fades towards 0 or 1. entries_, usedFlags_ and each camera's fade list share one index and
 * grow together. A camera must be added before its occlusion can be updated.
 */
#include "lighting/effects/FlareManager.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "app/time/TimeKeeper.h"
#include "core/memory/BatchAllocation.h"
#include "core/memory/Memory.h"
#include "core/services/ServiceSlots.h"
#include "core/threads/JobScheduler.h"
#include "gfx/device/ViewProjection.h"
#include "objects/model/GlobalManagerTable.h"

namespace engine {

namespace {

FlareManager* gFlareManagerInstance = nullptr;

// The occlusion update's block (kMemFrame, freed after the jobs): the
// camera's values, then per group the index of its first used entry (none
// while every entry is used: group g then starts at entry g x the group
// size) and, without a mapping, per entry the viewport point the main thread
// computed.
struct FlareOcclusionWork {
    const FlareCameraView* camera;
    const FlareEntry* entries;
    float* fades;
    int32_t entryCount;
    float deltaTime;
    const int32_t* groupStarts;  // null while every entry is used
    const Vector3* points;       // null with the view's mapping
};

// A directional entry's position is an offset from the camera, so its point moves along with the
// camera; other entries stay at their world position.
Vector3 occlusionTargetPoint(const FlareEntry& entry, const Vector3& cameraPosition) {
    return entry.directional ? Vector3(cameraPosition.x + entry.position.x, cameraPosition.y + entry.position.y,
                                       cameraPosition.z + entry.position.z)
                             : entry.position;
}

// The screen edges themselves, 0 and 1, count as out of view. The far plane does not limit
// directional flares, whose point has no real distance.
bool flareInView(const FlareEntry& entry, const Vector3& p, float farClip) {
    const bool onScreen = p.x > 0.0f && p.x < 1.0f && p.y > 0.0f && p.y < 1.0f;
    if (!onScreen) return false;
    return entry.directional || p.z < farClip;
}

// 1 when the flare is seen from the camera, 0 when it is out of view or
// something lies between.
float occlusionTarget(const FlareEntry& entry, const Vector3& viewportPoint, const FlareCameraView& camera,
                      PhysicsQueryInterface* physics) {
    if (!flareInView(entry, viewportPoint, camera.farClip)) return 0.0f;
    // Without physics nothing can block the view, so being on screen is enough.
    if (physics == nullptr) return 1.0f;
    const Vector3& eye = camera.position;
    Vector3 direction;
    float distance;
    if (entry.directional) {
        direction = Vector3(-entry.position.x, -entry.position.y, -entry.position.z);
        distance = kFlareDirectionalRayDistance;
    } else {
        const Vector3 offset(entry.position.x - eye.x, entry.position.y - eye.y, entry.position.z - eye.z);
        distance = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
        // A flare at the camera itself has no ray to test; nothing can lie between.
        if (!(distance > 0.0f)) return 1.0f;
        direction = Vector3(offset.x / distance, offset.y / distance, offset.z / distance);
    }
    const float origin[3] = {eye.x, eye.y, eye.z};
    const float along[3] = {direction.x, direction.y, direction.z};
    PhysicsRaycastHit hit;
    return physics->raycast(origin, along, distance, ~entry.ignoreLayers, 0, &hit) ? 0.0f : 1.0f;
}

// Group `index`: the next kFlareOcclusionGroupSize used entries from its
// first. The groups run as one for-each, so workers take runs of groups.
void runOcclusionGroup(void* data, uint32_t index) {
    // Runs on several threads at once without a lock: each used entry belongs to one group, and a
    // group writes only the fades of its own entries.
    const FlareOcclusionWork& work = *static_cast<const FlareOcclusionWork*>(data);
    const FlareCameraView& camera = *work.camera;
    PhysicsQueryInterface* physics = getPhysicsQueryInterface();
    int32_t taken = 0;
    const int32_t first = work.groupStarts != nullptr ? work.groupStarts[index]
                                                      : static_cast<int32_t>(index) * kFlareOcclusionGroupSize;
    for (int32_t i = first; i < work.entryCount && taken < kFlareOcclusionGroupSize; ++i) {
        const FlareEntry& entry = work.entries[i];
        if (!entry.used) continue;
        ++taken;
        const Vector3 point = work.points != nullptr
                                  ? work.points[i]
                                  : flareViewportPoint(camera, occlusionTargetPoint(entry, camera.position));
        // Fades rise by a full step and fall by half of one, clamped to 0 and 1. With fadeSpeed 3
        // and a delta of 0.1 the step is 0.3: a hidden flare goes 0, 0.3, 0.6, 0.9, 1 as it
        // appears, and drops from 1 to 0.85 in its first update out of sight.
        const float step = entry.fadeSpeed * work.deltaTime;
        const float target = occlusionTarget(entry, point, camera, physics);
        float fade = work.fades[i];
        if (target > fade) {
            fade += step;
            if (fade > 1.0f) fade = 1.0f;
        } else if (target < fade) {
            fade -= step * 0.5f;
            if (fade < 0.0f) fade = 0.0f;
        }
        work.fades[i] = fade;
    }
}

}  // namespace

FlareManager::FlareManager() : entries_(kMemManagers), usedFlags_(kMemManagers) {}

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
    // Counting first makes the test below tell whether a released slot exists: with 3 slots and 2
    // in use the count becomes 3, and the flags are searched; with all 3 in use it becomes 4, and
    // a slot is appended without a search.
    ++usedCount_;
    // The first released slot, when there is one.
    const uint8_t* flags = usedFlags_.data();
    const void* released = usedCount_ <= entries_.size()
                               ? std::memchr(flags, 0, static_cast<size_t>(usedFlags_.size()))
                               : nullptr;
    if (released != nullptr) {
        const auto i = static_cast<int32_t>(static_cast<const uint8_t*>(released) - flags);
        // Only the used mark changes here; the slot keeps the previous flare's values until
        // setEntry rewrites them.
        entries_[i].used = true;
        usedFlags_[i] = 1;
        // The new flare must not start with the visibility its predecessor had.
        for (auto& [camera, fades] : cameraFades_) fades[i] = 0.0f;
        return i;
    }
    FlareEntry entry;
    entry.used = true;
    entries_.push_back(entry);
    usedFlags_.push_back(1);
    for (auto& [camera, fades] : cameraFades_) fades.push_back(0.0f);
    return entries_.size() - 1;
}

void FlareManager::setEntry(int32_t index, InstanceId flareAsset, const Vector3& positionOrDirection, bool directional,
                            float brightness, const ColorRGBAf& color, float fadeSpeed, uint32_t layerBit,
                            uint32_t ignoreMask) {
    // Also turns away the -1 that stands for no entry. The fades are left alone, so a changed
    // entry does not start to fade in again.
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
    // A second release of the same index does nothing, which keeps usedCount_ equal to the number
    // of set flags.
    if (index < 0 || index >= entries_.size() || !entries_[index].used) return;
    entries_[index].used = false;
    usedFlags_[index] = 0;
    --usedCount_;
}

void FlareManager::addCamera(const void* camera) {
    // A camera that is already known keeps its list object, but its fades start again from 0.
    // Released slots get a value too, so that the list matches entries_ index for index.
    auto it = cameraFades_.try_emplace(camera, kMemManagers).first;
    FadeList& fades = it->second;
    fades.clear();
    for (int32_t i = 0; i < entries_.size(); ++i) fades.push_back(0.0f);
}

void FlareManager::removeCamera(const void* camera) { cameraFades_.erase(camera); }

Vector3 flareViewportPoint(const FlareCameraView& view, const Vector3& world) {
    Vector3 screen;
    projectWorldToScreen(world, view.cameraToWorld, view.worldToClip, view.pixelViewport, screen);
    const float* r = view.pixelRect;
    // Screen position to 0..1 within the camera's rectangle: with a left edge of 100 and a width
    // of 800, x = 500 gives 0.5. An empty rectangle gives 0, which flareInView counts as out of
    // view. The depth passes through unchanged.
    return Vector3(r[2] != 0.0f ? (screen.x - r[0]) / r[2] : 0.0f, r[3] != 0.0f ? (screen.y - r[1]) / r[3] : 0.0f,
                   screen.z);
}

void FlareManager::updateOcclusion(const FlareCameraView& camera) {
    FadeList* fades = findFades(camera.camera);
    if (fades == nullptr || (camera.worldToViewportPoint == nullptr && !camera.hasViewportMapping)) return;
    const int32_t count = entries_.size();
    const int32_t used = usedCount_;
    if (used == 0) return;

    // Rounded up, so a last group that is not full still runs.
    const int32_t groupCount = (used + kFlareOcclusionGroupSize - 1) / kFlareOcclusionGroupSize;
    const bool mapped = camera.hasViewportMapping;
    // With no released entry the groups need no table of their starts, and
    // with the view's mapping the main thread has nothing to walk at all.
    const bool dense = used == count;
    // The work record and its optional arrays come from one allocation, freed by the single
    // memFree below. The arrays' pointer fields are named by their offsets in the record, because
    // the record has no address before commit.
    FlareOcclusionWork* work = nullptr;
    BatchAllocation batch;
    const int32_t root = batch.add(&work, -1, sizeof(FlareOcclusionWork), 1, alignof(FlareOcclusionWork));
    if (!dense) {
        batch.add(reinterpret_cast<void*>(offsetof(FlareOcclusionWork, groupStarts)), root, sizeof(int32_t),
                  static_cast<uint32_t>(groupCount), alignof(int32_t));
    }
    if (!mapped) {
        batch.add(reinterpret_cast<void*>(offsetof(FlareOcclusionWork, points)), root, sizeof(Vector3),
                  static_cast<uint32_t>(count), alignof(Vector3));
    }
    if (batch.commit(kMemFrame) == nullptr) return;
    // The jobs read the caller's camera and the entry arrays directly; this holds because they are
    // waited for before the function returns.
    work->camera = &camera;
    work->entries = entries_.data();
    work->fades = fades->data();
    work->entryCount = count;
    work->deltaTime = flareFadeDeltaTime();
    // Pointers left out of the batch are not filled in by commit, and the jobs tell the cases
    // apart by null.
    if (mapped) work->points = nullptr;
    if (dense) work->groupStarts = nullptr;

    if (!dense || !mapped) {
        auto* starts = const_cast<int32_t*>(work->groupStarts);
        auto* points = const_cast<Vector3*>(work->points);
        const uint8_t* usedFlags = usedFlags_.data();
        int32_t seen = 0;
        // Notes where each group begins, counting used entries only. Were the group size 2, flags
        // 1, 0, 1, 1 would give starts 0 and 3: the first group takes entries 0 and 2, the second
        // entry 3. Points are stored by entry index, and those of released slots stay unset
        // because the groups skip them.
        for (int32_t i = 0; i < count; ++i) {
            if (usedFlags[i] == 0) continue;
            if (starts != nullptr && seen % kFlareOcclusionGroupSize == 0) starts[seen / kFlareOcclusionGroupSize] = i;
            ++seen;
            if (!mapped) {
                points[i] =
                    camera.worldToViewportPoint(camera.camera, occlusionTargetPoint(entries_[i], camera.position));
            }
        }
    }
    if (jobSchedulerExists()) {
        JobFence fence;
        scheduleJobForEach(fence, &runOcclusionGroup, work, static_cast<uint32_t>(groupCount));
        waitForJobAndClear(fence);
    } else {
        for (int32_t g = 0; g < groupCount; ++g) runOcclusionGroup(work, static_cast<uint32_t>(g));
    }
    memFree(work, kMemFrame);
}

// Where no frame time applies the delta is 1, so one update moves a fade by its whole fadeSpeed.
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
    // A manager that someone else has installed stays in the slot; this one is then reached only
    // through its own functions.
    if (getFlareManager() == nullptr) installFlareManager(gFlareManagerInstance);
    return gFlareManagerInstance;
}

FlareManager* findFlareManager() { return gFlareManagerInstance; }

void destroyFlareManager() {
    if (gFlareManagerInstance == nullptr) return;
    // The slot is emptied before the manager is destroyed, so emitters cannot reach it afterwards,
    // and only if it holds this manager.
    if (getFlareManager() == gFlareManagerInstance) installFlareManager(nullptr);
    gFlareManagerInstance->~FlareManager();
    memFree(gFlareManagerInstance, kMemManagers);
    gFlareManagerInstance = nullptr;
}

}  // namespace engine
