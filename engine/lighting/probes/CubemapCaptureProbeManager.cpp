/*
 * Schedules and runs the captures of registered reflection probes and keeps the tables that
 * describe each probe by position, texture and decode vector. Each update queues the every-frame
 * probes, rebuilds the tables, then runs the immediate requests and at most one queued step. A
 * capture borrows a render context, a pair of textures shared by probes with equal settings, and
 * holds it from the first step until the finished result is stored or the probe unregisters. The
 * work that draws, filters or copies goes through replaceable hooks.
 */
#include "lighting/probes/CubemapCaptureProbeManager.h"

#include <algorithm>
#include <limits>
#include <new>

#include "app/settings/QualitySettings.h"
#include "app/settings/SettingsAccess.h"
#include "core/hash/SpookyHash.h"
#include "core/log/CallbackHub.h"
#include "core/memory/Memory.h"
#include "gfx/cubemaps/CubemapFiltering.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/TextureBase.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "lighting/probes/CubemapCaptureProbe.h"
#include "math/Matrix4x4.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypedResolve.h"
#include "objects/transform/TransformComponent.h"

namespace engine {

namespace {

// Set only between the create and destroy functions below, so callers of the getter must expect
// null outside that span.
CubemapCaptureProbeManager* gProbeManager = nullptr;
ProbeCaptureHooks gCaptureHooks;

// The device kind whose mip filtering depends on two capabilities.
constexpr int32_t kMipFilteringCapsDeviceKind = 8;
// The level has to be above this value: 20 fails, 21 passes.
constexpr int32_t kMipFilteringShaderLevel = 20;

// Hook adapter: the hook takes references, while the cube filter takes pointers.
int32_t defaultFilter(RenderTargetTexture& source, RenderTargetTexture& work, bool skipCopy, int32_t faceMask,
                      int32_t firstLevel, int32_t lastLevel, bool final) {
    return filterCubemap(&source, &work, skipCopy, faceMask, firstLevel, lastLevel, final);
}

// Blending a cube map with itself yields the same cube map, so the blend pass doubles as a copy.
bool defaultCopy(RenderTargetTexture& source, RenderTargetTexture& target) {
    return blendCubemaps(&source, &source, 1.0f, &target);
}

// Clears the caller's pointer before the object goes, so nothing reached during destruction can
// find a dying texture through it. Null is accepted, which makes a second call harmless.
void destroyTexture(RenderTargetTexture*& texture) {
    if (texture == nullptr) return;
    RenderTargetTexture* doomed = texture;
    texture = nullptr;
    destroyObject(doomed);
}

// Raises each component to at least 0.01, because the card axes are divided by it: a scale of 0 on
// x would otherwise divide by zero.
Vector3 worldScaleAtLeastNear(const TransformComponent& transform) {
    const Vector3 scale = transform.getApproximateWorldScale();
    return Vector3(std::max(scale.x, kProbeMinimumNear), std::max(scale.y, kProbeMinimumNear),
                   std::max(scale.z, kProbeMinimumNear));
}

// Gives null unless the probe has an entity, the entity has a transform and the transform belongs
// to a hierarchy. The card entries fall back to the identity matrix in that case.
TransformComponent* placedTransform(const CubemapCaptureProbe& probe) {
    GameEntity* entity = probe.getEntity();
    TransformComponent* transform = entity != nullptr ? entity->getTransform() : nullptr;
    return transform != nullptr && transform->hierarchy() != nullptr ? transform : nullptr;
}

void copy3(float out[3], const Vector3& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

}  // namespace

// Replaces the whole set at once: a slot left null in the new set drops the hook installed there
// before.
void installProbeCaptureHooks(const ProbeCaptureHooks& hooks) { gCaptureHooks = hooks; }

// Only filter and copy get defaults, so those two can be called without a test. The other hooks
// may still be null and each caller has to check them.
const ProbeCaptureHooks& getProbeCaptureHooks() {
    // The cube passes stand in for the slots nobody filled.
    static ProbeCaptureHooks resolved;
    // The one static object is refilled on each call, so a reference kept from an earlier call
    // also sees hooks installed before the latest call.
    resolved = gCaptureHooks;
    if (resolved.filter == nullptr) resolved.filter = &defaultFilter;
    if (resolved.copy == nullptr) resolved.copy = &defaultCopy;
    return resolved;
}

// Decides whether new capture textures get mip levels. Without device capabilities the answer is
// no; one device kind is judged by two capability flags, the others by shader level alone.
bool probeMipFilteringSupported() {
    const GpuCaps* caps = getGpuCaps();
    if (caps == nullptr) return false;
    GraphicsDevice* device = getMainGraphicsDevice();
    if (device != nullptr && device->rendererKind() == kMipFilteringCapsDeviceKind) {
        return caps->supportsRenderTextureMips && caps->supportsCubeRenderTextures;
    }
    return caps->shaderLevel > kMipFilteringShaderLevel;
}

// Draws the faces in the mask into the capture texture through the hook for the probe's type. With
// no texture, no hook or an unknown type nothing is drawn and nothing is reported, so the later
// steps still run.
void ProbeRenderContext::capture(CubemapCaptureProbe& probe, int32_t faceMask, bool useOcclusionCulling) {
    if (captureTexture == nullptr) return;
    const ProbeCaptureHooks& hooks = getProbeCaptureHooks();
    if (probe.type() == probeTypeCube) {
        if (hooks.renderCubeFaces != nullptr) hooks.renderCubeFaces(probe, *captureTexture, faceMask, useOcclusionCulling);
    } else if (probe.type() == probeTypeCard) {
        if (hooks.renderCard != nullptr) hooks.renderCard(probe, *captureTexture, faceMask, useOcclusionCulling);
    }
}

// A capture texture without mip levels has nothing to filter, so the call ends early. That is the
// normal path where mip filtering is unsupported.
void ProbeRenderContext::filter(bool skipCopy, int32_t faceMask, int32_t firstLevel, int32_t lastLevel, bool final) {
    if (captureTexture == nullptr || filterTexture == nullptr || !captureTexture->hasMipmaps()) return;
    getProbeCaptureHooks().filter(*captureTexture, *filterTexture, skipCopy, faceMask, firstLevel, lastLevel, final);
}

// ---- Manager ----

CubemapCaptureProbeManager::CubemapCaptureProbeManager() = default;

// Probes can outlive the manager, so their slots and context pointers are reset here; otherwise
// they would refer to tables and contexts that no longer exist.
CubemapCaptureProbeManager::~CubemapCaptureProbeManager() {
    for (CubemapCaptureProbe* probe : probes_) probe->setTableSlot(-1);
    // Drops the free contexts first, which leaves only those still held by a probe for the loop
    // below.
    purgeFreeRenderContexts(false);
    // Contexts still held by a probe are dropped with their probe's pointer.
    for (CubemapCaptureProbe* probe : probes_) probe->setRenderContext(nullptr);
    for (ProbeRenderContext* context : contexts_) {
        context->~ProbeRenderContext();
        memFree(context, kMemRenderRecords);
    }
}

// Keeps the instance id and not the pointer, so a cube map destroyed later simply stops resolving
// and the built-in black one takes over. Null is stored as id 0. The tables are rebuilt at once
// because they hold the default texture and its decode vector.
void CubemapCaptureProbeManager::setDefaultReflection(TextureBase* cubemap, float intensity) {
    defaultReflection_ = cubemap != nullptr ? cubemap->getInstanceId() : 0;
    defaultIntensity_ = intensity;
    rebuildTables();
}

// The optional flag tells the caller that the black fallback was chosen because the stored id did
// not resolve.
TextureBase* CubemapCaptureProbeManager::getDefaultTexture(bool* usedBuiltin) const {
    TextureBase* texture = resolveInstanceIdAs<TextureBase>(defaultReflection_);
    if (usedBuiltin != nullptr) *usedBuiltin = texture == nullptr;
    return texture != nullptr ? texture : getBuiltinBlackCubemap();
}

void CubemapCaptureProbeManager::getDefaultDecodeValues(float out[4]) const {
    probeDecodeValues(getDefaultTexture(nullptr), defaultIntensity_, out);
}

// The order matters: the tables are refreshed before any request runs, so captures work with the
// current probe positions, textures and slots.
void CubemapCaptureProbeManager::update() {
    requestEachFrameProbes();
    rebuildTables();
    processRequests();
}

void CubemapCaptureProbeManager::requestEachFrameProbes() {
    // renderFaces only queues, so the list does not change under the walk.
    for (int32_t i = 0; i < probes_.size(); ++i) {
        CubemapCaptureProbe* probe = probes_[i];
        if (probe->refreshMode() == refreshEachFrame && probe->mode() == probeModeLive) {
            // Not forced, so a probe whose previous capture is still pending is not queued again;
            // a sliced capture can therefore span several updates.
            probe->renderFaces(probe->timeSlicing(), nullptr, false);
        }
    }
}

// Fills the blend data used where no probe applies: every entry gets the default texture and an
// endless box.
void CubemapCaptureProbeManager::fillDefaultBlendData(ProbeBlendData& out) const {
    out.clear();
    const float infinity = std::numeric_limits<float>::infinity();
    TextureBase* texture = getDefaultTexture(nullptr);
    float decode[4];
    getDefaultDecodeValues(decode);
    for (ProbeBlendEntry& entry : out.entries) {
        for (int32_t axis = 0; axis < 3; ++axis) {
            entry.boxCentre[axis] = 0.0f;
            // Infinite extents put every point inside the box, so the default has no border.
            entry.boxExtents[axis] = infinity;
            entry.position[axis] = 0.0f;
        }
        entry.textureId = texture != nullptr ? texture->getTextureId() : getBuiltinBlackCubemapId();
        std::copy(decode, decode + 4, entry.decode);
        entry.boxProjection = 0.0f;
    }
    out.blendFactor = 0.0f;
}

// Builds all tables afresh and hands out new slots. Slots count separately per type: probes in the
// order cube, card, cube get cube slot 0, card slot 0 and cube slot 1. A slot is therefore only
// meaningful together with the type, and only until the next rebuild.
void CubemapCaptureProbeManager::rebuildTables() {
    const uint32_t count = static_cast<uint32_t>(probes_.size());
    tables_.cubeBounds.clear();
    tables_.cubeParams.clear();
    tables_.cardFrames.clear();
    tables_.cardParams.clear();
    // Each table reserves room for all probes, since they could all be of one type.
    tables_.cubeBounds.reserve(count);
    tables_.cubeParams.reserve(count);
    tables_.cardFrames.reserve(count);
    tables_.cardParams.reserve(count);
    fillDefaultBlendData(tables_.defaultBlendData);
    int32_t cubeSlots = 0;
    int32_t cardSlots = 0;
    for (CubemapCaptureProbe* probe : probes_) {
        int32_t slot = 0;
        if (probe->type() == probeTypeCube) {
            slot = cubeSlots++;
            // The bounds and parameter tables of a type grow together, so one slot indexes both.
            // The empty records are filled by writeProbeEntries below.
            tables_.cubeBounds.push_back(ProbeCubeBounds{});
            tables_.cubeParams.push_back(ProbeCubeParams{});
        } else if (probe->type() == probeTypeCard) {
            slot = cardSlots++;
            tables_.cardFrames.push_back(ProbeCardFrame{});
            tables_.cardParams.push_back(ProbeCardParams{});
        }
        writeProbeEntries(*probe, slot);
    }
}

// Rewrites everything the tables hold for one probe. It serves the full rebuild and also the
// refresh after a finished capture, where the slot comes from the probe and is -1 if it has none.
void CubemapCaptureProbeManager::writeProbeEntries(CubemapCaptureProbe& probe, int32_t slot) {
    if (slot == -1) return;
    probe.setTableSlot(slot);
    TextureBase* texture = probe.resolveTexture();
    float decode[4];
    probeDecodeValues(texture, probe.intensity(), decode);
    if (probe.type() == probeTypeCube) {
        // The probe's type can change after the last rebuild, so a slot from the other type's
        // table may lie past the end of this one.
        if (slot >= tables_.cubeBounds.size()) return;
        Vector3 centre;
        Vector3 extents;
        probe.getWorldBounds(centre, extents);
        ProbeCubeBounds& bounds = tables_.cubeBounds[slot];
        copy3(bounds.centre, centre);
        copy3(bounds.extents, extents);
        ProbeCubeParams& params = tables_.cubeParams[slot];
        params.textureId = texture != nullptr ? texture->getTextureId() : getBuiltinBlackCubemapId();
        std::copy(decode, decode + 4, params.decode);
        copy3(params.position, probe.getWorldPosition());
        params.boxProjection = probe.boxProjection() ? 1.0f : 0.0f;
        params.importance = probe.importance();
    } else if (probe.type() == probeTypeCard) {
        if (slot >= tables_.cardFrames.size()) return;
        ProbeCardFrame& frame = tables_.cardFrames[slot];
        ProbeCardParams& params = tables_.cardParams[slot];
        Matrix4x4 world = Matrix4x4::identity();
        Vector3 scale(1.0f, 1.0f, 1.0f);
        if (TransformComponent* transform = placedTransform(probe)) {
            world = transform->computeLocalToWorld();
            scale = worldScaleAtLeastNear(*transform);
        }
        const Vector4 x = world.getColumn(0);
        const Vector4 y = world.getColumn(1);
        const Vector4 z = world.getColumn(2);
        const Vector4 t = world.getColumn(3);
        copy3(frame.position, Vector3(t.x, t.y, t.z));
        copy3(frame.zAxis, Vector3(z.x, z.y, z.z));
        // Dividing a matrix column by the scale on that axis takes the scale out: a column (2, 0,
        // 0) with scale 2 becomes (1, 0, 0). The position and z axis above are stored undivided.
        copy3(params.xAxis, Vector3(x.x / scale.x, x.y / scale.x, x.z / scale.x));
        copy3(params.yAxis, Vector3(y.x / scale.y, y.y / scale.y, y.z / scale.y));
        params.textureId = texture != nullptr ? texture->getTextureId() : getBuiltinBlackTextureId();
        std::copy(decode, decode + 4, params.decode);
    }
}

// Changes only the texture and decode vector and leaves box, position and axes alone. Null selects
// the built-in black texture of the matching type, which captureFaces uses to hide the probes for
// a while.
void CubemapCaptureProbeManager::writeTextureEntry(CubemapCaptureProbe& probe, TextureBase* texture) {
    const int32_t slot = probe.tableSlot();
    if (slot < 0) return;
    float decode[4];
    probeDecodeValues(texture, probe.intensity(), decode);
    if (probe.type() == probeTypeCube && slot < tables_.cubeParams.size()) {
        ProbeCubeParams& params = tables_.cubeParams[slot];
        params.textureId = texture != nullptr ? texture->getTextureId() : getBuiltinBlackCubemapId();
        std::copy(decode, decode + 4, params.decode);
    } else if (probe.type() == probeTypeCard && slot < tables_.cardParams.size()) {
        ProbeCardParams& params = tables_.cardParams[slot];
        params.textureId = texture != nullptr ? texture->getTextureId() : getBuiltinBlackTextureId();
        std::copy(decode, decode + 4, params.decode);
    }
}

// Compares addresses only and never reads through the pointer; the cost grows with the number of
// probes.
bool CubemapCaptureProbeManager::isRegistered(const CubemapCaptureProbe* probe) const {
    return std::find(probes_.begin(), probes_.end(), probe) != probes_.end();
}

// Ignores null and repeated registration. The probe gets its table slot at the next rebuild, not
// here.
void CubemapCaptureProbeManager::registerProbe(CubemapCaptureProbe* probe) {
    if (probe != nullptr && !isRegistered(probe)) probes_.push_back(probe);
}

// Requests for unregistered probes are dropped, which keeps stale pointers out of both lists. The
// immediate list holds at most one request per probe; the queue accepts repeats, because a sliced
// capture posts several steps for the same probe.
void CubemapCaptureProbeManager::postRequest(int32_t kind, CubemapCaptureProbe* probe, int32_t faceMask) {
    if (!isRegistered(probe)) return;
    if (kind == CaptureImmediately) {
        for (const ProbeRenderRequest& request : immediate_) {
            if (request.probe == probe && request.kind == CaptureImmediately) return;
        }
        probe->setRenderPending(true);
        immediate_.push_back(ProbeRenderRequest{probe, faceMask, kind});
        return;
    }
    queue_.push_back(ProbeRenderRequest{probe, faceMask, kind});
}

// Both lists hold raw probe pointers, so this has to run before a probe goes away.
void CubemapCaptureProbeManager::removeRequestsOf(const CubemapCaptureProbe* probe) {
    const auto matches = [probe](const ProbeRenderRequest& request) { return request.probe == probe; };
    immediate_.erase(std::remove_if(immediate_.begin(), immediate_.end(), matches), immediate_.end());
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(), matches), queue_.end());
}

