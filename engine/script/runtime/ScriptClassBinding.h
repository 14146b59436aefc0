#pragma once
// The engine's view of one script class that components and script assets
// use: its kind, the methods that answer engine events (29 fixed slots, then
// one per engine message, in message id order), its execution order and two
// restriction flags. Users of one class share one binding through the script
// manager's map; the map's entry holds a reference of its own and is dropped
// when nobody else holds the binding.
//
// Building the table looks every method up by name once and checks its
// parameters against what the engine passes; misdeclared methods are reported
// and their slots stay empty, so calling a slot later is an indexed read.
//
// Threads: built and used on the main thread; only the reference count is
// atomic (releases may come from destruction paths). Memory: the record under
// kMemScriptClassBindings, the slots under kMemSmallArray.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/text/StringUtils.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

class ReflectedObject;
struct ScriptCommandListCache;
// Defined with the field serialization (serialization/ScriptCommandListCache.cpp).
void destroyScriptCommandListCache(ScriptCommandListCache* cache);

enum ScriptClassKind : int32_t {
    kScriptKindNoClass = -7,
    kScriptKindRejectedBC = -6,
    kScriptKindReservedA = -5,
    kScriptKindRejectedA = -4,
    kScriptKindReservedB = -3,
    kScriptKindNoBehaviourBase = -2,
    kScriptKindUnclassified = -1,
    kScriptKindEntityBehaviour = 0,
    kScriptKindStandalone = 1,
    kScriptKindStandaloneOther = 2,
};

constexpr int32_t kFixedMessageSlotCount = 29;

enum FixedMessageSlot : int32_t {
    kSlotFrame = 0,
    kSlotLateFrame = 1,
    kSlotFixedStep = 2,
    kSlotAwakeSecond = 3,
    kSlotAwakeFirst = 4,
    kSlotCameraCulled = 7,
    kSlotEnable = 8,
    kSlotDisableFirst = 9,
    kSlotDisableSecond = 10,
    kSlotStartSecond = 11,
    kSlotStartFirst = 12,
    kSlotCameraImage = 13,
    kSlotBuffer = 15,
    kSlotStateStream = 17,
    kSlotNetworkInstantiated = 18,
    kSlotDestroy = 19,
    kSlotListener = 20,
    kSlotActivationStep = 21,
};

inline bool isUsableScriptKind(int32_t kind) { return kind >= 0 && kind <= 2; }

struct ScriptClassBinding {
    std::atomic<int32_t> referenceCount{1};
    ScriptClass* scriptClass = nullptr;
    // Empty for a class whose kind is negative.
    DynamicArray<ScriptMethodRef> slots{kMemSmallArray};
    int32_t kind = kScriptKindUnclassified;
    ScriptClass* mapKeyClass = nullptr;
    bool restricted = false;
    bool permitted = false;
    int32_t executionOrder = 0;
    // The stored fields' command lists, built by the first transfer of an
    // object of the class and installed by compare-exchange; freed with the binding.
    std::atomic<ScriptCommandListCache*> commandLists{nullptr};

    // One reference more. The first call hands the creation reference to the
    // script manager's map when the class has no entry yet (the entry owns it).
    void addRef();
    // The last reference frees the binding; otherwise a map entry that is the
    // only holder left is dropped.
    void release();

    // The empty reference outside the table.
    ScriptMethodRef slot(int32_t index) const {
        return index >= 0 && index < slots.size() ? slots[index] : ScriptMethodRef{};
    }
    ScriptMethodRef messageSlot(int32_t messageId) const { return slot(kFixedMessageSlotCount + messageId); }

private:
    std::atomic<bool> creationReferenceGiven_{false};
};

// The script manager's binding of the class when it has one (a non-zero order
// replaces its order; no reference is added), else a new one.
ScriptClassBinding* getOrCreateScriptClassBinding(ScriptClass* scriptClass, ReflectedObject* host,
                                                  int32_t executionOrder);
// Reference count 1.
ScriptClassBinding* createScriptClassBinding(ScriptClass* scriptClass, ReflectedObject* host, int32_t executionOrder);

StdString describeScriptClassKind(int32_t kind, const char* scriptName);

// The method name of a fixed slot; null outside the table.
const char* fixedMessageSlotName(int32_t index);
// The method name that answers an engine message: "On" and the message's name
// with its first letter raised.
StdString messageMethodName(const char* messageName);
// The same into `out`; false when it does not fit (capacity counts the terminator).
constexpr size_t kMessageMethodNameCapacity = 128;
bool writeMessageMethodName(const char* messageName, char* out, size_t capacity);

// Receives the names of methods carrying the observed attribute.
using ScriptMethodNameObserver = void (*)(ScriptClass* scriptClass, const char* methodName);
void setMethodNameObserver(ScriptMethodNameObserver observer);

// The slot checks: the method when its parameters fit, else the empty reference.
ScriptMethodRef checkStreamSlotSignature(ScriptMethodRef method, ScriptClass* scriptClass, ReflectedObject* host);
ScriptMethodRef checkInfoSlotSignature(ScriptMethodRef method, ScriptClass* scriptClass, ReflectedObject* host);
ScriptMethodRef checkImagePairSlotSignature(ScriptMethodRef method, ScriptClass* scriptClass, ReflectedObject* host);
ScriptMethodRef checkBufferSlotSignature(ScriptMethodRef method, ScriptClass* scriptClass, ReflectedObject* host);

}  // namespace engine
