/*
 * Serves render textures by descriptor and takes them back for reuse. getTemporary resolves a
 * request into an exact key, takes the oldest live texture on that key's chain or makes a new one,
 * and records it in inUse_. release moves the record to the free list, stamped with the current
 * frame count, and releaseUnused advances that count and destroys what has aged out. Free entries
 * are nodes linked by index, in one list for aging and one chain per key for lookup, and
 * appendFree and removeFree must keep both in step.
 */
#include "gfx/textures/RenderTargetPoolCreation.h"

#include <new>

#include "app/settings/SettingsAccess.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/CameraQueries.h"
#include "gfx/textures/SamplerSettings.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "objects/model/ObjectRegistry.h"

namespace engine {

namespace {

// Owned here and kept apart from the installed pool, which destroyRenderTargetPool compares with
// it before uninstalling.
TemporaryRenderTargetPool* processPool = nullptr;

// Aux flags of pooled textures: not saved, not shown, left by scene unloading.
constexpr uint32_t kPooledTextureFlags = 61;

// value & (value - 1) clears the lowest set bit: 256 & 255 is 0, while 96 & 95 is 64. The first
// test is needed because 0 would pass the second.
bool isPowerOfTwoSide(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

// Null both for an id whose object is gone and for one that resolves to another class, so the cast
// is reached only for a render texture.
RenderTargetTexture* textureOf(InstanceId id) {
    ReflectedObject* object = resolveInstanceId(id);
    if (object == nullptr || !object->isDerivedFrom(*RenderTargetTexture::staticDescriptor())) return nullptr;
    return static_cast<RenderTargetTexture*>(object);
}

void destroyTexture(InstanceId id) {
    if (ReflectedObject* object = resolveInstanceId(id)) destroyObject(object);
}

}  // namespace

bool poolEntryMatches(const TemporaryRenderTargetPool::FreeEntry& entry, const PoolDescriptor& descriptor) {
    return samePoolDescriptor(entry.descriptor, descriptor);
}

size_t hashPoolDescriptor(const PoolDescriptor& d) {
    // The two flags are masked because samePoolDescriptor compares their low bytes: 0x101 and
    // 0x001 are equal there, so they must hash alike or the lookup could miss a chain.
    const uint32_t words[9] = {static_cast<uint32_t>(d.depthMode),   static_cast<uint32_t>(d.colorFormat),
                               static_cast<uint32_t>(d.dimension),   d.srgbConversion & 0xFFu,
                               static_cast<uint32_t>(d.stereoUsage), static_cast<uint32_t>(d.antiAliasing),
                               d.depthSurfaceHint & 0xFFu,           static_cast<uint32_t>(d.width),
                               static_cast<uint32_t>(d.height)};
    uint64_t hash = 0x9E3779B97F4A7C15ull;
    for (uint32_t word : words) hash = (hash ^ word) * 0x100000001B3ull;
    // Multiplication carries differences only towards higher bits, so the high part is folded down
    // before the cast, which drops it where size_t has 32 bits.
    return static_cast<size_t>(hash ^ (hash >> 29));
}

bool samePoolDescriptor(const PoolDescriptor& a, const PoolDescriptor& descriptor) {
    const PoolDescriptor& d = a;
    return d.depthMode == descriptor.depthMode && d.colorFormat == descriptor.colorFormat &&
           d.dimension == descriptor.dimension &&
           static_cast<uint8_t>(d.srgbConversion) == static_cast<uint8_t>(descriptor.srgbConversion) &&
           d.stereoUsage == descriptor.stereoUsage && d.antiAliasing == descriptor.antiAliasing &&
           static_cast<uint8_t>(d.depthSurfaceHint) == static_cast<uint8_t>(descriptor.depthSurfaceHint) &&
           d.width == descriptor.width && d.height == descriptor.height;
}

RenderTargetTexture* TemporaryRenderTargetPool::getTemporary(int32_t width, int32_t height, int32_t depthMode,
                                                             int32_t colorFormat, uint32_t flags,
                                                             int32_t readWriteMode, int32_t stereoUsage,
                                                             int32_t antiAliasing) {
    GraphicsDevice* device = getCurrentOrMainGraphicsDevice();
    if (device == nullptr) return nullptr;
    // Default formats become concrete before the key is built, so a request for the default and
    // one naming that same format share textures.
    if (colorFormat == kRenderFormatDefault) colorFormat = device->getDefaultRenderTargetFormat();
    if (colorFormat == kRenderFormatDefaultHdr) colorFormat = device->getDefaultHdrRenderTargetFormat();
    const bool cube = (flags & kPoolCube) != 0;
    const int32_t dimension = cube ? kRenderDimensionCube : kRenderDimensionFlat;
    // The read-write mode enters the key only through this flag. Comparing with the HDR default
    // works for both ways of asking for it, because colorFormat is already resolved.
    const bool srgb = getActiveColorSpace() == 1 && readWriteMode != kPoolReadWriteLinear &&
                      colorFormat != device->getDefaultHdrRenderTargetFormat();
    if (width < 1 || height < 1) {
        if (cube) return nullptr;
        CameraQueries* cameras = getCameraQueries();
        int32_t rect[4];
        if (cameras == nullptr || !cameras->currentCameraPixelRect(false, rect)) return nullptr;
        // One side below 1 makes both come from the camera. A negative side divides: -2 with a
        // camera 1920 wide gives 960. Zero, or a positive side beside one below 1, takes the
        // camera's full side.
        width = width < 0 ? rect[2] / -width : rect[2];
        height = height < 0 ? rect[3] / -height : rect[3];
    } else if (cube && (!isPowerOfTwoSide(width) || width != height)) {
        return nullptr;
    }
    if (antiAliasing != 1 && antiAliasing != 2 && antiAliasing != 4 && antiAliasing != 8) return nullptr;

    // Holds the resolved sides, so a request of -2 by -2 under a 1920x1080 camera matches an
    // explicit 960x540. The script flag is not part of the key: script and other requests draw on
    // the same textures.
    const PoolDescriptor descriptor{depthMode,     colorFormat,  dimension, srgb ? 1u : 0u,
                                    stereoUsage,   antiAliasing, (flags & kPoolDepthSurfaceHint) != 0 ? 1u : 0u,
                                    width,         height};
    const auto chain = chains_.find(descriptor);
    // Starts at the oldest release of this key and moves towards the newest.
    for (int32_t node = chain != chains_.end() ? chain->second.first : -1; node != -1; node = nodes_[node].nextSame) {
        const FreeEntry entry = nodes_[node].entry;
        RenderTargetTexture* texture = textureOf(entry.texture);
        // A texture destroyed elsewhere is passed over. Its node stays linked until releaseUnused
        // ages it out or destroyAll clears the lists.
        if (texture == nullptr) continue;
        inUse_[entry.texture] = entry.descriptor;
        removeFree(node);
        SamplerSettings& sampler = texture->samplerSettings();
        // The last user may have changed the sampling, so it is reset to defaults, then set to
        // clamp without anisotropic filtering.
        initSamplerSettings(sampler);
        sampler.wrapMode = 1;
        sampler.anisoLevel = 0;
        texture->applySamplerSettings();
        const bool script = (flags & kPoolScriptRequest) != 0;
        // Set on every reuse, to true or false, because the previous request may have been of the
        // other sort. Only a script request discards the old contents.
        texture->setCreatedByScript(script);
        if (script) texture->discardContents();
        TextureBase::setTexelSizeSign(texture, true);
        return texture;
    }

    // Counted before creation, so a failed attempt uses up a number too. The third attempt at
    // 960x540 is named "TempBuffer 3 960x540".
    ++createdCount_;
    ReflectedObject* object =
        createObjectOfClass(RenderTargetTexture::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked);
    if (object == nullptr) return nullptr;
    auto* texture = static_cast<RenderTargetTexture*>(object);
    texture->resetToDefaults();
    texture->setAuxFlags(kPooledTextureFlags);
    texture->setName(formatString("TempBuffer %d %dx%d", createdCount_, width, height).c_str());
    texture->setWidth(width);
    texture->setHeight(height);
    texture->setColorFormat(colorFormat);
    texture->setDepthMode(depthMode);
    texture->setDimension(dimension);
    texture->setSrgbConversion(srgb);
    texture->setStereoUsage(stereoUsage);
    texture->setAntiAliasing(antiAliasing);
    texture->setDepthSurfaceHint((flags & kPoolDepthSurfaceHint) != 0);
    texture->finishSetup(kSetupEntityByCode);
    if ((flags & kPoolScriptRequest) == 0) texture->ensureCreated();
    inUse_[texture->getInstanceId()] = descriptor;
    return texture;
}

void TemporaryRenderTargetPool::release(RenderTargetTexture* texture) {
    if (texture == nullptr) return;
    // A second release of the same texture ends here as well, since the first erased its record;
    // this keeps a texture from standing in the free list twice.
    const auto found = inUse_.find(texture->getInstanceId());
    if (found == inUse_.end()) {
        reportError("A render texture handed back to the temporary pool is not in use from it", 0, __FILE__,
                    __LINE__, kReportError, texture->getInstanceId());
        return;
    }
    // Files the texture under the key recorded at request time, without reading its settings back.
    // The entry is built before the erase, which invalidates found.
    appendFree(FreeEntry{frameCount_, found->first, found->second});
    inUse_.erase(found);
}

// Links the entry at the tail of both lists, which keeps them in release order. Nodes left by
// removeFree are used before the slab grows.
void TemporaryRenderTargetPool::appendFree(const FreeEntry& entry) {
    int32_t node = unusedNodes_;
    if (node != -1) {
        unusedNodes_ = nodes_[node].next;
    } else {
        node = nodes_.size();
        nodes_.push_back(Node{});
    }
    Chain& chain = chains_[entry.descriptor];
    // Both backward links take the old tails, so this must come before lastFree_ and chain.last
    // move to the new node.
    nodes_[node] = Node{entry, lastFree_, -1, chain.last, -1};
    if (lastFree_ != -1) {
        nodes_[lastFree_].next = node;
    } else {
        firstFree_ = node;
    }
    lastFree_ = node;
    if (chain.last != -1) {
        nodes_[chain.last].nextSame = node;
    } else {
        chain.first = node;
    }
    chain.last = node;
    ++freeCount_;
}

// Unlinks the node from both lists; a missing neighbour means that the list's head or tail moves
// instead. The node must be linked when this is called.
void TemporaryRenderTargetPool::removeFree(int32_t node) {
    Node& n = nodes_[node];
    if (n.previous != -1) {
        nodes_[n.previous].next = n.next;
    } else {
        firstFree_ = n.next;
    }
    if (n.next != -1) {
        nodes_[n.next].previous = n.previous;
    } else {
        lastFree_ = n.previous;
    }
    // Chains stay in the map once made: requests repeat their descriptors.
    Chain& chain = chains_[n.entry.descriptor];
    if (n.previousSame != -1) {
        nodes_[n.previousSame].nextSame = n.nextSame;
    } else {
        chain.first = n.nextSame;
    }
    if (n.nextSame != -1) {
        nodes_[n.nextSame].previousSame = n.previousSame;
    } else {
        chain.last = n.previousSame;
    }
    // From here next belongs to the list of unused nodes, so callers must read the old link
    // beforehand.
    n.next = unusedNodes_;
    unusedNodes_ = node;
    --freeCount_;
}

void TemporaryRenderTargetPool::releaseUnused(int32_t frames) {
    ++frameCount_;
    for (int32_t node = firstFree_; node != -1;) {
        // Link and entry are copied first because removeFree overwrites next and gives the node up
        // for reuse.
        const int32_t next = nodes_[node].next;
        const FreeEntry entry = nodes_[node].entry;
        // With frames at 15, a texture released at count 10 survives count 25 (age 15) and goes at
        // 26 (age 16). A negative age counts as expired.
        const int32_t age = frameCount_ - entry.releaseFrame;
        if (age > frames || age < 0) {
            removeFree(node);
            destroyTexture(entry.texture);
        }
        node = next;
    }
}

void TemporaryRenderTargetPool::destroyAll() {
    // Taken first: destroying a texture may come back to the pool.
    std::map<InstanceId, PoolDescriptor> inUse;
    inUse.swap(inUse_);
    for (const auto& entry : inUse) destroyTexture(entry.first);
    // The ids are copied out and the lists reset before these textures are destroyed, so a call
    // back into the pool meets empty lists instead of one being walked.
    DynamicArray<InstanceId> free(kMemPoolList);
    for (int32_t node = firstFree_; node != -1; node = nodes_[node].next) free.push_back(nodes_[node].entry.texture);
    nodes_.clear();
    chains_.clear();
    firstFree_ = lastFree_ = unusedNodes_ = -1;
    freeCount_ = 0;
    for (InstanceId id : free) destroyTexture(id);
}

void createRenderTargetPool() {
    if (processPool != nullptr) return;
    void* memory = memAllocate(sizeof(TemporaryRenderTargetPool), alignof(TemporaryRenderTargetPool), kMemNewDelete,
                               0, ENGINE_MEM_SITE);
    processPool = new (memory) TemporaryRenderTargetPool();
    installRenderTargetPool(processPool);
}

void destroyRenderTargetPool() {
    if (processPool == nullptr) return;
    // Another pool may have been installed since; that one stays in place.
    if (getRenderTargetPool() == processPool) installRenderTargetPool(nullptr);
    // Construction was placement new on memAllocate memory, so the destructor runs by hand and the
    // memory returns under the same label.
    processPool->~TemporaryRenderTargetPool();
    memFree(processPool, kMemNewDelete);
    processPool = nullptr;
}

TemporaryRenderTargetPool* getTemporaryRenderTargetPool() { return processPool; }

}  // namespace engine
