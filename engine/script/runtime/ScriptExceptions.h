#pragma once
// Script errors in both directions.
//
// Raising: engine code that runs inside an internal call (a native function
// that a script called) reports misuse by raising a script exception. The
// raise makes the exception the thread's pending one and returns; the caller
// returns at once, its destructors run and its locks are released, and the
// runtime throws the exception into the script when the internal call
// returns. Every internal call therefore opens a ScriptInternalCallScope
// first; a raise outside one is an engine fault: reported, nothing raised.
// Formatted messages are cut to kScriptErrorMessageCapacity - 1 characters.
//
// Logging: an exception that a script left behind when the engine called it
// becomes one log entry with its message, stack trace, source file and line
// and the instance id of the engine object whose script failed.
//
// Threads: the thread that runs the script call.

#include <cstdint>

#include "core/containers/EngineString.h"
#include "platform/ScriptRuntimeApi.h"

namespace engine {

constexpr int32_t kScriptErrorMessageCapacity = 5120;
// The report mode of a logged script exception.
constexpr uint32_t kReportScriptException = 0x20104;

// Marks the calling thread as running an internal call for its lifetime.
class ScriptInternalCallScope {
public:
    ScriptInternalCallScope();
    ~ScriptInternalCallScope();
    ScriptInternalCallScope(const ScriptInternalCallScope&) = delete;
    ScriptInternalCallScope& operator=(const ScriptInternalCallScope&) = delete;
};
bool isInScriptInternalCall();

// The core library's exception classes that the raises use.
constexpr const char* kScriptCoreExceptionNamespace = "System";
constexpr const char* kScriptNullReferenceClass = "NullReferenceException";
constexpr const char* kScriptIndexOutOfRangeClass = "IndexOutOfRangeException";
constexpr const char* kScriptInvalidArgumentClass = "ArgumentException";
constexpr const char* kScriptInvalidOperationClass = "InvalidOperationException";
constexpr const char* kScriptLookupClass = "MissingMemberException";
// The engine assembly's own exception class.
constexpr const char* kScriptEngineNamespace = "Engine";
constexpr const char* kScriptEngineExceptionClass = "EngineException";
// raiseScriptErrorUnless's message.
constexpr const char* kScriptMissingObjectMessage = "The object does not exist";

void raiseScriptErrorFormatted(const char* namespaceName, const char* className, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void raiseScriptIndexOutOfRangeError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void raiseNullReferenceErrorFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
void raiseScriptInvalidArgumentError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void raiseScriptInvalidOperationError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void raiseScriptLookupError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void raiseEngineScriptError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void raiseNullReferenceError();
void raiseScriptArgumentNullError(const char* parameterName);
// Raises the null-reference exception when the value is null; true when it raised.
bool raiseScriptErrorUnless(const void* value);

struct ScriptExceptionDetails {
    EngineString message;
    EngineString stackTrace;     // processed
    EngineString rawStackTrace;
    int32_t zero = 0;
    EngineString file;
    int32_t line = -1;
};

struct NativeCodeLocation {
    int32_t line = -1;
    EngineString file;
    EngineString methodName;
    EngineString methodDescription;
    EngineString imageFileName;
};

void logScriptException(ScriptObject* exception, int32_t contextInstanceId, const char* prefix);
void getScriptExceptionDetails(ScriptObject* exception, ScriptExceptionDetails* details);
void processScriptStackTrace(const char* rawTrace, EngineString* processed);
// The first location of the trace that lies in the project; false when none
// was found (file and line unchanged) or no file system is installed.
bool findScriptLocationInTrace(const char* trace, int32_t* line, EngineString* file);
// The first location at or after *position (moved past it); false when none.
bool parseStackTraceLocation(const char* trace, uint32_t* position, int32_t* line, EngineString* file);
// Inside the data folder, or relative.
bool isProjectScriptPath(const char* path);
bool describeNativeCodeAddress(const void* address, NativeCodeLocation* location);

// The marker that stands before each location in a processed trace.
constexpr const char* kScriptTraceLocationMarker = " in ";

}  // namespace engine
