/*
 * Turns a node's light list into a byte block holding one light set-up, and writes such set-ups to
 * the device when the draws need them. installForwardLightServices hands the builder and the four
 * writers to the forward path as function pointers. The camera block from fillCameraLightingParams
 * has to be ready before the builder runs, which copies the ambient harmonics out of it. The
 * default spot texture is shared state: prepareForwardLightTextures sets it before the draw jobs,
 * and the base and extra light writers read it without a lock.
 */
#include "render/paths/ForwardLightServices.h"

#include "drawing/nodes/CameraRenderParams.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/TextureBase.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "lighting/lights/ActiveLightSet.h"
#include "lighting/lights/LightRenderData.h"
#include "lighting/lights/ObjectLightSetup.h"
#include "objects/model/ObjectRegistry.h"
#include "render/culling/ObjectLightLists.h"
#include "render/paths/ObjectDrawState.h"

namespace engine {
namespace {

// The node flags that are pass settings of the set-up.
constexpr uint32_t kSetupFlagsOfNode = kLightSetupLightmapped | kLightSetupProbeLighting | kLightSetupNoPixelLights |
                                       kLightSetupNoLights;
// buildForwardLightSetup masks the node flags straight into the pass flags without translating
// them, so the two sets of constants must agree bit for bit.
static_assert(kForwardNodeLightmapped == kLightSetupLightmapped && kForwardNodeProbeLit == kLightSetupProbeLighting &&
                  kForwardNodeNoSecondFlag == kLightSetupNoPixelLights && kForwardNodeFirstFlag == kLightSetupNoLights,
              "the forward node flags are the set-up's pass settings");

// The spot lights' default texture is the environment's default light
// texture, resolved on the main thread before the draw jobs start (the jobs
// only read it); point lights fall off through the attenuation texture.
const BindableTexture* gDefaultSpotTexture = nullptr;
const BindableTexture* defaultSpotTexture() { return gDefaultSpotTexture; }
const BindableTexture* defaultPointTexture() { return getBuiltinAttenuationTexture(); }

void applyNoLights(void*, GraphicsDevice& device, ShaderPassContext& context) {
    setVertexLights(0, nullptr, context, device);
}

void applyBaseLights(void*, GraphicsDevice& device, ShaderPassContext& context, const ObjectLightSetup& setup) {
    setupForwardBaseLights(setup, context, device, defaultSpotTexture(), defaultPointTexture());
}

// The set-up's light array holds the extra pixel lights first, so the vertex lights start
// pixelLightCount entries in. With 2 pixel and 3 vertex lights, entries 2 to 4 are passed on.
void applyVertexLights(void*, GraphicsDevice& device, ShaderPassContext& context, const ObjectLightSetup& setup) {
    setVertexLightsFromActiveLights(setup.lights() + setup.pixelLightCount, setup.vertexLightCount, context, device);
}

void applyExtraLight(void*, GraphicsDevice& device, ShaderPassContext& context, const ActiveLight& light, float fade) {
    setupForwardAddLight(light, fade, context, device, defaultSpotTexture(), defaultPointTexture());
}

}  // namespace

// The general camera fill runs first and the environment's harmonics are written over it; in the
// other order they could be lost.
void fillCameraLightingParams(CameraRenderParams& out) {
    fillCameraRenderParams(out);
    if (const SceneEnvironmentSettings* settings = getSceneEnvironmentSettings()) {
        const SphericalHarmonicsL2& ambient = settings->ambientProbeInUse();
        // Second-order harmonics have 9 coefficients for each of 3 colour channels, hence 27
        // floats.
        for (int32_t i = 0; i < 27; ++i) out.ambientHarmonics[i] = ambient[i];
    }
}

bool cameraProbeSource(const CameraRenderParams& params, ProbeSampleSource& out) {
    if ((params.probeFlags & kCameraParamsHasProbes) == 0) return false;
    out = probeSampleSourceFromParams(params);
    return true;
}

void buildForwardLightSetup(void*, const RenderNode& node, int32_t nodeIndex, const ForwardLightSettings& settings,
                            DynamicArray<uint8_t>& block) {
    ObjectLightPassSettings pass;
    // The mask keeps node flags that are not pass settings from reaching the set-up.
    pass.flags = settings.nodeFlags & kSetupFlagsOfNode;
    pass.pixelLightLimit = settings.pixelLightCount;
    if (settings.params != nullptr) {
        for (int32_t i = 0; i < 27; ++i) pass.sh[i] = settings.params->ambientHarmonics[i];
    }
    LitObject object;
    object.layer = static_cast<int32_t>(node.layer);
    object.worldBounds = node.renderData.worldBounds;
    object.node = &node;
    // A probe-lit object takes its harmonics and the main light's occlusion
    // from the camera's probe set (the ambient harmonics without one).
    const bool probeLit = (pass.flags & kLightSetupProbeLighting) != 0;
    // pass.probes may point at these locals, so the set-up has to be built before this function
    // returns.
    ProbeSampleSource probeSource;
    const ProbeSampleLighting probeLighting(probeSource);
    if (probeLit && settings.params != nullptr && cameraProbeSource(*settings.params, probeSource))
        pass.probes = &probeLighting;

    // This case must come before the plain empty one, because a probe-lit object still needs its
    // harmonics sampled when there are no lights.
    if (settings.lights == nullptr && probeLit) {
        // No lights this render: the probe step alone.
        static const ActiveLightSet noLights(kMemDefault);
        buildObjectLightSetup(block, nullptr, 0, noLights, object, true, pass);
        return;
    }
    if (settings.lights == nullptr) {
        // No lights this render: an empty set-up with the ambient harmonics.
        ObjectLightSetup empty;
        if ((pass.flags & kLightSetupProbeLighting) == 0) empty.sh = pass.sh;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&empty);
        // The block is raw bytes, so the set-up is appended as its memory image. Its counts are
        // those of an empty set-up, and no light pointers follow it.
        for (size_t i = 0; i < sizeof(empty); ++i) block.push_back(bytes[i]);
        return;
    }
    // A node outside the lists (or lists not built) has only the set's main light.
    const ObjectLightLists* lists = settings.lightLists;
    int32_t first = 0;
    int32_t count = 0;
    // A node needs an offset after its own to bound its list, so 5 offsets serve nodes 0 to 3.
    // Node 4 fails the test and keeps a count of 0.
    if (lists != nullptr && nodeIndex >= 0 && nodeIndex + 1 < static_cast<int32_t>(lists->offsets.size())) {
        first = lists->listStart(nodeIndex);
        const int32_t end = lists->listEnd(nodeIndex);
        // An empty or reversed range, or one running past the entries, leaves the count at 0. A
        // range from 6 to 9 gives 3 entries.
        if (end > first && end <= static_cast<int32_t>(lists->entries.size())) count = end - first;
    }
    buildObjectLightSetup(block, count > 0 ? lists->entries.data() + first : nullptr, count, *settings.lights, object,
                          true, pass);
}

// Clears the pointer first, so that each early return or failed lookup leaves no texture instead
// of the one from an earlier call.
void prepareForwardLightTextures() {
    gDefaultSpotTexture = nullptr;
    const SceneEnvironmentSettings* settings = getSceneEnvironmentSettings();
    if (settings == nullptr || settings->defaultLightTextureId() == 0) return;
    ReflectedObject* object = resolveInstanceId(settings->defaultLightTextureId());
    // The id may resolve to an object of another type, so the type is checked before the unchecked
    // static_cast.
    if (object != nullptr && object->isDerivedFrom(*TextureBase::staticDescriptor()))
        gDefaultSpotTexture = static_cast<const TextureBase*>(object);
}

void installForwardLightServices(ForwardPathServices& services) {
    services.buildLightSetup = buildForwardLightSetup;
    services.applyNoLights = applyNoLights;
    services.applyBaseLights = applyBaseLights;
    services.applyVertexLights = applyVertexLights;
    services.applyExtraLight = applyExtraLight;
}

}  // namespace engine
