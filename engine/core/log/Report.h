#pragma once
// The reporter's entry point: the report flags, the severities and the calls that
// raise a report. Declarations only and no dependencies, so every folder of the
// engine may include it; the log behind it (listeners, hooks, the log stream)
// is declared in core/log/Log.h.
// Callable from any thread; a report raised while a report is being dispatched
// on the same thread is dropped. Reports never stop the program.
//
// A report goes, in this order, to the log-entry slot (which the callback hub
// fills with its log-entry list), to the log listeners, to the console (through
// the print hook, then the chosen log stream) and to the report-complete hook. Hooks, listeners and the mode table are meant
// to be installed from the main thread (start-up, settings); they are read with
// atomic loads, so installing one while other threads report is not a data race.

#include <cstdint>

namespace engine {

// Type flags passed with every report. The severity is derived from them.
constexpr uint32_t kReportError = 0x1;
constexpr uint32_t kReportAssert = 0x2;
constexpr uint32_t kReportMessage = 0x4;
constexpr uint32_t kReportScriptError = 0x11;
constexpr uint32_t kReportScriptMessage = 0x44;
constexpr uint32_t kReportWarning = 0x200;
constexpr uint32_t kReportLogMessage = 0x804;
constexpr uint32_t kReportDontExtractStack = 0x4000;
constexpr uint32_t kReportOutOfMemory = 0x8011;
constexpr uint32_t kReportFatal = 0x20000;
constexpr uint32_t kReportNoStackTrace = 0x40000;

// Masks tested to derive the severity and the console level.
constexpr uint32_t kSeverityFatalMask = 0x20000;
constexpr uint32_t kSeverityErrorMask = 0x102951;
constexpr uint32_t kSeverityAssertMask = 0x200002;
constexpr uint32_t kSeverityWarningMask = 0x1280;
constexpr uint32_t kReportLongFormMask = 0x300;
// Masks tested, in this order, to derive the console level (then kSeverityAssertMask).
constexpr uint32_t kConsoleMessageMask = 0x404;
constexpr uint32_t kConsoleWarningMask = 0x280;

// Severities, in the order the type flags are tested.
enum ReportSeverity : int32_t {
    kSeverityError = 0,
    kSeverityAssert = 1,
    kSeverityWarning = 2,
    kSeverityMessage = 3,
    kSeverityFatal = 4,
};

constexpr int32_t kSeverityModeCount = 6;

// Stack-trace modes of the severity mode table.
enum StackTraceMode : int32_t {
    kStackTraceNone = 0,
    kStackTraceFromHook = 1,    // ask the decoration hook
    kStackTraceNative = 2,      // capture the native call stack
};

ReportSeverity severityFromFlags(uint32_t typeFlags);
// The level handed to the print hook: 3 messages, 2 warnings, 1 asserts, 0 errors.
int32_t consoleLevelFromFlags(uint32_t typeFlags);

// One report on its way through the pipeline. The texts are borrowed for the call.
struct LogEntry {
    const char* message;
    const char* stackText;
    const char* consoleText;
    int32_t code;  // 0 = none
    const char* file;
    int32_t line;
    uint32_t typeFlags;
    int32_t instanceId;  // the object concerned, 0 = none
    int32_t extra1;
    int32_t extra2;
};

void reportError(const char* message, int32_t code, const char* file, int32_t line, uint32_t typeFlags,
                 int32_t instanceId, int32_t extra1 = 0, int32_t extra2 = 0);
// Reports each distinct (message, type flags, instance id) once. Any thread: the
// set of seen triples is kept under a lock, which is not held while the report
// is dispatched.
void reportOnce(const char* message, uint32_t typeFlags, int32_t instanceId);
// Forgets what reportOnce has seen.
void clearReportOnce();

// printf-style log line at level 5; the format supplies its own line end.
void logMessagef(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace engine
