// The console side of the log: the print hook, the choice of the log stream,
// the log path and the redirection of the standard streams into the log file.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/log/Log.h"
#include "core/log/internal/LogInternal.h"
#include "core/sync/Mutex.h"
#include "platform/Environment.h"
#include "platform/FileSystemCalls.h"
#include "platform/Shell.h"
#include "platform/StdStreams.h"

namespace engine {
namespace {

enum class LogStreamState : int32_t {
    unset,           // nothing chosen yet
    standardOutput,  // stdout as the process got it
    redirected,      // stdout (and stderr) point at the log file
    // The log file could not be opened: stderr, so that the program's own
    // output on stdout (a tool's figures, say) does not take in the log.
    standardError,
};

// Texts for the shell request; the first verb is tried first.
constexpr const char* kShellVerbs[2] = {"open", "edit"};
constexpr const char* kLineFormat = "%.*s\n";
constexpr int32_t kDefaultLineLength = 1023;

std::atomic<PrintHook> gPrintHook{nullptr};
std::atomic<LogStreamState> gStreamState{LogStreamState::unset};
std::atomic<LogToFileQuery> gLogToFileQuery{nullptr};
// Guarded by streamMutex().
char* gLogPath = nullptr;
platform::SavedStdStreams gSavedStreams;
// Set by the first line the log file did not take, with the system's code;
// said once when the streams come back.
std::atomic<bool> gLogFileWriteFailed{false};
std::atomic<int> gLogFileWriteError{0};

// Serialises the first-line stream choice, the redirection and the path. Once a
// stream is chosen, printing takes no lock.
Mutex& streamMutex() {
    static Mutex mutex;
    return mutex;
}

void freeLogPathLocked() {
    memFree(gLogPath, kMemLog);
    gLogPath = nullptr;
}

bool redirectLocked() {
    const LogStreamState state = gStreamState.load(std::memory_order_acquire);
    if (state == LogStreamState::redirected) return true;
    if (state == LogStreamState::standardError) return false;  // the file failed once and is not tried again
    if (!gLogPath || !gLogPath[0]) {
        gStreamState.store(LogStreamState::standardOutput, std::memory_order_release);
        return false;
    }
    // This platform opens the UTF-8 path itself; utf8ToWidePath serves platforms
    // whose file calls take UTF-16.
    if (!platform::redirectStdStreamsToFile(gLogPath, &gSavedStreams)) {
        const int code = platform::lastSystemError();
        platform::restoreStdStreams(&gSavedStreams);
        char reason[256];
        platform::describeSystemError(code, reason, sizeof(reason));
        // Said once, as the path is dropped and never tried again.
        std::fprintf(stderr, "Could not open the log file '%s': %s; the log goes to standard error\n", gLogPath,
                     reason);
        std::fflush(stderr);
        freeLogPathLocked();
        gStreamState.store(LogStreamState::standardError, std::memory_order_release);
        return false;
    }
    gStreamState.store(LogStreamState::redirected, std::memory_order_release);
    return true;
}

void writeLine(const char* format, va_list arguments) {
    const LogStreamState state = gStreamState.load(std::memory_order_acquire);
    FILE* stream = state == LogStreamState::standardError ? stderr : stdout;
    const bool written = std::vfprintf(stream, format, arguments) >= 0;
    if ((std::fflush(stream) != 0 || !written) && state == LogStreamState::redirected &&
        !gLogFileWriteFailed.load(std::memory_order_relaxed)) {
        const int code = platform::lastSystemError();
        if (!gLogFileWriteFailed.exchange(true, std::memory_order_acq_rel)) {
            gLogFileWriteError.store(code, std::memory_order_release);
        }
    }
}

// Puts the process's own streams back (when the log had them) and says, once,
// that the log file lost lines: the system's streams kept the failure to
// themselves, and whoever prints after the log must not take it for theirs.
void restoreStreamsLocked() {
    platform::restoreStdStreams(&gSavedStreams);
    if (!gLogFileWriteFailed.exchange(false, std::memory_order_acq_rel)) return;
    char reason[256];
    platform::describeSystemError(gLogFileWriteError.load(std::memory_order_acquire), reason, sizeof(reason));
    std::fprintf(stderr, "The log file '%s' could not take every line: %s; lines are missing from it\n",
                 gLogPath != nullptr ? gLogPath : "", reason);
    std::fflush(stderr);
}

void logAtFixedLevel(int32_t level, const char* format, va_list arguments) { logVPrintf(level, format, arguments); }

}  // namespace

void logVPrintf(int32_t level, const char* format, va_list arguments) {
    if (PrintHook hook = gPrintHook.load(std::memory_order_acquire)) {
        va_list copy;
        va_copy(copy, arguments);
        bool goOn = hook(level, format, copy);
        va_end(copy);
        if (!goOn) return;
    }
    if (gStreamState.load(std::memory_order_acquire) == LogStreamState::unset) {
        // Two threads may print their first line at once: one chooses (and maybe
        // redirects), the other waits here and then writes to the chosen stream.
        MutexLock lock(&streamMutex());
        if (gStreamState.load(std::memory_order_acquire) == LogStreamState::unset) {
            LogToFileQuery query = gLogToFileQuery.load(std::memory_order_acquire);
            LogToFileAnswer answer = query ? query() : LogToFileAnswer::none;
            if (answer == LogToFileAnswer::none) {
                va_list copy;
                va_copy(copy, arguments);
                writeLine(format, copy);
                va_end(copy);
                return;
            }
            if (answer == LogToFileAnswer::yes) {
                redirectLocked();
            } else {
                gStreamState.store(LogStreamState::standardOutput, std::memory_order_release);
            }
        }
    }
    va_list copy;
    va_copy(copy, arguments);
    writeLine(format, copy);
    va_end(copy);
}

void logMessagef(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    logVPrintf(5, format, arguments);
    va_end(arguments);
}

#define ENGINE_FIXED_LEVEL_LOG(name, level)      \
    void name(const char* format, ...) {         \
        va_list arguments;                       \
        va_start(arguments, format);             \
        logAtFixedLevel(level, format, arguments); \
        va_end(arguments);                       \
    }
ENGINE_FIXED_LEVEL_LOG(logLevel3f, 3)
ENGINE_FIXED_LEVEL_LOG(logLevel2f, 2)
ENGINE_FIXED_LEVEL_LOG(logLevel1f, 1)
ENGINE_FIXED_LEVEL_LOG(logLevel0f, 0)
#undef ENGINE_FIXED_LEVEL_LOG

void logTextLines(const char* text, int32_t maxLength) {
    if (!text) return;
    // A limit of zero would never make progress; anything below one takes the default.
    size_t limit = static_cast<size_t>(maxLength > 0 ? maxLength : kDefaultLineLength);
    const char* at = text;
    while (*at == '\r' || *at == '\n') ++at;
    while (*at) {
        const char* end = at;
        while (*end && *end != '\r' && *end != '\n') ++end;
        while (at < end) {
            size_t piece = static_cast<size_t>(end - at);
            if (piece > limit) piece = limit;
            logMessagef(kLineFormat, static_cast<int>(piece), at);
            at += piece;
        }
        while (*at == '\r' || *at == '\n') ++at;
    }
}

PrintHook setPrintHook(PrintHook hook) { return gPrintHook.exchange(hook, std::memory_order_acq_rel); }

void setLogToFileQuery(LogToFileQuery query) { gLogToFileQuery.store(query, std::memory_order_release); }

const char* setLogPath(const char* path) {
    MutexLock lock(&streamMutex());
    freeLogPathLocked();
    const char* chosen = path;
    const char* override = platform::getEnvironment(kLogPathEnvironmentVariable);
    if (override && override[0]) chosen = override;
    if (chosen && chosen[0]) {
        size_t length = std::strlen(chosen);
        // Without memory for the copy there is no log path (the memory manager
        // has reported why): the log stays on standard output.
        gLogPath = static_cast<char*>(memAllocate(length + 1, 16, kMemLog, 0, ENGINE_MEM_SITE));
        if (gLogPath) std::memcpy(gLogPath, chosen, length + 1);
    }
    return gLogPath ? gLogPath : "";
}

bool isLogInFile() { return gStreamState.load(std::memory_order_acquire) == LogStreamState::redirected; }

const char* logPath() {
    MutexLock lock(&streamMutex());
    return gLogPath ? gLogPath : "";
}

bool redirectStdStreamsToLog() {
    MutexLock lock(&streamMutex());
    return redirectLocked();
}

void restoreStdStreams() {
    MutexLock lock(&streamMutex());
    restoreStreamsLocked();
    freeLogPathLocked();
    if (gStreamState.load(std::memory_order_acquire) == LogStreamState::redirected) {
        gStreamState.store(LogStreamState::standardOutput, std::memory_order_release);
    }
}

void openLogFileWithShell() {
    // This platform's shell takes the UTF-8 path; the request is only logged, never executed.
    // The path is copied under the lock: a first line printed on another thread may
    // drop it (failed redirection) while this runs.
    StdString path;
    {
        MutexLock lock(&streamMutex());
        if (gLogPath) path = gLogPath;
    }
    if (platform::shellOpen(path.c_str(), kShellVerbs[0]) <= 32) platform::shellOpen(path.c_str(), kShellVerbs[1]);
}

void log_internal::shutdownLogStream() {
    MutexLock lock(&streamMutex());
    // What the program prints after the log closed goes where it went before
    // the log took the standard streams; the next run chooses again.
    restoreStreamsLocked();
    freeLogPathLocked();
    gStreamState.store(LogStreamState::unset, std::memory_order_release);
    gLogToFileQuery.store(nullptr, std::memory_order_release);
}

}  // namespace engine
