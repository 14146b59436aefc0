/*
 * Draws a texture as a bordered screen rectangle placed by the entity's transform and a pixel
 * inset. The element keeps a material made for its texture, along with the texture size and mip
 * limit it was made under; render compares these with the current values and calls rebuildMaterial
 * when one differs or the material is gone. The material is held by instance id and is not
 * serialized, so finishSetup builds it from the texture reference. One template lists the fields
 * for the read, write and schema passes.
 */
#include "render/gui/ScreenTextureElement.h"

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ProjectionState.h"
#include "gfx/device/ViewProjection.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/textures/TextureBase.h"
#include "math/ColorSpace.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/model/TypedResolve.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/transform/TransformComponent.h"
#include "render/ScreenTextureDrawing.h"

namespace engine {

namespace {

ClassDescriptor gTextureElementDescriptor{};

// Textures without mipmaps report 0, so a change of the global limit does not make them rebuild
// their material.
int32_t mipLimitFor(const TextureBase& texture) { return texture.hasMipmaps() ? getGlobalMipLimit() : 0; }

}  // namespace

ScreenTextureElement::ScreenTextureElement(MemoryLabel label, int32_t mode) : ScreenOverlayElement(label, mode) {}

// The material is not destroyed here: shut-down and scene unloading walk all
// objects and destroy each, so an object destroying another from its
// destructor would free one still on their list. It goes with the unused
// objects instead.
ScreenTextureElement::~ScreenTextureElement() = default;

ClassDescriptor* ScreenTextureElement::staticDescriptor() { return &gTextureElementDescriptor; }
const ClassDescriptor* ScreenTextureElement::classDescriptor() const { return &gTextureElementDescriptor; }

void ScreenTextureElement::registerClass() {
    ClassRegistration record = makeClassRegistration(
        &gTextureElementDescriptor, ScreenOverlayElement::staticDescriptor(), &createObjectFactory<ScreenTextureElement>,
        kClassNameScreenTextureElement, kClassIdScreenTextureElement, sizeof(ScreenTextureElement), false);
    // The shared GUI material is dropped at class shut-down, so no reference to it outlives that
    // point.
    record.shutdownHook = &forgetSharedGuiMaterial;
    registerClassRecord(record);
}

void registerScreenTextureElementClass() { ScreenTextureElement::registerClass(); }

void ScreenTextureElement::resetToDefaults() {
    ScreenOverlayElement::resetToDefaults();
    for (int32_t& border : borders_) border = 0;
    texture_ = ObjectReference{};
    color_ = ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f);
    pixelInset_ = FloatRect{};
}

void ScreenTextureElement::finishSetup(int32_t mode) {
    rebuildMaterial();
    ScreenOverlayElement::finishSetup(mode);
}

// Resolved on each call rather than stored as a pointer: once the object has been destroyed
// elsewhere this returns null, and render builds a new one.
MaterialAsset* ScreenTextureElement::material() const { return resolveInstanceIdAs<MaterialAsset>(material_); }

// Clearing the id makes a second call do nothing.
void ScreenTextureElement::destroyMaterial() {
    if (MaterialAsset* old = material()) destroyObject(old);
    material_ = 0;
}

void ScreenTextureElement::rebuildMaterial() {
    getSharedGuiMaterial();
    TextureBase* texture = getTexture();
    // Without a texture the old material and the cached values stay as they are; render draws
    // nothing in that state.
    if (texture == nullptr) return;
    destroyMaterial();
    // Recorded before the material is made. If making it fails, the id stays 0 and render tries
    // again on its next call, because material() is still null.
    cachedWidth_ = texture->getDataWidth();
    cachedHeight_ = texture->getDataHeight();
    cachedMipLimit_ = mipLimitFor(*texture);
    ShaderAsset* shader = getSharedGuiShader();
    MaterialAsset* made = shader != nullptr ? MaterialAsset::createForShader(shader, getAuxFlags()) : nullptr;
    if (made == nullptr) return;
    material_ = made->getInstanceId();
    setScreenTextureMainTexture(*made, texture);
}

void ScreenTextureElement::setTexture(TextureBase* texture) {
    texture_.instanceId = texture != nullptr ? texture->getInstanceId() : 0;
    rebuildMaterial();
}

TextureBase* ScreenTextureElement::getTexture() const { return resolveInstanceIdAs<TextureBase>(texture_.instanceId); }

void ScreenTextureElement::setColor(const ColorRGBAf& color) {
    color_ = color;
    rebuildMaterial();
}

// The index order left, right, top, bottom is relied on by render and by the serialized fields, so
// all three have to change together.
void ScreenTextureElement::setBorders(int32_t left, int32_t right, int32_t top, int32_t bottom) {
    borders_[0] = left;
    borders_[1] = right;
    borders_[2] = top;
    borders_[3] = bottom;
}

