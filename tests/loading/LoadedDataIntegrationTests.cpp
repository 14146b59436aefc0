/*
 * Tests how loaded data waiting in two rings is turned into registered objects within a time
 * budget. A test puts objects into the fake manager's pending table, lists them in the id ring or
 * the upload ring and calls integrateLoadedData, whose answer tells whether both rings were
 * emptied. An unfinished upload or a locked pending table ends the call with the entries still
 * waiting. The clock moves only by the set-up time the test chooses for each object, so the number
 * of objects per call is exact.
 */
#include "loading/LoadedDataIntegration.h"

#include <gtest/gtest.h>

#include "loading/LoadingTestHelpers.h"
#include "loading/PendingUploadQueries.h"

namespace engine::test {
namespace {

// Uploads whose record is in `finished` are done; every other one still runs.
class FakeUploads : public PendingUploadQueries {
public:
    PendingUpload getPendingUpload(ReflectedObject*) override { return {}; }
    // Compares addresses only. Until a test sets `finished`, no real record counts as done.
    bool isOtherFence(const void* record, int32_t) override {
        ++fenceQueries;
        return record == finished;
    }
    void applyUploadSettings() override {}
    const void* finished = nullptr;
    int32_t fenceQueries = 0;
};

class LoadedDataIntegrationTest : public LoadingFixture {
protected:
    void SetUp() override {
        LoadingFixture::SetUp();
        installPendingUploadQueries(&uploads);
    }
    void TearDown() override {
        // The uploads object belongs to the fixture, so it is taken out of use before the fixture
        // goes away.
        installPendingUploadQueries(nullptr);
        LoadingFixture::TearDown();
    }

    // Makes a pending object of the plain class under `id` and lists it in the id ring.
    void pendingInIdRing(InstanceId id) {
        // The object isn't registered yet; integratePendingObject does that later. The table is
        // changed without its lock, so this may only be called while no other thread uses it.
        manager.pending[id] =
            createObjectOfClass(&gTestPlainAssetDescriptor, id, kMemObjectCreation, kCreateWithoutRegistering);
        rings.pushId(id);
    }

