// SceneEnvironmentSettings' class registration and stored form (version 7),
// after the per-scene manager part: fog enabled (a byte, aligned), fog colour,
// mode, density, start and end; the three ambient colours, the ambient
// intensity and mode (aligned); the skybox material; glow strength, flare
// strength and fade speed; the glow texture and the default light texture;
// the default reflection's mode, resolution, bounces and intensity and its
// custom cube map; the stored probe as 27 named floats; the generated cube
// map, the sun light and the reflection fallback colour. Colours are four
// floats, numbers 4 bytes; the byte-swapped read swaps every 4-byte value.
//
// Older data through the converting read: version 1 kept one ambient colour
// (read as the sky colour) and meant flat ambient light; version 4 and older
// used the equator colour as the flat colour; version 5 and older kept both
// intensities in linear terms; version 6 and older kept the colours without
// the intensity applied.

#include "app/settings/SettingsAccess.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "lighting/lights/ActiveLightList.h"
#include "lighting/probes/CubemapCaptureProbeManager.h"
#include "lighting/probes/HarmonicsRecord.h"
#include "lighting/probes/ProbeVolumeRegistry.h"
#include "gfx/textures/BuiltinTextures.h"
#include "math/ColorSpace.h"
#include "objects/model/ClassIds.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/FieldRenameRegistry.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

void registerSceneEnvironmentCallbacks();
void unregisterSceneEnvironmentCallbacks();

namespace {

constexpr int32_t kSceneEnvironmentVersion = 7;
// Former field names: the single ambient colour of version 1 and the old name
// of the ambient intensity.
constexpr const char* kFormerAmbientColourField = "ambientLight";
constexpr const char* kFormerAmbientIntensityField = "ambientLightScale";
constexpr const char* kAmbientSkyField = "ambientSkyColour";
constexpr const char* kAmbientIntensityField = "ambientIntensity";

ClassDescriptor& descriptor() { return *SceneEnvironmentSettings::staticDescriptor(); }

void initializeEnvironmentClass() {
    registerRenamedField(kClassNameSceneEnvironmentSettings, kFormerAmbientColourField, kAmbientSkyField);
    registerRenamedField(kClassNameSceneEnvironmentSettings, kFormerAmbientIntensityField, kAmbientIntensityField);
    createActiveLightList();
    createCubemapCaptureProbeManager();
    createProbeVolumeRegistry();
    registerSceneEnvironmentCallbacks();
}

void initializeEnvironmentDevice() { createBuiltinTextures(); }

void shutdownEnvironmentClass() {
    unregisterSceneEnvironmentCallbacks();
    destroyActiveLightList();
    destroyCubemapCaptureProbeManager();
    destroyProbeVolumeRegistry();
}

}  // namespace

void SceneEnvironmentSettings::registerClass() {
    ClassRegistration record = makeClassRegistration(
        &descriptor(), PerSceneManagerBase::staticDescriptor(), &createObjectFactory<SceneEnvironmentSettings>,
        kClassNameSceneEnvironmentSettings, kClassIdSceneEnvironmentSettings, sizeof(SceneEnvironmentSettings), false);
    record.startupHook = &initializeEnvironmentClass;
    record.secondHook = &initializeEnvironmentDevice;
    record.shutdownHook = &shutdownEnvironmentClass;
    registerClassRecord(record);
}

void registerSceneEnvironmentSettingsClass() { SceneEnvironmentSettings::registerClass(); }

template <typename Kind>
void SceneEnvironmentSettings::transferFields(Kind& kind) {
    kind.setVersion(kSceneEnvironmentVersion);
    kind.field("fogEnabled", fogEnabled_);
    kind.align();
    kind.field("fogColour", fogColour_);
    kind.field("fogMode", fogMode_);
    kind.field("fogDensity", fogDensity_);
    kind.field("fogStart", fogStart_);
    kind.field("fogEnd", fogEnd_);
    kind.field(kAmbientSkyField, ambientSky_);
    kind.field("ambientEquatorColour", ambientEquator_);
    kind.field("ambientGroundColour", ambientGround_);
    kind.field(kAmbientIntensityField, ambientIntensity_);
    kind.field("ambientMode", ambientMode_);
    kind.align();
    kind.field("skyboxMaterial", skyboxMaterial_);
    kind.field("glowStrength", glowStrength_);
    kind.field("flareStrength", flareStrength_);
    kind.field("flareFadeSpeed", flareFadeSpeed_);
    kind.field("glowTexture", glowTexture_);
    kind.field("defaultLightTexture", defaultLightTexture_);
    kind.field("defaultReflectionMode", defaultReflectionMode_);
    kind.field("defaultReflectionResolution", reflectionResolution_);
    kind.field("reflectionBounces", reflectionBounces_);
    kind.field("reflectionIntensity", reflectionIntensity_);
    kind.field("customReflection", customReflection_);
    HarmonicsRecord probe{ambientProbe_};
    kind.field("ambientProbe", probe);
    kind.field("generatedReflection", generatedReflection_);
    kind.field("sunLight", sunLight_);
    kind.field("reflectionFallbackColour", reflectionFallbackColour_);
}

void SceneEnvironmentSettings::transferSafeRead(ConvertingReader& transfer) {
    PerSceneManagerBase::transferSafeRead(transfer);
    transfer.setVersion(kSceneEnvironmentVersion);
    // versionAtLeast(n): the stored version is n or older.
    const bool upToVersion1 = transfer.versionAtLeast(1);
    const bool upToVersion4 = transfer.versionAtLeast(4);
    const bool upToVersion5 = transfer.versionAtLeast(5);
    const bool upToVersion6 = transfer.versionAtLeast(6);
    ConvertingReadKind kind{transfer};
    transferFields(kind);
    if (upToVersion1) {
        ambientEquator_ = ambientSky_;
        ambientGround_ = ambientSky_;
        ambientMode_ = kAmbientFlat;
    }
    if (upToVersion4 && ambientMode_ == kAmbientFlat) ambientSky_ = ambientEquator_;
    if (upToVersion5) {
        if (ambientMode_ != kAmbientGradient && getActiveColorSpace() == 1) {
            ambientIntensity_ = linearToGamma(ambientIntensity_);
        }
        reflectionIntensity_ = linearToGamma(reflectionIntensity_);
    }
    if (upToVersion6) {
        ambientSky_ = ambientSky_ * ambientIntensity_;
        ambientEquator_ = ambientEquator_ * ambientIntensity_;
        ambientGround_ = ambientGround_ * ambientIntensity_;
    }
}

void SceneEnvironmentSettings::transferSchema(SchemaTreeBuilder& transfer) {
    PerSceneManagerBase::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
}

void SceneEnvironmentSettings::transferReadSwapped(ArchiveReader& transfer) {
    PerSceneManagerBase::transferReadSwapped(transfer);
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
}

void SceneEnvironmentSettings::transferRead(ArchiveReader& transfer) {
    PerSceneManagerBase::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
}

void SceneEnvironmentSettings::transferWrite(ArchiveWriter& transfer) {
    PerSceneManagerBase::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
}

void SceneEnvironmentSettings::transferRemap(ReferenceRemapper& transfer) {
    PerSceneManagerBase::transferRemap(transfer);
    remapField(transfer, skyboxMaterial_, 0);
    remapField(transfer, glowTexture_, 0);
    remapField(transfer, defaultLightTexture_, 0);
    remapField(transfer, customReflection_, 0);
    remapField(transfer, generatedReflection_, 0);
    remapField(transfer, sunLight_, 0);
}

}  // namespace engine