// Undoes registration in full: slot, list entry, requests and borrowed context. The old table
// records stay until the next rebuild.
void CubemapCaptureProbeManager::unregisterProbe(CubemapCaptureProbe* probe) {
    if (probe == nullptr) return;
    probe->setTableSlot(-1);
    auto found = std::find(probes_.begin(), probes_.end(), probe);
    if (found != probes_.end()) {
        *found = probes_.back();
        // Moving the last probe into the gap avoids shifting the list but changes its order, so
        // slots can differ after the next rebuild.
        probes_.pop_back();
    }
    removeRequestsOf(probe);
    if (ProbeRenderContext* context = probe->renderContext()) {
        // The context is not destroyed, only marked free, so another probe with the same key can
        // take it over in mid-capture.
        context->free = 1;
        probe->setRenderContext(nullptr);
    }
}

// Runs every immediate request that is ready, but only one queued step per call, which spreads
// sliced captures over time: eight queued steps need eight calls. While realtime probes are
// disabled, requests stay in their lists and wait. Without a quality manager they count as
// enabled.
void CubemapCaptureProbeManager::processRequests() {
    QualityLevelManager* quality = getQualityLevelManager();
    const int32_t allowed = quality == nullptr || quality->realtimeCaptureProbesEnabled() ? 1 : 0;
    if (realtimeProbesAllowed_ == -1 || realtimeProbesAllowed_ != allowed) realtimeProbesAllowed_ = allowed;
    if (realtimeProbesAllowed_ == 0) return;
    const ProbeCaptureHooks& hooks = getProbeCaptureHooks();
    const bool giReady = hooks.globalIlluminationReady == nullptr || hooks.globalIlluminationReady();
    // A capture may unregister probes (and so edit both lists): take each
    // request out before it runs and look again from where it was.
    for (int32_t i = 0; i < immediate_.size();) {
        const ProbeRenderRequest request = immediate_[i];
        // Probes that refresh on start wait until global illumination is ready; their request
        // keeps its place in the list and the ones behind it may go first. The queue below has no
        // such wait.
        if (request.probe->refreshMode() == refreshOnStart && !giReady) {
            ++i;
            continue;
        }
        immediate_.erase(immediate_.begin() + i);
        executeRequest(request);
    }
    if (!queue_.empty()) {
        const ProbeRenderRequest request = queue_[0];
        queue_.erase(queue_.begin());
        executeRequest(request);
    }
}

