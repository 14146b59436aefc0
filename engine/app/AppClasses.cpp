/*
 * Queues this library's classes for registration by handing the engine's list one function per
 * class, after the loading library has added its own.
 */
#include "app/AppClasses.h"

#include "app/input/InputAxisManager.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/BuildConfiguration.h"
#include "app/settings/QualitySettings.h"
#include "app/time/TimeKeeper.h"
#include "loading/LoadingClasses.h"
#include "objects/entities/EngineClasses.h"

namespace engine {

void addAppClassRegistrations() {
    // Set before the calls below, so repeated calls add no second entry. A plain bool is enough
    // because the callers stay on the main thread.
    static bool added = false;
    if (added) return;
    added = true;
    // The libraries below this one first.
    addLoadingClassRegistration();
    // One line per class of this library.
    addClassRegistrationFunction(&registerInputAxisManagerClass);
    addClassRegistrationFunction(&registerBuildConfigurationClass);
    addClassRegistrationFunction(&registerTimeKeeperClass);
    addClassRegistrationFunction(&QualityLevelManager::registerClass);
    addClassRegistrationFunction(&registerApplicationSettingsClass);
}

}  // namespace engine
