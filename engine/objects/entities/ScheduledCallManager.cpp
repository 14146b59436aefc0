#include "objects/entities/ScheduledCallManager.h"

#include <cmath>
#include <limits>

#include "core/containers/DynamicArray.h"
#include "core/log/Report.h"
#include "core/text/Format.h"

#include "objects/model/ClassIds.h"
#include "objects/model/EngineClock.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/InstanceIdMap.h"

namespace engine {

namespace {

ClassDescriptor gScheduledCallManagerDescriptor;
FixedBlockPool* gNodePool;

constexpr uint32_t kNodePoolChunkSize = 32 * 1024;
// Larger than any clock value: the start of the time base's minimum.
constexpr double kLaterThanAnyClock = std::numeric_limits<double>::max();

// Only the map is asked: a call never loads its target.
ReflectedObject* liveTarget(InstanceId id) {
    if (gInstanceIdMap == nullptr) return nullptr;
    auto found = gInstanceIdMap->find(id);
    return found != gInstanceIdMap->end() ? found->second : nullptr;
}

}  // namespace

FixedBlockPool* scheduledCallNodePool(uint32_t blockSize) {
    if (gNodePool == nullptr) {
        void* block = memAllocateSimple(sizeof(FixedBlockPool), kMemPoolList, 16, ENGINE_MEM_SITE);
        gNodePool = new (block) FixedBlockPool(0, "ScheduledCallNodes", blockSize, kNodePoolChunkSize, kMemPoolList, 16);
    }
    return gNodePool;
}

namespace {

// The class's shut-down hook: every object, the call manager among them, is
// gone by then, so no node is in use; the next start makes the pool anew.
void destroyScheduledCallNodePool() {
    if (gNodePool == nullptr) return;
    gNodePool->~FixedBlockPool();
    memFree(gNodePool, kMemPoolList);
    gNodePool = nullptr;
}

}  // namespace

ScheduledCallManager::ScheduledCallManager(MemoryLabel label, int32_t mode)
    : GlobalManagerBase(label, mode), cursor_(calls_.end()) {}

ScheduledCallManager::~ScheduledCallManager() = default;

ClassDescriptor* ScheduledCallManager::staticDescriptor() { return &gScheduledCallManagerDescriptor; }
const ClassDescriptor* ScheduledCallManager::classDescriptor() const { return &gScheduledCallManagerDescriptor; }

void ScheduledCallManager::prepareForDestruction() {
    clearAll();
    unregisterGlobalManager(this);
}

void ScheduledCallManager::schedule(ScheduledCallback callback, InstanceId object, float delay, uintptr_t userValue,
                                    float repeatRate, ScheduledCleanup cleanup, uint32_t flags) {
    if (!std::isfinite(delay) || !std::isfinite(repeatRate)) {
        // No due time could be computed or kept in order: the call never exists.
        StdString text = formatString("A scheduled call on object %d was refused: its delay (%g) or repeat rate (%g) "
                                      "is not a finite number",
                                      object, static_cast<double>(delay), static_cast<double>(repeatRate));
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, object);
        if (cleanup != nullptr) cleanup(userValue);
        return;
    }
    const EngineClock* clock = getEngineClock();
    double base = kLaterThanAnyClock;
    if (flags & kCallFixedStep) base = clock != nullptr ? clock->fixedStepTime() : 0.0;
    if (flags & kCallFrame) {
        const double frame = clock != nullptr ? clock->frameTime() : 0.0;
        if (frame < base) base = frame;
    }
    if ((flags & (kCallFixedStep | kCallFrame)) == 0) base = clock != nullptr ? clock->currentTime() : 0.0;

    ScheduledCall call;
    call.dueTime = base + static_cast<double>(delay);
    call.notBeforeFrame = (flags & kCallNextFrame) ? (clock != nullptr ? clock->frameCount() : 0) + 1 : -1;
    call.repeatRate = repeatRate;
    call.repeats = repeatRate != 0.0f;
    call.userValue = userValue;
    call.callback = callback;
    call.cleanup = cleanup;
    call.targetId = object;
    call.flags = flags;
    call.passNumber = passNumber_;
    // A multimap inserts after the calls with an equal key. Most calls fall due
    // last (the same delay from the same clock): placed at the end in constant time.
    if (!calls_.empty() && !(call.dueTime < std::prev(calls_.end())->first)) {
        calls_.emplace_hint(calls_.end(), call.dueTime, call);
    } else {
        calls_.emplace(call.dueTime, call);
    }
}

ScheduledCallManager::CallMap::iterator ScheduledCallManager::erase(CallMap::iterator position) {
    if (position == cursor_) ++cursor_;
    return calls_.erase(position);
}