// The hook wins over the scene settings; with neither, a single bounce is assumed.
int32_t CubemapCaptureProbeManager::bounceCount() const {
    if (gCaptureHooks.reflectionBounces != nullptr) return gCaptureHooks.reflectionBounces();
    SceneEnvironmentSettings* environment = getSceneEnvironmentSettings();
    return environment != nullptr ? environment->reflectionBounces() : 1;
}

// Runs one step of a capture. The steps share their textures through the probe's context, so the
// order has to be capture, first level, remaining levels; the last one also stores the result.
void CubemapCaptureProbeManager::executeRequest(const ProbeRenderRequest& request) {
    CubemapCaptureProbe& probe = *request.probe;
    // Level 1 is filtered on its own, apart from levels 2 and up, so the queue can spread the
    // work. For a 128 texel cube map with levels 0 to 7, this step does level 1 and the next one 2
    // to 7.
    const auto filterFirst = [this, &probe] {
        if (ProbeRenderContext* context = acquireRenderContext(probe)) context->filter(true, kProbeAllFaces, 1, 1, false);
    };
    const auto filterRest = [this, &probe] {
        if (ProbeRenderContext* context = acquireRenderContext(probe)) {
            context->filter(true, kProbeAllFaces, 2, kProbeFilterAllLevels, true);
        }
    };
    switch (request.kind) {
        case CaptureFaces:
            captureFaces(probe, request.faceMask);
            break;
        case FilterFirstLevel:
            filterFirst();
            break;
        case FilterRemainingLevels:
            filterRest();
            finishCapture(probe);
            break;
        case CaptureImmediately: {
            const int32_t bounces = bounceCount();
            // Each round stores its result and updates the tables before the next begins, so with
            // a count of 3 the second and third rounds can show reflections from the round before.
            // finishCapture frees the context each time, and the next round finds a free one again
            // by its key.
            for (int32_t bounce = 0; bounce < bounces; ++bounce) {
                captureFaces(probe, kProbeAllFaces);
                filterFirst();
                filterRest();
                finishCapture(probe);
            }
            break;
        }
        default:
            break;
    }
}

