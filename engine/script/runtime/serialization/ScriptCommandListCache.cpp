/*
 * Builds, installs and frees the command lists that script field transfers run, one cache per
 * class binding. A lookup loads the cache from the binding and, when there is none, builds the
 * prebuilt modes and the extra builders' entries before installing it, so an installed cache
 * already has its entries and is only scanned. The byte-swapped list is the exception: it is added
 * to an installed cache on first use through an atomic slot. Both installs let threads build side
 * by side, keep the first result and free the others. Clearing or destroying a cache frees lists
 * that earlier lookups handed out, so no transfer may still be using them.
 */
#include "script/runtime/serialization/ScriptCommandListCache.h"

#include <new>
#include <vector>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "script/runtime/ScriptClassBinding.h"
#include "script/runtime/serialization/ScriptFieldSerialization.h"

namespace engine {

namespace {

// Registered during start-up; not locked.
std::vector<ExtraCommandListBuilder>& extraBuilders() {
    static std::vector<ExtraCommandListBuilder> builders;
    return builders;
}

// These five take the first entries of each cache, which leaves four of the nine to the extra
// builders.
constexpr ScriptTransferMode kPrebuiltModes[] = {kScriptModeRead, kScriptModeWrite, kScriptModeSchema,
                                                 kScriptModeRemap, kScriptModeConverting};

ScriptTransferCommandList* newCommandList() {
    void* memory = memAllocate(sizeof(ScriptTransferCommandList), alignof(ScriptTransferCommandList), kMemScriptFieldCommands, 0,
                                 ENGINE_MEM_SITE);
    return new (memory) ScriptTransferCommandList(kMemScriptFieldCommands);
}

// Takes lists from newCommandList only: the destructor runs by hand and the memory goes back under
// the label it was allocated with.
void freeCommandList(ScriptTransferCommandList* list) {
    if (list == nullptr) return;
    list->~ScriptTransferCommandList();
    memFree(list, kMemScriptFieldCommands);
}

}  // namespace

// Registering the same builder twice keeps one copy, so its entries are not added twice to a
// cache. Caches built earlier do not gain the new builder's entries.
void registerExtraCommandListBuilder(ExtraCommandListBuilder builder) {
    auto& builders = extraBuilders();
    for (ExtraCommandListBuilder known : builders) {
        if (known == builder) return;
    }
    builders.push_back(builder);
}

void unregisterExtraCommandListBuilder(ExtraCommandListBuilder builder) {
    auto& builders = extraBuilders();
    for (auto it = builders.begin(); it != builders.end(); ++it) {
        if (*it == builder) {
            builders.erase(it);
            return;
        }
    }
}

ScriptCommandListCache* buildScriptCommandListCache(ScriptClass* scriptClass, bool* flag) {
    void* memory = memAllocate(sizeof(ScriptCommandListCache), alignof(ScriptCommandListCache), kMemScriptCommandListCache, 0,
                                 ENGINE_MEM_SITE);
    auto* cache = new (memory) ScriptCommandListCache();
    cache->scriptClass = scriptClass;
    for (ScriptTransferMode mode : kPrebuiltModes) {
        ScriptTransferCommandList list(kMemScriptFieldCommands);
        buildScriptFieldCommands(scriptClass, mode, 0, &list);
        // The flag is gathered, never reset, so the caller sets its starting value. It is read
        // before the list is moved away in the next call.
        if (flag != nullptr) *flag = *flag || list.depthWarningReported;
        addScriptCommandListEntry(cache, mode, std::move(list));
    }
    // Runs over a copy, so a builder that registers or unregisters builders does not upset this
    // loop.
    const std::vector<ExtraCommandListBuilder> builders = extraBuilders();
    for (ExtraCommandListBuilder builder : builders) builder(scriptClass, cache, flag);
    return cache;
}

bool addScriptCommandListEntry(ScriptCommandListCache* cache, ScriptTransferMode mode,
                               ScriptTransferCommandList&& list) {
    if (cache == nullptr) return false;
    if (cache->count >= kScriptCommandListCacheEntries) {
        if (!cache->overflowReported) {
            cache->overflowReported = true;
            const StdString text = formatString(
                "The command list cache of script class '%s' holds %d lists; the list of mode %u is built for each "
                "transfer",
                cache->scriptClass != nullptr ? getScriptClassName(cache->scriptClass) : "",
                kScriptCommandListCacheEntries, unsigned(mode));
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        }
        return false;
    }
    // The entry is filled field by field, since its list was already constructed with the cache. A
    // mode added twice takes two entries, and findScriptCommandList returns the first.
    ScriptCommandListEntry& entry = cache->entries[cache->count++];
    entry.mode = mode;
    entry.list.commands = std::move(list.commands);
    entry.list.depthWarningReported = list.depthWarningReported;
    entry.list.mode = list.mode;
    return true;
}

const ScriptTransferCommandList* findScriptCommandList(const ScriptCommandListCache* cache, ScriptTransferMode mode) {
    if (cache == nullptr) return nullptr;
    for (int32_t i = 0; i < cache->count; ++i) {
        if (cache->entries[i].mode == mode) return &cache->entries[i].list;
    }
    return nullptr;
}

namespace {

// Out of line: the callers' path through an installed cache stays a few loads.
[[gnu::noinline]] ScriptCommandListCache* buildAndInstallCache(ScriptClassBinding* binding, bool* flag) {
    ScriptCommandListCache* cache = binding->commandLists.load(std::memory_order_acquire);
    while (cache == nullptr) {
        // Several threads may reach this point together and each builds a full cache; only the
        // exchange below decides which one stays.
        ScriptCommandListCache* built = buildScriptCommandListCache(binding->scriptClass, flag);
        ScriptCommandListCache* expected = nullptr;
        // The release half publishes the finished lists to threads that load the pointer with
        // acquire. On failure `expected` holds the winner's cache, which is not null, so the loop
        // ends with it.
        if (binding->commandLists.compare_exchange_strong(expected, built, std::memory_order_acq_rel,
                                                          std::memory_order_acquire)) {
            cache = built;
        } else {
            destroyScriptCommandListCache(built);
            cache = expected;
        }
    }
    return cache;
}

inline ScriptCommandListCache* installedCache(ScriptClassBinding* binding, bool* flag) {
    ScriptCommandListCache* cache = binding->commandLists.load(std::memory_order_acquire);
    if (cache != nullptr) [[likely]] return cache;
    return buildAndInstallCache(binding, flag);
}

[[gnu::noinline]] const ScriptTransferCommandList* buildAndInstallSwappedList(ScriptCommandListCache* cache,
                                                                              ScriptClass* scriptClass) {
    ScriptTransferCommandList* built = newCommandList();
    buildScriptFieldCommands(scriptClass, kScriptModeReadSwapped, 0, built);
    ScriptTransferCommandList* expected = nullptr;
    // Same race as for the cache itself: the loser frees its own list and returns the winner's, so
    // callers share one list per class.
    if (cache->swappedList.compare_exchange_strong(expected, built, std::memory_order_acq_rel,
                                                   std::memory_order_acquire)) {
        return built;
    }
    freeCommandList(built);
    return expected;
}

}  // namespace

const ScriptTransferCommandList* getScriptCommandList(ScriptClassBinding* binding, ScriptTransferMode mode,
                                                      bool* flag) {
    if (binding == nullptr) return nullptr;
    // The flag changes only when this call builds the cache; with an installed cache it keeps the
    // caller's value.
    return findScriptCommandList(installedCache(binding, flag), mode);
}

const ScriptTransferCommandList* getSwappedScriptCommandList(ScriptClassBinding* binding) {
    if (binding == nullptr) return nullptr;
    ScriptCommandListCache* cache = installedCache(binding, nullptr);
    const ScriptTransferCommandList* list = cache->swappedList.load(std::memory_order_acquire);
    if (list != nullptr) [[likely]] return list;
    return buildAndInstallSwappedList(cache, binding->scriptClass);
}

void clearScriptCommandListCache(ScriptCommandListCache* cache) {
    if (cache == nullptr) return;
    for (int32_t i = cache->count - 1; i >= 0; --i) {
        // Assigning an empty array releases the entry's commands now, while the entry itself lives
        // on as part of the cache.
        cache->entries[i].list.commands = DynamicArray<ScriptTransferCommand>(kMemScriptFieldCommands);
        cache->entries[i].mode = 0;
    }
    cache->count = 0;
    // The exchange leaves null behind, so a second clear frees nothing twice and a later swapped
    // read can build the list anew.
    freeCommandList(cache->swappedList.exchange(nullptr));
}

void destroyScriptCommandListCache(ScriptCommandListCache* cache) {
    if (cache == nullptr) return;
    // Must come before the destructor: the swapped list hangs on a plain pointer inside an atomic,
    // which destroys nothing by itself.
    clearScriptCommandListCache(cache);
    cache->~ScriptCommandListCache();
    memFree(cache, kMemScriptCommandListCache);
}

}  // namespace engine
