#include "core/log/CallbackHub.h"

#include "core/log/Log.h"

namespace engine {
namespace {

// Constant initialisation: the hub exists before the first dynamic initialiser of
// any translation unit runs, so static registration may subscribe to it.
constinit CallbackHub gCallbackHub;

void forwardLogEntry(const char* message, const char* stackText, int32_t severity, bool isMainThread) {
    gCallbackHub.logEntry().invokeAll<const char*, const char*, int32_t, bool>(message, stackText, severity,
                                                                               isMainThread);
}

}  // namespace

CallbackHub& getCallbackHub() {
    // Nobody reaches the hub's lists but through here, so the reporter's slot is
    // filled before anything can subscribe to the log-entry list.
    static const bool sinkInstalled = (setLogEntrySink(&forwardLogEntry), true);
    (void)sinkInstalled;
    return gCallbackHub;
}

}  // namespace engine
