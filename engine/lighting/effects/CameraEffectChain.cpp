/*
 * Keeps a camera's image effects ordered by their components' places on the entity and runs one
 * stage of them as a chain of draws from target to target. prepareTargets takes the source and
 * second targets from the pool; an opaque-stage run reads the first and may leave its result in
 * the second; the final-stage run reads whichever holds the image, then gives both back. While a
 * stage runs, the global blit state names its source and the current destination, and the earlier
 * values are restored at the end.
 */
#include "lighting/effects/CameraEffectChain.h"

#include "core/log/Report.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/TextureBase.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/effects/TextureBlitting.h"
#include "objects/entities/EntityComponent.h"
#include "objects/entities/GameEntity.h"

namespace engine {

namespace {

constexpr int32_t kCameraSized = -1;
constexpr int32_t kWithDepth = 2;
constexpr int32_t kNoDepth = 0;

// The flags take no part in the match, so an entry is found even when its opaqueStage or
// toneMapping differs from when it was added.
bool sameEffect(const CameraEffectEntry& a, const CameraEffectEntry& b) {
    return a.component == b.component && a.callback == b.callback;
}

void removeFrom(DynamicArray<CameraEffectEntry>& list, const CameraEffectEntry& entry) {
    // Walking from the back keeps the indices still to visit valid when an erase shifts later
    // entries down.
    for (int32_t i = list.size() - 1; i >= 0; --i) {
        if (sameEffect(list[i], entry)) list.erase(list.begin() + i);
    }
}

RenderTargetTexture* takeTemporary(int32_t depthMode, bool highRange, int32_t antialiasing) {
    TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (pool == nullptr || device == nullptr) return nullptr;
    const int32_t format = highRange ? device->getDefaultHdrRenderTargetFormat() : device->getDefaultRenderTargetFormat();
    RenderTargetTexture* texture = pool->getTemporary(kCameraSized, kCameraSized, depthMode, format, 0, 0,
                                                      pool->defaultStereoUsage(), antialiasing);
    if (texture != nullptr) {
        TextureBase::setTexelSizeSign(texture, true);
        texture->setName(kEffectTargetName);
    }
    return texture;
}

// Clears the caller's pointer even when the pool is gone, so a second call on the same variable
// does nothing. Other copies of the pointer are not cleared.
void giveBack(RenderTargetTexture*& texture) {
    if (texture == nullptr) return;
    if (TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool()) pool->release(texture);
    texture = nullptr;
}

// After a stage into a texture, later drawing keeps the camera's depth: the
// active colour surface is bound again with the source's depth surface when
// that depth is not the active one but has its size and sample count.
void rebindSourceDepth(GraphicsDevice& device, const GpuCaps& caps, RenderTargetTexture* stageDestination,
                       SurfaceHandle sourceDepth) {
    if (stageDestination == nullptr || sourceDepth == nullptr) return;
    SurfaceHandle activeDepth = nullptr;
    device.getActiveDepthSurface(&activeDepth);
    // The active depth stands in for the active colour it was bound with: only a source depth of
    // the same size and sample count is paired with that colour. A target without depth stays as
    // it is.
    if (activeDepth == nullptr || activeDepth == sourceDepth || activeDepth->width != sourceDepth->width ||
        activeDepth->height != sourceDepth->height || activeDepth->samples != sourceDepth->samples) {
        return;
    }
    SurfaceHandle color = nullptr;
    device.getActiveColorSurface(&color, 0);
    if (color != nullptr && color->samples > 1 && caps.kind1DepthResolveA && caps.kind1DepthResolveB) {
        resolveAntialiasedSurfaces(color, sourceDepth);
    }
    setRenderTargets(1, &color, sourceDepth, stageDestination, 0, -1, 0, 0);
}

bool anyToneMapping(const DynamicArray<CameraEffectEntry>& list) {
    for (const CameraEffectEntry& entry : list) {
        if (entry.toneMapping != 0) return true;
    }
    return false;
}

}  // namespace

int32_t componentIndexOnEntity(const EntityComponent* component) {
    if (component == nullptr || component->getEntity() == nullptr) return -1;
    return component->getEntity()->indexOfComponent(component);
}

CameraEffectChain::~CameraEffectChain() { releaseTargets(); }

void CameraEffectChain::add(const CameraEffectEntry& entry) {
    removeFrom(opaqueEffects, entry);
    removeFrom(finalEffects, entry);
    DynamicArray<CameraEffectEntry>& list = entry.opaqueStage != 0 ? opaqueEffects : finalEffects;
    // Equal places go after the entries already there, so several callbacks of one component run
    // in the order they were added. With places 1 and 3 in the list, an entry at 2 fails against
    // 3, passes against 1 and goes in at index 1. A component without an entity counts as -1 and
    // lands ahead of those that have one.
    const int32_t index = componentIndexOnEntity(entry.component);
    int32_t at = 0;
    for (int32_t i = list.size() - 1; i >= 0; --i) {
        if (componentIndexOnEntity(list[i].component) <= index) {
            at = i + 1;
            break;
        }
    }
    list.insert(list.begin() + at, entry);
}

void CameraEffectChain::remove(const CameraEffectEntry& entry) {
    removeFrom(opaqueEffects, entry);
    removeFrom(finalEffects, entry);
}

// Gives the second target when the opaque stage leaves its image there: opaque effects exist, and
// either the copy is asked for or final effects exist and the source is not kept. run makes the
// same choice in readsSecond, so the two must change together.
RenderTargetTexture* CameraEffectChain::selectStageSource(bool copyWhenEmpty, bool keepSource) const {
    if (opaqueEffects.empty()) return sourceTarget;
    if (!copyWhenEmpty && (finalEffects.empty() || keepSource)) return sourceTarget;
    return secondTarget;
}

void CameraEffectChain::prepareTargets(bool force, bool highRange, int32_t antialiasing) {
    if (empty() && !force) return;
    if (getGpuCaps()->renderTextureSupport == 0) {
        static bool reported = false;
        if (!reported) {
            reported = true;
            reportError("Image effects need render textures, which this device does not support", 0, __FILE__,
                        __LINE__, kReportError, 0);
        }
        return;
    }
    // Both pointers are simply overwritten, so the chain must hold no targets at this point;
    // releaseTargets, which ends a final-stage run, leaves it that way.
    sourceTarget = takeTemporary(kWithDepth, highRange, antialiasing);
    // This target receives the last opaque effect's result, which is already low range if one of
    // those effects tone maps.
    secondTarget = takeTemporary(kNoDepth, highRange && !anyToneMapping(opaqueEffects), antialiasing);
}

RenderTargetTexture* CameraEffectChain::replaceWithLowRangeTarget(RenderTargetTexture* target) {
    if (target == nullptr) return nullptr;
    // The replacement is taken before the old target goes back, and both comparisons come before
    // giveBack, which clears the parameter they read.
    RenderTargetTexture* fresh = takeTemporary(kNoDepth, false, 1);
    const bool wasSource = target == sourceTarget;
    const bool wasSecond = target == secondTarget;
    giveBack(target);
    if (wasSource) sourceTarget = fresh;
    if (wasSecond) secondTarget = fresh;
    return fresh;
}

void CameraEffectChain::releaseTargets() {
    // outputTarget owns nothing, so it is cleared first if it names a target about to go back.
    // When both members name one texture, clearing the second keeps it from being released twice.
    if (outputTarget == secondTarget || outputTarget == sourceTarget) outputTarget = nullptr;
    if (secondTarget == sourceTarget) secondTarget = nullptr;
    giveBack(sourceTarget);
    giveBack(secondTarget);
}

void CameraEffectChain::run(ShaderPassContext& context, TextureBase* destination, uint32_t flags) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    const GpuCaps* caps = getGpuCaps();
    if (device == nullptr || caps->renderTextureSupport == 0) return;
    outputTarget = getActiveRenderTargetTexture(0);
    const bool copyWhenEmpty = (flags & kEffectStageCopyWhenEmpty) != 0;
    const bool opaqueStage = (flags & kEffectStageOpaque) != 0;
    const bool keepSource = (flags & kEffectStageKeepSource) != 0;
    bool highRange = (flags & kEffectStageHighRange) != 0;

