#pragma once
// What code below the renderer asks of it around rendering outside the render
// loop: saving the viewport, the scissor, the render target, the active
// render texture and the current camera, and putting them back. The renderer
// installs the answers; until then callers keep what they change themselves.
//
// Declared where it is first called (the texture library's targets),
// declarations only with the slot inline; the renderer above fills it.
// Threads: the thread that renders (the main thread). The slot does not own the saver.

#include <atomic>

namespace engine {

struct ShaderPassContext;

class RenderStateSaver {
public:
    // The saved state, handed to restore exactly once.
    virtual void* capture(ShaderPassContext& context) = 0;
    // Puts the saved state back and frees it.
    virtual void restore(void* saved, ShaderPassContext& context) = 0;

protected:
    ~RenderStateSaver() = default;
};

inline std::atomic<RenderStateSaver*> gRenderStateSaver{nullptr};

// Null until the renderer installs its saver.
inline RenderStateSaver* getRenderStateSaver() { return gRenderStateSaver.load(std::memory_order_acquire); }
inline void installRenderStateSaver(RenderStateSaver* saver) {
    gRenderStateSaver.store(saver, std::memory_order_release);
}

}  // namespace engine
