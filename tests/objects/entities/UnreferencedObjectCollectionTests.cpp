/*
 * Runs collectUnusedObjects over small object graphs and checks by instance id which objects are
 * still alive. Marking starts from roots such as scene entities, kept objects, manager slots, path
 * registry ids, id handles and hub callbacks, and follows references from there; loose objects
 * that are not reached are destroyed. The argument decides whether the script heap is walked as
 * well. Fakes supply the registry and the script heap, and as they are installed globally, the
 * fixture resets shared state around each test. Ids are copied before a pass wherever the object
 * may go, since its pointer is then no longer usable.
 */
#include "objects/entities/UnreferencedObjectCollection.h"

#include "core/memory/CollectionPassHook.h"
#include "objects/entities/IdHandle.h"
#include "objects/entities/LifecycleTestHelpers.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/PathRegistryServices.h"

namespace engine::test {
namespace {

// Supplies extra roots to a pass: ids listed here keep their objects alive with no reference from
// another object. They are appended, so whatever the output array already holds stays.
class FakePathRegistry : public PathRegistryServices {
public:
    void collectObjectIds(DynamicArray<InstanceId>& out) override {
        for (InstanceId id : ids) out.push_back(id);
    }
    std::vector<InstanceId> ids;
};

// A script heap holding one wrapper whose engine object is `wrapped`.
class FakeScriptHeap : public RecordingScriptRuntime {
public:
    // Looks the object up by id at the time of the call, and knows just the one wrapper that
    // runScriptHeapWalk hands out.
    ReflectedObject* engineObjectOfWrapper(ScriptObject* wrapper) override {
        return wrapper == fakeScriptObject(0x10) ? resolveInstanceId(wrapped) : nullptr;
    }
    // Only stores the callback and its context; no object is reported until the walk is run. The
    // fake itself serves as the handle.
    ScriptHeapWalkHandle startScriptHeapWalk(ScriptClass*, int32_t, ScriptHeapWalkBatch batchCallback, void* context,
                                             ScriptHeapWalkHook, ScriptHeapWalkHook) override {
        batch = batchCallback;
        batchContext = context;
        events.push_back("start");
        return this;
    }
    // Needs startScriptHeapWalk first, as the batch pointer is null until then. The array lives on
    // the stack, so the callback may use it only during the call. "run" is logged after the batch
    // has been handled.
    void runScriptHeapWalk(ScriptHeapWalkHandle) override {
        ScriptObject* objects[] = {fakeScriptObject(0x10)};
        batch(objects, 1, batchContext);
        events.push_back("run");
    }
    void endScriptHeapWalk(ScriptHeapWalkHandle) override { events.push_back("end"); }

    InstanceId wrapped = 0;
    ScriptHeapWalkBatch batch = nullptr;
    void* batchContext = nullptr;
};

// Keeps the phases outside the test body, where a hook lambda without captures can reach them.
std::vector<int32_t>& passHookPhases() {
    static std::vector<int32_t> phases;
    return phases;
}

// A subsystem holding one id outside any object.
InstanceId gHeldOutside = 0;
// Added to the hub by a test, it runs while the pass is still marking, early enough to save the
// object from being destroyed.
void markHeldOutside(MarkingContext* context) { markObjectReachable(gHeldOutside, context); }

class UnreferencedObjectCollectionTest : public LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        passHookPhases().clear();
        gHeldOutside = 0;
    }
    // Undoes global registrations even for tests that made none. The path registry is a local of
    // its test and already gone here, so the installed pointer has to be cleared before the base
    // teardown.
    void TearDown() override {
        getCallbackHub().unreferencedObjectsCollected().remove(&markHeldOutside);
        installPathRegistryServices(nullptr);
        setCollectionPassHook(nullptr);
        releaseIdHandleCounts();
        LifecycleFixture::TearDown();
    }

    // Builds the shortest chain from a root: a scene entity, its component, and the object with
    // the given id. The component can be reached through the returned pointer, the entity through
    // getEntity.
    TestRefComponent* sceneComponentHolding(InstanceId reference) {
        GameEntity* entity = makeEntity("scene");
        auto* component = make<TestRefComponent>(gTestRefComponentDescriptor);
        component->reference = reference;
        entity->addComponentRaw(component);
        return component;
    }
};

