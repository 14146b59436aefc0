/*
 * Gives the result broker a constant table of three functions: one makes a handle for a callback,
 * one frees it, and one calls the callback behind it.
 */
#include "script/runtime/ScriptResultDelivery.h"

#include "app/host/ResultBroker.h"
#include "script/runtime/ScriptCall.h"

namespace engine {

namespace {

void deliverToCallback(int32_t handle, const char* first, bool flag, const char* second) {
    ScriptObject* callback = getScriptHandleTarget(handle);
    // A handle without a target drops the result. The handle is not freed here; that is left to
    // the slot's second function.
    if (callback == nullptr) return;
    ScriptCall call;
    call.initByName(callback, "Invoke");
    call.addStringArg(first);
    call.addBoolArg(flag);
    call.addStringArg(second);
    ScriptObject* exception = nullptr;
    call.invokeChecked(&exception);
}

const ResultBrokerScriptSlot deliverySlot = {
    [](ScriptObject* callback) { return int32_t(newScriptHandle(callback)); },
    [](int32_t handle) { freeScriptHandle(handle); },
    &deliverToCallback,
};

}  // namespace

void installScriptResultDelivery() { installResultBrokerScriptSlot(&deliverySlot); }

void uninstallScriptResultDelivery() { installResultBrokerScriptSlot(nullptr); }

}  // namespace engine
