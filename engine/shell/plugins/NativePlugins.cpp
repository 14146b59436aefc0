/*
 * Finds native plug-ins by name, loads them, keeps them in a list and passes device and render
 * events to them. A name goes through the path map to a library path, the loaded module has its
 * entry points looked up, and registration appends it and makes the first calls into it. Appending
 * takes the list mutex, while the event senders read without a lock and rely on the count being
 * published after the entry. Plug-in code may call back into the engine, so both mutexes are free
 * whenever an entry point runs.
 */
#include "shell/plugins/NativePlugins.h"

#include <atomic>
#include <map>
#include <new>
#include <string_view>

#include "app/settings/BuildConfiguration.h"
#include "core/io/FileHelpers.h"
#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/sync/Mutex.h"
#include "core/text/Format.h"
#include "core/threads/MessageChannel.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "platform/DynamicLibrary.h"
#include "platform/Folder.h"
#include "shell/DataFolder.h"
#include "shell/plugins/DeviceThreadGuard.h"
#include "shell/plugins/PluginArchitecture.h"
#include "shell/plugins/PluginInterfaceRegistry.h"

namespace engine {
namespace {

constexpr MemoryLabel kPluginMemoryLabel = kMemInfrastructure;

using PluginPathMap = std::map<StdString, StdString, std::less<>,
                               LabelAllocator<std::pair<const StdString, StdString>, kPluginMemoryLabel>>;

// Must be a mutex its owning thread can lock again: findOrLoadNativePlugin holds it while it calls
// ensurePluginPathMap, which locks it and may call createPluginPathMap, which locks it a third
// time.
Mutex pluginLoadMutex;
PluginPathMap* gPathMap = nullptr;  // under pluginLoadMutex

// The plug-in list: fixed chunks that never move, so a published entry can be
// read while another thread appends.
constexpr uint32_t kChunkEntries = 64;
constexpr uint32_t kMaxChunks = 64;
// 64 chunks of 64 entries give room for 4096 plug-ins.
constexpr uint32_t kMaxPlugins = kChunkEntries * kMaxChunks;

Mutex gPluginListMutex;
std::atomic<NativePlugin*> gChunks[kMaxChunks];
std::atomic<uint32_t> gPluginCount{0};

// The renderer kinds whose back ends reset their cached state after a plug-in loaded.
bool invalidatesStateAfterPluginLoad(int32_t kind) { return kind == 8 || kind == 11 || kind == 17; }

// Entry `index`, which the caller has seen published.
const NativePlugin& publishedPlugin(uint32_t index) {
    // Index 70 is entry 6 of chunk 1. The relaxed load is enough because the caller either read
    // the count with acquire or holds the list mutex, and the chunk pointer was stored before that
    // count.
    return gChunks[index / kChunkEntries].load(std::memory_order_relaxed)[index % kChunkEntries];
}

// The file and line reported are those of this helper for every caller, so the text itself has to
// tell which failure it was.
void report(const StdString& text) { reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0); }

// True when the module was appended by this call.
bool appendPlugin(void* module, const PluginEntryPoints& entries) {
    MutexLock lock(&gPluginListMutex);
    const uint32_t count = gPluginCount.load(std::memory_order_relaxed);
    // The scan and the append share one lock, so two threads that load the same library at once
    // cannot both add it, and its load entry runs for one of them only.
    for (uint32_t i = 0; i < count; ++i) {
        if (publishedPlugin(i).module == module) return false;
    }
    if (count == kMaxPlugins) {
        report(formatString("No more than %u native plug-ins can be registered; one more is ignored", kMaxPlugins));
        return false;
    }
    std::atomic<NativePlugin*>& slot = gChunks[count / kChunkEntries];
    NativePlugin* chunk = slot.load(std::memory_order_relaxed);
    // A chunk is allocated when its first entry is needed, at counts 0, 64, 128 and so on. On
    // failure the count is unchanged, so a later append tries again.
    if (chunk == nullptr) {
        void* block = memAllocate(sizeof(NativePlugin) * kChunkEntries, alignof(NativePlugin), kPluginMemoryLabel,
                                  kAllocQuiet, ENGINE_MEM_SITE);
        if (block == nullptr) {
            report(StdString("Out of memory for the list of native plug-ins; a plug-in is not registered"));
            return false;
        }
        chunk = new (block) NativePlugin[kChunkEntries];
        slot.store(chunk, std::memory_order_relaxed);
    }
    chunk[count % kChunkEntries] = NativePlugin{module, entries};
    // The release store comes after the entry is written and pairs with the acquire loads in the
    // senders: whoever sees the new count also sees the complete entry. Storing the count first
    // would let a sender call through a half-written entry.
    gPluginCount.store(count + 1, std::memory_order_release);
    return true;
}

// The cast is unchecked, so Entry must match the signature the plug-in exports under that name.
template <typename Entry>
Entry lookUp(void* module, const char* name) {
    return reinterpret_cast<Entry>(platform::findSymbol(module, name));
}

}  // namespace

