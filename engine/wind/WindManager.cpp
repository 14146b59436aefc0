/*
 * Chooses the wind state each drawn instance uses and steps those states once per frame. A state
 * returned by getResponderState is marked, and the next update feeds marked states the summed wind
 * and advances them, while unmarked ones only follow the time. Instances reached by spherical
 * sources get a pooled copy of their own, found again through a slot holding its address and
 * generation. The cached wind sums are keyed by time_, which update changes last.
 */
#include "wind/WindManager.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "app/frame/FrameHookTable.h"
#include "app/time/TimeKeeper.h"
#include "core/memory/FixedBlockPool.h"
#include "core/memory/Memory.h"
#include "core/services/ModuleTable.h"
#include "wind/WindSource.h"

namespace engine {

namespace {

// Late in the module table: nothing at start-up needs the wind.
constexpr int32_t kWindModuleOrder = 200;

WindManager* gWindManager = nullptr;
// Generations of local copies, unique for the whole run (0 marks none), so a
// slot from an earlier manager never matches a copy of a later one.
uint32_t gNextCopyGeneration = 1;

// Skips 0 when the counter wraps: after 0xFFFFFFFF the next generation is 1, because 0 marks an
// empty slot or a released copy.
uint32_t takeCopyGeneration() {
    const uint32_t generation = gNextCopyGeneration++;
    if (gNextCopyGeneration == 0) gNextCopyGeneration = 1;
    return generation;
}

// An exact test without tolerance: a sum to which no source contributed is still exactly zero.
bool isZero(const Vector3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// A calm vector keeps the state's direction and asks for strength 0.
WindInput windInputFrom(const Vector3& wind, const WindResponderState& state) {
    // The calm test comes before the division, so a zero vector never divides by zero. A wind of
    // (3, 0, 4) gives direction (0.6, 0, 0.8) and strength 5.
    const float length = std::sqrt(wind.x * wind.x + wind.y * wind.y + wind.z * wind.z);
    if (std::fabs(length) <= kWindCalmThreshold) return {state.targetDirection, 0.0f};
    return {Vector3(wind.x / length, wind.y / length, wind.z / length), length};
}

void initWindModule(uint32_t) { createWindManager(); }
void shutdownWindModule(uint32_t) { destroyWindManager(); }
const ModuleRegistrar gWindModule(&initWindModule, &shutdownWindModule, kWindModuleOrder, 0);

}  // namespace

Vector3 sumWindSources(const AABB& box, int32_t mode) {
    Vector3 sum(0.0f, 0.0f, 0.0f);
    const WindSourceList& list = getWindSourceList();
    for (const WindSource* source = list.first(); source != nullptr; source = list.after(source)) {
        if (source->mode() != mode) continue;
        WindAtBounds wind;
        if (!source->windAtBounds(box, &wind)) continue;
        sum.x += wind.direction.x * wind.strength;
        sum.y += wind.direction.y * wind.strength;
        sum.z += wind.direction.z * wind.strength;
    }
    return sum;
}

// The first use computes the global wind: its time differs from every time.
WindManager::WindManager()
    : registered_(kMemRenderModules),
      localCopies_(kMemRenderModules),
      globalWindTime_(std::nanf("")),
      spherical_(kMemRenderModules),
      sphericalTime_(std::nanf("")) {}

WindManager::~WindManager() = default;

// The record was built by placement new, so it is destroyed by hand and freed under the label it
// was allocated with. The pool is not touched here; destroyWindManager handles it.
void WindManager::destroyRecord(WindManager* manager) {
    if (manager == nullptr) return;
    manager->~WindManager();
    memFree(manager, kMemRenderModules);
}

void WindManager::refreshGlobalWind() {
    if (globalWindTime_ == time_) return;
    // One sum serves all instances, so a default box stands in for a particular instance's bounds.
    globalWind_ = sumWindSources(AABB{}, kWindSourceDirectional);
    globalWindTime_ = time_;
}

void WindManager::refreshSphericalSources() {
    // Both keys must match: the time catches a new frame, the change count a source altered
    // between two queries at the same time.
    if (sphericalTime_ == time_ && sphericalChanges_ == windSourceChangeCount()) return;
    spherical_.clear();
    const WindSourceList& list = getWindSourceList();
    for (const WindSource* source = list.first(); source != nullptr; source = list.after(source)) {
        Vector3 position;
        if (source->mode() != kWindSourceSpherical || !source->worldPosition(&position)) continue;
        spherical_.push_back({position, source->radius(), source->strength()});
    }
    sphericalTime_ = time_;
    sphericalChanges_ = windSourceChangeCount();
}

// Returns exactly zero when no sphere reaches the box, which is what resolveLocalState tests
// before it creates a copy.
Vector3 WindManager::localWind(const AABB& box) {
    refreshSphericalSources();
    Vector3 sum(0.0f, 0.0f, 0.0f);
    for (const SphericalSource& source : spherical_) {
        Vector3 direction;
        if (!sphericalWindDirection(box, source.position, source.radius, &direction)) continue;
        sum.x += direction.x * source.strength;
        sum.y += direction.y * source.strength;
        sum.z += direction.z * source.strength;
    }
    return sum;
}

const Vector3& WindManager::globalWind() {
    refreshGlobalWind();
    return globalWind_;
}

int32_t WindManager::findRegistration(const WindResponderState& state) {
    // Renderers ask for one responder many times in a row: try the last hit first.
    const int32_t count = registered_.size();
    // The remembered index is only a hint: it is checked against the size and the address, so an
    // outdated one costs a scan and never gives a wrong entry.
    if (lastFound_ < count && registered_[static_cast<size_t>(lastFound_)].state == &state) return lastFound_;
    for (int32_t i = 0; i < count; ++i) {
        if (registered_[static_cast<size_t>(i)].state == &state) {
            lastFound_ = i;
            return i;
        }
    }
    return -1;
}

// Keeps the pointer, not a copy, so the state must stay at its address until unregisterResponder
// is called.
void WindManager::registerResponder(WindResponderState& state) {
    if (findRegistration(state) >= 0) return;
    WindResponder::advance(state, false, time_);
    // Doubles the capacity when full (0, 1, 2, 4, ...), so a long run of registrations reallocates
    // rarely.
    if (static_cast<uint32_t>(registered_.size()) == registered_.capacity()) {
        registered_.reserve(std::max<uint32_t>(1, registered_.capacity() * 2));
    }
    registered_.push_back({&state, false});
}

void WindManager::unregisterResponder(WindResponderState& state) {
    const int32_t index = findRegistration(state);
    if (index < 0) return;
    registered_.erase(registered_.begin() + index);
    lastFound_ = 0;
}

void WindManager::update(float time) {
    // Runs while time_ still holds the previous time, so a sum that the last frame's queries
    // computed is reused here.
    refreshGlobalWind();
    // The sources may have moved since the last query: read them afresh.
    sphericalTime_ = std::nanf("");
    const Vector3 global = globalWind_;
    for (Registration& entry : registered_) {
        if (entry.needsUpdate) {
            WindResponder::setWindInput(*entry.state, windInputFrom(global, *entry.state));
            WindResponder::advance(*entry.state, true, time);
            entry.needsUpdate = false;
        } else {
            entry.state->setLastTime(time);
        }
    }
    for (WindLocalCopy* copy : localCopies_) {
        if (copy->needsUpdate != 0) {
            // The box is the one stored by the copy's latest query, as no caller is present during
            // the update.
            const Vector3 combined = localWind(copy->sampleBox) + global;
            WindResponder::setWindInput(copy->state, windInputFrom(combined, copy->state));
            WindResponder::advance(copy->state, true, time);
            copy->needsUpdate = 0;
        } else {
            copy->state.setLastTime(time);
        }
    }
    // Set last: the sums cached above carry the old time, so the first query at a new time
    // computes them again.
    time_ = time;
}

// Compares slot.copy as an address and never reads through it. The pool may hand the same block
// out again, so the generation decides: a slot with generation 5 does not match a newer copy with
// generation 9 at that address.
WindLocalCopy* WindManager::liveCopy(const WindLocalSlot& slot) const {
    if (slot.copy == nullptr) return nullptr;
    // Found by address first: a released block may lie in freed memory.
    WindLocalCopy* const* begin = localCopies_.begin();
    WindLocalCopy* const* end = localCopies_.end();
    WindLocalCopy* const* at = std::lower_bound(begin, end, slot.copy);
    if (at == end || *at != slot.copy || (*at)->generation != slot.generation) return nullptr;
    return *at;
}

// Keeps the list in ascending address order, which the binary searches in liveCopy and
// eraseLocalState depend on.
void WindManager::insertLocalStateSorted(WindLocalCopy* copy) {
    WindLocalCopy** at = std::lower_bound(localCopies_.begin(), localCopies_.end(), copy);
    if (at != localCopies_.end() && *at == copy) return;
    localCopies_.insert(at, copy);
}

// Takes the copy off the list before its block returns to the pool, so no slot can resolve to it
// afterwards. Callers empty their own slot.
void WindManager::eraseLocalState(WindLocalCopy* copy) {
    WindLocalCopy** at = std::lower_bound(localCopies_.begin(), localCopies_.end(), copy);
    if (at == localCopies_.end() || *at != copy) return;
    localCopies_.erase(at);
    copy->generation = 0;
    copy->~WindLocalCopy();
    pool_->release(copy);
}

// The new copy is not yet in the list; the caller inserts it. With a fallback it continues from
// the shared state as it stands, otherwise it takes only the responder's settings and is advanced
// once at the manager's time. Null when the pool has no block.
WindLocalCopy* WindManager::createLocalCopy(const WindResponderState& responder,
                                            const WindResponderState* fallback) {
    void* block = pool_->allocate(sizeof(WindLocalCopy));
    if (block == nullptr) return nullptr;
    auto* copy = new (block) WindLocalCopy{};
    copy->generation = takeCopyGeneration();
    if (fallback != nullptr) {
        copy->state = *fallback;
    } else {
        copy->state.copySettings(responder.settings);
        WindResponder::advance(copy->state, true, time_);
    }
    return copy;
}

// Prefers the instance's own copy, then the registered shared state, then null for no wind. A copy
// is created only when local wind reaches the box, but an existing one outlives that wind until it
// has settled back to the global wind.
const WindResponderState* WindManager::resolveLocalState(const AABB& box, WindLocalSlot& slot,
                                                         const WindResponderState& responder) {
    refreshGlobalWind();
    const Vector3 global = globalWind_;
    const WindResponderState* fallback = nullptr;
    const int32_t index = findRegistration(responder);
    if (index >= 0) {
        Registration& entry = registered_[static_cast<size_t>(index)];
        // A shared state still counts as windy while it has a target strength or is in transition,
        // so it can die down after the global wind has stopped.
        if (entry.state->targetStrength != 0.0f || entry.state->isTransitioning() || !isZero(global)) {
            entry.needsUpdate = true;
            fallback = entry.state;
        }
    }
    const Vector3 local = localWind(box);

    WindLocalCopy* copy = liveCopy(slot);
    if (copy == nullptr) slot = WindLocalSlot{};
    if (copy == nullptr && !isZero(local)) {
        copy = createLocalCopy(responder, fallback);
        if (copy != nullptr) {
            // Without this input, a copy of a state settled at the global wind would pass the
            // release test below and be dropped at once.
            WindResponder::setWindInput(copy->state, windInputFrom(local + global, copy->state));
            insertLocalStateSorted(copy);
            slot = {copy, copy->generation};
        }
    }
    if (copy == nullptr) return fallback;

    copy->sampleBox = box;
    if (copy->state.isTransitioning()) {
        copy->needsUpdate = 1;
        return &copy->state;
    }
    const WindResponderState& settled = copy->state;
    // Compares squared lengths to avoid a root. With a global wind of (2, 0, 0), a copy settled
    // along x at strength 2.005 differs by 0.005 and is released; at 2.5 the difference is 0.5 and
    // it stays.
    const Vector3 rest(global.x - settled.targetDirection.x * settled.targetStrength,
                       global.y - settled.targetDirection.y * settled.targetStrength,
                       global.z - settled.targetDirection.z * settled.targetStrength);
    if (rest.x * rest.x + rest.y * rest.y + rest.z * rest.z <= kWindReleaseTolerance * kWindReleaseTolerance) {
        eraseLocalState(copy);
        slot = WindLocalSlot{};
        return fallback;
    }
    copy->needsUpdate = 1;
    return &copy->state;
}

const WindResponderState* WindManager::getResponderState(WindInstanceRecord& record, WindLocalSlot& slot,
                                                         const AABB& box, const WindResponderState& responder) {
    const WindResponderState* state = resolveLocalState(box, slot, responder);
    if (state == nullptr) {
        record = WindInstanceRecord{};
        return nullptr;
    }
    // Phases advance at most once per manager time, however often the instance is queried. A
    // cleared record has stamp 0, so nothing accumulates while the manager's time is 0.
    if (record.stamp != time_) {
        record.stamp = time_;
        state->accumulatePhases(record.phases);
    }
    return state;
}

void WindManager::releaseLocalState(WindLocalSlot& slot) {
    if (WindLocalCopy* copy = liveCopy(slot)) eraseLocalState(copy);
    slot = WindLocalSlot{};
}

void createWindManager() {
    if (gWindManager != nullptr) return;
    void* poolBlock = memAllocateSimple(sizeof(FixedBlockPool), kMemPoolList, 16, ENGINE_MEM_SITE);
    void* record = memAllocateSimple(sizeof(WindManager), kMemRenderModules, 16, ENGINE_MEM_SITE);
    // Both blocks are needed; if one is missing the other is given back and gWindManager stays
    // null.
    if (poolBlock == nullptr || record == nullptr) {
        if (poolBlock != nullptr) memFree(poolBlock, kMemPoolList);
        if (record != nullptr) memFree(record, kMemRenderModules);
        failModuleInitialization("the wind manager could not be allocated");
        return;
    }
    auto* pool = new (poolBlock) FixedBlockPool(0, "wind local copies", sizeof(WindLocalCopy),
                                                kWindLocalCopyChunkBytes, kMemRenderModules, 16);
    gWindManager = new (record) WindManager();
    // Set before the hook is installed, because createLocalCopy uses the pool without testing it
    // for null.
    gWindManager->pool_ = pool;
    getFrameHookTable().setSlot(FrameHookTable::kSlotWind, &windFrameHook);
}

void destroyWindManager() {
    if (gWindManager == nullptr) return;
    // Clears the hook slot only while it still holds this module's hook, so one installed by
    // others stays.
    if (getFrameHookTable().getSlot(FrameHookTable::kSlotWind) == &windFrameHook) {
        getFrameHookTable().setSlot(FrameHookTable::kSlotWind, nullptr);
    }
    // The pointer is saved first because the record that holds it goes next. The pool goes after
    // the record, whose copy list points into the pool's blocks.
    FixedBlockPool* pool = gWindManager->pool_;
    WindManager::destroyRecord(gWindManager);
    gWindManager = nullptr;
    pool->~FixedBlockPool();
    memFree(pool, kMemPoolList);
    getWindSourceList().destroy();
}

WindManager* getWindManager() { return gWindManager; }

void windFrameHook() {
    WindManager* manager = getWindManager();
    const TimeKeeper* keeper = getTimeKeeper();
    if (manager == nullptr || keeper == nullptr) return;
    manager->update(static_cast<float>(keeper->currentRecord().time));
}

}  // namespace engine