TEST_F(UnreferencedObjectCollectionTest, AnAssetHeldByASceneComponentSurvivesUntilTheComponentGoes) {
    TestHolder* leaf = makeHolder();
    TestHolder* asset = makeHolder(leaf->getInstanceId());
    TestRefComponent* component = sceneComponentHolding(asset->getInstanceId());
    const InstanceId assetId = asset->getInstanceId(), leafId = leaf->getInstanceId();

    // The component reaches the asset and the asset reaches the leaf, so nothing is unloaded
    // although the leaf is held only indirectly.
    UnusedObjectCollectionStats stats = collectUnusedObjects(false);
    EXPECT_TRUE(alive(assetId));
    EXPECT_TRUE(alive(leafId));
    EXPECT_EQ(stats.unloadedCount, 0);

    GameEntity* entity = component->getEntity();
    // The entity has to let go of the component before it is destroyed, or it would keep a pointer
    // to a dead object.
    entity->removeComponentAt(entity->indexOfComponent(component));
    destroyObject(component);
    stats = collectUnusedObjects(false);
    EXPECT_FALSE(alive(assetId));
    EXPECT_FALSE(alive(leafId));
    // Both links of the chain go in one pass, the asset and the leaf that only the asset
    // referenced.
    EXPECT_EQ(stats.unloadedCount, 2);
    EXPECT_EQ(stats.remainingCount, static_cast<int32_t>(instanceIdMapSize()));
}

TEST_F(UnreferencedObjectCollectionTest, EntitiesTransformsAssetCollectionsAndKeptObjectsNeverGo) {
    GameEntity* entity = makeEntity("lonely");
    auto* stored = make<GameEntity>(*GameEntity::staticDescriptor());
    stored->setPersistent(true);
    ReflectedObject* collection = make<TestAssetCollection>(gTestAssetCollectionDescriptor);
    TestHolder* kept = makeHolder();
    // The keep bit is defined by its place in the full flag word, while setAuxFlags takes the
    // auxiliary part alone, hence the shift down.
    kept->setAuxFlags(kObjectKeepFlagBit >> kObjectAuxFlagsShift);
    TestHolder* referencedByKept = makeHolder();
    // A kept object is a root, not just an exception: what it references must survive with it.
    kept->reference = referencedByKept->getInstanceId();
    TestHolder* loose = makeHolder();
    const std::vector<InstanceId> survivors = {entity->getInstanceId(), entity->getTransform()->getInstanceId(),
                                               collection->getInstanceId(), kept->getInstanceId(),
                                               referencedByKept->getInstanceId()};
    const InstanceId looseId = loose->getInstanceId();
    const InstanceId storedId = stored->getInstanceId();

    collectUnusedObjects(false);
    for (InstanceId id : survivors) EXPECT_TRUE(alive(id)) << id;
    EXPECT_FALSE(alive(looseId));
    // A stored entity that nothing references (no component names it) is an ordinary candidate.
    EXPECT_FALSE(alive(storedId));
}

TEST_F(UnreferencedObjectCollectionTest, ManagersPathRegistryHandlesAndRootMarkersKeepTheirObjects) {
    TestHolder* manager = makeHolder();
    TestHolder* managed = makeHolder();
    manager->reference = managed->getInstanceId();
    // Slot 23 still counts as a root and slot 24 does not, so the manager in slot 24 is collected
    // although the table names it.
    setGlobalManager(23, manager);
    TestHolder* beyondSlots = makeHolder();
    setGlobalManager(24, beyondSlots);
    TestHolder* registered = makeHolder();
    FakePathRegistry paths;
    paths.ids = {registered->getInstanceId()};
    installPathRegistryServices(&paths);
    TestHolder* handled = makeHolder();
    // The handle must stay in scope during the pass, since it is all that holds this object.
    IdHandle handle(handled->getInstanceId());
    TestHolder* outside = makeHolder();
    gHeldOutside = outside->getInstanceId();
    getCallbackHub().unreferencedObjectsCollected().add(&markHeldOutside);
    const InstanceId beyondId = beyondSlots->getInstanceId();

    collectUnusedObjects(false);
    for (ReflectedObject* object : {static_cast<ReflectedObject*>(manager), static_cast<ReflectedObject*>(managed),
                                    static_cast<ReflectedObject*>(registered), static_cast<ReflectedObject*>(handled),
                                    static_cast<ReflectedObject*>(outside)}) {
        EXPECT_TRUE(alive(object->getInstanceId())) << object->getInstanceId();
    }
    EXPECT_FALSE(alive(beyondId));
    // The slots outlive the test and slot 24 names an object that has been collected, so both are
    // emptied.
    setGlobalManager(23, nullptr);
    setGlobalManager(24, nullptr);
}

