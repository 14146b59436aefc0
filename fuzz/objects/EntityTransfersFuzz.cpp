// Reads arbitrary bytes as the stored form of one of the entity classes: a
// TagLayerManager's tag, layer and draw-group lists, a ToggleableComponent, a
// plain EntityComponent (both start with the owner reference), a GameEntity
// (its component list names components), a TransformComponent (children and
// parent name transforms) or a RectLayoutTransform (the transform's fields,
// then its layout values), natively or byte-swapped. Whatever the bytes, the
// read must end without a crash, an out-of-bounds access or an allocation the
// window could not pay for, and the object must write again.
//
// Input: one selector byte (bit 0: byte-swapped; the rest, modulo 6, the
// class), then the object's stream. The live objects the references may name
// (an entity, a non-entity, a component and transforms) are made first, always
// in the same order, so ids in the seeds name them. The read object only holds
// links to them; they do not list it, so the links are cleared before it goes
// and the live objects are checked to be as they were.
// Seeds: the streams the classes' writers make of filled and empty objects.

#include <cstdint>
#include <string>

#include "StreamedReadFuzzing.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/EntityComponent.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/TagLayerManager.h"
#include "objects/entities/ToggleableComponent.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ObjectStateCopy.h"
#include "objects/transform/RectLayoutTransform.h"
#include "objects/transform/TransformComponent.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

// ToggleableComponent is abstract; this adds nothing to it.
ClassDescriptor gFuzzToggleDescriptor;
constexpr ClassId kFuzzToggleId = 360;

class FuzzToggle : public ToggleableComponent {
public:
    using ToggleableComponent::ToggleableComponent;
    const ClassDescriptor* classDescriptor() const override { return &gFuzzToggleDescriptor; }
};

void registerFuzzToggle() {
    registerClassRecord(makeClassRegistration(&gFuzzToggleDescriptor, ToggleableComponent::staticDescriptor(),
                                              &createObjectFactory<FuzzToggle>, "FuzzToggle", kFuzzToggleId,
                                              sizeof(FuzzToggle), false));
}

enum Kind : uint8_t { kTagLayers, kToggle, kComponent, kEntity, kTransform, kRectTransform, kKindCount };

struct World {
    GameEntity* owner = nullptr;
    ReflectedObject* notAnEntity = nullptr;
    // Listed by the owner, made after the two above.
    EntityComponent* component = nullptr;
    TransformComponent* transform = nullptr;
    // Unlisted transforms the seeds name as parent and child.
    TransformComponent* parent = nullptr;
    TransformComponent* child = nullptr;
};

template <typename T>
T* create(const ClassDescriptor& descriptor) {
    return static_cast<T*>(createObjectOfClass(&descriptor, 0, kMemObjectCreation, kCreateRegisterLocked));
}

const World& world() {
    static World* made = [] {
        addClassRegistrationFunction(&registerFuzzToggle);
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        auto* w = new World();
        w->owner = create<GameEntity>(*GameEntity::staticDescriptor());
        w->owner->setName("owner");
        w->notAnEntity = create<EntityComponent>(*EntityComponent::staticDescriptor());
        w->transform = create<TransformComponent>(*TransformComponent::staticDescriptor());
        w->owner->addComponentRaw(w->transform);
        w->component = create<EntityComponent>(*EntityComponent::staticDescriptor());
        w->owner->addComponentRaw(w->component);
        w->parent = create<TransformComponent>(*TransformComponent::staticDescriptor());
        w->child = create<TransformComponent>(*TransformComponent::staticDescriptor());
        return w;
    }();
    return *made;
}

ReflectedObject* createOf(Kind kind) {
    world();
    switch (kind) {
        case kTagLayers:
            return create<TagLayerManager>(*TagLayerManager::staticDescriptor());
        case kToggle:
            return create<FuzzToggle>(gFuzzToggleDescriptor);
        case kEntity:
            return create<GameEntity>(*GameEntity::staticDescriptor());
        case kTransform:
            return create<TransformComponent>(*TransformComponent::staticDescriptor());
        case kRectTransform:
            return create<RectLayoutTransform>(*RectLayoutTransform::staticDescriptor());
        default:
            return create<EntityComponent>(*EntityComponent::staticDescriptor());
    }
}

// Drops every link the read gave the object: the objects it names do not list it.
void unlinkRead(ReflectedObject* object) {
    if (object->isDerivedFrom(*GameEntity::staticDescriptor())) {
        static_cast<GameEntity*>(object)->componentEntries().clear();
    }
    if (object->isDerivedFrom(*TransformComponent::staticDescriptor())) {
        auto* transform = static_cast<TransformComponent*>(object);
        transform->childrenForTransfer().clear();
        transform->setParentForTransfer(nullptr);
    }
    if (object->isDerivedFrom(*EntityComponent::staticDescriptor())) {
        static_cast<EntityComponent*>(object)->setEntity(nullptr);
    }
}

