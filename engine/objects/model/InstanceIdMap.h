#pragma once
// The instance-id map's type: open addressing over a power-of-two bucket array
// with triangular probing, an integer hash in six steps, buckets under label 65.
// Public so that resolving an id is an inline look-up; only the object registry
// changes the map, under its lock.

#include <cstddef>
#include <cstdint>

#include "core/memory/Memory.h"
#include "objects/model/InstanceId.h"
#include "platform/HashMap.h"

namespace engine {

class ReflectedObject;

constexpr InstanceId kInstanceIdEmptyKey = -1;
constexpr InstanceId kInstanceIdDeletedKey = -2;
constexpr size_t kInstanceIdMapInitialBuckets = 0x20000;

struct InstanceIdHash {
    size_t operator()(InstanceId id) const { return hashInstanceId(id); }
};

struct InstanceIdMapBackend {
    static void* allocate(size_t bytes, size_t alignment) {
        return memAllocate(bytes, alignment, kMemHashMap, 0, ENGINE_MEM_SITE);
    }
    static void free(void* block) { memFree(block, kMemHashMap); }
};

using InstanceIdMap =
    platform::DenseHashMap<InstanceId, ReflectedObject*, InstanceIdHash, std::equal_to<InstanceId>,
                           platform::HashMapAllocator<std::pair<const InstanceId, ReflectedObject*>, InstanceIdMapBackend>>;

// The process's map; null before initObjectRegistry and after shutdownObjectRegistry.
extern InstanceIdMap* gInstanceIdMap;

}  // namespace engine
