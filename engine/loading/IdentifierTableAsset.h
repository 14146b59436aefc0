#pragma once
// An asset naming a set of entries, each with an Identifier16 and the ids of
// the entries it depends on, plus a marked subset; scripts query it by name.
// The two id-keyed vectors are flat maps: stored data keeps them sorted by id
// (reads fill them in stored order and do not sort), lookups binary-search
// them with ids compared as signed integers.
//
// Names are matched after the query is lower-cased (ASCII) with every '\'
// turned into '/', against the stored bytes as they are: only names stored in
// lower case with forward slashes are found.
//
// Main thread only. Output lists are cleared first and come back sorted
// byte-wise; unknown names give empty lists, except getIdentifier, which
// reports and gives sixteen zero bytes.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/text/InternedString.h"
#include "core/text/StringUtils.h"
#include "loading/Identifier16.h"
#include "objects/entities/NamedAsset.h"
#include "objects/serialize/SchemaNames.h"

namespace engine {

struct IdentifierTableEntry {
    static constexpr const char* kTypeName = "IdentifierTableEntry";
    Identifier16 identifier;
    DynamicArray<int32_t> dependencyIds;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("identifier", identifier);
        kind.field("dependencies", dependencyIds);
    }
};

// {id, entry}: one element of entriesById.
struct IdentifierTableEntryById {
    static constexpr const char* kTypeName = kSchemaPairType;
    // The id, the identifier and the dependency count.
    static constexpr uint32_t kMinimumStoredSize = 24;
    int32_t id = 0;
    IdentifierTableEntry entry;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field(kSchemaFirstName, id);
        kind.field(kSchemaSecondName, entry);
    }
};

// {id, name}: one element of namesById; the name is aligned after its characters.
struct IdentifierTableNameById {
    static constexpr const char* kTypeName = kSchemaPairType;
    static constexpr uint32_t kMinimumStoredSize = 8;
    int32_t id = 0;
    InternedString name;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field(kSchemaFirstName, id);
        kind.field(kSchemaSecondName, name);
    }
};

class IdentifierTableAsset : public NamedAsset {
public:
    IdentifierTableAsset(MemoryLabel label, int32_t mode);
    ~IdentifierTableAsset() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    void getAllNames(StringList& out) const;
    void getMarkedNames(StringList& out);
    Identifier16 getIdentifier(const char* name);
    void getDirectDependencies(const char* name, StringList& out);
    // Every entry reachable through the dependencies, each once, never the queried one.
    void getAllDependencies(const char* name, StringList& out);

    // -1 when no stored name matches.
    int32_t findIdByName(const char* name) const;
    // The element for the id; an absent id gets an empty element at its sorted place.
    InternedString& nameSlot(int32_t id);
    IdentifierTableEntry& entrySlot(int32_t id);

    DynamicArray<IdentifierTableEntryById>& entriesById() { return entriesById_; }
    DynamicArray<IdentifierTableNameById>& namesById() { return namesById_; }
    DynamicArray<int32_t>& markedIds() { return markedIds_; }

    // The NamedAsset part, then namesById, markedIds, entriesById
    // (loading/IdentifierTableAssetTransfer.cpp).
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    template <bool Swapped>
    void readStored(ArchiveReader& transfer);
    // Ids reachable from `id`, each inserted once, in ascending order.
    void collectDependencyIds(int32_t id, DynamicArray<int32_t>& reached) const;
    const IdentifierTableEntry* findEntry(int32_t id) const;

    DynamicArray<IdentifierTableEntryById> entriesById_;
    DynamicArray<IdentifierTableNameById> namesById_;
    DynamicArray<int32_t> markedIds_;
};

void registerIdentifierTableAssetClass();

}  // namespace engine
