#pragma once
// The look-up part of an asset collection: its two persistent members (the
// path map and the reference list) and the two indexes derived from them. The
// asset collection class embeds one; its transfers move `pathMap` and
// `referenceList` and end with rebuildIndexes.
//
// Paths are keyed lowercase with '/' separators. `nameMap` keys each entry
// under its file name without directory and extension; `entryById` maps an
// entry's asset instance id to its entry in `pathMap` (the first one when an
// asset is listed under several paths).
//
// Not thread-safe: one writer at a time, concurrent readers are fine while
// nobody writes. Not copyable: `entryById` points into `pathMap`.

#include <utility>

#include "core/containers/DynamicArray.h"
#include "core/memory/LabelAllocator.h"
#include "objects/model/InstanceIdMap.h"
#include "objects/serialize/ContainerTransfers.h"

namespace engine {

struct AssetCollectionLookup {
    using EntryRange = std::pair<StringToEntryMultimap::const_iterator, StringToEntryMultimap::const_iterator>;
    using EntryByIdMap =
        platform::DenseHashMap<InstanceId, const AssetCollectionEntry*, InstanceIdHash, std::equal_to<InstanceId>,
                               platform::HashMapAllocator<std::pair<const InstanceId, const AssetCollectionEntry*>,
                                                          InstanceIdMapBackend>>;

    AssetCollectionLookup();
    AssetCollectionLookup(const AssetCollectionLookup&) = delete;
    AssetCollectionLookup& operator=(const AssetCollectionLookup&) = delete;

    // Recomputes `nameMap` and `entryById` from `pathMap`. An entry whose asset
    // id is the map's reserved key (kInstanceIdEmptyKey, never a real id) is
    // reported and left out of `entryById`.
    void rebuildIndexes();

    // The entries under a path, tried as a lowercase '/' key first; a bare
    // name (no '/') then as a file name without extension, and, when it has an
    // extension, as a last path component ignoring case. Empty when none.
    EntryRange findEntryByPath(const char* path) const;

    // Appends the slice of `referenceList` recorded for the asset `id`; false
    // when the asset is not listed. A slice reaching outside the list is
    // reported and only its elements inside the list are appended.
    bool appendListedReferences(InstanceId id, DynamicArray<ObjectReference>& out) const;
    // The same slice as instance ids.
    bool appendListedIds(InstanceId id, DynamicArray<InstanceId>& out) const;
    // Appends the ids of `count` list elements from `first`, cut to the list
    // with a report naming `owner` when the range reaches outside it.
    void appendListSlice(int32_t first, int32_t count, InstanceId owner, DynamicArray<InstanceId>& out) const;

    StringToEntryMultimap::const_iterator firstEntry() const { return pathMap.begin(); }

    StringToEntryMultimap pathMap;
    DynamicArray<ObjectReference> referenceList{kMemSerialization};
    StringToEntryMultimap nameMap;
    EntryByIdMap entryById;

private:
    template <typename T>
    void appendSlice(int32_t first, int32_t count, InstanceId owner, DynamicArray<T>& out) const;
};

}  // namespace engine
