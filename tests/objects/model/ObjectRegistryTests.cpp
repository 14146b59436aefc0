#include "objects/model/ObjectRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "objects/model/ObjectModelTestHelpers.h"
#include "objects/model/PrimitiveTypes.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using ObjectRegistryTest = ObjectModelFixture;

TEST_F(ObjectRegistryTest, MapStartsWithItsFullBucketArray) {
    // 131072 is 2 to the power of 17. The map has this size from the start and holds nothing, so
    // the fixture's own set-up leaves no objects behind.
    EXPECT_EQ(instanceIdMapBucketCount(), 131072u);
    EXPECT_EQ(instanceIdMapSize(), 0u);
}

TEST(InstanceIdHash, SixStepsOnTheUnsignedKey) {
    // The key is mixed as an unsigned number: -4 goes in as 0xfffffffc, and the arithmetic wraps
    // around where a signed value would overflow.
    EXPECT_EQ(hashInstanceId(-4), 0xa0f39e7eu);
    EXPECT_EQ(hashInstanceId(2), 0xe267b84cu);
    // Id 0 does not hash to 0.
    EXPECT_EQ(hashInstanceId(0), 0x6b4ed927u);
}

TEST_F(ObjectRegistryTest, CreationRegistersByModeAndNeverFinishesSetup) {
    struct Case {
        const char* label;
        InstanceId id;
        int32_t mode;
        bool takesLock;  // run with the lock held for the unlocked modes
        bool mapped;
    };
    // The mode decides about registration just when an id is given. With id 0 the object gets a
    // new id and is registered even in the mode that says otherwise; with id 42 the same mode
    // leaves it out of the map.
    const Case cases[] = {
        {"new id, locked", 0, kCreateRegisterLocked, false, true},
        {"new id, mode 1 still registers", 0, kCreateWithoutRegistering, false, true},
        {"new id, unlocked", 0, kCreateRegisterUnlocked, true, true},
        {"given id, locked", 40, kCreateRegisterLocked, false, true},
        {"given id, not registered", 42, kCreateWithoutRegistering, false, false},
        {"given id, unlocked", 44, kCreateRegisterUnlocked, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        eventLog().clear();
        // The unlocked mode does not take the lock, so the caller has to hold it around the
        // creation.
        if (c.takesLock) lockObjectRegistry();
        ReflectedObject* object = createObjectOfClass(&gTestBoxDescriptor, c.id, kTestObjectLabel, c.mode);
        if (c.takesLock) unlockObjectRegistry();
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(eventLog().empty());  // no finishSetup
        EXPECT_EQ(object->getClassIndex(), static_cast<uint32_t>(gTestBoxDescriptor.classIndex));
        // A given id is kept as it is. A drawn one is -4 or lower, which keeps it clear of the
        // refused -1 and -2.
        if (c.id != 0) EXPECT_EQ(object->getInstanceId(), c.id);
        else EXPECT_LE(object->getInstanceId(), -4);
        // No file manager is installed, so the lookup depends on the map alone and gives null for
        // the unregistered id 42.
        EXPECT_EQ(resolveInstanceId(object->getInstanceId()) == object, c.mapped);
        if (c.mapped) {
            destroyObject(object);
        } else {
            // An unregistered object has no entry to remove and would be missed by tear-down.
            freeUnregistered(object);
        }
    }
}

TEST_F(ObjectRegistryTest, FactoriesAllocateWithTheGivenLabelAndAbstractClassesHaveNone) {
    // Uses another label than the rest of these tests, so a factory that ignored its argument
    // would be noticed.
    ReflectedObject* object = createObjectOfClass(&gTestCircleDescriptor, 0, kMemDefault, kCreateRegisterLocked);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getMemoryLabel(), kMemDefault);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u);
    destroyObject(object);

    ReportCapture capture;
    EXPECT_EQ(createObjectOfClass(&gTestShapeDescriptor, 0, kTestObjectLabel, kCreateRegisterLocked), nullptr);
    EXPECT_TRUE(capture.contains("abstract class"));
    // A missing descriptor and a primitive type give null as well, without an object.
    EXPECT_EQ(createObjectOfClass(nullptr, 0, kTestObjectLabel, kCreateRegisterLocked), nullptr);
    EXPECT_EQ(createObjectOfClass(primitiveTypeDescriptor(kPrimitiveInt), 0, kTestObjectLabel, kCreateRegisterLocked),
              nullptr);
    // None of the failed creations may leave an entry behind.
    EXPECT_EQ(instanceIdMapSize(), 0u);
}

