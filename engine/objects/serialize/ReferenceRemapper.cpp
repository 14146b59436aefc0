/*
 * Walks object references outward from one root and gathers the ids it reaches. Each object taken
 * off the work list runs its remap transfer, which calls ReferenceCollector back, and that pushes
 * new finds onto the same list. The caller's set doubles as the visited mark: an id already in it,
 * even the root's, is not expanded.
 */
#include "objects/serialize/ReferenceRemapper.h"

#include "objects/model/ObjectRegistry.h"
#include "objects/model/ReflectedObject.h"
#include "objects/serialize/ArchiveFlags.h"

namespace engine {

namespace {

// Follows references under meta flag 0x40: a newly found live object joins the
// set and the work list; every id is answered unchanged.
class ReferenceCollector final : public ReferenceFunctor {
public:
    ReferenceCollector(InstanceIdSet* set, DynamicArray<ReflectedObject*>* work) : set_(set), work_(work) {}

    InstanceId operator()(InstanceId id, uint32_t flags) override {
        if ((flags & kMetaFollowReference) == 0) return id;
        ReflectedObject* object = resolveInstanceId(id);
        if (object && set_->insert(id).second) work_->push_back(object);
        return id;
    }

private:
    InstanceIdSet* set_;
    DynamicArray<ReflectedObject*>* work_;
};

}  // namespace

ReferenceRemapper::ReferenceRemapper(uint32_t archiveFlags, bool writeBackResults)
    : flags(archiveFlags), writeBack(writeBackResults ? 1 : 0) {
    flagsStack.reserve(4);
    // The base entry matches the initial currentFlags of 0, which popFlags returns to.
    flagsStack.push_back(0);
}

void collectReferencedObjects(ReflectedObject* object, InstanceIdSet* set) {
    if (!object) return;
    const InstanceId id = object->getInstanceId();
    ReflectedObject* live = resolveInstanceId(id);
    if (!live || !set->insert(id).second) return;

    DynamicArray<ReflectedObject*> work(kMemSerialization);
    work.push_back(live);
    ReferenceCollector collector(set, &work);
    while (!work.empty()) {
        ReflectedObject* next = work.back();
        work.pop_back();
        // A fresh remapper starts with no meta flags from the object before; without write-back
        // the references stay unchanged.
        ReferenceRemapper remapper(0, false);
        remapper.functor = &collector;
        next->transferRemap(remapper);
    }
}

}  // namespace engine
