// The procedural manager with its worker stepped by the test (and, where
// threads matter, running on its own thread): merged requests, the queues'
// storage rule, the reply lock, the busy counters and a whole generation
// through the stand-in library.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/memory/Memory.h"
#include "core/threads/Thread.h"
#include "procedural/ProceduralTestSupport.h"
#include "procedural/manager/ProceduralMaterialManager.h"
#include "procedural/manager/WorkerGenerationSteps.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Hands out 1, 2, 3 and so on by counting before returning, so 0 is not issued as a token, and
// keeps the released ones in order. A test can then tell from the two members which tokens are
// still out.
class CountingTokens final : public ProceduralDeviceTokens {
public:
    uintptr_t acquireToken() override { return ++acquired; }
    void releaseToken(uintptr_t token) override { released.push_back(token); }
    uintptr_t acquired = 0;
    std::vector<uintptr_t> released;
};

class ManagerTest : public ProceduralTest {
protected:
    void SetUp() override {
        ProceduralTest::SetUp();
        // Passing false leaves the worker without a thread of its own: requests stay in the queue
        // until a test calls update, runWorkerBatch or one of the waits, so queue contents can be
        // checked exactly.
        manager = new ProceduralMaterialManager(false);
        manager->setDeviceTokens(&tokens);
    }
    void TearDown() override {
        // The manager was given a pointer to tokens, a fixture member that lives until after
        // TearDown, so it can still give tokens back while it is being deleted. The base fixture
        // is taken down after it, the reverse of SetUp.
        delete manager;
        ProceduralTest::TearDown();
    }
    // A material on the sample package's checker, generation mode 2 (nothing requested at set-up).
    GeneratedMaterial* checkerMaterial(int32_t mode = 2) {
        // The order of the inputs matters to the tests: colorA lands at index 0 with uid 1 and
        // size at index 1 with uid 3, and inputs[1] is read by position later. The mode has to be
        // set before finishSetup, which acts on it: with mode 1 one generation is already pending
        // when this returns.
        GeneratedMaterial* m = newMaterial("checker");
        m->package().instanceId = makePackage()->getInstanceId();
        m->outputTextures().push_back(ObjectReference{makeTextureId()});
        m->generation().generatorName = "checker";
        m->setGenerationMode(mode);
        InputRecord size = makeInput("size", kInputInt1, {2.0f});
        size.uid = 3;
        m->generation().inputs.push_back(makeInput("colorA", kInputFloat4, {1, 0, 0, 1}));
        m->generation().inputs.back().uid = 1;
        m->generation().inputs.push_back(size);
        m->finishSetup(kSetupEntityByCode);
        return m;
    }
    // Gives the material a linked instance of its generator through the stand-in.
    void link(GeneratedMaterial* m) {
        // On a material without an instance this queues a link request, not a generation. The
        // closing waitUntilIdle drains what linking set off, so a test that goes on to count
        // commands starts from a settled manager.
        m->rebuildTextures();
        manager->waitForMaterial(*m);
        // A fatal assertion returns from this helper alone: the idle wait is skipped, but the
        // calling test carries on.
        ASSERT_NE(m->generation().instance, nullptr);
        manager->waitUntilIdle();
    }
    // Counts what still sits in the request queue. A command the worker has already taken no
    // longer shows here, though pendingCommands may still include it.
    int32_t queued(int32_t kind) const {
        int32_t n = 0;
        for (const ManagerCommand& command : manager->requestQueue()) n += command.kind == kind ? 1 : 0;
        return n;
    }

    ProceduralMaterialManager* manager = nullptr;
    CountingTokens tokens;
};

TEST_F(ManagerTest, TwoRequestsBeforeTheWorkerRunsMergeIntoTheLatestState) {
    GeneratedMaterial* m = checkerMaterial();
    link(m);
    // Taken as a baseline after linking, so that the check below measures just what the two
    // rebuilds add.
    const int32_t commands = manager->pendingCommands();
    m->rebuildTextures();
    // The change falls between the two requests, so the one queued command shows which state it
    // carries: 2.0 would be the first request's, 5.0 the second's.
    m->setInputFloat("size", 5.0f);
    m->rebuildTextures();
    EXPECT_EQ(queued(kCommandGenerateMaterial), 1);
    EXPECT_EQ(manager->pendingCommands(), commands + 1);
    EXPECT_EQ(m->pendingGenerations(), 1) << "the merged request gives its count back";
    // The command's a field holds the address of a copy of the generation data, not of the
    // material's own. Index 0 is right because link() left the manager idle and the two rebuilds
    // merged into one command.
    const auto* copy = reinterpret_cast<const GenerationData*>(manager->requestQueue()[0].a);
    EXPECT_EQ(copy->inputs[1].value.components[0], 5.0f);
}

