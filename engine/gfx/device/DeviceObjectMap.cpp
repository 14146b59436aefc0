/*
 * Keeps one process-wide hash map from int32 keys to int32 values, allocated under the hash-map
 * memory label. The map exists only between createDeviceObjectMap and destroyDeviceObjectMap, and
 * the other functions check for that themselves. Registering without a map is reported, while
 * lookups, erasures and the count quietly treat it as empty.
 */
#include "gfx/device/DeviceObjectMap.h"

#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "platform/HashMap.h"

namespace engine {
namespace {

// Sends the map's own table allocations to kMemHashMap, the label also used for the map object
// itself.
struct LabelBackend {
    static void* allocate(size_t bytes, size_t alignment) {
        return memAllocate(bytes, alignment, kMemHashMap, 0, ENGINE_MEM_SITE);
    }
    static void free(void* block) { memFree(block, kMemHashMap); }
};

struct KeyHash {
    size_t operator()(int32_t key) const { return jenkinsHash32(static_cast<uint32_t>(key)); }
};

using Map = platform::DenseHashMap<int32_t, int32_t, KeyHash, std::equal_to<int32_t>,
                                   platform::HashMapAllocator<std::pair<const int32_t, int32_t>, LabelBackend>>;

Map* deviceObjects = nullptr;

void reportKey(const char* what, int32_t key) {
    // A missing map takes precedence in the message, even if the key is reserved too.
    StdString text = formatString("Device object %d cannot be %s: %s", key, what,
                                  deviceObjects == nullptr ? "there is no device-object map" : "the key is reserved");
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
}

// The map marks unused and erased buckets with these two keys, so an entry stored under either
// would be taken for a free bucket.
bool isReserved(int32_t key) { return key == kDeviceObjectEmptyKey || key == kDeviceObjectDeletedKey; }

}  // namespace

// Relies on unsigned arithmetic wrapping at 32 bits; key 0 becomes 0x7ed55d16 after the first
// step.
uint32_t jenkinsHash32(uint32_t a) {
    a = (a + 0x7ed55d16u) + (a << 12);
    a = (a ^ 0xc761c23cu) ^ (a >> 19);
    a = (a + 0x165667b1u) + (a << 5);
    a = (a + 0xd3a2646cu) ^ (a << 9);
    a = (a + 0xfd7046c5u) + (a << 3);
    a = (a ^ 0xb55a4f09u) ^ (a >> 16);
    return a;
}

void createDeviceObjectMap() {
    if (deviceObjects != nullptr) return;
    void* memory = memAllocate(sizeof(Map), alignof(Map), kMemHashMap, 0, ENGINE_MEM_SITE);
    deviceObjects = new (memory) Map();
    // Both marker keys have to be set before the first insertion or erasure.
    deviceObjects->set_empty_key(kDeviceObjectEmptyKey);
    deviceObjects->set_deleted_key(kDeviceObjectDeletedKey);
}

void destroyDeviceObjectMap() {
    if (deviceObjects == nullptr) return;
    // The object was built with placement new, so its destructor is called by hand before the
    // memory goes back.
    deviceObjects->~Map();
    memFree(deviceObjects, kMemHashMap);
    deviceObjects = nullptr;
}

bool deviceObjectMapExists() { return deviceObjects != nullptr; }

void registerDeviceObject(int32_t key, int32_t value) {
    if (deviceObjects == nullptr || isReserved(key)) {
        reportKey("registered", key);
        return;
    }
    (*deviceObjects)[key] = value;
}

void unregisterDeviceObject(int32_t key) {
    if (deviceObjects == nullptr || isReserved(key)) return;
    deviceObjects->erase(key);
}

bool findDeviceObject(int32_t key, int32_t* outValue) {
    if (deviceObjects == nullptr || isReserved(key)) return false;
    auto found = deviceObjects->find(key);
    if (found == deviceObjects->end()) return false;
    // The output may be null for a mere presence test, and it is left untouched when the key is
    // not found.
    if (outValue != nullptr) *outValue = found->second;
    return true;
}

int32_t deviceObjectCount() { return deviceObjects != nullptr ? static_cast<int32_t>(deviceObjects->size()) : 0; }

}  // namespace engine
