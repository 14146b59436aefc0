#pragma once
// The GI code's flat set of fixed-size records that begin with a Hash128 key,
// sorted lazily: additions and removals append or swap with the last record and
// mark the set unsorted; sorting (and dropping records whose key repeats) runs
// once, at the next lookup, content hash or merge. A cached content hash lets
// diffSortedKeySets return at once when nothing changed.
// Records are ordered by hash128Less.
//
// Not thread-safe; the GI code uses its sets on the main thread.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/containers/DynamicArray.h"
#include "core/hash/Hash128.h"
#include "core/hash/SpookyHash.h"
#include "gi/library/GIHashOrder.h"

namespace engine::gi {

template <typename Record>
const Hash128& recordKey(const Record& record) {
    static_assert(std::is_trivially_copyable_v<Record> && sizeof(Record) >= sizeof(Hash128),
                  "a key record starts with its Hash128 key");
    return *reinterpret_cast<const Hash128*>(&record);
}

template <typename Record>
class SortedKeySet {
public:
    explicit SortedKeySet(MemoryLabel label = kMemBookkeeping) : records_(label) {}

    int32_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    bool isUnsorted() const { return unsorted_; }
    bool isContentHashStale() const { return contentHashStale_; }
    const Record* begin() const { return records_.begin(); }
    const Record* end() const { return records_.end(); }
    const Record& operator[](int32_t index) const { return records_[index]; }

    void reserve(int32_t count) { records_.reserve(static_cast<uint32_t>(count)); }
    void append(const Record& record) {
        records_.push_back(record);
        markChanged();
    }

    void normalize() {
        if (unsorted_ && records_.size() >= 2) {
            auto less = [](const Record& a, const Record& b) { return hash128Less(recordKey(a), recordKey(b)); };
            std::sort(records_.begin(), records_.end(), less);
            Record* last = std::unique(records_.begin(), records_.end(), [](const Record& a, const Record& b) {
                return recordKey(a) == recordKey(b);
            });
            records_.resize(static_cast<int32_t>(last - records_.begin()));
        }
        unsorted_ = false;
    }

    Hash128 contentHash() {
        if (contentHashStale_) {
            normalize();
            uint64_t words[2] = {0, 0};
            for (const Record& record : records_) spookyHash128(&recordKey(record), 16, &words[0], &words[1]);
            std::memcpy(contentHash_.bytes, words, 16);
            contentHashStale_ = false;
        }
        return contentHash_;
    }

    // The record with the key, or end().
    const Record* find(const Hash128& key) {
        normalize();
        const Record* at = std::lower_bound(records_.begin(), records_.end(), key,
                                            [](const Record& a, const Hash128& k) { return hash128Less(recordKey(a), k); });
        return at != records_.end() && recordKey(*at) == key ? at : records_.end();
    }

    void remove(const Hash128& key) {
        const Record* at = find(key);
        if (at == records_.end()) return;
        int32_t index = static_cast<int32_t>(at - records_.begin());
        records_[index] = records_.back();
        records_.pop_back();
        markChanged();
    }

    void removeKeys(const Hash128* keys, int32_t count) {
        constexpr int32_t kStackPositions = 1996 / sizeof(int32_t);
        int32_t stackPositions[kStackPositions];
        DynamicArray<int32_t> heapPositions(kMemScratch);
        int32_t* positions = stackPositions;
        if (count > kStackPositions) {
            heapPositions.resizeUnfilled(count, kMemScratch);
            positions = heapPositions.data();
        }
        int32_t found = 0;
        for (int32_t i = 0; i < count; ++i) {
            const Record* at = find(keys[i]);
            if (at != records_.end()) positions[found++] = static_cast<int32_t>(at - records_.begin());
        }
        std::sort(positions, positions + found);
        found = static_cast<int32_t>(std::unique(positions, positions + found) - positions);
        for (int32_t i = found - 1; i >= 0; --i) {
            records_[positions[i]] = records_.back();
            records_.pop_back();
        }
        if (found > 0) markChanged();
    }

    void clear() {
        records_ = DynamicArray<Record>(records_.label());
        markChanged();
    }

    // Moves every record of `other` (normalised) to the end of this set and empties `other`.
    void takeAll(SortedKeySet& other) {
        other.normalize();
        for (const Record& record : other.records_) records_.push_back(record);
        markChanged();
        other.clear();
    }

private:
    void markChanged() {
        unsorted_ = true;
        contentHashStale_ = true;
    }

    DynamicArray<Record> records_;
    bool unsorted_ = false;
    Hash128 contentHash_;
    bool contentHashStale_ = false;
};

// Walks both sets in key order: records only in `wanted` go to `added`, records
// only in `live` to `removed` (either may be null). Equal content hashes give 0
// and list nothing. Returns the number of additions plus removals.
template <typename LiveRecord, typename WantedRecord>
int32_t diffSortedKeySets(SortedKeySet<LiveRecord>& live, SortedKeySet<WantedRecord>& wanted,
                          DynamicArray<WantedRecord>* added, DynamicArray<LiveRecord>* removed) {
    if (live.contentHash() == wanted.contentHash()) return 0;
    live.normalize();
    wanted.normalize();
    int32_t total = 0;
    int32_t i = 0;
    int32_t j = 0;
    while (i < live.size() || j < wanted.size()) {
        if (j >= wanted.size() || (i < live.size() && hash128Less(recordKey(live[i]), recordKey(wanted[j])))) {
            if (removed) removed->push_back(live[i]);
            ++i;
            ++total;
        } else if (i >= live.size() || hash128Less(recordKey(wanted[j]), recordKey(live[i]))) {
            if (added) added->push_back(wanted[j]);
            ++j;
            ++total;
        } else {
            ++i;
            ++j;
        }
    }
    return total;
}

}  // namespace engine::gi
