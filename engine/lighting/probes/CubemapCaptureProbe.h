#pragma once
// A reflection probe (class 215): a box around the entity's position and the
// texture that shows the scene from that point (a cube map, or a flat texture
// for the card type), with the settings of the hidden camera that captures it
// at run time. While it runs it is registered with the probe manager, which
// schedules its captures, keeps its table entries and stores finished
// captures into it.
//
// Stored (version 2) after the toggleable component's fields: six int32
// values (type, mode, refresh mode, time slicing, resolution, reserved), box
// size and offset, near, far and shadow distances, the clear mode, the clear
// colour, the culling mask (a bit-mask record), intensity, blend distance,
// four bytes (hdr, box projection, reserved, occlusion culling), the 16-bit
// importance aligned after it, then the custom and baked texture references.
// Version 1 stored the intensity in gamma space.
//
// Main thread only.

#include <cstdint>

#include "math/Color.h"
#include "math/Vector3.h"
#include "objects/entities/ToggleableComponent.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

class RenderTargetTexture;
class TextureBase;
struct ProbeRenderContext;

enum ProbeType : int32_t { probeTypeCube = 0, probeTypeCard = 1 };
enum ProbeMode : int32_t { probeModeBaked = 0, probeModeLive = 1, probeModeCustom = 2 };
enum ProbeRefreshMode : int32_t { refreshOnStart = 0, refreshEachFrame = 1, refreshByCall = 2 };
enum ProbeTimeSlicing : int32_t { sliceFacesTogether = 0, sliceFaceByFace = 1, sliceNone = 2 };

constexpr int32_t kProbeDefaultResolution = 128;
constexpr int32_t kProbeMinimumResolution = 2;
constexpr float kProbeDefaultBoxEdge = 10.0f;
constexpr float kProbeDefaultNear = 0.3f;
constexpr float kProbeDefaultFar = 1000.0f;
constexpr float kProbeDefaultShadowDistance = 100.0f;
// The smallest near distance, and the smallest gap between near and far; the
// card capture also raises its world scales to at least the first.
constexpr float kProbeMinimumNear = 0.01f;
constexpr float kProbeMinimumClipGap = 0.01f;
constexpr int32_t kProbeDefaultClearMode = 1;
constexpr int32_t kProbeAllFaces = 63;
// The render-target sizes a capture is clamped into, with a warning.
constexpr int32_t kProbeSmallestTarget = 16;
constexpr int32_t kProbeLargestTarget = 2048;
// The stamp before the first capture.
constexpr int32_t kProbeNeverFinished = -9999;

// The decode vector shaders use for a probe texture: (m, 1, 0, 0), m the
// intensity (through gammaToLinear in linear colour space); without a texture
// (1, 1, 0, 0).
void probeDecodeValues(const TextureBase* texture, float intensity, float out[4]);

class CubemapCaptureProbe final : public ToggleableComponent {
public:
    CubemapCaptureProbe(MemoryLabel label, int32_t mode);
    ~CubemapCaptureProbe() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    void resetToDefaults() override;
    // The repairs of a loaded probe: resolution at least 2, the reserved value
    // and importance at least 0, the clip distances, shadow distance,
    // intensity and blend distance; nothing is reported.
    void checkConsistency();
    // The base set-up (which starts or stops the probe), then the probe's
    // activation: the capture request of a live probe and the HDR check.
    void finishSetup(int32_t mode) override;
    void startRunning() override;
    void stopRunning() override;

    // The texture the probe shows, by mode (see the source); an unknown mode
    // is reported and gives none.
    ObjectReference getTexture() const;
    TextureBase* resolveTexture() const;
    void getDecodeValues(float out[4]) const;
    bool isFinishedRendering(int32_t stamp) const { return lastFinishedFrame_ >= stamp; }

    Vector3 getHalfExtents() const;
    // Centred on the transform position plus the box offset; never rotated or scaled.
    void getWorldBounds(Vector3& centre, Vector3& extents) const;
    // The transform position (zero without a transform).
    Vector3 getWorldPosition() const;

    // Queues a capture; returns the frame count of the accepted request (the
    // previous stamp while one is pending and force is false).
    int32_t renderFaces(int32_t timeSlicing, RenderTargetTexture* target, bool force);
    // A capture texture of the probe's type, size and colour format; sizes
    // outside 16..2048 are clamped with a warning. Owned by the caller.
    RenderTargetTexture* createRenderTarget(bool mipmaps);
    // Copies the context's capture into the target texture or the probe's own
    // realtime texture and marks the capture finished.
    void storeCapture(ProbeRenderContext& context);
    void releaseRealtimeTexture();
    void onSettingsChanged();

    // Script setters.
    void setResolution(int32_t value) { resolution_ = value; }
    void setTimeSlicing(int32_t value) { timeSlicing_ = value; }
    void setMode(int32_t value);
    void setRefreshMode(int32_t value);
    void setBakedTexture(TextureBase* texture);
    void setCustomTexture(TextureBase* texture);
    void setImportance(int16_t value);