TEST_F(UnreferencedObjectCollectionTest, ScriptStateKeepsAnAssetOnlyWithTheHeapWalk) {
    FakeScriptHeap heap;
    installScriptRuntimeServices(&heap);
    setCollectionPassHook([](int32_t phase) { passHookPhases().push_back(phase); });
    TestHolder* asset = makeHolder();
    heap.wrapped = asset->getInstanceId();

    collectUnusedObjects(true);
    EXPECT_TRUE(alive(asset->getInstanceId()));
    EXPECT_EQ(heap.events, (std::vector<std::string>{"start", "run", "end"}));
    // The hook fires with phase 0 and then phase 1 in the pass that walks the heap. The second
    // pass adds nothing, which is why the size is still 2 at the end.
    EXPECT_EQ(passHookPhases(), (std::vector<int32_t>{0, 1}));

    const InstanceId id = asset->getInstanceId();
    // The script runtime is still installed and its wrapper still names the asset, but without the
    // walk nobody asks it.
    collectUnusedObjects(false);
    EXPECT_FALSE(alive(id));
    EXPECT_EQ(passHookPhases().size(), 2u);
}

TEST_F(UnreferencedObjectCollectionTest, ALooseScriptComponentIsToldBeforeItGoesOneOnAnEntityStays) {
    FakeScriptRuntime runtime;
    installScriptRuntimeServices(&runtime);
    auto* loose = make<TestScriptComponent>(gTestScriptComponentDescriptor);
    auto* kept = make<TestScriptComponent>(gTestScriptComponentDescriptor);
    kept->setAuxFlags(kObjectKeepFlagBit >> kObjectAuxFlagsShift);
    GameEntity* entity = makeEntity("scripted");
    auto* attached = make<TestScriptComponent>(gTestScriptComponentDescriptor);
    entity->addComponentRaw(attached);
    const InstanceId looseId = loose->getInstanceId();

    collectUnusedObjects(false);
    EXPECT_FALSE(alive(looseId));
    EXPECT_TRUE(alive(kept->getInstanceId()));
    EXPECT_TRUE(alive(attached->getInstanceId()));
    // One event in total: the runtime hears about the component that goes, and nothing about the
    // flagged one or the one attached to an entity.
    EXPECT_EQ(runtime.events, (std::vector<std::string>{"before unload " + std::to_string(looseId)}));
}

// Registers a new object in the middle of marking, so the number of objects no longer matches the
// one the pass began with.
void createDuringPass(MarkingContext*) {
    static TestHolder* made = nullptr;
    made = static_cast<TestHolder*>(
        createObjectOfClass(&gTestHolderDescriptor, 0, kTestObjectLabel, kCreateRegisterLocked));
    made->setAuxFlags(kObjectKeepFlagBit >> kObjectAuxFlagsShift);
}

TEST_F(UnreferencedObjectCollectionTest, ACountChangeDuringThePassIsOneErrorAndThePassGoesOn) {
    const InstanceId loose = makeHolder()->getInstanceId();
    getCallbackHub().unreferencedObjectsCollected().add(&createDuringPass);
    ReportCapture capture;
    collectUnusedObjects(false);
    // The fixture's teardown removes only markHeldOutside, so this callback has to be removed here
    // or later passes would create objects too.
    getCallbackHub().unreferencedObjectsCollected().remove(&createDuringPass);
    EXPECT_TRUE(capture.contains("created or destroyed"));
    // The mismatch is reported but does not abort the pass; the unreferenced object is still
    // destroyed.
    EXPECT_FALSE(alive(loose));
}

}  // namespace
}  // namespace engine::test
