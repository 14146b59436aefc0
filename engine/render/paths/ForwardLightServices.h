#pragma once
// The forward path's lights from the lighting library: each object's set-up
// built from its ranked light list (main light, pixel lights, vertex lights
// and harmonics with their fades), and the device writes of the base pass,
// the vertex-lit passes and each additive light.
//
// Threads: the set-ups are built on the thread that renders the camera; the
// device writes run in the draw jobs, each on its own pass context.

#include "render/paths/ForwardRenderPath.h"

namespace engine {

// Fills the light set-up and the four light writes of `services`, keeping the rest.
void installForwardLightServices(ForwardPathServices& services);
// Main thread, before a forward pass: resolves the environment's default light
// texture that the spot lights' writes bind (none without one).
void prepareForwardLightTextures();

// The camera's lighting block as every path reads it: the scene's probe set
// and the scene environment's ambient harmonics in use (zero without settings).
void fillCameraLightingParams(CameraRenderParams& out);
// What a probe-lit object reads its harmonics and occlusion from: the block's
// probe set (its arrays in place, the block's ambient harmonics without
// cells). False, `out` untouched, when the block has no probes.
bool cameraProbeSource(const CameraRenderParams& params, ProbeSampleSource& out);

// The set-up of one node: its list's entries through buildObjectLightSetup
// with the node flags as pass settings and the camera's ambient harmonics.
// Without lights or lists the set-up has no lights and those harmonics.
void buildForwardLightSetup(void* user, const RenderNode& node, int32_t nodeIndex,
                            const ForwardLightSettings& settings, DynamicArray<uint8_t>& block);

}  // namespace engine