    TextureBase* source = nullptr;
    TextureBase* stageDestination = destination;
    if (opaqueStage) {
        source = sourceTarget;
        if ((!finalEffects.empty() && !keepSource) || copyWhenEmpty) stageDestination = secondTarget;
    } else {
        const bool readsSecond = !opaqueEffects.empty() && (!finalEffects.empty() || copyWhenEmpty) &&
                                 (!keepSource || copyWhenEmpty);
        source = readsSecond ? static_cast<TextureBase*>(secondTarget) : sourceTarget;
    }

    BlitEffectState& global = blitEffectState();
    // Saved whole, so a run started inside another effect's callback leaves the outer run's state
    // as it was.
    const BlitEffectState saved = global;
    global.source = source;
    global.destination = stageDestination;
    DynamicArray<CameraEffectEntry> entries(kMemSmallArray);
    // The loop works on a copy, so a callback that adds or removes effects changes later runs and
    // not this one.
    entries = opaqueStage ? opaqueEffects : finalEffects;

    DynamicArray<RenderTargetTexture*> temporaries(kMemSmallArray);
    RenderTargetTexture* spare = nullptr;
    bool drew = false;
    TextureBase* current = source;
    RenderTargetTexture* sourceTexture = asRenderTargetTexture(source);
    const SurfaceHandle sourceDepth =
        sourceTexture != nullptr && sourceTexture->ensureCreated() ? sourceTexture->depthSurface() : nullptr;
    for (int32_t i = 0; i < entries.size(); ++i) {
        const CameraEffectEntry& entry = entries[i];
        // True for at most one effect of the run: the first tone-mapping one while the image is
        // still high range. highRange goes false with it.
        const bool endsHighRange = highRange && entry.toneMapping != 0;
        TextureBase* output = stageDestination;
        if (i + 1 < entries.size()) {
            if (endsHighRange) highRange = false;
            // Targets alternate. With plain effects A, B and C from source S to destination D, A
            // writes a new T and frees S as the spare; B reads T and writes S; C reads S and
            // writes D, so three effects need one temporary. A tone-mapping effect takes a new
            // low-range target instead, as the spare may be high range.
            if (spare != nullptr && !endsHighRange) {
                output = spare;
                spare = nullptr;
            } else {
                RenderTargetTexture* made = takeTemporary(kNoDepth, highRange, 1);
                if (made != nullptr) temporaries.push_back(made);
                output = made;
            }
        } else if (endsHighRange) {
            highRange = false;
        }
        RenderTargetTexture* outputTexture = asRenderTargetTexture(output);
        SurfaceHandle color = nullptr;
        SurfaceHandle depth = nullptr;
        global.insideCallback = true;
        global.destination = output;
        const bool bound = getTargetSurfaces(outputTexture, &color, &depth);
        if (bound) {
            if (output == stageDestination && copyWhenEmpty && caps->kind1DepthResolveA && caps->kind1DepthResolveB) {
                resolveAntialiasedSurfaces(color, depth);
            }
            // What the effect draws over needs no old contents, except a
            // built-in surface's and the stage destination's; the depth is
            // kept where it is the camera's.
            if (output != stageDestination && color != nullptr && color->builtIn == 0) {
                device->discardSurfaceContents(&color);
            }
            if (depth != nullptr) {
                if (sourceDepth != nullptr && (depth == sourceDepth || depth->builtIn != 0)) {
                    device->keepSurfaceContents(&depth);
                } else {
                    device->discardSurfaceContents(&depth);
                }
            }
            if (entry.callback != nullptr) entry.callback(entry.component, current, output);
            drew = true;
        }
        global.insideCallback = false;

        RenderTargetTexture* read = asRenderTargetTexture(current);
        // The stage destination must not become the spare: if a stage reads and writes one
        // texture, a middle effect would write into it and the last would read what it draws to.
        if (read != nullptr && read != asRenderTargetTexture(stageDestination)) {
            if (endsHighRange && (flags & kEffectStageHighRange) != 0) {
                // The high-range image is no longer read.
                for (int32_t k = 0; k < temporaries.size(); ++k) {
                    if (temporaries[k] == read) temporaries.erase(temporaries.begin() + k);
                }
                // Like the list above, the members drop the texture before giveBack, so the
                // release at the end of the stage cannot return it twice.
                if (read == sourceTarget) sourceTarget = nullptr;
                if (read == secondTarget) secondTarget = nullptr;
                giveBack(read);
            } else {
                TextureBase::setTexelSizeSign(read, true);
                spare = read;
            }
        }
        current = output;
    }

    // An empty final stage still brings the image to the destination when asked. An empty opaque
    // stage needs no copy, since the final stage then reads the source target.
    if (!opaqueStage && copyWhenEmpty && entries.empty()) {
        if (caps->kind1DepthResolveA && caps->kind1DepthResolveB) {
            RenderTargetTexture* target = asRenderTargetTexture(destination);
            if (target != nullptr && target->ensureCreated()) {
                resolveAntialiasedSurfaces(target->colorSurface(), target->depthSurface());
            }
        }
        blitToRenderTarget(context, source, destination);
        drew = true;
    }

    rebindSourceDepth(*device, *caps, asRenderTargetTexture(stageDestination), sourceDepth);

    if (drew) outputTarget = stageDestination;
    for (RenderTargetTexture* temporary : temporaries) {
        // A texture that is now one of the chain's targets stays with the chain and goes back
        // through releaseTargets.
        if (temporary == sourceTarget || temporary == secondTarget) continue;
        RenderTargetTexture* released = temporary;
        giveBack(released);
    }
    if (!opaqueStage) releaseTargets();
    global = saved;
}

}  // namespace engine
