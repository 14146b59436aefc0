#include "render/PreRenderUpdates.h"

namespace engine {

void runPreRenderUpdates() {
    // No optional pre-render service is registered, no probe-lighting volume
    // exists and no renderer depends on another yet: nothing to update.
}

}  // namespace engine
