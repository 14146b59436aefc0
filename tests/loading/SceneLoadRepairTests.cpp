// Scene files whose stored tree links are damaged load through the real scene
// load: each repair is reported once and the scene ends with a valid
// hierarchy that later reparenting can work on.

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "loading/LoadSceneOperation.h"
#include "loading/SceneTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using SceneLoadRepairTest = SceneFileFixture;

// Live entities (made by the test) whose links a case damages before they are
// written; written objects get local ids 1, 2, ... in the order listed.
struct DamagedScene {
    // Their components are written with them, so an entity with one transform takes two ids:
    // entity 0 is 1, its transform 2, entity 1 is 3, its transform 4.
    std::vector<GameEntity*> entities;
    // The test still has to undo and destroy these, which is why a case moves them here instead of
    // dropping them.
    std::vector<GameEntity*> unwritten;  // made by the case, not written
    // Maps an instance id to the reference written in its place. Id 0 is that of a null pointer,
    // so an entry for 0 turns null links into references to a chosen local id.
    std::map<InstanceId, StoredObjectReference> danglingReferences;
    std::function<void()> undo;  // what undoDamage cannot know
};

TransformComponent* transformOf(GameEntity* entity) { return entity->getTransform(); }

tools::Bytes writeDamagedScene(const DamagedScene& scene) {
    // Objects are collected first and written in a second pass, because a reference may point to
    // an object further down the list and needs that object's local id.
    std::vector<ReflectedObject*> objects;
    for (GameEntity* entity : scene.entities) {
        objects.push_back(entity);
        for (int32_t i = 0; i < entity->componentCount(); ++i) {
            ReflectedObject* component = entity->componentAt(i);
            // A component that an entity lists twice gets one id and one stored object, while the
            // entity's own data still names it twice. That is the damage meant by the "duplicate
            // components" case.
            if (std::find(objects.begin(), objects.end(), component) == objects.end()) objects.push_back(component);
        }
    }
    // Starts from the dangling entries; the loop then sets the written objects, which win if an id
    // is in both.
    std::map<InstanceId, StoredObjectReference> references = scene.danglingReferences;
    for (size_t i = 0; i < objects.size(); ++i) {
        references[objects[i]->getInstanceId()] = StoredObjectReference{0, static_cast<int64_t>(i + 1)};
    }
    tools::ObjectFileWriter writer;
    for (size_t i = 0; i < objects.size(); ++i) {
        const int32_t type = writer.addType(objects[i]->classDescriptor()->classId);
        writer.addObject(static_cast<int64_t>(i + 1), type, tools::writeObjectBytes(objects[i], references));
    }
    return writer.build();
}

// Puts every link back to a plain root, so that the live originals can go.
void undoDamage(const DamagedScene& scene) {
    // Runs first, so that owners are right again before the links are cut.
    if (scene.undo) scene.undo();
    std::vector<GameEntity*> all = scene.entities;
    all.insert(all.end(), scene.unwritten.begin(), scene.unwritten.end());
    for (GameEntity* entity : all) {
        // Entry 0 is the entity's own transform and stays; entries after it were added by a case.
        DynamicArray<ComponentEntry>& entries = entity->componentEntries();
        while (entries.size() > 1) entries.pop_back();
        // The links are cleared directly on each transform, without walking the tree, so loops and
        // one-sided links do no harm. Destroying the originals with these links in place could
        // follow them into other entities.
        transformOf(entity)->childrenForTransfer().clear();
        transformOf(entity)->setParentForTransfer(nullptr);
    }
}

std::vector<TransformComponent*> liveTransforms() {
    DynamicArray<ReflectedObject*> live(kMemDefault);
    collectObjectsOfType(TransformComponent::staticDescriptor(), live, true);
    std::vector<TransformComponent*> transforms;
    for (ReflectedObject* object : live) transforms.push_back(static_cast<TransformComponent*>(object));
    return transforms;
}

