// CameraComponent's class registration and stored form (CameraStoredForm.h
// lists the fields): the toggleable component's fields, then the camera's
// twenty in one order for every archive kind, schema version 2, padded after
// `orthographic` and after `occlusionCullingOn`. The converting read keeps the
// current value of a field the data lacks and finds `orthographic` under its
// former name through the rename registry. The remap visits `targetTexture`
// only. Out-of-range values are repaired by finishLoad, without a report.

#include "objects/entities/MessageDispatchTable.h"
#include "objects/model/ClassIds.h"
#include "objects/model/PrimitiveTypes.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/FieldRenameRegistry.h"
#include "objects/serialize/SchemaTransfers.h"
#include "render/CameraManager.h"
#include "render/camera/CameraComponent.h"
#include "render/camera/CameraStoredForm.h"

namespace engine {

namespace {

// One template, transferFields, visits the camera's fields for reading, writing and schema
// building, so the stored order cannot drift apart between them. Each transfer override first runs
// the ToggleableComponent part, then wraps its archive in a matching kind and passes that to the
// template. The three reads finish with markAllDirty, because the template assigns members
// directly. Registration ties this descriptor to the class and leaves the rename and the message
// handler to a startup hook.
ClassDescriptor gCameraComponentDescriptor{};

// The unchecked downcast relies on the handler being added under the camera's descriptor only.
void handleTransformChanged(ReflectedObject* receiver, int32_t, MessageArgument&) {
    static_cast<CameraComponent*>(receiver)->onTransformChanged();
}

void initializeCameraClass() {
    // Must be in place before older data is read by name; otherwise the former entry goes
    // unmatched and `orthographic` keeps its current value.
    registerRenamedFieldForClassAndDerived(kClassNameCameraComponent, kCameraFormerOrthographicField,
                                           kCameraOrthographicField);
    getMessageDispatchTable().addHandler(gCameraComponentDescriptor, messages::TransformChangedMessage,
                                         &handleTransformChanged, primitiveTypeDescriptor(kPrimitiveInt));
}

}  // namespace

ClassDescriptor* CameraComponent::staticDescriptor() { return &gCameraComponentDescriptor; }
const ClassDescriptor* CameraComponent::classDescriptor() const { return &gCameraComponentDescriptor; }

void CameraComponent::registerClass() {
    ClassRegistration record = makeClassRegistration(&gCameraComponentDescriptor,
                                                     ToggleableComponent::staticDescriptor(), &CameraComponent::create,
                                                     kClassNameCameraComponent, kClassIdCameraComponent,
                                                     sizeof(CameraComponent), false);
    // Set before the record is handed over, since this local record ends with the function.
    record.startupHook = &initializeCameraClass;
    registerClassRecord(record);
}

void registerCameraComponentClass() { CameraComponent::registerClass(); }

template <typename Kind>
void CameraComponent::transferFields(Kind& kind) {
    kind.setVersion(kCameraSchemaVersion);
    // Stored unsigned; the camera keeps it as an int.
    uint32_t storedClearMode = static_cast<uint32_t>(clearMode);
    // The local starts from the current value, so a read that finds no such field changes nothing:
    // with clearMode 2, it stays 2 and 2 is assigned back. Writing takes the same path and also
    // leaves the member as it was.
    kind.field(kCameraClearModeField, storedClearMode);
    clearMode = static_cast<int32_t>(storedClearMode);
    kind.field(kCameraClearColorField, clearColor);
    kind.field(kCameraViewportRectField, viewportRect);
    kind.field(kCameraNearClipField, nearClip);
    kind.field(kCameraFarClipField, farClip);
    kind.field(kCameraFieldOfViewField, fieldOfView);
    kind.field(kCameraOrthographicField, orthographic);
    // Readers and the writer must pad at the same place, or every later field would be read from a
    // shifted position.
    kind.align();
    kind.field(kCameraOrthoHalfHeightField, orthoHalfHeight);
    kind.field(kCameraDepthField, depth);
    // Seeded from cullingMask before the transfer; without that, a missing field would assign 0
    // back and clear every layer.
    BitMask32 mask{};
    mask.bits = cullingMask;
    kind.field(kCameraCullingMaskField, mask);
    cullingMask = mask.bits;
    kind.field(kCameraRenderPathField, renderPathSetting);
    // A further object reference added to this list also needs a line in transferRemap, which does
    // not run this template.
    kind.field(kCameraTargetTextureField, targetTexture);
    kind.field(kCameraDisplayIndexField, displayIndex);
    kind.field(kCameraStereoEyeMaskField, stereoEyeMask);
    kind.field(kCameraHighRangeField, highRangeAllowed);
    kind.field(kCameraOcclusionCullingField, occlusionCullingOn);
    // One padding step covers both preceding flags, which are stored with none between them.
    kind.align();
    kind.field(kCameraEyeConvergenceField, eyeConvergence);
    kind.field(kCameraEyeSeparationField, eyeSeparation);
    // Nothing pads after this last flag, so a wider field appended here would need its own align()
    // first.
    kind.field(kCameraFirstEyeOnlyField, renderFirstEyeOnly);
}

void CameraComponent::transferSafeRead(ConvertingReader& transfer) {
    ToggleableComponent::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferFields(kind);
    markAllDirty();
}

void CameraComponent::transferSchema(SchemaTreeBuilder& transfer) {
    ToggleableComponent::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
}

void CameraComponent::transferReadSwapped(ArchiveReader& transfer) {
    ToggleableComponent::transferReadSwapped(transfer);
    // The template argument selects byte swapping, for data stored in the opposite byte order.
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
    markAllDirty();
}

void CameraComponent::transferRead(ArchiveReader& transfer) {
    ToggleableComponent::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
    markAllDirty();
}

void CameraComponent::transferWrite(ArchiveWriter& transfer) {
    ToggleableComponent::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
}

void CameraComponent::transferRemap(ReferenceRemapper& transfer) {
    ToggleableComponent::transferRemap(transfer);
    RemapKind kind{transfer};
    kind.field(kCameraTargetTextureField, targetTexture);
}

}  // namespace engine
