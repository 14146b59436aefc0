/*
 * One stateless object sits in the scene activation slot and turns each call made through that
 * interface into a single call on a service. It keeps no service pointers between calls, so a
 * service may be replaced or removed while the forwarder stays installed.
 */
#include "shell/SceneActivationForwarder.h"

#include "app/settings/QualitySettings.h"
#include "app/time/TimeKeeper.h"
#include "core/services/ServiceSlots.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "loading/SceneActivationServices.h"

namespace engine {

namespace {

class SceneActivationForwarder final : public SceneActivationServices {
public:
    void notifyScenesReplaced() override {
        if (PauseListenerInterface* listener = getPauseListenerInterface()) listener->onScenesReplaced();
    }
    void notifyDeviceSceneActivated() override {
        if (GraphicsDevice* device = getCurrentOrMainGraphicsDevice()) device->onSceneActivated();
    }
    void applyCurrentQualityLevel(int32_t previousIndex, bool applyExpensiveChanges) override {
        if (QualityLevelManager* quality = getQualityLevelManager()) {
            quality->applyCurrentLevel(previousIndex, applyExpensiveChanges);
        }
    }
    void markSceneLoaded() override {
        if (TimeKeeper* time = getTimeKeeper()) time->markSceneLoaded();
    }
};

// Static storage keeps the address in the slot valid after the installing call returns.
SceneActivationForwarder gForwarder;

}  // namespace

void installSceneActivationForwarder() { setSceneActivationServices(&gForwarder); }

void uninstallSceneActivationForwarder() {
    // Clears the slot only while it still holds this forwarder, so another implementation
    // installed since then stays in place.
    if (getSceneActivationServices() == &gForwarder) setSceneActivationServices(nullptr);
}

}  // namespace engine
