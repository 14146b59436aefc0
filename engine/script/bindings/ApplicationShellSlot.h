#pragma once
// What the application calls of scripts need of the shell above the
// bindings: the quit request, the application state, running without focus
// and the splash screen. The shell installs its answers at start-up; until
// then (and in processes without a shell) the calls answer as an engine that
// has none: no quit, state 0, no splash.
//
// Threads: installed on the main thread before scripts run; called there.

#include <cstdint>

namespace engine {

struct ApplicationShellServices {
    // Asks for an unforced quit once the current frame has ended.
    void (*requestQuitAfterFrame)();
    int32_t (*applicationState)();
    bool (*runInBackground)();
    void (*setRunInBackground)(bool value);
    bool (*isSplashFinished)();
    void (*startSplash)();
    // Whether the splash has passed its showing state (it fades or is finished).
    bool (*isSplashPastShowing)();
    void (*renderSplashFrame)(bool clearFirst);
};

// The services must outlive their use; null takes them out.
void installApplicationShellServices(const ApplicationShellServices* services);
const ApplicationShellServices* getApplicationShellServices();

}  // namespace engine
