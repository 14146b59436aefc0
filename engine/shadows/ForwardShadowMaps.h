#pragma once
// The forward path's shadow maps from this library: installs the shadow
// services of ForwardPassHelpers.h so that a light with receivers gets a
// shadow-map job from its culled casters, its map drawn before the pass's
// draws and, for directional lights, a screen-space mask.
//
// Threads: install on the main thread at start-up; the services run on the
// thread that renders the camera. Memory: the shadow data kMemFrame, released
// by the forward pass.

#include "shadows/ShadowMapJob.h"

namespace engine {

class LightSharedData;
class RenderTargetTexture;
struct ShadowMapRecord;
struct ForwardPathInputs;
struct ActiveLight;

void installForwardShadowServices();

// The cached record of a rendered map: the map and the matrices its receivers
// sample with (a directional light's per cascade with its tile of the map, a
// spot light's in the first), the split distances and the cascade spheres.
void describeRenderedShadowMap(const ShadowMapJob& job, RenderTargetTexture* map, ShadowMapRecord& out);

// What a shadow-map job copies of the light and of the current quality level.
ShadowLightParameters shadowLightParametersOf(const LightSharedData& light);
ShadowQualityValues currentShadowQualityValues();

// The light's shadow-map job for the receivers, or null: no camera render
// state, no caster record of the light in the culling results, no casters or
// no map format. Released with releaseShadowData.
RefCountedData* computeForwardShadowData(const ForwardPathInputs& inputs, const ActiveLight& light,
                                         const CornerBox& receivers);

}  // namespace engine
