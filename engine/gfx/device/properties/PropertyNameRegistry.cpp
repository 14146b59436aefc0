/*
 * Turns shader property names into integer ids and back. A name is looked up in a text map first;
 * on a miss it gets a built-in id when the shader tables know it, or the next free number, and is
 * entered under the write lock. Requests that come before the registry exists wait in a fixed
 * array, which creation answers before it publishes the registry pointer. The acquire loads of
 * that pointer pair with the release store, so a thread that sees the registry also sees its
 * finished contents.
 */
#include "gfx/device/properties/PropertyNameRegistry.h"

#include <atomic>
#include <cstring>
#include <new>

#include "core/containers/DynamicArray.h"
#include "core/containers/TextIdMap.h"
#include "core/hash/Hash.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/sync/ReaderWriterSpinLock.h"
#include "core/text/Format.h"
#include "gfx/device/BuiltinShaderProperties.h"

namespace engine {

const char* const kNoPropertyName = "<no property>";

namespace {

struct PropertyNameRegistry {
    ReaderWriterSpinLock lock;
    // Registered and built-in names; the secondary key of an entry is its 28-bit name hash.
    TextIdMap names{kMemShaderRuntime, false, true};
    // The registered names by id (the key copies of the map).
    DynamicArray<const char*> idList{kMemSmallArray};
    // Moves together with idList under the write lock, so a registered id is also its index in
    // idList.
    int32_t nextId = 0;
};

// Keeps the two pointers as given; both are followed again at creation.
struct PendingRequest {
    PropertyNameId* variable;
    const char* name;
};

// Constant-initialised, so that static ids of any translation unit can queue
// during static construction.
constinit std::atomic<PropertyNameRegistry*> gRegistry{nullptr};
constinit PendingRequest gPending[kPendingPropertyNameCapacity] = {};
constinit int32_t gPendingCount = 0;

// Tries vectors, then matrices, then textures; the first table that knows the name decides.
// Texture 5, for example, gives 0xC0000005, which is negative as a PropertyNameId.
PropertyNameId builtinIdOf(const char* name) {
    int32_t index = -1;
    if (findBuiltinVector(name, &index)) return static_cast<PropertyNameId>(kPropertyIdVectorTag | static_cast<uint32_t>(index));
    if (findBuiltinMatrix(name, &index)) return static_cast<PropertyNameId>(kPropertyIdMatrixTag | static_cast<uint32_t>(index));
    if (findBuiltinTexture(name, &index)) return static_cast<PropertyNameId>(kPropertyIdTextureTag | static_cast<uint32_t>(index));
    return kNoPropertyId;
}

PropertyNameId registerName(PropertyNameRegistry& registry, const char* name) {
    // Comparing the first characters avoids most strcmp calls. Null and the placeholder text give
    // -1 and leave nothing in the map.
    if (name == nullptr || (name[0] == kNoPropertyName[0] && std::strcmp(name, kNoPropertyName) == 0)) {
        return kNoPropertyId;
    }
    const TextIdMap::Probe probe = registry.names.probe(name);
    PropertyNameId id = kNoPropertyId;
    // Known names are found without the lock: the map is safe to read beside its one writer.
    if (registry.names.find(probe, &id)) return id;
    id = builtinIdOf(name);
    // The entry is built before the lock is taken to keep the spin-locked section short; losing
    // the race costs one freed entry.
    TextIdMap::Entry* entry = registry.names.makeEntry(probe, id, propertyNameHash(name));
    SpinWriteLockScope write(registry.lock);
    PropertyNameId existing = kNoPropertyId;
    if (registry.names.find(probe, &existing)) {
        // Another thread registered it meanwhile.
        registry.names.freeEntry(entry);
        return existing;
    }
    // Still -1 means that no built-in table knows the name. Built-in names keep their tagged id,
    // take no number and stay out of idList.
    if (id == kNoPropertyId) {
        id = registry.nextId++;
        entry->id = id;
        registry.idList.push_back(entry->key);
    }
    registry.names.insertEntry(entry);
    return id;
}

}  // namespace

void propertyNameToId(PropertyNameId* variable, const char* name) {
    PropertyNameRegistry* registry = gRegistry.load(std::memory_order_acquire);
    if (registry == nullptr) {
        if (gPendingCount >= kPendingPropertyNameCapacity) {
            const StdString text = formatString(
                "The shader property name '%s' was asked for before the name registry exists, but %d requests wait "
                "already; its id stays unset",
                name != nullptr ? name : "", kPendingPropertyNameCapacity);
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
            return;
        }
        gPending[gPendingCount++] = PendingRequest{variable, name};
        return;
    }
    *variable = registerName(*registry, name);
}

PropertyNameId propertyIdOf(const char* name) {
    PropertyNameRegistry* registry = gRegistry.load(std::memory_order_acquire);
    if (registry == nullptr) return kNoPropertyId;
    return registerName(*registry, name);
}

const char* propertyIdToName(PropertyNameId id) {
    // -1 has both tag bits set and would otherwise be taken for a built-in texture.
    if (id == kNoPropertyId) return kNoPropertyName;
    const uint32_t tag = static_cast<uint32_t>(id) & kPropertyIdTagMask;
    const int32_t index = builtinPropertyIndex(id);
    if (tag == kPropertyIdMatrixTag) return builtinMatrixName(index);
    if (tag == kPropertyIdTextureTag) return builtinTextureName(index);
    if (tag == kPropertyIdVectorTag) return builtinVectorName(index);
    PropertyNameRegistry* registry = gRegistry.load(std::memory_order_acquire);
    if (registry == nullptr) return kNoPropertyName;
    SpinReadLockScope read(registry->lock);
    // With both tag bits clear the id cannot be negative, so the upper bound is the one check
    // needed.
    if (id < registry->idList.size()) return registry->idList[id];
    return kNoPropertyName;
}

uint32_t propertyNameHash(const char* name) { return hashString32(name) & kPropertyNameHashMask; }

PropertyNameId propertyIdForNameHash(uint32_t hash) {
    PropertyNameRegistry* registry = gRegistry.load(std::memory_order_acquire);
    if (registry == nullptr || (hash & ~kPropertyNameHashMask) != 0) return kNoPropertyId;
    SpinReadLockScope read(registry->lock);
    const char* lastKey = nullptr;
    PropertyNameId result = kNoPropertyId;
    for (const TextIdMap::Entry* entry = registry->names.firstWithSecondaryKey(hash); entry != nullptr;
         entry = entry->nextWithSecondaryKey) {
        // strcmp orders as unsigned characters: the last match in key order wins.
        if (lastKey == nullptr || std::strcmp(entry->key, lastKey) > 0) {
            lastKey = entry->key;
            result = entry->id;
        }
    }
    return result;
}

void createPropertyNameRegistry() {
    if (gRegistry.load(std::memory_order_acquire) != nullptr) return;
    // The tables come first because answering the queue below already asks them for built-in
    // names.
    buildBuiltinShaderPropertyTables();
    void* memory = memAllocate(sizeof(PropertyNameRegistry), alignof(PropertyNameRegistry), kMemShaderRuntime, 0,
                               ENGINE_MEM_SITE);
    PropertyNameRegistry* registry = new (memory) PropertyNameRegistry();
    // Queue order decides the numbers: requests for two new names A and B and then A again store
    // 0, 1 and 0.
    for (int32_t i = 0; i < gPendingCount; ++i) *gPending[i].variable = registerName(*registry, gPending[i].name);
    gPendingCount = 0;
    gRegistry.store(registry, std::memory_order_release);
}

void destroyPropertyNameRegistry() {
    // Taking the pointer away before freeing sends later requests to the queue instead of into
    // freed memory.
    PropertyNameRegistry* registry = gRegistry.exchange(nullptr, std::memory_order_acq_rel);
    if (registry == nullptr) return;
    registry->~PropertyNameRegistry();
    memFree(registry, kMemShaderRuntime);
    destroyBuiltinShaderProperties();
}

bool isPropertyNameRegistryCreated() { return gRegistry.load(std::memory_order_acquire) != nullptr; }

int32_t registeredPropertyNameCount() {
    PropertyNameRegistry* registry = gRegistry.load(std::memory_order_acquire);
    if (registry == nullptr) return 0;
    SpinReadLockScope read(registry->lock);
    return registry->nextId;
}

}  // namespace engine
