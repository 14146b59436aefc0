// LightComponent's class registration and stored form (LightStoredForm.h lists
// the fields). Every reading transfer makes the shared record unique before it
// writes into it; the remap visits the cookie and the flare asset only.

#include "app/settings/SettingsAccess.h"
#include "lighting/StoredLayerMask.h"
#include "lighting/lights/LightAnimationBinding.h"
#include "lighting/lights/LightComponent.h"
#include "lighting/lights/LightConstants.h"
#include "lighting/lights/LightStoredForm.h"
#include "math/ColorSpace.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/model/ClassIds.h"
#include "objects/model/PrimitiveTypes.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/FieldRenameRegistry.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

namespace {

// Its address identifies the class: registration, the message handler and both descriptor getters
// refer to this one object.
ClassDescriptor gLightComponentDescriptor{};

// The cast relies on the handler being registered under the light's own descriptor.
void handleTransformChanged(ReflectedObject* receiver, int32_t, MessageArgument&) {
    static_cast<LightComponent*>(receiver)->onTransformChanged();
}

// Runs as the class's startup hook. The rename lets data stored under the former scale field name
// reach the current one.
void initializeLightClass() {
    registerRenamedFieldForClassAndDerived(kClassNameLightComponent, kLightFormerScaleField, kLightScaleField);
    getMessageDispatchTable().addHandler(gLightComponentDescriptor, messages::TransformChangedMessage,
                                         &handleTransformChanged, primitiveTypeDescriptor(kPrimitiveInt));
    createLightAnimationBinding();
}

void shutdownLightClass() {
    destroyLightAnimationBinding();
}

}  // namespace

ClassDescriptor* LightComponent::staticDescriptor() { return &gLightComponentDescriptor; }
const ClassDescriptor* LightComponent::classDescriptor() const { return &gLightComponentDescriptor; }

void LightComponent::registerClass() {
    ClassRegistration record = makeClassRegistration(&gLightComponentDescriptor,
                                                     ToggleableComponent::staticDescriptor(), &LightComponent::create,
                                                     kClassNameLightComponent, kClassIdLightComponent,
                                                     sizeof(LightComponent), false);
    // Both hooks must be in the record before it is handed to registerClassRecord.
    record.startupHook = &initializeLightClass;
    record.shutdownHook = &shutdownLightClass;
    registerClassRecord(record);
}

void registerLightComponentClass() { LightComponent::registerClass(); }

// One field list serves the schema, both stream reads and the write, so all four agree on order
// and alignment. Moving, adding or removing a field changes the stored layout, and
// transferSafeRead has its own list that must be kept in step. Reading kinds write through these
// references, so the caller must make the record unique beforehand.
template <typename Kind>
void LightComponent::transferFields(Kind& kind) {
    LightSharedData& data = *sharedData_;
    kind.setVersion(kLightSchemaVersion);
    kind.field(kLightTypeField, data.lightType);
    kind.field(kLightColorField, data.color);
    kind.field(kLightIntensityField, data.intensity);
    kind.field(kLightRangeField, data.range);
    kind.field(kLightSpotAngleField, data.spotAngle);
    kind.field(kLightCookieSizeField, data.cookieSize);
    kind.field(kLightShadowSettingsField, data.shadowSettings);
    kind.field(kLightCookieField, data.cookieTexture);
    kind.field(kLightGlowField, data.glowEnabled);
    // The padding is part of the stored layout: the schema, the reads and the write all pass
    // through this call at the same place.
    kind.align();
    kind.field(kLightBakeIndexField, data.bakeIndex, kLightBakeIndexMeta);
    kind.align();
    kind.field(kLightFlareField, flareAsset_);
    kind.field(kLightRenderModeField, data.renderMode);
    // The mask travels through a stored-form wrapper. It is filled before the transfer for writing
    // and copied back afterwards for reading; on a write the same bits simply return.
    StoredLayerMask mask;
    mask.bits = data.cullingMask;
    kind.field(kLightCullingMaskField, mask);
    data.cullingMask = mask.bits;
    kind.field(kLightBakeModeField, data.bakeMode);
    kind.field(kLightAreaSizeField, data.areaSize);
    kind.field(kLightScaleField, scale_);
}

