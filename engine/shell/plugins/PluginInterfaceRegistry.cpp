#include "shell/plugins/PluginInterfaceRegistry.h"

#include <atomic>
#include <new>
#include <vector>

#include "core/log/CallbackHub.h"
#include "core/memory/LabelAllocator.h"
#include "core/memory/Memory.h"
#include "core/sync/ReaderWriterSpinLock.h"
#include "core/threads/MessageChannel.h"

namespace engine {
namespace {

constexpr MemoryLabel kRegistryLabel = kMemTags;

struct RegistryEntry {
    PluginInterfaceKey key;
    void* interface;
};

bool keyLess(const PluginInterfaceKey& a, const PluginInterfaceKey& b) {
    return a.first < b.first || (a.first == b.first && a.second < b.second);
}

// A flat table in key order: lookups are a binary search over one block.
struct Registry {
    std::vector<RegistryEntry, LabelAllocator<RegistryEntry, kRegistryLabel>> entries;
};

// The lock guards the pointer and the table behind it.
ReaderWriterSpinLock gRegistryLock;
Registry* gRegistry = nullptr;
std::atomic<int32_t> gRecordedDeviceType{0};

// The first entry whose key is not less than `key`, without branching on the comparisons.
const RegistryEntry* lowerBound(const RegistryEntry* base, size_t count, const PluginInterfaceKey& key) {
    if (count == 0) return base;
    while (count > 1) {
        const size_t half = count / 2;
        base = keyLess(base[half].key, key) ? base + half : base;
        count -= half;
    }
    return base + (keyLess(base->key, key) ? 1 : 0);
}

uint64_t readLittleEndian64(const uint8_t* bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

void* getInterfaceForPlugins(PluginInterfaceId id) { return findPluginInterface(id); }
void registerInterfaceForPlugins(PluginInterfaceId id, void* interface) { registerPluginInterface(id, interface); }

void registerForMessageChannel(const uint8_t* interfaceId, void* interface) {
    registerPluginInterfaceByKey(pluginInterfaceKeyFromBytes(interfaceId), interface);
}

PluginInterfaceTable gTable = {nullptr, nullptr};

int32_t recordedDeviceTypeForPlugins() { return getRecordedDeviceType(); }
void addDeviceEventCallbackForPlugins(PluginDeviceEventCallback callback) {
    if (callback != nullptr) getCallbackHub().pluginEvents().add(callback);
}
void removeDeviceEventCallbackForPlugins(PluginDeviceEventCallback callback) {
    if (callback != nullptr) getCallbackHub().pluginEvents().remove(callback, nullptr);
}

constexpr EngineGraphicsInterface kGraphicsInterface = {
    &recordedDeviceTypeForPlugins,
    &addDeviceEventCallbackForPlugins,
    &removeDeviceEventCallbackForPlugins,
};

}  // namespace

PluginInterfaceTable& PluginInterfaceTable::get() { return gTable; }

PluginInterfaceKey pluginInterfaceKey(PluginInterfaceId id) {
    return PluginInterfaceKey{uint64_t(id.words[0]) | uint64_t(id.words[1]) << 32,
                              uint64_t(id.words[2]) | uint64_t(id.words[3]) << 32};
}

PluginInterfaceKey pluginInterfaceKeyFromBytes(const uint8_t* bytes) {
    return PluginInterfaceKey{readLittleEndian64(bytes), readLittleEndian64(bytes + 8)};
}

bool createPluginInterfaceRegistry() {
    {
        SpinWriteLockScope lock(gRegistryLock);
        if (gRegistry == nullptr) {
            void* block = memAllocate(sizeof(Registry), alignof(Registry), kRegistryLabel, kAllocQuiet, ENGINE_MEM_SITE);
            if (block == nullptr) return false;
            gRegistry = new (block) Registry();
        }
    }
    gTable.getInterface = &getInterfaceForPlugins;
    gTable.registerInterface = &registerInterfaceForPlugins;
    setPluginInterfaceRegistrar(&registerForMessageChannel);
    return true;
}

void destroyPluginInterfaceRegistry() {
    setPluginInterfaceRegistrar(nullptr);
    Registry* registry = nullptr;
    {
        SpinWriteLockScope lock(gRegistryLock);
        registry = gRegistry;
        gRegistry = nullptr;
    }
    if (registry == nullptr) return;
    registry->~Registry();
    memFree(registry, kRegistryLabel);
}

void registerPluginInterfaceByKey(PluginInterfaceKey key, void* interface) {
    SpinWriteLockScope lock(gRegistryLock);
    if (gRegistry == nullptr) return;
    auto& entries = gRegistry->entries;
    const RegistryEntry* found = lowerBound(entries.data(), entries.size(), key);
    const size_t index = static_cast<size_t>(found - entries.data());
    if (index < entries.size() && entries[index].key.first == key.first && entries[index].key.second == key.second) {
        return;
    }
    entries.insert(entries.begin() + static_cast<ptrdiff_t>(index), RegistryEntry{key, interface});
}

void registerPluginInterface(PluginInterfaceId id, void* interface) {
    registerPluginInterfaceByKey(pluginInterfaceKey(id), interface);
}

void* findPluginInterfaceByKey(PluginInterfaceKey key) {
    SpinReadLockScope lock(gRegistryLock);
    if (gRegistry == nullptr) return nullptr;
    const auto& entries = gRegistry->entries;
    const RegistryEntry* end = entries.data() + entries.size();
    const RegistryEntry* found = lowerBound(entries.data(), entries.size(), key);
    if (found == end || found->key.first != key.first || found->key.second != key.second) return nullptr;
    return found->interface;
}

void* findPluginInterface(PluginInterfaceId id) { return findPluginInterfaceByKey(pluginInterfaceKey(id)); }

int32_t getPluginInterfaceCount() {
    SpinReadLockScope lock(gRegistryLock);
    return gRegistry != nullptr ? static_cast<int32_t>(gRegistry->entries.size()) : 0;
}

bool getPluginInterfaceKeyAt(int32_t index, PluginInterfaceKey* out) {
    SpinReadLockScope lock(gRegistryLock);
    if (gRegistry == nullptr || index < 0 || static_cast<size_t>(index) >= gRegistry->entries.size()) return false;
    *out = gRegistry->entries[static_cast<size_t>(index)].key;
    return true;
}

void registerEngineGraphicsInterface() {
    registerPluginInterface(kEngineGraphicsInterfaceId, const_cast<EngineGraphicsInterface*>(&kGraphicsInterface));
}

const EngineGraphicsInterface& getEngineGraphicsInterface() { return kGraphicsInterface; }

int32_t getRecordedDeviceType() { return gRecordedDeviceType.load(std::memory_order_acquire); }
void setRecordedDeviceType(int32_t type) { gRecordedDeviceType.store(type, std::memory_order_release); }

}  // namespace engine