// Every link agrees with the others and with the hierarchies.
void expectValidHierarchy(const std::vector<TransformComponent*>& transforms) {
    // Checks each link from both ends: a listed child must name this transform as its parent, and
    // a parent must list this transform exactly once.
    for (TransformComponent* t : transforms) {
        SCOPED_TRACE(t->getName());
        std::set<TransformComponent*> seen;
        for (TransformComponent* child : t->children()) {
            // An ASSERT, because the next line reads through the pointer.
            ASSERT_NE(child, nullptr);
            EXPECT_EQ(child->getParent(), t);
            EXPECT_TRUE(seen.insert(child).second) << "listed twice";
        }
        if (TransformComponent* parent = t->getParent()) {
            EXPECT_EQ(std::count(parent->children().begin(), parent->children().end(), t), 1);
        }
        // Among n transforms the longest possible chain has depth n - 1, so a greater depth cannot
        // come from a proper tree.
        EXPECT_LT(t->getDepth(), static_cast<int32_t>(transforms.size()));
        ASSERT_NE(t->hierarchy(), nullptr);
        // The node index must lead back to this very transform, or moves made through the
        // hierarchy would touch another one.
        EXPECT_EQ(t->hierarchy()->components[t->getNodeRef().index], t);
        TransformComponent* root = t->getRoot();
        EXPECT_EQ(root->hierarchy(), t->hierarchy());
        // Compares the size the hierarchy holds with a count of the tree below the root; a
        // difference means that members were left behind or missed.
        EXPECT_EQ(root->hierarchyCount(), root->countSubtree());
        GameEntity* entity = t->getEntity();
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(entity->getTransform(), t);
        int32_t transformsOfEntity = 0;
        // Counts derived classes as well, so a second transform of whatever kind left on the
        // entity fails the check.
        for (int32_t i = 0; i < entity->componentCount(); ++i) {
            if (entity->componentAt(i)->isDerivedFrom(*TransformComponent::staticDescriptor())) ++transformsOfEntity;
        }
        EXPECT_EQ(transformsOfEntity, 1);
    }
}

struct DamageCase {
    const char* name;
    int32_t entityCount;
    std::function<void(DamagedScene&)> damage;
    // The exact number of reports for the load. It counts damaged places and not bad links: a
    // child listed three times gives one.
    size_t reports;
    // How many transforms must be alive afterwards. It differs from the number written where the
    // repair drops one.
    size_t transformsLoaded;
};

const DamageCase kDamageCases[] = {
    {"parent loop", 3,
     [](DamagedScene& s) {
         // 0 -> 1 -> 2 -> 0 through the parents, each listed by its parent.
         for (int32_t i = 0; i < 3; ++i) {
             // For i = 2 the parent is entity (2 + 1) % 3 = 0, which closes the loop. Parent and
             // child links agree everywhere, so the fault shows only when the chain is followed:
             // there is no root.
             TransformComponent* child = transformOf(s.entities[i]);
             TransformComponent* parent = transformOf(s.entities[(i + 1) % 3]);
             child->setParentForTransfer(parent);
             parent->childrenForTransfer().push_back(child);
         }
     },
     1, 3},
    {"child reference that does not resolve", 2,
     [](DamagedScene& s) {
         TransformComponent* parent = transformOf(s.entities[0]);
         TransformComponent* child = transformOf(s.entities[1]);
         child->setParentForTransfer(parent);
         parent->childrenForTransfer().push_back(child);
         // Listed last, so that it is what the next reparenting under it looks at.
         parent->childrenForTransfer().push_back(nullptr);
         // Null children are written as local id 999. Two entities with their transforms take ids
         // 1 to 4, so nothing in the file answers to it.
         s.danglingReferences[0] = StoredObjectReference{0, 999};
     },
     1, 2},
    {"child that names another parent", 3,
     [](DamagedScene& s) {
         // Both transforms list the child but the child names the first one. The load must end
         // with a single parent that lists it.
         TransformComponent* parent = transformOf(s.entities[0]);
         TransformComponent* stranger = transformOf(s.entities[1]);
         TransformComponent* child = transformOf(s.entities[2]);
         child->setParentForTransfer(parent);
         parent->childrenForTransfer().push_back(child);
         stranger->childrenForTransfer().push_back(child);
     },
     1, 3},
    {"duplicate child", 2,
     [](DamagedScene& s) {
         // The child is right apart from being listed three times, and the two extra entries
         // together must give one report.
         TransformComponent* parent = transformOf(s.entities[0]);
         TransformComponent* child = transformOf(s.entities[1]);
         child->setParentForTransfer(parent);
         parent->childrenForTransfer().push_back(child);
         parent->childrenForTransfer().push_back(child);
         parent->childrenForTransfer().push_back(child);
     },
     1, 2},
    {"duplicate components", 1,
     [](DamagedScene& s) {
         DynamicArray<ComponentEntry>& entries = s.entities[0]->componentEntries();
         entries.push_back(entries[0]);
     },
     1, 1},
    {"two transforms of which one is looped", 2,
     [](DamagedScene& s) {
         // Entity 0 also lists a second transform (of an entity not written), which is its own parent.
         GameEntity* other = s.entities[1];
         // Keeps the second entity out of the file. Its transform is still written, because entity
         // 0 lists it among its components.
         s.entities.pop_back();
         s.unwritten.push_back(other);
         TransformComponent* looped = transformOf(other);
         looped->setParentForTransfer(looped);
         looped->childrenForTransfer().push_back(looped);
         // The stored transform must name entity 0 as its owner, or it would refer to an entity
         // that is not in the file.
         looped->setEntity(s.entities[0]);
         s.entities[0]->componentEntries().push_back(other->componentEntryAt(0));
         // undoDamage resets links and components but not owners, so the owner is put back here.
         // The pointers are captured by value because the locals are gone when this runs.
         s.undo = [looped, other]() { looped->setEntity(other); };
     },
     2, 1},
};

