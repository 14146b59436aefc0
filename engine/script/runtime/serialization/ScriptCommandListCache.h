#pragma once
// The per-class cache of script field command lists. The first transfer of an
// object of a class builds the lists of the five cached modes (streamed read,
// streamed write, schema, remap, converting read), runs the registered extra
// builders and installs the cache in the class binding with a compare-exchange:
// when two threads build at once one cache wins and the other is freed. Later
// transfers of a cached mode cost one scan of at most nine entries.
//
// The byte-swapped read is never among the nine entries (looking it up there
// gives null); its list is kept in a slot of its own beside them, built on the
// first swapped read and installed the same way.
//
// A cache holds at most nine entries. An entry that does not fit is reported
// once per class and dropped: transfers of its mode then build their list for
// each call.
//
// Threads: any thread attached to the runtime. The extra-builder set is not
// locked: register builders during start-up. Memory: kMemScriptCommandListCache
// for the cache, kMemScriptFieldCommands for the lists.

#include <atomic>
#include <cstdint>

#include "script/runtime/serialization/ScriptTransferCommands.h"

namespace engine {

struct ScriptClassBinding;

constexpr int32_t kScriptCommandListCacheEntries = 9;

struct ScriptCommandListEntry {
    ScriptTransferMode mode = 0;
    ScriptTransferCommandList list{kMemScriptFieldCommands};
};

struct ScriptCommandListCache {
    uint32_t word = 0;
    int32_t count = 0;
    ScriptCommandListEntry entries[kScriptCommandListCacheEntries];
    ScriptClass* scriptClass = nullptr;
    // An entry past the ninth was reported for this class.
    bool overflowReported = false;
    std::atomic<ScriptTransferCommandList*> swappedList{nullptr};
};

// Extra builders add entries for modes of their own (addScriptCommandListEntry);
// `flag` gathers the builders' depth-warning flags.
using ExtraCommandListBuilder = void (*)(ScriptClass* scriptClass, ScriptCommandListCache* cache, bool* flag);
void registerExtraCommandListBuilder(ExtraCommandListBuilder builder);
void unregisterExtraCommandListBuilder(ExtraCommandListBuilder builder);

// Null for a null binding or a mode that the cache does not hold; builds and
// installs the cache first when the binding has none.
const ScriptTransferCommandList* getScriptCommandList(ScriptClassBinding* binding, ScriptTransferMode mode,
                                                      bool* flag);
// The byte-swapped read's list of the binding's class, kept beside the entries.
const ScriptTransferCommandList* getSwappedScriptCommandList(ScriptClassBinding* binding);

ScriptCommandListCache* buildScriptCommandListCache(ScriptClass* scriptClass, bool* flag);
const ScriptTransferCommandList* findScriptCommandList(const ScriptCommandListCache* cache, ScriptTransferMode mode);
// Moves the list into the next entry. False (reported once per class, the list
// freed) when the nine entries are taken.
bool addScriptCommandListEntry(ScriptCommandListCache* cache, ScriptTransferMode mode,
                               ScriptTransferCommandList&& list);
void clearScriptCommandListCache(ScriptCommandListCache* cache);
void destroyScriptCommandListCache(ScriptCommandListCache* cache);

}  // namespace engine
