/*
 * Implements the map as static functions that take the map pointer, so the null of a failed create
 * can go to insert, find, releaseAll or destroy without a test by the caller.
 */
#include "lighting/probes/IntermediateTargetCache.h"

#include <new>

#include "core/memory/Memory.h"
#include "gfx/textures/RenderTargetPoolCreation.h"

namespace engine {

IntermediateTargetCache* IntermediateTargetCache::create() {
    void* block = memAllocateSimple(sizeof(IntermediateTargetCache), kMemOrderedMap, 16, ENGINE_MEM_SITE);
    if (block == nullptr) return nullptr;
    return new (block) IntermediateTargetCache();
}

void IntermediateTargetCache::destroy(IntermediateTargetCache* map) {
    if (map == nullptr) return;
    // The map was built by placement new in a raw block, so its destructor is run by hand before
    // the block is freed under the same label.
    map->~IntermediateTargetCache();
    memFree(map, kMemOrderedMap);
}

void IntermediateTargetCache::insert(IntermediateTargetCache* map, const ShadowMapRecord& record, int32_t key) {
    if (map == nullptr) return;
    map->entries_.emplace(key, record);
}

ShadowMapRecord* IntermediateTargetCache::find(IntermediateTargetCache* map, int32_t key) {
    if (map == nullptr) return nullptr;
    auto found = map->entries_.find(key);
    // The pointer stays valid through later inserts, since std::map does not move its nodes;
    // releaseAll and destroy end it.
    return found != map->entries_.end() ? &found->second : nullptr;
}

void IntermediateTargetCache::releaseAll(IntermediateTargetCache* map) {
    if (map == nullptr) return;
    TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
    for (auto& [key, record] : map->entries_) {
        if (record.texture != nullptr && pool != nullptr) pool->release(record.texture);
    }
    // Without the clear, a second call would hand the same textures back again.
    map->entries_.clear();
}

}  // namespace engine
