/*
 * Runs asynchronous loads against a fake object-file manager and checks what gets set up, in which
 * order, and when an operation counts as done. Several tests create an operation, hand it to the
 * shared preload queue and drive that queue from the test's thread while a loading thread reads
 * the objects. Two fakes, one for texture uploads and one for material generation, hold flags that
 * keep a load open until the test changes them. A test that creates an operation holds a reference
 * to it and releases it at the end.
 */
#include "loading/AsyncLoadOperation.h"
#include "loading/ResourceIdGroups.h"

#include <gtest/gtest.h>

#include "loading/GeneratedMaterialManager.h"
#include "loading/LoadingTestHelpers.h"
#include "loading/PendingUploadQueries.h"
#include "loading/UnloadUnusedAssetsOperation.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Textures whose instance id is in `uploading` have an upload still running.
class FakeUploads : public PendingUploadQueries {
public:
    // A listed id gets this fake as its upload record and 7 as its fence value, and the ring test
    // looks for both again in the upload entry. An unlisted object gets an empty result, which
    // stands for no upload.
    PendingUpload getPendingUpload(ReflectedObject* object) override {
        for (InstanceId id : uploading) {
            if (object->getInstanceId() == id) return PendingUpload{this, 7};
        }
        return {};
    }
    // Both arguments are ignored: one flag answers for whichever fence is asked about, so a test
    // finishes its uploads together.
    bool isOtherFence(const void*, int32_t) override { return uploadsFinished.load(); }
    void applyUploadSettings() override { settingsApplied.fetch_add(1); }
    // The uploads finish after `stepsToFinish` steps.
    void stepUploads() override {
        // fetch_add returns the count from before this step, hence the + 1. With stepsToFinish at
        // 3, the third call sees 2 + 1 >= 3 and sets the flag.
        if (steps.fetch_add(1) + 1 >= stepsToFinish) uploadsFinished = true;
    }
    // A plain vector without a lock, so the tests fill it before they queue a load and leave it
    // alone afterwards.
    std::vector<InstanceId> uploading;
    // Starts as true, so a test with no interest in uploads is not held back by them.
    std::atomic<bool> uploadsFinished{true};
    std::atomic<int32_t> settingsApplied{0};
    std::atomic<int32_t> steps{0};
    int32_t stepsToFinish = 1;
};

class FakeMaterials : public GeneratedMaterialManager {
public:
    bool hasPendingWork() override { return pendingWork.load(); }
    // Keeps the flag of each call in order, so a test can compare the first update with the last.
    void update(bool synchronous) override { updates.push_back(synchronous); }
    void incrementLoadCounter() override { loads.fetch_add(1); }
    std::atomic<bool> pendingWork{false};
    std::vector<bool> updates;
    std::atomic<int32_t> loads{0};
};

class AsyncLoadOperationTest : public LoadingFixture {
protected:
    void SetUp() override {
        LoadingFixture::SetUp();
        installPendingUploadQueries(&uploads);
        // Ids 2 and 10 share a class, so only the upload list can tell them apart. Id 8 has no
        // class here, and a load that lists it gets no object for it.
        manager.classes = {{2, &gTestFlatTextureDescriptor},
                           {4, &gTestPlainAssetDescriptor},
                           {6, &gTestMeshDescriptor},
                           {10, &gTestFlatTextureDescriptor}};
    }
    // The upload fake stays installed until the base teardown is through, so the installed pointer
    // is valid for that whole time.
    void TearDown() override {
        installGeneratedMaterialManager(nullptr);
        LoadingFixture::TearDown();
        installPendingUploadQueries(nullptr);
    }

    // The operation comes back filled but not queued, with the ids in the order given. The caller
    // owns a reference and has to release it.
    AsyncLoadOperation* makeLoad(std::initializer_list<InstanceId> ids) {
        auto* op = createAsyncOperation<AsyncLoadOperation>(kMemFiles);
        for (InstanceId id : ids) op->instanceIds().push_back(id);
        return op;
    }

    FakeUploads uploads;
};

