// The outside-service calls: queries and setters forwarded to the service's
// objects, which scripts name by handles of the table below, and the
// fallible calls whose error text becomes an engine error in the script.
// An unknown or stale handle raises the invalid-argument exception; without
// a service the queries report once that it is absent and answer 0.

#include "core/log/Report.h"
#include "core/memory/LabelAllocator.h"
#include "script/bindings/BindingCallTable.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/OutsideServiceHandles.h"
#include "script/bindings/OutsideServiceSlot.h"

namespace engine {

uint32_t OutsideServiceHandles::add(void* object) {
    uint32_t index;
    if (!freeSlots_.empty()) {
        index = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        if (slots_.size() >= kMaxSlots) return 0;
        index = uint32_t(slots_.size());
        slots_.emplace_back();
    }
    slots_[index].object = object;
    indexOf_[object] = index;
    ++live_;
    return (slots_[index].generation << 16) | (index + 1);
}

void OutsideServiceHandles::forget(void* object) {
    auto found = indexOf_.find(object);
    if (found == indexOf_.end()) return;
    Slot& slot = slots_[found->second];
    slot.object = nullptr;
    slot.generation = slot.generation == 0xffffu ? 1u : slot.generation + 1;
    freeSlots_.push_back(found->second);
    indexOf_.erase(found);
    --live_;
}

void OutsideServiceHandles::clear() {
    for (Slot& slot : slots_) {
        if (slot.object != nullptr) forget(slot.object);
    }
}

namespace {

OutsideServiceInterface* gService = nullptr;
OutsideServiceHandles gHandles;

constexpr const char kAbsentMessage[] = "The outside service is not available: no service is installed";
constexpr const char kUnavailableMessage[] = "The outside service is not available";

// The service, or null after reporting (once) that it is absent.
OutsideServiceInterface* service() {
    if (gService == nullptr) reportOnce(kAbsentMessage, kReportError, 0);
    return gService;
}

// The object a handle names; null after raising the invalid-argument exception.
void* objectOf(intptr_t handle) {
    void* object = handle > 0 && uintptr_t(handle) <= 0xffffffffu ? gHandles.find(uint32_t(handle)) : nullptr;
    if (object == nullptr)
        raiseScriptInvalidArgumentError("%lld is not a live object of the outside service", (long long)handle);
    return object;
}

// The body's answer on the handle's object; 0 without a service or after a raise.
template <typename Result, typename Body>
Result onObject(intptr_t handle, Body&& body) {
    return callStatic([&]() -> Result {
        OutsideServiceInterface* active = service();
        if (active == nullptr) return Result{};
        void* object = objectOf(handle);
        if (object == nullptr) return Result{};
        return body(*active, object);
    });
}

// Raises an engine error carrying the text (copied: the string is freed first).
void raiseWithErrorText(EngineString& error) {
    const StdString copy(error.c_str(), error.size());
    error = EngineString();
    raiseEngineScriptError("%s", copy.c_str());
}

uint8_t availableThunk() {
    return callStatic([] { return scriptBoolResult(gService != nullptr && gService->isAvailable()); });
}

int32_t globalValueThunk() {
    return callStatic([] {
        OutsideServiceInterface* active = service();
        return active != nullptr ? active->globalValue() : 0;
    });
}

template <int32_t Index>
int32_t globalQueryThunk() {
    return callStatic([] {
        OutsideServiceInterface* active = service();
        return active != nullptr ? active->globalQuery(Index) : 0;
    });
}

template <int32_t Index>
intptr_t objectQueryThunk(intptr_t handle) {
    return onObject<intptr_t>(handle,
                              [](OutsideServiceInterface& s, void* object) { return s.objectQuery(object, Index); });
}

uint8_t objectByteThunk(intptr_t handle) {
    return onObject<uint8_t>(handle, [](OutsideServiceInterface& s, void* object) { return s.objectFlagByte(object); });
}

int32_t objectWordThunk(intptr_t handle) {
    return onObject<int32_t>(handle, [](OutsideServiceInterface& s, void* object) { return s.objectWord(object); });
}

template <int32_t Index>
intptr_t objectSetterThunk(intptr_t handle, int32_t value) {
    return onObject<intptr_t>(
        handle, [=](OutsideServiceInterface& s, void* object) { return s.objectSetter(object, Index, value); });
}

void createObjectThunk(int32_t a, int32_t b, int32_t c, intptr_t* out) {
    callStatic([&] {
        if (gService == nullptr || !gService->isAvailable()) return raiseEngineScriptError("%s", kUnavailableMessage);
        EngineString error;
        void* object = gService->createObject(a, b, c, &error);
        if (!error.empty()) {
            if (object != nullptr) gService->destroyObject(object);
            return raiseWithErrorText(error);
        }
        const uint32_t handle = object != nullptr ? gHandles.add(object) : 0;
        if (handle == 0) {
            if (object != nullptr) gService->destroyObject(object);
            return raiseEngineScriptError("The outside service could not make its object");
        }
        *out = intptr_t(handle);
    });
}

// A fallible service call: its result goes to the output unless its error text is set.
template <typename Body>
void callFallible(int32_t* out, Body&& body) {
    callStatic([&] {
        OutsideServiceInterface* active = service();
        if (active == nullptr) return raiseEngineScriptError("%s", kUnavailableMessage);
        EngineString error;
        const int32_t result = body(*active, &error);
        if (!error.empty()) return raiseWithErrorText(error);
        *out = result;
    });
}

void callWithErrorThunk(int32_t a, int32_t b, int32_t c, int32_t* out) {
    callFallible(out, [&](OutsideServiceInterface& s, EngineString* error) { return s.callWithError(a, b, c, error); });
}

void callWithTextAndErrorThunk(int32_t a, ScriptString* text, int32_t c, int32_t* out) {
    callFallible(out, [&](OutsideServiceInterface& s, EngineString* error) {
        return s.callWithTextAndError(a, text, c, error);
    });
}

#define CALL(name, function) \
    { "Engine.OutsideService::" name, reinterpret_cast<const void*>(&function) }

// The queries: the tail of a module of their own.
const BindingCall kQueryCalls[] = {
    CALL("IsAvailable", availableThunk),         CALL("GetGlobalValue", globalValueThunk),
    CALL("GlobalQuery0", globalQueryThunk<0>),   CALL("GlobalQuery1", globalQueryThunk<1>),
    CALL("ObjectQuery0", objectQueryThunk<0>),   CALL("ObjectQuery1", objectQueryThunk<1>),
    CALL("ObjectQuery2", objectQueryThunk<2>),   CALL("ObjectQuery3", objectQueryThunk<3>),
    CALL("ObjectQuery4", objectQueryThunk<4>),   CALL("ObjectQuery5", objectQueryThunk<5>),
    CALL("ObjectQuery6", objectQueryThunk<6>),   CALL("ObjectQuery7", objectQueryThunk<7>),
    CALL("ObjectQuery8", objectQueryThunk<8>),   CALL("ObjectQuery9", objectQueryThunk<9>),
    CALL("GetObjectFlagByte", objectByteThunk),  CALL("GetObjectWord", objectWordThunk),
    CALL("ObjectSetter0", objectSetterThunk<0>), CALL("ObjectSetter1", objectSetterThunk<1>),
};

const BindingCall kFallibleCalls[] = {
    CALL("CreateObjectInternal", createObjectThunk),
    CALL("CallWithErrorInternal", callWithErrorThunk),
    CALL("CallWithTextAndErrorInternal", callWithTextAndErrorThunk),
};
#undef CALL

}  // namespace

void setOutsideServiceInterface(OutsideServiceInterface* service) {
    if (service != gService) gHandles.clear();
    gService = service;
}
OutsideServiceInterface* getOutsideServiceInterface() { return gService; }
void forgetOutsideServiceObject(void* object) { gHandles.forget(object); }

void registerOutsideServiceQueryBindings() { registerBindingCalls(kQueryCalls); }
void registerOutsideServiceCallBindings() { registerBindingCalls(kFallibleCalls); }

}  // namespace engine
