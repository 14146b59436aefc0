#pragma once
// The one reporter of errors, warnings and messages, and the printf-style log.
// Callable from any thread; a report raised while a report is being dispatched
// on the same thread is dropped. Reports never stop the program.

#include <cstdarg>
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

// Severities, in the order the type flags are tested.
enum ReportSeverity : int32_t {
    kSeverityError = 0,
    kSeverityAssert = 1,
    kSeverityWarning = 2,
    kSeverityMessage = 3,
    kSeverityFatal = 4,
};

ReportSeverity severityFromFlags(uint32_t typeFlags);

void reportError(const char* message, int32_t code, const char* file, int32_t line, uint32_t typeFlags,
                 int32_t instanceId, int32_t extra1 = 0, int32_t extra2 = 0);

// Stack-trace mode per severity: 0 = none, 1 = ask the decoration hook, 2 = capture the native stack.
void setSeverityMode(int32_t severity, int32_t mode);
int32_t getSeverityMode(int32_t severity);
void setAllSeverityModes(int32_t mode);

// printf-style log line at level 5.
void logMessagef(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logVPrintf(int32_t level, const char* format, va_list arguments);

}  // namespace engine
