#include "render/StandaloneDrawPools.h"

#include <cmath>
#include <new>

#include "core/log/Report.h"
#include "core/memory/FixedBlockPool.h"
#include "core/memory/Memory.h"
#include "render/DrawnObject.h"
#include "render/StandaloneBufferDraw.h"
#include "render/StandaloneMeshDraw.h"

namespace engine {

namespace {

constexpr uint32_t kPoolChunkBytes = 64 * 1024;
// Requests taken in a row are fetched this many blocks ahead.
constexpr int32_t kPrefetchBlocksAhead = 2;

FixedBlockPool* gPools[2] = {};
int32_t gLiveDraws = 0;

FixedBlockPool* makePool(const char* name, uint32_t blockSize, uint32_t alignment) {
    void* memory = memAllocate(sizeof(FixedBlockPool), alignof(FixedBlockPool), kMemPoolList, 0, ENGINE_MEM_SITE);
    if (memory == nullptr) return nullptr;
    return new (memory) FixedBlockPool(0, name, blockSize, kPoolChunkBytes, kMemPoolList, alignment);
}

}  // namespace

bool validateBounds(const AABB& box) {
    const float values[6] = {box.center.x, box.center.y, box.center.z, box.extent.x, box.extent.y, box.extent.z};
    for (float value : values) {
        if (!std::isfinite(value)) return false;
    }
    return true;
}

void createStandaloneDrawPools() {
    if (gPools[kStandaloneMeshPool] == nullptr) {
        gPools[kStandaloneMeshPool] =
            makePool("StandaloneMeshDraw", sizeof(StandaloneMeshDraw), alignof(StandaloneMeshDraw));
    }
    if (gPools[kStandaloneBufferPool] == nullptr) {
        gPools[kStandaloneBufferPool] =
            makePool("StandaloneBufferDraw", sizeof(StandaloneBufferDraw), alignof(StandaloneBufferDraw));
    }
}

void destroyStandaloneDrawPools() {
    for (FixedBlockPool*& pool : gPools) {
        if (pool == nullptr) continue;
        pool->~FixedBlockPool();
        memFree(pool, kMemPoolList);
        pool = nullptr;
    }
}

int32_t liveStandaloneDrawCount() { return gLiveDraws; }

void* takeStandaloneDrawBlock(StandaloneDrawPool pool) {
    if (gPools[pool] == nullptr) createStandaloneDrawPools();
    FixedBlockPool* blocks = gPools[pool];
    void* block = blocks != nullptr ? blocks->allocateBlock() : nullptr;
    if (block == nullptr) {
        reportOnce("A one-frame draw could not get a request block; it is not drawn", kReportError, 0);
        return nullptr;
    }
    ++gLiveDraws;
    // The request is written whole right away; the blocks the next requests
    // get, last used a frame ago, are fetched for writing meanwhile.
    blocks->prefetchFreeBlocks(kPrefetchBlocksAhead);
    return block;
}

void returnStandaloneDrawBlock(StandaloneDrawPool pool, void* block) {
    if (block == nullptr) return;
    --gLiveDraws;
    if (gPools[pool] != nullptr) gPools[pool]->release(block);
}

bool queueStandaloneDraw(DrawnObjectBase* request, CameraComponent* camera) {
    return request != nullptr && request->submit(camera);
}

}  // namespace engine
