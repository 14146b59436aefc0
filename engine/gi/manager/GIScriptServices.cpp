// The GI module's part of the scripts' GI calls: the manager's operations in
// the bindings' service slot, filled while the module runs. The debug view
// fills its own part when it is made (gi/debug/).

#include "gi/manager/GIScriptServices.h"

#include "gi/manager/GIManager.h"
#include "script/bindings/GIBindingServices.h"

namespace engine::gi {

void installGIManagerScriptServices() {
    GIBindingServices& services = giBindingServices();
    services.hasManager = [] { return hasGIManager(); };
    services.invalidateEnvironmentHash = [] {
        if (GIManager* manager = getGIManager()) manager->resetEnvironmentHash();
    };
    services.synchronousUpdate = [] {
        GIManager* manager = getGIManager();
        return manager != nullptr && manager->blockingUpdate;
    };
    services.setSynchronousUpdate = [](bool on) {
        if (GIManager* manager = getGIManager()) manager->blockingUpdate = on;
    };
    services.objectQuery = [](int32_t instanceId) {
        GIManager* manager = getGIManager();
        return manager != nullptr && manager->refreshObjectInputs(instanceId) ? 1 : 0;
    };
    // Before the debug view is rebuilt, every input is rendered again.
    services.refreshDebugState = [] {
        if (GIManager* manager = getGIManager()) manager->refreshAllInputs();
    };
}

void removeGIManagerScriptServices() {
    GIBindingServices& services = giBindingServices();
    services.hasManager = nullptr;
    services.invalidateEnvironmentHash = nullptr;
    services.synchronousUpdate = nullptr;
    services.setSynchronousUpdate = nullptr;
    services.objectQuery = nullptr;
    services.refreshDebugState = nullptr;
}

}  // namespace engine::gi
