#include "render/PreRenderUpdates.h"

#include "gfx/meshes/renderers/RendererBase.h"

namespace engine {

void prepareRenderersForFrame() {
    // No optional pre-render service is registered and no probe-lighting
    // volume exists yet; the renderers queued for an update get it now.
    processPendingRenderers(false);
}

void runPreRenderUpdates() { prepareRenderersForFrame(); }

}  // namespace engine
