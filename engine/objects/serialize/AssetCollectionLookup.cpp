#include "objects/serialize/AssetCollectionLookup.h"

#include <algorithm>
#include <type_traits>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "core/text/PathUtils.h"
#include "core/text/StringUtils.h"

namespace engine {

AssetCollectionLookup::AssetCollectionLookup() { entryById.set_empty_key(kInstanceIdEmptyKey); }

void AssetCollectionLookup::rebuildIndexes() {
    nameMap.clear();
    entryById.clear();
    for (const auto& [path, entry] : pathMap) {
        nameMap.emplace(fileNameWithoutExtension(path), entry);
        if (entry.asset.instanceId == kInstanceIdEmptyKey) {
            StdString text = formatString("The asset collection lists '%s' with the invalid instance id %d",
                                          path.c_str(), entry.asset.instanceId);
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
            continue;
        }
        entryById.insert({entry.asset.instanceId, &entry});
    }
}

AssetCollectionLookup::EntryRange AssetCollectionLookup::findEntryByPath(const char* path) const {
    StdString slashed(path ? path : "");
    convertBackslashes(slashed);
    const StdString lower = stringToLowerAscii(slashed);
    EntryRange found = pathMap.equal_range(lower);
    if (found.first != found.second) return found;
    const EntryRange none{pathMap.end(), pathMap.end()};
    if (lower.find('/') != StdString::npos) return none;
    found = nameMap.equal_range(lower);
    if (found.first != found.second) return found;
    if (pathExtension(lower).empty()) return none;
    for (const auto& [key, entry] : pathMap) {
        const char* name = lastPathComponentN(key.data(), key.size());
        const size_t length = key.size() - static_cast<size_t>(name - key.data());
        if (length == slashed.size() && compareIgnoreCaseN(name, slashed.c_str(), length) == 0) {
            return pathMap.equal_range(stringToLowerAscii(key));
        }
    }
    return none;
}

template <typename T>
void AssetCollectionLookup::appendSlice(int32_t start, int32_t count, InstanceId owner, DynamicArray<T>& out) const {
    if (count <= 0) return;
    const int64_t listSize = referenceList.size();
    const int64_t sliceEnd = int64_t(start) + count;
    const int64_t first = std::max<int64_t>(start, 0);
    const int64_t last = std::min(sliceEnd, listSize);
    if (first != start || last != sliceEnd) {
        StdString text = formatString("Asset %d lists references %d to %lld, outside the collection's %lld",
                                      owner, start, static_cast<long long>(sliceEnd - 1),
                                      static_cast<long long>(listSize));
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, owner);
    }
    if (first >= last) return;
    const uint32_t needed = static_cast<uint32_t>(out.size() + (last - first));
    if (needed > out.capacity()) out.reserve(std::max(needed, out.capacity() * 2));
    for (int64_t i = first; i < last; ++i) {
        if constexpr (std::is_same_v<T, InstanceId>) {
            out.push_back(referenceList[static_cast<size_t>(i)].instanceId);
        } else {
            out.push_back(referenceList[static_cast<size_t>(i)]);
        }
    }
}

bool AssetCollectionLookup::appendListedReferences(InstanceId id, DynamicArray<ObjectReference>& out) const {
    const auto found = entryById.find(id);
    if (found == entryById.end()) return false;
    appendSlice(found->second->listStart, found->second->listCount, id, out);
    return true;
}

bool AssetCollectionLookup::appendListedIds(InstanceId id, DynamicArray<InstanceId>& out) const {
    const auto found = entryById.find(id);
    if (found == entryById.end()) return false;
    appendSlice(found->second->listStart, found->second->listCount, id, out);
    return true;
}

void AssetCollectionLookup::appendListSlice(int32_t first, int32_t count, InstanceId owner,
                                            DynamicArray<InstanceId>& out) const {
    appendSlice(first, count, owner, out);
}

}  // namespace engine