TEST_F(ObjectRegistryTest, AnIdMappedToAnotherObjectIsReportedAndKeepsItsEntry) {
    TestBox* first = create<TestBox>(gTestBoxDescriptor);
    ReportCapture capture;
    // Creation does not fail when the id is taken: it reports the clash and returns a usable
    // object that carries the same id but has no entry of its own.
    ReflectedObject* second =
        createObjectOfClass(&gTestCircleDescriptor, first->getInstanceId(), kTestObjectLabel, kCreateRegisterLocked);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(capture.contains("is already registered to an object of class 'TestBox'"));
    EXPECT_EQ(resolveInstanceId(first->getInstanceId()), first);
    // Destroying the intruder must not take the other object's entry with it.
    destroyObject(second);
    EXPECT_EQ(resolveInstanceId(first->getInstanceId()), first);
}

TEST_F(ObjectRegistryTest, ReservedIdsAreRefused) {
    ReportCapture capture;
    // The object is still created for a reserved id, but stays out of the map, so it is freed
    // directly. Each id gives one report, two in total.
    for (InstanceId id : {-1, -2}) {
        ReflectedObject* object = createObjectOfClass(&gTestBoxDescriptor, id, kTestObjectLabel, kCreateRegisterLocked);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(instanceIdMapSize(), 0u);
        freeUnregistered(object);
    }
    EXPECT_EQ(capture.count(), 2u);
}

TEST_F(ObjectRegistryTest, DestroyVariantsTellTheFileManagerOnlyWhereTheyShould) {
    RecordingObjectFileManager manager;
    installObjectFileManager(&manager);

    TestBox* persistent = create<TestBox>(gTestBoxDescriptor);
    persistent->setPersistent(true);
    InstanceId persistentId = persistent->getInstanceId();
    destroyObject(persistent);
    // Destroying a persistent object by pointer tells the manager once, with mode 1 and with the
    // registry's lock released.
    ASSERT_EQ(manager.calls.size(), 1u);
    EXPECT_EQ(manager.calls[0].operation, "forgetInstance");
    EXPECT_EQ(manager.calls[0].id, persistentId);
    EXPECT_EQ(manager.calls[0].mode, 1);
    EXPECT_FALSE(manager.calls[0].registryLockHeld);
    EXPECT_TRUE(manager.calls[0].idMapped);  // told before it leaves the map
    EXPECT_EQ(resolveInstanceId(persistentId), nullptr);

    manager.calls.clear();
    // Six destructions that must stay silent: an object that is not persistent, persistent ones
    // through the two variants that skip the manager, and null through each of the three pointer
    // variants.
    destroyObject(create<TestBox>(gTestBoxDescriptor));
    TestBox* ignoring = create<TestBox>(gTestBoxDescriptor);
    ignoring->setPersistent(true);
    destroyObjectIgnoringFiles(ignoring);
    TestBox* unlocked = create<TestBox>(gTestBoxDescriptor);
    unlocked->setPersistent(true);
    // This variant leaves the locking to the caller.
    lockObjectRegistry();
    destroyObjectUnlocked(unlocked);
    unlockObjectRegistry();
    destroyObject(nullptr);
    destroyObjectUnlocked(nullptr);
    destroyObjectIgnoringFiles(nullptr);
    EXPECT_TRUE(manager.calls.empty());

    TestBox* byId = create<TestBox>(gTestBoxDescriptor);
    InstanceId liveId = byId->getInstanceId();
    // Destruction by id tells the manager with mode 0, although this object was never made
    // persistent.
    destroyObjectByInstanceId(liveId);
    destroyObjectByInstanceId(-1000);  // nothing lives there
    ASSERT_EQ(manager.calls.size(), 2u);
    EXPECT_EQ(manager.calls[0].id, liveId);
    EXPECT_EQ(manager.calls[0].mode, 0);
    EXPECT_FALSE(manager.calls[0].registryLockHeld);
    // The manager hears of an id even if no object lives there.
    EXPECT_EQ(manager.calls[1].id, -1000);
    EXPECT_EQ(manager.calls[1].mode, 0);
    EXPECT_EQ(resolveInstanceId(liveId), nullptr);
    EXPECT_EQ(liveTestObjects().load(), 0);
}