template <typename Match>
void ScheduledCallManager::removeMatching(Match&& match) {
    // The matches leave first and their cleanups run afterwards, so a cleanup
    // that cancels or schedules calls never meets a half-walked map.
    DynamicArray<ScheduledCall> removed(kMemScratch);
    for (auto it = calls_.begin(); it != calls_.end();) {
        if (match(it->second)) {
            removed.push_back(it->second);
            it = erase(it);
        } else {
            ++it;
        }
    }
    for (const ScheduledCall& call : removed) {
        if (call.cleanup != nullptr) call.cleanup(call.userValue);
    }
}

void ScheduledCallManager::cancel(InstanceId objectId, ScheduledCallback callback, ScheduledPredicate predicate,
                                  void* predicateData) {
    removeMatching([&](const ScheduledCall& call) {
        return call.targetId == objectId && call.callback == callback &&
               (predicate == nullptr || predicate(call.userValue, predicateData));
    });
}

void ScheduledCallManager::cancelEither(InstanceId objectId, ScheduledCallback callbackA,
                                        ScheduledCallback callbackB) {
    removeMatching([&](const ScheduledCall& call) {
        return call.targetId == objectId && (call.callback == callbackA || call.callback == callbackB);
    });
}

bool ScheduledCallManager::isPending(InstanceId objectId, ScheduledCallback callback, ScheduledPredicate predicate,
                                     void* predicateData) const {
    for (const auto& [due, call] : calls_) {
        if (call.targetId == objectId && call.callback == callback &&
            (predicate == nullptr || predicate(call.userValue, predicateData))) {
            return true;
        }
    }
    return false;
}

void ScheduledCallManager::runDueCalls(uint32_t mask) {
    const EngineClock* clock = getEngineClock();
    const double now = clock != nullptr ? clock->currentTime() : 0.0;
    const int32_t frame = clock != nullptr ? clock->frameCount() : 0;
    const int32_t pass = ++passNumber_;

    for (auto it = calls_.begin(); it != calls_.end(); it = cursor_) {
        if (now < it->first) break;
        cursor_ = std::next(it);
        const ScheduledCall call = it->second;
        if ((call.flags & mask) == 0 || call.passNumber == pass || frame < call.notBeforeFrame) continue;

        ReflectedObject* target = liveTarget(call.targetId);
        if (target == nullptr) {
            erase(it);
            if (call.cleanup != nullptr) call.cleanup(call.userValue);
        } else if (call.repeats) {
            ScheduledCall next = call;
            next.dueTime += static_cast<double>(call.repeatRate);
            if (call.flags & kCallNextFrame) next.notBeforeFrame = frame + 1;
            // A rate below the time's precision leaves the due time where it
            // was: the copy would be visited again at once, forever. It waits
            // for the next pass instead.
            if (!(next.dueTime > call.dueTime)) next.passNumber = pass;
            calls_.emplace(next.dueTime, next);
            erase(it);
            call.callback(target, call.userValue);
        } else {
            erase(it);
            const int32_t result = call.callback(target, call.userValue);
            if (call.cleanup != nullptr && result == 1) call.cleanup(call.userValue);
        }
    }
    cursor_ = calls_.end();
}

void ScheduledCallManager::clearAll() {
    // Callbacks and cleanups may schedule or cancel: each round takes the calls
    // out of the manager first. Calls scheduled during the clear get only their
    // cleanup, so the clear ends.
    bool firstRound = true;
    while (!calls_.empty()) {
        CallMap round;
        round.swap(calls_);
        cursor_ = calls_.end();
        for (const auto& [due, call] : round) {
            if (firstRound && (call.flags & kCallRunAtClear) != 0) {
                if (ReflectedObject* target = liveTarget(call.targetId)) call.callback(target, call.userValue);
            }
            if (call.cleanup != nullptr) call.cleanup(call.userValue);
        }
        firstRound = false;
    }
    cursor_ = calls_.end();
}

ScheduledCallManager* getScheduledCallManager() {
    ReflectedObject* manager = getGlobalManager(kScheduledCallManagerSlot);
    return manager != nullptr && manager->isDerivedFrom(gScheduledCallManagerDescriptor)
               ? static_cast<ScheduledCallManager*>(manager)
               : nullptr;
}

void registerScheduledCallManagerClass() {
    ClassRegistration record = makeClassRegistration(
        &gScheduledCallManagerDescriptor, GlobalManagerBase::staticDescriptor(), &createObjectFactory<ScheduledCallManager>,
        kClassNameScheduledCallManager, kClassIdScheduledCallManager, sizeof(ScheduledCallManager), false);
    record.shutdownHook = &destroyScheduledCallNodePool;
    registerClassRecord(record);
}

}  // namespace engine
