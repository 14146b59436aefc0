/*
 * Runs script enumerators as coroutines: one step advances the enumerator, the value it yields
 * decides what to wait for, and the end of that wait triggers the next step. Records are reference
 * counted: the start, a running step and a pending wait hold one reference each, and a record ends
 * when its count reaches zero. Each owner has a ring of its records, which the stop functions
 * search. They cancel scheduled calls first and search the ring afterwards, because cancelling can
 * already free a record. A record wrapped for scripts keeps its memory after its end until the
 * script object lets go.
 */
#include "script/runtime/ScriptCoroutine.h"

#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "loading/AsyncOperation.h"
#include "loading/DownloadOperation.h"
#include "objects/entities/GameEntity.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptManager.h"

namespace engine {

namespace {

// While this is null, a yielded request is not waited for and the coroutine goes on the next
// frame.
CoroutineRequestWait gRequestWait = nullptr;

// Each owner's list anchor, and the owner's instance id (the destructor, which
// stops what is left, runs after the id was cleared). Nodes of an unordered map
// never move, so records link to the anchor directly; the entry goes when the
// owner stops them all.
struct OwnerList {
    // The ring's fixed point: next is the newest record and previous the oldest. An empty ring is
    // an anchor linked to itself, which the insertion and the search loops rely on.
    ScriptCoroutineLinks anchor;
    InstanceId ownerId = 0;
};

std::unordered_map<const ScriptComponent*, OwnerList>& ownerLists() {
    static std::unordered_map<const ScriptComponent*, OwnerList> lists;
    return lists;
}

InstanceId ownerIdOf(const ScriptComponent& owner) {
    if (owner.getInstanceId() != 0) return owner.getInstanceId();
    auto found = ownerLists().find(&owner);
    return found != ownerLists().end() ? found->second.ownerId : InstanceId(0);
}

// A record that goes on at once (it yielded a finished coroutine) steps again
// inside the step before; past this depth it goes on the next frame instead,
// so a script that does so in a loop cannot exhaust the stack.
constexpr int32_t kMaxImmediateSteps = 64;
// The number of such steps now on the stack. handleYield raises and lowers it around each one, so
// it is back at 0 when the outermost returns.
int32_t gImmediateSteps = 0;

void reportCoroutine(const StdString& text, const ScriptCoroutine* coroutine, uint32_t flags = kReportError) {
    const InstanceId id = coroutine->owner != nullptr ? coroutine->owner->getInstanceId() : InstanceId(0);
    reportError(text.c_str(), 0, __FILE__, __LINE__, flags, id);
}

// The first field after the object header of an engine-assembly object.
void* firstField(ScriptObject* object) {
    void* value;
    std::memcpy(&value, reinterpret_cast<const char*>(object) + kScriptObjectHeaderSize, sizeof value);
    return value;
}

// Leaves the record linked to itself, so unlinking it again does nothing. That matters because
// detachFromOwner unlinks a record that release unlinks once more at its end, and isLinked tests
// for the same state.
void unlink(ScriptCoroutine* coroutine) {
    coroutine->previous->next = coroutine->next;
    coroutine->next->previous = coroutine->previous;
    coroutine->previous = coroutine;
    coroutine->next = coroutine;
}

bool isLinked(const ScriptCoroutine* coroutine) { return coroutine->next != coroutine; }

// Schedules the continuation that the caller's reference already pays for.
void scheduleHeld(ScriptCoroutine* coroutine, float delay, uint32_t flags) {
    ScheduledCallManager* manager = getScheduledCallManager();
    if (coroutine->owner == nullptr) {
        // Stopped while its script ran (by a nested coroutine's first step): it does not go on.
        ScriptCoroutine::release(coroutine);
        return;
    }
    if (manager == nullptr) {
        reportCoroutine("A coroutine cannot go on without the scheduled-call manager", coroutine);
        ScriptCoroutine::release(coroutine);
        return;
    }
    // resume gives back no reference itself. releaseValue is passed along as the cleanup that
    // does.
    manager->schedule(&ScriptCoroutine::resume, coroutine->owner->getInstanceId(), delay,
                      reinterpret_cast<uintptr_t>(coroutine), 0.0f, &ScriptCoroutine::releaseValue, flags);
}

void addReference(ScriptCoroutine* coroutine) { ++coroutine->referenceCount; }

// An operation's completion: the wait on it is over before the step.
void resumeFromOperation(ReflectedObject* owner, uintptr_t value) {
    auto* coroutine = reinterpret_cast<ScriptCoroutine*>(value);
    // The hold on the operation is dropped before the step, because the step may yield another
    // operation and store it in awaitedOperation. Clearing the field afterwards would lose that
    // new wait.
    if (AsyncOperation* operation = coroutine->awaitedOperation) {
        coroutine->awaitedOperation = nullptr;
        operation->release();
    }
    ScriptCoroutine::resume(owner, value);
}

void resumeFromRequest(ReflectedObject* owner, uintptr_t value) { ScriptCoroutine::resume(owner, value); }

// Clears the operation's completion callback (it is this record's: a record
// only waits while its callback is armed) without its cleanup, and drops the
// record's hold on the operation.
void detachOperation(ScriptCoroutine* coroutine) {
    AsyncOperation* operation = coroutine->awaitedOperation;
    if (operation == nullptr) return;
    coroutine->awaitedOperation = nullptr;
    operation->completionCallback().bind(nullptr, 0, 0, nullptr);
    operation->release();
}

// The record was built by placement new in memAllocate's block, so its destructor is called
// explicitly before the block is given back.
void freeRecord(ScriptCoroutine* coroutine) {
    coroutine->~ScriptCoroutine();
    memFree(coroutine, kMemScriptCoroutines);
}

// A missing cache or class counts as no match, so a yielded value then falls through to the later
// cases and in the end to a wait for the next frame.
bool isOfCachedClass(ScriptClass* valueClass, const ScriptClassCache* cache, int32_t index) {
    ScriptClass* cached = cache != nullptr ? cache->classAt(index) : nullptr;
    return cached != nullptr && isScriptSubclassOf(valueClass, cached);
}

// Takes the record out of the owner's list and ends what it is to its owner.
void detachFromOwner(ScriptCoroutine* coroutine) {
    unlink(coroutine);
    coroutine->owner = nullptr;
    // A coroutine waiting for this one is not continued. Both links are cut first, so the release
    // of the waiter, which returns the reference its wait held, cannot come back to this record.
    if (ScriptCoroutine* waiter = coroutine->waiter) {
        coroutine->waiter = nullptr;
        waiter->awaited = nullptr;
        ScriptCoroutine::release(waiter);
    }
    // This release may free the record, so it comes last and callers do not use the record
    // afterwards.
    if (coroutine->awaitedOperation != nullptr) {
        detachOperation(coroutine);
        ScriptCoroutine::release(coroutine);
    }
}

// Walks from the anchor backwards, which is oldest first, and detaches one record at most. After
// starting A, B and C, the ring reads C, B, A from anchor.next, and A is tested first. It returns
// right after the detach because the record may be gone and its links can no longer be followed.
template <typename Match>
void stopOldestMatching(ScriptComponent& owner, Match&& match) {
    auto found = ownerLists().find(&owner);
    if (found == ownerLists().end()) return;
    ScriptCoroutineLinks* anchor = &found->second.anchor;
    for (ScriptCoroutineLinks* links = anchor->previous; links != anchor; links = links->previous) {
        auto* coroutine = static_cast<ScriptCoroutine*>(links);
        if (match(coroutine)) {
            detachFromOwner(coroutine);
            return;
        }
    }
}

bool matchesName(uintptr_t value, void* name) {
    return ScriptCoroutine::startedByMethod(reinterpret_cast<const ScriptCoroutine*>(value),
                                            static_cast<const char*>(name));
}

// The data is the address of the caller's variable holding the enumerator, not the enumerator
// itself, so it is valid only while stopCoroutine runs.
bool matchesEnumerator(uintptr_t value, void* enumerator) {
    return ScriptCoroutine::runsEnumerator(reinterpret_cast<const ScriptCoroutine*>(value),
                                           static_cast<ScriptObject* const*>(enumerator));
}

bool matchesRecord(uintptr_t value, void* record) { return value == reinterpret_cast<uintptr_t>(record); }

// Reaches only calls scheduled with resume under the owner's id. Waits on an operation or on
// another coroutine are not among them and are ended by detachFromOwner.
void cancelContinuations(ScriptComponent& owner, ScheduledPredicate predicate, void* data) {
    if (ScheduledCallManager* manager = getScheduledCallManager()) {
        manager->cancel(ownerIdOf(owner), &ScriptCoroutine::resume, predicate, data);
    }
}

}  // namespace

void setCoroutineRequestWait(CoroutineRequestWait wait) { gRequestWait = wait; }

// Null once release has freed the handle, so an ended record that a script still holds no longer
// matches any enumerator.
ScriptObject* ScriptCoroutine::enumerator() const {
    return handle != kNoScriptHandle ? getScriptHandleTarget(handle) : nullptr;
}

void ScriptCoroutine::initLinks(ScriptCoroutine* coroutine) {
    coroutine->previous = coroutine;
    coroutine->next = coroutine;
}

void ScriptCoroutine::setMoveNextMethod(ScriptCoroutine* coroutine, ScriptMethodRef method) {
    coroutine->moveNextMethod = method;
}

void ScriptCoroutine::setCurrentMethod(ScriptCoroutine* coroutine, ScriptMethodRef method) {
    coroutine->currentMethod = method;
}

// A coroutine started from a bare enumerator has an empty startMethod and can therefore not be
// found by name.
bool ScriptCoroutine::startedByMethod(const ScriptCoroutine* coroutine, const char* name) {
    if (coroutine->startMethod.empty() || name == nullptr) return false;
    return std::strcmp(getScriptMethodName(coroutine->startMethod), name) == 0;
}

bool ScriptCoroutine::runsEnumerator(const ScriptCoroutine* coroutine, ScriptObject* const* object) {
    if (object == nullptr || *object == nullptr) return false;
    const ScriptObject* enumerator = coroutine->enumerator();
    return enumerator != nullptr && enumerator == *object;
}

bool ScriptCoroutine::moveNext(ScriptCoroutine* coroutine, ScriptObject** exception) {
    return moveNextOf(coroutine, coroutine->enumerator(), exception);
}

void ScriptCoroutine::fetchCurrent(ScriptCoroutine* coroutine) { fetchCurrentOf(coroutine, coroutine->enumerator()); }

// Advances through a method of the engine assembly that gets the enumerator and the address of a
// native byte for the answer. The byte starts at 0, and an exception gives false whatever the byte
// holds.
bool ScriptCoroutine::moveNextOf(ScriptCoroutine* coroutine, ScriptObject* enumerator, ScriptObject** exception) {
    *exception = nullptr;
    ScriptClassCache* cache = getScriptClassCache();
    const ScriptMethodRef method = cache != nullptr ? cache->methodAt(kScriptCacheMoveNextMethod) : ScriptMethodRef{};
    if (method.empty()) {
        reportCoroutine("A coroutine cannot advance: the engine assembly has no move-next method", coroutine);
        return false;
    }
    uint8_t advanced = 0;
    ScriptCall call(method);
    call.addObjectArg(enumerator);
    call.addNativeIntArg(reinterpret_cast<intptr_t>(&advanced));
    if (coroutine->owner != nullptr) {
        call.setContext(coroutine->owner->getInstanceId());
        call.setContextClass(coroutine->owner->scriptClass());
    }
    call.invoke(exception);
    return *exception == nullptr && advanced != 0;
}

// Needs an owner, which step checks before the call. If the getter raises, nothing is scheduled
// and no reference is taken, so the coroutine does not go on.
void ScriptCoroutine::fetchCurrentOf(ScriptCoroutine* coroutine, ScriptObject* enumerator) {
    ScriptCall call;
    call.initWithTarget(enumerator, coroutine->currentMethod);
    call.setContext(coroutine->owner->getInstanceId());
    call.setContextClass(coroutine->owner->scriptClass());
    ScriptObject* exception = nullptr;
    ScriptObject* value = call.invoke(&exception);
    if (exception != nullptr) return;
    if (value != nullptr) {
        handleYield(coroutine, value);
        return;
    }
    addReference(coroutine);
    scheduleHeld(coroutine, 0.0f, kCoroutineNextFrameFlags);
}

// The first matching case decides, and a value that fits none is treated like a yielded null: the
// coroutine goes on the next frame. A case that sets up a wait first adds the reference that the
// pending continuation will own. A refused wait leaves none behind, so the record ends once its
// callers drop theirs.
void ScriptCoroutine::handleYield(ScriptCoroutine* coroutine, ScriptObject* value) {
    ScriptClassCache* cache = getScriptClassCache();
    ScriptClass* valueClass = getScriptObjectClass(value);
    ScriptManager* manager = getScriptManager();
    ScriptClass* enumeratorInterface = manager != nullptr ? manager->commonClasses().enumeratorInterface : nullptr;

    // The seconds are the first field after the object header and become the delay as they are:
    // 2.5 schedules the next step with a delay of 2.5.
    if (isOfCachedClass(valueClass, cache, kScriptCacheWaitSecondsClass)) {
        float seconds;
        std::memcpy(&seconds, reinterpret_cast<const char*>(value) + kScriptObjectHeaderSize, sizeof seconds);
        if (std::isnan(seconds)) {
            // A NaN due time would never come: the wait is refused and is none.
            reportCoroutine("A coroutine waited for a number of seconds that is not a number; it waits 0 seconds",
                            coroutine);
            seconds = 0.0f;
        }
        addReference(coroutine);
        scheduleHeld(coroutine, seconds, kCoroutineNextFrameFlags);
        return;
    }
    if (isOfCachedClass(valueClass, cache, kScriptCacheWaitFixedStepClass)) {
        addReference(coroutine);
        scheduleHeld(coroutine, 0.0f, kCoroutineFixedStepFlags);
        return;
    }
    if (isOfCachedClass(valueClass, cache, kScriptCacheWaitEndOfFrameClass)) {
        addReference(coroutine);
        scheduleHeld(coroutine, kCoroutineEndOfFrameDelay, kCoroutineEndOfFrameFlags);
        return;
    }
    if (enumeratorInterface != nullptr && isScriptSubclassOf(valueClass, enumeratorInterface)) {
        // Taken before the nested coroutine starts, because its first step runs script code at
        // once and may stop this coroutine. The reference keeps the record valid until the result
        // is known.
        addReference(coroutine);
        ScriptCoroutine* nested = nullptr;
        // False means that the value could not be run or that its first step raised an exception.
        // In both cases the outer coroutine ends with it.
        if (!startCoroutineFromEnumerator(*coroutine->owner, value, ScriptMethodRef{}, &nested)) {
            // The wait never starts: its reference goes with it.
            release(coroutine);
            return;
        }
        if (nested != nullptr) {
            nested->waiter = coroutine;
            coroutine->awaited = nested;
        } else {
            // The nested coroutine started but has nothing pending after its first step, so there
            // is no record to wait for.
            scheduleHeld(coroutine, 0.0f, kCoroutineNextFrameFlags);
        }
        return;
    }
    if (isOfCachedClass(valueClass, cache, kScriptCacheCoroutineClass) && firstField(value) != nullptr) {
        // The record can be read even if that coroutine has ended, because heldByScript keeps its
        // memory for the script object.
        auto* other = static_cast<ScriptCoroutine*>(firstField(value));
        if (other->finished != 0) {
            // With 64 steps already nested, the next one is scheduled with a reference of its own
            // instead of being run here.
            if (gImmediateSteps >= kMaxImmediateSteps) {
                addReference(coroutine);
                scheduleHeld(coroutine, 0.0f, kCoroutineNextFrameFlags);
                return;
            }
            ++gImmediateSteps;
            // No reference is added, since nothing is pending yet: step holds its own during the
            // script call, and a new wait adds another.
            step(coroutine, nullptr);
            --gImmediateSteps;
            return;
        }
        // There is a single waiter field, so a second waiter would overwrite the first and its
        // reference would never be released. No reference is taken for the refused wait.
        if (other->waiter != nullptr || other == coroutine) {
            reportCoroutine(other == coroutine ? "A coroutine cannot wait for itself"
                                               : "A coroutine can be waited for by one coroutine only; this wait "
                                                 "never ends",
                            coroutine);
            return;
        }
        addReference(coroutine);
        other->waiter = coroutine;
        coroutine->awaited = other;
        return;
    }
    if (isOfCachedClass(valueClass, cache, kScriptCacheHttpRequestClass)) {
        auto* request = static_cast<DownloadOperation*>(firstField(value));
        if (request != nullptr && gRequestWait != nullptr) {
            addReference(coroutine);
            gRequestWait(request, &resumeFromRequest, coroutine->owner, reinterpret_cast<uintptr_t>(coroutine),
                         &releaseValue);
            return;
        }
        // Without a request to wait for it goes on the next frame (below).
    }
    if (isOfCachedClass(valueClass, cache, kScriptCacheAsyncOperationClass) && firstField(value) != nullptr) {
        auto* operation = static_cast<AsyncOperation*>(firstField(value));
        addReference(coroutine);
        // A finished operation is not given a callback. The next frame stands in for its
        // completion.
        if (operation->isDone()) {
            scheduleHeld(coroutine, 0.0f, kCoroutineNextFrameFlags);
        } else if (!operation->completionCallback().isArmed()) {
            operation->completionCallback().bind(&resumeFromOperation, coroutine->owner->getInstanceId(),
                                                 reinterpret_cast<uintptr_t>(coroutine), &releaseValue);
            if (AsyncOperation* previous = coroutine->awaitedOperation) previous->release();
            coroutine->awaitedOperation = operation;
            // This hold is given back by resumeFromOperation when the operation completes, or by
            // detachOperation when the wait is broken off.
            operation->retain();
        } else {
            reportCoroutine("A coroutine waited for an operation that something else already waits for; it goes on "
                            "the next frame",
                            coroutine);
            scheduleHeld(coroutine, 0.0f, kCoroutineNextFrameFlags);
        }
        return;
    }
    addReference(coroutine);
    scheduleHeld(coroutine, 0.0f, kCoroutineNextFrameFlags);
}

// Advances the enumerator once and then ends, fails or sets up the next wait. False means that the
// record was ended during the call and may no longer exist. True does not say that the coroutine
// goes on, as an exception also gives true and is told through exceptionFlag.
bool ScriptCoroutine::step(ScriptCoroutine* coroutine, bool* exceptionFlag) {
    addReference(coroutine);
    // Read once for both calls: held on this stack, the collector keeps it in place.
    ScriptObject* enumerator = coroutine->enumerator();
    ScriptObject* exception = nullptr;
    const bool advanced = moveNextOf(coroutine, enumerator, &exception);
    // Read before the release, because the record may be freed by it. A count of 1 means only this
    // step's reference was left: the script call dropped the others, and the record must not be
    // touched again. In a normal first step the count is 2 here and 1 after the release.
    const int32_t noted = coroutine->referenceCount;
    release(coroutine);
    if (noted == 1) return false;
    if (exceptionFlag != nullptr) *exceptionFlag = exception != nullptr;
    // The waiter is not stepped after an exception. It stays linked until the release that ends
    // this record drops it, so it does not go on either.
    if (exception != nullptr) return true;
    if (!advanced) {
        if (ScriptCoroutine* waiter = coroutine->waiter) {
            // Both links are cut before the waiter runs, since its step may set up a new wait in
            // the same fields.
            waiter->awaited = nullptr;
            coroutine->waiter = nullptr;
            // A waiter that was stopped meanwhile has no owner and only gets its reference
            // released.
            if (waiter->owner != nullptr) {
                // Set before the waiter's step, so that a waiter yielding this same coroutine
                // again finds it finished and does not wait for it.
                coroutine->finished = 1;
                step(waiter, nullptr);
            }
            // The reference of the wait is kept through the step, so the waiter is still valid
            // here.
            release(waiter);
        }
    } else if (coroutine->owner != nullptr) {
        fetchCurrentOf(coroutine, enumerator);
    }
    return true;
}

int32_t ScriptCoroutine::resume(ReflectedObject* owner, uintptr_t value) {
    auto* coroutine = reinterpret_cast<ScriptCoroutine*>(value);
    if (owner != nullptr && owner == coroutine->owner) {
        step(coroutine, nullptr);
    } else if (coroutine->owner != nullptr) {
        // A stopped record (no owner) is simply not continued.
        reportError("A coroutine was resumed for an object that is not its owner; it does not go on", 0, __FILE__,
                    __LINE__, kReportError, owner != nullptr ? owner->getInstanceId() : InstanceId(0));
    }
    return 1;
}

// Gives 1 while the record's memory remains and 0 once it is freed. At zero references the record
// is marked finished, taken out of its waits and its ring, and stripped of its enumerator handle,
// whether or not the memory goes too.
int32_t ScriptCoroutine::release(ScriptCoroutine* coroutine) {
    if (--coroutine->referenceCount >= 1) return 1;
    coroutine->finished = 1;
    if (ScriptCoroutine* waiter = coroutine->waiter) {
        coroutine->waiter = nullptr;
        waiter->awaited = nullptr;
        release(waiter);
    }
    // The other coroutine goes on by itself, but it must lose its link to this record or it would
    // later step a record that has ended.
    if (ScriptCoroutine* awaited = coroutine->awaited) {
        awaited->waiter = nullptr;
        coroutine->awaited = nullptr;
    }
    unlink(coroutine);
    detachOperation(coroutine);
    if (coroutine->handle != kNoScriptHandle) {
        freeScriptHandle(coroutine->handle);
        coroutine->handle = kNoScriptHandle;
    }
    // A script object still points at this record and may ask whether it is finished, so the
    // memory is left to releaseFromScript.
    if (coroutine->heldByScript != 0) return 1;
    freeRecord(coroutine);
    return 0;
}

void ScriptCoroutine::releaseValue(uintptr_t value) { release(reinterpret_cast<ScriptCoroutine*>(value)); }

// The second half of the shared ownership. With references left it only clears the flag, and the
// last release then frees the record. With none left the coroutine has already ended and the
// memory is freed here.
void ScriptCoroutine::releaseFromScript(ScriptCoroutine* coroutine) {
    if (coroutine == nullptr || coroutine->heldByScript == 0) return;
    if (coroutine->referenceCount > 0) {
        coroutine->heldByScript = 0;
        return;
    }
    if (isLinked(coroutine)) {
        reportCoroutine("A coroutine released by its script object is still in its owner's list", coroutine);
        unlink(coroutine);
    }
    freeRecord(coroutine);
}

// Runs the first step before returning. out is set only if the coroutine is still waiting for
// something afterwards; a coroutine that finished at once gives true with a null out. False means
// no usable enumerator or an exception in the first step.
bool startCoroutineFromEnumerator(ScriptComponent& owner, ScriptObject* enumerator, ScriptMethodRef startMethod,
                                  ScriptCoroutine** out) {
    *out = nullptr;
    ScriptManager* manager = getScriptManager();
    // The runtime's virtual lookup asserts on an object without the interface.
    const bool implements = manager != nullptr && enumerator != nullptr &&
                            isScriptSubclassOf(getScriptObjectClass(enumerator),
                                               manager->commonClasses().enumeratorInterface);
    const ScriptMethodRef moveNext =
        implements ? getScriptVirtualMethod(enumerator, manager->commonClasses().moveNextMethod) : ScriptMethodRef{};
    const ScriptMethodRef current =
        implements ? getScriptVirtualMethod(enumerator, manager->commonClasses().currentMethod) : ScriptMethodRef{};
    if (moveNext.empty() || current.empty()) {
        const StdString text =
            startMethod.empty()
                ? StdString("A coroutine needs an enumerator")
                : formatString("The coroutine of %s needs an enumerator", getScriptMethodName(startMethod));
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportMessage, owner.getInstanceId());
        return false;
    }
    void* block = memAllocate(sizeof(ScriptCoroutine), alignof(ScriptCoroutine), kMemScriptCoroutines, 0,
                              ENGINE_MEM_SITE);
    auto* coroutine = new (block) ScriptCoroutine();
    coroutine->handle = newScriptHandle(enumerator);
    coroutine->startMethod = startMethod;
    coroutine->moveNextMethod = moveNext;
    coroutine->currentMethod = current;
    coroutine->owner = &owner;
    // The start's own reference. It keeps the record readable after the first step even if the
    // script finished or stopped it.
    coroutine->referenceCount = 1;
    OwnerList& list = ownerLists()[&owner];
    list.ownerId = owner.getInstanceId();
    ScriptCoroutineLinks& anchor = list.anchor;
    // Inserts right after the anchor. The old first record's previous link is changed while
    // anchor.next still points to it. In an empty ring anchor.next is the anchor, so its previous
    // becomes the new record as well.
    coroutine->previous = &anchor;
    coroutine->next = anchor.next;
    anchor.next->previous = coroutine;
    anchor.next = coroutine;

