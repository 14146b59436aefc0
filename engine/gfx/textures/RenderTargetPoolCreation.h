#pragma once
// The process's pool of temporary render textures. Cameras, effects, grab
// passes and scripts ask for a texture by descriptor and hand it back; a
// returned texture serves the next request with exactly the same descriptor,
// and one nobody asks for again is destroyed once it is older than the frames
// a release allows (the frame loop allows 15).
//
// The pool knows its textures by instance id only: a pooled texture destroyed
// elsewhere is never matched again.
// Threads: the main thread, no locks. Memory: the pool uses kMemNewDelete,
// its free list kMemPoolList, its textures kMemObjectCreation.

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>

#include "core/containers/DynamicArray.h"
#include "loading/RenderTargetPool.h"
#include "objects/model/InstanceId.h"

namespace engine {

class RenderTargetTexture;

// Request flags.
constexpr uint32_t kPoolCube = 0x1;
constexpr uint32_t kPoolScriptRequest = 0x2;  // made lazily, contents discarded on reuse
constexpr uint32_t kPoolDepthSurfaceHint = 0x4;
// Read-write mode 1 asks for linear (not sRGB) data.
constexpr int32_t kPoolReadWriteLinear = 1;

// The key of reuse: nine 32-bit fields, the two flags compared by their low byte.
struct PoolDescriptor {
    int32_t depthMode;
    int32_t colorFormat;
    int32_t dimension;
    uint32_t srgbConversion;
    int32_t stereoUsage;
    int32_t antiAliasing;
    uint32_t depthSurfaceHint;
    int32_t width;
    int32_t height;
};

// Equal in all nine fields, the two flags by their low byte.
bool samePoolDescriptor(const PoolDescriptor& a, const PoolDescriptor& b);
// Consistent with samePoolDescriptor.
size_t hashPoolDescriptor(const PoolDescriptor& descriptor);

class TemporaryRenderTargetPool final : public RenderTargetPool {
public:
    struct FreeEntry {
        int32_t releaseFrame;
        InstanceId texture;
        PoolDescriptor descriptor;
    };

    TemporaryRenderTargetPool() = default;
    TemporaryRenderTargetPool(const TemporaryRenderTargetPool&) = delete;
    TemporaryRenderTargetPool& operator=(const TemporaryRenderTargetPool&) = delete;

    // A free texture of the descriptor, else a new one. Null, unreported, for
    // a cube that is not square with a power-of-two side, a cube or a
    // camera-sized request (a side below 1) without a current camera, and
    // samples other than 1, 2, 4 or 8.
    RenderTargetTexture* getTemporary(int32_t width, int32_t height, int32_t depthMode, int32_t colorFormat,
                                      uint32_t flags, int32_t readWriteMode, int32_t stereoUsage,
                                      int32_t antiAliasing);
    // Hands a texture back; one not in use from the pool is reported and left alone.
    void release(RenderTargetTexture* texture);

    // Advances the frame count, then destroys the free textures older than `frames`.
    void releaseUnused(int32_t frames) override;
    // Destroys every pooled texture, in use (by id) and free.
    void releaseAll() override { destroyAll(); }
    void destroyAll();

    int32_t defaultStereoUsage() const { return defaultStereoUsage_; }
    void setDefaultStereoUsage(int32_t usage) { defaultStereoUsage_ = usage; }
    int32_t createdCount() const { return createdCount_; }
    int32_t frameCount() const { return frameCount_; }
    int32_t freeCount() const { return freeCount_; }
    int32_t inUseCount() const { return static_cast<int32_t>(inUse_.size()); }

private:
    // Free entries live in a slab of nodes, linked twice: all of them in
    // release order (aging walks it) and those of one descriptor in release
    // order (a request walks only its own).
    struct Node {
        FreeEntry entry;
        int32_t previous, next;          // release order; -1 ends
        int32_t previousSame, nextSame;  // the same descriptor's
    };
    struct Chain {
        int32_t first = -1;
        int32_t last = -1;
    };
    struct DescriptorHash {
        size_t operator()(const PoolDescriptor& d) const { return hashPoolDescriptor(d); }
    };
    struct DescriptorEqual {
        bool operator()(const PoolDescriptor& a, const PoolDescriptor& b) const { return samePoolDescriptor(a, b); }
    };

    void appendFree(const FreeEntry& entry);
    void removeFree(int32_t node);

    DynamicArray<Node> nodes_ = DynamicArray<Node>(kMemPoolList);
    int32_t firstFree_ = -1;  // oldest release
    int32_t lastFree_ = -1;
    int32_t unusedNodes_ = -1;  // nodes to reuse, linked through `next`
    int32_t freeCount_ = 0;
    std::unordered_map<PoolDescriptor, Chain, DescriptorHash, DescriptorEqual> chains_;
    std::map<InstanceId, PoolDescriptor> inUse_;
    int32_t defaultStereoUsage_ = 0;
    int32_t createdCount_ = 0;
    int32_t frameCount_ = 0;
};

bool poolEntryMatches(const TemporaryRenderTargetPool::FreeEntry& entry, const PoolDescriptor& descriptor);


// Creates the pool and installs it; a second call does nothing.
void createRenderTargetPool();
// Uninstalls and frees it; its textures are left as they are.
void destroyRenderTargetPool();
// The concrete pool, null before its creation and after its destruction.
TemporaryRenderTargetPool* getTemporaryRenderTargetPool();

}  // namespace engine
