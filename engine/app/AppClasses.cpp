#include "app/AppClasses.h"

#include "app/input/InputAxisManager.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/BuildConfiguration.h"
#include "objects/model/EngineClasses.h"

namespace engine {

void addAppClassRegistrations() {
    static bool added = false;
    if (added) return;
    added = true;
    // One line per class of this library.
    addClassRegistrationFunction(&registerInputAxisManagerClass);
    addClassRegistrationFunction(&registerBuildConfigurationClass);
    addClassRegistrationFunction(&registerApplicationSettingsClass);
}

}  // namespace engine