    bool raised = false;
    ScriptCoroutine::step(coroutine, &raised);
    // A count above 1 means the first step left something pending. For a scheduled wait it is 2,
    // and the release leaves the 1 that the wait owns. A count of 1 means nothing is pending, and
    // the release below ends the record.
    if (coroutine->referenceCount > 1) {
        ScriptCoroutine::release(coroutine);
        *out = coroutine;
        return true;
    }
    ScriptCoroutine::release(coroutine);
    return !raised;
}

ScriptCoroutine* startCoroutineFromResult(ScriptComponent& owner, ScriptMethodRef method, ScriptObject* result) {
    ScriptManager* manager = getScriptManager();
    if (manager == nullptr || result == nullptr) return nullptr;
    ScriptClass* returned = getScriptClassOfTypeHandle(getScriptMethodReturnType(method));
    // The declared return type has to be the enumerator interface itself. A method declared to
    // return a class that implements it starts nothing.
    if (returned == nullptr || returned != manager->commonClasses().enumeratorInterface) return nullptr;
    ScriptCoroutine* coroutine = nullptr;
    startCoroutineFromEnumerator(owner, result, method, &coroutine);
    return coroutine;
}

ScriptObject* wrapCoroutineForScript(ScriptCoroutine* coroutine) {
    ScriptClassCache* cache = getScriptClassCache();
    ScriptClass* coroutineClass = cache != nullptr ? cache->classAt(kScriptCacheCoroutineClass) : nullptr;
    if (coroutine == nullptr || coroutineClass == nullptr) return nullptr;
    ScriptObject* object = newScriptObject(coroutineClass);
    if (object == nullptr) return nullptr;
    void* record = coroutine;
    std::memcpy(reinterpret_cast<char*>(object) + kScriptObjectHeaderSize, &record, sizeof record);
    // Set only once the object exists. If it were set before a failed creation, no script object
    // would ever release the record's memory.
    coroutine->heldByScript = 1;
    return object;
}

