#pragma once
// An overlay element that draws a texture (class 131): the rectangle of its
// transform plus a pixel inset, tinted by its colour, with nine-cell borders
// in pixels. It keeps a material of its own made from the shared GUI shader,
// rebuilt on load, from every setter and whenever the texture's size or the
// global mip limit changes.
//
// Stored after the element's base fields: texture, color, pixelInset, then
// the borders left, right, top, bottom (32-bit integers).
//
// Main thread only. The material is an object of its own (kept by instance
// id); a rebuild destroys the one it replaces.

#include <cstdint>

#include "math/Color.h"
#include "objects/serialize/ObjectReference.h"
#include "render/gui/ScreenOverlayElement.h"

namespace engine {

class MaterialAsset;
class TextureBase;

class ScreenTextureElement final : public ScreenOverlayElement {
public:
    ScreenTextureElement(MemoryLabel label, int32_t mode);
    ~ScreenTextureElement() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    void resetToDefaults() override;
    // Rebuilds the material, then the toggleable set-up.
    void finishSetup(int32_t mode) override;

    // Nothing without a texture; rebuilds the material first when the
    // texture's content size or the mip limit changed since the last build.
    void render(const OverlayRenderArgs& args, ShaderPassContext& context) override;
    void getScreenRect(FloatRect& out, const FloatRect& cameraRect) const override;

    void setTexture(TextureBase* texture);
    TextureBase* getTexture() const;
    void setColor(const ColorRGBAf& color);
    const ColorRGBAf& color() const { return color_; }
    void setPixelInset(const FloatRect& inset) { pixelInset_ = inset; }
    const FloatRect& pixelInset() const { return pixelInset_; }
    void setBorders(int32_t left, int32_t right, int32_t top, int32_t bottom);
    const int32_t* borders() const { return borders_; }

    // A new material of the shared GUI shader with the texture as its main
    // texture (content-only sampling for non-power-of-two content kept in a
    // larger allocation); nothing without a texture.
    void rebuildMaterial();
    // Null before a build or without a texture.
    MaterialAsset* material() const;
    int32_t cachedWidth() const { return cachedWidth_; }
    int32_t cachedHeight() const { return cachedHeight_; }
    int32_t cachedMipLimit() const { return cachedMipLimit_; }

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;

private:
    template <typename Kind>
    void transferFields(Kind& kind);
    void destroyMaterial();

    int32_t borders_[4] = {0, 0, 0, 0};  // left, right, top, bottom
    ObjectReference texture_;
    ColorRGBAf color_{0.5f, 0.5f, 0.5f, 0.5f};
    FloatRect pixelInset_;
    InstanceId material_ = 0;
    int32_t cachedWidth_ = 0;
    int32_t cachedHeight_ = 0;
    int32_t cachedMipLimit_ = 0;
};

void registerScreenTextureElementClass();

}  // namespace engine