// Calls onObjectLoaded directly, without queue or thread, and gives each case fresh rings so that
// one case cannot fill a ring for the next.
TEST_F(AsyncLoadOperationTest, LoadedObjectsAreSortedIntoTheRingsByUploadAndClass) {
    uploads.uploading = {10};
    const struct {
        const char* label;
        const ClassDescriptor* type;
        InstanceId id;
        bool idRing;
        bool uploadRing;
    } cases[] = {
        {"texture with a running upload", &gTestFlatTextureDescriptor, 10, false, true},
        {"texture", &gTestFlatTextureDescriptor, 2, true, false},
        {"mesh", &gTestMeshDescriptor, 6, true, false},
        {"other asset waits for the end of the load", &gTestPlainAssetDescriptor, 4, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        LoadedDataRings rings;
        // The object is created unregistered, which is why the loop ends with
        // deleteUnregisteredObject and not with an ordinary destroy.
        ReflectedObject* object = createObjectOfClass(c.type, c.id, kMemObjectCreation, kCreateWithoutRegistering);
        AsyncLoadOperation::onObjectLoaded(object, &rings);
        EXPECT_EQ(rings.idRing.usedBytes() != 0, c.idRing);
        EXPECT_EQ(rings.uploadRing.usedBytes() != 0, c.uploadRing);
        if (c.idRing) {
            EXPECT_EQ(*rings.peekId(), c.id);
        }
        if (c.uploadRing) {
            const UploadRingEntry* entry = rings.peekUpload();
            EXPECT_EQ(entry->uploadRecord, &uploads);
            EXPECT_EQ(entry->fenceValue, 7);
            EXPECT_EQ(entry->instanceId, c.id);
        }
        object->deleteUnregisteredObject();
    }
    // A null object, as for an id that could not be loaded, must leave both rings empty.
    LoadedDataRings rings;
    AsyncLoadOperation::onObjectLoaded(nullptr, &rings);
    EXPECT_TRUE(rings.isEmpty());
}

TEST_F(AsyncLoadOperationTest, AQueuedLoadIntegratesHeavyAssetsFirstThenTheRestInBucketOrder) {
    // Id 4 comes first in the list but is set up last, because a plain asset waits for the end of
    // the load. Ids 2 and 6 are set up in list order, and 8 yields no object.
    AsyncLoadOperation* op = makeLoad({4, 2, 8, 6});
    getPreloadQueue()->enqueue(op);
    getPreloadQueue()->completeAll();
    EXPECT_TRUE(op->isDone());
    EXPECT_EQ(manager.loadCalls.load(), 1);
    // Textures and meshes as they were read; the plain asset when the load ended.
    EXPECT_EQ(setupLog().events(), (std::vector<std::string>{"setup 2 mode 3", "setup 6 mode 3", "setup 4 mode 3"}));
    EXPECT_TRUE(op->instanceIds().empty());
    // Capacity 0 shows that the list's memory is given back, not just its size reset.
    EXPECT_EQ(op->instanceIds().capacity(), 0u);
    EXPECT_FLOAT_EQ(op->getProgress(), kAsyncOperationFinalProgress);
    const float fraction = AsyncLoadOperation::kLoadedFraction;
    // Four ids make four equal steps up to kLoadedFraction, so the id without an object still
    // counts as one. The floats are compared exactly, so these expressions must round as the
    // operation's own do.
    EXPECT_EQ(manager.progressSeen, (std::vector<float>{fraction / 4, fraction / 2, fraction * 3 / 4, fraction}));
    EXPECT_TRUE(op->rings().isEmpty());
    op->release();
}

TEST_F(AsyncLoadOperationTest, AnUploadStillRunningHoldsTheLoadBackUntilItFinishes) {
    uploads.uploading = {10};
    uploads.uploadsFinished = false;
    AsyncLoadOperation* op = makeLoad({10, 4});
    PreloadQueue* queue = getPreloadQueue();
    queue->enqueue(op);
    // Waits until the loading thread has read both objects. From then on the running upload is the
    // one thing that keeps the load open.
    while (op->getState() != kAsyncOperationBackgroundDone) {
        queue->integrateWithinBudget();
        std::this_thread::yield();
    }
    for (int i = 0; i < 3; ++i) queue->integrateWithinBudget();
    EXPECT_FALSE(op->isDone());
    // Id 4 has no upload of its own, yet it is not set up either: it waits for the end of the
    // load, which the upload of 10 delays.
    EXPECT_TRUE(setupLog().events().empty());
    EXPECT_GT(uploads.settingsApplied.load(), 0);
    uploads.uploadsFinished = true;
    queue->integrateWithinBudget();
    EXPECT_TRUE(op->isDone());
    EXPECT_EQ(setupLog().events(), (std::vector<std::string>{"setup 10 mode 3", "setup 4 mode 3"}));
    op->release();
}

// Completing at once, the main thread steps the uploads it waits for: no
// frame does while it waits.
TEST_F(AsyncLoadOperationTest, CompletingAtOnceStepsTheUploadsItWaitsFor) {
    uploads.uploading = {10};
    uploads.uploadsFinished = false;
    // The upload needs three steps, and this test never sets uploadsFinished to true itself. If
    // completeAll did not step the uploads, it would wait without end.
    uploads.stepsToFinish = 3;
    AsyncLoadOperation* op = makeLoad({10, 4});
    getPreloadQueue()->enqueue(op);
    getPreloadQueue()->completeAll();
    EXPECT_TRUE(op->isDone());
    EXPECT_GE(uploads.steps.load(), 3);
    EXPECT_EQ(setupLog().events(), (std::vector<std::string>{"setup 10 mode 3", "setup 4 mode 3"}));
    op->release();
}

TEST_F(AsyncLoadOperationTest, ProceduralMaterialWorkKeepsTheLoadOpenAndRunsInEachStep) {
    FakeMaterials materials;
    installGeneratedMaterialManager(&materials);
    materials.pendingWork = true;
    AsyncLoadOperation* op = makeLoad({2});
    PreloadQueue* queue = getPreloadQueue();
    queue->enqueue(op);
    while (op->getState() != kAsyncOperationBackgroundDone) {
        // The update must not report completion while the thread is reading, nor after it, as long
        // as pendingWork is set.
        EXPECT_FALSE(queue->update(0, 10));
        std::this_thread::yield();
    }
    EXPECT_FALSE(queue->update(0, 10));
    EXPECT_EQ(materials.loads.load(), 1);
    EXPECT_FALSE(op->integrateStep(10));
    EXPECT_FALSE(queue->update(kPreloadNoThreadSynchronous, 10));  // forcing does not skip the integration step
    EXPECT_TRUE(materials.updates.back());                          // mode bit 0 is the synchronous flag
    EXPECT_FALSE(materials.updates.front());
    // With the last obstacle gone, a single update is enough to complete the load.
    materials.pendingWork = false;
    EXPECT_TRUE(queue->update(0, 10));
    // The fake is a local variable, so it must be uninstalled before it goes out of scope.
    installGeneratedMaterialManager(nullptr);
    op->release();
}

TEST_F(AsyncLoadOperationTest, ABackgroundLoadWithoutAManagerReportsAndStillEnds) {
    installObjectFileManager(nullptr);
    AsyncLoadOperation* op = makeLoad({2});
    ReportCapture capture;
    // Runs the loading thread's part on the test's own thread, so the report has been made by the
    // time the capture is read.
    op->executeOnLoadingThread();
    EXPECT_TRUE(capture.contains("no object-file manager"));
    EXPECT_FLOAT_EQ(op->getProgress(), kAsyncOperationFinalProgress);
    op->release();
}

TEST_F(AsyncLoadOperationTest, AFolderWithoutResourcesGivesACompleteOperationThatWasNeverQueued) {
    initGlobalManagerTable();
    auto* groups = static_cast<ResourceIdGroups*>(
        createObjectOfClass(ResourceIdGroups::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    groups->resourcePaths().insert({StdString("textures"), ObjectReference{2}});
    // Object 2 depends on object 6, so loading the path must bring in both although the path names
    // just 2.
    ResourceDependencyGroup& group = groups->dependencyGroups().emplace_back();
    group.object.instanceId = 2;
    group.dependencies.push_back(ObjectReference{6});
    // Covers two ways to find nothing: no groups object at all, then a groups object that lacks
    // the path. The order matters, since the second pass leaves the groups installed for the loop
    // further down.
    for (bool withGroups : {false, true}) {
        SCOPED_TRACE(withGroups);
        setGlobalManager(12, withGroups ? groups : nullptr);
        AsyncLoadOperation* empty = loadResourcesAsync(withGroups ? "sounds" : "textures");
        EXPECT_EQ(empty->getState(), kAsyncOperationComplete);
        EXPECT_FLOAT_EQ(empty->getProgress(), kAsyncOperationFinalProgress);
        // One reference, the caller's: a queued operation would have a second one.
        EXPECT_EQ(empty->referenceCount(), 1);
        EXPECT_FALSE(getPreloadQueue()->hasWork());
        empty->release();
    }
    // The first path differs from the stored "textures" in case alone and still has to match.
    for (const char* path : {"Textures", ""}) {
        SCOPED_TRACE(path);
        setupLog().clear();
        AsyncLoadOperation* load = loadResourcesAsync(path);
        EXPECT_EQ(getPreloadQueue()->queuedCount(), 1) << "the loading thread starts only at an update";
        getPreloadQueue()->completeAll();
        EXPECT_EQ(setupLog().events(), (std::vector<std::string>{"setup 2 mode 3", "setup 6 mode 3"}));
        load->release();
        // Both objects are destroyed so that the next pass has to load and set them up again.
        for (InstanceId id : {2, 6}) {
            if (ReflectedObject* loaded = findLiveObject(id)) destroyObjectIgnoringFiles(loaded);
        }
        // Without a fresh queue, the loading thread of this pass could take the next operation
        // before queuedCount is checked.
        destroyPreloadQueue();
    }
    setGlobalManager(12, nullptr);
}

// A global, because the collector is installed as a plain function pointer and has no object to
// write to.
std::vector<int32_t> gCollections;
void recordCollection(int32_t flag) { gCollections.push_back(flag); }

TEST_F(AsyncLoadOperationTest, UnloadingUnusedAssetsReleasesIdleReadersThenCollectsWithItsFlag) {
    gCollections.clear();
    installUnusedObjectCollector(&recordCollection);
    UnloadUnusedAssetsOperation* op = queueUnloadUnusedAssets(1);
    // The caller and the queue hold one reference each. Once the queue is done, the caller's
    // remains.
    EXPECT_EQ(op->referenceCount(), 2);
    getPreloadQueue()->completeAll();
    EXPECT_EQ(manager.idleReleases.load(), 1);
    EXPECT_EQ(gCollections, (std::vector<int32_t>{1}));
    EXPECT_FLOAT_EQ(op->getProgress(), kAsyncOperationFinalProgress);
    EXPECT_EQ(op->referenceCount(), 1);
    op->release();
    installUnusedObjectCollector(nullptr);
}

}  // namespace
}  // namespace engine::test