ScriptCoroutine* coroutineOfScriptObject(ScriptObject* object) {
    return object != nullptr ? static_cast<ScriptCoroutine*>(firstField(object)) : nullptr;
}

// Null covers an inactive entity, a failed start and a coroutine that already finished in its
// first step, since there is then no record to wrap.
ScriptObject* startCoroutineForScript(ScriptComponent& owner, ScriptObject* enumerator) {
    GameEntity* entity = owner.getEntity();
    if (entity == nullptr || !entity->isActiveWithParents()) {
        const StdString text = formatString("The coroutine cannot start: the entity of %s is not active",
                                            owner.scriptDisplayName().c_str());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, owner.getInstanceId());
        return nullptr;
    }
    ScriptCoroutine* coroutine = nullptr;
    startCoroutineFromEnumerator(owner, enumerator, ScriptMethodRef{}, &coroutine);
    return wrapCoroutineForScript(coroutine);
}

void stopCoroutineByName(ScriptComponent& owner, const char* name) {
    if (name == nullptr) return;
    // Cancelling may already free a matching record, so the ring is searched only afterwards. That
    // search also finds a coroutine that has no scheduled call because it waits for an operation
    // or another coroutine.
    cancelContinuations(owner, &matchesName, const_cast<char*>(name));
    stopOldestMatching(owner, [&](ScriptCoroutine* coroutine) { return ScriptCoroutine::startedByMethod(coroutine, name); });
}

