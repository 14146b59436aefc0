/*
 * Keeps one array of command lists per event in a single block: a header with the count, then the
 * arrays right behind it. Entry points that take an event go through eventArray, which turns a
 * missing block or a bad event into a null that they ignore. Each array entry owns one reference,
 * and listCount_ has to follow each change to the arrays, because releaseAllTemporaries trusts it
 * to skip its walk. An event is prepared before it is executed, with the same queue, since draw
 * commands remember item indices from prepare.
 */
#include "render/commands/CameraEventCommandLists.h"

#include <new>

#include "core/memory/Memory.h"
#include "render/commands/RenderCommandList.h"

namespace engine {

CameraEventCommandLists::CameraEventCommandLists(CameraEventCommandLists& source) {
    const int32_t count = source.eventCount();
    if (count == 0) return;
    allocate(count);
    if (block_ == nullptr) return;
    for (int32_t event = 0; event < count; ++event) {
        ListArray& mine = block_->arrays()[event];
        ListArray& theirs = source.block_->arrays()[event];
        // The copy takes the source's references; the source gets fresh lists.
        mine.swap(theirs);
        theirs.setLabel(kMemSmallArray);
        theirs.reserve(static_cast<uint32_t>(mine.size()));
        for (RenderCommandList* list : mine) {
            RenderCommandList* copy = RenderCommandList::createCopy(*list);
            // createCopy returns a list with one reference, which becomes the array's own, so
            // addReference would leak here. A copy that could not be made is skipped, which is why
            // the source's count is taken afresh after the loop.
            if (copy != nullptr) theirs.push_back(copy);
        }
        listCount_ += mine.size();
    }
    source.listCount_ = source.totalCount();
}

void CameraEventCommandLists::allocate(int32_t eventCount) {
    releaseAll();
    if (eventCount <= 0) return;
    const size_t bytes = sizeof(Block) + sizeof(ListArray) * static_cast<size_t>(eventCount);
    void* memory = memAllocate(bytes, alignof(Block), kMemSmallArray, 0, ENGINE_MEM_SITE);
    if (memory == nullptr) return;
    block_ = new (memory) Block{eventCount};
    // The block is raw memory, so each array is constructed in place and releaseAll destroys each
    // by hand.
    for (int32_t event = 0; event < eventCount; ++event) new (block_->arrays() + event) ListArray(kMemSmallArray);
}

CameraEventCommandLists::ListArray* CameraEventCommandLists::eventArray(int32_t event) const {
    if (block_ == nullptr || event < 0 || event >= block_->count) return nullptr;
    return block_->arrays() + event;
}

void CameraEventCommandLists::add(int32_t event, RenderCommandList* list) {
    ListArray* lists = eventArray(event);
    if (lists == nullptr || list == nullptr) return;
    list->addReference();
    lists->push_back(list);
    ++listCount_;
}

// Compacts in place: removing A from [A, B, A, C] moves B to 0 and C to 1, shrinks the array to 2
// and lowers listCount_ by 2. The references go last, because the final one may destroy the list.
// A null list matches nothing, as add refuses null, and is never dereferenced.
void CameraEventCommandLists::remove(int32_t event, RenderCommandList* list) {
    ListArray* lists = eventArray(event);
    if (lists == nullptr) return;
    int32_t kept = 0;
    int32_t dropped = 0;
    for (int32_t i = 0; i < lists->size(); ++i) {
        if ((*lists)[i] == list) {
            ++dropped;
        } else {
            (*lists)[kept++] = (*lists)[i];
        }
    }
    lists->resize(kept);
    listCount_ -= dropped;
    for (int32_t i = 0; i < dropped; ++i) list->releaseReference();
}

void CameraEventCommandLists::clearEvent(int32_t event) {
    ListArray* lists = eventArray(event);
    if (lists == nullptr) return;
    // The lists move to a local array first, so the event is already empty and counted when
    // references drop; the storage goes with the local.
    ListArray taken(kMemSmallArray);
    taken.swap(*lists);
    listCount_ -= taken.size();
    for (RenderCommandList* list : taken) list->releaseReference();
}

void CameraEventCommandLists::releaseAll() {
    if (block_ == nullptr) return;
    Block* block = block_;
    // Detached before any release, so the holder already reads as empty while its lists are being
    // destroyed.
    block_ = nullptr;
    listCount_ = 0;
    for (int32_t event = 0; event < block->count; ++event) {
        ListArray& lists = block->arrays()[event];
        for (RenderCommandList* list : lists) list->releaseReference();
        lists.~ListArray();
    }
    block->~Block();
    memFree(block, kMemSmallArray);
}

const CameraEventCommandLists::ListArray* CameraEventCommandLists::listAt(int32_t event) const {
    return eventArray(event);
}

int32_t CameraEventCommandLists::totalCount() const {
    int32_t total = 0;
    for (int32_t event = 0; event < eventCount(); ++event) total += block_->arrays()[event].size();
    return total;
}

void CameraEventCommandLists::prepareEvent(int32_t event, ShaderPassContext& context, RenderItemQueue& queue) {
    const ListArray* lists = eventArray(event);
    if (lists == nullptr) return;
    for (int32_t i = 0; i < lists->size(); ++i) (*lists)[i]->prepare(context, queue);
}

void CameraEventCommandLists::executeEvent(int32_t event, ShaderPassContext& context, RenderItemQueue& queue) {
    const ListArray* lists = eventArray(event);
    if (lists == nullptr) return;
    for (int32_t i = 0; i < lists->size(); ++i) (*lists)[i]->execute(context, queue);
}

void CameraEventCommandLists::applyEventGlobalValues(int32_t event, ShaderPassContext& context) {
    const ListArray* lists = eventArray(event);
    if (lists == nullptr) return;
    for (int32_t i = 0; i < lists->size(); ++i) (*lists)[i]->applyGlobalValues(context);
}

void CameraEventCommandLists::releaseAllTemporaries() {
    if (block_ == nullptr || listCount_ == 0) return;
    // Releasing a list's temporaries never touches the camera's arrays.
    ListArray* arrays = block_->arrays();
    const int32_t count = block_->count;
    for (int32_t event = 0; event < count; ++event) {
        for (RenderCommandList* list : arrays[event]) list->releaseTemporaries();
    }
}

}  // namespace engine
