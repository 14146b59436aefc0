#pragma once
// The fixed-block pools of one-frame draws (mesh requests, the draw infos
// made for mesh requests, and buffer requests), the queueing of a built request and the bounds check callers
// run before asking for a draw.
//
// Threads: the main thread. Memory: the pools' chunks use kMemPoolList.

#include <cstdint>

#include "core/memory/FixedBlockPool.h"
#include "math/Bounds.h"

namespace engine {

class CameraComponent;
class DrawnObjectBase;

enum StandaloneDrawPool : int32_t {
    kStandaloneMeshPool = 0,
    kStandaloneBufferPool = 1,
};

// The pools; a pool already made stays. Destroying them with requests still
// queued is the caller's error (truncate the lists first).
void createStandaloneDrawPools();
void destroyStandaloneDrawPools();
// Requests taken from either pool and not yet returned.
int32_t liveStandaloneDrawCount();

// The pools (the mesh requests' draw infos last) and the count of requests
// taken: read in line by the taking and returning below, written by the
// functions above.
struct StandaloneDrawPoolSet {
    static constexpr int32_t kMeshDrawInfoPool = 2;
    FixedBlockPool* pools[3];
    int32_t liveDraws;
};
extern StandaloneDrawPoolSet gStandaloneDrawPools;

// Their rare paths: the pools made first, or the failure reported (once).
void* takeStandaloneDrawBlockFromNewPools(StandaloneDrawPool pool);
void* reportNoStandaloneDrawBlock();

// A block of the pool's request size, or null (reported) when none can be
// had. In line: a request's block costs the pool's own allocation and a count.
inline void* takeStandaloneDrawBlock(StandaloneDrawPool pool) {
    FixedBlockPool* source = gStandaloneDrawPools.pools[pool];
    if (source == nullptr) return takeStandaloneDrawBlockFromNewPools(pool);
    void* block = source->allocateBlock();
    if (block == nullptr) return reportNoStandaloneDrawBlock();
    ++gStandaloneDrawPools.liveDraws;
    return block;
}
inline void returnStandaloneDrawBlock(StandaloneDrawPool pool, void* block) {
    if (block == nullptr) return;
    --gStandaloneDrawPools.liveDraws;
    if (FixedBlockPool* source = gStandaloneDrawPools.pools[pool]) source->release(block);
}
// A block for a mesh request's draw info, or null (reported); not a request
// of its own, so not counted.
void* takeStandaloneDrawInfoBlock();
void returnStandaloneDrawInfoBlock(void* block);

// The request on the camera's queued draws, or on the renderer registry's
// transient group without a camera; false (the request destroyed) when
// neither can take it.
bool queueStandaloneDraw(DrawnObjectBase* request, CameraComponent* camera);

// False when any of the box's six floats is infinite or not a number.
bool validateBounds(const AABB& box);

}  // namespace engine
