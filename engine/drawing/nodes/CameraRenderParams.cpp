/*
 * Builds a pass's parameter block and answers its light-probe lookups by forwarding to the
 * functions in the shared hook record, with a neutral answer wherever a hook is null.
 */
#include "drawing/nodes/CameraRenderParams.h"

#include "drawing/nodes/RenderNode.h"

namespace engine {

CameraProbeHooks& cameraProbeHooks() {
    static CameraProbeHooks hooks;
    return hooks;
}

void fillCameraRenderParams(CameraRenderParams& out) {
    // Reset first, so a reused block keeps no pointers or flags of an earlier pass when no hook
    // fills it.
    out = CameraRenderParams{};
    if (cameraProbeHooks().fillSceneProbes != nullptr) cameraProbeHooks().fillSceneProbes(out);
}

bool findProbeTetrahedron(const CameraRenderParams& params, const Vector3& position, LightProbeInterpolation& lookup) {
    const CameraProbeHooks& hooks = cameraProbeHooks();
    if ((params.probeFlags & kCameraParamsHasTetrahedra) == 0 || params.probeData == nullptr ||
        hooks.findCell == nullptr) {
        lookup.cell = -1;
        return false;
    }
    hooks.findCell(params.probeData, position, lookup.cell, lookup.weights, lookup.extrusion);
    return true;
}

int32_t probeVolumeIndexForNode(const RenderNode& node) {
    const CameraProbeHooks& hooks = cameraProbeHooks();
    return hooks.volumeIndexForNode != nullptr ? hooks.volumeIndexForNode(node) : -1;
}

}  // namespace engine
