/*
 * Takes copies of the current render target into pooled render textures and binds them for later
 * passes. There are two routes: grabNow copies and binds in one call, while prepareGrabPass
 * reserves a texture and stores an entry in a GrabCache that applyCachedGrab later fills and
 * binds. Both go through grabScreenTexture, which picks the size, takes the texture from the pool
 * and records its instance id in the shared slot or the named list. Those two process-wide records
 * are what releaseGrabTextures returns to the pool, so a texture taken here must be recorded there
 * before anyone uses it.
 */
#include "gfx/textures/targets/GrabPasses.h"

#include <new>
#include <vector>

#include "core/memory/Memory.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/device/shaders/ShaderRuntimeServices.h"
#include "gfx/textures/CameraQueries.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "objects/model/ObjectRegistry.h"

namespace engine {

const char* const kGrabTextureName = "GrabTexture";

namespace {

// One named grab: the property name it is bound under and the instance id of its texture. An id is
// kept instead of a pointer, so a destroyed texture shows up as a failed look-up and not as a
// dangling pointer.
struct NamedGrab {
    PropertyNameId nameId;
    InstanceId texture;
};

// The process's grab textures, by instance id.
InstanceId sharedGrab = 0;
// Holds at most one element per name, because grabScreenTexture overwrites the id of a listed name
// and appends only names it did not find.
std::vector<NamedGrab> namedGrabs;

// Resolves an id to a render texture, or null when the id is 0, nothing resolves, or the object is
// of another class. The class check is what makes the downcast valid.
RenderTargetTexture* liveTexture(InstanceId id) {
    if (id == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(id);
    if (object == nullptr || !object->isDerivedFrom(*RenderTargetTexture::staticDescriptor())) return nullptr;
    return static_cast<RenderTargetTexture*>(object);
}

// Does nothing for id 0, for a texture that is already gone or without a pool, so callers may pass
// whatever id they have recorded. The caller must drop the id itself.
void releaseToPool(InstanceId id) {
    RenderTargetTexture* texture = liveTexture(id);
    TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
    if (texture != nullptr && pool != nullptr) pool->release(texture);
}

// The size to grab: the active render texture's, else the current camera's
// pixel rectangle. False without either.
bool grabRect(int32_t rect[4]) {
    if (TextureBase* active = getActiveRenderTargetTexture(0)) {
        rect[0] = 0;
        rect[1] = 0;
        rect[2] = active->getWidth();
        rect[3] = active->getHeight();
        return true;
    }
    CameraQueries* cameras = getCameraQueries();
    return cameras != nullptr && cameras->currentCameraPixelRect(false, rect);
}

// Takes a colour-only texture from the pool, in the default HDR format when the current camera
// asks for HDR grabs and in the default format otherwise. Null without a pool or when the pool
// gives none.
RenderTargetTexture* takeGrabTexture(int32_t width, int32_t height) {
    TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
    if (pool == nullptr) return nullptr;
    CameraQueries* cameras = getCameraQueries();
    const bool hdr = cameras != nullptr && cameras->currentCameraWantsHdrGrabs();
    RenderTargetTexture* texture = pool->getTemporary(width, height, kDepthNone,
                                                      hdr ? kRenderFormatDefaultHdr : kRenderFormatDefault, 0, 0,
                                                      pool->defaultStereoUsage(), 1);
    if (texture != nullptr) texture->setName(kGrabTextureName);
    return texture;
}

}  // namespace

PropertyNameId defaultGrabTextureNameId() {
    return static_cast<PropertyNameId>(kPropertyIdTextureTag | uint32_t(kBuiltinTextureGrabTexture));
}

// The entries were built with placement new in memory from memAllocateSimple, so each needs an
// explicit destructor call and then memFree with the cache's label.
void GrabCache::destroy() {
    for (auto& [nameId, entry] : entries_) {
        if (entry == nullptr) continue;
        entry->~GrabEntry();
        memFree(entry, label_);
    }
    entries_.clear();
}

GrabEntry* GrabCache::find(PropertyNameId nameId) const {
    const auto found = entries_.find(nameId);
    return found != entries_.end() ? found->second : nullptr;
}

// Takes ownership of `entry`. A different entry already under the name is destroyed first; storing
// the same pointer again leaves it alive.
void GrabCache::store(PropertyNameId nameId, GrabEntry* entry) {
    // operator[] inserts a null pointer for a new name, so one look-up serves both the test for an
    // old entry and the assignment.
    GrabEntry*& slot = entries_[nameId];
    if (slot != nullptr && slot != entry) {
        slot->~GrabEntry();
        memFree(slot, label_);
    }
    slot = entry;
}

RenderTargetTexture* grabScreenTexture(PropertyNameId nameId, bool shared, bool fillNow, bool* foundOut) {
    int32_t rect[4];
    if (foundOut != nullptr) *foundOut = false;
    if (!grabRect(rect)) return nullptr;

    RenderTargetTexture* texture = nullptr;
    if (shared) {
        // The previous shared texture goes back and is forgotten at once, so a
        // failed take leaves nothing to hand back twice.
        releaseToPool(sharedGrab);
        sharedGrab = 0;
        texture = takeGrabTexture(rect[2], rect[3]);
        if (texture == nullptr) return nullptr;
        sharedGrab = texture->getInstanceId();
    } else {
        // A listed name whose texture no longer resolves does not return here. It falls through to
        // a new take, and the loop below then puts the new id into the same element.
        for (const NamedGrab& grab : namedGrabs) {
            if (grab.nameId != nameId) continue;
            if (RenderTargetTexture* found = liveTexture(grab.texture)) {
                if (foundOut != nullptr) *foundOut = true;
                return found;
            }
        }
        texture = takeGrabTexture(rect[2], rect[3]);
        if (texture == nullptr) return nullptr;
        bool replaced = false;
        for (NamedGrab& grab : namedGrabs) {
            if (grab.nameId == nameId) {  // its texture was destroyed elsewhere
                grab.texture = texture->getInstanceId();
                replaced = true;
            }
        }
        if (!replaced) namedGrabs.push_back({nameId, texture->getInstanceId()});
    }

    texture->ensureCreated();
    TextureBase::setTexelSizeSign(texture, false);
    if (fillNow) texture->copyFromActiveTarget(rect[0], rect[1], rect[2], rect[3]);
    texture->setFilterMode(1);
    return texture;
}

void grabNow(PropertyNameId nameId, ShaderPassContext& context) {
    CameraQueries* cameras = getCameraQueries();
    int32_t rect[4];
    // The rectangle only proves that there is a current camera. grabScreenTexture measures again
    // and prefers the active render texture's size.
    if (cameras == nullptr || !cameras->currentCameraPixelRect(false, rect)) return;
    const bool shared = nameId == kNoPropertyId;
    const PropertyNameId id = shared ? defaultGrabTextureNameId() : nameId;
    RenderTargetTexture* texture = grabScreenTexture(id, shared, true, nullptr);
    if (texture != nullptr) texture->setGlobalTexture(id, context);
}

bool prepareGrabPass(GrabCache& cache, const ShaderPass& pass) {
    const bool shared = pass.grabTextureNameId == kNoPropertyId;
    const PropertyNameId nameId = shared ? defaultGrabTextureNameId() : pass.grabTextureNameId;
    // One entry per name and cache: a second pass with the same name reuses the first entry and
    // takes no further texture.
    if (cache.find(nameId) != nullptr) return true;

    bool found = false;
    RenderTargetTexture* texture = grabScreenTexture(nameId, shared, false, &found);
    if (texture == nullptr) return false;
    // Checked before anything is allocated, so a texture without a GPU id leaves the cache as it
    // was.
    const TextureId textureId = texture->getSamplingGpuId();
    if (textureId == 0) return false;

    void* memory = memAllocateSimple(sizeof(GrabEntry), cache.memoryLabel(), alignof(GrabEntry), __FILE__, __LINE__);
    if (memory == nullptr) return false;
    GrabEntry* entry = new (memory) GrabEntry(cache.memoryLabel());
    entry->textureId = textureId;
    entry->texture = texture->getInstanceId();
    // Starts as the whole texture, which stays in force when there are no camera queries.
    // Otherwise the camera may replace it, and the clamp keeps the size within the texture.
    int32_t rect[4] = {0, 0, texture->getWidth(), texture->getHeight()};
    if (CameraQueries* cameras = getCameraQueries()) cameras->currentCameraTargetPixelRect(rect);
    texture->clampRectToSize(&rect[0], &rect[1], &rect[2], &rect[3]);
    for (int32_t i = 0; i < 4; ++i) entry->rect[i] = rect[i];
    // Grabs cover the whole screen target: unit scale, no offset.
    entry->properties.setTextureWithScaleOffset(nameId, texture, 1.0f, 1.0f, 0.0f, 0.0f);
    // A named texture that was found counts as filled already, so applyCachedGrab will not copy
    // over it. A newly taken one starts without kFilled.
    entry->flags = uint8_t((shared ? GrabEntry::kShared : 0) | (found ? GrabEntry::kFilled : 0));
    cache.store(nameId, entry);
    if (ShaderPassContext* global = getShaderPassContext()) {
        global->properties.copyTextureEntryFrom(nameId, entry->properties);
    }
    return true;
}

void applyCachedGrab(PropertyNameId nameId, ShaderPassContext& context, GrabCache* cache) {
    if (cache == nullptr) return;
    const PropertyNameId id = nameId == kNoPropertyId ? defaultGrabTextureNameId() : nameId;
    GrabEntry* entry = cache->find(id);
    if (entry == nullptr) return;
    // The shared texture may have been filled for another pass since, so its entry copies at every
    // apply. A named entry copies only while kFilled is unset.
    if ((entry->flags & GrabEntry::kShared) != 0 || (entry->flags & GrabEntry::kFilled) == 0) {
        if (RenderTargetTexture* texture = liveTexture(entry->texture)) {
            texture->copyFromActiveTarget(entry->rect[0], entry->rect[1], entry->rect[2], entry->rect[3]);
        }
        entry->flags |= GrabEntry::kFilled;
    }
    context.properties.copyTextureEntryFrom(id, entry->properties);
}

void releaseGrabTextures() {
    // The shared texture is forgotten with the named ones: kept, the next
    // unnamed grab would hand it back a second time, when another caller may
    // hold it again.
    releaseToPool(sharedGrab);
    sharedGrab = 0;
    for (const NamedGrab& grab : namedGrabs) releaseToPool(grab.texture);
    namedGrabs.clear();
}

// Clears only the records and never touches the textures or the pool, so it can run when both are
// gone.
void forgetGrabTextures() {
    sharedGrab = 0;
    namedGrabs.clear();
    namedGrabs.shrink_to_fit();
}

// Counts records, not live textures: a named grab destroyed elsewhere still counts until the list
// is cleared or its name is taken again.
int32_t heldGrabTextureCount() {
    return (sharedGrab != 0 ? 1 : 0) + static_cast<int32_t>(namedGrabs.size());
}

void installGrabPassServices() {
    // Works on a copy of the current services, so the entries not assigned here are written back
    // unchanged.
    ShaderRuntimeServices services = shaderRuntimeServices();
    services.grabNow = &grabNow;
    services.applyCachedGrab = &applyCachedGrab;
    setShaderRuntimeServices(&services);
}

}  // namespace engine
