#pragma once
// Device objects made once per 32-byte vertex layout (input layouts of a back
// end, for instance). Lookups read the published map without a lock; misses
// go to the pending map under a mutex, and publish moves them over.
//
// Threads: get from any thread; publish and clear only while no get runs (the
// owner calls them where no render work runs).

#include <map>

#include "core/memory/LabelAllocator.h"
#include "core/sync/Mutex.h"
#include "gfx/device/VertexLayoutDesc.h"

namespace engine {

class VertexLayoutObjectCache {
public:
    VertexLayoutObjectCache() = default;
    VertexLayoutObjectCache(const VertexLayoutObjectCache&) = delete;
    VertexLayoutObjectCache& operator=(const VertexLayoutObjectCache&) = delete;
    // The owner's destructor calls clear: release is virtual.
    virtual ~VertexLayoutObjectCache() = default;

    void* get(const VertexLayout& layout);
    void publish();
    // Publishes, releases every object and empties both maps.
    void clear();

    size_t publishedCount() const { return published_.size(); }
    size_t pendingCount() const { return pending_.size(); }

protected:
    virtual void* createObject(const VertexLayout& layout) = 0;
    virtual void releaseObject(void* object) = 0;

private:
    struct LayoutLess {
        bool operator()(const VertexLayout& a, const VertexLayout& b) const;
    };
    using Map =
        std::map<VertexLayout, void*, LayoutLess, LabelAllocator<std::pair<const VertexLayout, void*>, kMemMesh>>;

    Map published_;
    Map pending_;
    Mutex mutex_;
};

}  // namespace engine
