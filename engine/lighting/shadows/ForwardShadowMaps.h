#pragma once
// The forward path's shadow maps from this library: installs the shadow
// services of ForwardPassHelpers.h so that a light with receivers gets a
// shadow-map job from its culled casters, its map drawn before the pass's
// draws and, for directional lights, a screen-space mask.
//
// Threads: install on the main thread at start-up; the services run on the
// thread that renders the camera. Memory: the shadow data kMemFrame, released
// by the forward pass.

#include "lighting/shadows/ShadowMapJob.h"

namespace engine {

class LightSharedData;
struct ForwardPathInputs;
struct ActiveLight;

void installForwardShadowServices();

// What a shadow-map job copies of the light and of the current quality level.
ShadowLightParameters shadowLightParametersOf(const LightSharedData& light);
ShadowQualityValues currentShadowQualityValues();

// The light's shadow-map job for the receivers, or null: no camera render
// state, no caster record of the light in the culling results, no casters or
// no map format. Released with releaseShadowData.
RefCountedData* computeForwardShadowData(const ForwardPathInputs& inputs, const ActiveLight& light,
                                         const CornerBox& receivers);

}  // namespace engine
