#pragma once
// Former names of fields, so that data stored under an old field name is still
// found: a map from (record or class type name, current field name) to the set
// of former names, compared byte-wise. A converting reader consults its own
// registry (optional) before the process's global one.
//
// Names are constant texts that are not copied, unless the registry was made
// to copy them (it then owns the copies, under the serialization label).
//
// Threads: the global registry is filled by class registration at start-up and
// cleared at shut-down; reads in between take no lock. A reader's own registry
// belongs to the reader's thread.

#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "core/containers/DynamicArray.h"
#include "core/memory/LabelAllocator.h"

namespace engine {

struct FieldNameLess {
    bool operator()(const char* a, const char* b) const;
};

using FormerFieldNames = std::set<const char*, FieldNameLess, LabelAllocator<const char*, kMemSerialization>>;

class FieldRenameRegistry {
public:
    explicit FieldRenameRegistry(bool copyNames = false) : copyNames_(copyNames) {}
    ~FieldRenameRegistry() { clear(); }
    FieldRenameRegistry(const FieldRenameRegistry&) = delete;
    FieldRenameRegistry& operator=(const FieldRenameRegistry&) = delete;

    void add(const char* typeName, const char* formerName, const char* currentName);
    // Null when nothing was registered under the pair.
    const FormerFieldNames* formerNames(const char* typeName, const char* currentName) const;
    void clear();
    bool empty() const { return renames_.empty(); }

private:
    struct Key {
        const char* typeName;
        const char* currentName;
    };
    struct KeyLess {
        bool operator()(const Key& a, const Key& b) const;
    };
    const char* keep(const char* text);

    std::map<Key, FormerFieldNames, KeyLess, LabelAllocator<std::pair<const Key, FormerFieldNames>, kMemSerialization>>
        renames_;
    DynamicArray<char*> copies_ = DynamicArray<char*>(kMemSerialization);
    bool copyNames_;
};

// The global registry; made on first use, freed by clearRenamedFields.
FieldRenameRegistry& getGlobalFieldRenames();
// Null while nothing was registered (no allocation for a look-up).
const FieldRenameRegistry* findGlobalFieldRenames();
void registerRenamedField(const char* classTypeName, const char* formerName, const char* currentName);
// Under the class's name and the name of every concrete class derived from it
// (resolved through the type registry); nothing for a class it does not know.
void registerRenamedFieldForClassAndDerived(const char* className, const char* formerName, const char* currentName);
void clearRenamedFields();

}  // namespace engine
