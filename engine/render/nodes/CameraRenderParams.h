#pragma once
// The camera render parameter block a pass hands to its node fills and draws:
// the scene's ambient harmonics, the realtime-coefficient weight and the
// scene probe set's arrays with its probe flags. The light-probe searches of
// the node fills read it.
//
// No scene probe set or environment settings exist yet: the block holds zero
// harmonics and no probe data, and every search answers "none".
//
// Threads: filled on the main thread before a pass's jobs start; read by them.

#include <cstdint>

#include "math/Vector3.h"

namespace engine {

class RendererDrawInfo;
struct LightProbeInterpolation;
struct RenderNode;

// probeFlags bits.
constexpr uint8_t kCameraParamsHasProbes = 1u << 0;
constexpr uint8_t kCameraParamsHasTetrahedra = 1u << 1;

struct CameraRenderParams {
    float ambientHarmonics[27] = {};
    float realtimeCoefficientWeight = 0.0f;
    // The probe set's data, coefficients, occlusion and realtime coefficients;
    // all null without a set or without probes.
    const void* probeData = nullptr;
    const void* probeCoefficients = nullptr;
    const void* probeOcclusion = nullptr;
    const void* realtimeCoefficients = nullptr;
    uint8_t probeFlags = 0;
};

// The block of the scene being rendered.
void fillCameraRenderParams(CameraRenderParams& out);
// Without a probe set or without tetrahedra the lookup's cell becomes -1 and
// the answer is false.
bool findProbeTetrahedron(const CameraRenderParams& params, const Vector3& position, LightProbeInterpolation& lookup);
// The probe-lighting volume a node uses: -1 unless volumes exist and the
// node's light-probe mode is 2 (none exist yet).
int32_t probeVolumeIndexForNode(const RenderNode& node);

}  // namespace engine