// Reads data whose layout may differ from the current one, field by field, and converts older
// forms. Derived values are not recomputed here; finishSetup does that through refresh.
void LightComponent::transferSafeRead(ConvertingReader& transfer) {
    ToggleableComponent::transferSafeRead(transfer);
    LightSharedData& data = *makeSharedDataUnique();
    transfer.setVersion(kLightSchemaVersion);
    const bool upToVersion2 = transfer.versionAtLeast(2);
    const bool upToVersion5 = transfer.versionAtLeast(5);
    const bool upToVersion6 = transfer.versionAtLeast(6);
    convertField(transfer, kLightTypeField, data.lightType);
    convertField(transfer, kLightColorField, data.color);
    convertField(transfer, kLightIntensityField, data.intensity);
    convertField(transfer, kLightRangeField, data.range);
    convertField(transfer, kLightSpotAngleField, data.spotAngle);
    if (upToVersion2) {
        // Older data derives the cookie size from the spot angle, so the angle must have been read
        // already: 30 degrees gives 30 x 2 = 60.
        data.cookieSize = data.spotAngle * kLightLegacyConversionFactor;
    } else {
        convertField(transfer, kLightCookieSizeField, data.cookieSize);
    }
    convertField(transfer, kLightShadowSettingsField, data.shadowSettings);
    convertField(transfer, kLightCookieField, data.cookieTexture);
    convertField(transfer, kLightGlowField, data.glowEnabled);
    if (upToVersion6) {
        // Older data holds a flag in place of an index. The flag starts from the current index,
        // and the result is -1 when it is set and -2 when it is clear.
        bool baked = data.bakeIndex >= 0;
        convertField(transfer, kLightFormerBakedFlagField, baked);
        data.bakeIndex = baked ? -1 : -2;
    } else {
        convertField(transfer, kLightBakeIndexField, data.bakeIndex);
    }
    convertField(transfer, kLightFlareField, flareAsset_);
    convertField(transfer, kLightRenderModeField, data.renderMode);
    StoredLayerMask mask;
    mask.bits = data.cullingMask;
    convertField(transfer, kLightCullingMaskField, mask);
    data.cullingMask = mask.bits;
    convertField(transfer, kLightBakeModeField, data.bakeMode);
    convertField(transfer, kLightAreaSizeField, data.areaSize);
    convertField(transfer, kLightScaleField, scale_);
    // Must follow the read of the intensity, which it changes in place. A stored 1.5 becomes 3,
    // and in color space 1 that 3 is then passed through linearToGamma. The order matters, because
    // the curve is not linear and scaling after it would give another value.
    if (upToVersion5) {
        data.intensity *= kLightLegacyConversionFactor;
        if (getActiveColorSpace() == 1) data.intensity = linearToGamma(data.intensity);
    }
}

void LightComponent::transferSchema(SchemaTreeBuilder& transfer) {
    ToggleableComponent::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
}

void LightComponent::transferReadSwapped(ArchiveReader& transfer) {
    ToggleableComponent::transferReadSwapped(transfer);
    // Has to come before transferFields, which binds a reference to the current record and writes
    // through it.
    makeSharedDataUnique();
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
}

void LightComponent::transferRead(ArchiveReader& transfer) {
    ToggleableComponent::transferRead(transfer);
    // As in the swapped read, the record must be private before the fields are overwritten.
    makeSharedDataUnique();
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
}

// Does not make the record unique: the fields keep their values, so a shared record can be written
// out as it is.
void LightComponent::transferWrite(ArchiveWriter& transfer) {
    ToggleableComponent::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
}

void LightComponent::transferRemap(ReferenceRemapper& transfer) {
    ToggleableComponent::transferRemap(transfer);
    // A copy is needed only when the remapper stores new ids. The cookie reference below is taken
    // after this step, so that it points into the record the light now owns.
    if (transfer.writeBack) makeSharedDataUnique();
    RemapKind kind{transfer};
    kind.field(kLightCookieField, sharedData_->cookieTexture);
    kind.field(kLightFlareField, flareAsset_);
}

}  // namespace engine