// Returns the context the probe already holds, else a free one with the same key, else a new one.
// The probe keeps it until finishCapture or unregistering, so steps run in different updates work
// on the same textures. Null means the allocation failed.
ProbeRenderContext* CubemapCaptureProbeManager::acquireRenderContext(CubemapCaptureProbe& probe) {
    if (probe.renderContext() != nullptr) return probe.renderContext();
    uint64_t key[2] = {0, 0};
    GraphicsDevice* device = getMainGraphicsDevice();
    const int32_t deviceKey = device != nullptr ? device->getRenderTargetKey() : 0;
    const int32_t type = probe.type();
    RenderTargetTexture* target = probe.resolveTargetTexture();
    // A target texture decides the size by its width; the probe's own resolution counts only
    // without one.
    const int32_t size = target != nullptr ? target->getWidth() : probe.resolution();
    const uint8_t hdr = probe.hdr() ? 1 : 0;
    const int32_t colorSpace = getActiveColorSpace();
    const uint8_t srgb = colorSpace == 1 && hdr == 0 ? 1 : 0;
    // Each call mixes its value into the two halves left by the call before, so the key covers all
    // six values and depends on their order. A value that affects createRenderTarget has to be
    // part of it, or a probe could be given textures of the wrong size or format.
    spookyHash128(&deviceKey, sizeof(deviceKey), &key[0], &key[1]);
    spookyHash128(&type, sizeof(type), &key[0], &key[1]);
    spookyHash128(&size, sizeof(size), &key[0], &key[1]);
    spookyHash128(&hdr, sizeof(hdr), &key[0], &key[1]);
    spookyHash128(&colorSpace, sizeof(colorSpace), &key[0], &key[1]);
    spookyHash128(&srgb, sizeof(srgb), &key[0], &key[1]);
    for (ProbeRenderContext* context : contexts_) {
        if (context->free != 0 && context->key[0] == key[0] && context->key[1] == key[1]) {
            context->free = 0;
            probe.setRenderContext(context);
            return context;
        }
    }
    void* block = memAllocateSimple(sizeof(ProbeRenderContext), kMemRenderRecords, 16, ENGINE_MEM_SITE);
    if (block == nullptr) return nullptr;
    auto* context = new (block) ProbeRenderContext();
    context->key[0] = key[0];
    context->key[1] = key[1];
    context->free = 0;
    // Without mip support both textures have only their base level, and filter() then returns
    // without work.
    const bool mips = probeMipFilteringSupported();
    context->captureTexture = probe.createRenderTarget(mips);
    context->filterTexture = probe.createRenderTarget(mips);
    context->ownsTextures = 1;
    contexts_.push_back(context);
    probe.setRenderContext(context);
    return context;
}

