#pragma once
// The application state as the program that owns the window reports it
// (focus lost and regained, paused), the quit request that asks the game
// before the engine shuts down, and the run-in-background setting.
//
// Threads: main thread only, from the outer program or from frame hooks.
// Failures: none; a refused quit is an answer, not an error. Every optional
// service is looked up at the call and skipped when absent; without a build
// configuration the state calls do nothing.

#include <cstdint>

namespace engine {

constexpr int32_t kApplicationRunning = 0;
constexpr int32_t kApplicationInBackground = 1;
// Also the state while a quit request asks the game.
constexpr int32_t kApplicationPaused = 2;

int32_t getApplicationState();
// Stores the value and does nothing else.
void storeApplicationState(int32_t value);

// True when the engine has been shut down; false when the game refused an
// unforced quit (the state is then kApplicationRunning, whatever it was).
bool requestQuit(bool force);
// Asks the game through the quitting message and, when it goes on, stops what
// runs in the background; false when the game refused.
bool prepareQuit(bool force);

// The outer program's report: 1 and 0 for focus lost and regained, 2 for a
// pause. Only changes into 0 and into 2 are announced, and only with notify.
void setApplicationState(int32_t state, bool notify);
void sendFocusMessage(bool hasFocus);
// The pause message for the current state, then the focus message for the
// display manager's focus (no focus without a display manager).
void resendApplicationStateMessages();

// False without application settings; true when the stereo display forces it;
// otherwise the settings' run-in-background flag.
bool shouldRunInBackground();
// The settings' flag; false without settings.
bool getRunInBackground();
// Storing true while the application is not running resumes it at once.
void setRunInBackground(bool value);

// The reset that follows a change of focus (input state): installed by the
// input code; null (the default) skips it.
using FocusChangeResetHook = void (*)();
void setFocusChangeResetHook(FocusChangeResetHook hook);

}  // namespace engine
