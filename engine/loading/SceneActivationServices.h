#pragma once
// What a scene load calls in the application layer above the loaders when it
// replaces the previous scenes: the pause listener, the graphics device's
// notice, the quality levels and the time keeper. The application installs an
// implementation at start-up; until then every call does nothing, as the
// bodies here do. The render-target pool, the pre-render updates and the
// script collection are reached through their own slots.
//
// Main thread. The slot does not own the object.

#include <cstdint>

namespace engine {

class SceneActivationServices {
public:
    // Before the previous scenes are destroyed.
    virtual void notifyScenesReplaced() {}
    // The current graphics device's scene-activated notice.
    virtual void notifyDeviceSceneActivated() {}
    virtual void applyCurrentQualityLevel(int32_t previousIndex, bool applyExpensiveChanges) {
        (void)previousIndex;
        (void)applyExpensiveChanges;
    }
    // The time keeper's scene-loaded mark.
    virtual void markSceneLoaded() {}

protected:
    ~SceneActivationServices() = default;
};

SceneActivationServices* getSceneActivationServices();
void setSceneActivationServices(SceneActivationServices* services);

}  // namespace engine