// Destroys the contexts no probe holds and closes the gaps in place: with free ones at 0 and 2 of
// four, those at 1 and 3 move to 0 and 1 and the list shrinks to two.
void CubemapCaptureProbeManager::purgeFreeRenderContexts(bool destroyTextures) {
    int32_t kept = 0;
    for (int32_t i = 0; i < contexts_.size(); ++i) {
        ProbeRenderContext* context = contexts_[i];
        if (context->free == 0) {
            contexts_[kept++] = context;
            continue;
        }
        // Textures are destroyed only when the caller asks for it and the context owns them.
        if (destroyTextures && context->ownsTextures != 0) {
            destroyTexture(context->captureTexture);
            destroyTexture(context->filterTexture);
        }
        context->~ProbeRenderContext();
        memFree(context, kMemRenderRecords);
    }
    contexts_.resize(kept);
}

// When the bounce count is exactly one, the other probes must not show up in the capture, so their
// table textures turn black while it runs. With more bounces the tables stay as they are and
// reflections of earlier captures appear.
void CubemapCaptureProbeManager::captureFaces(CubemapCaptureProbe& probe, int32_t faceMask) {
    // Tests the total count, not the current round: with three bounces this is false in the first
    // round too.
    const bool firstBounce = bounceCount() == 1;
    if (firstBounce) {
        // The built-in black texture stands in, so probes do not see one another.
        for (CubemapCaptureProbe* other : probes_) writeTextureEntry(*other, nullptr);
    }
    if (ProbeRenderContext* context = acquireRenderContext(probe)) {
        context->capture(probe, faceMask, probe.occlusionCullingOn());
    }
    // Puts the real textures back; without this the black entries would last until the next
    // rebuild.
    if (firstBounce) rebuildTables();
}

