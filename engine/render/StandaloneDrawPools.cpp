/*
 * Makes, hands out and tears down the pools behind the one-frame draws. All of it works on the one
 * global pool set, which the header's inline functions read directly; they come here only when a
 * pool is missing or has no block to give. Pools are made on first need, so an explicit create
 * call is optional.
 */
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

// Zeroed as static data: a null pool means not made yet, which is what the taking functions test
// for.
StandaloneDrawPoolSet gStandaloneDrawPools = {};

namespace {

constexpr uint32_t kPoolChunkBytes = 64 * 1024;

constexpr int32_t kMeshDrawInfoPool = StandaloneDrawPoolSet::kMeshDrawInfoPool;
FixedBlockPool** const gPools = gStandaloneDrawPools.pools;

FixedBlockPool* makePool(const char* name, uint32_t blockSize, uint32_t alignment) {
    void* memory = memAllocate(sizeof(FixedBlockPool), alignof(FixedBlockPool), kMemPoolList, 0, ENGINE_MEM_SITE);
    if (memory == nullptr) return nullptr;
    return new (memory) FixedBlockPool(0, name, blockSize, kPoolChunkBytes, kMemPoolList, alignment);
}

}  // namespace

bool validateBounds(const AABB& box) {
    const float values[6] = {box.center.x, box.center.y, box.center.z, box.extent.x, box.extent.y, box.extent.z};
    // Only finiteness is tested, so a box with zero or negative extents passes.
    for (float value : values) {
        if (!std::isfinite(value)) return false;
    }
    return true;
}

// Each pool is tested by itself, so one that could not be made earlier is tried again at the next
// call while the others stay.
void createStandaloneDrawPools() {
    if (gPools[kStandaloneMeshPool] == nullptr) {
        gPools[kStandaloneMeshPool] =
            makePool("StandaloneMeshDraw", sizeof(StandaloneMeshDraw), alignof(StandaloneMeshDraw));
    }
    if (gPools[kStandaloneBufferPool] == nullptr) {
        gPools[kStandaloneBufferPool] =
            makePool("StandaloneBufferDraw", sizeof(StandaloneBufferDraw), alignof(StandaloneBufferDraw));
    }
    if (gPools[kMeshDrawInfoPool] == nullptr) {
        gPools[kMeshDrawInfoPool] =
            makePool("StandaloneMeshDrawInfo", sizeof(StandaloneMeshDrawInfo), alignof(StandaloneMeshDrawInfo));
    }
}

void destroyStandaloneDrawPools() {
    // Iterates by reference so that the set's own pointer is nulled; the next take then makes a
    // new pool instead of using a freed one.
    for (FixedBlockPool*& pool : gStandaloneDrawPools.pools) {
        if (pool == nullptr) continue;
        pool->~FixedBlockPool();
        memFree(pool, kMemPoolList);
        pool = nullptr;
    }
}

int32_t liveStandaloneDrawCount() { return gStandaloneDrawPools.liveDraws; }

void* takeStandaloneDrawBlockFromNewPools(StandaloneDrawPool pool) {
    createStandaloneDrawPools();
    // Ends the mutual call with takeStandaloneDrawBlock: without this test a pool that can't be
    // made would send the two functions back and forth without end.
    if (gPools[pool] == nullptr) return reportNoStandaloneDrawBlock();
    return takeStandaloneDrawBlock(pool);
}

void* reportNoStandaloneDrawBlock() {
    reportOnce("A one-frame draw could not get a request block; it is not drawn", kReportError, 0);
    return nullptr;
}

void* takeStandaloneDrawInfoBlock() {
    if (gPools[kMeshDrawInfoPool] == nullptr) createStandaloneDrawPools();
    // A missing pool and a pool without a free block both end as null here and share the one
    // report below.
    void* block = gPools[kMeshDrawInfoPool] != nullptr ? gPools[kMeshDrawInfoPool]->allocateBlock() : nullptr;
    if (block == nullptr) reportOnce("A one-frame mesh draw could not get its draw info; it is not drawn", kReportError, 0);
    return block;
}

void returnStandaloneDrawInfoBlock(void* block) {
    if (block != nullptr && gPools[kMeshDrawInfoPool] != nullptr) gPools[kMeshDrawInfoPool]->release(block);
}

bool queueStandaloneDraw(DrawnObjectBase* request, CameraComponent* camera) {
    // A null request gives false without a call, so a caller may pass on a failed creation.
    return request != nullptr && request->submit(camera);
}

}  // namespace engine
