#pragma once
// The class-handle cache: the classes and methods of the engine's script
// assembly that engine code and bindings use at fixed points (wrapper and base
// classes, classes of yielded values, the script-side service methods), looked
// up once by namespace and name and kept in one table of words. The rows are
// ScriptClassCacheEntries.inc; each names its word by a constant.
//
// After the first on-demand build the table follows the script manager's
// common class cache (CommonClassEvents.h): a clear frees it, the next caching
// builds it again, so it never holds handles of an unloaded domain. The build
// and free listeners are registered once, however often the table is rebuilt.
//
// Threads: main thread only. Memory: kMemScriptClassBindings.

#include <cstdint>

#include "script/runtime/ScriptWrappers.h"

namespace engine {

enum class ScriptClassCacheKind : uint8_t { Class, Method };
enum class ScriptClassCacheLookup : uint8_t { ClassSilent, ClassOrReport, MethodSilent, MethodOrReport };

// 143 words: a class entry is one word, a method entry two (on 64-bit, two pointers).
constexpr int32_t kScriptClassCacheWords = 143;

enum ScriptClassCacheIndex : int32_t {
#define SCRIPT_CLASS_CACHE_ENTRY(constant, index, kind, namespaceName, name, lookup) constant = index,
#include "script/runtime/ScriptClassCacheEntries.inc"
#undef SCRIPT_CLASS_CACHE_ENTRY
};

class ScriptClassCache {
public:
    // Null for a word that holds no class (or an index outside the table).
    ScriptClass* classAt(int32_t index) const;
    // The empty reference for a word pair that holds no method.
    ScriptMethodRef methodAt(int32_t index) const;
    uintptr_t word(int32_t index) const;

    uintptr_t words[kScriptClassCacheWords] = {};
};

// The table, built first when it is missing and the engine assembly is loaded
// (the runtime seam's engine image); null while no engine assembly is loaded.
ScriptClassCache* getScriptClassCache();
// Performs every lookup in index order into the table (allocated when missing).
void buildScriptClassCache();
// Frees the table; the next getScriptClassCache builds it again.
void freeScriptClassCache();
// The table when it is built, without building it.
ScriptClassCache* peekScriptClassCache();

}  // namespace engine
