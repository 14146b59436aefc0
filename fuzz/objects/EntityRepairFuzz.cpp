// A scene's entities, transforms and components read from arbitrary streams
// whose references name any object of the scene, of whatever kind, or none,
// then integrated as a load integrates them (the entities' repair, the
// transforms' repair, the set-up) and destroyed as the shut-down destroys a
// scene. Whatever the bytes: no crash, no object destroyed twice or used
// after it went, every entity that is not persistent ends with exactly one
// transform, at index 0, and lists no component twice or of another entity.
//
// Input: a count byte (objects = 1 + count % 24), then per object a kind byte
// (modulo 4: entity, transform, rect transform, plain component), a 16-bit
// length and that many bytes of its stream, read with stored references: a
// reference {0, k} names the k-th object of the input (from 1), any other one
// an object that does not exist.
// Seeds: the sample scene's hierarchy as the tools' writer stores it, the one
// whose entity lost the reference to its transform, and stores whose
// references point at the wrong kinds (an entity listing an entity or another
// entity's transform, a transform owned by a transform or parented to an
// entity, two transforms on one entity, one of them under the other, a
// children list naming entities, an entity listing a transform that another
// entity's repair merges away).

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "objectfiles/ObjectFileWriter.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/EntityComponent.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDescriptor.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/LoadIntegrationQueue.h"
#include "objects/model/ObjectFileManager.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ArchiveFlags.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/transform/RectLayoutTransform.h"
#include "objects/transform/TransformComponent.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

enum Kind : uint8_t { kEntity, kTransform, kRectTransform, kComponent, kKindCount };
constexpr uint32_t kMaxObjects = 24;
// Ids no object of the scene has: what a reference to a missing object resolves to.
constexpr InstanceId kMissingIds = 1 << 28;

const ClassDescriptor& classOf(Kind kind) {
    switch (kind) {
        case kEntity:
            return *GameEntity::staticDescriptor();
        case kTransform:
            return *TransformComponent::staticDescriptor();
        case kRectTransform:
            return *RectLayoutTransform::staticDescriptor();
        default:
            return *EntityComponent::staticDescriptor();
    }
}

// The scene's stored references, {0, k} for its k-th object.
class SceneReferences final : public ObjectFileManager {
public:
    std::vector<InstanceId> ids;

    void forgetInstance(InstanceId, int32_t) override {}
    bool hasStoredData(InstanceId) override { return false; }
    ReflectedObject* takePendingOrLoad(InstanceId) override { return nullptr; }
    ReflectedObject* loadObjectById(InstanceId) override { return nullptr; }
    ReflectedObject* pendingObjectIfReady(InstanceId) override { return nullptr; }
    InstanceId instanceIdForFileObject(const char*, int64_t) override { return 0; }
    InstanceId resolveReferenceFromCurrentFile(const StoredObjectReference& reference) override {
        if (reference.fileId == 0 && reference.pathId == 0) return 0;
        if (reference.fileId == 0 && reference.pathId >= 1 && reference.pathId <= int64_t(ids.size())) {
            return ids[size_t(reference.pathId - 1)];
        }
        return kMissingIds + 2 * static_cast<InstanceId>(reference.pathId & 0xffff);
    }
};

SceneReferences gReferences;

void setUpOnce() {
    static bool ready = [] {
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        registerBuiltinMessages();
        getMessageDispatchTable().initialize(getTypeRegistry(), ReflectedObject::staticDescriptor());
        runStartupHooks();
        getMessageDispatchTable().build();
        return true;
    }();
    (void)ready;
}

struct StoredObject {
    Kind kind;
    tools::Bytes bytes;
};

// Each entity i of the list at path id 2i + 1 and its transform at 2i + 2, as
// the tools' writer lays out a scene; `wrong` sends the references to some
// objects elsewhere.
std::vector<StoredObject> storeScene(const std::vector<GameEntity*>& entities,
                                     const std::map<InstanceId, int64_t>& wrong = {}) {
    std::map<InstanceId, StoredObjectReference> references;
    for (size_t i = 0; i < entities.size(); ++i) {
        references[entities[i]->getInstanceId()] = {0, int64_t(2 * i + 1)};
        references[entities[i]->getTransform()->getInstanceId()] = {0, int64_t(2 * i + 2)};
    }
    for (const auto& [id, pathId] : wrong) references[id] = {0, pathId};
    std::vector<StoredObject> stored;
    for (GameEntity* entity : entities) {
        stored.push_back({kEntity, tools::writeObjectBytes(entity, references)});
        TransformComponent* transform = entity->getTransform();
        const bool rect = transform->isDerivedFrom(*RectLayoutTransform::staticDescriptor());
        stored.push_back({rect ? kRectTransform : kTransform, tools::writeObjectBytes(transform, references)});
    }
    return stored;
}

