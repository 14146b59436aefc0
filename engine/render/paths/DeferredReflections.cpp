#include "render/paths/DeferredReflections.h"

#include <algorithm>
#include <cmath>

#include "render/paths/DeferredLights.h"

namespace engine {

namespace {

constexpr uint8_t kReflectionCoveredBit = 0x80;

float squaredHalfExtents(const DeferredReflectionProbe* probe) {
    const Vector3 h = probe != nullptr ? probe->halfExtents
                                       : Vector3(kDefaultProbeHalfExtent, kDefaultProbeHalfExtent,
                                                 kDefaultProbeHalfExtent);
    return static_cast<float>(h.x * h.x + h.y * h.y + h.z * h.z);
}

Vector3 grownHalfExtents(const DeferredReflectionProbe& probe) {
    const float b = probe.blendDistance;
    return Vector3(probe.halfExtents.x + b, probe.halfExtents.y + b, probe.halfExtents.z + b);
}

}  // namespace

bool compareCubemapCaptureProbes(const DeferredReflectionProbe* a, const DeferredReflectionProbe* b) {
    const int16_t importanceA = a != nullptr ? a->importance : 1;
    const int16_t importanceB = b != nullptr ? b->importance : 1;
    if (importanceA != importanceB) return importanceA < importanceB;
    return squaredHalfExtents(a) > squaredHalfExtents(b);
}

void sortReflectionProbes(DynamicArray<const DeferredReflectionProbe*>& probes) {
    std::stable_sort(probes.begin(), probes.end(), compareCubemapCaptureProbes);
}

ProbePlacement classifyReflectionProbe(const DeferredReflectionProbe& probe, const Vector3& cameraPosition,
                                       const Vector3& viewDirection, float nearDistance, float farDistance) {
    const Vector3 offset = probe.boxCenter - cameraPosition;
    const float d = offset.x * viewDirection.x + offset.y * viewDirection.y + offset.z * viewDirection.z;
    const Vector3 grown = grownHalfExtents(probe);
    const float r = std::sqrt(grown.x * grown.x + grown.y * grown.y + grown.z * grown.z);
    ProbePlacement placement;
    placement.crossesNear = nearDistance * kProbeNearFactor >= d - r;
    placement.crossesFar = d + r >= farDistance * kProbeFarFactor;
    placement.fullScreen = placement.crossesNear && placement.crossesFar;
    placement.marked = !placement.crossesNear && !placement.crossesFar;
    return placement;
}

void probeBlendVector(const DeferredReflectionProbe& probe, float out[4]) {
    out[0] = 0.0f;
    out[1] = 0.0f;
    out[2] = 0.0f;
    out[3] = probe.blendDistance > kProbeBlendEpsilon ? probe.blendDistance : kMinimumProbeBlend;
}

Matrix4x4 probeVolumeMatrix(const DeferredReflectionProbe& probe) {
    const Vector3 grown = grownHalfExtents(probe);
    Matrix4x4 m = Matrix4x4::identity();
    m.m[0] = 2.0f * grown.x;
    m.m[5] = 2.0f * grown.y;
    m.m[10] = 2.0f * grown.z;
    m.m[12] = probe.boxCenter.x;
    m.m[13] = probe.boxCenter.y;
    m.m[14] = probe.boxCenter.z;
    return m;
}

void applyReflectionProbeStates(GraphicsDevice& device, const ProbePlacement& placement) {
    // A marked probe keeps the marking's raster and depth states. One crossing
    // only the far plane gets those of a box in front of the camera, rather
    // than whatever the draw before it left.
    if (!placement.marked) {
        RasterDescriptor raster;
        raster.cullMode = placement.crossesNear ? kCullFront : kCullBack;
        device.setRasterState(device.createRasterState(&raster));
        DepthDescriptor depth;
        depth.writeEnabled = 0;
        depth.compareFunction = placement.crossesNear ? kCompareGreaterEqual : kCompareLessEqual;
        device.setDepthState(device.createDepthState(&depth));
    }

    StencilDescriptor stencil;
    stencil.enabled = 1;
    const uint8_t mark = placement.marked ? kLightVolumeStencilMark : 0;
    stencil.readMask = static_cast<uint8_t>(kReflectionCoveredBit | mark);
    stencil.writeMask = placement.marked ? kLightVolumeStencilMark : 0xFF;
    const uint8_t operation = placement.marked ? kStencilZero : kStencilKeep;
    for (StencilFaceDescriptor* face : {&stencil.front, &stencil.back}) {
        face->compare = kCompareEqual;
        face->passOperation = operation;
        face->failOperation = operation;
        face->depthFailOperation = operation;
    }
    device.setStencilState(device.createStencilState(&stencil), kReflectionCoveredBit | mark);
}

}  // namespace engine
