/*
 * These tests drive the object-file manager against small files of linked nodes kept in memory,
 * and check the stages an object goes through. A load reads objects into a pending table, where
 * they are found by id but are absent from the instance-id map. Integration, one object at a time
 * or for everything pending, registers them and runs their setup. Alternatively, pending objects
 * are moved into a queue that the test then owns and empties itself. Switches such as following
 * references or stopping a load are state of the manager, so tests that turn one on turn it off
 * again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

#include "ObjectFileTestHelpers.h"
#include "files/LoadedDataRings.h"
#include "objects/files/LoadProgress.h"
#include "objects/model/LoadIntegrationQueue.h"
#include "objects/model/ObjectRegistry.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using tools::ObjectFileWriter;

// Adds short forms of the id look-up and the event log to the shared fixture. Each test starts
// with a fresh registry, manager and log.
class ObjectLoadingTest : public ObjectFilesFixture {
protected:
    // This is more than a query: it hands out an id for a file that was never added, and a new one
    // once the old mapping is destroyed. Tests therefore call it again after such a change instead
    // of reusing an old value.
    InstanceId idOf(const char* path, int64_t pathId) { return manager->instanceIdForFileObject(path, pathId); }
    // Compares whole strings in a copy of the log taken under its mutex, so an event for id=1 does
    // not match one for id=12.
    static int countEvents(const std::string& event) {
        const std::vector<std::string> all = events();
        return static_cast<int>(std::count(all.begin(), all.end(), event));
    }
    static bool hasEvent(const std::string& event) { return countEvents(event) > 0; }
};

// The chain is 1 -> 2 -> 3, and only node 1 is requested. Reading it makes a placeholder for node
// 2, whose reading makes one for node 3, and one load call has to finish all three.
TEST_F(ObjectLoadingTest, APlaceholderMadeWhileReadingIsReadInTheSameBatch) {
    addFile("chain", nodeFile(17, false, 3));
    manager->setCreateReferencedObjects(true);
    const int64_t first = 1;
    InstanceId id = 0;
    LoadProgress progress;
    EXPECT_EQ(manager->loadFileObjects("chain", &first, &id, 1, false, &progress), 0);
    manager->setCreateReferencedObjects(false);
    EXPECT_EQ(id, idOf("chain", 1));
    for (int64_t pathId : {1, 2, 3}) {
        auto* node = static_cast<FileNode*>(manager->pendingObjectIfReady(idOf("chain", pathId)));
        ASSERT_NE(node, nullptr) << pathId;
        EXPECT_EQ(node->value, 10 * pathId);
        EXPECT_TRUE(hasEvent("afterRead " + std::to_string(node->getInstanceId())));
    }
    // Ready is not yet alive: the object was read and had its afterRead call, but the instance-id
    // map learns of it only when it is integrated.
    EXPECT_FALSE(isMappedId(id));
    manager->integrateAllPendingNow();
    EXPECT_EQ(manager->pendingCount(), 0u);
    EXPECT_TRUE(isMappedId(id));
    EXPECT_TRUE(hasEvent("finishSetup 3 id=" + std::to_string(idOf("chain", 3))));
}

// Nodes 1 and 2 are read and wait. Taking node 1 has to leave node 2 without its setup call, so
// the count goes from 2 to 1; loading node 3, which was not pending, then flushes both.
TEST_F(ObjectLoadingTest, TakingAReadyObjectIntegratesOnlyIt) {
    addFile("level", nodeFile(17, false));
    const InstanceId ids[] = {idOf("level", 1), idOf("level", 2)};
    manager->loadObjectsById(ids, 2, nullptr);
    ASSERT_NE(manager->pendingObjectIfReady(ids[1]), nullptr);
    ReflectedObject* taken = manager->takePendingOrLoad(ids[0]);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->getInstanceId(), ids[0]);
    EXPECT_TRUE(hasEvent("finishSetup 3 id=" + std::to_string(ids[0])));
    EXPECT_FALSE(hasEvent("finishSetup 3 id=" + std::to_string(ids[1])));
    EXPECT_EQ(manager->pendingCount(), 1u);
    // A load that was not pending reads it and integrates everything pending.
    ReflectedObject* third = resolveInstanceId(idOf("level", 3));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(manager->pendingCount(), 0u);
    EXPECT_TRUE(hasEvent("finishSetup 3 id=" + std::to_string(ids[1])));
}

TEST_F(ObjectLoadingTest, BatchLoadsSkipWhatIsAliveOrPendingAndCountProgress) {
    addFile("level", nodeFile(17, false));
    ReflectedObject* alive = resolveInstanceId(idOf("level", 1));
    ASSERT_NE(alive, nullptr);
    // Four entries that give nothing to read: a live object, the same one again, the null id, and
    // an id with no stored object behind it.
    const InstanceId ids[] = {idOf("level", 1), idOf("level", 1), 0, 999};
    std::atomic<float> fraction{-1};
    LoadProgress progress;
    progress.target = &fraction;
    // The total is twice the number of entries, so the published fraction shows that skipped
    // entries count as done: 4 of 8 gives 0.5.
    progress.total = 8;
    int called = 0;
    // Counts the objects the batch reports. Skipped entries advance the progress but get no
    // callback, so the count stays at 0.
    progress.callbacks.push_back({[](ReflectedObject*, void* count) { ++*static_cast<int*>(count); }, &called});
    manager->loadObjectsById(ids, 4, &progress);
    EXPECT_EQ(called, 0);
    EXPECT_EQ(progress.done, 4.0f);
    EXPECT_EQ(fraction.load(), 0.5f);
    EXPECT_EQ(manager->pendingCount(), 0u);
}

TEST_F(ObjectLoadingTest, RangeLoadsAreNotPersistentAndIdsFollowPathIds) {
    addFile("scene", nodeFile(17, false, 4));
    // Asking for an id of another file first gives a known starting point from which the ids of
    // the range can be worked out.
    const InstanceId before = idOf("other", 1);
    LoadProgress progress;
    // Null path ids with a count of -1 ask for every object of the file. The loader itself fills
    // in the progress total, 4 here.
    EXPECT_EQ(manager->loadFileObjects("scene", nullptr, nullptr, -1, true, &progress), 0);
    EXPECT_EQ(progress.total, 4.0f);
    for (int64_t pathId = 1; pathId <= 4; ++pathId) {
        // Ids advance in steps of two per path id: path id 1 gets before + 4 and path id 4 gets
        // before + 10.
        const InstanceId id = before + 2 + 2 * static_cast<InstanceId>(pathId);
        ReflectedObject* object = manager->pendingObjectIfReady(id);
        ASSERT_NE(object, nullptr) << pathId;
        EXPECT_FALSE(object->isPersistent());
    }
    // The range is cleared: its ids no longer look up.
    int32_t file;
    int64_t pathId;
    // The id before + 4 belongs to node 1, which is still pending at this point. Only the way back
    // from its id to a file and path id is gone.
    EXPECT_FALSE(manager->fileAndLocalIdForInstance(before + 4, &file, &pathId));
    manager->integrateAllPendingNow();
}

// Path ids past 32 bits are read by their full value, and a range is taken
// only when every id of it fits.
TEST_F(ObjectLoadingTest, WidePathIdsLoadByTheirFullValue) {
    // This is 4294967297, whose low 32 bits are 1. A path id cut to 32 bits would be mistaken for
    // node 1, and the two values 10 and 99 would show it.
    const int64_t wide = (int64_t(1) << 32) + 1;
    ObjectFileWriter writer = nodeFile(17, false, 1);
    // Type index 0 is the node type that nodeFile added as its first and only type.
    writer.addObject(wide, 0, nodeBytes(99));
    addFile("wide", writer);
    for (bool useRange : {false, true}) {
        SCOPED_TRACE(useRange);
        EXPECT_EQ(manager->loadFileObjects("wide", nullptr, nullptr, -1, useRange, nullptr), 0);
        auto* one = static_cast<FileNode*>(manager->pendingObjectIfReady(idOf("wide", 1)));
        auto* far = static_cast<FileNode*>(manager->pendingObjectIfReady(idOf("wide", wide)));
        ASSERT_NE(one, nullptr);
        ASSERT_NE(far, nullptr);
        EXPECT_NE(one, far);
        EXPECT_EQ(one->value, 10);
        EXPECT_EQ(far->value, 99);
        EXPECT_TRUE(far->isPersistent());  // no range was taken
        manager->integrateAllPendingNow();
        // The first pass leaves both nodes alive, and a load skips live objects. Destroying them
        // makes the second pass read the file again.
        DynamicArray<ReflectedObject*> live;
        collectObjectsOfType(&gFileNodeDescriptor, live, false);
        for (ReflectedObject* object : live) destroyObjectIgnoringFiles(object);
    }
}

// The callback raises the stop flag once the first object is ready, so one of the five is pending
// and the progress stands at 1.
TEST_F(ObjectLoadingTest, TheStopByteLeavesTheRestUnread) {
    addFile("level", nodeFile(17, false, 5));
    LoadProgress progress;
    progress.callbacks.push_back(
        {[](ReflectedObject*, void* target) { static_cast<ObjectFileManagerBase*>(target)->setStopLoading(true); },
         manager});
    manager->loadFileObjects("level", nullptr, nullptr, -1, false, &progress);
    EXPECT_EQ(manager->pendingCount(), 1u);
    EXPECT_EQ(progress.done, 1.0f);
    manager->setStopLoading(false);
}

// A batch's callback for an object comes after the object was marked ready
// and before the progress moved on to the next one, ranged or not.
TEST_F(ObjectLoadingTest, ABatchCallsBackForEachObjectOnceItIsReady) {
    addFile("level", nodeFile(17, false, 4));
    // The callbacks are lambdas without captures and get their state through a void pointer. This
    // bundles the manager and progress they inspect with the results they record.
    struct Seen {
        ObjectFileManagerBase* manager;
        LoadProgress* progress;
        std::vector<std::pair<bool, float>> calls;
    };
    // The nodes of the first pass are alive when the second starts, yet all four are read again,
    // because a range gives them ids of its own.
    for (bool useRange : {false, true}) {
        SCOPED_TRACE(useRange);
        LoadProgress progress;
        Seen seen{manager, &progress, {}};
        progress.callbacks.push_back({[](ReflectedObject* object, void* context) {
                                          auto* into = static_cast<Seen*>(context);
                                          const bool ready =
                                              into->manager->pendingObjectIfReady(object->getInstanceId()) == object;
                                          into->calls.push_back({ready, into->progress->done});
                                      },
                                      &seen});
        ASSERT_EQ(manager->loadFileObjects("level", nullptr, nullptr, -1, useRange, &progress), 0);
        ASSERT_EQ(seen.calls.size(), 4u);
        for (size_t i = 0; i < seen.calls.size(); ++i) {
            EXPECT_TRUE(seen.calls[i].first) << i;
            // The object has already been counted when its callback runs: the first call sees 1
            // and the fourth sees 4.
            EXPECT_EQ(seen.calls[i].second, static_cast<float>(i + 1)) << i;
        }
        manager->integrateAllPendingNow();
    }
}

TEST_F(ObjectLoadingTest, ALoadAskedForDuringAReadIsRefused) {
    addFile("level", nodeFile(17, false));
    struct Context {
        ObjectFileManagerBase* manager;
        InstanceId other;
        // Starts as a non-null marker that is never dereferenced. Without it, a callback that did
        // not run would leave null and pass the check below.
        ReflectedObject* result = reinterpret_cast<ReflectedObject*>(1);
    } context{manager, idOf("level", 3)};
    LoadProgress progress;
    progress.callbacks.push_back({[](ReflectedObject*, void* data) {
                                      auto* c = static_cast<Context*>(data);
                                      // Asks for node 3 from inside the batch that is reading node
                                      // 1. The manager answers null and reports it instead of
                                      // starting a second read within the first.
                                      c->result = c->manager->takePendingOrLoad(c->other);
                                  },
                                  &context});
    const int64_t first = 1;
    ReportCapture capture;
    manager->loadFileObjects("level", &first, nullptr, 1, false, &progress);
    EXPECT_EQ(context.result, nullptr);
    EXPECT_TRUE(capture.contains("is being read"));
    // A file that cannot be opened gives status 1, where the successful loads in these tests give
    // 0.
    EXPECT_EQ(manager->loadFileObjects("absent", nullptr, nullptr, -1, false, nullptr), 1);
}

TEST_F(ObjectLoadingTest, WholeFilesIntegrateInBucketOrder) {
    ObjectFileWriter writer = nodeFile(17, false, 2);
    const int32_t managerType = writer.addType(kClassIdTimeKeeper);
    // Four zero bytes are the stored form of the manager's single int32 value. It has the highest
    // path id in the file, so being set up first can only come from its bucket, not from its
    // position.
    writer.addObject(3, managerType, tools::Bytes(4, 0));
    addFile("settings", writer);
    // Unlike loadFileObjects, this call also integrates what it read, so nothing is pending
    // afterwards and every id is mapped.
    EXPECT_EQ(manager->loadWholeFile("settings"), 0);
    EXPECT_EQ(manager->pendingCount(), 0u);
    for (int64_t pathId : {1, 2, 3}) EXPECT_TRUE(isMappedId(idOf("settings", pathId)));
    // The manager (bucket 0) is set up before the nodes (bucket 7).
    const std::vector<std::string> all = events();
    const auto node = std::find(all.begin(), all.end(), "finishSetup 3 id=" + std::to_string(idOf("settings", 1)));
    const auto first = std::find(all.begin(), all.end(), "finishSetup 3 id=" + std::to_string(idOf("settings", 3)));
    ASSERT_NE(node, all.end());
    // This also fails if the manager was never set up: the search would then give the end of the
    // log, which lies after the node's entry.
    EXPECT_LT(first, node);
    EXPECT_EQ(manager->loadWholeFile("absent"), 1);
}

TEST_F(ObjectLoadingTest, TheObjectRegistryLoadsThroughTheManager) {
    addFile("level", nodeFile(17, false));
    const InstanceId id = idOf("level", 2);
    // An object counts as available when its file stores it, before anything is read. Path id 9 is
    // not among the three nodes, so having an id is not enough.
    EXPECT_TRUE(isObjectAvailable(id));
    EXPECT_FALSE(isObjectAvailable(idOf("level", 9)));
    // Loading directly gives the unread placeholder; the locked look-up sees only ready objects.
    ReflectedObject* placeholder = resolveInstanceId(id, true);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(resolveInstanceIdLocked(id, true), nullptr);
    EXPECT_EQ(manager->pendingObject(id), placeholder);
    ReflectedObject* loaded = resolveInstanceId(id);
    // The data is read into the placeholder itself, so a pointer obtained before the read still
    // refers to the loaded object.
    EXPECT_EQ(loaded, placeholder);
    EXPECT_EQ(static_cast<FileNode*>(loaded)->value, 20);
    EXPECT_EQ(resolveInstanceIdLocked(id, true), loaded);
    // By instance id: the mapping goes, the file keeps the object.
    destroyObjectByInstanceId(id);
    EXPECT_FALSE(isMappedId(id));
    const InstanceId fresh = idOf("level", 2);
    // Destroying the id removed its link to the file, so the same path id now gets a different
    // one. The stored data is untouched and can be reached through the new id.
    EXPECT_NE(fresh, id);
    EXPECT_TRUE(manager->hasStoredData(fresh));
}

TEST_F(ObjectLoadingTest, ScriptComponentsAreBoundToTheirScriptAssets) {
    FakeScriptRuntime scripts;
    installScriptRuntimeServices(&scripts);
    ObjectFileWriter writer;
    const int32_t component = writer.addType(kClassIdScriptComponent, 0, 0);
    const int32_t asset = writer.addType(kClassIdScriptAsset);
    // Twelve zero bytes are a null reference, four for the file index and eight for the path id.
    // The component's own data thus names no script, and the binding has to come from the file's
    // script reference {0, 9}: this file, path id 9.
    writer.addObject(1, component, tools::Bytes(12, 0));
    writer.addObject(9, asset, tools::Bytes(4, 0));
    writer.scriptReferences.push_back({0, 9});
    addFile("scripts", writer);
    // The asset is loaded first so that its live object can be compared with the pointer that the
    // binding receives.
    ReflectedObject* scriptAsset = resolveInstanceId(idOf("scripts", 9));
    ASSERT_NE(scriptAsset, nullptr);
    ReflectedObject* loaded = resolveInstanceId(idOf("scripts", 1));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(scripts.bound.size(), 1u);
    EXPECT_EQ(scripts.bound[0].component, loaded);
    EXPECT_EQ(scripts.bound[0].assetId, idOf("scripts", 9));
    EXPECT_EQ(scripts.bound[0].asset, scriptAsset);
}

TEST_F(ObjectLoadingTest, ReloadingReadsALiveObjectAgain) {
    addFile("level", nodeFile(17, false));
    auto* node = static_cast<FileNode*>(resolveInstanceId(idOf("level", 1)));
    ASSERT_NE(node, nullptr);
    // A value that differs from the stored 10, so that the reload visibly overwrites it.
    node->value = -5;
    EXPECT_TRUE(manager->reloadObject(node));
    EXPECT_EQ(node->value, 10);
    // One setup call comes from the first load and one from the reload, which runs setup again on
    // the same object.
    EXPECT_EQ(countEvents("finishSetup 3 id=" + std::to_string(node->getInstanceId())), 2);
    // A node with id 0 came from no file, so there is nothing to read it from: the reload returns
    // false and reports it.
    FileNode loose(kMemDefault, 0);
    ReportCapture capture;
    EXPECT_FALSE(manager->reloadObject(&loose));
    EXPECT_TRUE(capture.contains("not a stored object"));
}

TEST_F(ObjectLoadingTest, PendingObjectsAreHandedOverInBucketOrder) {
    ObjectFileWriter writer = nodeFile(17, false, 2);
    writer.addObject(3, writer.addType(kClassIdTimeKeeper), tools::Bytes(4, 0));
    addFile("level", writer);
    const InstanceId ids[] = {idOf("level", 1), idOf("level", 2), idOf("level", 3)};
    manager->loadObjectsById(ids, 3, nullptr);
    struct Ring : IntegrationIdSink {
        void pushIntegrationId(InstanceId id) override { ids.push_back(id); }
        std::vector<InstanceId> ids;
    } ring;
    // Hands over ids only. The records stay in the table, so the count is still 3 and the same ids
    // could be handed over again.
    manager->queuePendingIdsForIntegration(ring);
    ASSERT_EQ(ring.ids.size(), 3u);
    EXPECT_EQ(ring.ids[0], ids[2]);  // the manager first
    EXPECT_EQ(manager->pendingCount(), 3u);

    LoadIntegrationQueue queue;
    queue.initBuckets(kMemSerialization);
    // Here the objects themselves move: both nodes leave the table for the queue, and only the
    // manager object remains pending.
    manager->queuePendingObjects(ids, 2, queue);
    EXPECT_EQ(manager->pendingCount(), 1u);
    EXPECT_EQ(queue.bucket(7).size(), 2);
    for (int32_t b = 0; b < kIntegrationBucketCount; ++b) {
        // Objects in the queue are neither pending nor registered, so the manager's shutdown and
        // the registry's sweep would both miss them. The test has to delete them itself.
        for (const auto& entry : queue.bucket(b)) entry.object->deleteUnregisteredObject();
    }
}

// The loading thread and the frame's integration reach the manager through its interface only.
TEST_F(ObjectLoadingTest, TheLoadingPipelineReachesTheRealManagerThroughItsInterface) {
    addFile("level", nodeFile(17, false, 2));
    const InstanceId ids[] = {idOf("level", 1), idOf("level", 2)};
    // Going through the base interface checks the calls the pipeline makes, among them the
    // loadObjectsById overload that takes the progress by reference.
    ObjectFileManager& services = *manager;
    LoadProgress progress;
    progress.total = 2.0f;
    services.loadObjectsById(ids, 2, progress);
    EXPECT_EQ(progress.done, 2.0f);
    ASSERT_EQ(manager->pendingCount(), 2u);

    LoadedDataRings rings;
    // Despite its name this only puts ids into the rings. The objects are integrated one by one
    // further down, which brings the pending count to 0.
    services.integrateAllPending(rings);
    std::vector<InstanceId> handed;
    // Peeking leaves the id in the ring, so it has to be consumed before the next one can be seen.
    while (const int32_t* id = rings.peekId()) {
        handed.push_back(*id);
        rings.consumeId();
    }
    std::sort(handed.begin(), handed.end());
    std::vector<InstanceId> expected(ids, ids + 2);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(handed, expected);

    for (InstanceId id : ids) {
        // The step expects the table to be locked by its caller and unlocks it itself. That is why
        // there is no unlock here, and why each turn takes the lock again.
        ASSERT_TRUE(services.tryLockPendingTable());
        ReflectedObject* object = services.integratePendingObject(id);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(resolveInstanceId(id), object);
    }
    EXPECT_EQ(manager->pendingCount(), 0u);
    rings.release();
}

// Objects that no longer read are given up, so the placeholder passes end.
TEST_F(ObjectLoadingTest, PlaceholdersOfExcludedObjectsDoNotStallIntegration) {
    addFile("level", nodeFile(17, false));
    const InstanceId id = idOf("level", 3);
    ASSERT_NE(resolveInstanceId(id, true), nullptr);
    manager->closeFile("level", true);
    // Replaces the closed file with empty content, so the placeholder's data can no longer be
    // read. Integration has to give up on it with one error instead of retrying for ever.
    files.addFile("level", {});
    ReportCapture capture;
    manager->integrateAllPendingNow();
    EXPECT_EQ(manager->pendingCount(), 0u);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
}

// A placeholder that cannot be read, or whose id is destroyed before it is
// read, never comes alive with default values: it is reported once, its id
// resolves to null, and neither the whole pass nor the time-sliced step keeps it.
TEST_F(ObjectLoadingTest, PlaceholdersThatFailAreReportedOnceAndNeverIntegrated) {
    for (const bool fileGoes : {true, false}) {
        SCOPED_TRACE(fileGoes ? "file goes" : "id destroyed");
        // Each case uses its own path, because the first one leaves its file empty.
        const std::string path = fileGoes ? "level" : "other";
        addFile(path, nodeFile(17, false));
        const InstanceId id = idOf(path.c_str(), 3);
        ASSERT_NE(resolveInstanceId(id, true), nullptr) << "a placeholder, not read yet";
        // Created inside the loop after the placeholder was made, so the error count covers only
        // this case's failure.
        ReportCapture capture;
        if (fileGoes) {
            manager->closeFile(path.c_str(), true);
            files.addFile(path, {});
        } else {
            destroyObjectByInstanceId(id);
        }
        manager->integrateAllPendingNow();
        EXPECT_EQ(manager->pendingCount(), 0u);
        EXPECT_FALSE(isMappedId(id));
        // Even a direct request, which would normally make a new placeholder, gives null for an id
        // that failed.
        EXPECT_EQ(resolveInstanceId(id, true), nullptr);
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
        EXPECT_FALSE(hasEvent("finishSetup 3 id=" + std::to_string(id)));
    }
}

TEST_F(ObjectLoadingTest, TheTimeSlicedStepDropsAFailedPlaceholder) {
    addFile("level", nodeFile(17, false));
    const InstanceId id = idOf("level", 3);
    ASSERT_NE(resolveInstanceId(id, true), nullptr);
    ReportCapture capture;
    destroyObjectByInstanceId(id);
    // Destroying the id does not touch the pending record. The failure comes to light only when
    // the step reaches it, which then drops and reports it.
    EXPECT_EQ(manager->pendingCount(), 1u);
    ASSERT_TRUE(manager->pendingMutex().tryLock());
    EXPECT_EQ(manager->integratePendingObject(id), nullptr);
    EXPECT_EQ(manager->pendingCount(), 0u) << "dropped, not kept pending";
    EXPECT_FALSE(isMappedId(id));
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
}

// The loading thread reads whole files while the main thread integrates what
// it hands over, taking the pending mutex only with a try-lock.
TEST_F(ObjectLoadingTest, BatchLoadsBesideTryLockIntegration) {
    constexpr int kFiles = 6;
    constexpr int kPerFile = 40;
    // Files 1, 3 and 5 are big-endian, so the loader switches between swapped and plain reads
    // while the other thread integrates.
    for (int f = 0; f < kFiles; ++f) addFile("batch" + std::to_string(f), nodeFile(17, f % 2 == 1, kPerFile));
    manager->setCreateReferencedObjects(true);
    // The loader pushes and the main thread pops, so this ring needs a mutex of its own, separate
    // from the one on the pending table.
    struct Ring : IntegrationIdSink {
        void pushIntegrationId(InstanceId id) override {
            std::lock_guard<std::mutex> lock(mutex);
            ids.push_back(id);
        }
        std::mutex mutex;
        std::deque<InstanceId> ids;
    } ring;
    std::atomic<bool> loaded{false};
    std::thread loader([&] {
        for (int f = 0; f < kFiles; ++f) {
            manager->loadFileObjects(("batch" + std::to_string(f)).c_str(), nullptr, nullptr, -1, false, nullptr);
            manager->queuePendingIdsForIntegration(ring);
        }
        // Set after the last ids were pushed. Once this is seen as true, an empty ring means that
        // nothing more will arrive.
        loaded = true;
    });
    // A set, because an id may be handed over more than once while its record is still pending.
    // Duplicates must not push the count past the 240 objects.
    std::set<InstanceId> integrated;
    for (;;) {
        InstanceId id = 0;
        {
            std::lock_guard<std::mutex> lock(ring.mutex);
            if (!ring.ids.empty()) {
                id = ring.ids.front();
                ring.ids.pop_front();
            }
        }
        if (id == 0) {
            if (loaded && integrated.size() == kFiles * kPerFile) break;
            // The second way out, for when some objects never arrive: the loop ends and the size
            // check fails instead of the test hanging. The ring is looked at again because the
            // loader may have pushed ids between the pop above and the reading of the flag.
            if (loaded) {
                std::lock_guard<std::mutex> lock(ring.mutex);
                if (ring.ids.empty()) break;
            }
            std::this_thread::yield();
            continue;
        }
        // The main thread never waits for the table. On a failed try the id goes to the back of
        // the ring, since dropping it would lose the object.
        if (!manager->pendingMutex().tryLock()) {
            std::lock_guard<std::mutex> lock(ring.mutex);
            ring.ids.push_back(id);  // busy: next frame
            continue;
        }
        // The step releases the lock taken above; if it did not, the loader could not go on with
        // its next file. Null results are not counted.
        if (manager->integratePendingObject(id) != nullptr) integrated.insert(id);
    }
    loader.join();
    manager->setCreateReferencedObjects(false);
    EXPECT_EQ(integrated.size(), static_cast<size_t>(kFiles * kPerFile));
    EXPECT_EQ(manager->pendingCount(), 0u);
    for (int f = 0; f < kFiles; ++f) {
        auto* last = static_cast<FileNode*>(resolveInstanceId(idOf(("batch" + std::to_string(f)).c_str(), kPerFile)));
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->value, 10 * kPerFile);
    }
}


// A batch keeps the pending table through its reads only while no other
// thread asks for it: a thread that blocks on the table, or one that keeps
// trying it, gets it at the next object, long before the batch ends. Until the
// other thread is served, each object is slow while the table is held (the
// blocking case: a batch that never lets go outlasts any wait) or while it is
// read (the trying case: a batch that lets go around each read leaves the
// table free long enough for a try to land even on a loaded machine).
TEST_F(ObjectLoadingTest, ABatchLetsThePendingTableGoWhenAnotherThreadAsks) {
    constexpr int kObjects = 200;
    // Shared by the loader's callback and the main thread, hence the atomics. Once served is set,
    // the blocking case stops sleeping and the batch finishes quickly.
    struct Pace {
        std::atomic<int> handled{0};
        std::atomic<bool> served{false};
    };
    for (bool blocking : {true, false}) {
        SCOPED_TRACE(blocking ? "blocking lock" : "try-lock");
        const std::string path = blocking ? "asked0" : "asked1";
        addFile(path.c_str(), nodeFile(17, false, kObjects));
        Pace pace;
        LoadProgress progress;
        // Runs with the table held.
        if (blocking) {
            progress.callbacks.push_back({[](ReflectedObject*, void* context) {
                                              auto* at = static_cast<Pace*>(context);
                                              at->handled.fetch_add(1);
                                              // One millisecond for each of 200 objects: a batch
                                              // that kept the table throughout would hold it for
                                              // about 200 ms, and the waiting thread would be
                                              // served only after the last object.
                                              if (!at->served.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                          },
                                          &pace});
        } else {
            progress.callbacks.push_back({[](ReflectedObject*, void* context) {
                                              static_cast<Pace*>(context)->handled.fetch_add(1);
                                          },
                                          &pace});
            // The delay sits in the node's transfer, so the time passes while an object is read
            // and not in the callback. It is static and affects every FileNode, so it is cleared
            // before the join.
            FileNode::transferDelayMicros = 1000;
        }
        std::thread loader([&] { manager->loadFileObjects(path.c_str(), nullptr, nullptr, -1, false, &progress); });
        while (pace.handled.load() < 3) std::this_thread::yield();
        if (blocking) {
            // Getting the count takes the table's lock, so this call is the blocking request. It
            // returns when the batch lets go.
            EXPECT_GT(manager->pendingCount(), 0u);
        } else {
            while (!manager->pendingMutex().tryLock()) std::this_thread::yield();
            manager->pendingMutex().unlock();
        }
        // Read before served is set. Afterwards the batch runs at full speed, and a later reading
        // could reach 200 although the table was given up in time.
        const int handledWhenServed = pace.handled.load();
        pace.served = true;
        FileNode::transferDelayMicros = 0;
        loader.join();
        EXPECT_LT(handledWhenServed, kObjects);
        // Letting the table go part of the way through loses no records: all 200 are still pending
        // when the batch ends.
        EXPECT_EQ(manager->pendingCount(), static_cast<size_t>(kObjects));
        manager->integrateAllPendingNow();
        EXPECT_EQ(manager->pendingCount(), 0u);
        auto* last = static_cast<FileNode*>(resolveInstanceId(idOf(path.c_str(), kObjects)));
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->value, 10 * kObjects);
    }
}

// A loading batch queued by its positions: only its own records leave the
// pending table, whatever the records made beside them.
class BatchQueueTest : public ObjectLoadingTest {
protected:
    void SetUp() override {
        ObjectLoadingTest::SetUp();
        queue.initBuckets(kMemSerialization);
    }
    // The queued objects are deleted while the registry still exists. deleteQueued sets the
    // buckets up again for further use, so they are freed once more here.
    void TearDown() override {
        deleteQueued();
        queue.freeBuckets();
        ObjectLoadingTest::TearDown();
    }
    // Positions count from 0 within the request of the last loadFileObjects call: {0, 1} means its
    // first two objects, whatever their ids are.
    void queuePositions(std::initializer_list<int32_t> positions) {
        const std::vector<int32_t> list(positions);
        manager->queueBatchObjects(list.data(), static_cast<int32_t>(list.size()), queue);
    }
    // Sorted, so that comparisons do not depend on the bucket or order in which the objects were
    // queued.
    std::vector<InstanceId> queuedIds() const {
        std::vector<InstanceId> ids;
        for (int32_t b = 0; b < kIntegrationBucketCount; ++b) {
            for (const auto& entry : queue.bucket(b)) ids.push_back(entry.instanceId);
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Deletes the objects and leaves the queue empty but usable, so that a test with several
    // rounds can start each one afresh.
    void deleteQueued() {
        for (int32_t b = 0; b < kIntegrationBucketCount; ++b) {
            for (const auto& entry : queue.bucket(b)) entry.object->deleteUnregisteredObject();
        }
        queue.freeBuckets();
        queue.initBuckets(kMemSerialization);
    }

    // Owns what was moved out of the pending table until deleteQueued runs.
    LoadIntegrationQueue queue;
};

TEST_F(BatchQueueTest, ObjectsReferencedFromAnotherFileStayPendingForTheGeneralPass) {
    addFile("b", nodeFile(17, false, 3));
    ObjectFileWriter a = nodeFile(17, false, 2);
    // The first external file has index 1, as index 0 means the file itself. The reference {1, 2}
    // below therefore points to node 2 of "b" and replaces node 1's link within "a".
    a.externals.push_back({"", {0, 0, 0, 0}, 0, "b"});
    a.objects[0].bytes = nodeBytes(1, {1, 2});
    addFile("a", a);
    manager->setCreateReferencedObjects(true);
    const int64_t pathIds[] = {1, 2};
    InstanceId ids[2] = {};
    ASSERT_EQ(manager->loadFileObjects("a", pathIds, ids, 2, false, nullptr), 0);
    // Node 2 of "b" (and node 3 it follows) were made and read inside the batch.
    EXPECT_EQ(manager->pendingCount(), 4u);
    queuePositions({0, 1});
    EXPECT_EQ(queuedIds(), (std::vector<InstanceId>{std::min(ids[0], ids[1]), std::max(ids[0], ids[1])}));
    // The two records from "b" stay behind: they were made beside the batch and have no position
    // in it.
    EXPECT_EQ(manager->pendingCount(), 2u);

    // A later batch over "b" finds them pending: it reads nothing and queues nothing.
    const int64_t inB[] = {2, 3};
    InstanceId again[2] = {};
    ASSERT_EQ(manager->loadFileObjects("b", inB, again, 2, false, nullptr), 0);
    queuePositions({0, 1});
    EXPECT_EQ(queuedIds().size(), 2u);
    EXPECT_EQ(manager->pendingCount(), 2u);
    // A batch that could not open its file leaves no positions of the one before.
    addFile("c", nodeFile(17, false, 2));
    ASSERT_EQ(manager->loadFileObjects("c", pathIds, ids, 2, false, nullptr), 0);
    EXPECT_EQ(manager->loadFileObjects("absent", nullptr, nullptr, -1, false, nullptr), 1);
    queuePositions({0, 1});
    EXPECT_EQ(queuedIds().size(), 2u);
    // Two from "b" and two from "c". Had the failed load kept the positions of "c", the call above
    // would have moved its two nodes and left 2 pending.
    EXPECT_EQ(manager->pendingCount(), 4u);

    manager->setCreateReferencedObjects(false);
    manager->integrateAllPendingNow();
    EXPECT_TRUE(isMappedId(idOf("b", 2)));
    EXPECT_TRUE(isMappedId(idOf("b", 3)));
}

TEST_F(BatchQueueTest, AReferenceCycleInsideABatchMakesOneRecordPerObject) {
    ObjectFileWriter writer = nodeFile(17, false, 3);
    // Nodes 1 and 2 point to each other and node 3 to itself. Each reference has to find the
    // record that already exists; a new placeholder for each would raise the count above 3 or
    // never end.
    writer.objects[0].bytes = nodeBytes(10, {0, 2});
    writer.objects[1].bytes = nodeBytes(20, {0, 1});
    writer.objects[2].bytes = nodeBytes(30, {0, 3});  // itself
    addFile("loop", writer);
    manager->setCreateReferencedObjects(true);
    const int64_t pathIds[] = {1, 2, 3};
    InstanceId ids[3] = {};
    ASSERT_EQ(manager->loadFileObjects("loop", pathIds, ids, 3, true, nullptr), 0);
    manager->setCreateReferencedObjects(false);
    ASSERT_EQ(manager->pendingCount(), 3u);
    auto* one = static_cast<FileNode*>(manager->pendingObjectIfReady(ids[0]));
    auto* two = static_cast<FileNode*>(manager->pendingObjectIfReady(ids[1]));
    auto* three = static_cast<FileNode*>(manager->pendingObjectIfReady(ids[2]));
    ASSERT_TRUE(one != nullptr && two != nullptr && three != nullptr);
    // References have to resolve to the ids given out for this range, since those are the ids
    // under which the records wait.
    EXPECT_EQ(one->next.instanceId, ids[1]);
    EXPECT_EQ(two->next.instanceId, ids[0]);
    EXPECT_EQ(three->next.instanceId, ids[2]);
    EXPECT_EQ(two->value, 20);
    queuePositions({0, 1, 2});
    EXPECT_EQ(queuedIds().size(), 3u);
    EXPECT_EQ(manager->pendingCount(), 0u);
}

// An id of a range is answered by its record while that waits, and by the
// live object once the record was integrated on its own (as the time-sliced
// step does) while the range's other records still wait.
TEST_F(ObjectLoadingTest, ARangeIdResolvesToItsRecordThenToItsLiveObject) {
    addFile("range", nodeFile(17, false, 3));
    const int64_t pathIds[] = {1, 2, 3};
    InstanceId ids[3] = {};
    ASSERT_EQ(manager->loadFileObjects("range", pathIds, ids, 3, true, nullptr), 0);
    ReflectedObject* first = manager->pendingObjectIfReady(ids[0]);
    ReflectedObject* second = manager->pendingObjectIfReady(ids[1]);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    // While the record waits, the look-up returns it as it is and does not integrate it, so the id
    // stays unmapped.
    EXPECT_EQ(manager->loadObjectById(ids[0]), first);
    EXPECT_FALSE(isMappedId(ids[0]));

    ASSERT_TRUE(manager->tryLockPendingTable());
    EXPECT_EQ(manager->integratePendingObject(ids[0]), first);
    EXPECT_TRUE(isMappedId(ids[0]));
    EXPECT_EQ(manager->pendingCount(), 2u);
    // The record has left the table, so the answer now comes from the live object. It is the same
    // pointer, and the two records still waiting are not disturbed.
    EXPECT_EQ(manager->loadObjectById(ids[0]), first);
    EXPECT_EQ(manager->loadObjectById(ids[1]), second);
    EXPECT_EQ(manager->pendingCount(), 2u);
    manager->integrateAllPendingNow();
    EXPECT_EQ(manager->loadObjectById(ids[1]), second);
}

TEST_F(BatchQueueTest, ABatchStoppedHalfWayQueuesWhatWasReadAndReportsWhatWasNot) {
    const struct {
        bool createReferenced;
        // With references followed, reading node 1 makes a placeholder for node 2 before the stop
        // takes effect. Without that, nodes 2 to 5 have no unread object to report.
        size_t reports;  // the placeholder made for node 2 was never read
    } cases[] = {{false, 0}, {true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.createReferenced);
        const std::string path = c.createReferenced ? "followed" : "plain";
        addFile(path, nodeFile(17, false, 5));
        manager->setCreateReferencedObjects(c.createReferenced);
        LoadProgress progress;
        progress.callbacks.push_back(
            {[](ReflectedObject*, void* target) { static_cast<ObjectFileManagerBase*>(target)->setStopLoading(true); },
             manager});
        ReportCapture capture;
        manager->loadFileObjects(path.c_str(), nullptr, nullptr, -1, false, &progress);
        manager->setStopLoading(false);
        manager->setCreateReferencedObjects(false);
        // All five positions are asked for although only node 1 was read. Positions without a
        // finished object add nothing to the queue, and an unread placeholder is dropped and
        // reported, so none stays pending.
        queuePositions({0, 1, 2, 3, 4});
        EXPECT_EQ(queuedIds(), std::vector<InstanceId>{idOf(path.c_str(), 1)});
        EXPECT_EQ(manager->pendingCount(), 0u);
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), c.reports);
        if (c.reports != 0) {
            EXPECT_TRUE(capture.contains("never read"));
        }
        deleteQueued();
    }
}

TEST_F(BatchQueueTest, AnIdAskedForAgainWhileItsBatchIsPendingKeepsItsOneRecord) {
    addFile("level", nodeFile(17, false, 3));
    const int64_t pathIds[] = {1, 2};
    InstanceId ids[2] = {};
    ASSERT_EQ(manager->loadFileObjects("level", pathIds, ids, 2, false, nullptr), 0);
    ReflectedObject* first = manager->pendingObjectIfReady(ids[0]);
    ASSERT_NE(first, nullptr);
    const InstanceId more[] = {ids[0], idOf("level", 3)};
    manager->loadObjectsById(more, 2, nullptr);
    EXPECT_EQ(manager->loadObjectById(ids[0]), first);
    // Three, not four: the repeated id keeps its first record, and only node 3 is added.
    EXPECT_EQ(manager->pendingCount(), 3u);
    queuePositions({0, 1});
    EXPECT_EQ(queuedIds().size(), 2u);
    EXPECT_EQ(manager->pendingCount(), 1u);
    EXPECT_EQ(manager->pendingObject(ids[0]), nullptr);

    // Taken out, then asked for again: a record of its own, read afresh.
    manager->loadObjectsById(ids, 1, nullptr);
    ReflectedObject* fresh = manager->pendingObjectIfReady(ids[0]);
    ASSERT_NE(fresh, nullptr);
    // The first object is still alive in the queue, so its address cannot have been reused and a
    // different pointer proves a new object.
    EXPECT_NE(fresh, first);
    EXPECT_EQ(static_cast<FileNode*>(fresh)->value, 10);
    EXPECT_EQ(manager->pendingCount(), 2u);
    manager->integrateAllPendingNow();
    EXPECT_EQ(manager->pendingCount(), 0u);
    EXPECT_EQ(resolveInstanceIdLocked(ids[0], true), fresh);
}

// Enough records taken out to squeeze the table: the rest move, and are
// still found by id and by their batch's positions (with and without a range of ids).
TEST_F(BatchQueueTest, RecordsLeftAfterASqueezeAreFoundByIdAndPosition) {
    // Every sixth of 6000 records stays, so 5000 are taken out and 1000 are left to be found
    // again.
    constexpr int32_t kCount = 6000;
    for (bool useRange : {false, true}) {
        SCOPED_TRACE(useRange);
        const char* path = useRange ? "ranged" : "big";
        addFile(path, nodeFile(17, false, kCount));
        std::vector<InstanceId> ids(kCount);
        std::vector<int64_t> pathIds(kCount);
        for (int32_t i = 0; i < kCount; ++i) pathIds[i] = i + 1;
        ASSERT_EQ(manager->loadFileObjects(path, pathIds.data(), ids.data(), kCount, useRange, nullptr), 0);
        // Every sixth stays: the others are taken out by id.
        std::vector<InstanceId> taken;
        std::vector<int32_t> rest;
        for (int32_t i = 0; i < kCount; ++i) {
            if (i % 6 == 0) {
                rest.push_back(i);
            } else {
                taken.push_back(ids[i]);
            }
        }
        manager->queuePendingObjects(taken.data(), static_cast<int32_t>(taken.size()), queue);
        ASSERT_EQ(manager->pendingCount(), rest.size());
        for (int32_t i : rest) {
            auto* node = static_cast<FileNode*>(manager->pendingObjectIfReady(ids[i]));
            ASSERT_NE(node, nullptr) << i;
            // Index i holds path id i + 1: the record at index 6 is node 7 with value 70. A
            // look-up that landed on a moved neighbour would show another value.
            EXPECT_EQ(node->value, 10 * (i + 1));
        }
        EXPECT_EQ(manager->pendingObject(ids[1]), nullptr);
        // The positions were given out before the table was squeezed, and they still have to lead
        // to the right records in their new places.
        manager->queueBatchObjects(rest.data(), static_cast<int32_t>(rest.size()), queue);
        const std::vector<InstanceId> queued = queuedIds();
        EXPECT_EQ(queued.size(), static_cast<size_t>(kCount));
        // The ids are sorted, so equal ones would be neighbours. Together with the count of 6000
        // this shows that each object was queued exactly once.
        EXPECT_EQ(std::adjacent_find(queued.begin(), queued.end()), queued.end());
        EXPECT_EQ(manager->pendingCount(), 0u);
        deleteQueued();
    }
}

// Records of a range batch left pending when the next range batch starts are
// still found, dense or sparse path ids alike.
TEST_F(BatchQueueTest, RecordsOfAnEarlierRangeStayFindable) {
    // The dense ids have no gaps, while the sparse ones leave most of the span from 1 to 5000
    // unused.
    const struct {
        const char* name;
        std::vector<int64_t> pathIds;
    } cases[] = {{"dense", {1, 2, 3}}, {"sparse", {1, 3, 5000}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<InstanceId> all;
        std::vector<int32_t> values;
        // The first file's range batch is left pending while the second one runs, so both sets of
        // three have to be found among 6 records.
        for (const char* suffix : {"-first", "-second"}) {
            const std::string path = std::string(c.name) + suffix;
            ObjectFileWriter writer;
            const int32_t type = writer.addType(kFileNodeId);
            // Each node's value is its own path id, which ties every record found later to the
            // object it was read from.
            for (int64_t pathId : c.pathIds) writer.addObject(pathId, type, nodeBytes(static_cast<int32_t>(pathId)));
            addFile(path, writer);
            std::vector<InstanceId> ids(c.pathIds.size());
            ASSERT_EQ(manager->loadFileObjects(path.c_str(), c.pathIds.data(), ids.data(),
                                               static_cast<int32_t>(ids.size()), true, nullptr),
                      0);
            for (size_t i = 0; i < ids.size(); ++i) {
                all.push_back(ids[i]);
                values.push_back(static_cast<int32_t>(c.pathIds[i]));
            }
        }
        ASSERT_EQ(manager->pendingCount(), all.size());
        for (size_t i = 0; i < all.size(); ++i) {
            auto* node = static_cast<FileNode*>(manager->pendingObjectIfReady(all[i]));
            ASSERT_NE(node, nullptr) << i;
            EXPECT_EQ(node->value, values[i]);
        }
        // Taken by id and not by position, because positions refer only to the latest batch and
        // half of these records belong to the one before.
        manager->queuePendingObjects(all.data(), static_cast<int32_t>(all.size()), queue);
        EXPECT_EQ(queuedIds().size(), all.size());
        EXPECT_EQ(manager->pendingCount(), 0u);
        deleteQueued();
    }
}

}  // namespace
}  // namespace engine::test
