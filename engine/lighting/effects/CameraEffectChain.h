#pragma once
// A camera's image effects: two ordered lists of callbacks (those that run
// after the opaque geometry and those that run at the end of the frame) and
// the two temporary targets between them. Each effect reads the previous
// result and writes a temporary target, the last one the stage's destination.
// The camera keeps its chain in its render-path data and runs a stage when
// its render path says so.
//
// Main thread only.

#include <cstdint>

#include "core/containers/DynamicArray.h"

namespace engine {

class EntityComponent;
class RenderTargetTexture;
class TextureBase;
struct ShaderPassContext;

using CameraEffectCallback = void (*)(EntityComponent* component, TextureBase* source, TextureBase* destination);

struct CameraEffectEntry {
    EntityComponent* component = nullptr;
    CameraEffectCallback callback = nullptr;
    // The effect turns a high-range image into a low-range one.
    uint8_t toneMapping = 0;
    // The effect runs after the opaque geometry instead of at the end.
    uint8_t opaqueStage = 0;
};

// Flags of CameraEffectChain::run.
constexpr uint32_t kEffectStageCopyWhenEmpty = 0x1;
constexpr uint32_t kEffectStageOpaque = 0x2;
constexpr uint32_t kEffectStageKeepSource = 0x4;
constexpr uint32_t kEffectStageHighRange = 0x8;

// The name the chain's temporary targets carry.
constexpr const char* kEffectTargetName = "Camera effect target";

class CameraEffectChain {
public:
    CameraEffectChain() = default;
    CameraEffectChain(const CameraEffectChain&) = delete;
    CameraEffectChain& operator=(const CameraEffectChain&) = delete;
    // Gives the targets back to the pool.
    ~CameraEffectChain();

    // Drops an entry of the same component and callback from both lists, then
    // adds the entry to its stage's list after the last entry whose component
    // comes no later on its entity (at the front when none does).
    void add(const CameraEffectEntry& entry);
    void remove(const CameraEffectEntry& entry);
    bool empty() const { return opaqueEffects.empty() && finalEffects.empty(); }

    // Runs one stage into the destination (null: the back buffer).
    void run(ShaderPassContext& context, TextureBase* destination, uint32_t flags);

    RenderTargetTexture* getSourceTarget() const { return sourceTarget; }
    // The texture the final stage reads.
    RenderTargetTexture* selectStageSource(bool copyWhenEmpty, bool keepSource) const;
    // Takes the intermediate targets from the pool (nothing without effects
    // unless forced; reported once without render-texture support).
    void prepareTargets(bool force, bool highRange, int32_t antialiasing);
    // A new low-range temporary in place of the target, which goes back to the pool.
    RenderTargetTexture* replaceWithLowRangeTarget(RenderTargetTexture* target);
    // Both targets back to the pool.
    void releaseTargets();

    DynamicArray<CameraEffectEntry> opaqueEffects{kMemSmallArray};
    DynamicArray<CameraEffectEntry> finalEffects{kMemSmallArray};
    RenderTargetTexture* sourceTarget = nullptr;
    RenderTargetTexture* secondTarget = nullptr;
    TextureBase* outputTarget = nullptr;
};

// The component's position in its entity's component list; -1 without one.
int32_t componentIndexOnEntity(const EntityComponent* component);

}  // namespace engine
