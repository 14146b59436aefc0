#pragma once
// The index of the built-in resource file: one entry per built-in resource,
// naming the object by a text name and a class, with its local id in the file
// and the instance id reserved for it. Any subsystem asks for a built-in
// resource by class and name; the object is loaded from the file on first use
// and later requests get the same live object (one destroyed meanwhile is
// loaded again).
//
// A lookup needs the registered class exactly: asking under a base class or
// another class finds nothing and reports. Until registration starts only the
// environment texture is served; any other request gives null silently.
//
// Lifecycle: created empty at process start-up, registered in start-up phase
// 2, released at shut-down (loaded built-ins destroyed, no entries), then
// destroyed. Main thread only; no lock.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/memory/LabelAllocator.h"
#include "objects/model/ClassDescriptor.h"
#include "objects/model/InstanceId.h"

namespace engine {

class ReflectedObject;

struct BuiltinResourceEntry {
    const char* name;             // not owned; several entries may share a name under different classes
    const ClassDescriptor* type;  // the class the resource is asked for under
    int64_t localId;              // the object's path id in the built-in resource file
    InstanceId instanceId;        // reserved at registration
    uint8_t flag;                 // a per-entry mark; nothing reads it
};

// By name (bytes as unsigned, as strcmp), then with equal names an entry
// without a class first, then by class id.
bool lessByNameThenOrder(const BuiltinResourceEntry& a, const BuiltinResourceEntry& b);

class BuiltinResourceTable {
public:
    BuiltinResourceTable();

    // The resource of this class and name, loaded on first use; null (with an
    // error report once the table is ready) when there is none, it cannot be
    // loaded or the loaded object is not of the class.
    ReflectedObject* find(const ClassDescriptor* type, const char* name);
    // The reserved id of the entry with exactly this name and class, 0 when
    // none. Loads nothing and works before the table is ready.
    InstanceId findInstanceId(const ClassDescriptor* type, const char* name) const;
    // Destroys the live built-in objects and empties the entries; the path and
    // the ready flag stay.
    void releaseAll();

    // Registration: the path, then the ready flag, entries in registration order, the sort.
    void beginRegistration(const char* path);
    void addEntry(const BuiltinResourceEntry& entry) { entries_.push_back(entry); }
    void sortEntries();

    bool isReady() const { return ready_; }
    const char* builtinResourcePath() const { return path_.c_str(); }
    const DynamicArray<BuiltinResourceEntry>& entries() const { return entries_; }

private:
    DynamicArray<BuiltinResourceEntry> entries_;
    StdString path_;
    bool ready_ = false;
};

// Null before creation and after destruction.
BuiltinResourceTable* getBuiltinResourceTable();
// The empty table, not ready; a second call while one exists does nothing.
void createBuiltinResourceTable();
// Fills the table with every built-in resource (the ids reserved through the
// object-file manager; classes not registered get placeholder descriptors).
void registerBuiltinResources(BuiltinResourceTable* table);
// registerBuiltinResources on the process's table, then builtinResourcesRegistered.
void registerAllBuiltinResources();
void destroyBuiltinResourceTable();
// True from the end of registerAllBuiltinResources until the table is destroyed.
bool builtinResourcesRegistered();

}  // namespace engine
