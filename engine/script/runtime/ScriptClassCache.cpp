/*
 * Keeps one process-wide table of script classes and methods of the engine assembly, so that other
 * code can fetch them by index instead of looking them up by name. The included rows say which
 * word each entry occupies and how it is looked up, and the layout is verified at compile time.
 * getScriptClassCache builds the table on first use and registers the build and free functions as
 * common class listeners. A rebuild clears and refills the same memory, so the cache pointer stays
 * valid until freeScriptClassCache, while the entries in it may change.
 */
#include "script/runtime/ScriptClassCache.h"

#include <cstring>
#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "script/runtime/CommonClassEvents.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "script/runtime/ScriptRuntimeSeam.h"

namespace engine {

namespace {

struct EntryRow {
    int32_t index;
    ScriptClassCacheKind kind;
    const char* namespaceName;
    const char* name;
    ScriptClassCacheLookup lookup;
};

constexpr EntryRow kRows[] = {
#define SCRIPT_CLASS_CACHE_ENTRY(constant, index, kind, namespaceName, name, lookup) \
    {index, ScriptClassCacheKind::kind, namespaceName, name, ScriptClassCacheLookup::lookup},
#include "script/runtime/ScriptClassCacheEntries.inc"
#undef SCRIPT_CLASS_CACHE_ENTRY
};

// A method needs a second word for its needs-target flag; a class is a single pointer.
constexpr int32_t wordsOf(ScriptClassCacheKind kind) { return kind == ScriptClassCacheKind::Method ? 2 : 1; }

constexpr bool isMethodLookup(ScriptClassCacheLookup lookup) {
    return lookup == ScriptClassCacheLookup::MethodSilent || lookup == ScriptClassCacheLookup::MethodOrReport;
}

// The rows lie in index order inside the table, without overlapping words,
// and each kind takes the lookup of its kind.
constexpr bool rowsAreWellFormed() {
    int32_t nextFree = 0;
    for (const EntryRow& row : kRows) {
        if (row.index < nextFree || row.index + wordsOf(row.kind) > kScriptClassCacheWords) return false;
        if ((row.kind == ScriptClassCacheKind::Method) != isMethodLookup(row.lookup)) return false;
        nextFree = row.index + wordsOf(row.kind);
    }
    return true;
}
static_assert(rowsAreWellFormed(), "ScriptClassCacheEntries.inc: rows out of order, overlapping or of mixed kind");

ScriptClassCache* processCache = nullptr;

ScriptImage* engineImage() { return scriptRuntimeSeam().engineImage; }

ScriptClass* lookUpClass(const char* namespaceName, const char* className, bool report) {
    ScriptClass* found = getScriptClassFromNameRaw(engineImage(), namespaceName, className);
    if (found == nullptr && report) {
        reportError(formatString("The engine assembly has no script class %s.%s", namespaceName, className).c_str(),
                    0, __FILE__, __LINE__, kReportError, 0);
    }
    return found;
}

// Takes "Class:Method" and splits it at the first colon, so "Widget:Draw" looks for Draw in
// Widget. A name without a colon gives the empty reference with no report.
ScriptMethodRef lookUpMethod(const char* namespaceName, const char* qualifiedName, bool report) {
    const char* separator = std::strchr(qualifiedName, ':');
    if (separator == nullptr) return {};
    const EngineString className(qualifiedName, size_t(separator - qualifiedName));
    // A missing class is not reported here; the method report below covers both cases, so one
    // failed row gives one message.
    ScriptClass* owner = lookUpClass(namespaceName, className.c_str(), false);
    const ScriptMethodRef found =
        owner != nullptr ? findScriptMethodWithCount(owner, separator + 1, -1) : ScriptMethodRef{};
    if (found.empty() && report) {
        reportError(formatString("The engine assembly has no script method %s.%s", namespaceName, qualifiedName)
                        .c_str(),
                    0, __FILE__, __LINE__, kReportError, 0);
    }
    return found;
}

}  // namespace

// The bounds are checked but not the kind of the row, so the index must be that of a class entry.
// Null also stands for a class that was not found.
ScriptClass* ScriptClassCache::classAt(int32_t index) const {
    if (index < 0 || index >= kScriptClassCacheWords) return nullptr;
    return reinterpret_cast<ScriptClass*>(words[index]);
}

ScriptMethodRef ScriptClassCache::methodAt(int32_t index) const {
    // Both words must lie inside the table, so its last word can not start a method.
    if (index < 0 || index + 1 >= kScriptClassCacheWords) return {};
    return {reinterpret_cast<ScriptMethod*>(words[index]), words[index + 1] != 0};
}

uintptr_t ScriptClassCache::word(int32_t index) const {
    return index >= 0 && index < kScriptClassCacheWords ? words[index] : 0;
}

void buildScriptClassCache() {
    // Memory is allocated only when there is no cache; later builds reuse it, so pointers to the
    // cache that callers hold stay good.
    if (processCache == nullptr) {
        void* memory = memAllocate(sizeof(ScriptClassCache), alignof(ScriptClassCache), kMemScriptClassBindings, 0,
                                   ENGINE_MEM_SITE);
        processCache = new (memory) ScriptClassCache();
    }
    // Clearing comes before the image test, so without an engine image the cache holds nulls and
    // not pointers from an earlier build.
    std::memset(processCache->words, 0, sizeof processCache->words);
    if (engineImage() == nullptr) return;
    for (const EntryRow& row : kRows) {
        uintptr_t* word = &processCache->words[row.index];
        switch (row.lookup) {
            case ScriptClassCacheLookup::ClassSilent:
            case ScriptClassCacheLookup::ClassOrReport:
                word[0] = reinterpret_cast<uintptr_t>(
                    lookUpClass(row.namespaceName, row.name, row.lookup == ScriptClassCacheLookup::ClassOrReport));
                break;
            case ScriptClassCacheLookup::MethodSilent:
            case ScriptClassCacheLookup::MethodOrReport: {
                const ScriptMethodRef method = lookUpMethod(row.namespaceName, row.name,
                                                            row.lookup == ScriptClassCacheLookup::MethodOrReport);
                word[0] = reinterpret_cast<uintptr_t>(method.method);
                // A method that was not found leaves a null pointer in the first word, which
                // methodAt hands back as its method.
                word[1] = method.needsTarget ? 1 : 0;
                break;
            }
        }
    }
}

// Does nothing when there is no cache. Pointers obtained earlier are invalid afterwards; the next
// getScriptClassCache call builds a new cache once the runtime is ready.
void freeScriptClassCache() {
    if (processCache == nullptr) return;
    processCache->~ScriptClassCache();
    memFree(processCache, kMemScriptClassBindings);
    processCache = nullptr;
}

ScriptClassCache* getScriptClassCache() {
    if (processCache != nullptr) return processCache;
    // Until the script API and the engine image are both present nothing is built and null is
    // returned, so a later call can try again.
    if (installedScriptApi() == nullptr || engineImage() == nullptr) return nullptr;
    buildScriptClassCache();
    // A build between a clear and the next caching comes here again: the
    // listeners are kept once, so the lists never fill with copies.
    addCommonClassListeners(&buildScriptClassCache, &freeScriptClassCache);
    return processCache;
}

// Never builds: null before the first build and after a free, for callers that must not trigger
// the lookups.
ScriptClassCache* peekScriptClassCache() { return processCache; }

}  // namespace engine