bool createPluginPathMap() {
    MutexLock lock(&pluginLoadMutex);
    if (gPathMap != nullptr) return true;
    void* block = memAllocate(sizeof(PluginPathMap), alignof(PluginPathMap), kPluginMemoryLabel, kAllocQuiet,
                              ENGINE_MEM_SITE);
    if (block == nullptr) return false;
    gPathMap = new (block) PluginPathMap();
    return true;
}

bool ensurePluginPathMap() {
    MutexLock lock(&pluginLoadMutex);
    return gPathMap != nullptr || createPluginPathMap();
}

void destroyPluginPathMap() {
    MutexLock lock(&pluginLoadMutex);
    if (gPathMap == nullptr) return;
    gPathMap->~PluginPathMap();
    memFree(gPathMap, kPluginMemoryLabel);
    gPathMap = nullptr;
}

// The name must not be null, since its length is measured at once. It comes without the extension:
// "audio" is looked for as "audio.so" in the plug-in folder, and "audio.so" as "audio.so.so".
// Getting the name itself back is the sign for "not found" that findOrLoadNativePlugin tests.
StdString buildPluginPath(const char* name) {
    // A plug-in is named by its file name in the plug-in folder: a name that
    // would lead out of the folder is refused (and so never loaded).
    const std::string_view text(name);
    if (text.empty() || text == "." || text == ".." || text.find_first_of("/\\") != std::string_view::npos) {
        report(formatString("The native plug-in name '%s' is no file name of the plug-in folder; it is not loaded",
                            name));
        return StdString(name);
    }
    const EngineString folder = getDataFolderPath();
    // Without a data folder there is no plug-in folder (not one at the root).
    if (folder.empty()) return StdString(name);
    StdString candidate(folder.c_str(), folder.size());
    candidate += '/';
    candidate += kPluginFolderName;
    candidate += '/';
    candidate += name;
    candidate += kPluginExtensionSeparator;
    candidate += kPluginLibraryExtension;
    if (isFile(candidate.c_str())) return candidate;
    return StdString(name);
}

StdString getNativePluginFolder() {
    const EngineString data = getDataFolderPath();
    if (data.empty()) return StdString();
    StdString folder(data.c_str(), data.size());
    folder += '/';
    folder += kPluginFolderName;
    StdString processor = folder;
    processor += '/';
    processor += kPluginProcessorFolderName;
    // A folder can be listed; a file or nothing cannot.
    if (platform::listFolder(processor.c_str(), false, [](void*, const char*, bool) {}, nullptr)) return processor;
    return folder;
}

StdString resolveBarePluginName(const char* name) { return StdString(name); }

StdString findOrLoadNativePlugin(const char* name, void** outModule) {
    if (outModule != nullptr) *outModule = nullptr;
    if (name == nullptr) name = "";
    StdString path;
    {
        MutexLock lock(&pluginLoadMutex);
        // Without the map (out of memory) the path is worked out every time.
        PluginPathMap* map = ensurePluginPathMap() ? gPathMap : nullptr;
        // Without a map the iterator is a mere placeholder; the test below checks the map first
        // and so never compares it.
        const auto found = map != nullptr ? map->find(std::string_view(name)) : PluginPathMap::iterator();
        if (map != nullptr && found != map->end()) {
            path = found->second;
        } else {
            path = buildPluginPath(name);
            if (path == name) path = resolveBarePluginName(name);
            // Names that were not found or were refused are remembered too. A refused name is
            // therefore reported once while the map lives, and a library added to the folder later
            // under a name already asked for is not noticed.
            if (map != nullptr) map->emplace(StdString(name), path);
        }
    }
    // The lock has ended here, as loading runs the plug-in's own code, which may ask for another
    // plug-in or wait for a thread that does.
    if (!path.empty() && path != name) {
        if (void* module = loadNativePlugin(path.c_str())) {
            resolvePluginEntryPoints(module);
            if (outModule != nullptr) *outModule = module;
        }
    }
    return path;
}

void* loadNativePlugin(const char* path) {
    char reason[512];
    void* module = platform::loadLibrary(path, reason, sizeof(reason));
    // The architecture check makes its own report when it returns true, so the system's reason is
    // reported only for a file whose architecture matches.
    if (module == nullptr && !isPluginArchitectureIncompatible(path)) {
        report(formatString("The native plug-in '%s' could not be loaded: %s", path != nullptr ? path : "", reason));
    }
    return module;
}

void resolvePluginEntryPoints(void* module) {
    PluginEntryPoints entries;
    entries.pluginDeviceEventEntry = lookUp<PluginDeviceEventEntry>(module, kPluginDeviceEventEntryName);
    entries.pluginRenderEventEntry = lookUp<PluginRenderEventEntry>(module, kPluginRenderEventEntryName);
    entries.pluginIndexedEntry = lookUp<PluginIndexedEntry>(module, kPluginIndexedEntryName);
    entries.pluginLoadEntry = lookUp<PluginLoadEntry>(module, kPluginLoadEntryName);
    entries.pluginUnloadEntry = lookUp<PluginUnloadEntry>(module, kPluginUnloadEntryName);
    registerNativePlugin(module, entries);
}

