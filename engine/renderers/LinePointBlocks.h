#pragma once
// The point storage of the line-like renderers: a reference-counted array
// that geometry jobs hold while they build from it, so the owner changes it
// only after storing back what unshare returns (copy on write). The block and
// its array live under the array's memory label.
//
// Threads: the count changes atomically; everything else is the owner's
// (main) thread, or a job's reading under its own reference.

#include <new>

#include "core/containers/DynamicArray.h"
#include "core/memory/Memory.h"
#include "math/Vector3.h"
#include "objects/model/RefCountedData.h"

namespace engine {

// A recorded trail point: where the transform was, and when.
struct TrailPoint {
    Vector3 position;
    float time;
};
static_assert(sizeof(TrailPoint) == 16);

template <typename Point>
class LinePointBlock final : public RefCountedData {
public:
    // An empty block (count 1); null when memory is exhausted.
    static LinePointBlock* create(MemoryLabel label) {
        void* memory = memAllocateSimple(sizeof(LinePointBlock), label, 16, ENGINE_MEM_SITE);
        return memory != nullptr ? new (memory) LinePointBlock(label) : nullptr;
    }
    // The block itself when nothing else holds it; otherwise a copy of the
    // points with one reference on the old block dropped. The old block stays
    // when the copy cannot be allocated.
    static LinePointBlock* unshare(LinePointBlock* block) {
        if (block == nullptr || block->referenceCount() == 1) return block;
        LinePointBlock* copy = create(block->points.label());
        if (copy == nullptr) return block;
        copy->points = block->points;
        release(block);
        return copy;
    }
    static void release(LinePointBlock* block) {
        if (block != nullptr) block->RefCountedData::release(block->points.label());
    }

    DynamicArray<Point> points;

private:
    explicit LinePointBlock(MemoryLabel label) : points(label) {}
    ~LinePointBlock() override = default;
};

// A polyline's points, in world or local space.
using PolylineParameters = LinePointBlock<Vector3>;
// A trail's recorded points, used as a ring whose slot count is the array size.
using TrailPointRing = LinePointBlock<TrailPoint>;

}  // namespace engine
