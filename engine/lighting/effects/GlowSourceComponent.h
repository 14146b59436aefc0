#pragma once
// A scene object that draws a glow sprite around its position (class 122).
// While it runs it owns an entry of the glow manager: taken when it starts,
// rewritten after each activity change and on every transform change, and
// released when it stops.
//
// Stored after the toggleable component's fields: the packed colour
// (transferPackedColor), then the size.
//
// Main thread only.

#include <cstdint>

#include "math/Color.h"
#include "objects/entities/ToggleableComponent.h"

namespace engine {

// The size of a new glow source, in world units.
constexpr float kGlowDefaultSize = 1.0f;

class GlowSourceComponent final : public ToggleableComponent {
public:
    GlowSourceComponent(MemoryLabel label, int32_t mode);
    ~GlowSourceComponent() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    void resetToDefaults() override;
    // Ends in updateActiveState; then pushes unless bit 0 of `mode` is set.
    void finishSetup(int32_t mode) override;
    void startRunning() override;
    void stopRunning() override;

    // Writes the entry (nothing without one): the world position, the colour,
    // the size and the entity's layer bit.
    void pushToManager();

    const ColorRGBA32& color() const { return color_; }
    void setColor(const ColorRGBA32& color) { color_ = color; }
    float size() const { return size_; }
    void setSize(float size) { size_ = size; }
    // 0 while the source has no entry.
    int32_t glowId() const { return glowId_; }

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    template <typename Kind>
    void transferFields(Kind& kind);

    ColorRGBA32 color_{128, 128, 128, 255};
    float size_ = kGlowDefaultSize;
    int32_t glowId_ = 0;
};

// A marker that scenes may hold on a camera (class 125, no fields). Glows are
// drawn for every camera, so nothing reads it.
class GlowCameraLayer final : public ToggleableComponent {
public:
    GlowCameraLayer(MemoryLabel label, int32_t mode);
    ~GlowCameraLayer() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();
};

void registerGlowSourceComponentClass();
void registerGlowCameraLayerClass();

}  // namespace engine
