/*
 * Keeps a component's sky material as an instance id, resolves it to an object on each request,
 * and moves it through the engine's serialization passes. Each pass transfers the base class first
 * and then runs one shared field list. Registering the class also attaches hooks that install the
 * lighting library's drawing services at start-up and withdraw them at shutdown.
 */
#include "lighting/sky/SkyMaterialComponent.h"

#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/textures/targets/SkyDrawing.h"
#include "lighting/TextureBlits.h"
#include "lighting/effects/TextureBlitting.h"
#include "lighting/sky/SkyRendering.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

namespace {

ClassDescriptor gSkyMaterialComponentDescriptor{};

// The lighting library's drawing services that lower libraries call through
// (the sky drawing of the probes, the blits of the command lists) are
// installed with the sky class.
void initializeSkyClass() {
    installSkyRendering();
    installTextureBlitting();
}

// Undoes the start-up hook: null replaces both installed services, and then the blit materials are
// forgotten.
void shutdownSkyClass() {
    installSkyDrawing(nullptr);
    installTextureBlits(nullptr);
    forgetBlitMaterials();
}

}  // namespace

SkyMaterialComponent::SkyMaterialComponent(MemoryLabel label, int32_t mode) : ToggleableComponent(label, mode) {}

SkyMaterialComponent::~SkyMaterialComponent() = default;

ClassDescriptor* SkyMaterialComponent::staticDescriptor() { return &gSkyMaterialComponentDescriptor; }
const ClassDescriptor* SkyMaterialComponent::classDescriptor() const { return &gSkyMaterialComponentDescriptor; }

void SkyMaterialComponent::registerClass() {
    ClassRegistration record = makeClassRegistration(&gSkyMaterialComponentDescriptor,
                                                     ToggleableComponent::staticDescriptor(),
                                                     &createObjectFactory<SkyMaterialComponent>,
                                                     kClassNameSkyMaterialComponent, kClassIdSkyMaterialComponent,
                                                     sizeof(SkyMaterialComponent), false);
    // The hooks go into the record before it is registered, so that registration sees them.
    record.startupHook = &initializeSkyClass;
    record.shutdownHook = &shutdownSkyClass;
    registerClassRecord(record);
}

void registerSkyMaterialComponentClass() { SkyMaterialComponent::registerClass(); }

// Returns null for an unset id, an id that resolves to no object, or an object of another class.
// The type check must precede the static_cast, because an id alone says nothing about the class.
MaterialAsset* SkyMaterialComponent::getMaterial() const {
    if (material_.instanceId == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(material_.instanceId);
    if (object == nullptr || !object->isDerivedFrom(*MaterialAsset::staticDescriptor())) return nullptr;
    return static_cast<MaterialAsset*>(object);
}

// Only the id is stored, so the component holds no pointer that could dangle; null is stored as 0,
// which getMaterial reads as unset.
void SkyMaterialComponent::setMaterial(MaterialAsset* material) {
    material_.instanceId = material != nullptr ? material->getInstanceId() : 0;
}

// The one list of this class's own fields, shared by the six transfers below. A field added here
// reaches them all, which keeps reading, writing and schema in the same order.
template <typename Kind>
void SkyMaterialComponent::transferFields(Kind& kind) {
    kind.field(kSkyMaterialField, material_);
}

void SkyMaterialComponent::transferSafeRead(ConvertingReader& transfer) {
    ToggleableComponent::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferFields(kind);
}

void SkyMaterialComponent::transferSchema(SchemaTreeBuilder& transfer) {
    ToggleableComponent::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
}

void SkyMaterialComponent::transferReadSwapped(ArchiveReader& transfer) {
    ToggleableComponent::transferReadSwapped(transfer);
    // The true argument selects the byte-swapped form of the reader that transferRead uses with
    // false.
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
}

void SkyMaterialComponent::transferRead(ArchiveReader& transfer) {
    ToggleableComponent::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
}

void SkyMaterialComponent::transferWrite(ArchiveWriter& transfer) {
    // Base data is written first, and the readers must consume it in that same order or the
    // material field would be read from the wrong place.
    ToggleableComponent::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
}

void SkyMaterialComponent::transferRemap(ReferenceRemapper& transfer) {
    ToggleableComponent::transferRemap(transfer);
    // Runs the same list over the material reference, so its id takes part in remapping.
    RemapKind kind{transfer};
    transferFields(kind);
}

}  // namespace engine
