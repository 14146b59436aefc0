/*
 * Holds one process-wide state value and turns its changes into listener calls, hub callbacks and
 * messages to the active entities. Reports from outside pass through setApplicationState, which
 * filters them, prepares the subsystems, stores the state and then announces it. requestQuit
 * writes the state directly, lets prepareQuit ask the game, and tears the engine down in a fixed
 * order once nothing refuses. setRunInBackground has its own copy of the resume steps, so a change
 * to the resume order has to be made in both places.
 */
#include "shell/ApplicationState.h"

#include "app/display/DisplayManager.h"
#include "app/input/InputAxisManager.h"
#include "app/settings/ApplicationSettings.h"
#include "app/time/TimeKeeper.h"
#include "core/log/CallbackHub.h"
#include "core/services/ServiceSlots.h"
#include "core/threads/JobScheduler.h"
#include "gfx/textures/HeadlessDisplayManager.h"
#include "loading/PreloadQueue.h"
#include "loading/SceneList.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/ManagerBase.h"
#include "objects/entities/MessageDescriptor.h"
#include "objects/files/ObjectFileManagerBase.h"
#include "objects/model/GlobalManagerTable.h"
#include "script/runtime/ScriptRuntimeRecord.h"
#include "shell/EngineEntry.h"

namespace engine {

namespace {

int32_t gApplicationState = kApplicationRunning;
FocusChangeResetHook gFocusChangeReset = nullptr;

bool hasBuildConfiguration() { return getBuildConfiguration() != nullptr; }

void runFocusChangeReset() {
    if (gFocusChangeReset != nullptr) gFocusChangeReset();
}

void broadcastBool(const MessageDescriptor& message, bool value) {
    MessageArgument argument{message.argumentClass, value ? 1u : 0u, 0};
    broadcastMessageToActiveEntities(message, argument);
}

// The pause listener learns whether the application is inactive; returning to
// the running state asks the background policy, which may keep it inactive.
void tellPauseListener(int32_t state) {
    // State 1 or 2 reports inactive at once. State 0 reports inactive only if a background policy
    // exists and keeps it so; without a policy it reports active.
    bool inactive = state != kApplicationRunning;
    if (!inactive) {
        BackgroundPolicyInterface* policy = getBackgroundPolicyInterface();
        inactive = policy != nullptr && policy->keepsInactive();
    }
    if (PauseListenerInterface* listener = getPauseListenerInterface()) listener->onStateChange(inactive);
}

// The announcement of a change into the running or the paused state.
void announcePause(bool paused) {
    // The hub's callbacks hear of the change before any entity gets the message.
    getCallbackHub().applicationStateChanged().invokeWithArgument(paused ? 1u : 0u);
    broadcastBool(messages::applicationPauseMessage, paused);
}

}  // namespace

int32_t getApplicationState() { return gApplicationState; }
void storeApplicationState(int32_t value) { gApplicationState = value; }

void setFocusChangeResetHook(FocusChangeResetHook hook) { gFocusChangeReset = hook; }

bool prepareQuit(bool force) {
    // With no manager in slot 0 there is no game to ask: the quit counts as agreed, and no message
    // is sent or subsystem stopped.
    if (getGlobalManager(0) == nullptr) return true;
    InputAxisManager* input = getInputAxisManager();
    // Both flags are raised before the message so that a handler can refuse by clearing them. A
    // refusal needs both at 0 afterwards: flags of 0 and 1 still count as consent.
    if (input != nullptr) input->quitFlags[0] = input->quitFlags[1] = 1;
    MessageArgument none = MessageArgument::none();
    broadcastMessageToActiveEntities(messages::applicationQuittingMessage, none);
    // Without the input manager nothing can refuse.
    const bool refused = input != nullptr && input->quitFlags[0] == 0 && input->quitFlags[1] == 0;
    // A forced quit sends the message too but ignores the answer. A refusal returns here, before
    // the listener, the network manager, the cursor or the loading queues are touched.
    if (!force && refused) return false;
    if (PauseListenerInterface* listener = getPauseListenerInterface()) listener->onQuit();
    if (ReflectedObject* network = getGlobalManagerOfClass(kNetSessionManagerSlot, *GlobalManagerBase::staticDescriptor())) {
        static_cast<GlobalManagerBase*>(network)->onApplicationQuit();
    }
    if (DisplayManager* display = getDisplayManager()) {
        display->setCursorVisible(true);
        display->setMouseInsideWindow(false);
        display->setCursorLocked(false);
        setCursorLockRequest(display, false);
    }
    stopPreloadQueue();
    if (SceneList* scenes = getSceneList()) scenes->abortLoadingScenes();
    return true;
}

bool requestQuit(bool force) {
    // Stored directly, so no pause is announced. While the game is being asked, a report of state
    // 1 or 2 then changes nothing in setApplicationState.
    gApplicationState = kApplicationPaused;
    if (!prepareQuit(force)) {
        gApplicationState = kApplicationRunning;
        return false;
    }
    // These callbacks come after the game's consent and before any teardown, so they still find
    // the engine and the script runtime up.
    getCallbackHub().quitRequested().invokeAllWithoutArgs();
    destroyPreloadQueue();
    shutdownEngine();
    shutdownScriptRuntime();
    destroyJobScheduler();
    // The platform step is optional and runs when the job scheduler is gone but the object-file
    // manager still exists.
    if (void (*step)() = getPlatformEntrySteps().duringQuit) step();
    destroyObjectFileManager();
    return true;
}

void setApplicationState(int32_t state, bool notify) {
    if (state == gApplicationState) return;
    // Losing focus does not weaken a pause: state 2 followed by a report of 1 stays 2, and only a
    // report of 0 leaves it.
    if (gApplicationState == kApplicationPaused && state == kApplicationInBackground) return;
    if (!hasBuildConfiguration()) return;
    StereoDisplayInterface* stereo = getStereoDisplayInterface();
    // The stereo display may veto the change; it is asked before the first side effect, so a
    // refused change leaves nothing half done.
    if (stereo != nullptr && !stereo->acceptsApplicationState(state)) return;
    tellPauseListener(state);
    // The first frame after the change advances by the nominal delta, not by the time spent away.
    if (TimeKeeper* time = getTimeKeeper()) time->useNominalDeltaNextFrame();
    if (state == kApplicationPaused) {
        if (DisplayManager* display = getDisplayManager()) {
            display->setMouseInsideWindow(false);
            setCursorLockRequest(display, false);
        }
    } else if (state == kApplicationRunning) {
        runFocusChangeReset();
    }
    // Stored after the preparation and before the announcement: the pause listener and the reset
    // hook still read the old state, while callbacks and message handlers read the new one.
    gApplicationState = state;
    // A change into state 1 has told the listener and the time keeper by now, but sends no pause
    // message and does not reach the stereo display.
    const bool announced = state == kApplicationRunning || state == kApplicationPaused;
    const bool paused = state == kApplicationPaused;
    if (notify && announced) announcePause(paused);
    if (announced && stereo != nullptr) stereo->onApplicationPauseChanged(paused);
}

void sendFocusMessage(bool hasFocus) {
    if (!hasBuildConfiguration()) return;
    // The reset runs here on losing focus, whereas setApplicationState runs it on returning to the
    // running state.
    if (!hasFocus) runFocusChangeReset();
    broadcastBool(messages::applicationFocusMessage, hasFocus);
}

void resendApplicationStateMessages() {
    broadcastBool(messages::applicationPauseMessage, gApplicationState == kApplicationPaused);
    DisplayManager* display = getDisplayManager();
    sendFocusMessage(display != nullptr && display->hasFocus());
}

bool shouldRunInBackground() {
    const ApplicationSettings* settings = getApplicationSettings();
    if (settings == nullptr) return false;
    StereoDisplayInterface* stereo = getStereoDisplayInterface();
    if (stereo != nullptr && stereo->forcesRunInBackground()) return true;
    return settings->runInBackground != 0;
}

// Leaves out the stereo display, so it can differ from shouldRunInBackground: with the flag at 0
// and a display that forces running, this gives false and the other true.
bool getRunInBackground() {
    const ApplicationSettings* settings = getApplicationSettings();
    return settings != nullptr && settings->runInBackground != 0;
}

void setRunInBackground(bool value) {
    ApplicationSettings* settings = getApplicationSettings();
    // Compared as truth values, so a stored 5 already equals true and nothing is written.
    if (settings == nullptr || (settings->runInBackground != 0) == value) return;
    StereoDisplayInterface* stereo = getStereoDisplayInterface();
    // While the display forces running in the background, the setting keeps its old value.
    if (stereo != nullptr && stereo->forcesRunInBackground()) return;
    settings->runInBackground = value ? 1 : 0;
    // From here on the new value is stored, even if the resume does not follow. Storing false
    // never changes the current state.
    if (!value || gApplicationState == kApplicationRunning || !hasBuildConfiguration()) return;
    if (stereo != nullptr && !stereo->acceptsApplicationState(kApplicationRunning)) return;
    // Resumes as setApplicationState(kApplicationRunning, true) would.
    tellPauseListener(kApplicationRunning);
    if (TimeKeeper* time = getTimeKeeper()) time->useNominalDeltaNextFrame();
    runFocusChangeReset();
    gApplicationState = kApplicationRunning;
    announcePause(false);
    if (stereo != nullptr) stereo->onApplicationPauseChanged(false);
}

}  // namespace engine
