/*
 * Keeps a sorted index from name and class to the instance id of a built-in resource, and loads
 * the object when it is asked for. Registration turns the static rows into entries, reserves an id
 * for each through the object-file manager and sorts them at the end. Lookups are binary searches
 * with the same comparison, so entries added later need another sort before they can be found
 * reliably. The process holds one table, which has to be created before registration and emptied
 * with releaseAll before it is destroyed.
 */
#include "loading/BuiltinResourceTable.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "loading/BuiltinResourceNames.h"
#include "objects/files/ObjectFileConstants.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectFileManager.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ReflectedObject.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

namespace {

struct BuiltinResourceRow {
    int64_t localId;
    ClassId classId;
    uint8_t flag;
    const char* name;
};

constexpr BuiltinResourceRow kBuiltinResourceRows[] = {
#define ENGINE_BUILTIN_RESOURCE(localId, className, flag, name) {localId, kClassId##className, flag, name},
#include "loading/BuiltinResources.inc"
#undef ENGINE_BUILTIN_RESOURCE
};
// Adding or removing a row in the included list has to change this count too.
static_assert(sizeof(kBuiltinResourceRows) / sizeof(kBuiltinResourceRows[0]) == 62,
              "63 built-in resources less the one of a class this engine does not have");

BuiltinResourceTable* gBuiltinResourceTable;
bool gBuiltinResourcesRegistered;

// The registered class, or the placeholder of a class id nothing registered (yet).
const ClassDescriptor* classForId(ClassId classId) {
    const ClassDescriptor* type = findClassById(classId);
    return type != nullptr ? type : getUnknownClassDescriptor(classId);
}

bool isEnvironmentTextureName(const char* name) {
    // The length is compared first, so memcmp reads no further than the 8 characters both names
    // then have.
    return std::strlen(name) == sizeof(kBuiltinEnvironmentTextureName) - 1 &&
           std::memcmp(name, kBuiltinEnvironmentTextureName, sizeof(kBuiltinEnvironmentTextureName) - 1) == 0;
}

}  // namespace

bool lessByNameThenOrder(const BuiltinResourceEntry& a, const BuiltinResourceEntry& b) {
    const int order = std::strcmp(a.name, b.name);
    if (order != 0) return order < 0;
    // With equal names, nothing sorts before an entry without a class. For one name the order is
    // thus no class, class id 5, class id 9; two equal entries give false both ways, as std::sort
    // requires.
    if (b.type == nullptr) return false;
    return a.type == nullptr || a.type->classId < b.type->classId;
}

BuiltinResourceTable::BuiltinResourceTable() : entries_(kMemManagers) {}

InstanceId BuiltinResourceTable::findInstanceId(const ClassDescriptor* type, const char* name) const {
    if (name == nullptr) return 0;
    const BuiltinResourceEntry key{name, type, 0, 0, 0};
    const BuiltinResourceEntry* at = std::lower_bound(entries_.begin(), entries_.end(), key, &lessByNameThenOrder);
    // lower_bound gives the first entry not less than the key, which may be a different one. If a
    // name exists under class ids 5 and 9, asking for 7 lands on 9; the key is less than that
    // entry, so the result is 0.
    if (at == entries_.end() || lessByNameThenOrder(key, *at)) return 0;
    return at->instanceId;
}

ReflectedObject* BuiltinResourceTable::find(const ClassDescriptor* type, const char* name) {
    // The name check and the error text below both need a real string.
    if (name == nullptr) name = "";
    if (!ready_ && !isEnvironmentTextureName(name)) return nullptr;
    const InstanceId id = findInstanceId(type, name);
    ReflectedObject* object = id != 0 ? resolveInstanceId(id) : nullptr;
    // A null type fails here even if an object was found, so such a request ends in the report.
    if (object != nullptr && type != nullptr && object->isDerivedFrom(*type)) return object;
    StdString text = formatString("The built-in resource '%s' of class %s could not be found", name,
                                  type != nullptr ? type->name : "(none)");
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
    return nullptr;
}

void BuiltinResourceTable::releaseAll() {
    for (const BuiltinResourceEntry& entry : entries_) {
        // Looks for live objects instead of resolving the ids, so a resource that was not in use
        // is not loaded just to be destroyed.
        if (ReflectedObject* live = findLiveObject(entry.instanceId)) destroyObject(live);
    }
    entries_.clear();
}

void BuiltinResourceTable::beginRegistration(const char* path) {
    path_.assign(path != nullptr ? path : "");
    ready_ = true;
}

void BuiltinResourceTable::sortEntries() { std::sort(entries_.begin(), entries_.end(), &lessByNameThenOrder); }

BuiltinResourceTable* getBuiltinResourceTable() { return gBuiltinResourceTable; }

void createBuiltinResourceTable() {
    if (gBuiltinResourceTable != nullptr) return;
    void* block = memAllocate(sizeof(BuiltinResourceTable), 16, kMemManagers, 0, ENGINE_MEM_SITE);
    // A failed allocation leaves the global null, which registerAllBuiltinResources reports.
    if (block == nullptr) return;
    gBuiltinResourceTable = new (block) BuiltinResourceTable();
    gBuiltinResourcesRegistered = false;
}

void registerBuiltinResources(BuiltinResourceTable* table) {
    table->beginRegistration(kBuiltinResourceFileName);
    ObjectFileManager* files = getObjectFileManager();
    for (const BuiltinResourceRow& row : kBuiltinResourceRows) {
        // Without a manager the entry is still added, but with id 0, which lookups treat like a
        // missing resource.
        const InstanceId id = files != nullptr ? files->instanceIdForFileObject(table->builtinResourcePath(), row.localId) : 0;
        // Rows are appended, so a table that already holds them must be emptied first or each
        // resource would be listed twice.
        table->addEntry(BuiltinResourceEntry{row.name, classForId(row.classId), row.localId, id, row.flag});
    }
    table->sortEntries();
}

void registerAllBuiltinResources() {
    if (gBuiltinResourceTable == nullptr) {
        reportError("The built-in resources cannot be registered before the table is created", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return;
    }
    registerBuiltinResources(gBuiltinResourceTable);
    gBuiltinResourcesRegistered = true;
}

void destroyBuiltinResourceTable() {
    gBuiltinResourcesRegistered = false;
    if (gBuiltinResourceTable == nullptr) return;
    // The table was built with placement new, so it is destroyed by hand and freed under the label
    // it was allocated with. Loaded resources are not destroyed here; releaseAll does that while
    // the entries still exist.
    gBuiltinResourceTable->~BuiltinResourceTable();
    memFree(gBuiltinResourceTable, kMemManagers);
    gBuiltinResourceTable = nullptr;
}

bool builtinResourcesRegistered() { return gBuiltinResourcesRegistered; }

}  // namespace engine