// Stores the result first, so that the table entry written next resolves to the finished texture.
// Only then does the context become free, since another probe may overwrite its textures
// afterwards.
void CubemapCaptureProbeManager::finishCapture(CubemapCaptureProbe& probe) {
    ProbeRenderContext* context = acquireRenderContext(probe);
    if (context == nullptr) return;
    probe.storeCapture(*context);
    writeProbeEntries(probe, probe.tableSlot());
    probe.clearCaptureDirty();
    context->free = 1;
    probe.setRenderContext(nullptr);
}

// Free contexts are kept for reuse within a scene and given up here with their textures. Those
// held by a capture in progress survive.
void CubemapCaptureProbeManager::onActiveSceneChanged(SceneEntry*, SceneEntry*) {
    if (gProbeManager != nullptr) gProbeManager->purgeFreeRenderContexts(true);
}

// Sizes the arrays first, because std::copy writes into existing elements and does not grow them.
void ProbeTables::assign(const ProbeTables& source) {
    cubeBounds.resize(source.cubeBounds.size());
    cubeParams.resize(source.cubeParams.size());
    cardFrames.resize(source.cardFrames.size());
    cardParams.resize(source.cardParams.size());
    std::copy(source.cubeBounds.begin(), source.cubeBounds.end(), cubeBounds.begin());
    std::copy(source.cubeParams.begin(), source.cubeParams.end(), cubeParams.begin());
    std::copy(source.cardFrames.begin(), source.cardFrames.end(), cardFrames.begin());
    std::copy(source.cardParams.begin(), source.cardParams.end(), cardParams.begin());
    defaultBlendData.copy(source.defaultBlendData);
}

CubemapCaptureProbeManager* getCubemapCaptureProbeManager() { return gProbeManager; }

// A repeated call does nothing, so the scene callback is added only once.
void createCubemapCaptureProbeManager() {
    if (gProbeManager != nullptr) return;
    void* block = memAllocateSimple(sizeof(CubemapCaptureProbeManager), kMemBookkeeping, 16, ENGINE_MEM_SITE);
    gProbeManager = new (block) CubemapCaptureProbeManager();
    getCallbackHub().sceneEvents().add(&CubemapCaptureProbeManager::onActiveSceneChanged);
}

// The callback is removed before the manager is destroyed, so a scene change can no longer reach
// it. The block came from memAllocateSimple, hence the explicit destructor call and the release
// under the same memory label.
void destroyCubemapCaptureProbeManager() {
    if (gProbeManager == nullptr) return;
    getCallbackHub().sceneEvents().remove(&CubemapCaptureProbeManager::onActiveSceneChanged);
    gProbeManager->~CubemapCaptureProbeManager();
    memFree(gProbeManager, kMemBookkeeping);
    gProbeManager = nullptr;
}

}  // namespace engine
