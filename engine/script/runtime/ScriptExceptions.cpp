/*
 * Carries script errors both ways between native code and the script runtime. Each raise function
 * builds an exception object and ends in one shared step, which makes it pending only while this
 * thread's internal-call counter is above zero. In the other direction, an exception left by a
 * script is read through one script method and its raw trace processed by a second; the processed
 * text is then scanned for a source file and line, and the result goes out as one log entry. A
 * separate lookup maps a native code address back to its script method and source position.
 */
#include "script/runtime/ScriptExceptions.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/io/FileSystemInterface.h"
#include "core/log/Log.h"
#include "core/text/Format.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptRuntimeSeam.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

namespace {

// A counter rather than a flag, because scopes can nest: an inner scope takes it from 1 to 2 and
// back to 1, so the outer internal call can still raise. Each thread has its own count, so a scope
// on one thread does not permit raises on another.
thread_local int32_t internalCallDepth = 0;

// Hands the exception to the runtime as the thread's pending one.
void raisePending(ScriptException* exception, const char* className) {
    // Tested before the null check, so a raise outside an internal call gives this report even
    // when the class was not found either. `className` serves only the report texts.
    if (internalCallDepth == 0) {
        reportErrorString(formatString("A %s was raised outside an internal call: engine code may only raise "
                                       "script exceptions on behalf of a script; nothing was raised",
                                       className),
                          0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    if (exception == nullptr) {
        reportErrorString(formatString("The script exception class %s was not found; nothing was raised", className),
                          0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    // Control comes back here normally and native code keeps running, so whoever raised must
    // return by itself.
    scriptApi().setPendingException(exception);
}

void raiseFromImage(ScriptImage* image, const char* namespaceName, const char* className, const char* format,
                    va_list arguments) {
    char message[kScriptErrorMessageCapacity];
    // The text is formatted before the image is checked. vsnprintf cuts an overlong message and
    // still terminates it.
    std::vsnprintf(message, sizeof message, format, arguments);
    // A null image takes the same path as an unknown class: the null exception is reported by
    // raisePending instead of being raised.
    ScriptException* exception =
        image != nullptr ? scriptApi().exceptionFromName(image, namespaceName, className, message) : nullptr;
    raisePending(exception, className);
}

void raiseCore(const char* className, const char* format, va_list arguments) {
    raiseFromImage(scriptApi().coreImage(), kScriptCoreExceptionNamespace, className, format, arguments);
}

// Passes the message on as it is, with no formatting step: a percent sign stays literal and the
// buffer's length limit does not apply.
void raiseCoreMessage(const char* className, const char* message) {
    raisePending(scriptApi().exceptionFromName(scriptApi().coreImage(), kScriptCoreExceptionNamespace, className,
                                               message),
                 className);
}

}  // namespace

ScriptInternalCallScope::ScriptInternalCallScope() { ++internalCallDepth; }
ScriptInternalCallScope::~ScriptInternalCallScope() { --internalCallDepth; }
bool isInScriptInternalCall() { return internalCallDepth > 0; }

void raiseScriptErrorFormatted(const char* namespaceName, const char* className, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    raiseFromImage(scriptApi().coreImage(), namespaceName, className, format, arguments);
    va_end(arguments);
}

// A variadic function can't hand its "..." to another one, so each raise needs its own body that
// starts and ends the va_list. The macro writes that body once.
#define ENGINE_SCRIPT_RAISE_CORE(function, className) \
    void function(const char* format, ...) {          \
        va_list arguments;                            \
        va_start(arguments, format);                  \
        raiseCore(className, format, arguments);      \
        va_end(arguments);                            \
    }

ENGINE_SCRIPT_RAISE_CORE(raiseScriptIndexOutOfRangeError, kScriptIndexOutOfRangeClass)
ENGINE_SCRIPT_RAISE_CORE(raiseNullReferenceErrorFormatted, kScriptNullReferenceClass)
ENGINE_SCRIPT_RAISE_CORE(raiseScriptInvalidArgumentError, kScriptInvalidArgumentClass)
ENGINE_SCRIPT_RAISE_CORE(raiseScriptInvalidOperationError, kScriptInvalidOperationClass)
ENGINE_SCRIPT_RAISE_CORE(raiseScriptLookupError, kScriptLookupClass)

#undef ENGINE_SCRIPT_RAISE_CORE

void raiseEngineScriptError(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    raiseFromImage(scriptRuntimeSeam().engineImage, kScriptEngineNamespace, kScriptEngineExceptionClass, format,
                   arguments);
    va_end(arguments);
}

void raiseNullReferenceError() { raiseCoreMessage(kScriptNullReferenceClass, ""); }

void raiseScriptArgumentNullError(const char* parameterName) {
    raisePending(scriptApi().argumentNullException(parameterName != nullptr ? parameterName : ""),
                 "ArgumentNullException");
}

// True means the value was null, even outside an internal call where the raise is only reported.
// Callers can therefore use the result alone to decide to return before touching the value.
bool raiseScriptErrorUnless(const void* value) {
    if (value != nullptr) return false;
    raiseCoreMessage(kScriptNullReferenceClass, kScriptMissingObjectMessage);
    return true;
}

// --- Exception details and logging ----------------------------------------------

void processScriptStackTrace(const char* rawTrace, EngineString* processed) {
    *processed = EngineString();
    const ScriptRuntimeSeam& seam = scriptRuntimeSeam();
    // The output was cleared above, so every early return leaves it empty. For the same reason
    // `rawTrace` must not point into `*processed`.
    if (!seam.managerPresent || seam.stackTraceMethod == nullptr || rawTrace == nullptr) return;
    ScriptCall call;
    call.init(makeScriptMethodRef(seam.stackTraceMethod));
    // Logging an exception reads its details, which leads back into this function. A failure is
    // caught in `exception` below instead and leaves the output empty.
    call.setLogExceptions(false);
    call.addStringArg(rawTrace);
    call.addIntArg(1);
    ScriptObject* exception = nullptr;
    ScriptObject* result = call.invoke(&exception);
    if (exception == nullptr && result != nullptr)
        *processed = convertScriptStringToUtf8(reinterpret_cast<ScriptString*>(result));
}

void getScriptExceptionDetails(ScriptObject* exception, ScriptExceptionDetails* details) {
    *details = ScriptExceptionDetails();
    const ScriptRuntimeSeam& seam = scriptRuntimeSeam();
    if (exception == nullptr || !seam.managerPresent || seam.exceptionDetailsMethod == nullptr) return;
    // Both start as null, so an output the script method leaves unset is told apart below and its
    // field stays empty.
    ScriptString* message = nullptr;
    ScriptString* trace = nullptr;
    ScriptCall call;
    call.init(makeScriptMethodRef(seam.exceptionDetailsMethod));
    call.setLogExceptions(false);
    // The order of these three must match the script method's parameters: the exception, then the
    // message, then the trace.
    call.addObjectArg(exception);
    call.addOutArg(&message);
    call.addOutArg(&trace);
    ScriptObject* thrown = nullptr;
    call.invoke(&thrown);
    if (thrown != nullptr) {
        // Reported on its own: logging it would ask the same method again.
        reportErrorString(formatString("The details of a script exception could not be read: the details method "
                                       "threw %s.%s",
                                       scriptClassNamespace(getScriptObjectClass(thrown)),
                                       getScriptClassName(getScriptObjectClass(thrown))),
                          0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    if (message != nullptr) details->message = convertScriptStringToUtf8(message);
    if (trace != nullptr) details->rawStackTrace = convertScriptStringToUtf8(trace);
    if (!details->rawStackTrace.empty()) {
        // The location is sought in the processed trace, since that is the form that carries the
        // marker. If processing gave nothing, the scan finds nothing and the line stays -1.
        processScriptStackTrace(details->rawStackTrace.c_str(), &details->stackTrace);
        findScriptLocationInTrace(details->stackTrace.c_str(), &details->line, &details->file);
    }
}

// A null exception still produces an entry, holding just the prefix, because the details then keep
// their defaults.
void logScriptException(ScriptObject* exception, int32_t contextInstanceId, const char* prefix) {
    ScriptExceptionDetails details;
    getScriptExceptionDetails(exception, &details);
    if (prefix != nullptr) details.message = EngineString::concat(prefix, details.message);
    LogEntry entry{};
    // The entry borrows these pointers from `details`, which must stay alive and unchanged until
    // the dispatch returns. That is why the prefix is joined on first.
    entry.message = details.message.c_str();
    entry.stackText = details.stackTrace.c_str();
    entry.consoleText = details.rawStackTrace.c_str();
    entry.code = details.zero;
    entry.file = details.file.c_str();
    entry.line = details.line;
    entry.typeFlags = kReportScriptException;
    entry.instanceId = contextInstanceId;
    dispatchLogEntry(entry);
}

// --- Trace locations ------------------------------------------------------------------

namespace {

// A path that names its place from the root: "/..." or a drive letter's "X:/".
bool isAbsolutePath(const char* path) {
    if (path[0] == '/' || path[0] == '\\') return true;
    // The tests run left to right so that a short string is never read past its terminator.
    // "C:a.cs", with no slash after the colon, counts as relative.
    return path[0] != 0 && path[1] == ':' && (path[2] == '/' || path[2] == '\\');
}

}  // namespace

bool isProjectScriptPath(const char* path) {
    if (path == nullptr) return false;
    const EngineString base = getFileSystemBaseFolder();
    if (!base.empty() && std::strncmp(path, base.c_str(), base.size()) == 0) return true;
    return !isAbsolutePath(path);
}

bool parseStackTraceLocation(const char* trace, uint32_t* position, int32_t* line, EngineString* file) {
    if (trace == nullptr) return false;
    const size_t traceLength = std::strlen(trace);
    if (*position >= traceLength) return false;
    const size_t markerLength = std::strlen(kScriptTraceLocationMarker);
    const char* marker = std::strstr(trace + *position, kScriptTraceLocationMarker);
    if (marker == nullptr) return false;
    const char* fileStart = marker + markerLength;
    // A drive letter's colon is no line separator: search from two characters on.
    const bool driveLetter = fileStart + 3 <= trace + traceLength && fileStart[0] != 0 && fileStart[1] == ':' &&
                             (fileStart[2] == '/' || fileStart[2] == '\\');
    const char* searchFrom = driveLetter ? fileStart + 2 : fileStart;
    const char* lineEnd = std::strchr(fileStart, '\n');
    const char* colon = std::strchr(searchFrom, ':');
    // The colon must stand on the marker's own line; otherwise a file without a line number would
    // be joined to text from the next line.
    if (colon == nullptr || (lineEnd != nullptr && colon > lineEnd)) return false;
    int32_t number = 0;
    // Digits are read until the number reaches 100000000, so at most 999999999 results, which fits
    // in int32_t. With no digit after the colon the line is 0.
    const char* digit = colon + 1;
    while (*digit >= '0' && *digit <= '9' && number < 100000000) number = number * 10 + (*digit++ - '0');
    file->assign(fileStart, size_t(colon - fileStart));
    *line = number;
    *position = uint32_t(digit - trace);
    return true;
}

bool findScriptLocationInTrace(const char* trace, int32_t* line, EngineString* file) {
    if (getFileSystem() == nullptr || trace == nullptr) return false;
    uint32_t position = 0;
    int32_t firstLine = -1;
    EngineString firstFile;
    // This first location is stored as the fallback. With "/lib/X.cs:10" followed by
    // "Assets/A.cs:5" the result is A.cs at 5; without the second, X.cs at 10 is kept and the
    // result is still true.
    if (!parseStackTraceLocation(trace, &position, &firstLine, &firstFile)) return false;
    *line = firstLine;
    *file = firstFile;
    if (isProjectScriptPath(firstFile.c_str())) return true;
    int32_t laterLine = -1;
    EngineString laterFile;
    // Continues from where the first parse stopped. Separate variables keep rejected locations
    // from overwriting the fallback, and the loop ends because each success moves the position
    // forward.
    while (parseStackTraceLocation(trace, &position, &laterLine, &laterFile)) {
        if (laterFile.empty() || isProjectScriptPath(laterFile.c_str())) {
            *line = laterLine;
            *file = laterFile;
            return true;
        }
    }
    return true;
}

bool describeNativeCodeAddress(const void* address, NativeCodeLocation* location) {
    if (!scriptRuntimeSeam().managerPresent) return false;
    ScriptDomain* domain = scriptApi().currentDomain();
    if (domain == nullptr) return false;
    ScriptCodeInfo* info = scriptApi().codeInfo(domain, address);
    // Up to here a failure leaves `*location` untouched; from here on the function succeeds, even
    // if some fields stay empty.
    if (info == nullptr) return false;
    ScriptMethod* method = scriptApi().codeInfoMethod(info);
    *location = NativeCodeLocation();
    location->methodName = getScriptMethodName(ScriptMethodRef{method, false});
    char* description = scriptApi().methodFullName(method, 1);
    if (description != nullptr) location->methodDescription = description;
    // The description is copied into the location first, then its memory is given back to the
    // script runtime. The file name from debugLocation is handled the same way.
    freeScriptMemory(description);
    ScriptImage* image = getScriptClassImage(scriptApi().methodClass(method));
    if (image != nullptr && scriptApi().imageFileName(image) != nullptr)
        location->imageFileName = scriptApi().imageFileName(image);
    // The debug lookup takes an offset from the start of the method's code, not an address: code
    // starting at 0x1000 and an address of 0x1024 give 0x24.
    const uintptr_t offset =
        reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(scriptApi().codeInfoStart(info));
    int32_t line = -1;
    char* file = scriptApi().debugLocation(method, uint32_t(offset), domain, &line);
    // Without a source file the line is dropped too, so `location` keeps -1 and an empty name.
    if (file != nullptr) {
        location->file = file;
        location->line = line;
        freeScriptMemory(file);
    }
    return true;
}

}  // namespace engine
