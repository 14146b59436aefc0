/*
 * Answers which older names a field may be stored under, through an ordered map from type name and
 * current name to a set of former names. The same class serves registries that copy their texts
 * and the global one, which borrows them and is built on first use. Registrations, for one type or
 * for a class with its derived ones, all end in add; look-ups return pointers into the map.
 */
#include "objects/serialize/FieldRenameRegistry.h"

#include <cstring>
#include <new>

#include "core/memory/Memory.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

namespace {

FieldRenameRegistry* gGlobalRenames = nullptr;

}  // namespace

bool FieldNameLess::operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }

bool FieldRenameRegistry::KeyLess::operator()(const Key& a, const Key& b) const {
    const int first = std::strcmp(a.typeName, b.typeName);
    if (first != 0) return first < 0;
    return std::strcmp(a.currentName, b.currentName) < 0;
}

// Gives the text itself when names are borrowed, else a copy recorded in copies_ for clear to
// free. Null means the copy could not be allocated, and add then leaves the name out.
const char* FieldRenameRegistry::keep(const char* text) {
    if (!copyNames_) return text;
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(memAllocate(length + 1, 16, kMemSerialization, 0, ENGINE_MEM_SITE));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, length + 1);
    copies_.push_back(copy);
    return copy;
}

void FieldRenameRegistry::add(const char* typeName, const char* formerName, const char* currentName) {
    if (typeName == nullptr || formerName == nullptr || currentName == nullptr) return;
    // Searched with the caller's own pointers, so a known pair costs no new copy.
    auto found = renames_.find(Key{typeName, currentName});
    if (found == renames_.end()) {
        const char* type = keep(typeName);
        const char* current = keep(currentName);
        if (type == nullptr || current == nullptr) return;
        found = renames_.emplace(Key{type, current}, FormerFieldNames()).first;
    }
    // Checked before keep, or a repeated registration could leave another unused copy until clear.
    if (found->second.count(formerName) != 0) return;
    if (const char* former = keep(formerName)) found->second.insert(former);
}

// The result stays valid while further names are added, since map nodes do not move, but not past
// clear.
const FormerFieldNames* FieldRenameRegistry::formerNames(const char* typeName, const char* currentName) const {
    if (typeName == nullptr || currentName == nullptr || renames_.empty()) return nullptr;
    const auto found = renames_.find(Key{typeName, currentName});
    return found != renames_.end() ? &found->second : nullptr;
}

void FieldRenameRegistry::clear() {
    // Keys and sets go first because they may point into the copies freed next.
    renames_.clear();
    for (char* copy : copies_) memFree(copy, kMemSerialization);
    copies_.clear();
}

FieldRenameRegistry& getGlobalFieldRenames() {
    if (gGlobalRenames == nullptr) {
        void* block =
            memAllocate(sizeof(FieldRenameRegistry), alignof(FieldRenameRegistry), kMemSerialization, 0, ENGINE_MEM_SITE);
        gGlobalRenames = new (block) FieldRenameRegistry(false);
    }
    return *gGlobalRenames;
}

const FieldRenameRegistry* findGlobalFieldRenames() { return gGlobalRenames; }

void registerRenamedField(const char* classTypeName, const char* formerName, const char* currentName) {
    getGlobalFieldRenames().add(classTypeName, formerName, currentName);
}

void registerRenamedFieldForClassAndDerived(const char* className, const char* formerName, const char* currentName) {
    const ClassDescriptor* type = findClassByName(className, false);
    if (type == nullptr) return;
    DynamicArray<const ClassDescriptor*> classes(kMemScratch);
    // The list is taken at this call; a class registered later does not get the rename.
    collectDerivedClasses(*type, classes, true);
    for (const ClassDescriptor* each : classes) registerRenamedField(each->name, formerName, currentName);
}

void clearRenamedFields() {
    if (gGlobalRenames == nullptr) return;
    gGlobalRenames->~FieldRenameRegistry();
    memFree(gGlobalRenames, kMemSerialization);
    gGlobalRenames = nullptr;
}

}  // namespace engine
