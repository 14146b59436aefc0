/*
 * Holds the look of a lens flare and moves it in and out of storage. The reading, writing and
 * schema methods first call the base class, so the asset's name precedes the flare's own fields,
 * then wrap the transfer object in a matching kind and share one transferFields template. The
 * texture is held by instance id and looked up anew on each getTexture call.
 */
#include "lighting/effects/FlareAsset.h"

#include "gfx/textures/TextureBase.h"
#include "loading/RecordArrayTransfers.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

namespace {
ClassDescriptor gFlareAssetDescriptor{};
}

// Three 4-byte fields, a colour of 16 bytes and four one-byte flags make 12 + 16 + 4 = 32. A
// change in size stops the build here, and kMinimumStoredSize has to agree with it.
static_assert(sizeof(FlareElement) == 32, "the streamed element is its four words, four floats and four bytes");

FlareAsset::FlareAsset(MemoryLabel label, int32_t mode) : NamedAsset(label, mode), elements_(kMemSmallArray) {}

FlareAsset::~FlareAsset() = default;

ClassDescriptor* FlareAsset::staticDescriptor() { return &gFlareAssetDescriptor; }
const ClassDescriptor* FlareAsset::classDescriptor() const { return &gFlareAssetDescriptor; }

void FlareAsset::registerClass() {
    registerClassRecord(makeClassRegistration(&gFlareAssetDescriptor, NamedAsset::staticDescriptor(),
                                              &createObjectFactory<FlareAsset>, kClassNameFlareAsset,
                                              kClassIdFlareAsset, sizeof(FlareAsset), false));
}

void registerFlareAssetClass() { FlareAsset::registerClass(); }

void FlareAsset::resetToDefaults() {
    NamedAsset::resetToDefaults();
    // A fresh FlareElement has size 0 and all four flags off, so the visible defaults are written
    // out here.
    FlareElement element;
    element.imageIndex = 0;
    element.axisPosition = 0.0f;
    element.size = kFlareDefaultElementSize;
    element.color = ColorRGBAf(1.0f, 1.0f, 1.0f, 0.0f);
    element.useSourceColor = true;
    element.rotate = false;
    element.scaleWithBrightness = true;
    element.fadeWithBrightness = true;
    elements_.clear();
    elements_.push_back(element);
    useFog_ = true;
    textureLayout_ = 0;
}

TextureBase* FlareAsset::getTexture() const {
    if (texture_.instanceId == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(texture_.instanceId);
    // The id may name an object of another class, so the type is checked before the cast; a wrong
    // type reads as no texture.
    if (object == nullptr || !object->isDerivedFrom(*TextureBase::staticDescriptor())) return nullptr;
    return static_cast<TextureBase*>(object);
}

void FlareAsset::setTexture(TextureBase* texture) { texture_.instanceId = texture != nullptr ? texture->getInstanceId() : 0; }

// The order of these calls is the stored layout, so moving, adding or removing a field changes the
// stored form. The fog flag is one byte, hence the align after it.
template <typename Kind>
void FlareAsset::transferFields(Kind& kind) {
    kind.field("texture", texture_);
    kind.field("textureLayout", textureLayout_);
    kind.field("elements", elements_);
    kind.field("useFog", useFog_);
    kind.align();
}

void FlareAsset::transferSafeRead(ConvertingReader& transfer) {
    NamedAsset::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferFields(kind);
}

void FlareAsset::transferSchema(SchemaTreeBuilder& transfer) {
    NamedAsset::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
}

void FlareAsset::transferReadSwapped(ArchiveReader& transfer) {
    NamedAsset::transferReadSwapped(transfer);
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
}

void FlareAsset::transferRead(ArchiveReader& transfer) {
    NamedAsset::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
}

void FlareAsset::transferWrite(ArchiveWriter& transfer) {
    NamedAsset::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
}

void FlareAsset::transferRemap(ReferenceRemapper& transfer) {
    NamedAsset::transferRemap(transfer);
    RemapKind kind{transfer};
    // Of the asset's own fields only the texture is a reference, so the rest are not visited.
    kind.field("texture", texture_);
}

}  // namespace engine
