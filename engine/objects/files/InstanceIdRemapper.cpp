/*
 * Maps stored objects to instance ids and back with two ordered maps that must hold the same
 * pairs, plus one optional range whose ids are computed and never enter the maps. Both directions
 * try the range first and then the maps. Stored ids and reserved ranges draw on the same growing
 * counter, so they cannot collide. A remembered forward entry speeds up sequential requests and
 * must be invalidated before forward entries are erased.
 */
#include "objects/files/InstanceIdRemapper.h"

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "objects/model/InstanceIdMap.h"

namespace engine {

namespace {

// Map nodes on this target: three links, a colour word and the value.
constexpr uint32_t kNodeBlockSize = 64;
constexpr uint32_t kNodeChunkSize = 16 * 1024;

}  // namespace

template <typename T>
T* RemapperNodeAllocator<T>::allocate(size_t count) {
    // The maps rebind this allocator to their node type, so T is a node and its size decides
    // between pool and heap. deallocate repeats this test, because a block must go back where it
    // came from.
    void* block = count * sizeof(T) <= pool->blockSize()
                      ? pool->allocateBlock()
                      : memAllocate(count * sizeof(T), alignof(T) > 16 ? alignof(T) : 16, kMemPoolList, 0,
                                    ENGINE_MEM_SITE);
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
}

template <typename T>
void RemapperNodeAllocator<T>::deallocate(T* pointer, size_t count) noexcept {
    if (count * sizeof(T) <= pool->blockSize()) {
        pool->release(pointer);
    } else {
        memFree(pointer, kMemPoolList);
    }
}

// Both maps keep a pointer to nodePool_, which is declared before them, so it is built first and
// destroyed last.
InstanceIdRemapper::InstanceIdRemapper()
    : nodePool_(0, "InstanceIdRemapper", kNodeBlockSize, kNodeChunkSize, kMemPoolList, 16),
      forward_(RemapperNodeAllocator<std::pair<const StoredObjectKey, InstanceId>>(&nodePool_)),
      backward_(RemapperNodeAllocator<std::pair<const InstanceId, StoredObjectKey>>(&nodePool_)) {}

InstanceIdRemapper::~InstanceIdRemapper() {
    forward_.clear();
    backward_.clear();
}

InstanceId InstanceIdRemapper::getOrCreateId(int32_t fileIndex, int64_t pathId) {
    if (fileIndex == -1) return 0;
    if (inRange(fileIndex, pathId)) return rangeFirstId_ + 2 * static_cast<InstanceId>(pathId);
    const StoredObjectKey key{fileIndex, pathId};
    // Loads ask in path-id order: the entry after the last one asked for is tried first.
    if (hintValid_) {
        if (isKey(hint_, key)) return hint_->second;
        auto next = std::next(hint_);
        if (next != forward_.end() && isKey(next, key)) {
            hint_ = next;
            return next->second;
        }
    }
    auto at = forward_.lower_bound(key);
    // lower_bound gives the first entry not below the key, so this test means equality; otherwise
    // the iterator is the place to insert.
    if (at != forward_.end() && !(key < at->first)) {
        hint_ = at;
        hintValid_ = true;
        return at->second;
    }
    lastId_ += 2;
    hint_ = forward_.emplace_hint(at, key, lastId_);
    hintValid_ = true;
    // Ids only grow: each new one goes to the end of the backward map.
    backward_.emplace_hint(backward_.end(), lastId_, key);
    return lastId_;
}

bool InstanceIdRemapper::lookup(InstanceId id, int32_t* fileIndex, int64_t* pathId) const {
    if (rangeFile_ != -1 && id >= rangeFirstId_ && id <= rangeLastId_) {
        *fileIndex = rangeFile_;
        *pathId = static_cast<int64_t>((id - rangeFirstId_) / 2);
        return true;
    }
    auto found = backward_.find(id);
    if (found == backward_.end()) {
        *fileIndex = -1;
        *pathId = 0;
        return false;
    }
    *fileIndex = found->second.fileIndex;
    *pathId = found->second.pathId;
    return true;
}

void InstanceIdRemapper::remove(InstanceId id) {
    auto found = backward_.find(id);
    if (found == backward_.end()) return;
    hintValid_ = false;
    // The key passed here lives in the backward node, so that node must be erased second.
    forward_.erase(found->second);
    backward_.erase(found);
}

void InstanceIdRemapper::removeFileIds(int32_t fileIndex, DynamicArray<InstanceId>& out) {
    hintValid_ = false;
    // The two extreme path ids bound the file's whole span, as keys sort by file index first.
    auto first = forward_.lower_bound(StoredObjectKey{fileIndex, INT64_MIN});
    auto last = forward_.upper_bound(StoredObjectKey{fileIndex, INT64_MAX});
    for (auto it = first; it != last; ++it) {
        if (it->first.fileIndex != fileIndex) {
            StdString text = formatString("The instance-id maps are out of step: file %d's span holds an id of file %d",
                                          fileIndex, it->first.fileIndex);
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, it->second);
        }
        // The forward entries stay until after the loop, since the id is read from them here and
        // for the output.
        backward_.erase(it->second);
        out.push_back(it->second);
    }
    forward_.erase(first, last);
}

void InstanceIdRemapper::collectFileIds(int32_t fileIndex, InstanceIdSet& out) const {
    auto first = forward_.lower_bound(StoredObjectKey{fileIndex, INT64_MIN});
    auto last = forward_.upper_bound(StoredObjectKey{fileIndex, INT64_MAX});
    for (auto it = first; it != last; ++it) {
        if (gInstanceIdMap == nullptr) continue;
        auto live = gInstanceIdMap->find(it->second);
        if (live != gInstanceIdMap->end() && live->second != nullptr) out.insert(it->second);
    }
}

bool InstanceIdRemapper::reserveRange(int64_t largestPathId, int32_t fileIndex, InstanceId* firstId,
                                      InstanceId* lastId) {
    const int64_t first = int64_t(lastId_) + 2;
    // With lastId_ 10 and largest path id 3, the range is 12 to 18, and path id 2 gets id 16.
    if (largestPathId < 0 || first + 2 * largestPathId > INT32_MAX) return false;
    rangeFirstId_ = static_cast<InstanceId>(first);
    rangeLastId_ = static_cast<InstanceId>(first + 2 * largestPathId);
    rangeLargestPathId_ = largestPathId;
    // Moving the counter past the range keeps later ids above it, so new entries still belong at
    // the end of the backward map.
    lastId_ = rangeLastId_;
    rangeFile_ = fileIndex;
    *firstId = rangeFirstId_;
    *lastId = rangeLastId_;
    return true;
}

void InstanceIdRemapper::clearRange() {
    rangeFirstId_ = 0;
    rangeLastId_ = 0;
    // File index -1 makes lookup and getOrCreateId fall through to the maps.
    rangeFile_ = -1;
    rangeLargestPathId_ = -1;
}

void InstanceIdRemapper::clear() {
    hintValid_ = false;
    forward_.clear();
    backward_.clear();
    clearRange();
}

}  // namespace engine
