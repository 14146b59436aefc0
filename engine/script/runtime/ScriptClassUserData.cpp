/*
 * Maps a script class to one opaque pointer through a hash table made on the first write. Writes
 * go through while the frozen flag is clear; freezing stops them but leaves reads working, and a
 * clear destroys the table and lifts the freeze, so it can be filled again.
 */
#include "script/runtime/ScriptClassUserData.h"

#include <functional>
#include <new>
#include <utility>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "platform/HashMap.h"

namespace engine {

namespace {

struct UserDataBackend {
    static void* allocate(size_t bytes, size_t alignment) {
        return memAllocate(bytes, alignment, kMemSmallArray, 0, ENGINE_MEM_SITE);
    }
    static void free(void* block) { memFree(block, kMemSmallArray); }
};

using UserDataMap =
    platform::DenseHashMap<const ScriptClass*, void*, std::hash<const ScriptClass*>, std::equal_to<const ScriptClass*>,
                           platform::HashMapAllocator<std::pair<const ScriptClass* const, void*>, UserDataBackend>>;

UserDataMap* table = nullptr;
bool frozen = false;

UserDataMap& userDataTable() {
    if (table == nullptr) {
        void* block = memAllocate(sizeof(UserDataMap), alignof(UserDataMap), kMemSmallArray, 0,
                                  ENGINE_MEM_SITE);
        table = new (block) UserDataMap();
        // The map needs a key that marks free buckets before its first insert. Null can serve
        // because the setter turns null classes away.
        table->set_empty_key(nullptr);
    }
    return *table;
}

}  // namespace

void setScriptClassUserData(ScriptClass* scriptClass, void* value) {
    if (scriptClass == nullptr) return;
    if (frozen) {
        reportError("A script class's engine word was set after the class tables were built; it is ignored", 0,
                    __FILE__, __LINE__, kReportError, 0);
        return;
    }
    userDataTable()[scriptClass] = value;
}

void* getScriptClassUserData(ScriptClass* scriptClass) {
    if (table == nullptr || scriptClass == nullptr) return nullptr;
    auto found = table->find(scriptClass);
    return found != table->end() ? found->second : nullptr;
}

void freezeScriptClassUserData() { frozen = true; }

void clearScriptClassUserData() {
    frozen = false;
    if (table == nullptr) return;
    // The table was built by placement new, so it is destroyed by hand before its block goes back
    // under the label it was allocated with.
    table->~UserDataMap();
    memFree(table, kMemSmallArray);
    table = nullptr;
}

}  // namespace engine
