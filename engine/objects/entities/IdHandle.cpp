#include "objects/entities/IdHandle.h"

#include <new>

#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "objects/entities/UnreferencedObjectCollection.h"
#include "objects/model/InstanceIdMap.h"
#include "platform/HashMap.h"

namespace engine {

namespace {

struct IdHandleMapBackend {
    static void* allocate(size_t bytes, size_t alignment) {
        return memAllocate(bytes, alignment, kMemInstanceIdMap, 0, ENGINE_MEM_SITE);
    }
    static void free(void* block) { memFree(block, kMemInstanceIdMap); }
};

using IdHandleCountMap =
    platform::DenseHashMap<InstanceId, int32_t, InstanceIdHash, std::equal_to<InstanceId>,
                           platform::HashMapAllocator<std::pair<const InstanceId, int32_t>, IdHandleMapBackend>>;

IdHandleCountMap* gIdHandleCounts = nullptr;

IdHandleCountMap& idHandleCounts() {
    if (gIdHandleCounts == nullptr) {
        void* block = memAllocate(sizeof(IdHandleCountMap), alignof(IdHandleCountMap), kMemManagers, 0,
                                  ENGINE_MEM_SITE);
        gIdHandleCounts = new (block) IdHandleCountMap();
        gIdHandleCounts->set_empty_key(0);
        gIdHandleCounts->set_deleted_key(-1);
        getCallbackHub().unreferencedObjectsCollected().add(&markIdHandleTargets);
    }
    return *gIdHandleCounts;
}

void countUp(InstanceId id) {
    if (id != 0) ++idHandleCounts()[id];
}

}  // namespace

IdHandle::IdHandle(InstanceId id) : id_(id) { countUp(id); }

void IdHandle::assign(const IdHandle& other) {
    if (&other == this || other.id_ == id_) return;
    const InstanceId next = other.id_;
    release();
    id_ = next;
    countUp(next);
}

void IdHandle::release() {
    if (id_ == 0) return;
    const InstanceId id = id_;
    id_ = 0;
    auto found = gIdHandleCounts != nullptr ? gIdHandleCounts->find(id) : IdHandleCountMap::iterator();
    if (gIdHandleCounts == nullptr || found == gIdHandleCounts->end()) {
        reportError("An id handle releases an id that no handle holds", 0, __FILE__, __LINE__, kReportError, id);
        return;
    }
    if (--found->second <= 0) gIdHandleCounts->erase(found);
}

int32_t idHandleCount(InstanceId id) {
    if (gIdHandleCounts == nullptr || id == 0) return 0;
    auto found = gIdHandleCounts->find(id);
    return found != gIdHandleCounts->end() ? found->second : 0;
}

int32_t idHandleTargetCount() { return gIdHandleCounts != nullptr ? static_cast<int32_t>(gIdHandleCounts->size()) : 0; }

void markIdHandleTargets(MarkingContext* context) {
    if (gIdHandleCounts == nullptr) return;
    for (const auto& entry : *gIdHandleCounts) markInstanceId(entry.first, context);
}

void releaseIdHandleCounts() {
    if (gIdHandleCounts == nullptr) return;
    getCallbackHub().unreferencedObjectsCollected().remove(&markIdHandleTargets);
    gIdHandleCounts->~IdHandleCountMap();
    memFree(gIdHandleCounts, kMemManagers);
    gIdHandleCounts = nullptr;
}

}  // namespace engine
