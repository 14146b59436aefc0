/*
 * Connects the lighting library to the engine in one call. It hands over a registration function
 * for each lighting class, then installs the light attenuation curve for the built-in texture and
 * the probe lookup for render nodes. Both are passed as function pointers, so the code that uses
 * them need not call into lighting by name.
 */
#include "lighting/LightingClasses.h"

#include "drawing/nodes/CameraRenderParams.h"
#include "gfx/textures/BuiltinTextures.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/effects/FlareAsset.h"
#include "lighting/effects/FlareSourceComponent.h"
#include "lighting/effects/GlowSourceComponent.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "lighting/lights/LightComponent.h"
#include "lighting/lights/LightRenderData.h"
#include "lighting/lights/ProjectorComponent.h"
#include "lighting/probes/BakedProbeSet.h"
#include "lighting/probes/CubemapCaptureProbe.h"
#include "lighting/probes/ProbeLightingVolume.h"
#include "lighting/probes/ReflectionProbeSelection.h"
#include "lighting/sky/SkyMaterialComponent.h"
#include "objects/entities/EngineClasses.h"

namespace engine {

namespace {

// The function stored in the camera probe hook. It passes its arguments on unchanged, and the
// results come back through the three reference parameters: the box, the slot and the importance.
void resolveAnchorForNode(TransformComponent* anchor, const AABB& rendererBox, AABB& outBox, int32_t& outSlot,
                          int32_t& outImportance) {
    resolveProbeAnchor(anchor, rendererBox, outBox, outSlot, outImportance);
}

}  // namespace

// May be called more than once: the static flag lets only the first call through, so no class is
// added twice. The flag guards the two installations at the end as well.
void addLightingClassRegistrations() {
    static bool added = false;
    if (added) return;
    added = true;
    // One line per class of this library.
    addClassRegistrationFunction(&registerDefaultShaderTableClass);
    // The functions are only handed over here, not called. A new lighting class needs its own line
    // in this list, or this library does not register it.
    addClassRegistrationFunction(&registerBakedProbeSetClass);
    addClassRegistrationFunction(&registerLightComponentClass);
    addClassRegistrationFunction(&registerSkyMaterialComponentClass);
    addClassRegistrationFunction(&registerSceneEnvironmentSettingsClass);
    addClassRegistrationFunction(&registerFlareAssetClass);
    addClassRegistrationFunction(&registerFlareSourceComponentClass);
    addClassRegistrationFunction(&registerFlareCameraLayerClass);
    addClassRegistrationFunction(&registerProjectorComponentClass);
    addClassRegistrationFunction(&registerGlowSourceComponentClass);
    addClassRegistrationFunction(&registerGlowCameraLayerClass);
    addClassRegistrationFunction(&registerProbeLightingVolumeClass);
    addClassRegistrationFunction(&registerCubemapCaptureProbeClass);
    // The built-in attenuation texture samples the lights' curve.
    setLightAttenuationFunction(&computeLightAttenuation);
    // Render nodes take their reflection-probe box and anchor probe from here.
    cameraProbeHooks().resolveAnchor = &resolveAnchorForNode;
}

}  // namespace engine