// Without a linked instance a rebuild becomes a link request. A repeat while that one is still
// queued must leave all three numbers at 1: the queued link commands, the pending commands and the
// material's pending generations.
TEST_F(ManagerTest, ASecondLinkRequestRaisesNothing) {
    GeneratedMaterial* m = checkerMaterial();
    m->rebuildTextures();
    m->rebuildTextures();
    EXPECT_EQ(queued(kCommandQueueForLinking), 1);
    EXPECT_EQ(manager->pendingCommands(), 1);
    EXPECT_EQ(m->pendingGenerations(), 1);
}

TEST_F(ManagerTest, AQueueOfUpToFortyTwoCommandsKeepsItsStorage) {
    struct Case {
        int32_t count;
        bool keeps;
    };
    // 42 and 43 sit on either side of the limit: both queues come back empty, but the longer one
    // also gives up its storage. Each case starts with a fresh queue, so no capacity carries over.
    for (const Case c : {Case{42, true}, Case{43, false}, Case{1, true}}) {
        DynamicArray<ManagerCommand> queue(kMemSmallArray);
        for (int32_t i = 0; i < c.count; ++i) queue.push_back(ManagerCommand{kCommandUnused});
        // These commands go straight into a local queue, so nothing raised the pending count for
        // them. It sinks further with each case, by 42, 43 and then 1, which is why the check is
        // relative to the value before.
        const int32_t before = manager->pendingCommands();
        manager->processCommands(queue);
        EXPECT_EQ(queue.size(), 0);
        EXPECT_EQ(queue.capacity() > 0, c.keeps) << c.count;
        EXPECT_EQ(manager->pendingCommands(), before - c.count) << "kind 4 only lowers the pending count";
    }
}

TEST_F(ManagerTest, AHeldReplyLockNeitherBlocksTheFrameNorLosesReplies) {
    GeneratedMaterial* m = checkerMaterial();
    // Set by hand, because the reply below has no request behind it. Starting at 2 leaves a count
    // of 1 after one handled reply, which tells one decrement from a reset to zero.
    m->pendingGenerations() = 2;
    manager->postReply(ManagerCommand{kCommandGenerationSkipped, static_cast<uintptr_t>(m->getInstanceId())});
    manager->lockReplies();  // as the worker would hold it
    // The lock is held by this same thread, so an update that waited for it would hang here. It
    // has to pass over the replies and leave them queued for a later frame.
    manager->update(true);
    EXPECT_EQ(m->pendingGenerations(), 2);
    EXPECT_EQ(manager->replyQueue().size(), 1);
    manager->unlockReplies();
    manager->update(true);
    EXPECT_EQ(m->pendingGenerations(), 1);
    EXPECT_EQ(manager->pendingCommands(), 0);
}

TEST_F(ManagerTest, RepliesPostedFromAnotherThreadAllArrive) {
    GeneratedMaterial* m = checkerMaterial();
    constexpr int32_t kReplies = 2000;
    // One count for each reply to come, so the loop below can reach zero only by handling them. A
    // lost reply shows up as a test that doesn't end, not as a failed check.
    m->pendingGenerations() = kReplies;
    const uintptr_t id = static_cast<uintptr_t>(m->getInstanceId());
    std::thread worker([&] {
        for (int32_t i = 0; i < kReplies; ++i) manager->postReply(ManagerCommand{kCommandGenerationSkipped, id});
    });
    while (m->pendingGenerations() > 0) manager->update(true);
    // The thread's lambda captures manager, id and the loop's limit from this scope, so it must be
    // finished before the test returns.
    worker.join();
    // One more step after the join picks up whatever is still queued. Had a reply been handled
    // twice, the loop would have ended early and the leftovers would now take the count below
    // zero.
    manager->update(true);
    EXPECT_EQ(m->pendingGenerations(), 0);
    EXPECT_EQ(manager->pendingCommands(), 0);
}

