/*
 * Connects flare emitters and flare-drawing cameras on entities to the shared flare manager. An
 * emitter holds an entry handle from startRunning to stopRunning, and in between each setter,
 * transform change or finished setup sends its whole state again through pushToManager, so the
 * manager's entry is a copy of the component's fields. The camera layer works more simply: it adds
 * its entity's camera to the manager on start and removes it on stop. Class registration installs
 * the hooks that create the manager and destroy it again, so the stopping paths allow for a
 * manager that is already gone.
 */
#include "lighting/effects/FlareSourceComponent.h"

#include "lighting/effects/FlareAsset.h"
#include "lighting/StoredLayerMask.h"
#include "lighting/effects/FlareManager.h"
#include "math/Quaternion.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/PrimitiveTypes.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/transform/TransformComponent.h"

namespace engine {

namespace {

ClassDescriptor gFlareSourceDescriptor{};
ClassDescriptor gFlareCameraLayerDescriptor{};

// The cast relies on the handler being registered for the emitter's descriptor alone. The
// message's own arguments are ignored, since pushToManager reads the transform afresh.
void handleTransformChanged(ReflectedObject* receiver, int32_t, MessageArgument&) {
    static_cast<FlareSourceComponent*>(receiver)->pushToManager();
}

// Lights reach the manager through the emitters' slot, so it exists once the
// flare classes do.
void initializeFlareSourceClass() {
    getMessageDispatchTable().addHandler(gFlareSourceDescriptor, messages::TransformChangedMessage,
                                         &handleTransformChanged, primitiveTypeDescriptor(kPrimitiveInt));
    getOrCreateFlareManager();
}

void shutdownFlareSourceClass() { destroyFlareManager(); }

// Creates the manager if there is none, which suits starting an emitter. Pushing and stopping call
// getFlareManager directly and accept null, so they don't bring a manager back just to update or
// release an entry.
FlareEntries* flareEntries() {
    FlareEntries* entries = getFlareManager();
    return entries != nullptr ? entries : getOrCreateFlareManager();
}

}  // namespace

FlareSourceComponent::FlareSourceComponent(MemoryLabel label, int32_t mode)
    : ToggleableComponent(label, mode), fadeSpeed_(kFlareDefaultFadeSpeed) {}

FlareSourceComponent::~FlareSourceComponent() = default;

ClassDescriptor* FlareSourceComponent::staticDescriptor() { return &gFlareSourceDescriptor; }
const ClassDescriptor* FlareSourceComponent::classDescriptor() const { return &gFlareSourceDescriptor; }

void FlareSourceComponent::registerClass() {
    ClassRegistration record = makeClassRegistration(
        &gFlareSourceDescriptor, ToggleableComponent::staticDescriptor(), &createObjectFactory<FlareSourceComponent>,
        kClassNameFlareSourceComponent, kClassIdFlareSourceComponent, sizeof(FlareSourceComponent), false);
    record.startupHook = &initializeFlareSourceClass;
    record.shutdownHook = &shutdownFlareSourceClass;
    registerClassRecord(record);
}

void registerFlareSourceComponentClass() { FlareSourceComponent::registerClass(); }

void FlareSourceComponent::resetToDefaults() {
    ToggleableComponent::resetToDefaults();
    color_ = ColorRGBAf(1.0f, 1.0f, 1.0f, 0.0f);
    brightness_ = 1.0f;
    fadeSpeed_ = kFlareDefaultFadeSpeed;
    ignoreLayers_ = kFlareSourceDefaultIgnoreLayers;
    directional_ = false;
}

void FlareSourceComponent::finishSetup(int32_t mode) {
    ToggleableComponent::finishSetup(mode);
    // With the low bit of mode set the push is skipped. Otherwise an emitter that already has an
    // entry passes on its newly set up fields; one without an entry returns early from
    // pushToManager.
    if ((mode & 1) == 0) pushToManager();
}

void FlareSourceComponent::startRunning() {
    ToggleableComponent::startRunning();
    // The handle has to be taken before the push, which does nothing while it is -1.
    flareHandle_ = flareEntries()->allocateEntry();
    pushToManager();
}

void FlareSourceComponent::stopRunning() {
    ToggleableComponent::stopRunning();
    if (flareHandle_ != -1) {
        if (FlareEntries* entries = getFlareManager()) entries->releaseEntry(flareHandle_);
    }
    // Cleared even when no manager was left to release the entry, so later setters and transform
    // messages can't write through a stale handle.
    flareHandle_ = -1;
}

// Sends the complete state each time rather than the changed field. Without a handle, manager or
// entity it does nothing, and the fields keep their values for the push in startRunning.
void FlareSourceComponent::pushToManager() {
    if (flareHandle_ == -1) return;
    FlareEntries* entries = getFlareManager();
    GameEntity* entity = getEntity();
    if (entries == nullptr || entity == nullptr) return;
    // The one vector has two meanings, told apart by directional_: the world-space direction of
    // the entity's local +Z axis, or its world position. It stays zero if the entity has no
    // transform.
    Vector3 where(0.0f, 0.0f, 0.0f);
    if (TransformComponent* transform = entity->getTransform()) {
        where = directional_ ? rotateVector(transform->getWorldRotation(), Vector3(0.0f, 0.0f, 1.0f))
                             : transform->getWorldPosition();
    }
    FlareAsset* flare = getFlare();
    // Id 0 stands for no flare. The layer goes over as a single bit, so layer 5 gives 1 << 5 = 32;
    // masking with 31 keeps the shift within the 32-bit value.
    entries->setEntry(flareHandle_, flare != nullptr ? flare->getInstanceId() : 0, where, directional_, brightness_,
                      color_, fadeSpeed_, 1u << (entity->getLayer() & 31), ignoreLayers_);
}

void FlareSourceComponent::setBrightness(float brightness) {
    brightness_ = brightness;
    pushToManager();
}

void FlareSourceComponent::setFadeSpeed(float speed) {
    fadeSpeed_ = speed;
    pushToManager();
}

void FlareSourceComponent::setColor(const ColorRGBAf& color) {
    color_ = color;
    pushToManager();
}

void FlareSourceComponent::setFlare(FlareAsset* flare) {
    // The asset is kept by instance id, not by pointer, so getFlare looks it up on each call and
    // can return null even after a non-null flare was set.
    flare_.instanceId = flare != nullptr ? flare->getInstanceId() : 0;
    pushToManager();
}

FlareAsset* FlareSourceComponent::getFlare() const {
    if (flare_.instanceId == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(flare_.instanceId);
    // The id may resolve to nothing or to an object of another class; the check makes the
    // static_cast below valid.
    if (object == nullptr || !object->isDerivedFrom(*FlareAsset::staticDescriptor())) return nullptr;
    return static_cast<FlareAsset*>(object);
}

// The single field list behind the safe read, schema, both stream reads and the write, so that
// they agree on names and order. A field added, moved or renamed here changes all of them.
template <typename Kind>
void FlareSourceComponent::transferFields(Kind& kind) {
    kind.field("flare", flare_);
    kind.field("color", color_);
    kind.field("brightness", brightness_);
    kind.field("fadeSpeed", fadeSpeed_);
    // The mask travels through a StoredLayerMask: filled from the member first so that a write has
    // the current bits, and copied back afterwards so that a read takes effect.
    StoredLayerMask mask;
    mask.bits = ignoreLayers_;
    kind.field("ignoreLayers", mask);
    ignoreLayers_ = mask.bits;
    kind.field("directional", directional_);
    kind.align();
}

void FlareSourceComponent::transferSafeRead(ConvertingReader& transfer) {
    ToggleableComponent::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferFields(kind);
}

void FlareSourceComponent::transferSchema(SchemaTreeBuilder& transfer) {
    ToggleableComponent::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
}

void FlareSourceComponent::transferReadSwapped(ArchiveReader& transfer) {
    ToggleableComponent::transferReadSwapped(transfer);
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
}

void FlareSourceComponent::transferRead(ArchiveReader& transfer) {
    ToggleableComponent::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
}

void FlareSourceComponent::transferWrite(ArchiveWriter& transfer) {
    ToggleableComponent::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
}

// Visits only the flare, the one field that refers to another object; a new reference field must
// be added here as well as in transferFields.
void FlareSourceComponent::transferRemap(ReferenceRemapper& transfer) {
    ToggleableComponent::transferRemap(transfer);
    RemapKind kind{transfer};
    kind.field("flare", flare_);
}

FlareCameraLayer::FlareCameraLayer(MemoryLabel label, int32_t mode) : ToggleableComponent(label, mode) {}

FlareCameraLayer::~FlareCameraLayer() = default;

ClassDescriptor* FlareCameraLayer::staticDescriptor() { return &gFlareCameraLayerDescriptor; }
const ClassDescriptor* FlareCameraLayer::classDescriptor() const { return &gFlareCameraLayerDescriptor; }

void FlareCameraLayer::registerClass() {
    registerClassRecord(makeClassRegistration(&gFlareCameraLayerDescriptor, ToggleableComponent::staticDescriptor(),
                                              &createObjectFactory<FlareCameraLayer>, kClassNameFlareCameraLayer,
                                              kClassIdFlareCameraLayer, sizeof(FlareCameraLayer), false));
}

void registerFlareCameraLayerClass() { FlareCameraLayer::registerClass(); }

// The camera is looked up once, on the same entity. If there is none, nothing is registered and
// camera_ is left alone; a camera added later is noticed only when the layer starts again.
void FlareCameraLayer::startRunning() {
    ToggleableComponent::startRunning();
    GameEntity* entity = getEntity();
    const ClassDescriptor* cameraClass = findClassById(kClassIdCameraComponent);
    EntityComponent* camera =
        entity != nullptr && cameraClass != nullptr ? entity->queryComponent(*cameraClass) : nullptr;
    if (camera == nullptr) return;
    camera_ = camera;
    getOrCreateFlareManager()->addCamera(camera_);
}

void FlareCameraLayer::stopRunning() {
    ToggleableComponent::stopRunning();
    // Null here means that startRunning found no camera, so there is nothing to remove.
    if (camera_ != nullptr) {
        if (FlareManager* manager = findFlareManager()) manager->removeCamera(camera_);
    }
    camera_ = nullptr;
}

}  // namespace engine