TEST_F(ObjectRegistryTest, WithoutAFileManagerItsCallsAreSkipped) {
    // Persistence alone would lead to a manager call here; with no manager installed the object is
    // simply destroyed.
    TestBox* persistent = create<TestBox>(gTestBoxDescriptor);
    persistent->setPersistent(true);
    destroyObject(persistent);
    destroyObjectByInstanceId(-1000);
    // A positive id that is not mapped would go to the manager. Each lookup must give null, or
    // false, when there is none.
    EXPECT_EQ(resolveInstanceId(2), nullptr);
    EXPECT_EQ(resolveInstanceId(2, true), nullptr);
    EXPECT_EQ(resolveInstanceIdLocked(2, true), nullptr);
    EXPECT_FALSE(isObjectAvailable(2));
    EXPECT_EQ(loadObjectForInstanceId(2), nullptr);
    EXPECT_EQ(liveTestObjects().load(), 0);
}

// The user pointer leads to an int that receives the number of listener nodes still alive while
// the event is being sent.
static void recordDestroying(void* user, ReflectedObject* object, int32_t code) {
    auto* baseline = static_cast<int32_t*>(user);
    eventLog().push_back("event " + std::to_string(code) + " mapped=" + std::to_string(isMapped(object->getInstanceId())));
    *baseline = liveObjectEventListenerCount();
}

// The hook gets an id and no user pointer, so its listener count goes through this static.
static int32_t gListenersAtHook = -1;
static void recordDestroyedHook(InstanceId id) {
    gListenersAtHook = liveObjectEventListenerCount();
    eventLog().push_back("hook id=" + std::to_string(id) + " mapped=" + std::to_string(isMapped(id)));
}

TEST_F(ObjectRegistryTest, UnregistrationRunsItsStepsInOrder) {
    RecordingScriptRuntime runtime;
    installScriptRuntimeServices(&runtime);
    setObjectDestroyedHook(&recordDestroyedHook);
    TestBox* box = create<TestBox>(gTestBoxDescriptor);
    InstanceId id = box->getInstanceId();
    int32_t listenersDuringEvent = -1;
    // Taken before the listeners are added, as the count covers more than this object's own nodes.
    int32_t baseline = liveObjectEventListenerCount();
    // The same function and user pointer are added twice on purpose: they make two nodes and two
    // events.
    box->addEventListener(&recordDestroying, &listenersDuringEvent);
    box->addEventListener(&recordDestroying, &listenersDuringEvent);
    box->setScriptObject(fakeScriptObject(0x1000));
    runtime.watched = box;
    // Drops what the preparation logged, including the "new" from attaching the script object,
    // which got handle 100.
    eventLog().clear();
    runtime.events.clear();

    lockObjectRegistry();
    // Expects the caller to hold the lock. It takes the object out of the map but leaves its
    // memory alone, so the test can look at it afterwards.
    box->unregisterInstance();
    unlockObjectRegistry();

    const std::string idText = std::to_string(id);
    // The listeners still find the id mapped; the hook and then prepareForDestruction run with the
    // entry gone.
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"event 2 mapped=1", "event 2 mapped=1",
                                                    "hook id=" + idText + " mapped=0",
                                                    "prepare id=" + idText + " mapped=0"}));
    EXPECT_EQ(listenersDuringEvent, baseline + 2);  // nodes released only after the event
    EXPECT_EQ(gListenersAtHook, baseline);          // and before the entry is erased
    EXPECT_EQ(box->getInstanceId(), 0);
    // The detach already sees id 0, while prepareForDestruction could still read the real id, so
    // the id is cleared between the two. The handle is freed after the detach.
    EXPECT_EQ(runtime.events, (std::vector<std::string>{"detach mode=0 id=0", "free 100"}));
    EXPECT_EQ(box->getScriptObject(), nullptr);
    EXPECT_EQ(box->getScriptHandle(), 0);
    EXPECT_FALSE(box->hasEventListener(&recordDestroying, &listenersDuringEvent));
    box->deleteUnregisteredObject();
}

