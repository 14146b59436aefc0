#pragma once
// The render command lists attached to the events of one camera or light: for
// each event one array of lists, each entry holding one reference. The owner
// replays an event's lists in array order at that point of its rendering and
// gives their temporaries back once it has finished.
//
// Declarations only (no command-list header), so that cameras and lights hold
// the type without building against the command stream.
// Threads: the main thread. Memory: the arrays live in one block with
// kMemSmallArray that records its own count; destroying the holder releases
// every reference.

#include <cstdint>

#include "core/containers/DynamicArray.h"

namespace engine {

class RenderCommandList;
class RenderItemQueue;
struct ShaderPassContext;

// Events a camera replays lists at, and those of a light.
constexpr int32_t kCameraCommandEventCount = 23;
constexpr int32_t kLightCommandEventCount = 4;

class CameraEventCommandLists {
public:
    using ListArray = DynamicArray<RenderCommandList*>;

    CameraEventCommandLists() = default;
    explicit CameraEventCommandLists(int32_t eventCount) { allocate(eventCount); }
    ~CameraEventCommandLists() { releaseAll(); }
    // The copy that the owner's shared data takes before a change: it holds the
    // very lists the source held, and the source is given fresh copies of them,
    // so the owner that goes on changing keeps the lists scripts hold.
    CameraEventCommandLists(CameraEventCommandLists& source);
    CameraEventCommandLists(const CameraEventCommandLists&) = delete;
    CameraEventCommandLists& operator=(const CameraEventCommandLists&) = delete;

    // Releases whatever is held and makes `eventCount` empty arrays.
    void allocate(int32_t eventCount);
    int32_t eventCount() const { return block_ ? block_->count : 0; }

    // An event outside 0..eventCount-1 is ignored (null for listAt).
    void add(int32_t event, RenderCommandList* list);
    // Drops every occurrence of the list, keeping the order of the others, and
    // one reference per occurrence.
    void remove(int32_t event, RenderCommandList* list);
    // Releases the event's lists and frees its array.
    void clearEvent(int32_t event);
    // Releases every list and frees the block.
    void releaseAll();
    const ListArray* listAt(int32_t event) const;
    int32_t totalCount() const;
    // No lists at any event; inline for the per-frame checks.
    bool holdsNoLists() const { return listCount_ == 0; }

    void prepareEvent(int32_t event, ShaderPassContext& context, RenderItemQueue& queue);
    void executeEvent(int32_t event, ShaderPassContext& context, RenderItemQueue& queue);
    void applyEventGlobalValues(int32_t event, ShaderPassContext& context);
    void releaseAllTemporaries();

private:
    struct alignas(alignof(ListArray)) Block {
        int32_t count;
        ListArray* arrays() { return reinterpret_cast<ListArray*>(this + 1); }
    };
    static_assert(sizeof(Block) % alignof(ListArray) == 0);

    ListArray* eventArray(int32_t event) const;

    Block* block_ = nullptr;
    // The lists held over all events: a holder with none skips the walk of
    // its event arrays when it gives temporaries back.
    int32_t listCount_ = 0;
};

}  // namespace engine
