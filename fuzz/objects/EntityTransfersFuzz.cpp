// Reads arbitrary bytes as the stored form of one of the entity classes: a
// TagLayerManager's tag, layer and draw-group lists, a ToggleableComponent or a
// plain EntityComponent (both start with the owner reference), natively or
// byte-swapped. Whatever the bytes, the read must end without a crash, an
// out-of-bounds access or an allocation the window could not pay for, and the
// object must write again.
//
// Input: one selector byte (bit 0: byte-swapped; the rest, modulo 3, the
// class), then the object's stream. A live entity and a live non-entity are
// made first, always in the same order, so owner ids in the seeds name them.
// Seeds: the streams the classes' writers make of filled and empty objects.

#include <cstdint>
#include <string>

#include "StreamedReadFuzzing.h"
#include "objects/model/EngineClasses.h"
#include "objects/model/EntityComponent.h"
#include "objects/model/GameEntity.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TagLayerManager.h"
#include "objects/model/ToggleableComponent.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ObjectStateCopy.h"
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

enum Kind : uint8_t { kTagLayers, kToggle, kComponent, kKindCount };

struct World {
    GameEntity* owner = nullptr;
    ReflectedObject* notAnEntity = nullptr;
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
        default:
            return create<EntityComponent>(*EntityComponent::staticDescriptor());
    }
}

// The selector byte, then the class's stream; once as native, once as swapped.
void addStreamSeed(const char* name, Kind kind, ReflectedObject* object) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    writeObjectToBuffer(object, &bytes, 0);
    for (uint8_t swapped : {0, 1}) {
        DynamicArray<uint8_t> seed(kMemDefault);
        seed.push_back(static_cast<uint8_t>((kind << 1) | swapped));
        for (uint8_t byte : bytes) seed.push_back(byte);
        std::string seedName = std::string(name) + (swapped ? "-swapped" : "-native");
        fuzz::addSeed(seedName.c_str(), seed.data(), static_cast<size_t>(seed.size()));
    }
}

}  // namespace

void writeFuzzSeeds() {
    const World& w = world();

    auto* empty = static_cast<TagLayerManager*>(createOf(kTagLayers));
    addStreamSeed("default-tag-layers", kTagLayers, empty);
    auto* filled = static_cast<TagLayerManager*>(createOf(kTagLayers));
    filled->addNameEntry(20000, EngineString("Enemy"));
    filled->addNameEntry(20001, EngineString(""));
    filled->addNameEntry(20002, EngineString("Pickup"));
    filled->addLayerName(8, EngineString("Ground"));
    filled->addLayerName(31, EngineString("Last"));
    addStreamSeed("filled-tag-layers", kTagLayers, filled);

    auto* toggle = static_cast<FuzzToggle*>(createOf(kToggle));
    addStreamSeed("toggle-without-owner", kToggle, toggle);
    toggle->setEntity(w.owner);
    toggle->setEnabled(1);
    addStreamSeed("toggle-with-owner", kToggle, toggle);

    auto* component = static_cast<EntityComponent*>(createOf(kComponent));
    addStreamSeed("component-without-owner", kComponent, component);
    component->setEntity(w.owner);
    addStreamSeed("component-with-owner", kComponent, component);
    component->setEntity(nullptr);
    toggle->setEntity(nullptr);

    for (ReflectedObject* object : {static_cast<ReflectedObject*>(empty), static_cast<ReflectedObject*>(filled),
                                    static_cast<ReflectedObject*>(toggle), static_cast<ReflectedObject*>(component)}) {
        destroyObjectIgnoringFiles(object);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool swapped = (data[0] & 1) != 0;
    const Kind kind = static_cast<Kind>((data[0] >> 1) % kKindCount);
    DynamicArray<uint8_t> bytes = fuzz::inputBytes(data + 1, size - 1);
    ReflectedObject* object = createOf(kind);
    fuzz::readStreamedThenWrite(object, bytes, swapped);
    // The read only links the component to its owner; the owner does not list it.
    if (auto* component = object->isDerivedFrom(*EntityComponent::staticDescriptor())
                              ? static_cast<EntityComponent*>(object)
                              : nullptr) {
        component->setEntity(nullptr);
    }
    destroyObjectIgnoringFiles(object);
    return 0;
}