TEST_F(ObjectRegistryTest, ResolutionAsksTheFileManagerOnlyForPositiveIds) {
    RecordingObjectFileManager manager;
    installObjectFileManager(&manager);
    // Given id 6 but kept out of the map, so a lookup can find this object through the manager
    // alone.
    TestBox* stored = static_cast<TestBox*>(
        createObjectOfClass(&gTestBoxDescriptor, 6, kTestObjectLabel, kCreateWithoutRegistering));
    manager.storedId = 6;
    manager.storedObject = stored;
    TestBox* live = create<TestBox>(gTestBoxDescriptor);

    EXPECT_EQ(resolveInstanceId(live->getInstanceId()), live);
    EXPECT_EQ(resolveInstanceIdLocked(live->getInstanceId(), true), live);
    EXPECT_TRUE(isObjectAvailable(live->getInstanceId()));
    // A mapped id is answered from the map, without a call to the manager.
    EXPECT_TRUE(manager.calls.empty());

    // Zero and negative ids stop at the map, even when they are not found there.
    EXPECT_EQ(resolveInstanceId(-1000), nullptr);
    EXPECT_EQ(resolveInstanceId(0), nullptr);
    EXPECT_TRUE(manager.calls.empty());

    EXPECT_EQ(resolveInstanceId(6), stored);
    EXPECT_EQ(resolveInstanceId(6, true), stored);
    EXPECT_EQ(resolveInstanceIdLocked(6, true), stored);
    EXPECT_EQ(resolveInstanceIdLocked(8, true), nullptr);
    EXPECT_TRUE(isObjectAvailable(6));
    EXPECT_FALSE(isObjectAvailable(8));
    std::vector<std::string> operations;
    for (const auto& call : manager.calls) operations.push_back(call.operation + " " + std::to_string(call.id));
    // Each way of asking reaches the manager differently: the plain lookup through
    // takePendingOrLoad, with the extra true through loadObjectById, the locked form through
    // pendingObjectIfReady, and the availability check through hasStoredData.
    EXPECT_EQ(operations, (std::vector<std::string>{"takePendingOrLoad 6", "loadObjectById 6", "pendingObjectIfReady 6",
                                                    "pendingObjectIfReady 8", "hasStoredData 6", "hasStoredData 8"}));
    // This holds for resolveInstanceIdLocked too: whatever lock it takes for the map is released
    // by the time the manager is asked.
    for (const auto& call : manager.calls) EXPECT_FALSE(call.registryLockHeld) << call.operation;

    // Once unregistered, a stored object's id goes back to the manager.
    stored->registerWithInstanceId();
    manager.calls.clear();
    // Now that the object is registered, the same id is answered from the map.
    EXPECT_EQ(resolveInstanceId(6), stored);
    EXPECT_TRUE(manager.calls.empty());
    // Cleared before the destruction, or the manager would hand out a pointer to a destroyed
    // object in the lookup that follows.
    manager.storedObject = nullptr;
    destroyObjectIgnoringFiles(stored);
    EXPECT_EQ(resolveInstanceId(6), nullptr);
    ASSERT_EQ(manager.calls.size(), 1u);
    EXPECT_EQ(manager.calls[0].operation, "takePendingOrLoad");
}

TEST_F(ObjectRegistryTest, RegistrationIdsStepDownByTwo) {
    TestBox* a = create<TestBox>(gTestBoxDescriptor);
    TestBox* b = create<TestBox>(gTestBoxDescriptor);
    EXPECT_LE(a->getInstanceId(), -4);
    EXPECT_EQ(b->getInstanceId(), a->getInstanceId() - 2);
    lockObjectRegistry();
    // Drawing an id by hand takes the caller's lock and uses the number up. If a got -4, b has -6,
    // this is -8, the handle below is -10 and c becomes -12.
    InstanceId reserved = nextInstanceId();
    unlockObjectRegistry();
    EXPECT_EQ(reserved, b->getInstanceId() - 2);
    // A handle drawn from the counter is never an object's id.
    const InstanceId handle = allocateInstanceId();
    EXPECT_EQ(handle, reserved - 2);
    TestBox* c = create<TestBox>(gTestBoxDescriptor);
    EXPECT_EQ(c->getInstanceId(), handle - 2);
}

