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

// The request pools, then the mesh requests' draw infos.
constexpr int32_t kMeshDrawInfoPool = 2;
FixedBlockPool* gPools[3] = {};
int32_t gLiveDraws = 0;

FixedBlockPool* makePool(const char* name, uint32_t blockSize, uint32_t alignment) {
    void* memory = memAllocate(sizeof(FixedBlockPool), alignof(FixedBlockPool), kMemPoolList, 0, ENGINE_MEM_SITE);
    if (memory == nullptr) return nullptr;
    return new (memory) FixedBlockPool(0, name, blockSize, kPoolChunkBytes, kMemPoolList, alignment);
}

// A block of the pool (the pools made first when missing), or null (reported once).
void* takeBlock(int32_t pool, const char* failure) {
    if (gPools[pool] == nullptr) createStandaloneDrawPools();
    void* block = gPools[pool] != nullptr ? gPools[pool]->allocateBlock() : nullptr;
    if (block == nullptr) reportOnce(failure, kReportError, 0);
    return block;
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
    if (gPools[kMeshDrawInfoPool] == nullptr) {
        gPools[kMeshDrawInfoPool] =
            makePool("StandaloneMeshDrawInfo", sizeof(StandaloneMeshDrawInfo), alignof(StandaloneMeshDrawInfo));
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
    void* block = takeBlock(pool, "A one-frame draw could not get a request block; it is not drawn");
    if (block == nullptr) return nullptr;
    ++gLiveDraws;
    return block;
}

void returnStandaloneDrawBlock(StandaloneDrawPool pool, void* block) {
    if (block == nullptr) return;
    --gLiveDraws;
    if (gPools[pool] != nullptr) gPools[pool]->release(block);
}

void* takeStandaloneDrawInfoBlock() {
    return takeBlock(kMeshDrawInfoPool, "A one-frame mesh draw could not get its draw info; it is not drawn");
}

void returnStandaloneDrawInfoBlock(void* block) {
    if (block != nullptr && gPools[kMeshDrawInfoPool] != nullptr) gPools[kMeshDrawInfoPool]->release(block);
}

bool queueStandaloneDraw(DrawnObjectBase* request, CameraComponent* camera) {
    return request != nullptr && request->submit(camera);
}

}  // namespace engine
