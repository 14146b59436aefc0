#include "shell/ApplicationServicesForwarder.h"

#include "script/bindings/ApplicationShellSlot.h"
#include "shell/ApplicationState.h"
#include "shell/splash/SplashScreen.h"

namespace engine {
namespace {

// A script's quit cannot shut the engine down under the script that asks:
// it is kept until the frame has ended.
bool gQuitRequested = false;

void requestQuitAfterFrame() { gQuitRequested = true; }

bool splashPastShowing() { return isSplashFading() || isSplashFinished(); }

void renderSplash(bool clearFirst) { renderSplashFrame(clearFirst); }

const ApplicationShellServices gServices = {
    &requestQuitAfterFrame, &getApplicationState, &getRunInBackground, &setRunInBackground,
    &isSplashFinished,      &startSplash,         &splashPastShowing,  &renderSplash,
};

}  // namespace

void installApplicationServicesForwarder() { installApplicationShellServices(&gServices); }

void uninstallApplicationServicesForwarder() {
    if (getApplicationShellServices() == &gServices) installApplicationShellServices(nullptr);
    gQuitRequested = false;
}

bool runQuitRequestedByScript() {
    if (!gQuitRequested) return false;
    gQuitRequested = false;
    return requestQuit(false);
}

}  // namespace engine
