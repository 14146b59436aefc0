#pragma once
// Gives every stored object, named by (file index, path id), one run-time
// instance id, and answers the way back. Ids are positive and even (the object
// registry's run-time ids are negative) and never reused: each new id is the
// last one plus 2. For a whole-file batch load a contiguous range can be
// reserved, in which an object's id is computed from its path id and stored
// nowhere: first + 2 x path id for path ids 0 to the largest one.
//
// Threads: no lock of its own; the object-file manager calls it under its
// main mutex. Memory: the nodes of both maps come from a fixed-block pool under
// kMemPoolList.

#include <cstdint>
#include <map>

#include "core/containers/DynamicArray.h"
#include "core/memory/FixedBlockPool.h"
#include "objects/model/InstanceId.h"
#include "objects/serialize/ReferenceRemapper.h"

namespace engine {

// Serves one-node allocations of the maps from the pool, anything larger from the heap.
template <typename T>
struct RemapperNodeAllocator {
    using value_type = T;
    FixedBlockPool* pool;

    explicit RemapperNodeAllocator(FixedBlockPool* nodePool) noexcept : pool(nodePool) {}
    template <typename U>
    RemapperNodeAllocator(const RemapperNodeAllocator<U>& other) noexcept : pool(other.pool) {}

    T* allocate(size_t count);
    void deallocate(T* pointer, size_t count) noexcept;
    template <typename U>
    bool operator==(const RemapperNodeAllocator<U>& other) const noexcept {
        return pool == other.pool;
    }
};

struct StoredObjectKey {
    int32_t fileIndex;
    int64_t pathId;

    friend bool operator<(const StoredObjectKey& a, const StoredObjectKey& b) {
        return a.fileIndex != b.fileIndex ? a.fileIndex < b.fileIndex : a.pathId < b.pathId;
    }
};

class InstanceIdRemapper {
public:
    InstanceIdRemapper();
    ~InstanceIdRemapper();
    InstanceIdRemapper(const InstanceIdRemapper&) = delete;
    InstanceIdRemapper& operator=(const InstanceIdRemapper&) = delete;

    // 0 for file index -1. Inside a reserved range (its file, path ids 0 to the
    // largest) the computed id; otherwise the stored one, made when missing.
    InstanceId getOrCreateId(int32_t fileIndex, int64_t pathId);
    // (-1, 0) and false when the id is unknown.
    bool lookup(InstanceId id, int32_t* fileIndex, int64_t* pathId) const;
    // An unknown id changes nothing.
    void remove(InstanceId id);
    // Removes every stored id of the file, appending each to `out` in path-id order.
    void removeFileIds(int32_t fileIndex, DynamicArray<InstanceId>& out);
    // The file's stored ids whose object is alive in the instance-id map.
    void collectFileIds(int32_t fileIndex, InstanceIdSet& out) const;

    // Reserves ids for path ids 0 to `largestPathId` of the file. Refused (false,
    // nothing changes) when the largest path id is negative or the range's last
    // id would not fit in 31 bits.
    bool reserveRange(int64_t largestPathId, int32_t fileIndex, InstanceId* firstId, InstanceId* lastId);
    // Ids of the cleared range stay used but no longer look up.
    void clearRange();
    bool hasRange() const { return rangeFile_ != -1; }

    InstanceId lastId() const { return lastId_; }
    size_t storedCount() const { return forward_.size(); }
    // Empties both maps and the range; the last id stays (ids are never reused).
    void clear();

private:
    using ForwardMap = std::map<StoredObjectKey, InstanceId, std::less<StoredObjectKey>,
                                RemapperNodeAllocator<std::pair<const StoredObjectKey, InstanceId>>>;
    using BackwardMap = std::map<InstanceId, StoredObjectKey, std::less<InstanceId>,
                                 RemapperNodeAllocator<std::pair<const InstanceId, StoredObjectKey>>>;

    bool inRange(int32_t fileIndex, int64_t pathId) const {
        return fileIndex == rangeFile_ && pathId >= 0 && pathId <= rangeLargestPathId_;
    }

    static bool isKey(ForwardMap::const_iterator entry, const StoredObjectKey& key) {
        return entry->first.fileIndex == key.fileIndex && entry->first.pathId == key.pathId;
    }

    FixedBlockPool nodePool_;
    ForwardMap forward_;
    BackwardMap backward_;
    InstanceId lastId_ = 0;
    InstanceId rangeFirstId_ = 0;
    InstanceId rangeLastId_ = 0;
    int32_t rangeFile_ = -1;
    int64_t rangeLargestPathId_ = -1;
    // The forward entry asked for or made last; cleared by every erase.
    ForwardMap::iterator hint_;
    bool hintValid_ = false;
};

}  // namespace engine