void registerNativePlugin(void* module, const PluginEntryPoints& entries) {
    // A library loaded again gives a module already listed and stops here, so its entry points are
    // not called a second time.
    if (module == nullptr || !appendPlugin(module, entries)) return;
    if (entries.pluginLoadEntry != nullptr) {
        // The guard covers the state reset as well as the load entry, since both may use the
        // device from a thread that does not own it.
        DeviceThreadGuard guard;
        entries.pluginLoadEntry(&PluginInterfaceTable::get());
        if (hasGraphicsDevice()) {
            GraphicsDevice* device = getCurrentOrMainGraphicsDevice();
            if (invalidatesStateAfterPluginLoad(device->rendererKind())) device->invalidateState();
        }
    }
    if (auto channelEntry = lookUp<PluginChannelEntry>(module, kPluginChannelEntryName)) {
        channelEntry(getMessageChannel());
    }
    // A plug-in that arrives after the device was created has missed its initialize event. It is
    // sent to this module alone, so the plug-ins already listed do not get it again.
    if (entries.pluginDeviceEventEntry != nullptr && hasGraphicsDevice()) {
        DeviceThreadGuard guard;
        GraphicsDevice* device = getCurrentOrMainGraphicsDevice();
        entries.pluginDeviceEventEntry(reinterpret_cast<void*>(device->getPluginDeviceHandle()),
                                       device->rendererKind(), kPluginDeviceEventInitialize);
    }
}

void loadPreloadPluginsFromList() {
    const BuildConfiguration* build = getBuildConfigurationManager();
    if (build == nullptr) return;
    // By index: a plug-in's load entry runs in between.
    for (size_t i = 0; i < build->preloadPluginNames().size(); ++i) {
        // A copy, so the name stays valid whatever the plug-in's code does to the configuration
        // meanwhile.
        const StdString name = build->preloadPluginNames()[i];
        findOrLoadNativePlugin(name.c_str(), nullptr);
        sendPluginDeviceEvent(nullptr, 4, kPluginDeviceEventInitialize);
    }
}

void sendPluginDeviceEvent(void* nativeDevice, int32_t type, int32_t event) {
    // Recorded before any callback or entry runs, so code called below that asks for the type
    // finds the new one.
    if (event == kPluginDeviceEventInitialize) setRecordedDeviceType(type);
    // Widened through the signed type, so a negative event keeps its value when cast back: -1
    // becomes a word with all bits set.
    getCallbackHub().pluginEvents().invokeWithArgument(static_cast<uintptr_t>(static_cast<intptr_t>(event)));
    for (uint32_t i = 0; i < gPluginCount.load(std::memory_order_acquire); ++i) {
        const PluginDeviceEventEntry entry = publishedPlugin(i).entries.pluginDeviceEventEntry;
        if (entry != nullptr) entry(nativeDevice, type, event);
    }
}

void sendPluginRenderEvent(int32_t eventId) {
    if (!hasGraphicsDevice()) return;
    GraphicsDevice* device = getRealGraphicsDevice();
    for (uint32_t i = 0; i < gPluginCount.load(std::memory_order_acquire); ++i) {
        const PluginRenderEventEntry entry = publishedPlugin(i).entries.pluginRenderEventEntry;
        if (entry == nullptr) continue;
        // Each entry gets its own begin and end pair, and plug-ins without the entry cause no
        // device calls.
        device->beginPluginEvent();
        entry(eventId);
        device->endPluginEvent();
    }
}

int32_t getNativePluginCount() { return static_cast<int32_t>(gPluginCount.load(std::memory_order_acquire)); }

// Returns a copy, which stays usable after the list is released.
NativePlugin getNativePlugin(int32_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= gPluginCount.load(std::memory_order_acquire)) return {};
    return publishedPlugin(static_cast<uint32_t>(index));
}

int32_t callPluginIndexedEntry(int32_t index, int32_t value) {
    if (index < 0 || static_cast<uint32_t>(index) >= gPluginCount.load(std::memory_order_acquire)) return 0;
    const PluginIndexedEntry entry = publishedPlugin(static_cast<uint32_t>(index)).entries.pluginIndexedEntry;
    return entry != nullptr ? entry(value) : 0;
}

// The chunks are freed at once, so no sender or reader may still be running. Entries hold plain
// pointers only and need no destructor. Plug-ins can be registered again afterwards, starting from
// index 0.
void releaseNativePluginList() {
    MutexLock lock(&gPluginListMutex);
    gPluginCount.store(0, std::memory_order_release);
    for (std::atomic<NativePlugin*>& slot : gChunks) {
        NativePlugin* chunk = slot.exchange(nullptr, std::memory_order_relaxed);
        if (chunk != nullptr) memFree(chunk, kPluginMemoryLabel);
    }
}

}  // namespace engine
