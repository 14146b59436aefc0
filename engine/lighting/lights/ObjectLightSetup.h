#pragma once
// The forward lighting of one object: from its ranked light list, the main
// directional light, the per-pixel lights, at most four vertex lights and the
// rest folded into spherical harmonics, with fades where a light crosses from
// one kind to the next, so that lights do not pop as objects move.
//
// Threads: any thread that owns the output array; the light set is read only.
// Memory: the set-ups are appended to one per-frame byte array; the filtered
// list of dropFadeOnlyLights is a scratch array (kMemScratch).

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "math/Bounds.h"
#include "math/SphericalHarmonics.h"

namespace engine {

class ActiveLightSet;
class BindableTexture;
class GraphicsDevice;
struct ActiveLight;
struct LightProbeInterpolation;
struct RenderNode;
struct ShaderPassContext;

// One light of an object's ranked list.
struct ObjectLightEntry {
    uint32_t lightIndex = 0;  // into the ActiveLightSet
    float importance = 0.0f;
};

// Pass-setting flags of buildObjectLightSetup.
constexpr uint32_t kLightSetupLightmapped = 0x1;      // lights past the per-pixel ones add nothing
constexpr uint32_t kLightSetupAllVertex = 0x2;        // the first eight lights per vertex, nothing else
constexpr uint32_t kLightSetupProbeLighting = 0x4;    // the harmonics start cleared, probes add theirs
constexpr uint32_t kLightSetupNoPixelLights = 0x8;
constexpr uint32_t kLightSetupNoLights = 0x10;        // the list is not walked

// How the set-up reads the scene's light probes for a probe-lit object: the
// render paths' lookups over the pass's probe data. A cell lookup is the
// node's interpolation record; a probe index is its fixed cached cell.
// lightBakeIndex is the main light's bake index, -1 without a main light.
// Called from the thread building the set-up; must not change the probe data.
class ObjectProbeLighting {
public:
    virtual void shAt(const LightProbeInterpolation& lookup, SphericalHarmonicsL2& out) const = 0;
    virtual void shOfProbe(int32_t probe, SphericalHarmonicsL2& out) const = 0;
    virtual float occlusionAt(const LightProbeInterpolation& lookup, int32_t lightBakeIndex) const = 0;
    virtual float occlusionOfProbe(int32_t probe, int32_t lightBakeIndex) const = 0;

protected:
    ~ObjectProbeLighting() = default;
};

struct ObjectLightPassSettings {
    uint32_t flags = 0;
    int32_t pixelLightLimit = 0;
    SphericalHarmonicsL2 sh;  // the scene's ambient harmonics
    // The scene's probes; null when there is no probe set, and a probe-lit
    // object then gets the ambient harmonics and no occlusion.
    const ObjectProbeLighting* probes = nullptr;
};

// The header; the pixel lights' and then the vertex lights' ActiveLight
// pointers follow it in the array.
struct alignas(8) ObjectLightSetup {
    SphericalHarmonicsL2 sh;
    const ActiveLight* mainLight = nullptr;
    int32_t pixelLightCount = 0;
    int32_t vertexLightCount = 0;
    float pixelFade = 1.0f;
    float vertexFade = 1.0f;
    float mainLightOcclusion = 1.0f;

    const ActiveLight* const* lights() const {
        return reinterpret_cast<const ActiveLight* const*>(reinterpret_cast<const uint8_t*>(this) + sizeof(*this));
    }
    const ActiveLight* pixelLight(int32_t i) const { return lights()[i]; }
    const ActiveLight* vertexLight(int32_t i) const { return lights()[pixelLightCount + i]; }
};

// What buildObjectLightSetup needs of the object.
struct LitObject {
    int32_t layer = 0;
    AABB worldBounds{};
    // The object's render node, whose light-probe mode, fixed-cell bit,
    // cached cell and interpolation record the probe step reads; null: no
    // probe lighting.
    const RenderNode* node = nullptr;
};

// Copies, in order, the entries whose light is not fade-only; their count.
int32_t dropFadeOnlyLights(const ObjectLightEntry* sorted, ObjectLightEntry* out, int32_t count,
                           const ActiveLightSet& set);

// Appends the object's set-up to `output` (aligned to 8) and returns its byte
// offset there; the array may move as later set-ups are appended.
int32_t buildObjectLightSetup(DynamicArray<uint8_t>& output, const ObjectLightEntry* sorted, int32_t count,
                              const ActiveLightSet& set, const LitObject& object, bool dropFadeOnly,
                              const ObjectLightPassSettings& settings);
inline const ObjectLightSetup& objectLightSetupAt(const DynamicArray<uint8_t>& output, int32_t offset) {
    return *reinterpret_cast<const ObjectLightSetup*>(output.data() + offset);
}

// The base pass: the object's vertex lights (at most four) as four-wide
// lanes of positions, attenuation factors and faded colours, and the main
// light's direction, matrix, kind bits, colour and texture (zeroed without one).
void setupForwardBaseLights(const ObjectLightSetup& setup, ShaderPassContext& context, GraphicsDevice& device,
                            const BindableTexture* defaultSpot, const BindableTexture* defaultPoint);

}  // namespace engine
