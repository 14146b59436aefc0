#pragma once
// Finding script methods by name: along the base-class chain, by parameter
// count and option bits, and through the method lookup cache that makes the
// repeated by-name lookups of message sending cheap (misses are remembered).
//
// The cache keys entries by {class, hash of the name} and keeps the name with
// each entry; a hit whose name differs (another name of the same hash) is
// searched again without the cache, so no name ever runs another's method.
// A finished script reload (the callback hub's script-manager events) empties
// the cache.
//
// Threads: the main thread; the cache takes no lock. Memory: kMemScriptMethodCache.

#include <cstdint>

#include "core/memory/MemoryLabel.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

// Option bits of a lookup.
constexpr uint32_t kScriptMethodInstanceOnly = 1;
constexpr uint32_t kScriptMethodStaticOnly = 2;
constexpr uint32_t kScriptMethodNoParameters = 4;
constexpr uint32_t kScriptMethodNoBaseClasses = 8;

// Null names give the empty reference; -1 takes any parameter count.
ScriptMethodRef findScriptMethod(ScriptClass* scriptClass, const char* name, int32_t parameterCount,
                                 uint32_t options);
ScriptMethodRef findScriptMethodWithCount(ScriptClass* scriptClass, const char* name, int32_t parameterCount);
ScriptMethodRef findScriptMethodOfClass(ScriptClass* scriptClass, const char* name);
ScriptMethodRef findScriptMethodInHierarchy(ScriptClass* scriptClass, const char* name, uint32_t options);
// The class, then its bases, each without its own bases; never the limit
// class or what lies above it.
ScriptMethodRef findScriptMethodBelow(const char* name, ScriptClass* scriptClass, ScriptClass* limitClass);
// The class of the loaded assembly by its name texts; null when missing.
ScriptClass* findScriptClassFromTexts(const char* assemblyName, const char* namespaceName, const char* className);
ScriptMethodRef findScriptMethodByTexts(const char* assemblyName, const char* namespaceName, const char* className,
                                        const char* methodName);
bool scriptMethodOptionsAccept(uint32_t options, bool needsTarget, int32_t parameterCount);

// Instance methods through the cache; without a cache, a plain search.
ScriptMethodRef findScriptMethodCached(ScriptClass* scriptClass, const char* name);
// Before scripts run; a second creation is reported and ignored.
void createScriptMethodLookupCache();
void clearScriptMethodLookupCache();
void destroyScriptMethodLookupCache();
// Entries held (tests and diagnostics); 0 without a cache.
uint32_t scriptMethodLookupCacheSize();

}  // namespace engine