void addSceneSeed(const char* name, const std::vector<StoredObject>& objects) {
    fuzz::SeedBytes seed;
    seed.u8(static_cast<uint8_t>(objects.size() - 1));
    for (const StoredObject& object : objects) {
        seed.u8(object.kind).u16(static_cast<uint16_t>(object.bytes.size()));
        seed.bytes(std::string_view(reinterpret_cast<const char*>(object.bytes.data()), object.bytes.size()));
    }
    seed.save(name);
}

// Root, three children, two grandchildren each: the sample scene.
std::vector<GameEntity*> buildSampleScene() {
    std::vector<GameEntity*> entities;
    GameEntity* root = createEntityWithComponents("Root", "TransformComponent", nullptr);
    entities.push_back(root);
    for (int32_t i = 0; i < 3; ++i) {
        GameEntity* child = createEntityWithComponents(("Child" + std::to_string(i)).c_str(), "TransformComponent",
                                                       nullptr);
        child->getTransform()->setParent(root->getTransform(), 0);
        entities.push_back(child);
        for (int32_t j = 0; j < 2; ++j) {
            GameEntity* grandchild = createEntityWithComponents(
                ("Child" + std::to_string(i) + "_" + std::to_string(j)).c_str(), "TransformComponent", nullptr);
            grandchild->getTransform()->setParent(child->getTransform(), 0);
            entities.push_back(grandchild);
        }
    }
    return entities;
}

// An entity's own stored list entry stands for another object: its first
// component's reference is sent to `pathId`.
std::map<InstanceId, int64_t> listEntry(GameEntity* entity, int64_t pathId) {
    return {{entity->getTransform()->getInstanceId(), pathId}};
}

// After the load's repair: no component the repair destroyed (a stored
// object no longer the live object of its id, `gone` holds their addresses),
// one transform at index 0, components of this entity only, each once.
void checkRepairedEntity(const GameEntity& entity, const std::set<const void*>& gone) {
    for (int32_t i = 0; i < entity.componentCount(); ++i) ENGINE_FUZZ_CHECK(gone.count(entity.componentAt(i)) == 0);
    if (entity.isPersistent()) return;
    int32_t transforms = 0;
    for (int32_t i = 0; i < entity.componentCount(); ++i) {
        EntityComponent* component = entity.componentAt(i);
        ENGINE_FUZZ_CHECK(component != nullptr);
        ENGINE_FUZZ_CHECK(component->getEntity() == &entity);
        ENGINE_FUZZ_CHECK(entity.indexOfComponent(component) == i);
        if (component->isDerivedFrom(*TransformComponent::staticDescriptor())) ++transforms;
    }
    ENGINE_FUZZ_CHECK(transforms == 1);
    ENGINE_FUZZ_CHECK(entity.componentAt(0)->isDerivedFrom(*TransformComponent::staticDescriptor()));
}

}  // namespace

