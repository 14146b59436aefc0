#pragma once
// The log behind the reporter: texts of reports, severity modes, printf-style
// log lines, hooks, listeners, the log stream and file, and call stacks.

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "core/log/Report.h"
#include "core/memory/LabelAllocator.h"

namespace engine {

void reportErrorString(const StdString& message, int32_t code, const char* file, int32_t line, uint32_t typeFlags,
                       int32_t instanceId, int32_t extra1 = 0, int32_t extra2 = 0);
// Decorates the entry with a stack text according to the severity's mode, then dispatches it.
void formatAndDispatchReport(const LogEntry& entry);
// Dispatches an entry whose stack and console texts are already filled in.
void dispatchLogEntry(const LogEntry& entry);

// Stack-trace mode per severity (0..5): see StackTraceMode. Out-of-range severities
// are ignored by the setter and read as 0.
void setSeverityMode(int32_t severity, int32_t mode);
int32_t getSeverityMode(int32_t severity);
void setAllSeverityModes(int32_t mode);

// printf-style log lines at fixed console levels 3, 2, 1 and 0 (logMessagef,
// at level 5, is declared with the reporter's entry point).
void logLevel3f(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logLevel2f(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logLevel1f(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logLevel0f(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logVPrintf(int32_t level, const char* format, va_list arguments);

// Logs a text line by line, each piece at most maxLength characters (-1 = 1023).
void logTextLines(const char* text, int32_t maxLength = -1);

// --- Hooks -----------------------------------------------------------------

// Mode-1 decoration: fills the stack and console texts; may replace the file text
// and the line.
using ReportHook = void (*)(const char* message, StdString& stackText, StdString& consoleText, int32_t code,
                            StdString& file, int32_t* line, uint32_t typeFlags, int32_t instanceId);
// Called at the end of every dispatched report with the message, the separator and the stack text.
using ReportCompleteHook = void (*)(const char* fullText, int32_t code, const char* file, int32_t line,
                                    uint32_t typeFlags, int32_t instanceId, int32_t extra1, int32_t extra2);
// Sees every console line first; answering false consumes the line.
using PrintHook = bool (*)(int32_t level, const char* format, va_list arguments);
using RuntimeNoticeHook = void (*)(int32_t value);

// The slot through which every dispatched report reaches the callback hub's
// log-entry list (severity, and whether the reporting thread is the main
// thread). The hub fills it when it is first asked for; the reporter knows
// nothing else of the hub. Called on the reporting thread.
using LogEntrySink = void (*)(const char* message, const char* stackText, int32_t severity, bool isMainThread);

// Each setter returns the hook it replaced; null uninstalls.
ReportHook setReportHook(ReportHook hook);
ReportCompleteHook setReportCompleteHook(ReportCompleteHook hook);
PrintHook setPrintHook(PrintHook hook);
LogEntrySink setLogEntrySink(LogEntrySink sink);
RuntimeNoticeHook setRuntimeNoticeHook(RuntimeNoticeHook hook);
void invokeRuntimeNoticeHook(int32_t value);

// --- Log listeners -----------------------------------------------------------

// Called for every dispatched report with its severity and a format over the
// message (and the code when it is non-zero). Called on the reporting thread.
using LogListener = void (*)(int32_t severity, const char* format, va_list arguments);
struct LogListenerNode;

// Appends a listener (node under label 7) and returns its node; null when no
// memory was left for the node (reported by the memory manager).
LogListenerNode* addLogListener(LogListener listener);
// Unlinks the listener. A dispatch running on another thread may still call it
// once; the node's memory is kept until logShutdown, so that is safe.
void removeLogListener(LogListenerNode* node);
// Remembers the stream and adds a listener that writes each line to it and flushes.
LogListenerNode* addLogFileListener(FILE* stream);
void invokeLogListeners(int32_t severity, const char* format, ...) __attribute__((format(printf, 2, 3)));

// --- Log stream and log file -------------------------------------------------

// The application layer's answer to "should the log go to the file?".
enum class LogToFileAnswer : int32_t {
    none = 0,  // the settings do not exist yet: print to standard output without choosing
    no = 1,
    yes = 2,
};
using LogToFileQuery = LogToFileAnswer (*)();
// Installed by the application layer once its settings exist; null = not yet.
void setLogToFileQuery(LogToFileQuery query);

// The variable that, when set and not empty, overrides the log path given to setLogPath.
constexpr const char* kLogPathEnvironmentVariable = "ENGINE_LOG_PATH";

// Stores the log path (or the override) and returns the effective path; empty when none.
// Called by the process entry before the first line is printed.
// The returned text stays valid until the path is next set, restored or dropped.
const char* setLogPath(const char* path);
// True while the standard streams go into the log file.
bool isLogInFile();
const char* logPath();
// Sends standard output and standard error into the log file. Without a log path
// both stay as they are and the log stream becomes standard output. When the file
// cannot be opened both stay as they are, the path is dropped, one line on standard
// error says why, and the log stream becomes standard error, so that it does not
// mix into what the program itself prints on standard output. Returns true when
// redirected.
bool redirectStdStreamsToLog();
// Puts both standard streams back and drops the log path. When the file refused a
// line (a full disk), one line on standard error says so then.
void restoreStdStreams();
// Final release: destroys the listener list, the once-set and the log path, and
// puts the standard streams back as restoreStdStreams does.
void logShutdown();
// Asks the system shell to show the log file. This platform logs the request
// and opens nothing.
void openLogFileWithShell();

// --- Call stacks -----------------------------------------------------------

// The calling thread's stack as text, one frame per line, innermost first,
// without the frames of the capture itself and skipping skipFrames more.
// Serialised by a process-wide lock.
StdString captureCallStack(uint32_t skipFrames);
// The same into a caller's buffer: never written past capacity, always terminated
// (when capacity > 0). Returns the length written.
size_t captureCallStackToBuffer(char* buffer, size_t capacity, uint32_t skipFrames);

}  // namespace engine
