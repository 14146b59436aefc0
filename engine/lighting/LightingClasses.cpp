#include "lighting/LightingClasses.h"

#include "gfx/textures/BuiltinTextures.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/effects/FlareAsset.h"
#include "lighting/effects/FlareSourceComponent.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "lighting/lights/LightComponent.h"
#include "lighting/lights/LightRenderData.h"
#include "lighting/lights/ProjectorComponent.h"
#include "lighting/probes/BakedProbeSet.h"
#include "lighting/probes/CubemapCaptureProbe.h"
#include "lighting/sky/SkyMaterialComponent.h"
#include "objects/entities/EngineClasses.h"

namespace engine {

void addLightingClassRegistrations() {
    static bool added = false;
    if (added) return;
    added = true;
    // One line per class of this library.
    addClassRegistrationFunction(&registerDefaultShaderTableClass);
    addClassRegistrationFunction(&registerBakedProbeSetClass);
    addClassRegistrationFunction(&registerLightComponentClass);
    addClassRegistrationFunction(&registerSkyMaterialComponentClass);
    addClassRegistrationFunction(&registerSceneEnvironmentSettingsClass);
    addClassRegistrationFunction(&registerFlareAssetClass);
    addClassRegistrationFunction(&registerFlareSourceComponentClass);
    addClassRegistrationFunction(&registerFlareCameraLayerClass);
    addClassRegistrationFunction(&registerProjectorComponentClass);
    addClassRegistrationFunction(&registerCubemapCaptureProbeClass);
    // The built-in attenuation texture samples the lights' curve.
    setLightAttenuationFunction(&computeLightAttenuation);
}

}  // namespace engine
