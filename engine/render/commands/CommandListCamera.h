#pragma once
// What command lists ask of the camera being rendered: its built-in targets,
// captured when a list is prepared. The camera code installs the answer; until
// then there is no current camera and every built-in target is absent.
//
// Threads: the thread that renders (the main thread). The slot does not own the source.

#include <atomic>
#include <cstdint>

namespace engine {

class TextureBase;

class CommandListCameraSource {
public:
    // False without a current camera. Otherwise out[0..15]: index 2 the
    // camera's target texture (null for the back buffer), the others its
    // built-in targets by index (null where it has none).
    virtual bool captureBuiltinTargets(TextureBase* out[16]) = 0;

protected:
    ~CommandListCameraSource() = default;
};

inline std::atomic<CommandListCameraSource*> gCommandListCameraSource{nullptr};

inline CommandListCameraSource* getCommandListCameraSource() {
    return gCommandListCameraSource.load(std::memory_order_acquire);
}
inline void installCommandListCameraSource(CommandListCameraSource* source) {
    gCommandListCameraSource.store(source, std::memory_order_release);
}

}  // namespace engine
