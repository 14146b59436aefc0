#pragma once
// A light in a scene (class 108): a small component that owns a reference to
// its LightSharedData, keeps that record up to date when the light is loaded,
// enabled, moved or edited, keeps itself in the active-light list while it
// runs and feeds a glow entry and a flare entry.
//
// Copy on write: every write to a light parameter (setters, script writes,
// reading transfers) first makes the record unique, so render code holding the
// old record keeps its values. To refresh is: make unique, updateDerived,
// updateGlowEntry, updateFlareEntry.
//
// Threads: the main thread. Memory: the record uses the component's label.

#include <cstdint>

#include "lighting/lights/ActiveLightList.h"
#include "lighting/lights/LightSharedData.h"
#include "objects/entities/ToggleableComponent.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

class TextureBase;

class LightComponent final : public ToggleableComponent {
public:
    LightComponent(MemoryLabel label, int32_t mode);
    ~LightComponent() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static ReflectedObject* create(MemoryLabel label, int32_t mode);
    static void registerClass();

    // The record, private to this light afterwards.
    LightSharedData* makeSharedDataUnique();
    const LightSharedData& sharedData() const { return *sharedData_; }
    LightSharedData* sharedDataPointer() const { return sharedData_; }

    void setLightType(int32_t type);
    void setColor(const ColorRGBAf& color);
    // Clamped to 0..kLightMaxIntensity.
    void setIntensity(float intensity);
    void setSpotAngle(float angle);
    void setCookieSize(float size);
    // Null for none; nothing when it is the texture already referenced.
    void setCookieTexture(TextureBase* texture);
    void setCookieTextureId(InstanceId id);
    // Nothing when unchanged.
    void setFlareAssetId(InstanceId id);
    void setGlowEnabled(bool enabled);
    LightSharedData* setShadowType(int32_t type);
    void setBakeIndex(int32_t index);
    // The animated range: values not above the floor become 0; then refresh.
    void setRange(float range);
    void setScale(float value) { scale_ = value; }

    float getRange() const { return sharedData_->getEffectiveRange(); }
    InstanceId flareAssetId() const { return flareAsset_.instanceId; }
    float scale() const { return scale_; }
    int32_t glowId() const { return glowId_; }
    int32_t flareHandle() const { return flareHandle_; }
    ActiveLightNode& activeListNode() { return listNode_; }
    bool isListed() const { return listNode_.next != nullptr; }

    void refresh();
    void checkConsistency();
    void updateGlowEntry();
    void updateFlareEntry();
    void onTransformChanged();

    void resetToDefaults() override;
    void finishSetup(int32_t mode) override;
    void startRunning() override;
    void stopRunning() override;

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;

private:
    template <typename Kind>
    void transferFields(Kind& kind);
    void copyTransform();
    bool entityActive() const;
    void releaseSharedData();

    ActiveLightNode listNode_;
    LightSharedData* sharedData_ = nullptr;
    ObjectReference flareAsset_;
    float scale_ = 1.0f;
    int32_t glowId_ = 0;
    int32_t flareHandle_ = -1;
};

void registerLightComponentClass();

}  // namespace engine
