// The download cache module: the active cache's space and expiry, cleaning
// it, deleting cache folders, the versions of downloads it holds and the list
// of cache folders. Failures come back as false; the setters leave range
// checks and their reports to the cache.

#include <cstring>

#include "core/hash/Hash128.h"
#include "files/cache/FileCache.h"
#include "files/cache/FileCacheList.h"
#include "files/cache/FileCacheManager.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {
namespace {

using cache::FileCacheManager;
using cache::getFileCacheManager;

// A cache folder record: its name, its expiration delay and its entry count.
constexpr int32_t kCacheFolderRecordSize = int32_t(sizeof(void*)) + 2 * int32_t(sizeof(int32_t));

uint64_t usedSpaceThunk() {
    // There is no receiver object in this module: the calls work on the one cache manager and run
    // through callStatic instead of callOnReceiver.
    return callStatic([] { return getFileCacheManager()->usedBytes(); });
}

uint64_t freeSpaceThunk() {
    return callStatic([] { return getFileCacheManager()->freeBytes(); });
}

uint64_t maximumSpaceThunk() {
    return callStatic([] { return getFileCacheManager()->sizeLimit(); });
}

void setMaximumSpaceThunk(uint64_t bytes) {
    // The limit is passed on in bytes as a full 64-bit value, with no narrowing on the way.
    callStatic([=] { getFileCacheManager()->setSizeLimit(bytes); });
}

int32_t expirationDelayThunk() {
    return callStatic([] { return getFileCacheManager()->expirationDelay(); });
}

void setExpirationDelayThunk(int32_t seconds) {
    callStatic([=] {
        // The setter goes to the active cache itself, while the getter asks the manager; with no
        // active cache the new delay is dropped without a report.
        if (cache::FileCache* active = getFileCacheManager()->cache()) active->setExpirationDelay(seconds);
    });
}

// The caches this engine opens are always writable.
uint8_t isReadOnlyThunk() {
    // A constant answer: neither the manager nor the active cache is asked.
    return callStatic([] { return scriptBoolResult(false); });
}

uint8_t isReadyThunk() {
    return callStatic([] { return scriptBoolResult(getFileCacheManager()->isReady()); });
}

uint8_t cachingEnabledThunk() {
    return callStatic([] { return scriptBoolResult(getFileCacheManager()->isEnabled()); });
}

void setCachingEnabledThunk(int32_t enabled) {
    // Changes the flag that cachingEnabledThunk reports through isEnabled.
    callStatic([=] { getFileCacheManager()->setEnabledFlag(scriptBoolArg(enabled)); });
}

// The manager's further switch: whether downloads are stored compressed.
void setCompressDownloadsThunk(int32_t compress) {
    callStatic([=] { getFileCacheManager()->setCompressDownloads(scriptBoolArg(compress)); });
}

// False has two meanings for the script: there is no active cache, or there is one and its
// cleaning failed.
uint8_t cleanCacheThunk() {
    return callStatic([] {
        cache::FileCache* active = getFileCacheManager()->cache();
        // The null test comes first, so clean is called only on an existing cache.
        return scriptBoolResult(active != nullptr && active->clean());
    });
}

uint8_t deleteCacheFolderThunk(ScriptString* name) {
    // The name is turned into a native string before callStatic; the lambda borrows it by
    // reference, which holds because the local outlives the call.
    const EngineString text = ScriptStringArg(name).asStdString();
    return callStatic([&] { return scriptBoolResult(cache::deleteCacheFolder(text.c_str())); });
}

// Copies the raw hash bytes a script passes by address into a native value. The caller must supply
// at least as many bytes as Hash128 holds, since no length comes with the pointer; memcpy also
// puts no alignment demand on it.
Hash128 hashArgument(const uint8_t* bytes) {
    Hash128 hash;
    std::memcpy(hash.bytes, bytes, sizeof hash.bytes);
    return hash;
}

// A cached version is identified by name and hash together. Both are converted to native values
// first, so the lambda no longer touches script memory.
uint8_t isVersionCachedThunk(ScriptString* name, const uint8_t* hash) {
    const EngineString text = ScriptStringArg(name).asStdString();
    const Hash128 version = hashArgument(hash);
    return callStatic(
        [&] { return scriptBoolResult(getFileCacheManager()->isCachedVersionAvailable(text.c_str(), version)); });
}

// Takes the same name and hash pair as isVersionCachedThunk and returns the manager's own success
// flag.
uint8_t markVersionUsedThunk(ScriptString* name, const uint8_t* hash) {
    const EngineString text = ScriptStringArg(name).asStdString();
    const Hash128 version = hashArgument(hash);
    return callStatic(
        [&] { return scriptBoolResult(getFileCacheManager()->markCachedVersionUsed(text.c_str(), version)); });
}

// Builds a script array with one record per listed cache. Null means that the record class or the
// array was not available; an empty list asks for an array of length 0 instead.
ScriptArray* cacheFoldersThunk() {
    return callStatic([]() -> ScriptArray* {
        ScriptClassCache* classes = getScriptClassCache();
        ScriptClass* recordClass = classes != nullptr ? classes->classAt(kScriptCacheCacheFolderClass) : nullptr;
        if (recordClass == nullptr) return nullptr;
        // The list is taken once into a local, so the array length and the loop below work from
        // the same count.
        const DynamicArray<cache::FileCache*> folders = cache::getCacheList();
        // The element size is given explicitly and must equal the script record's size: with
        // 8-byte pointers it is 8 + 2 * 4 = 16 bytes.
        ScriptArray* array = newScriptArray(recordClass, kCacheFolderRecordSize, static_cast<int32_t>(folders.size()));
        if (array == nullptr) return nullptr;
        for (int32_t i = 0; i < static_cast<int32_t>(folders.size()); ++i) {
            cache::FileCache* folder = folders[i];
            // The record has no struct here, so its fields are reached by byte offset: the name
            // reference at 0 and the two integers right after the pointer.
            char* element = static_cast<char*>(getScriptArrayElementAddress(array, i, kCacheFolderRecordSize));
            // The string is made from data and length, so the name's end is not searched for; the
            // reference is stored through scriptStoreRef because the element lies inside a managed
            // array.
            scriptStoreRef(element, reinterpret_cast<ScriptObject*>(newScriptStringWithLength(
                                        folder->name().data(), static_cast<uint32_t>(folder->name().size()))));
            // The order of the two values is part of the record layout: the delay comes first,
            // then the entry count. With 8-byte pointers they land at offsets 8 and 12, and
            // swapping them here would swap the script's fields.
            const int32_t values[2] = {folder->expirationDelay(), static_cast<int32_t>(folder->entries().size())};
            std::memcpy(element + sizeof(void*), values, sizeof values);
        }
        return array;
    });
}

// Answers false for every name; the argument is neither read nor converted, and the cache is not
// asked.
uint8_t ignoredStringQueryThunk(ScriptString*) {
    return callStatic([] { return scriptBoolResult(false); });
}

// Answers -1 for every name, again without reading the argument.
int32_t ignoredStringIndexThunk(ScriptString*) {
    return callStatic([] { return int32_t(-1); });
}

// Names and functions are paired by position with the next table, 18 entries each before the
// closing null. A call must be added or removed at the same index in both, or every later name is
// bound to the wrong function.
constexpr const char* kDownloadCacheCallNames[] = {
    "Engine.Scenes.DownloadCache::GetUsedSpace",
    "Engine.Scenes.DownloadCache::GetFreeSpace",
    "Engine.Scenes.DownloadCache::GetMaximumSpace",
    "Engine.Scenes.DownloadCache::SetMaximumSpace",
    "Engine.Scenes.DownloadCache::GetExpirationDelay",
    "Engine.Scenes.DownloadCache::SetExpirationDelay",
    "Engine.Scenes.DownloadCache::GetIsReadOnly",
    "Engine.Scenes.DownloadCache::GetReady",
    "Engine.Scenes.DownloadCache::GetEnabled",
    "Engine.Scenes.DownloadCache::SetEnabled",
    "Engine.Scenes.DownloadCache::SetCompressDownloads",
    "Engine.Scenes.DownloadCache::CleanCache",
    "Engine.Scenes.DownloadCache::DeleteCacheFolder",
    "Engine.Scenes.DownloadCache::IsVersionCachedInternal",
    "Engine.Scenes.DownloadCache::MarkAsUsedInternal",
    "Engine.Scenes.DownloadCache::GetCacheFolders",
    "Engine.Scenes.DownloadCache::IsVersionCachedByName",
    "Engine.Scenes.DownloadCache::IndexOfCacheFolder",
    nullptr,
};
// The casts erase the signatures, so neither a shifted entry nor a changed parameter list is
// caught by the compiler.
const void* const kDownloadCacheCallFunctions[] = {
    reinterpret_cast<const void*>(&usedSpaceThunk),
    reinterpret_cast<const void*>(&freeSpaceThunk),
    reinterpret_cast<const void*>(&maximumSpaceThunk),
    reinterpret_cast<const void*>(&setMaximumSpaceThunk),
    reinterpret_cast<const void*>(&expirationDelayThunk),
    reinterpret_cast<const void*>(&setExpirationDelayThunk),
    reinterpret_cast<const void*>(&isReadOnlyThunk),
    reinterpret_cast<const void*>(&isReadyThunk),
    reinterpret_cast<const void*>(&cachingEnabledThunk),
    reinterpret_cast<const void*>(&setCachingEnabledThunk),
    reinterpret_cast<const void*>(&setCompressDownloadsThunk),
    reinterpret_cast<const void*>(&cleanCacheThunk),
    reinterpret_cast<const void*>(&deleteCacheFolderThunk),
    reinterpret_cast<const void*>(&isVersionCachedThunk),
    reinterpret_cast<const void*>(&markVersionUsedThunk),
    reinterpret_cast<const void*>(&cacheFoldersThunk),
    reinterpret_cast<const void*>(&ignoredStringQueryThunk),
    reinterpret_cast<const void*>(&ignoredStringIndexThunk),
    nullptr,
};

}  // namespace

// Nothing above is reachable from scripts by name until this has run.
void registerDownloadCacheBindings() { registerInternalCalls(kDownloadCacheCallNames, kDownloadCacheCallFunctions); }

}  // namespace engine