    int32_t type() const { return type_; }
    int32_t mode() const { return mode_; }
    int32_t refreshMode() const { return refreshMode_; }
    int32_t timeSlicing() const { return timeSlicing_; }
    int32_t resolution() const { return resolution_; }
    int32_t reservedValue() const { return reservedValue_; }
    const Vector3& boxSize() const { return boxSize_; }
    const Vector3& boxOffset() const { return boxOffset_; }
    float nearClip() const { return nearClip_; }
    float farClip() const { return farClip_; }
    float shadowDistance() const { return shadowDistance_; }
    int32_t clearMode() const { return clearMode_; }
    const ColorRGBAf& clearColor() const { return clearColor_; }
    uint32_t cullingMask() const { return cullingMask_; }
    float intensity() const { return intensity_; }
    float blendDistance() const { return blendDistance_; }
    bool hdr() const { return hdr_ != 0; }
    bool boxProjection() const { return boxProjection_ != 0; }
    bool occlusionCullingOn() const { return occlusionCullingOn_ != 0; }
    int16_t importance() const { return importance_; }
    const ObjectReference& customTexture() const { return customTexture_; }
    const ObjectReference& bakedTexture() const { return bakedTexture_; }

    // Plain setters for tools and tests; no repairs, no requests.
    void setType(int32_t value) { type_ = value; }
    void setBox(const Vector3& size, const Vector3& offset) {
        boxSize_ = size;
        boxOffset_ = offset;
    }
    void setClipPlanes(float nearClip, float farClip) {
        nearClip_ = nearClip;
        farClip_ = farClip;
    }
    void setShadowDistance(float value) { shadowDistance_ = value; }
    void setClearMode(int32_t value) { clearMode_ = value; }
    void setClearColor(const ColorRGBAf& value) { clearColor_ = value; }
    void setCullingMask(uint32_t value) { cullingMask_ = value; }
    void setIntensity(float value) { intensity_ = value; }
    void setBlendDistance(float value) { blendDistance_ = value; }
    void setHdr(bool value) { hdr_ = value ? 1 : 0; }
    void setBoxProjection(bool value) { boxProjection_ = value ? 1 : 0; }
    void setOcclusionCullingOn(bool value) { occlusionCullingOn_ = value ? 1 : 0; }
    void setReservedValue(int32_t value) { reservedValue_ = value; }

    // Run-time state the manager drives.
    bool renderPending() const { return renderPending_ != 0; }
    void setRenderPending(bool value) { renderPending_ = value ? 1 : 0; }
    int32_t lastFinishedFrame() const { return lastFinishedFrame_; }
    int32_t renderStamp() const { return renderStamp_; }
    int32_t tableSlot() const { return tableSlot_; }
    void setTableSlot(int32_t slot) { tableSlot_ = slot; }
    RenderTargetTexture* realtimeTexture() const { return realtimeTexture_; }
    bool realtimeTextureValid() const { return realtimeTextureValid_ != 0; }
    ProbeRenderContext* renderContext() const { return renderContext_; }
    void setRenderContext(ProbeRenderContext* context) { renderContext_ = context; }
    // Null when the reference no longer resolves to a render texture.
    RenderTargetTexture* resolveTargetTexture() const;
    bool captureDirty() const { return captureDirty_ != 0; }
    void clearCaptureDirty() { captureDirty_ = 0; }

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;

private:
    template <typename Kind>
    void transferFields(Kind& kind);
    void destroyRealtimeTexture();
    void rewriteTextureEntry();

    int32_t type_ = probeTypeCube;
    int32_t mode_ = probeModeBaked;
    int32_t refreshMode_ = refreshOnStart;
    int32_t timeSlicing_ = sliceFacesTogether;
    int32_t resolution_ = kProbeDefaultResolution;
    int32_t reservedValue_ = 0;
    Vector3 boxSize_{kProbeDefaultBoxEdge, kProbeDefaultBoxEdge, kProbeDefaultBoxEdge};
    Vector3 boxOffset_{0.0f, 0.0f, 0.0f};
    float nearClip_ = kProbeDefaultNear;
    float farClip_ = kProbeDefaultFar;
    float shadowDistance_ = kProbeDefaultShadowDistance;
    int32_t clearMode_ = kProbeDefaultClearMode;
    ColorRGBAf clearColor_{};
    uint32_t cullingMask_ = 0xFFFFFFFFu;
    float intensity_ = 1.0f;
    float blendDistance_ = 1.0f;
    uint8_t hdr_ = 1;
    uint8_t boxProjection_ = 0;
    uint8_t reservedFlag_ = 0;
    uint8_t occlusionCullingOn_ = 1;
    int16_t importance_ = 1;
    ObjectReference customTexture_;
    ObjectReference bakedTexture_;

    uint8_t renderPending_ = 0;
    uint8_t realtimeTextureValid_ = 0;
    uint8_t captureDirty_ = 1;
    int32_t lastFinishedFrame_ = kProbeNeverFinished;
    int32_t renderStamp_ = -1;
    int32_t tableSlot_ = -1;
    RenderTargetTexture* realtimeTexture_ = nullptr;
    ProbeRenderContext* renderContext_ = nullptr;
    ObjectReference targetTexture_;
};

void registerCubemapCaptureProbeClass();

}  // namespace engine
