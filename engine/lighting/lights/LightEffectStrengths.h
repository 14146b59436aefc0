#pragma once
// The scene-wide strengths that a light's glow and flare entries read: the
// glow strength and the flare strength and fade speed of the live scene
// environment settings, or the defaults while there are none. The environment
// settings sit above the lights and define the query.
//
// Declarations only. Threads: the main thread.

namespace engine {

constexpr float kDefaultFlareStrength = 1.0f;
constexpr float kDefaultFlareFadeSpeed = 3.0f;

struct LightEffectStrengths {
    float glow;
    float flare;
    float flareFadeSpeed;
};

LightEffectStrengths getLightEffectStrengths();

}  // namespace engine
