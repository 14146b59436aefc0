#pragma once
// The reference-remap archive: a class's remap transfer hands each reference
// it holds to a functor, together with the meta flags of the fields around it
// (the flags stack), and stores the functor's answer when writeBack is set.
// With a functor that answers its argument it lists dependencies; with a
// mapping functor it retargets references.
//
// Built on the stack for one pass over one object; one thread.

#include <cstdint>
#include <functional>
#include <set>

#include "core/containers/DynamicArray.h"
#include "core/memory/LabelAllocator.h"
#include "objects/model/InstanceId.h"

namespace engine {

class ReflectedObject;

class ReferenceFunctor {
public:
    // Returns the id to store (when the remapper writes back).
    virtual InstanceId operator()(InstanceId id, uint32_t flags) = 0;
    virtual ~ReferenceFunctor() = default;
};

class ReferenceRemapper {
public:
    uint32_t flags;
    uint32_t reserved[2] = {0, 0};
    ReferenceFunctor* functor = nullptr;  // not owned; set by the creator
    DynamicArray<uint32_t> flagsStack = DynamicArray<uint32_t>(kMemScratch);
    uint32_t currentFlags = 0;  // the top of flagsStack
    uint8_t writeBack;

    ReferenceRemapper(uint32_t archiveFlags, bool writeBackResults);
    ReferenceRemapper(const ReferenceRemapper&) = delete;
    ReferenceRemapper& operator=(const ReferenceRemapper&) = delete;

    // Pushes the meta flags ORed with the current top.
    void pushFlags(uint32_t metaFlags) {
        flagsStack.push_back(metaFlags | currentFlags);
        currentFlags = flagsStack.back();
    }
    // Pushes and pops are balanced by every transfer: the first entry stays.
    void popFlags() {
        if (flagsStack.size() > 1) flagsStack.pop_back();
        currentFlags = flagsStack.back();
    }

    // One reference field: the functor sees it with the field's meta flags pushed.
    void remap(InstanceId* id, uint32_t metaFlags) {
        if (metaFlags) pushFlags(metaFlags);
        const InstanceId result = functor ? (*functor)(*id, currentFlags) : *id;
        if (writeBack) *id = result;
        if (metaFlags) popFlags();
    }
};

using InstanceIdSet = std::set<InstanceId, std::less<InstanceId>, LabelAllocator<InstanceId, kMemSerialization>>;

// Adds the object and everything it reaches through references under meta
// flag 0x40 to the set. Each object is visited once (cycles end); ids that
// resolve to no live object are neither added nor followed. Runs on a work
// list, not by recursion, so long chains need no deep stack.
void collectReferencedObjects(ReflectedObject* object, InstanceIdSet* set);

}  // namespace engine