TEST_F(SceneLoadRepairTest, DamagedStoredTreesAreRepairedOnceAndLeaveValidHierarchies) {
    for (const DamageCase& damage : kDamageCases) {
        SCOPED_TRACE(damage.name);
        DamagedScene scene;
        for (int32_t i = 0; i < damage.entityCount; ++i) {
            scene.entities.push_back(makeEntity(("E" + std::to_string(i)).c_str()));
        }
        damage.damage(scene);
        // The order matters: the bytes are taken while the damage is in place, then the links are
        // mended, and then the originals are destroyed.
        const tools::Bytes bytes = writeDamagedScene(scene);
        undoDamage(scene);
        for (GameEntity* entity : scene.entities) destroyObjectChecked(entity, true);
        for (GameEntity* entity : scene.unwritten) destroyObjectChecked(entity, true);
        // Names whatever is left before the ASSERT below ends the test. A surviving original would
        // be mixed up with the loaded transforms later on.
        for (TransformComponent* t : liveTransforms()) ADD_FAILURE() << "left: " << t->getName() << " " << t->getInstanceId();
        ASSERT_TRUE(liveTransforms().empty());
        const std::string file = std::string("damaged ") + damage.name;
        disk.addFile(file, std::vector<uint8_t>(bytes.begin(), bytes.end()));

        ReportCapture capture;
        list->createAndActivateEmptyScene();
        SceneEntry* entry = nullptr;
        LoadSceneOperation* operation =
            list->beginSceneLoad("Content/Damaged.scene", file.c_str(), "", nullptr, 0, kSceneLoadReplace, false, &entry);
        // Drives the queued load to its end here, so the operation must be done afterwards and can
        // be released.
        getPreloadQueue()->completeAll();
        ASSERT_TRUE(operation->isDone());
        operation->release();

        std::set<std::string> texts;
        for (const ReportCapture::Record& record : capture.records()) {
            // Inserting a text a second time fails, so a repair that is reported again is caught
            // even if the total happens to fit.
            EXPECT_TRUE(texts.insert(record.message).second) << "reported twice: " << record.message;
        }
        EXPECT_EQ(capture.count(), damage.reports);
        const std::vector<TransformComponent*> loaded = liveTransforms();
        ASSERT_EQ(loaded.size(), damage.transformsLoaded);
        expectValidHierarchy(loaded);

        // Reparenting works on what the load left: every transform under a new root and back.
        GameEntity* holder = makeEntity("Holder");
        // Going under the holder and back to no parent leaves each transform as a root. Children
        // travel with their parent at first and come out on their own turn.
        for (TransformComponent* t : loaded) {
            EXPECT_TRUE(t->setParent(holder->getTransform(), 0));
            EXPECT_TRUE(t->setParent(nullptr, 0));
        }
        expectValidHierarchy(liveTransforms());
        destroyObjectChecked(holder, true);
        // Since the transforms are roots by now, destroying one entity does not take along another
        // that is still in this list.
        for (TransformComponent* t : liveTransforms()) destroyObjectChecked(t->getEntity(), true);
        list->unloadAll();
    }
}

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