TEST_F(ObjectRegistryTest, CollectionMatchesTheTypeAndItsDescendantsOnly) {
    TestBox* box = create<TestBox>(gTestBoxDescriptor);
    TestRoundBox* round = create<TestRoundBox>(gTestRoundBoxDescriptor);
    TestCircle* circle = create<TestCircle>(gTestCircleDescriptor);
    TestLabel* label = create<TestLabel>(gTestLabelDescriptor);
    TestGlobalManager* manager = create<TestGlobalManager>(gTestGlobalManagerDescriptor);

    // The objects were made in the order box, round, circle, label, manager, so in ascending id
    // order they come out the other way round.
    DynamicArray<ReflectedObject*> boxes;
    collectObjectsOfType(&gTestBoxDescriptor, boxes, true);
    ASSERT_EQ(boxes.size(), 2);
    // Ascending ids: the newer (more negative) object first.
    EXPECT_EQ(boxes[0], round);
    EXPECT_EQ(boxes[1], box);

    DynamicArray<InstanceId> shapes;
    // The abstract shape class has no objects of its own; the three found belong to its
    // descendants.
    collectInstanceIdsOfType(&gTestShapeDescriptor, shapes, true);
    EXPECT_EQ(std::vector<InstanceId>(shapes.begin(), shapes.end()),
              (std::vector<InstanceId>{circle->getInstanceId(), round->getInstanceId(), box->getInstanceId()}));

    // A box matches both types and is listed once; every shape and the label are
    // content objects; the manager matches neither.
    DynamicArray<InstanceId> either;
    // A null pointer ends the list of types. It is cast so that it has the same type as the other
    // arguments.
    collectInstanceIdsOfTypes(either, &gTestBoxDescriptor, ContentObject::staticDescriptor(),
                              static_cast<const ClassDescriptor*>(nullptr));
    std::vector<InstanceId> sorted(either.begin(), either.end());
    // This form has no argument that asks for sorting, so the test sorts before it compares.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<InstanceId>{label->getInstanceId(), circle->getInstanceId(), round->getInstanceId(),
                                               box->getInstanceId()}));

    DynamicArray<InstanceId> managers;
    collectInstanceIdsOfTypes(managers, ManagerBase::staticDescriptor(), static_cast<const ClassDescriptor*>(nullptr));
    ASSERT_EQ(managers.size(), 1);
    EXPECT_EQ(managers[0], manager->getInstanceId());

    // The objects themselves: a round box is a box and a shape and is listed
    // once; the label and the manager match neither.
    DynamicArray<ReflectedObject*> boxesOrShapes;
    collectObjectsOfTypes(boxesOrShapes, &gTestBoxDescriptor, &gTestShapeDescriptor,
                          static_cast<const ClassDescriptor*>(nullptr));
    std::vector<ReflectedObject*> objects(boxesOrShapes.begin(), boxesOrShapes.end());
    // Sorted by address, which means nothing in itself but gives both lists the same order.
    std::sort(objects.begin(), objects.end());
    std::vector<ReflectedObject*> expected{box, round, circle};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(objects, expected);
    DynamicArray<ReflectedObject*> none;
    // With the end marker as the sole argument no type is given, and nothing matches.
    collectObjectsOfTypes(none, static_cast<const ClassDescriptor*>(nullptr));
    EXPECT_TRUE(none.empty());

    InstanceId ids[] = {box->getInstanceId(), -1000, 0, manager->getInstanceId(), 12};
    // Works in place: ids that are mapped become 0, here the box and the manager, while the
    // unknown -1000 and 12 stay as they are.
    removeRegisteredIds(ids, 5);
    EXPECT_EQ(std::vector<InstanceId>(std::begin(ids), std::end(ids)), (std::vector<InstanceId>{0, -1000, 0, 0, 12}));
}

// Listing visits the live objects in the map's bucket order, whether the full
// first table holds a few entries (found through the index) or many (read
// bucket by bucket), with destroyed objects' buckets among them. Each count in
// a fresh registry: the table shrinks once an insert follows a destruction.
class ObjectListingTest : public ObjectModelFixture, public ::testing::WithParamInterface<size_t> {};

