/*
 * Looks up script methods by name with a linear walk over a class and its bases, and remembers
 * answers for message sending in one process-wide map. findScriptMethod does the matching; the
 * other uncached lookups fix some of its arguments or choose the classes it sees.
 * findScriptMethodCached puts the map in front of an instance-only search and falls back to that
 * search when no map exists. createScriptMethodLookupCache must run before anything is remembered;
 * it also subscribes the map to the script manager's events, which empty it, and
 * destroyScriptMethodLookupCache undoes both.
 */
#include "script/runtime/ScriptMethodLookup.h"

#include <cstring>
#include <new>

#include "core/hash/MurmurHash.h"
#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "platform/HashMap.h"
#include "script/runtime/ScriptApi.h"

namespace engine {

namespace {

// Seeds the hash of the name text; the seed below is for the hash that places the whole key in the
// map.
constexpr uint32_t kNameHashSeed = 0xd00dd00d;
constexpr uint32_t kBucketSeed = 438422212;

// Two names of one class with equal hashes give equal keys, so a key match alone does not prove
// the name; CacheEntry keeps the text for that check.
struct CacheKey {
    ScriptClass* scriptClass;
    uint32_t nameHash;

    bool operator==(const CacheKey& other) const {
        return scriptClass == other.scriptClass && nameHash == other.nameHash;
    }
};

struct CacheKeyHash {
    size_t operator()(const CacheKey& key) const {
        // The class pointer and the name hash, packed without padding.
        unsigned char bytes[sizeof(void*) + sizeof(uint32_t)];
        // Copying the two fields one by one keeps padding bytes of CacheKey out of the hash;
        // padding may differ between equal keys and would send them to different buckets.
        std::memcpy(bytes, &key.scriptClass, sizeof(void*));
        std::memcpy(bytes + sizeof(void*), &key.nameHash, sizeof(uint32_t));
        return murmurHash2A(bytes, sizeof bytes, kBucketSeed);
    }
};

// An empty method is a valid entry: it records that the class has no such method, so the next
// lookup skips the walk.
struct CacheEntry {
    ScriptMethodRef method;
    EngineString name{kMemScriptMethodCache};
};

struct CacheBackend {
    static void* allocate(size_t bytes, size_t alignment) {
        return memAllocate(bytes, alignment, kMemScriptMethodCache, 0, ENGINE_MEM_SITE);
    }
    static void free(void* block) { memFree(block, kMemScriptMethodCache); }
};

using CacheMap = platform::DenseHashMap<CacheKey, CacheEntry, CacheKeyHash, std::equal_to<CacheKey>,
                                        platform::HashMapAllocator<std::pair<const CacheKey, CacheEntry>, CacheBackend>>;

// Null before creation and after destruction; each function that uses the map tests for this.
CacheMap* processCache = nullptr;

void resetMap(CacheMap* map) {
    map->clear_no_resize();
    map->resize(0);
}

// A named function, because the same address has to be given to add and later to remove.
void clearOnReload() { clearScriptMethodLookupCache(); }

// The first characters are compared before strcmp, which rejects most candidates without a call.
bool namesEqual(const char* methodName, const char* name) {
    return methodName != nullptr && methodName[0] == name[0] && std::strcmp(methodName, name) == 0;
}

}  // namespace

// With options 5 (instance only and no parameters), a method that needs a target and takes 0
// parameters passes, while one with 1 parameter fails. Setting both the instance and the static
// bit rejects every method.
bool scriptMethodOptionsAccept(uint32_t options, bool needsTarget, int32_t parameterCount) {
    if ((options & kScriptMethodStaticOnly) != 0 && needsTarget) return false;
    if ((options & kScriptMethodInstanceOnly) != 0 && !needsTarget) return false;
    if ((options & kScriptMethodNoParameters) != 0 && parameterCount > 0) return false;
    return true;
}

// Goes from the class towards its root and returns the first match, so a method of a derived class
// hides one of the same name in a base. Among overloads in one class, the runtime's iteration
// order decides.
ScriptMethodRef findScriptMethod(ScriptClass* scriptClass, const char* name, int32_t parameterCount,
                                 uint32_t options) {
    if (name == nullptr) return {};
    const uint32_t filters = kScriptMethodInstanceOnly | kScriptMethodStaticOnly | kScriptMethodNoParameters;
    for (ScriptClass* current = scriptClass; current != nullptr; current = scriptApi().classParent(current)) {
        void* iterator = nullptr;
        while (ScriptMethod* method = scriptApi().classNextMethod(current, &iterator)) {
            if (!namesEqual(scriptApi().methodName(method), name)) continue;
            ScriptMethodSignature* signature = scriptApi().methodSignature(method);
            // A method without a signature counts as -1: it can match only a search for any count,
            // and only when no filter bit is set.
            const int32_t count = signature != nullptr ? scriptApi().signatureParamCount(signature) : -1;
            if (parameterCount != -1 && count != parameterCount) continue;
            if (!scriptApi().methodTestB(method) && scriptApi().methodTestA(method)) continue;
            // kScriptMethodNoBaseClasses is not a filter: options 8 & 7 gives 0, so the signature
            // is not needed and the bit only ends the walk after the first class.
            if ((options & filters) != 0 &&
                (signature == nullptr ||
                 !scriptMethodOptionsAccept(options, scriptApi().signatureNeedsTarget(signature), count)))
                continue;
            return makeScriptMethodRef(method);
        }
        if ((options & kScriptMethodNoBaseClasses) != 0) break;
    }
    return {};
}

ScriptMethodRef findScriptMethodWithCount(ScriptClass* scriptClass, const char* name, int32_t parameterCount) {
    return findScriptMethod(scriptClass, name, parameterCount, 0);
}

ScriptMethodRef findScriptMethodOfClass(ScriptClass* scriptClass, const char* name) {
    if (scriptClass == nullptr) return {};
    return findScriptMethodWithCount(scriptClass, name, -1);
}

ScriptMethodRef findScriptMethodInHierarchy(ScriptClass* scriptClass, const char* name, uint32_t options) {
    if (scriptClass == nullptr) return {};
    // findScriptMethod walks the bases itself unless bit 8 asks it not to.
    return findScriptMethod(scriptClass, name, -1, options);
}

// Searching each class without its bases lets this loop stop at the limit; an ordinary search
// would run past it. A null limit walks the whole chain, and a class equal to the limit gives the
// empty reference.
ScriptMethodRef findScriptMethodBelow(const char* name, ScriptClass* scriptClass, ScriptClass* limitClass) {
    for (ScriptClass* current = scriptClass; current != nullptr && current != limitClass;
         current = scriptApi().classParent(current)) {
        ScriptMethodRef found = findScriptMethod(current, name, -1, kScriptMethodNoBaseClasses);
        if (!found.empty()) return found;
    }
    return {};
}

ScriptClass* findScriptClassFromTexts(const char* assemblyName, const char* namespaceName, const char* className) {
    if (assemblyName == nullptr || className == nullptr) return nullptr;
    ScriptAssemblyName* parsed = scriptApi().parseAssemblyName(assemblyName);
    if (parsed == nullptr) return nullptr;
    ScriptAssembly* assembly = scriptApi().loadAssemblyByName(parsed);
    // Freed before the assembly is tested, so the parsed name is released whether or not loading
    // worked.
    scriptApi().freeAssemblyName(parsed);
    if (assembly == nullptr) return nullptr;
    return getScriptClassFromNameRaw(scriptApi().assemblyImage(assembly), namespaceName, className);
}

ScriptMethodRef findScriptMethodByTexts(const char* assemblyName, const char* namespaceName, const char* className,
                                        const char* methodName) {
    ScriptClass* scriptClass = findScriptClassFromTexts(assemblyName, namespaceName, className);
    if (scriptClass == nullptr) return {};
    return findScriptMethodWithCount(scriptClass, methodName, -1);
}

ScriptMethodRef findScriptMethodCached(ScriptClass* scriptClass, const char* name) {
    // A null class would make a key of the map's empty or deleted form.
    if (name == nullptr || scriptClass == nullptr) return {};
    if (processCache == nullptr) return findScriptMethodInHierarchy(scriptClass, name, kScriptMethodInstanceOnly);
    const CacheKey key{scriptClass, murmurHash2A(name, std::strlen(name), kNameHashSeed)};
    auto found = processCache->find(key);
    if (found != processCache->end()) {
        if (std::strcmp(found->second.name.c_str(), name) == 0) return found->second.method;
        // Another name of the same hash holds the entry: this one is not cached.
        return findScriptMethodInHierarchy(scriptClass, name, kScriptMethodInstanceOnly);
    }
    // A miss is stored like a hit, with the empty reference as its method.
    CacheEntry entry;
    entry.method = findScriptMethodInHierarchy(scriptClass, name, kScriptMethodInstanceOnly);
    entry.name.assign(name, std::strlen(name));
    // Copied out first, because the entry is moved into the map on the next line.
    const ScriptMethodRef result = entry.method;
    processCache->insert(std::make_pair(key, std::move(entry)));
    return result;
}

void createScriptMethodLookupCache() {
    if (processCache != nullptr) {
        reportError("The script method lookup cache exists already; the second creation is ignored", 0, __FILE__,
                    __LINE__, kReportError, 0);
        return;
    }
    void* memory = memAllocate(sizeof(CacheMap), alignof(CacheMap), kMemScriptMethodCache, 0, ENGINE_MEM_SITE);
    processCache = new (memory) CacheMap();
    // The two marker keys differ only in their hash, 0 and 1, so the map can tell an unused slot
    // from an erased one.
    processCache->set_empty_key(CacheKey{nullptr, 0});
    processCache->set_deleted_key(CacheKey{nullptr, 1});
    getCallbackHub().scriptManagerEvents().add(&clearOnReload);
}

void clearScriptMethodLookupCache() {
    if (processCache != nullptr) resetMap(processCache);
}

void destroyScriptMethodLookupCache() {
    if (processCache == nullptr) return;
    // Unsubscribed first, so the hub no longer holds the callback once the map is gone. The map
    // was built in place in labelled memory, hence the explicit destructor call and the free with
    // the same label.
    getCallbackHub().scriptManagerEvents().remove(&clearOnReload);
    processCache->~CacheMap();
    memFree(processCache, kMemScriptMethodCache);
    processCache = nullptr;
}

uint32_t scriptMethodLookupCacheSize() { return processCache != nullptr ? uint32_t(processCache->size()) : 0; }

}  // namespace engine