// The transform gives centre and size as fractions of the camera rectangle. With p.x = 0.5, s.x =
// 0.25 and a width of 800, the edges are 300 and 500; an inset with x = 10 and width = 20 turns
// that into x = 310 and width = 220. With position and scale at 0 the inset alone is the
// rectangle, in plain pixels.
void ScreenTextureElement::getScreenRect(FloatRect& out, const FloatRect& cameraRect) const {
    GameEntity* entity = getEntity();
    TransformComponent* transform = entity != nullptr ? entity->getTransform() : nullptr;
    const Vector3 p = transform != nullptr ? transform->getWorldPosition() : Vector3(0.0f, 0.0f, 0.0f);
    const Vector3 s = transform != nullptr ? transform->getApproximateWorldScale() : Vector3(1.0f, 1.0f, 1.0f);
    const float w = cameraRect.width;
    const float h = cameraRect.height;
    const FloatRect& inset = pixelInset_;
    out.x = (p.x - s.x * 0.5f) * w + inset.x;
    out.width = ((p.x + s.x * 0.5f) * w + inset.x + inset.width) - out.x;
    out.y = (p.y - s.y * 0.5f) * h + inset.y;
    out.height = ((p.y + s.y * 0.5f) * h + inset.y + inset.height) - out.y;
}

void ScreenTextureElement::render(const OverlayRenderArgs& args, ShaderPassContext&) {
    TextureBase* texture = getTexture();
    if (texture == nullptr) return;
    // Catches a texture that was resized or had its mip limit changed under the same id, which no
    // setter of this element would notice.
    if (texture->getDataWidth() != cachedWidth_ || texture->getDataHeight() != cachedHeight_ ||
        mipLimitFor(*texture) != cachedMipLimit_ || material() == nullptr) {
        rebuildMaterial();
    }
    // Resolved only after the possible rebuild, which destroys the previous material and leaves a
    // new id.
    MaterialAsset* drawn = material();
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (drawn == nullptr || device == nullptr) return;
    // Captured after the early returns, so each path that changes the projection also reaches the
    // restore at the end.
    SavedMatrixState saved;
    saved.capture(*device);
    // The quads are laid out with y growing downwards (the texture's bottom
    // row at y + height), the element's rectangle with y growing upwards as
    // the viewport's: both go into a y-down pixel space of the camera
    // rectangle, so that textures stand upright.
    const FloatRect& c = args.cameraRect;
    // The negative height flips the axis: a camera rectangle {0, 0, 800, 600} becomes {0, 600,
    // 800, -600}.
    const float camera[4] = {c.x, c.y + c.height, c.width, -c.height};
    setPixelOrthoProjection(camera, *device, true);
    FloatRect rect;
    getScreenRect(rect, c);
    // Mirrors the rectangle within the camera's height. With c.y = 0 and c.height = 600, an
    // element at y = 100 with height 50 has its upper edge at 150, which becomes 600 - 100 - 50 =
    // 450 counted downwards.
    const float screen[4] = {rect.x, c.y + c.height - (rect.y - c.y) - rect.height, rect.width, rect.height};
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const ColorRGBA32 bytes(uint8_t(floatToByteRounded(color_.r)), uint8_t(floatToByteRounded(color_.g)),
                            uint8_t(floatToByteRounded(color_.b)), uint8_t(floatToByteRounded(color_.a)));
    ScreenBorders borders;
    borders.left = borders_[0];
    borders.right = borders_[1];
    borders.top = borders_[2];
    borders.bottom = borders_[3];
    drawScreenTexture(screen, texture, whole, borders, 1.0f, bytes.toWord(), drawn, -1);
    saved.restore();
}

// Shared by five transfer passes so that their names and order cannot drift apart. A field added
// here reaches them all, but transferRemap keeps its own list.
template <typename Kind>
void ScreenTextureElement::transferFields(Kind& kind) {
    kind.field("texture", texture_);
    kind.field("color", color_);
    kind.field("pixelInset", pixelInset_);
    kind.field("borderLeft", borders_[0]);
    kind.field("borderRight", borders_[1]);
    kind.field("borderTop", borders_[2]);
    kind.field("borderBottom", borders_[3]);
}

// The base class goes first in this and the other passes, so its fields come ahead of this class's
// in the same order throughout.
void ScreenTextureElement::transferSafeRead(ConvertingReader& transfer) {
    ScreenOverlayElement::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferFields(kind);
}

void ScreenTextureElement::transferSchema(SchemaTreeBuilder& transfer) {
    ScreenOverlayElement::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
}

void ScreenTextureElement::transferReadSwapped(ArchiveReader& transfer) {
    ScreenOverlayElement::transferReadSwapped(transfer);
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
}

void ScreenTextureElement::transferRead(ArchiveReader& transfer) {
    ScreenOverlayElement::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
}

void ScreenTextureElement::transferWrite(ArchiveWriter& transfer) {
    ScreenOverlayElement::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
}

void ScreenTextureElement::transferRemap(ReferenceRemapper& transfer) {
    ScreenOverlayElement::transferRemap(transfer);
    RemapKind kind{transfer};
    // The texture is the only object reference among the serialized fields; a new reference field
    // has to be added here as well, or its id would not be remapped.
    kind.field("texture", texture_);
}

}  // namespace engine