void stopCoroutine(ScriptComponent& owner, ScriptObject* enumerator) {
    if (enumerator == nullptr) return;
    cancelContinuations(owner, &matchesEnumerator, &enumerator);
    stopOldestMatching(owner,
                       [&](ScriptCoroutine* coroutine) { return ScriptCoroutine::runsEnumerator(coroutine, &enumerator); });
}

void stopCoroutineRecord(ScriptComponent& owner, ScriptCoroutine* coroutine) {
    // Reads the record, so the caller has to pass one whose memory still exists. A coroutine that
    // was already stopped has no owner and is left alone.
    if (coroutine == nullptr || coroutine->owner != &owner) return;
    cancelContinuations(owner, &matchesRecord, coroutine);
    // The cancelled continuation may have been its last reference.
    auto found = ownerLists().find(&owner);
    if (found == ownerLists().end()) return;
    ScriptCoroutineLinks* anchor = &found->second.anchor;
    // Only addresses are compared, so the pointer is not followed unless the ring still contains
    // the record.
    for (ScriptCoroutineLinks* links = anchor->next; links != anchor; links = links->next) {
        if (links == coroutine) {
            detachFromOwner(coroutine);
            return;
        }
    }
}

void stopAllCoroutines(ScriptComponent& owner) {
    auto found = ownerLists().find(&owner);
    if (found == ownerLists().end()) return;
    cancelContinuations(owner, nullptr, nullptr);
    // Looked up again because the cancel runs releases in between, and the earlier iterator would
    // be invalid if the entry had been erased or the map rehashed.
    found = ownerLists().find(&owner);
    if (found == ownerLists().end()) return;
    // The loop starts from the anchor again after each detach instead of keeping a neighbour,
    // because releasing a waiter can remove other records from the ring too. The entry is erased
    // only when the ring is empty, since records link to the anchor inside it.
    ScriptCoroutineLinks* anchor = &found->second.anchor;
    while (anchor->previous != anchor) detachFromOwner(static_cast<ScriptCoroutine*>(anchor->previous));
    ownerLists().erase(found);
}

// Counts linked records, including those waiting for an operation or another coroutine. Ended or
// stopped ones are off the ring even if a script still holds them.
int32_t countCoroutines(const ScriptComponent& owner) {
    auto found = ownerLists().find(&owner);
    if (found == ownerLists().end()) return 0;
    int32_t count = 0;
    const ScriptCoroutineLinks* anchor = &found->second.anchor;
    for (const ScriptCoroutineLinks* links = anchor->next; links != anchor; links = links->next) ++count;
    return count;
}

}  // namespace engine