TEST_F(ManagerTest, BusyUntilTheLastUploadFramesTokenComesBack) {
    GeneratedMaterial* m = checkerMaterial();
    m->pendingGenerations() = 1;
    // The test doesn't free this block; it goes to the manager with the reply. The size word in
    // that reply, 4 | (4 << 16), is 0x40004, a 4 in each half.
    void* pixels = memAllocate(64, 16, kMemProcedural, 0, ENGINE_MEM_SITE);
    manager->postReply(ManagerCommand{kCommandTextureResultReady, static_cast<uintptr_t>(m->getInstanceId()), 5,
                                      reinterpret_cast<uintptr_t>(pixels), 4 | (4 << 16), 1});
    // This step does the upload and gives the generation's count back, but it also takes token 1.
    // From here the token alone keeps the manager busy, so zero pending generations and uploads
    // don't yet mean idle.
    manager->update(true);
    EXPECT_EQ(manager->pendingUploads(), 0);
    EXPECT_EQ(m->pendingGenerations(), 0);
    EXPECT_EQ(tokens.acquired, 1u);
    EXPECT_TRUE(manager->isBusy());
    EXPECT_TRUE(getGeneratedMaterialManager()->hasPendingWork()) << "the preload queue keeps waiting";
    manager->update(true);  // hands the token's release to the worker
    EXPECT_TRUE(manager->isBusy());
    // The release runs on the worker's side. The second update merely queued it, so the manager
    // turns idle only once this batch has been stepped.
    manager->runWorkerBatch();
    EXPECT_EQ(tokens.released, (std::vector<uintptr_t>{1}));
    EXPECT_FALSE(manager->isBusy());
    EXPECT_FALSE(getGeneratedMaterialManager()->hasPendingWork());
}

TEST_F(ManagerTest, AGenerationLinksRunsAndUploadsIntoTheTexture) {
    GeneratedMaterial* m = checkerMaterial(1);
    EXPECT_EQ(m->pendingGenerations(), 1);
    EXPECT_EQ(queued(kCommandQueueForLinking), 1);
    // Ends once the material's pending count is back to zero, which covers the link as well as the
    // generation that follows. The upload's token can still be out then, hence the separate
    // waitUntilIdle before the busy and token checks.
    manager->waitForMaterial(*m);
    EXPECT_EQ(m->pendingGenerations(), 0);
    ASSERT_NE(m->generation().instance, nullptr);
    // The position in the material's list and the library's index differ: size is the second input
    // here, yet index 2 in the linked program. Linking fills in the latter.
    EXPECT_EQ(m->generation().inputs[1].libraryIndex, 2u) << "the size input's index in the checker";
    EXPECT_EQ(m->generation().outputs[0].key(), kSampleOutputId);
    EXPECT_NE(OutputRecord::lowWord(m->generation().outputs[0].uid), 0u) << "the linked program's output id";
    manager->waitUntilIdle();
    EXPECT_FALSE(manager->isBusy());
    EXPECT_EQ(tokens.released.size(), 1u);
    GeneratedTexture* texture = OutputRecord::texture(m->generation().outputs[0]);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->outputRecord().state, kOutputStateGenerated) << "the frame step uploaded the image";
    EXPECT_TRUE(texture->holdsGeneratedData());
}

TEST_F(ManagerTest, AnUnlinkablePackageIsReportedAndTheMaterialIsNotWaitedForEver) {
    GeneratedMaterial* m = checkerMaterial();
    // Renamed after set-up, which requested nothing in mode 2, so the rebuild below is the first
    // to ask for a link and it asks for a generator the package lacks.
    m->generation().generatorName = "missing";
    ReportCapture capture;
    m->rebuildTextures();
    // The failed link must still send a reply that lowers the pending count; without one this wait
    // would go on for ever.
    manager->waitForMaterial(*m);
    EXPECT_TRUE(m->isBroken()) << "the failed link comes back broken, and the wait ended";
    EXPECT_TRUE(capture.contains("Linking generator 'missing' failed"));
}

TEST_F(ManagerTest, AHandleReleasedWhileTheWorkerRunsIsQueuedForIt) {
    GeneratedMaterial* m = checkerMaterial();
    m->rebuildTextures();
    // Hands the queued link request to the worker. With no thread to run it, the worker stays busy
    // until the test waits, which holds the moment this test needs without any timing.
    manager->update(true);
    ASSERT_TRUE(manager->workerBusy());
    genlib::GeneratorHandle handle = nullptr;
    const std::vector<uint8_t> sample = genpackage::samplePackage();
    genlib::PackageContents contents;
    ASSERT_EQ(genlib::readGeneratorPackage(sample.data(), sample.size(), &contents), 0);
    // Cuts the package down to its first generator before it is written out again, so the instance
    // made below comes from a package with a single program.
    contents.generators.resize(1);
    const std::vector<uint8_t> one = genlib::writeGeneratorPackage(contents);
    ASSERT_EQ(genlib::createGeneratorInstance(&handle, manager->context(), one.data(), one.size(), 0), 0);
    // The handle now belongs to the manager, and the test must not destroy it as well. While the
    // worker is busy it becomes a command behind the worker's batch, and the idle wait below
    // carries it out.
    manager->releaseHandle(handle);
    EXPECT_EQ(queued(kCommandReleaseHandle), 1);
    manager->waitUntilIdle();
    EXPECT_EQ(manager->pendingCommands(), 0);
}

