/*
 * Answers name queries over two vectors sorted by id, one for names and one for entries. A query
 * first turns the name into an id by a linear scan, then reaches entries and dependency names by
 * binary search, and finally sorts the resulting names. The slot lookups insert what they do not
 * find, so even a query can grow the table and move its elements. Transitive dependencies are
 * gathered as ids first and named afterwards.
 */
#include "loading/IdentifierTableAsset.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "objects/model/ClassIds.h"
#include "objects/model/InstanceIdMap.h"
#include "platform/HashMap.h"

namespace engine {

namespace {

ClassDescriptor gIdentifierTableAssetDescriptor;

// Aux flags of the asset constructors of the loading code: flags-word bits 13,
// 15, 16, 17 and 18 set, 14 and 19 clear.
constexpr uint32_t kLoadedAssetAuxFlags = 0x3d;

// Gives the first element whose id is not below the key, or end(). It relies on the vector being
// sorted by id.
template <typename Element>
Element* lowerBoundById(DynamicArray<Element>& elements, int32_t id) {
    return std::lower_bound(elements.begin(), elements.end(), id,
                            [](const Element& element, int32_t key) { return element.id < key; });
}

template <typename Element>
const Element* findById(const DynamicArray<Element>& elements, int32_t id) {
    const Element* at = std::lower_bound(elements.begin(), elements.end(), id,
                                         [](const Element& element, int32_t key) { return element.id < key; });
    // The bound may be a larger id: among 2, 5, 9 a search for 6 stops at 9, which the equality
    // test turns into null.
    return at != elements.end() && at->id == id ? at : nullptr;
}

// Finds or inserts. Placing the new element at the lower bound keeps the order: 6 goes between 5
// and 9. An insertion moves elements, so references from earlier calls on the same vector must not
// be used after it.
template <typename Element>
Element& slotById(DynamicArray<Element>& elements, int32_t id) {
    Element* at = lowerBoundById(elements, id);
    if (at != elements.end() && at->id == id) return *at;
    Element fresh;
    fresh.id = id;
    return *elements.emplace(at, std::move(fresh));
}

void sortNames(StringList& out) { std::sort(out.begin(), out.end()); }

}  // namespace

IdentifierTableAsset::IdentifierTableAsset(MemoryLabel label, int32_t mode)
    : NamedAsset(label, mode), entriesById_(label), namesById_(label), markedIds_(label) {
    setAuxFlagsField(kLoadedAssetAuxFlags);
}

IdentifierTableAsset::~IdentifierTableAsset() = default;

ClassDescriptor* IdentifierTableAsset::staticDescriptor() { return &gIdentifierTableAssetDescriptor; }
const ClassDescriptor* IdentifierTableAsset::classDescriptor() const { return &gIdentifierTableAssetDescriptor; }

int32_t IdentifierTableAsset::findIdByName(const char* name) const {
    StdString wanted = toLowerAscii(name != nullptr ? name : "");
    std::replace(wanted.begin(), wanted.end(), '\\', '/');
    // The vector is ordered by id, not by name, hence the full scan; with duplicate names the
    // first stored element wins. The query "Art\Hero" is compared as "art/hero".
    for (const IdentifierTableNameById& element : namesById_) {
        const char* stored = element.name.text() != nullptr ? element.name.text() : "";
        if (std::strcmp(stored, wanted.c_str()) == 0) return element.id;
    }
    // Since -1 means not found, it cannot serve as the id of a named entry.
    return -1;
}

InternedString& IdentifierTableAsset::nameSlot(int32_t id) { return slotById(namesById_, id).name; }
IdentifierTableEntry& IdentifierTableAsset::entrySlot(int32_t id) { return slotById(entriesById_, id).entry; }

const IdentifierTableEntry* IdentifierTableAsset::findEntry(int32_t id) const {
    const IdentifierTableEntryById* found = findById(entriesById_, id);
    return found != nullptr ? &found->entry : nullptr;
}

void IdentifierTableAsset::getAllNames(StringList& out) const {
    out.clear();
    for (const IdentifierTableNameById& element : namesById_) {
        out.emplace_back(element.name.text() != nullptr ? element.name.text() : "");
    }
    sortNames(out);
}

void IdentifierTableAsset::getMarkedNames(StringList& out) {
    out.clear();
    // nameSlot may insert into namesById_, never into markedIds_.
    for (int32_t i = 0; i < markedIds_.size(); ++i) {
        // A marked id without a name gets an empty name element here, which is why this method is
        // not const. The reference is used up before the next nameSlot call can move it.
        const InternedString& name = nameSlot(markedIds_[i]);
        out.emplace_back(name.text() != nullptr ? name.text() : "");
    }
    sortNames(out);
}

Identifier16 IdentifierTableAsset::getIdentifier(const char* name) {
    const int32_t id = findIdByName(name);
    if (id == -1) {
        StdString text = formatString("The identifier table has no entry named '%s'", name != nullptr ? name : "");
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, getInstanceId());
        return Identifier16{};
    }
    // A name whose id has no entry gets an empty one inserted, so the result is sixteen zero bytes
    // without a report.
    return entrySlot(id).identifier;
}