// A stored chain of transforms, each the only child of the one before: the
// bytes of one transform written by the runtime, with the references patched.
tools::Bytes writeTransformChain(int32_t depth) {
    // Two distinct values that are searched for in the written bytes and replaced. They must not
    // occur in the transform's other data, or the wrong place would be patched.
    constexpr int64_t kChildMarker = 0x1111111111;
    constexpr int64_t kParentMarker = 0x2222222222;
    // Three live transforms are enough for a chain of any length: one is written, and the other
    // two lend their instance ids to its links.
    TransformComponent* probe = static_cast<TransformComponent*>(
        createObjectOfClass(TransformComponent::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    TransformComponent* child = static_cast<TransformComponent*>(
        createObjectOfClass(TransformComponent::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    TransformComponent* parent = static_cast<TransformComponent*>(
        createObjectOfClass(TransformComponent::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    for (TransformComponent* t : {probe, child, parent}) t->resetToDefaults();
    const std::map<InstanceId, StoredObjectReference> references{
        {child->getInstanceId(), StoredObjectReference{0, kChildMarker}},
        {parent->getInstanceId(), StoredObjectReference{0, kParentMarker}}};
    probe->setParentForTransfer(parent);
    // Taken before the child is added, so these bytes hold a parent and no child. The bytes for
    // the other links of the chain are taken after it.
    const tools::Bytes last = tools::writeObjectBytes(probe, references);
    probe->childrenForTransfer().push_back(child);
    const tools::Bytes inner = tools::writeObjectBytes(probe, references);
    // The links were set on one side only, so they are removed before the three are destroyed.
    probe->childrenForTransfer().clear();
    probe->setParentForTransfer(nullptr);
    for (TransformComponent* t : {probe, child, parent}) destroyObjectIgnoringFiles(t);

    const auto offsetOf = [](const tools::Bytes& bytes, int64_t marker) {
        // Tries every byte offset, as the reference need not be aligned. The result is the size of
        // the data if the marker is absent, which patch must not be given.
        for (size_t at = 0; at + 8 <= bytes.size(); ++at) {
            if (std::memcmp(bytes.data() + at, &marker, 8) == 0) return at;
        }
        return bytes.size();
    };
    const auto patch = [](tools::Bytes& bytes, size_t at, int64_t value) { std::memcpy(bytes.data() + at, &value, 8); };
    tools::ObjectFileWriter writer;
    const int32_t type = writer.addType(kClassIdTransformComponent);
    // For depth 3 the objects 1, 2 and 3 get the parents 0, 1 and 2 and the children 2, 3 and
    // none.
    for (int32_t i = 0; i < depth; ++i) {
        const bool isLast = i == depth - 1;
        tools::Bytes bytes = isLast ? last : inner;
        const int64_t localId = i + 1;
        // The root's parent is path id 0: no object.
        patch(bytes, offsetOf(bytes, kParentMarker), i == 0 ? 0 : localId - 1);
        // The last transform's bytes hold no child marker, so patching them here would write past
        // their end.
        if (!isLast) patch(bytes, offsetOf(bytes, kChildMarker), localId + 1);
        writer.addObject(localId, type, std::move(bytes));
    }
    return writer.build();
}

double loadSeconds(SceneList* list, FakeFileSystem& disk, int32_t depth, int32_t* loadedDepth) {
    const tools::Bytes bytes = writeTransformChain(depth);
    const std::string file = "chain " + std::to_string(depth);
    disk.addFile(file, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    list->createAndActivateEmptyScene();
    SceneEntry* entry = nullptr;
    // The clock covers the load alone; building the file comes before it and the checks and
    // clean-up after it.
    const auto start = std::chrono::steady_clock::now();
    LoadSceneOperation* operation =
        list->beginSceneLoad("Content/Chain.scene", file.c_str(), "", nullptr, 0, kSceneLoadReplace, false, &entry);
    getPreloadQueue()->completeAll();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(operation->isDone());
    operation->release();
    DynamicArray<ReflectedObject*> live(kMemDefault);
    collectObjectsOfType(TransformComponent::staticDescriptor(), live, false);
    *loadedDepth = 0;
    for (ReflectedObject* object : live) {
        auto* t = static_cast<TransformComponent*>(object);
        // In an unbroken chain just the last transform has no children, and its depth is one less
        // than the number of transforms.
        if (t->childCount() == 0) *loadedDepth = t->getDepth() + 1;
    }
    if (!live.empty()) {
        // Whichever transform comes first, its root must hold the whole chain, so a chain that was
        // split fails here.
        TransformComponent* root = static_cast<TransformComponent*>(live[0])->getRoot();
        EXPECT_EQ(root->hierarchyCount(), depth);
    }
    for (ReflectedObject* object : live) destroyObjectIgnoringFiles(object);
    list->unloadAll();
    return seconds;
}

// Sanitizer builds run the same walk at a fifth of the depth (still past where
// a recursive walk overflows the stack): they are many times slower per object.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int32_t kDeepChain = 200000;
#else
constexpr int32_t kDeepChain = 1000000;
#endif
// 10,000 transforms, or 2,000 in a sanitizer build.
constexpr int32_t kShallowChain = kDeepChain / 100;

TEST_F(SceneLoadRepairTest, AMillionDeepStoredChainLoadsInLinearTime) {
    int32_t depth = 0;
    const double small = loadSeconds(list, disk, kShallowChain, &depth);
    // The depth is checked before the times are compared, because a load that lost part of the
    // chain would also look fast.
    EXPECT_EQ(depth, kShallowChain);
    const double large = loadSeconds(list, disk, kDeepChain, &depth);
    EXPECT_EQ(depth, kDeepChain);
    // 100 times the chain: a linear load takes about 100 times as long, one that
    // walks the chain per transform 10,000 times. The bound leaves room for a
    // loaded machine and for caches that the small chain fits in.
    EXPECT_LT(large / small, 800.0) << small << " s for " << kShallowChain << ", " << large << " s for " << kDeepChain;
}

}  // namespace
}  // namespace engine::test
