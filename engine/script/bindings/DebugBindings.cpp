// Script log entries and exceptions written to the engine log, and the
// debug services a script may ask for. A log call may come from any thread
// attached to the runtime: the context object's instance id is read only on
// the main thread, elsewhere the entry goes out without a context.

#include "script/bindings/DebugBindings.h"

#include <cstdio>

#include "core/log/Report.h"
#include "core/memory/LabelAllocator.h"
#include "core/sync/ThreadIdentity.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {

uint32_t scriptLogTypeMode(int32_t logType) {
    switch (logType) {
        case kScriptLogError:
            return kReportScriptError;
        case kScriptLogAssert:
            return kScriptLogOtherMode;
        case kScriptLogWarning:
            return kReportWarning;
        case kScriptLogMessage:
            return kScriptLogMessageMode;
        case kScriptLogException:
            return kReportScriptException;
        default:
            return kScriptLogOtherMode;
    }
}

namespace {

int32_t contextIdOnMainThread(ScriptObject* context) {
    return isMainThread() ? getInstanceIdFromScriptWrapper(context) : 0;
}

void logThunk(int32_t logType, ScriptString* message, ScriptObject* context) {
    const ScriptStringArg text(message);
    callStatic([&] {
        const EngineString converted = text.asStdString();
        reportError(converted.c_str(), 0, __FILE__, __LINE__, scriptLogTypeMode(logType) | kReportDontExtractStack,
                    contextIdOnMainThread(context));
    });
}

void logExceptionThunk(ScriptObject* exception, ScriptObject* context) {
    callStatic([&] {
        if (exception == nullptr) {
            raiseNullReferenceErrorFormatted("The exception to log is null");
            return;
        }
        logScriptException(exception, contextIdOnMainThread(context), nullptr);
    });
}

// The debug services this engine does not offer: each says so once.
template <int32_t Service>
void unavailableServiceThunk() {
    static constexpr const char* kNames[] = {"Debug.Break", "Debug.ClearConsole", "Debug.ShowConsole",
                                             "Debug.WriteMemoryReport", "Debug.WriteObjectReport"};
    callStatic([] {
        char text[96];
        std::snprintf(text, sizeof text, "%s is not available in this engine", kNames[Service]);
        reportOnce(text, kReportWarning, 0);
    });
}

void noOperationThunk() {}

constexpr const char* kDebugCallNames[] = {
    "Engine.Debug::WriteLog",
    "Engine.Debug::WriteException",
    "Engine.Debug::Break",
    "Engine.Debug::ClearConsole",
    "Engine.Debug::ShowConsole",
    "Engine.Debug::WriteMemoryReport",
    "Engine.Debug::WriteObjectReport",
    "Engine.Debug::BeginMark",
    "Engine.Debug::EndMark",
    nullptr,
};
const void* const kDebugCallFunctions[] = {
    reinterpret_cast<const void*>(&logThunk),
    reinterpret_cast<const void*>(&logExceptionThunk),
    reinterpret_cast<const void*>(&unavailableServiceThunk<0>),
    reinterpret_cast<const void*>(&unavailableServiceThunk<1>),
    reinterpret_cast<const void*>(&unavailableServiceThunk<2>),
    reinterpret_cast<const void*>(&unavailableServiceThunk<3>),
    reinterpret_cast<const void*>(&unavailableServiceThunk<4>),
    reinterpret_cast<const void*>(&noOperationThunk),
    reinterpret_cast<const void*>(&noOperationThunk),
    nullptr,
};

}  // namespace

void registerDebugBindings() { registerInternalCalls(kDebugCallNames, kDebugCallFunctions); }

}  // namespace engine