// The live objects are as world() made them, whatever the read named.
void checkWorld() {
    const World& w = world();
    ENGINE_FUZZ_CHECK(w.owner->componentCount() == 2);
    ENGINE_FUZZ_CHECK(w.owner->componentAt(0) == w.transform && w.owner->componentAt(1) == w.component);
    ENGINE_FUZZ_CHECK(w.transform->getEntity() == w.owner && w.component->getEntity() == w.owner);
    for (TransformComponent* t : {w.transform, w.parent, w.child}) {
        ENGINE_FUZZ_CHECK(t->childCount() == 0 && t->getParent() == nullptr);
    }
}

}  // namespace

void writeFuzzSeeds() {
    const World& w = world();

    auto* empty = static_cast<TagLayerManager*>(createOf(kTagLayers));
    fuzz::addStreamSeeds("default-tag-layers", kTagLayers, empty);
    auto* filled = static_cast<TagLayerManager*>(createOf(kTagLayers));
    filled->addNameEntry(20000, EngineString("Enemy"));
    filled->addNameEntry(20001, EngineString(""));
    filled->addNameEntry(20002, EngineString("Pickup"));
    filled->addLayerName(8, EngineString("Ground"));
    filled->addLayerName(31, EngineString("Last"));
    fuzz::addStreamSeeds("filled-tag-layers", kTagLayers, filled);

    auto* toggle = static_cast<FuzzToggle*>(createOf(kToggle));
    fuzz::addStreamSeeds("toggle-without-owner", kToggle, toggle);
    toggle->setEntity(w.owner);
    toggle->setEnabled(1);
    fuzz::addStreamSeeds("toggle-with-owner", kToggle, toggle);

    auto* component = static_cast<EntityComponent*>(createOf(kComponent));
    fuzz::addStreamSeeds("component-without-owner", kComponent, component);
    component->setEntity(w.owner);
    fuzz::addStreamSeeds("component-with-owner", kComponent, component);

    // The entity's list names the owner's components and, once, a transform the owner does not list.
    auto* entity = static_cast<GameEntity*>(createOf(kEntity));
    fuzz::addStreamSeeds("entity-without-components", kEntity, entity);
    entity->setName("read entity");
    entity->setLayer(31);
    entity->setTag(7);
    entity->setActiveFlag(true);
    for (EntityComponent* listed :
         {static_cast<EntityComponent*>(w.transform), w.component, static_cast<EntityComponent*>(w.child)}) {
        entity->componentEntries().push_back(ComponentEntry{static_cast<int32_t>(listed->getClassIndex()), listed});
    }
    fuzz::addStreamSeeds("entity-with-components", kEntity, entity);

    auto* transform = static_cast<TransformComponent*>(createOf(kTransform));
    fuzz::addStreamSeeds("transform-without-links", kTransform, transform);
    transform->setEntity(w.owner);
    transform->storedRotation = Quaternion{0, 0, 1, 0};
    transform->storedPosition = Vector3{1, 2, 3};
    transform->storedScale = Vector3{4, 5, 6};
    transform->childrenForTransfer().push_back(w.child);
    transform->childrenForTransfer().push_back(w.transform);
    transform->setParentForTransfer(w.parent);
    fuzz::addStreamSeeds("transform-with-children-and-parent", kTransform, transform);

    auto* rect = static_cast<RectLayoutTransform*>(createOf(kRectTransform));
    fuzz::addStreamSeeds("rect-transform-defaults", kRectTransform, rect);
    rect->setEntity(w.owner);
    rect->storedPosition = Vector3{-5, 5, 0};
    rect->anchorMin = Vector2{0, 0.25f};
    rect->anchorMax = Vector2{1, 0.75f};
    rect->anchoredPosition = Vector2{-5, 5};
    rect->sizeDelta = Vector2{-10, 30};
    rect->pivot = Vector2{0, 1};
    rect->childrenForTransfer().push_back(w.child);
    rect->setParentForTransfer(w.parent);
    fuzz::addStreamSeeds("rect-transform-with-layout-and-links", kRectTransform, rect);

    for (ReflectedObject* object :
         {static_cast<ReflectedObject*>(empty), static_cast<ReflectedObject*>(filled),
          static_cast<ReflectedObject*>(toggle), static_cast<ReflectedObject*>(component),
          static_cast<ReflectedObject*>(entity), static_cast<ReflectedObject*>(transform),
          static_cast<ReflectedObject*>(rect)}) {
        unlinkRead(object);
        destroyObjectIgnoringFiles(object);
    }
    checkWorld();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool swapped = (data[0] & 1) != 0;
    const Kind kind = static_cast<Kind>((data[0] >> 1) % kKindCount);
    DynamicArray<uint8_t> bytes = fuzz::inputBytes(data + 1, size - 1);
    ReflectedObject* object = createOf(kind);
    fuzz::readStreamedThenWrite(object, bytes, swapped);
    unlinkRead(object);
    destroyObjectIgnoringFiles(object);
    checkWorld();
    return 0;
}
