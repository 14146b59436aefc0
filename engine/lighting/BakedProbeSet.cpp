/*
 * Ties the baked probe set into the engine's type system and lets the per-scene texture settings
 * query a set without knowing its class. One descriptor serves as the class's identity in
 * registration, in the descriptor getters and in the type check. Registration also installs two
 * query functions, which take a plain object pointer and go through that check before touching any
 * probe data.
 */
#include "lighting/BakedProbeSet.h"

#include "app/settings/SceneTextureHooks.h"
#include "objects/model/ClassIds.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

namespace {

ClassDescriptor gBakedProbeSetDescriptor{};

void emptyClassHook() {}

// The checked downcast behind both queries: null and objects of other classes give null, while
// classes derived from the probe set pass.
BakedProbeSet* asProbeSet(ReflectedObject* object) {
    return object != nullptr && object->isDerivedFrom(gBakedProbeSetDescriptor) ? static_cast<BakedProbeSet*>(object)
                                                                                : nullptr;
}

int32_t probeCountOf(ReflectedObject* object) {
    BakedProbeSet* set = asProbeSet(object);
    return set != nullptr ? set->getProbeCount() : 0;
}

// Looks at the tetrahedra, not the probes, so a set that has probes but no tetrahedra counts as
// having no cells.
bool hasCells(ReflectedObject* object) {
    BakedProbeSet* set = asProbeSet(object);
    return set != nullptr && !set->tetrahedra().empty();
}

}  // namespace

BakedProbeSet::BakedProbeSet(MemoryLabel label, int32_t mode) : NamedAsset(label, mode) {}
BakedProbeSet::~BakedProbeSet() = default;

ClassDescriptor* BakedProbeSet::staticDescriptor() { return &gBakedProbeSetDescriptor; }
const ClassDescriptor* BakedProbeSet::classDescriptor() const { return &gBakedProbeSetDescriptor; }

void BakedProbeSet::registerClass() {
    ClassRegistration record = makeClassRegistration(&gBakedProbeSetDescriptor, NamedAsset::staticDescriptor(),
                                                     &createObjectFactory<BakedProbeSet>, kClassNameBakedProbeSet,
                                                     kClassIdBakedProbeSet, sizeof(BakedProbeSet), false);
    record.extraFlag = 1;
    // This class has nothing to do at start-up or shut-down, so both hooks point to a function
    // that does nothing.
    record.startupHook = &emptyClassHook;
    record.shutdownHook = &emptyClassHook;
    registerClassRecord(record);
    // The per-scene texture settings read the scene's set through these.
    SceneTextureHooks& hooks = sceneTextureHooks();
    hooks.probeCount = &probeCountOf;
    hooks.hasProbeCells = &hasCells;
}

void registerBakedProbeSetClass() { BakedProbeSet::registerClass(); }

}  // namespace engine
