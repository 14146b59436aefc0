// The report pipeline: severity and console level from the flags, decoration by
// mode, the hub's log-entry list, the listeners, the console and the
// report-complete hook.
#include "core/log/Log.h"

#include <atomic>
#include <cstring>
#include <new>
#include <set>
#include <tuple>

#include "core/log/internal/LogInternal.h"
#include "core/sync/Mutex.h"
#include "core/sync/ThreadIdentity.h"
#include "core/text/StringUtils.h"

namespace engine {
namespace {

// Put between the message and its stack text, in the console line and the full text.
constexpr const char* kSeparator = "\n";
// Line ends written as CR LF are printed as the separator.
constexpr const char* kConsoleMarker = "\r\n";
// Ends the long form of a multi-line report, leaving a blank line after it.
constexpr const char* kClosingText = "\n\n";
constexpr const char* kLongFormat = "%s%s%s(at %s:%d)%s";
constexpr const char* kShortFormat = "%s\n";
constexpr const char* kListenerFormat = "%s\n";
constexpr const char* kListenerFormatWithCode = "%s (code %d)\n";

std::atomic<int32_t> gSeverityModes[kSeverityModeCount] = {};

std::atomic<ReportHook> gReportHook{nullptr};
std::atomic<ReportCompleteHook> gReportCompleteHook{nullptr};
std::atomic<LogEntrySink> gLogEntrySink{nullptr};
std::atomic<RuntimeNoticeHook> gNoticeHook{nullptr};
std::atomic<FILE*> gListenerFile{nullptr};

// Set while this thread dispatches a report; anything reported meanwhile is dropped.
thread_local bool tDispatching = false;

class DispatchScope {
public:
    DispatchScope() { tDispatching = true; }
    ~DispatchScope() { tDispatching = false; }
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;
};

const char* orEmpty(const char* text) { return text ? text : ""; }

void logAtLevel(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logAtLevel(int32_t level, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    logVPrintf(level, format, arguments);
    va_end(arguments);
}

}  // namespace

// Listener nodes are appended at the tail and unlinked on removal, but their
// memory stays until logShutdown: a dispatch on another thread may be standing
// on a node while it is removed, and must still be able to step to the next one.
struct LogListenerNode {
    std::atomic<LogListener> listener{nullptr};
    std::atomic<LogListenerNode*> next{nullptr};
    LogListenerNode* nextRetired = nullptr;
};

namespace {

std::atomic<LogListenerNode*> gListenerHead{nullptr};
LogListenerNode* gRetiredListeners = nullptr;  // guarded by listenerMutex()

Mutex& listenerMutex() {
    static Mutex mutex;
    return mutex;
}

// reportOnce's set: created on the first call, destroyed by logShutdown. The
// message is kept as text so that callers may pass temporary buffers.
struct OnceKey {
    StdString message;
    uint32_t typeFlags;
    int32_t instanceId;
    bool operator<(const OnceKey& other) const {
        int order = std::strcmp(message.c_str(), other.message.c_str());
        if (order != 0) return order < 0;
        return std::tie(typeFlags, instanceId) < std::tie(other.typeFlags, other.instanceId);
    }
};
using OnceSet = std::set<OnceKey, std::less<OnceKey>, LabelAllocator<OnceKey, kMemReportOnce>>;
// Both guarded by onceMutex(). Reporting threads meet here, so the set is
// never touched without it.
OnceSet* gOnceSet = nullptr;
bool gOnceSetRetired = false;

Mutex& onceMutex() {
    static Mutex mutex;
    return mutex;
}

// Set while this thread holds onceMutex(): the set's own allocations may report
// (out of memory), and a listener of that report calling reportOnce must not
// wait for the lock its own thread holds.
thread_local bool tHoldsOnceLock = false;

// True when the triple is new (or cannot be remembered): the caller reports it.
bool rememberOnce(const char* message, uint32_t typeFlags, int32_t instanceId) {
    if (tHoldsOnceLock) return true;
    MutexLock lock(&onceMutex());
    tHoldsOnceLock = true;
    struct ClearOnExit {
        ~ClearOnExit() { tHoldsOnceLock = false; }
    } clearOnExit;
    if (!gOnceSet && !gOnceSetRetired) {
        // Without memory for the set every call reports, as before the set exists;
        // the memory manager has said why.
        void* memory = memAllocate(sizeof(OnceSet), alignof(OnceSet), kMemReportOnce, 0, ENGINE_MEM_SITE);
        if (!memory) return true;
        gOnceSet = new (memory) OnceSet();
    }
    if (!gOnceSet) return true;
    try {
        return gOnceSet->insert(OnceKey{StdString(orEmpty(message)), typeFlags, instanceId}).second;
    } catch (const std::bad_alloc&) {
        return true;  // not remembered: reported again next time rather than lost
    }
}

// Hands a report out without building any text of its own: what is left when
// the memory for the decorated form cannot be had (an out-of-memory report
// itself, most often). Only the message goes out, in the short form.
void dispatchUndecorated(const LogEntry& entry) {
    const char* message = orEmpty(entry.message);
    ReportSeverity severity = severityFromFlags(entry.typeFlags);
    if (LogEntrySink sink = gLogEntrySink.load(std::memory_order_acquire)) sink(message, "", severity, isMainThread());
    if (entry.code != 0) {
        invokeLogListeners(severity, kListenerFormatWithCode, message, entry.code);
    } else {
        invokeLogListeners(severity, kListenerFormat, message);
    }
    logAtLevel(consoleLevelFromFlags(entry.typeFlags), kShortFormat, message);
    if (ReportCompleteHook hook = gReportCompleteHook.load(std::memory_order_acquire)) {
        hook(message, entry.code, orEmpty(entry.file), entry.line, entry.typeFlags, entry.instanceId, entry.extra1,
             entry.extra2);
    }
}

// `handedOut` turns true once the first receiver has the report: from then on a
// failure to allocate must not send it a second time undecorated.
void dispatchDecorated(const LogEntry& entry, bool& handedOut) {
    const char* message = orEmpty(entry.message);
    const char* stackText = orEmpty(entry.stackText);
    const char* consoleText = orEmpty(entry.consoleText);
    const char* file = orEmpty(entry.file);
    ReportSeverity severity = severityFromFlags(entry.typeFlags);

    // The texts are built before anything is handed out, so that running out of
    // memory here leaves the report whole for the undecorated form.
    StdString consoleLine(message);
    consoleLine += kSeparator;
    consoleLine += consoleText;
    StdString fullText(message);
    fullText += kSeparator;
    fullText += stackText;
    replaceAllCStrings(consoleLine, kConsoleMarker, kSeparator, 0);

    handedOut = true;
    if (LogEntrySink sink = gLogEntrySink.load(std::memory_order_acquire)) {
        sink(message, stackText, severity, isMainThread());
    }

    if (entry.code != 0) {
        invokeLogListeners(severity, kListenerFormatWithCode, message, entry.code);
    } else {
        invokeLogListeners(severity, kListenerFormat, message);
    }

    int32_t level = consoleLevelFromFlags(entry.typeFlags);

    if (getSeverityMode(severity) != kStackTraceNone || (entry.typeFlags & kReportLongFormMask) != 0) {
        char codeText[32] = "";
        if (entry.code != 0) std::snprintf(codeText, sizeof(codeText), "[code %d] ", entry.code);
        // The separator always follows the message, so it is not what makes a report
        // multi-line: a line feed in the message or in the console text is.
        bool multiLine = std::strchr(message, '\n') != nullptr || std::strchr(consoleText, '\n') != nullptr;
        const char* firstSeparator = multiLine ? kSeparator : "";
        const char* secondSeparator = multiLine ? kClosingText : kSeparator;
        logAtLevel(level, kLongFormat, consoleLine.c_str(), firstSeparator, codeText, file, entry.line,
                         secondSeparator);
    } else {
        logAtLevel(level, kShortFormat, message);
    }

    if (ReportCompleteHook hook = gReportCompleteHook.load(std::memory_order_acquire)) {
        hook(fullText.c_str(), entry.code, file, entry.line, entry.typeFlags, entry.instanceId, entry.extra1,
             entry.extra2);
    }
}

}  // namespace

ReportSeverity severityFromFlags(uint32_t typeFlags) {
    if (typeFlags & kSeverityFatalMask) return kSeverityFatal;
    if (typeFlags & kSeverityErrorMask) return kSeverityError;
    if (typeFlags & kSeverityAssertMask) return kSeverityAssert;
    if (typeFlags & kSeverityWarningMask) return kSeverityWarning;
    return kSeverityMessage;
}

int32_t consoleLevelFromFlags(uint32_t typeFlags) {
    if (typeFlags & kConsoleMessageMask) return 3;
    if (typeFlags & kConsoleWarningMask) return 2;
    if (typeFlags & kSeverityAssertMask) return 1;
    return 0;
}

void reportError(const char* message, int32_t code, const char* file, int32_t line, uint32_t typeFlags,
                 int32_t instanceId, int32_t extra1, int32_t extra2) {
    LogEntry entry{message, "", "", code, file, line, typeFlags, instanceId, extra1, extra2};
    formatAndDispatchReport(entry);
}

void reportErrorString(const StdString& message, int32_t code, const char* file, int32_t line, uint32_t typeFlags,
                       int32_t instanceId, int32_t extra1, int32_t extra2) {
    reportError(message.c_str(), code, file, line, typeFlags, instanceId, extra1, extra2);
}

namespace {

void decorateAndDispatch(const LogEntry& entry, bool& handedOut) {
    ReportSeverity severity = severityFromFlags(entry.typeFlags);
    int32_t mode = (entry.typeFlags & kReportNoStackTrace) ? kStackTraceNone : getSeverityMode(severity);

    if (mode == kStackTraceFromHook) {
        if (ReportHook hook = gReportHook.load(std::memory_order_acquire)) {
            StdString stackText;
            StdString consoleText;
            StdString file(orEmpty(entry.file));
            int32_t line = entry.line;
            hook(orEmpty(entry.message), stackText, consoleText, entry.code, file, &line, entry.typeFlags,
                 entry.instanceId);
            LogEntry decorated = entry;
            decorated.stackText = stackText.c_str();
            decorated.consoleText = consoleText.c_str();
            decorated.file = file.c_str();
            decorated.line = line;
            dispatchDecorated(decorated, handedOut);
            return;
        }
    } else if (mode == kStackTraceNative) {
        StdString stackText = captureCallStack(0);
        LogEntry decorated = entry;
        decorated.stackText = stackText.c_str();
        decorated.consoleText = stackText.c_str();
        dispatchDecorated(decorated, handedOut);
        return;
    }
    LogEntry plain = entry;
    plain.stackText = "";
    plain.consoleText = "";
    dispatchDecorated(plain, handedOut);
}

// Runs one dispatch on this thread, once: a report raised while this thread
// reports is dropped, and one whose texts cannot be allocated goes out plain
// unless a receiver already has it.
void dispatchOnce(const LogEntry& entry, void (*dispatch)(const LogEntry&, bool&)) {
    if (tDispatching) return;
    DispatchScope scope;
    bool handedOut = false;
    try {
        dispatch(entry, handedOut);
    } catch (const std::bad_alloc&) {
        if (!handedOut) dispatchUndecorated(entry);
    }
}

}  // namespace

// The flag is taken before the decoration, not only around the dispatch: a
// decoration hook or a stack capture that reports would otherwise recurse.
void formatAndDispatchReport(const LogEntry& entry) { dispatchOnce(entry, &decorateAndDispatch); }

void dispatchLogEntry(const LogEntry& entry) { dispatchOnce(entry, &dispatchDecorated); }

void reportOnce(const char* message, uint32_t typeFlags, int32_t instanceId) {
    // The lock is released before reporting: a listener may call reportOnce itself.
    if (!rememberOnce(message, typeFlags, instanceId)) return;
    reportError(message, 0, "", 0, typeFlags, instanceId, 0, 0);
}

void clearReportOnce() {
    MutexLock lock(&onceMutex());
    if (gOnceSet) gOnceSet->clear();
}

void setSeverityMode(int32_t severity, int32_t mode) {
    if (severity < 0 || severity >= kSeverityModeCount) return;
    gSeverityModes[severity].store(mode, std::memory_order_relaxed);
}

int32_t getSeverityMode(int32_t severity) {
    if (severity < 0 || severity >= kSeverityModeCount) return kStackTraceNone;
    return gSeverityModes[severity].load(std::memory_order_relaxed);
}

void setAllSeverityModes(int32_t mode) {
    for (auto& entry : gSeverityModes) entry.store(mode, std::memory_order_relaxed);
}

ReportHook setReportHook(ReportHook hook) { return gReportHook.exchange(hook, std::memory_order_acq_rel); }

ReportCompleteHook setReportCompleteHook(ReportCompleteHook hook) {
    return gReportCompleteHook.exchange(hook, std::memory_order_acq_rel);
}

LogEntrySink setLogEntrySink(LogEntrySink sink) { return gLogEntrySink.exchange(sink, std::memory_order_acq_rel); }

RuntimeNoticeHook setRuntimeNoticeHook(RuntimeNoticeHook hook) {
    return gNoticeHook.exchange(hook, std::memory_order_acq_rel);
}

void invokeRuntimeNoticeHook(int32_t value) {
    if (RuntimeNoticeHook hook = gNoticeHook.load(std::memory_order_acquire)) hook(value);
}

LogListenerNode* addLogListener(LogListener listener) {
    void* memory = memAllocate(sizeof(LogListenerNode), alignof(LogListenerNode), kMemLog, 0, ENGINE_MEM_SITE);
    if (!memory) return nullptr;  // the memory manager has reported it
    auto* node = new (memory) LogListenerNode();
    node->listener.store(listener, std::memory_order_relaxed);

    MutexLock lock(&listenerMutex());
    LogListenerNode* tail = gListenerHead.load(std::memory_order_relaxed);
    if (!tail) {
        gListenerHead.store(node, std::memory_order_release);
        return node;
    }
    while (LogListenerNode* next = tail->next.load(std::memory_order_relaxed)) tail = next;
    tail->next.store(node, std::memory_order_release);
    return node;
}

void removeLogListener(LogListenerNode* node) {
    if (!node) return;
    MutexLock lock(&listenerMutex());
    std::atomic<LogListenerNode*>* link = &gListenerHead;
    for (LogListenerNode* at = link->load(std::memory_order_relaxed); at;
         at = link->load(std::memory_order_relaxed)) {
        if (at == node) {
            node->listener.store(nullptr, std::memory_order_release);
            link->store(node->next.load(std::memory_order_relaxed), std::memory_order_release);
            node->nextRetired = gRetiredListeners;
            gRetiredListeners = node;
            return;
        }
        link = &at->next;
    }
}

namespace {

void writeToListenerFile(int32_t, const char* format, va_list arguments) {
    FILE* stream = gListenerFile.load(std::memory_order_acquire);
    if (!stream) return;
    std::vfprintf(stream, format, arguments);
    std::fflush(stream);
}

}  // namespace

LogListenerNode* addLogFileListener(FILE* stream) {
    gListenerFile.store(stream, std::memory_order_release);
    return addLogListener(&writeToListenerFile);
}

void invokeLogListeners(int32_t severity, const char* format, ...) {
    for (LogListenerNode* node = gListenerHead.load(std::memory_order_acquire); node;
         node = node->next.load(std::memory_order_acquire)) {
        LogListener listener = node->listener.load(std::memory_order_acquire);
        if (!listener) continue;
        va_list arguments;
        va_start(arguments, format);
        listener(severity, format, arguments);
        va_end(arguments);
    }
}

void logShutdown() {
    {
        MutexLock lock(&listenerMutex());
        LogListenerNode* node = gListenerHead.exchange(nullptr, std::memory_order_acq_rel);
        while (node) {
            LogListenerNode* next = node->next.load(std::memory_order_relaxed);
            node->~LogListenerNode();
            memFree(node, kMemLog);
            node = next;
        }
        while (gRetiredListeners) {
            LogListenerNode* next = gRetiredListeners->nextRetired;
            gRetiredListeners->~LogListenerNode();
            memFree(gRetiredListeners, kMemLog);
            gRetiredListeners = next;
        }
        gListenerFile.store(nullptr, std::memory_order_release);
    }
    {
        MutexLock lock(&onceMutex());
        if (gOnceSet) {
            gOnceSet->~OnceSet();
            memFree(gOnceSet, kMemReportOnce);
            gOnceSet = nullptr;
        }
        gOnceSetRetired = true;
    }
    log_internal::shutdownLogStream();
}

}  // namespace engine
