#pragma once
// The look of a lens flare (class 121): a texture divided into images by its
// layout, and the elements (sprites) strung along the line from the flare
// through the view axis. Created with no texture and no elements; reset gives
// one element at the flare. Stored after the asset's name: the texture
// reference, the layout, the elements (32 bytes each) and the fog flag
// (aligned after it).
//
// Main thread only.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "math/Color.h"
#include "objects/entities/NamedAsset.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

class TextureBase;

// The size a reset element gets, relative to the flare's view depth.
constexpr float kFlareDefaultElementSize = 10.0f;

// One sprite of a flare; its streamed form is exactly these fields, 32 bytes.
struct FlareElement {
    static constexpr const char* kTypeName = "FlareElement";
    static constexpr uint32_t kMinimumStoredSize = 32;
    uint32_t imageIndex = 0;      // the image (cell) of the texture layout
    float axisPosition = 0.0f;    // 0 at the flare, 1 on the view axis, beyond 1 past it
    float size = 0.0f;            // relative to the view depth of the flare
    ColorRGBAf color{1.0f, 1.0f, 1.0f, 0.0f};
    bool useSourceColor = false;  // multiplied by the emitter's colour
    bool rotate = false;          // turned to follow the direction from the view axis
    bool scaleWithBrightness = false;
    bool fadeWithBrightness = false;  // only together with useSourceColor

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("imageIndex", imageIndex);
        kind.field("axisPosition", axisPosition);
        kind.field("size", size);
        kind.field("color", color);
        kind.field("useSourceColor", useSourceColor);
        kind.field("rotate", rotate);
        kind.field("scaleWithBrightness", scaleWithBrightness);
        kind.field("fadeWithBrightness", fadeWithBrightness);
    }
};

class FlareAsset final : public NamedAsset {
public:
    FlareAsset(MemoryLabel label, int32_t mode);
    ~FlareAsset() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    // One element {image 0, at the flare, the default size, (1, 1, 1, 0),
    // source colour, not rotated, scaled and faded with brightness}, fog on,
    // layout 0; the texture stays.
    void resetToDefaults() override;

    // The texture while it is alive, else null.
    TextureBase* getTexture() const;
    void setTexture(TextureBase* texture);
    InstanceId textureId() const { return texture_.instanceId; }
    int32_t textureLayout() const { return textureLayout_; }
    void setTextureLayout(int32_t layout) { textureLayout_ = layout; }
    bool useFog() const { return useFog_; }
    void setUseFog(bool value) { useFog_ = value; }
    DynamicArray<FlareElement>& elements() { return elements_; }
    const DynamicArray<FlareElement>& elements() const { return elements_; }

    // The flare pass's own bookkeeping: the pass that last laid out this
    // asset's element groups for its vertex jobs, and their byte offset in
    // that pass's job data.
    struct PassLayout {
        uint64_t pass = 0;
        uint32_t offset = 0;
    };
    PassLayout& passLayout() { return passLayout_; }

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;

private:
    template <typename Kind>
    void transferFields(Kind& kind);

    ObjectReference texture_;
    int32_t textureLayout_ = 0;
    DynamicArray<FlareElement> elements_;
    bool useFog_ = false;
    PassLayout passLayout_;
};

void registerFlareAssetClass();

}  // namespace engine
