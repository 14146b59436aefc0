/*
 * Maps each vertex layout to one object shared by the gets that ask for it. Threads that miss at
 * the same time queue at the mutex, so the second finds the pending entry the first one made.
 */
#include "gfx/device/geometry/VertexLayoutObjectCache.h"

#include <cstring>

namespace engine {

// The meshes' layout order (compareVertexLayouts): bytewise.
bool VertexLayoutObjectCache::LayoutLess::operator()(const VertexLayout& a, const VertexLayout& b) const {
    return std::memcmp(&a, &b, sizeof(VertexLayout)) < 0;
}

void* VertexLayoutObjectCache::get(const VertexLayout& layout) {
    const auto published = published_.find(layout);
    if (published != published_.end()) return published->second;
    mutex_.lock();
    auto pending = pending_.find(layout);
    // createObject runs with the mutex held: a slow creation delays other misses, but not lookups
    // that hit the published map.
    if (pending == pending_.end()) pending = pending_.emplace(layout, createObject(layout)).first;
    void* object = pending->second;
    mutex_.unlock();
    return object;
}

void VertexLayoutObjectCache::publish() {
    published_.merge(pending_);
    // A layout already published keeps its object; its pending twin is released.
    for (auto& [layout, object] : pending_)
        releaseObject(object);
    pending_.clear();
}

void VertexLayoutObjectCache::clear() {
    publish();
    for (auto& [layout, object] : published_)
        releaseObject(object);
    published_.clear();
}

}  // namespace engine