void writeFuzzSeeds() {
    setUpOnce();
    const std::vector<GameEntity*> scene = buildSampleScene();
    GameEntity* root = scene[0];
    GameEntity* child0 = scene[1];
    GameEntity* child1 = scene[4];
    addSceneSeed("sample-scene", storeScene(scene));
    // Child0's reference to its transform names nothing: its transform still names it.
    addSceneSeed("entity-lost-its-transform", storeScene(scene, listEntry(child0, 0xFC0000000004)));
    addSceneSeed("entity-lists-an-entity", storeScene(scene, listEntry(child0, 1)));
    addSceneSeed("entity-lists-another-entitys-transform", storeScene(scene, listEntry(child0, 2)));
    addSceneSeed("transform-names-another-entity", storeScene(scene, {{child0->getInstanceId(), 9}}));
    addSceneSeed("transform-owned-by-a-transform-parented-to-an-entity",
                 storeScene(scene, {{child1->getInstanceId(), 4}, {root->getTransform()->getInstanceId(), 3}}));
    addSceneSeed("children-name-entities", storeScene(scene, {{child1->getTransform()->getInstanceId(), 1}}));
    // A rect transform beside the stored plain one: two transforms on one entity.
    GameEntity* two = createEntityWithComponents("TwoTransforms", "TransformComponent", nullptr);
    auto* rect = static_cast<RectLayoutTransform*>(
        createObjectOfClass(RectLayoutTransform::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    rect->resetToDefaults();
    two->addComponentRaw(rect);
    std::vector<StoredObject> twoStored = storeScene({root, two});
    twoStored.push_back({kRectTransform, tools::writeObjectBytes(rect, {{two->getInstanceId(), {0, 3}}})});
    addSceneSeed("two-transforms-on-one-entity", twoStored);
    // Child0 also lists the transform of its child Child0_0, which names
    // Child0 as its owner: one of its two transforms is under the other.
    GameEntity* grandchild = scene[2];
    TransformComponent* below = grandchild->getTransform();
    child0->addComponentRaw(below);
    std::vector<StoredObject> nested = storeScene(scene);
    child0->removeComponentAt(child0->indexOfComponent(below));
    below->setEntity(grandchild);
    addSceneSeed("one-transform-under-the-other", nested);
    // Merging lists a second transform, which Lister lists instead of its
    // own: Merging's repair merges it away before Lister's repair sees it.
    // Lister is stored first, so that Merging is repaired first.
    GameEntity* lister = createEntityWithComponents("Lister", "TransformComponent", nullptr);
    GameEntity* merging = createEntityWithComponents("Merging", "TransformComponent", nullptr);
    auto* second = static_cast<TransformComponent*>(
        createObjectOfClass(TransformComponent::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    second->resetToDefaults();
    merging->addComponentRaw(second);
    std::map<InstanceId, int64_t> toSecond = listEntry(lister, 5);
    toSecond[second->getInstanceId()] = 5;
    std::vector<StoredObject> mergedAway = storeScene({lister, merging}, toSecond);
    mergedAway.push_back({kTransform, tools::writeObjectBytes(second, {{merging->getInstanceId(), {0, 3}}})});
    addSceneSeed("entity-lists-a-transform-merged-away-by-another", mergedAway);
    merging->removeComponentAt(merging->indexOfComponent(second));
    destroyObjectIgnoringFiles(second);
    destroyObjectChecked(merging, true);
    destroyObjectChecked(lister, true);
    two->removeComponentAt(two->indexOfComponent(rect));
    destroyObjectIgnoringFiles(rect);
    destroyObjectChecked(two, true);
    destroyObjectChecked(root, true);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setUpOnce();
    fuzz::FuzzInput input(data, size);
    const uint32_t count = 1 + input.takeU8() % kMaxObjects;
    std::vector<ReflectedObject*> objects;
    std::vector<DynamicArray<uint8_t>> streams;
    gReferences.ids.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const Kind kind = static_cast<Kind>(input.takeU8() % kKindCount);
        const std::string_view bytes = input.takeBytes(input.takeU16());
        ReflectedObject* object = createObjectOfClass(&classOf(kind), 0, kMemObjectCreation, kCreateRegisterLocked);
        objects.push_back(object);
        gReferences.ids.push_back(object->getInstanceId());
        DynamicArray<uint8_t>& stream = streams.emplace_back(kMemDefault);
        stream.resizeZeroed(static_cast<int32_t>(bytes.size()), kMemDefault);
        if (!bytes.empty()) std::memcpy(stream.data(), bytes.data(), bytes.size());
    }
    ObjectFileManager* previous = getObjectFileManager();
    installObjectFileManager(&gReferences);
    for (uint32_t i = 0; i < count; ++i) {
        ByteArrayPageSource source(&streams[i]);
        ArchiveReader reader(kArchiveFileReferences, objects[i]->getMemoryLabel());
        reader.stream.attach(&source, 0, static_cast<uint32_t>(streams[i].size()));
        objects[i]->transferRead(reader);
        reader.stream.detach();
    }
    installObjectFileManager(previous);

    LoadIntegrationQueue queue;
    queue.initBuckets(kMemObjectCreation);
    queue.addAll(objects.data(), static_cast<int32_t>(objects.size()));
    queue.processSorted();
    queue.freeBuckets();

    std::vector<InstanceId> ids = gReferences.ids;
    std::set<const void*> gone;
    for (uint32_t i = 0; i < count; ++i) {
        if (findLiveObject(ids[i]) != objects[i]) gone.insert(objects[i]);
    }
    for (InstanceId id : ids) {
        ReflectedObject* object = resolveInstanceId(id);
        if (object != nullptr && object->isDerivedFrom(*GameEntity::staticDescriptor())) {
            checkRepairedEntity(*static_cast<GameEntity*>(object), gone);
        }
    }
    // As the shut-down destroys a scene: the root entities with their
    // hierarchies, then, under the object lock, whatever is left at once,
    // each found again by its id (destroying one object may destroy others).
    for (InstanceId id : ids) {
        ReflectedObject* object = findLiveObject(id);
        if (object == nullptr || !object->isDerivedFrom(*GameEntity::staticDescriptor())) continue;
        const TransformComponent* transform = static_cast<GameEntity*>(object)->getTransform();
        if (transform == nullptr || transform->getParent() == nullptr) destroyObjectChecked(object, false);
    }
    MutexLock hold(&objectRegistryLock());
    for (InstanceId id : ids) {
        if (ReflectedObject* object = findLiveObject(id)) destroyObjectUnlocked(object);
    }
    return 0;
}