void IdentifierTableAsset::getDirectDependencies(const char* name, StringList& out) {
    out.clear();
    const int32_t id = findIdByName(name);
    if (id == -1) return;
    // Copied: nameSlot may insert into namesById_, and entrySlot's element must
    // not be read while another insertion moves it.
    const DynamicArray<int32_t> dependencies = entrySlot(id).dependencyIds;
    for (int32_t dependency : dependencies) {
        const InternedString& dependencyName = nameSlot(dependency);
        out.emplace_back(dependencyName.text() != nullptr ? dependencyName.text() : "");
    }
    sortNames(out);
}

// Ids already in `reached` stay in the result but are not followed, because only newly seen ids go
// on the stack. The start id is not marked as seen, so it appears only when a cycle leads back to
// it. With 1 -> 2, 3 and 3 -> 1, starting at 1 gives 1, 2, 3.
void IdentifierTableAsset::collectDependencyIds(int32_t id, DynamicArray<int32_t>& reached) const {
    // Everything reachable through at least one dependency, in ascending order:
    // a walk with its own stack and a hash set, linear in the links however
    // long their chains are.
    using IdSet = platform::DenseHashSet<int32_t, InstanceIdHash, std::equal_to<int32_t>,
                                         platform::HashMapAllocator<int32_t, InstanceIdMapBackend>>;
    constexpr int32_t kUnusedId = INT32_MIN;
    IdSet seen;
    // The dense hash set reserves one key to mark empty buckets, and that key must never be
    // inserted. INT32_MIN is therefore skipped wherever ids enter the set.
    seen.set_empty_key(kUnusedId);
    for (int32_t held : reached) {
        if (held != kUnusedId) seen.insert(held);
    }
    DynamicArray<int32_t> stack(kMemScratch);
    stack.push_back(id);
    while (!stack.empty()) {
        const int32_t at = stack.back();
        stack.pop_back();
        const IdentifierTableEntry* entry = findEntry(at);
        // An id without an entry still counts as reached; it just leads no further.
        if (entry == nullptr) continue;
        for (int32_t dependency : entry->dependencyIds) {
            // The insert reports false for an id seen before, so each id is pushed at most once on
            // this path and cycles end.
            if (dependency == kUnusedId || !seen.insert(dependency).second) continue;
            stack.push_back(dependency);
        }
    }
    reached.clear();
    reached.reserve(static_cast<uint32_t>(seen.size()));
    for (int32_t held : seen) reached.push_back(held);
    // The hash set iterates in no useful order, so the ascending order is made here.
    std::sort(reached.begin(), reached.end());
}

void IdentifierTableAsset::getAllDependencies(const char* name, StringList& out) {
    out.clear();
    const int32_t id = findIdByName(name);
    if (id == -1) return;
    DynamicArray<int32_t> reached(kMemScratch);
    collectDependencyIds(id, reached);
    for (int32_t dependency : reached) {
        // A cycle can bring the queried id back, and an entry is not listed as its own dependency.
        if (dependency == id) continue;
        // This may insert into namesById_, which is harmless to the loop because it walks the
        // separate `reached` list.
        const InternedString& dependencyName = nameSlot(dependency);
        out.emplace_back(dependencyName.text() != nullptr ? dependencyName.text() : "");
    }
    sortNames(out);
}

// Registers the same descriptor object that staticDescriptor() and classDescriptor() return, with
// NamedAsset as its base and the factory that creates instances.
void registerIdentifierTableAssetClass() {
    registerClassRecord(makeClassRegistration(&gIdentifierTableAssetDescriptor, NamedAsset::staticDescriptor(),
                                              &createObjectFactory<IdentifierTableAsset>,
                                              kClassNameIdentifierTableAsset, kClassIdIdentifierTableAsset,
                                              sizeof(IdentifierTableAsset), false));
}

}  // namespace engine
