#include "render/nodes/CameraRenderParams.h"

#include "render/nodes/RenderNode.h"

namespace engine {

void fillCameraRenderParams(CameraRenderParams& out) { out = CameraRenderParams{}; }

bool findProbeTetrahedron(const CameraRenderParams& params, const Vector3&, LightProbeInterpolation& lookup) {
    if ((params.probeFlags & kCameraParamsHasTetrahedra) == 0 || params.probeData == nullptr) {
        lookup.cell = -1;
        return false;
    }
    // Probe sets with tetrahedra are not built yet; a set that says it has
    // them still gives no cell here.
    lookup.cell = -1;
    return false;
}

int32_t probeVolumeIndexForNode(const RenderNode&) { return -1; }

}  // namespace engine