TEST_F(ManagerTest, AnimatedMaterialsJoinOnceAndLeaveWhenDestroyed) {
    GeneratedMaterial* m = checkerMaterial();
    // The flag is set directly, so the material joins the list through the two explicit calls. The
    // second must find it already there, and its destruction must take it out, as nothing here
    // removes it by hand.
    m->generation().flags |= kGenerationAnimated;
    manager->addAnimatedMaterial(*m);
    manager->addAnimatedMaterial(*m);
    EXPECT_EQ(manager->animatedMaterials().size(), 1u);
    destroyObjectIgnoringFiles(m);
    EXPECT_TRUE(manager->animatedMaterials().empty());
}

// Holds no manager: each test creates its own, before setUpChecker, because finishSetup requests a
// generation right away and that request needs a manager to go to. Each test also deletes it.
class ThreadedManagerTest : public ProceduralTest {
protected:
    // The sample checker, set up with its default mode: a generation is requested.
    GeneratedMaterial* setUpChecker() {
        GeneratedMaterial* m = newMaterial("checker");
        m->package().instanceId = makePackage()->getInstanceId();
        m->outputTextures().push_back(ObjectReference{makeTextureId()});
        m->generation().generatorName = "checker";
        m->finishSetup(kSetupEntityByCode);
        return m;
    }
};

TEST_F(ThreadedManagerTest, TheWorkerThreadGeneratesAndStopsCleanly) {
    auto* manager = new ProceduralMaterialManager(true);
    GeneratedMaterial* m = setUpChecker();
    manager->waitForMaterial(*m);
    EXPECT_EQ(m->pendingGenerations(), 0);
    EXPECT_NE(m->generation().instance, nullptr);
    // Work still queued at destruction: the worker stops, nothing hangs.
    m->setInputFloat("size", 3.0f);
    m->rebuildTextures();
    // Passes the new request on just before the delete, so the destructor may meet its worker idle
    // or in the middle of a batch. Both must end in a stopped thread.
    manager->update(true);
    delete manager;
    EXPECT_EQ(getGeneratedMaterialManager(), nullptr);
}

bool refuseThreadCreation(platform::ThreadEntry, void*, uint32_t, platform::ThreadHandle*, uint32_t*) { return false; }

// A worker thread the system refuses: reported, and the frame steps alone
// (no test stepping the worker) link, compute and upload, so a load that
// waits for the manager ends.
TEST_F(ThreadedManagerTest, WithoutItsThreadTheWorkerRunsInTheFrameStep) {
    ThreadSystemCalls refusing;
    refusing.createThread = &refuseThreadCreation;
    // The table has to be in place before the constructor tries to start the thread, and is taken
    // out right after it: refusing is a local, and later threads should start normally.
    setThreadSystemCalls(&refusing);
    ReportCapture capture;
    auto* manager = new ProceduralMaterialManager(true);
    setThreadSystemCalls(nullptr);
    EXPECT_TRUE(manager->runsWorkerOnMainThread());
    EXPECT_TRUE(capture.contains("The procedural worker did not start"));
    GeneratedMaterial* m = setUpChecker();
    ASSERT_TRUE(manager->isBusy());
    int32_t frames = 0;
    // Nothing but update drives the work here, with no wait call to help. The limit of 20 frames
    // turns a manager that stays busy into a failed check instead of an endless loop.
    for (; frames < 20 && manager->isBusy(); ++frames) manager->update(false);
    EXPECT_FALSE(manager->isBusy()) << "still busy after " << frames << " frame steps";
    EXPECT_EQ(m->pendingGenerations(), 0);
    GeneratedTexture* texture = OutputRecord::texture(m->generation().outputs[0]);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->outputRecord().state, kOutputStateGenerated);
    delete manager;
}

// The library's steps are one object for the whole process: what they keep
// for a manager (the outputs in flight) goes with the manager, so nothing of
// it is left for the exit to free after the allocator has gone.
TEST_F(ThreadedManagerTest, TheOutputsInFlightGoWithTheManager) {
    auto* manager = new ProceduralMaterialManager(true);
    GeneratedMaterial* m = setUpChecker();
    manager->waitForMaterial(*m);
    manager->waitUntilIdle();
    // Checked while the manager is idle, so the entry is one that outlasts its generation and not
    // one caught halfway. It also gives the empty check after the delete something to prove.
    EXPECT_FALSE(getLibraryWorkerSteps()->outputsInFlight().empty()) << "a computed output stays in flight";
    delete manager;
    EXPECT_TRUE(getLibraryWorkerSteps()->outputsInFlight().empty());
    EXPECT_TRUE(getLibraryWorkerSteps()->generationResults().empty());
}

}  // namespace
}  // namespace engine::test
