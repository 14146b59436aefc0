#pragma once
// What a scene load calls in the layers above the loaders when it replaces
// the previous scenes: the pause listener, the render-target pool, the
// graphics device, the script runtime's collection, the pre-render updates,
// the quality levels and the time keeper. The application installs an
// implementation at start-up; until then every call does nothing, as the
// bodies here do.
//
// Main thread. The slot does not own the object.

#include <cstdint>

namespace engine {

class SceneActivationServices {
public:
    // Before the previous scenes are destroyed.
    virtual void notifyScenesReplaced() {}
    // The render-target pool's release of targets unused for more than `frames` frames.
    virtual void releaseUnusedRenderTargets(int32_t frames) { (void)frames; }
    // The current graphics device's scene-activated notice.
    virtual void notifyDeviceSceneActivated() {}
    // The managed runtime's collection up to its newest generation.
    virtual void collectScriptGarbage() {}
    virtual void runPreRenderUpdates() {}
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
