#pragma once
// A scene object that emits a lens flare (class 123). While it runs it owns
// an entry of the flare manager: taken when it starts, rewritten after each
// activity change, on every transform change and from every setter, and
// released when it stops. A directional source stands for a light at infinity
// along its forward axis.
//
// Stored after the toggleable component's fields: the flare reference, the
// colour, brightness, fade speed, the ignored layers (a bit-mask record) and
// the directional flag, aligned after it.
//
// Main thread only.

#include <cstdint>

#include "math/Color.h"
#include "objects/entities/ToggleableComponent.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

class FlareAsset;

// The layers the occlusion ray of a new source passes through (layers 1 and 2).
constexpr uint32_t kFlareSourceDefaultIgnoreLayers = 6;

class FlareSourceComponent final : public ToggleableComponent {
public:
    FlareSourceComponent(MemoryLabel label, int32_t mode);
    ~FlareSourceComponent() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    void resetToDefaults() override;
    // Ends in updateActiveState; then pushes unless bit 0 of `mode` is set.
    void finishSetup(int32_t mode) override;
    void startRunning() override;
    void stopRunning() override;

    // Writes the entry (nothing without one): the world position or, when
    // directional, the forward axis; the entity's layer bit; the fields.
    void pushToManager();

    // Each stores, then pushes when the source has an entry.
    void setBrightness(float brightness);
    void setFadeSpeed(float speed);
    void setColor(const ColorRGBAf& color);
    void setFlare(FlareAsset* flare);

    FlareAsset* getFlare() const;
    InstanceId flareId() const { return flare_.instanceId; }
    const ColorRGBAf& color() const { return color_; }
    float brightness() const { return brightness_; }
    float fadeSpeed() const { return fadeSpeed_; }
    uint32_t ignoreLayers() const { return ignoreLayers_; }
    void setIgnoreLayers(uint32_t mask) { ignoreLayers_ = mask; }
    bool directional() const { return directional_; }
    void setDirectional(bool value) { directional_ = value; }
    int32_t flareHandle() const { return flareHandle_; }

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;

private:
    template <typename Kind>
    void transferFields(Kind& kind);

    ObjectReference flare_;
    ColorRGBAf color_{1.0f, 1.0f, 1.0f, 0.0f};
    float brightness_ = 1.0f;
    float fadeSpeed_;
    uint32_t ignoreLayers_ = kFlareSourceDefaultIgnoreLayers;
    bool directional_ = false;
    int32_t flareHandle_ = -1;
};

// A marker on a camera's entity: while it runs, that camera keeps flare
// fades and draws flares (class 124; no fields of its own). The entity must
// hold a camera.
class FlareCameraLayer final : public ToggleableComponent {
public:
    FlareCameraLayer(MemoryLabel label, int32_t mode);
    ~FlareCameraLayer() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    void startRunning() override;
    void stopRunning() override;

private:
    // The camera component whose fades this layer added, null when none.
    const void* camera_ = nullptr;
};

void registerFlareSourceComponentClass();
void registerFlareCameraLayerClass();

}  // namespace engine
