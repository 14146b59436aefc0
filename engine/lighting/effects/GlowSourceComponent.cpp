/*
 * Ties a scene object to its entry in the glow manager and registers the two glow component
 * classes. startRunning takes an id, and pushToManager then copies position, colour, size and
 * layer into the entry, called from setup, start and the transform message. stopRunning gives the
 * id back. glowId_ carries this state: at 0 a push does nothing, so these calls may come at any
 * time. The transfer overrides share one field list.
 */
#include "lighting/effects/GlowSourceComponent.h"

#include "lighting/effects/GlowManager.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/model/ClassIds.h"
#include "objects/model/PrimitiveTypes.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/ValueArrayTransfers.h"
#include "objects/transform/TransformComponent.h"

namespace engine {

namespace {

ClassDescriptor gGlowSourceDescriptor{};
ClassDescriptor gGlowCameraLayerDescriptor{};

void handleTransformChanged(ReflectedObject* receiver, int32_t, MessageArgument&) {
    // The cast relies on the handler being added for the glow source's own descriptor in
    // initializeGlowSourceClass.
    static_cast<GlowSourceComponent*>(receiver)->pushToManager();
}

void initializeGlowSourceClass() {
    getMessageDispatchTable().addHandler(gGlowSourceDescriptor, messages::TransformChangedMessage,
                                         &handleTransformChanged, primitiveTypeDescriptor(kPrimitiveInt));
}

// The manager's colour word: red in the lowest byte.
uint32_t packGlowColor(const ColorRGBA32& c) {
    // The default colour (128, 128, 128, 255) packs to 0xff808080. Each channel is widened before
    // its shift, so alpha does not run into the sign bit of an int. glowVertexColor unpacks the
    // bytes in this same order.
    return uint32_t(c.r) | (uint32_t(c.g) << 8) | (uint32_t(c.b) << 16) | (uint32_t(c.a) << 24);
}

}  // namespace

GlowSourceComponent::GlowSourceComponent(MemoryLabel label, int32_t mode) : ToggleableComponent(label, mode) {}

GlowSourceComponent::~GlowSourceComponent() = default;

ClassDescriptor* GlowSourceComponent::staticDescriptor() { return &gGlowSourceDescriptor; }
const ClassDescriptor* GlowSourceComponent::classDescriptor() const { return &gGlowSourceDescriptor; }

void GlowSourceComponent::registerClass() {
    ClassRegistration record = makeClassRegistration(
        &gGlowSourceDescriptor, ToggleableComponent::staticDescriptor(), &createObjectFactory<GlowSourceComponent>,
        kClassNameGlowSourceComponent, kClassIdGlowSourceComponent, sizeof(GlowSourceComponent), false);
    // The hook must be in the record before registerClassRecord receives it; it is what adds the
    // transform handler, without which a moving source would leave its glow behind.
    record.startupHook = &initializeGlowSourceClass;
    registerClassRecord(record);
}

void registerGlowSourceComponentClass() { GlowSourceComponent::registerClass(); }

void GlowSourceComponent::resetToDefaults() {
    ToggleableComponent::resetToDefaults();
    // Only the fields change here. An entry already held keeps its old values until the next push.
    color_ = ColorRGBA32(128, 128, 128, 255);
    size_ = kGlowDefaultSize;
}

void GlowSourceComponent::finishSetup(int32_t mode) {
    ToggleableComponent::finishSetup(mode);
    // Covers a source that was already running, whose entry would otherwise keep the values from
    // before this setup. One that has no entry returns at once from the push.
    if ((mode & 1) == 0) pushToManager();
}

void GlowSourceComponent::startRunning() {
    ToggleableComponent::startRunning();
    GlowManager* manager = getGlowManager();
    // 0 stands for no entry, which cannot clash with a real id because the manager counts from 1.
    glowId_ = manager != nullptr ? manager->addEntry() : 0;
    // addEntry appends defaults at the world origin, so the real values are written at once, after
    // glowId_ is set, since the push tests it.
    pushToManager();
}

void GlowSourceComponent::stopRunning() {
    ToggleableComponent::stopRunning();
    if (glowId_ != 0) {
        // The manager may already be destroyed when a source stops; the id is cleared below either
        // way.
        if (GlowManager* manager = getGlowManager()) manager->removeEntry(glowId_);
    }
    glowId_ = 0;
}

void GlowSourceComponent::pushToManager() {
    if (glowId_ == 0) return;
    GlowManager* manager = getGlowManager();
    GameEntity* entity = getEntity();
    if (manager == nullptr || entity == nullptr) return;
    Vector3 where(0.0f, 0.0f, 0.0f);
    if (TransformComponent* transform = entity->getTransform()) where = transform->getWorldPosition();
    // The mask keeps the shift within 0..31, as shifting a 32-bit value by 32 or more is
    // undefined. Layer 5 gives 0x20, which the glow pass tests against the camera's culling mask.
    manager->updateEntry(glowId_, where, packGlowColor(color_), size_, 1u << (entity->getLayer() & 31));
}

template <typename Kind>
void GlowSourceComponent::transferFields(Kind& kind) {
    // This order is the stored layout, shared by reading, writing and the schema; swapping the two
    // fields would make existing data read wrongly.
    transferPackedColor(kind, "color", color_);
    kind.field("size", size_);
}

void GlowSourceComponent::transferSafeRead(ConvertingReader& transfer) {
    // The base class goes first in each transfer, as its fields are stored ahead of the colour and
    // size.
    ToggleableComponent::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferFields(kind);
}

void GlowSourceComponent::transferSchema(SchemaTreeBuilder& transfer) {
    ToggleableComponent::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
}

void GlowSourceComponent::transferReadSwapped(ArchiveReader& transfer) {
    ToggleableComponent::transferReadSwapped(transfer);
    // The true argument selects the byte-swapping reader; transferRead passes false for data in
    // native order.
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
}

void GlowSourceComponent::transferRead(ArchiveReader& transfer) {
    ToggleableComponent::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
}

void GlowSourceComponent::transferWrite(ArchiveWriter& transfer) {
    ToggleableComponent::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
}

GlowCameraLayer::GlowCameraLayer(MemoryLabel label, int32_t mode) : ToggleableComponent(label, mode) {}

GlowCameraLayer::~GlowCameraLayer() = default;

ClassDescriptor* GlowCameraLayer::staticDescriptor() { return &gGlowCameraLayerDescriptor; }
const ClassDescriptor* GlowCameraLayer::classDescriptor() const { return &gGlowCameraLayerDescriptor; }

void GlowCameraLayer::registerClass() {
    // No startup hook is set, as this class handles no messages, and with no fields it needs no
    // transfers beyond the base class's.
    registerClassRecord(makeClassRegistration(&gGlowCameraLayerDescriptor, ToggleableComponent::staticDescriptor(),
                                              &createObjectFactory<GlowCameraLayer>, kClassNameGlowCameraLayer,
                                              kClassIdGlowCameraLayer, sizeof(GlowCameraLayer), false));
}

void registerGlowCameraLayerClass() { GlowCameraLayer::registerClass(); }

}  // namespace engine
