#pragma once
// The process-wide table of lens flares. Every emitter (flare sources, lights
// with a flare asset) owns one entry from allocateEntry to releaseEntry and
// rewrites it on every change. Each camera that carries a running flare layer
// has one fade value (0..1) per entry; updateOcclusion moves the current
// camera's fades towards 1 for flares in view and unoccluded, towards 0
// otherwise, with ray casts on the job workers; render (FlareRendering.cpp)
// draws what has faded in.
//
// Threads: the main thread. The occlusion jobs read the entries and write
// their own fade slots only, and updateOcclusion waits for them, so no entry
// changes while they run. Memory: the manager, its entries and fade lists use
// kMemManagers; per-frame records kMemFrame.

#include <cstdint>
#include <map>

#include "core/containers/DynamicArray.h"
#include "core/memory/LabelAllocator.h"
#include "lighting/effects/FlareEntries.h"
#include "math/Color.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"

namespace engine {

class MaterialAsset;
struct ShaderPassContext;

// The fade speed a new entry and a reset flare source get (per second).
constexpr float kFlareDefaultFadeSpeed = 3.0f;
// The reach of the occlusion ray of a directional flare.
constexpr float kFlareDirectionalRayDistance = 1.0e10f;
// Used entries per occlusion job.
constexpr int32_t kFlareOcclusionGroupSize = 10;

struct FlareEntry {
    ColorRGBAf color{0.0f, 0.0f, 0.0f, 0.0f};
    Vector3 position{0.0f, 0.0f, 0.0f};  // world position, or world direction when directional
    InstanceId flare = 0;                // the flare asset
    uint32_t layerMask = ~0u;            // the emitter's layer bit
    uint32_t ignoreLayers = ~0u;         // layers the occlusion ray passes through
    float brightness = 0.0f;
    float fadeSpeed = kFlareDefaultFadeSpeed;
    bool directional = false;
    bool used = false;
};

// What the flare manager needs of one camera; the renderer fills it from its
// camera component (the lighting does not link the cameras).
struct FlareCameraView {
    const void* camera = nullptr;  // the camera component: the key of its fade list
    Vector3 position{0.0f, 0.0f, 0.0f};
    float nearClip = 0.3f;
    float farClip = 1000.0f;
    bool worldSpace = false;  // the camera renders to a stereo display
    // The viewport point of a world point: x and y 0..1 across the camera's
    // rectangle, z the distance along the view direction. Main thread.
    Vector3 (*worldToViewportPoint)(const void* camera, const Vector3& world) = nullptr;
    // When set, the same conversion as plain values the occlusion jobs carry
    // out themselves (worldToViewportPoint is then not called): the world to
    // clip matrix, the camera to world matrix, the rounded pixel viewport
    // {x, y, width, height} the clip space maps onto and the camera's pixel
    // rectangle the viewport point is measured across.
    bool hasViewportMapping = false;
    Matrix4x4 worldToClip;
    Matrix4x4 cameraToWorld;
    int32_t pixelViewport[4] = {0, 0, 0, 0};
    float pixelRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// The viewport point of `world` through the view's mapping (any thread).
Vector3 flareViewportPoint(const FlareCameraView& view, const Vector3& world);

class FlareManager final : public FlareEntries {
public:
    FlareManager();
    ~FlareManager();

    // The first unused entry, its fade 0 in every camera list; else a new
    // entry {position 0, no flare, all-ones masks, brightness 0, the default
    // fade speed, not directional, used} with a 0 appended to every list.
    int32_t allocateEntry() override;
    void setEntry(int32_t index, InstanceId flareAsset, const Vector3& positionOrDirection, bool directional,
                  float brightness, const ColorRGBAf& color, float fadeSpeed, uint32_t layerBit,
                  uint32_t ignoreMask) override;
    // Clears `used`; the slot stays for the next allocation. Out of range: nothing.
    void releaseEntry(int32_t index) override;

    // The camera's fade list, emptied and refilled with one 0 per entry.
    void addCamera(const void* camera);
    void removeCamera(const void* camera);
    // The camera's fades (one per entry), null when it has no list.
    const float* cameraFades(const void* camera) const;

    // One job per group of at most kFlareOcclusionGroupSize used entries,
    // waited for before returning. Nothing when the camera has no list.
    // With the view's mapping the jobs convert the flares' points themselves;
    // without, the main thread converts them first.
    void updateOcclusion(const FlareCameraView& camera);
    // Draws the camera's visible flares over the current target for the view
    // matrix `view` (FlareRendering.cpp): first updateOcclusion, then one
    // geometry job per flare and one draw per run of equal textures, the
    // texture set in `context`'s properties. The device's world and view
    // matrices are restored. Nothing without the flare material, a camera,
    // entries or the camera's fades.
    void render(const Matrix4x4& view, const FlareCameraView* camera, ShaderPassContext& context);

    const DynamicArray<FlareEntry>& entries() const { return entries_; }
    int32_t entryCount() const { return entries_.size(); }
    MaterialAsset*& flareMaterial() { return flareMaterial_; }

private:
    using FadeList = DynamicArray<float>;
    using FadeMap = std::map<const void*, FadeList, std::less<const void*>,
                             LabelAllocator<std::pair<const void* const, FadeList>, kMemManagers>>;
    FadeList* findFades(const void* camera);

    DynamicArray<FlareEntry> entries_;
    // Beside the entries: 1 per used entry, and how many there are, so the
    // allocation's search and the occlusion walk read bytes, not entries.
    DynamicArray<uint8_t> usedFlags_;
    int32_t usedCount_ = 0;
    FadeMap cameraFades_;
    MaterialAsset* flareMaterial_ = nullptr;
};

// Creates the manager on first use and installs it as the emitters' flare
// entries (FlareEntries.h) whenever that slot is empty. Main thread.
FlareManager* getOrCreateFlareManager();
// The manager when it exists, else null.
FlareManager* findFlareManager();
// Frees the entries, the fade lists and the manager, and uninstalls it.
void destroyFlareManager();

// The frame delta the fades advance by: the time keeper's frame delta while
// the engine runs its world (the global mode flag), else 1.
float flareFadeDeltaTime();

}  // namespace engine