    FakeUploads uploads;
    LoadedDataRings rings;
    // Only the addresses of these two matter; their values are never read.
    int record = 0;  // an upload record
    int running = 0;  // another one
};

TEST_F(LoadedDataIntegrationTest, EmptyRingsAnswerAtOnceWithoutTheClockOrTheManager) {
    EXPECT_TRUE(integrateLoadedData(rings, 0));
    EXPECT_EQ(FakeClock::reads().load(), 0);
    EXPECT_EQ(manager.integrateCalls.load(), 0);
}

TEST_F(LoadedDataIntegrationTest, EntriesAreIntegratedUploadsFirstAndStaleIdsAreConsumedWithoutEffect) {
    uploads.finished = &record;
    manager.pending[10] =
        createObjectOfClass(&gTestFlatTextureDescriptor, 10, kMemObjectCreation, kCreateWithoutRegistering);
    pendingInIdRing(12);
    rings.pushId(14);  // integrated elsewhere already: not pending
    rings.pushUpload(UploadRingEntry{&record, 3, 10});
    EXPECT_TRUE(integrateLoadedData(rings, 5));
    EXPECT_EQ(setupLog().events(), (std::vector<std::string>{"setup 10 mode 3", "setup 12 mode 3"}));
    // Three calls but two set-ups: the entry for 14 also reaches the manager, which finds nothing
    // pending and returns before any set-up.
    EXPECT_EQ(manager.integrateCalls.load(), 3);
    EXPECT_TRUE(rings.isEmpty());
    EXPECT_NE(resolveInstanceId(12), nullptr);
}

TEST_F(LoadedDataIntegrationTest, AnUploadStillRunningEndsTheWholeSlice) {
    pendingInIdRing(12);
    rings.pushUpload(UploadRingEntry{&running, 3, 10});
    EXPECT_FALSE(integrateLoadedData(rings, 50));
    EXPECT_EQ(manager.integrateCalls.load(), 0);  // the id entry waits too
    EXPECT_NE(rings.peekUpload(), nullptr);
    EXPECT_NE(rings.peekId(), nullptr);
    uploads.finished = &running;
    EXPECT_TRUE(integrateLoadedData(rings, 50));
    // Id 10 was never made pending, so its upload entry is used up without a set-up and 12 is the
    // only event.
    EXPECT_EQ(setupLog().events(), (std::vector<std::string>{"setup 12 mode 3"}));
}

TEST_F(LoadedDataIntegrationTest, ABusyPendingTableEndsTheSliceWithNothingConsumed) {
    uploads.finished = &record;
    for (bool withUpload : {true, false}) {
        SCOPED_TRACE(withUpload);
        pendingInIdRing(12);
        // Both rings now name id 12. Whichever entry comes second finds the object already
        // integrated, so it is still set up just once.
        if (withUpload) rings.pushUpload(UploadRingEntry{&record, 3, 12});
        Latch held;
        Latch done;
        // The lock has to be held by another thread while this one tries it. `held` makes sure it
        // is taken before the call, and `done` keeps it taken until the checks are over.
        std::thread loadingThread([&] {
            manager.pendingMutex.lock();
            held.open();
            done.wait();
            manager.pendingMutex.unlock();
        });
        held.wait();
        const uint32_t uploadBytes = rings.uploadRing.usedBytes();
        const uint32_t idBytes = rings.idRing.usedBytes();
        EXPECT_FALSE(integrateLoadedData(rings, 50));
        EXPECT_EQ(rings.uploadRing.usedBytes(), uploadBytes);
        EXPECT_EQ(rings.idRing.usedBytes(), idBytes);
        EXPECT_EQ(manager.integrateCalls.load(), 0);
        done.open();
        loadingThread.join();
        EXPECT_TRUE(integrateLoadedData(rings, 50));
        EXPECT_EQ(setupLog().events(), (std::vector<std::string>{"setup 12 mode 3"}));
        // Frees the id, since the next round creates an object under 12 again.
        destroyObjectIgnoringFiles(resolveInstanceId(12));
        setupLog().clear();
        manager.integrateCalls = 0;
    }
}

TEST_F(LoadedDataIntegrationTest, TheClockIsReadBeforeEveryObjectInWholeMilliseconds) {
    // With a budget of 3 and 0.9 ms each, the clock reads 0, 0.9, 1.8 and 2.7 ms, all below 3
    // whole milliseconds, so a fourth object starts; at 3.6 ms the call stops.
    const struct {
        int32_t budget;
        double setupMilliseconds;
        int32_t integrated;
    } cases[] = {
        {0, 0.0, 0},  // no time: nothing, and false while entries wait
        {3, 1.0, 3},
        {3, 0.9, 4},  // 2.7 ms is still 2 whole milliseconds
        {1, 5.0, 1},  // one object may overrun the budget
        {50, 1.0, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.budget);
        SCOPED_TRACE(c.setupMilliseconds);
        setupLog().clear();
        manager.setupMilliseconds = c.setupMilliseconds;
        // The even ids from 2 to 20 make ten objects, so only a case that integrates ten may
        // answer true.
        for (InstanceId id = 2; id <= 20; id += 2) pendingInIdRing(id);
        EXPECT_EQ(integrateLoadedData(rings, c.budget), c.integrated == 10);
        EXPECT_EQ(static_cast<int32_t>(setupLog().events().size()), c.integrated);
        // Drain the rest for the next case.
        manager.setupMilliseconds = 0;
        EXPECT_TRUE(integrateLoadedData(rings, 1000));
        DynamicArray<ReflectedObject*> live;
        collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
        for (ReflectedObject* object : live) destroyObjectIgnoringFiles(object);
    }
}

}  // namespace
}  // namespace engine::test
