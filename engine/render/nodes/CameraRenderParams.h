#pragma once
// The camera render parameter block a pass hands to its node fills and draws:
// the scene's ambient harmonics, the realtime-coefficient weight and the
// scene probe set's arrays with its probe flags. The light-probe searches of
// the node fills read it.
//
// The scene probe set's part of the block and the cell search come from the
// lighting, which installs them in the probe hooks when its classes register;
// without them the block holds no probe data and every search answers "none".
// The ambient harmonics are zero until the environment settings fill them.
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

// What the lighting installs: the scene set's addresses, weight and flags
// into a block, and the cell walk over the set's data (`probeData`), which
// reads the start cell and writes the cell, weights and extrusion.
struct CameraProbeHooks {
    void (*fillSceneProbes)(CameraRenderParams& out) = nullptr;
    void (*findCell)(const void* probeData, const Vector3& position, int32_t& cell, float weights[4],
                     float& extrusion) = nullptr;
};
// The process's one record; filled on the main thread at start-up.
CameraProbeHooks& cameraProbeHooks();

// The block of the scene being rendered.
void fillCameraRenderParams(CameraRenderParams& out);
// Without a probe set or without tetrahedra the lookup's cell becomes -1 and
// the answer is false. Otherwise the walk starts at the lookup's cell and
// leaves the cell it stopped in, with its weights.
bool findProbeTetrahedron(const CameraRenderParams& params, const Vector3& position, LightProbeInterpolation& lookup);
// The probe-lighting volume a node uses: -1 unless volumes exist and the
// node's light-probe mode is 2 (none exist yet).
int32_t probeVolumeIndexForNode(const RenderNode& node);

}  // namespace engine