TEST_P(ObjectListingTest, FollowsTheMapsBucketOrder) {
    const size_t count = GetParam();
    std::vector<ReflectedObject*> made;
    for (size_t i = 0; i < count; ++i) {
        // Each third object, starting with the first, is a label and the others are boxes, so
        // filtering by type has something to leave out. The cast gives both branches a common
        // pointer type, which TestBox and TestLabel pointers alone do not have.
        made.push_back(i % 3 ? static_cast<ReflectedObject*>(create<TestBox>(gTestBoxDescriptor))
                             : create<TestLabel>(gTestLabelDescriptor));
    }
    // Every seventh but the first gone: its bucket is left marked deleted.
    for (size_t i = 7; i < made.size(); i += 7) destroyObjectIgnoringFiles(made[i]);
    // Destroying objects must not have shrunk the table. No insert follows the destructions above,
    // so the full bucket array is what the listing has to deal with.
    ASSERT_EQ(instanceIdMapBucketCount(), 131072u);
    std::vector<ReflectedObject*> walked;
    std::vector<ReflectedObject*> boxesWalked;
    // Walking the map itself gives the reference order, for all objects and for the boxes among
    // them.
    for (const auto& entry : *gInstanceIdMap) {
        walked.push_back(entry.second);
        if (entry.second->isDerivedFrom(gTestBoxDescriptor)) boxesWalked.push_back(entry.second);
    }
    DynamicArray<ReflectedObject*> all;
    collectObjectsOfType(ReflectedObject::staticDescriptor(), all, false);
    EXPECT_EQ(std::vector<ReflectedObject*>(all.begin(), all.end()), walked);
    DynamicArray<ReflectedObject*> boxes;
    // Left unsorted, so the boxes must keep the relative order they have in the map.
    collectObjectsOfType(&gTestBoxDescriptor, boxes, false);
    EXPECT_EQ(std::vector<ReflectedObject*>(boxes.begin(), boxes.end()), boxesWalked);
    DynamicArray<InstanceId> ids;
    collectInstanceIdsOfType(ReflectedObject::staticDescriptor(), ids, false);
    ASSERT_EQ(size_t(ids.size()), walked.size());
    // Stops at the first mismatch, since one misplaced id would otherwise fail for most of the
    // entries after it.
    for (size_t i = 0; i < walked.size(); ++i) ASSERT_EQ(ids[int32_t(i)], walked[i]->getInstanceId()) << i;
}

// At 2,048 live entries (one per 64 buckets) the listing changes its way:
// 2,389 made leave 2,048 live, 2,390 leave 2,049.
INSTANTIATE_TEST_SUITE_P(Fills, ObjectListingTest, ::testing::Values(1, 40, 2389, 2390, 3000));

TEST_F(ObjectRegistryTest, RestrictionFlagsAndLoadContextArePlainWords) {
    // Setting returns the previous word: 0 the first time, then the flag that the first call put
    // in.
    EXPECT_EQ(setObjectRestrictionFlags(kRestrictImmediateDestruction), 0u);
    EXPECT_EQ(setObjectRestrictionFlags(0), kRestrictImmediateDestruction);
    EXPECT_EQ(getObjectRestrictionFlags(), 0u);

    TestBox* box = create<TestBox>(gTestBoxDescriptor);
    eventLog().clear();
    setThreadLoadContext(0x1234);
    // The context belongs to a thread, so a new thread starts with 0 while this one holds 0x1234.
    std::thread([] { EXPECT_EQ(getThreadLoadContext(), 0u); }).join();
    callFinishSetupOutsideLoadContext(box, kSetupAfterLoad);
    // The call cleared the context for the object, as the log shows with "context=0", and put
    // 0x1234 back afterwards.
    EXPECT_EQ(getThreadLoadContext(), 0x1234u);
    setThreadLoadContext(0);
    callFinishSetupOutsideLoadContext(box, kSetupAfterCreation);
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"finishSetup 3 context=0", "finishSetup 0 context=0"}));
}

TEST_F(ObjectRegistryTest, LoadingThreadRegistersWhileTheMainThreadResolvesUnderTheLock) {
    constexpr int kObjects = 2000;
    // Sized before the thread starts, so the array does not move while one thread writes to it and
    // the other reads.
    std::vector<ReflectedObject*> made(kObjects);
    std::atomic<int> done{0};
    std::thread loader([&] {
        for (int i = 0; i < kObjects; ++i) {
            // The lock is held for one object at a time, which gives the main thread room to look
            // up ids in between.
            lockObjectRegistry();
            // Gives the ids 2, 4, 6 up to 4000, so the main thread can work out the id of each
            // object from its index.
            made[i] = createObjectOfClass(&gTestBoxDescriptor, 2 * (i + 1), kTestObjectLabel, kCreateRegisterUnlocked);
            unlockObjectRegistry();
            // Published after the element is written. The release here and the acquire in the main
            // loop make the elements below the counter visible to the reader.
            done.store(i + 1, std::memory_order_release);
        }
    });
    int found = 0;
    while (found < kObjects) {
        int ready = done.load(std::memory_order_acquire);
        // Catches up with what has been published so far; found never passes ready, so elements
        // still being written are not read.
        for (; found < ready; ++found) {
            ASSERT_EQ(resolveInstanceIdLocked(2 * (found + 1), true), made[found]);
        }
        std::this_thread::yield();
    }
    loader.join();
    // Each of the 2000 objects must have its own entry; tear-down destroys them.
    EXPECT_EQ(instanceIdMapSize(), static_cast<size_t>(kObjects));
}

}  // namespace
}  // namespace engine::test
