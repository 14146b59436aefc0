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
class TransformComponent;
struct AABB;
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
    // The list index of the probe-lighting volume the node uses, -1 none;
    // installed while the lighting's volume list exists.
    int32_t (*volumeIndexForNode)(const RenderNode& node) = nullptr;
    // The reflection-probe selection box of a renderer and the table slot
    // and importance of the probe its anchor transform (null: none) forces,
    // -1 for none; without it the box is the renderer's world bounds.
    void (*resolveAnchor)(TransformComponent* anchor, const AABB& rendererBox, AABB& outBox, int32_t& outSlot,
                          int32_t& outImportance) = nullptr;
};
// The process's one record; filled on the main thread at start-up.
CameraProbeHooks& cameraProbeHooks();

// The block of the scene being rendered.
void fillCameraRenderParams(CameraRenderParams& out);
// Without a probe set or without tetrahedra the lookup's cell becomes -1 and
// the answer is false. Otherwise the walk starts at the lookup's cell and
// leaves the cell it stopped in, with its weights.
bool findProbeTetrahedron(const CameraRenderParams& params, const Vector3& position, LightProbeInterpolation& lookup);
// The probe-lighting volume a node uses: -1 unless volumes are sampled this
// frame and the node's light-probe mode is 2; then the index of the volume
// on the renderer's own entity, -1 without one.
int32_t probeVolumeIndexForNode(const RenderNode& node);

}  // namespace engine
