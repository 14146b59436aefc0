/*
 * Keeps pointers under 128-bit ids in two structures: a hash table that lookups probe without a
 * lock, and a sorted key vector used for duplicate checks and listing. The function table, the
 * message channel and direct callers all reduce their ids to a PluginInterfaceKey and meet in
 * registerPluginInterfaceByKey, which changes both structures under gRegistryWriteMutex.
 * createPluginInterfaceRegistry must run first, because registrations before it are dropped.
 * Entries are never removed singly; destroyPluginInterfaceRegistry frees everything at once, so no
 * lookup may be running by then.
 */
#include "shell/plugins/PluginInterfaceRegistry.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "core/memory/LabelAllocator.h"
#include "core/memory/Memory.h"
#include "core/sync/Mutex.h"
#include "core/threads/MessageChannel.h"

namespace engine {
namespace {

constexpr MemoryLabel kRegistryLabel = kMemTags;
// Must be a power of two: the mask is the count minus one, and doubling keeps the property.
constexpr uint32_t kFirstSlotCount = 64;

bool keyLess(const PluginInterfaceKey& a, const PluginInterfaceKey& b) {
    return a.first < b.first || (a.first == b.first && a.second < b.second);
}

// A slot of the lookup table. A registration fills an empty slot and then
// marks it used (release); a lookup that sees the mark (acquire) sees the rest.
struct Slot {
    std::atomic<uint64_t> first;
    std::atomic<uint64_t> second;
    std::atomic<void*> interface;
    std::atomic<uint32_t> used;
};

// Open addressing, at most half full, so every probe ends at an empty slot.
// The slots follow the header in the same block.
struct alignas(16) SlotTable {
    uint32_t mask;
    Slot* slots() { return reinterpret_cast<Slot*>(reinterpret_cast<char*>(this) + sizeof(SlotTable)); }
};
// Slot holds 64-bit atomics, so a header size that broke their alignment would misplace the whole
// array.
static_assert(sizeof(SlotTable) % alignof(Slot) == 0, "the slots follow the header aligned");

// Lookups read the slot table without a lock. The ordered keys are the
// registry's order; registrations keep both under the write mutex. A table
// that would pass half full is replaced by one twice its size, holding the
// new entry before it is published; the old tables stay readable until the
// registry is destroyed, so a lookup never reads freed memory.
struct Registry {
    std::atomic<SlotTable*> table{nullptr};
    std::vector<PluginInterfaceKey, LabelAllocator<PluginInterfaceKey, kRegistryLabel>> ordered;
    std::vector<SlotTable*, LabelAllocator<SlotTable*, kRegistryLabel>> retired;
};

// Guards replacement of gRegistry, the ordered and retired vectors, and writes to the slots of a
// published table.
Mutex gRegistryWriteMutex;
std::atomic<Registry*> gRegistry{nullptr};
// Lives outside the registry, so creating or destroying the registry does not change it.
std::atomic<int32_t> gRecordedDeviceType{0};

// The start of a key's probe sequence. Both halves are mixed before the mask keeps the low bits,
// so ids that differ in few bits still spread. Filling and finding must use this same function, or
// stored entries become unreachable.
uint32_t slotOf(const PluginInterfaceKey& key, uint32_t mask) {
    uint64_t h = key.first * 0x9E3779B97F4A7C15ull ^ key.second;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return static_cast<uint32_t>(h) & mask;
}

SlotTable* allocateTable(uint32_t slotCount) {
    void* block = memAllocate(sizeof(SlotTable) + sizeof(Slot) * slotCount, alignof(SlotTable), kRegistryLabel,
                              kAllocQuiet, ENGINE_MEM_SITE);
    if (block == nullptr) return nullptr;
    // The mask is slotCount - 1, for example 63 for 64 slots, so that index & mask wraps to the
    // start.
    auto* table = new (block) SlotTable{slotCount - 1};
    Slot* slots = table->slots();
    // The atomics have to be constructed in the raw block, and used must be 0 in each slot before
    // a probe reads it.
    for (uint32_t i = 0; i < slotCount; ++i) new (&slots[i]) Slot{{0}, {0}, {nullptr}, {0}};
    return table;
}

// Into an empty slot: the key and the pointer, then the mark.
void fillSlot(SlotTable* table, const PluginInterfaceKey& key, void* interface) {
    // The caller holds the write mutex and has checked that the key is new; this function would
    // store a duplicate a second time. Relaxed reads of the marks are enough because no other
    // thread is writing.
    Slot* slots = table->slots();
    uint32_t index = slotOf(key, table->mask);
    while (slots[index].used.load(std::memory_order_relaxed) != 0) index = (index + 1) & table->mask;
    slots[index].first.store(key.first, std::memory_order_relaxed);
    slots[index].second.store(key.second, std::memory_order_relaxed);
    slots[index].interface.store(interface, std::memory_order_relaxed);
    slots[index].used.store(1, std::memory_order_release);
}

void* findInTable(SlotTable* table, const PluginInterfaceKey& key) {
    Slot* slots = table->slots();
    // Entries are never removed, so a chain has no gaps and the first unused slot proves the key
    // absent. Removing an entry by clearing its mark would hide those that were pushed past it.
    for (uint32_t index = slotOf(key, table->mask);; index = (index + 1) & table->mask) {
        const Slot& slot = slots[index];
        if (slot.used.load(std::memory_order_acquire) == 0) return nullptr;
        if (slot.first.load(std::memory_order_relaxed) == key.first &&
            slot.second.load(std::memory_order_relaxed) == key.second) {
            return slot.interface.load(std::memory_order_relaxed);
        }
    }
}

void freeRegistry(Registry* registry) {
    // The current table is never in the retired list, so each table is freed once. The destructor
    // is run by hand because the registry was built with placement new, and the vectors must give
    // back their memory before the block goes.
    memFree(registry->table.load(std::memory_order_relaxed), kRegistryLabel);
    for (SlotTable* table : registry->retired) memFree(table, kRegistryLabel);
    registry->~Registry();
    memFree(registry, kRegistryLabel);
}

uint64_t readLittleEndian64(const uint8_t* bytes) {
    uint64_t value = 0;
    // Starts with the highest byte, so bytes[0] ends up lowest: 01 02 followed by six zero bytes
    // gives 0x0201. Needs no alignment and does not depend on the machine's byte order.
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

void* getInterfaceForPlugins(PluginInterfaceId id) { return findPluginInterface(id); }
void registerInterfaceForPlugins(PluginInterfaceId id, void* interface) { registerPluginInterface(id, interface); }

void registerForMessageChannel(const uint8_t* interfaceId, void* interface) {
    // Reads 16 bytes from interfaceId, so the caller must supply a complete id.
    registerPluginInterfaceByKey(pluginInterfaceKeyFromBytes(interfaceId), interface);
}

// Both entries are null until createPluginInterfaceRegistry fills them. They stay set after
// destruction, when calls through them find no registry and do nothing or give null.
PluginInterfaceTable gTable = {nullptr, nullptr};

int32_t recordedDeviceTypeForPlugins() { return getRecordedDeviceType(); }
void addDeviceEventCallbackForPlugins(PluginDeviceEventCallback callback) {
    if (callback != nullptr) getCallbackHub().pluginEvents().add(callback);
}
void removeDeviceEventCallbackForPlugins(PluginDeviceEventCallback callback) {
    if (callback != nullptr) getCallbackHub().pluginEvents().remove(callback, nullptr);
}

// Initialised by position, so the order must match the members of EngineGraphicsInterface.
constexpr EngineGraphicsInterface kGraphicsInterface = {
    &recordedDeviceTypeForPlugins,
    &addDeviceEventCallbackForPlugins,
    &removeDeviceEventCallbackForPlugins,
};

}  // namespace

PluginInterfaceTable& PluginInterfaceTable::get() { return gTable; }

PluginInterfaceKey pluginInterfaceKey(PluginInterfaceId id) {
    // Words {1, 2, 0, 0} give first = 0x0000000200000001. The bytes of such an id stored in
    // little-endian order give the same key through pluginInterfaceKeyFromBytes.
    return PluginInterfaceKey{uint64_t(id.words[0]) | uint64_t(id.words[1]) << 32,
                              uint64_t(id.words[2]) | uint64_t(id.words[3]) << 32};
}

PluginInterfaceKey pluginInterfaceKeyFromBytes(const uint8_t* bytes) {
    return PluginInterfaceKey{readLittleEndian64(bytes), readLittleEndian64(bytes + 8)};
}

bool createPluginInterfaceRegistry() {
    {
        MutexLock lock(&gRegistryWriteMutex);
        // A second call keeps the existing registry with its entries and merely installs the
        // functions again.
        if (gRegistry.load(std::memory_order_relaxed) == nullptr) {
            void* block =
                memAllocate(sizeof(Registry), alignof(Registry), kRegistryLabel, kAllocQuiet, ENGINE_MEM_SITE);
            if (block == nullptr) return false;
            // The release store pairs with the acquire load in findPluginInterfaceByKey, so a
            // lookup that sees the pointer sees a constructed registry.
            gRegistry.store(new (block) Registry(), std::memory_order_release);
        }
    }
    gTable.getInterface = &getInterfaceForPlugins;
    gTable.registerInterface = &registerInterfaceForPlugins;
    setPluginInterfaceRegistrar(&registerForMessageChannel);
    return true;
}

void destroyPluginInterfaceRegistry() {
    // The registrar goes first, so that the channel is detached before the registry disappears.
    // The mutex then waits for a registration in progress, but it does not hold back lookups.
    setPluginInterfaceRegistrar(nullptr);
    MutexLock lock(&gRegistryWriteMutex);
    Registry* registry = gRegistry.exchange(nullptr, std::memory_order_acq_rel);
    if (registry != nullptr) freeRegistry(registry);
}

void registerPluginInterfaceByKey(PluginInterfaceKey key, void* interface) {
    MutexLock lock(&gRegistryWriteMutex);
    Registry* registry = gRegistry.load(std::memory_order_relaxed);
    if (registry == nullptr) return;
    auto& ordered = registry->ordered;
    // Serves both as the duplicate test and as the insertion point. It stays valid until the
    // insert at the end because nothing in between changes the vector.
    const auto position = std::lower_bound(ordered.begin(), ordered.end(), key, &keyLess);
    if (position != ordered.end() && position->first == key.first && position->second == key.second) return;

    SlotTable* table = registry->table.load(std::memory_order_relaxed);
    // Counts the new entry. With 64 slots the 32nd entry still fits (64 > 64 is false); the 33rd
    // gives 66 > 64 and moves everything to 128 slots.
    const size_t count = ordered.size() + 1;
    if (table == nullptr || count * 2 > size_t{table->mask} + 1) {
        const uint32_t slotCount = table == nullptr ? kFirstSlotCount : (table->mask + 1) * 2;
        SlotTable* grown = allocateTable(slotCount);
        // Nothing has been changed yet, so the earlier entries remain available and the same id
        // can be registered again later.
        if (grown == nullptr) {
            reportError("Out of memory for the plug-in interface registry; an interface is not registered", 0,
                        __FILE__, __LINE__, kReportError, 0);
            return;
        }
        if (table != nullptr) {
            Slot* slots = table->slots();
            // Each entry is hashed again because its position depends on the new mask.
            for (uint32_t i = 0; i <= table->mask; ++i) {
                if (slots[i].used.load(std::memory_order_relaxed) == 0) continue;
                fillSlot(grown,
                         PluginInterfaceKey{slots[i].first.load(std::memory_order_relaxed),
                                            slots[i].second.load(std::memory_order_relaxed)},
                         slots[i].interface.load(std::memory_order_relaxed));
            }
            // A lookup may still be walking this table. It misses the new key, just as if it had
            // run before the registration.
            registry->retired.push_back(table);
        }
        fillSlot(grown, key, interface);
        registry->table.store(grown, std::memory_order_release);
    } else {
        fillSlot(table, key, interface);
    }
    // Done last, so a failed growth leaves no key in the list that the table lacks.
    ordered.insert(position, key);
}

void registerPluginInterface(PluginInterfaceId id, void* interface) {
    registerPluginInterfaceByKey(pluginInterfaceKey(id), interface);
}

void* findPluginInterfaceByKey(PluginInterfaceKey key) {
    Registry* registry = gRegistry.load(std::memory_order_acquire);
    if (registry == nullptr) return nullptr;
    SlotTable* table = registry->table.load(std::memory_order_acquire);
    return table != nullptr ? findInTable(table, key) : nullptr;
}

void* findPluginInterface(PluginInterfaceId id) { return findPluginInterfaceByKey(pluginInterfaceKey(id)); }

int32_t getPluginInterfaceCount() {
    // The vector may move its storage during an insert, so reading it needs the lock that lookups
    // avoid.
    MutexLock lock(&gRegistryWriteMutex);
    const Registry* registry = gRegistry.load(std::memory_order_relaxed);
    return registry != nullptr ? static_cast<int32_t>(registry->ordered.size()) : 0;
}

// An index is stable only while nothing is registered: a smaller key shifts the later ones up by
// one between two calls. On false, out is left untouched.
bool getPluginInterfaceKeyAt(int32_t index, PluginInterfaceKey* out) {
    MutexLock lock(&gRegistryWriteMutex);
    const Registry* registry = gRegistry.load(std::memory_order_relaxed);
    if (registry == nullptr || index < 0 || static_cast<size_t>(index) >= registry->ordered.size()) return false;
    *out = registry->ordered[static_cast<size_t>(index)];
    return true;
}

void registerEngineGraphicsInterface() {
    // The registry stores plain void pointers, hence the cast. The object is constant, so nobody
    // may write through the pointer. Calling this again has no effect, since the first
    // registration stays.
    registerPluginInterface(kEngineGraphicsInterfaceId, const_cast<EngineGraphicsInterface*>(&kGraphicsInterface));
}

const EngineGraphicsInterface& getEngineGraphicsInterface() { return kGraphicsInterface; }

int32_t getRecordedDeviceType() { return gRecordedDeviceType.load(std::memory_order_acquire); }
void setRecordedDeviceType(int32_t type) { gRecordedDeviceType.store(type, std::memory_order_release); }

}  // namespace engine
