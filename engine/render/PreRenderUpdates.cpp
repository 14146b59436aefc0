#include "render/PreRenderUpdates.h"

#include "lighting/probes/ProbeVolumeRegistry.h"
#include "lighting/probes/ProbeVolumeSampling.h"
#include "render/paths/ObjectDrawState.h"
#include "renderers/RendererBase.h"

namespace engine {

void prepareRenderersForFrame() {
    // No optional pre-render service is registered yet. The volumes bake
    // with the same probe blend the draws use.
    if (ProbeLightingVolumeList* volumes = getProbeLightingVolumeList())
        updateProbeLightingVolumes(*volumes, &evaluateProbeLightingAt);
    processPendingRenderers(false);
}

void runPreRenderUpdates() { prepareRenderersForFrame(); }

}  // namespace engine
