#pragma once
// Coroutines of script components: a script enumerator that the engine
// advances one step at a time. After each step the enumerator's current value
// says when it goes on: the next frame (null or any other object), after some
// seconds, at the next fixed step, at the end of the frame, when another
// coroutine finishes, or when an asynchronous operation or an HTTP request
// completes. Continuations run through the scheduled-call manager.
//
// A record lives while references exist: one for each pending continuation,
// one for each wait, one held by a waiter link. The script-side coroutine
// object may keep it past its last reference (held by script) until that
// object lets go (releaseFromScript).
//
// Each component's records form a list, newest first, kept here by owner.
// Start and stop take the owning component explicitly; the component stops
// all of its coroutines when it is destroyed (stopAllCoroutines).
//
// Threads: main thread only. Memory: kMemScriptCoroutines.

#include <cstdint>

#include "objects/entities/ScheduledCallManager.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

class AsyncOperation;
class DownloadOperation;
class ReflectedObject;
class ScriptComponent;

// A continuation that runs in the frame's update phase, never before the next frame.
constexpr uint32_t kCoroutineNextFrameFlags = kCallFrame | kCallNextFrame;
static_assert(kCoroutineNextFrameFlags == 10, "the update phase, not before the next frame");
constexpr uint32_t kCoroutineFixedStepFlags = kCallFixedStep;
constexpr uint32_t kCoroutineEndOfFrameFlags = kCallEndOfFrame;
// The delay of an end-of-frame wait: due in the frame's own end-of-frame pass.
constexpr float kCoroutineEndOfFrameDelay = 0.0f;

// The intrusive links of a component's coroutine list; the list's anchor is one too.
struct ScriptCoroutineLinks {
    ScriptCoroutineLinks* previous = this;
    ScriptCoroutineLinks* next = this;
};

struct ScriptCoroutine : ScriptCoroutineLinks {
    // The enumerator is reached through its strong handle, which keeps it
    // alive where the collector may move it.
    ScriptHandle handle = kNoScriptHandle;
    ScriptMethodRef startMethod;
    ScriptMethodRef moveNextMethod;
    ScriptMethodRef currentMethod;
    ScriptComponent* owner = nullptr;
    int32_t referenceCount = 0;
    uint8_t heldByScript = 0;
    uint8_t finished = 0;
    ScriptCoroutine* waiter = nullptr;
    ScriptCoroutine* awaited = nullptr;
    AsyncOperation* awaitedOperation = nullptr;

    ScriptObject* enumerator() const;

    // One step: false when the record was freed during it (it was stopped
    // while its script ran). `exception` (may be null) tells whether the
    // script raised.
    static bool step(ScriptCoroutine* coroutine, bool* exception);
    // The scheduled-call callback: steps the record when `owner` is still its
    // owner, else reports. Always 1.
    static int32_t resume(ReflectedObject* owner, uintptr_t coroutine);
    // Whether the enumerator advanced; false after an exception.
    static bool moveNext(ScriptCoroutine* coroutine, ScriptObject** exception);
    static void fetchCurrent(ScriptCoroutine* coroutine);
    static void handleYield(ScriptCoroutine* coroutine, ScriptObject* value);
    // 1 while still referenced or held by script, else 0 after freeing.
    static int32_t release(ScriptCoroutine* coroutine);
    // The scheduled-call and completion cleanup: release.
    static void releaseValue(uintptr_t coroutine);
    static void releaseFromScript(ScriptCoroutine* coroutine);

    static void initLinks(ScriptCoroutine* coroutine);
    static void setMoveNextMethod(ScriptCoroutine* coroutine, ScriptMethodRef method);
    static void setCurrentMethod(ScriptCoroutine* coroutine, ScriptMethodRef method);
    static bool startedByMethod(const ScriptCoroutine* coroutine, const char* name);
    static bool runsEnumerator(const ScriptCoroutine* coroutine, ScriptObject* const* object);

private:
    // With the enumerator the step already read from the handle.
    static bool moveNextOf(ScriptCoroutine* coroutine, ScriptObject* enumerator, ScriptObject** exception);
    static void fetchCurrentOf(ScriptCoroutine* coroutine, ScriptObject* enumerator);
};

// --- Starting and stopping (the owning component's coroutines) ----------------
// Makes a record of the enumerator, links it first in the owner's list and
// steps it once. True with the record in `out` when it goes on (null when it
// finished at once); false (and a report) when the enumerator lacks the
// interface's methods, or when the first step raised and the record is gone.
bool startCoroutineFromEnumerator(ScriptComponent& owner, ScriptObject* enumerator, ScriptMethodRef startMethod,
                                  ScriptCoroutine** out);
// When the method returns the enumerator interface: a coroutine of the
// result, started by that method; its record when it goes on, else null.
ScriptCoroutine* startCoroutineFromResult(ScriptComponent& owner, ScriptMethodRef method, ScriptObject* result);
// For a script: on an entity active with its parents, a coroutine of the
// enumerator; a record that goes on is held by a new script coroutine object,
// which is returned. Null otherwise (an inactive entity is reported).
ScriptObject* startCoroutineForScript(ScriptComponent& owner, ScriptObject* enumerator);
// Wraps a pending record in a new script coroutine object that holds it.
ScriptObject* wrapCoroutineForScript(ScriptCoroutine* coroutine);
// The record a script coroutine object holds; null for null.
ScriptCoroutine* coroutineOfScriptObject(ScriptObject* object);

// Every stop first cancels the owner's matching continuations on the
// scheduler (their cleanup drops their references), then stops the oldest
// matching record of the list.
void stopCoroutineByName(ScriptComponent& owner, const char* name);
void stopCoroutine(ScriptComponent& owner, ScriptObject* enumerator);
void stopCoroutineRecord(ScriptComponent& owner, ScriptCoroutine* coroutine);
// Cancels every continuation of the owner and stops every record of its list.
void stopAllCoroutines(ScriptComponent& owner);
// The owner's records, newest first.
int32_t countCoroutines(const ScriptComponent& owner);

// --- The HTTP wait -----------------------------------------------------------------
// How a coroutine asks to be resumed when a request completes: the networking
// library installs its completion callback at start-up (HttpRequest::
// setCompletionCallback). Without one a yielded request resumes the next frame.
using CoroutineRequestDone = void (*)(ReflectedObject* object, uintptr_t userValue);
using CoroutineRequestCleanup = void (*)(uintptr_t userValue);
using CoroutineRequestWait = void (*)(DownloadOperation* request, CoroutineRequestDone callback,
                                      ReflectedObject* object, uintptr_t userValue, CoroutineRequestCleanup cleanup);
void setCoroutineRequestWait(CoroutineRequestWait wait);

}  // namespace engine
