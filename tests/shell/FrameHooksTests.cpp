/*
 * Checks what one engine frame does, using a device and a display manager that write their calls
 * to a shared log, and a clock that moves when slept on or when a test moves it. The earlier tests
 * call the hook functions directly; the later fixtures install the hook table, run whole frames
 * and then read the log, counters and flags. Each fixture extends the one before, so base set-up
 * runs first and base tear-down last. The log, the table and the engine settings are process-wide,
 * so a measured step starts from a cleared log and tear-down puts the settings back.
 */
#include "shell/FrameHooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/input/InputEventQueue.h"
#include "app/input/InputFeed.h"
#include "app/input/KeyNames.h"
#include "app/settings/QualitySettings.h"
#include "app/time/TimeKeeper.h"
#include "capture/Screenshot.h"
#include "core/log/CallbackHub.h"
#include "core/services/ServiceSlots.h"
#include "drawing/nodes/RendererRegistry.h"
#include "files/vfs/FileSystem.h"
#include "gfx/meshes/GeometryBufferFrame.h"
#include "loading/DeferredCallQueue.h"
#include "loading/PreloadQueue.h"
#include "net/session/NetSessionManager.h"
#include "objects/model/GlobalManagerTable.h"
#include "render/CameraManager.h"
#include "render/RenderLoop.h"
#include "shell/LifecycleTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using Log = std::vector<std::string>;

// Answers presence alone: neither the position nor the number of occurrences counts. Tests that
// care about order compare the whole log instead.
bool logged(const std::string& entry) {
    return std::find(callLog().begin(), callLog().end(), entry) != callLog().end();
}

// The module hooks and slot 87 log their calls; the overlay hook also logs
// whether sRGB writes are on while it runs.
void installLoggingModuleHooks() {
    OptionalModuleHooks& hooks = getOptionalModuleHooks();
    hooks.preRenderHookA = [] { logCall("pre-render A"); };
    hooks.preRenderHookB = [] { logCall("pre-render B"); };
    hooks.preRenderHookC = [] { logCall("pre-render C"); };
    hooks.preRenderHookD = [] { logCall("pre-render D"); };
    hooks.lateFrameHook = [] { logCall("late frame"); };
    hooks.afterScheduledCallsHook = [] { logCall("after scheduled calls"); };
    hooks.afterRenderTargetReleaseHook = [] { logCall("after render-target release"); };
    hooks.afterCamerasHook = [](int32_t display) {
        logCall("after cameras " + std::to_string(display));
        // A value other than the 0 that callAfterCamerasHook gives with no hook set, so a test can
        // tell that the hook's own answer was passed back.
        return 7;
    };
    hooks.overlayHook = [](int32_t display) {
        // Reads the state at the moment of the call, which shows whether the caller switched sRGB
        // writes off before the overlay and not merely at some point in the frame. A device must
        // be current here.
        const bool srgb = getCurrentGraphicsDevice()->getSrgbWrite();
        logCall("overlay " + std::to_string(display) + (srgb ? " srgb on" : " srgb off"));
    };
}

class FrameHooksTest : public FrameHooksFixture {
protected:
    void SetUp() override {
        // The base comes first because it makes the recording device and display manager current
        // before the render loop module starts.
        FrameHooksFixture::SetUp();
        startRenderLoopModule();
        quality.resetToDefaults();
        keeper.resetToDefaults();
        keeper.reset(true);
    }
    void TearDown() override {
        // The slots hold plain pointers to members of this fixture, so they are emptied before the
        // fixture object is destroyed and a later test cannot reach them.
        setGlobalManager(kQualityLevelManagerSlot, nullptr);
        setGlobalManager(kTimeKeeperSlot, nullptr);
        setFramePacingHookInterface(nullptr);
        setStereoDisplayInterface(nullptr);
        destroyDeferredCallQueue();
        destroyPreloadQueue();
        stopRenderLoopModule();
        releaseRendererRegistry();
        // Runs last, since it takes away the current device, the display manager and the clock;
        // the queues, the render loop and the registry above are released while those are still in
        // place.
        FrameHooksFixture::TearDown();
    }

    // Puts the fixture's own manager in the slot. A test that skips this call runs without quality
    // levels, a case the pacing code handles separately.
    void useQualityLevels(int32_t vSyncCount) {
        quality.setVSyncCount(vSyncCount);
        setGlobalManager(kQualityLevelManagerSlot, &quality);
    }

    QualityLevelManager quality{kMemManagers, 0};
    TimeKeeper keeper{kMemManagers, 0};
};

// Walks choosePacedFrameRate through its choices. With vertical sync on, a count within the
// device's limit leaves the waiting to the device; a higher count makes the engine pace at refresh
// rate / count. With the count at 0, or without quality levels, the target rate decides, and a
// target of 0 or below gives -1, meaning no limit.
TEST_F(FrameHooksTest, ThePacingRateComesFromVerticalSyncRefreshOrTargetRate) {
    // Marks rows where the function must return false. It differs from -1, which is a real result
    // of the function, and no row expects it as a rate.
    constexpr float kDeviceWaits = -100.0f;
    constexpr int32_t kNoQualityLevels = -1;
    const struct {
        const char* name;
        int32_t vSyncCount;  // kNoQualityLevels: no quality-level manager
        int32_t deviceKind;
        int32_t deviceLimit;  // the capability record's vertical-sync limit
        bool fullScreen;
        bool kind2Override;
        int32_t refreshRate;
        int32_t targetRate;
        // Two rows worked through: count 2 on limit 1 at 144 Hz expects 144 / 2 = 72. Kind 1 in a
        // window has its limit of 2 cut to 1, so count 2 at 100 Hz expects 100 / 2 = 50, while
        // full screen keeps the limit of 2 and leaves the wait to the device.
        float expected;  // kDeviceWaits: no wait of the engine's own
    } cases[] = {
        {"no quality levels, target 0: no limit", kNoQualityLevels, 4, 0, false, false, 60, 0, -1.0f},
        {"vSync 0, negative target: no limit", 0, 4, 0, false, false, 60, -5, -1.0f},
        {"vSync 0: the target rate", 0, 4, 1, false, false, 60, 30, 30.0f},
        {"a target at the maximum is kept", 0, 4, 0, false, false, 60, 1000, 1000.0f},
        {"a target above the maximum is capped", 0, 4, 0, false, false, 60, 5000, kCappedPacedFrameRate},
        {"vSync 1 on a device that waits for 1", 1, 4, 1, false, false, 0, 30, kDeviceWaits},
        {"vSync 2 on limit 1 without a refresh rate", 2, 4, 1, false, false, 0, 30, 30.0f},
        {"vSync 2 on limit 1 at 144 Hz", 2, 4, 1, false, false, 144, 30, 72.0f},
        {"vSync 1 on limit 0 at 75 Hz", 1, 4, 0, false, false, 75, 30, 75.0f},
        {"kind 1 windowed waits for at most 1", 2, 1, 2, false, false, 100, 0, 50.0f},
        {"kind 1 full screen has the whole limit", 2, 1, 2, true, false, 100, 0, kDeviceWaits},
        {"kind 2 with its override waits for none", 1, 2, 2, false, true, 90, 0, 90.0f},
        {"kind 2 without the override", 1, 2, 2, false, false, 90, 0, kDeviceWaits},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The kind is fixed when a device is constructed, so each row needs a device of its own
        // instead of the fixture's.
        RecordingDevice rowDevice(row.deviceKind);
        setCurrentGraphicsDevice(&rowDevice);
        getGpuCaps()->maxVSyncCount = row.deviceLimit;
        if (row.vSyncCount == kNoQualityLevels) {
            // Rows share one fixture, so the slot is emptied explicitly; otherwise the manager of
            // an earlier row would still be found.
            setGlobalManager(kQualityLevelManagerSlot, nullptr);
        } else {
            useQualityLevels(row.vSyncCount);
        }
        display.fullScreen = row.fullScreen;
        display.refreshRate = row.refreshRate;
        setKind2VSyncOverride(row.kind2Override);
        setTargetFrameRate(row.targetRate);

        float rate = 0;
        const bool engineWaits = choosePacedFrameRate(&rate);
        if (row.expected == kDeviceWaits) {
            EXPECT_FALSE(engineWaits);
        } else {
            ASSERT_TRUE(engineWaits);
            EXPECT_FLOAT_EQ(rate, row.expected);
        }
        // The row's device ends with this iteration, so the fixture's device is made current again
        // before that pointer goes stale.
        setCurrentGraphicsDevice(&device);
    }
}

// Measures from one paceFrame call to the next on the manual clock, where a sleep adds exactly the
// time asked for. The expected span includes the frame's own work: at target 50 it is 0.02 s less
// the margin, of which 0.001 s is work and the rest is sleep.
TEST_F(FrameHooksTest, PacingWaitsOneFrameTimeOfTheChosenRateThenAdvancesTheTimeKeeper) {
    setGlobalManager(kTimeKeeperSlot, &keeper);
    getGpuCaps()->maxVSyncCount = 1;
    const struct {
        const char* name;
        int32_t vSyncCount;
        int32_t targetRate;
        // A value of 0.001 means the engine added no wait and the work alone passed. The first row
        // has no refresh rate from the display and expects 60 / 2 = 30 frames a second.
        double expectedWait;  // seconds from one frame's mark to the next
    } cases[] = {
        {"vSync 2 on limit 1 at the default 60 Hz", 2, 0, 1.0 / 30.0 - kFramePacingMargin},
        {"vSync 1 on limit 1: the device waits", 1, 20, 0.001},
        {"no vertical sync, target 50", 0, 50, 1.0 / 50.0 - kFramePacingMargin},
        {"no vertical sync, no target", 0, 0, 0.001},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        useQualityLevels(row.vSyncCount);
        setTargetFrameRate(row.targetRate);
        // This first call sets the mark that the second one measures from, so the time left over
        // from the previous row does not enter the result.
        paceFrame();
        const double mark = clock.now;
        // Read after the first call, so the check below sees the advance of the second call alone.
        const int32_t frames = keeper.frameCount();
        clock.now += 0.001;  // the frame's own work
        paceFrame();
        EXPECT_NEAR(clock.now - mark, row.expectedWait, 1e-9);
        EXPECT_EQ(keeper.frameCount(), frames + 1);
    }
}

// Refuses both queries by default. The test turns on the fallback alone to show that one agreeing
// answer is enough for the frame to go on.
struct RefusingPacing final : FramePacingHookInterface {
    bool allowsPacing() override { return first; }
    bool allowsPacingFallback() override { return fallback; }
    bool first = false;
    bool fallback = false;
};

struct SelfPacingStereo final : StereoDisplayInterface {
    void onPresentationSettingsChanged() override {}
    bool pacesItself() override { return true; }
};

TEST_F(FrameHooksTest, APacingServiceMayStopTheFrameAndAStereoDisplayMayPaceItself) {
    setGlobalManager(kTimeKeeperSlot, &keeper);
    // A target of 10 asks for about 0.1 s per frame. After only 0.001 s of work a wait would be
    // plainly visible on the clock, so an unmoved clock proves that pacing was skipped.
    setTargetFrameRate(10);
    paceFrame();
    const int32_t frames = keeper.frameCount();

    RefusingPacing pacing;
    setFramePacingHookInterface(&pacing);
    const double before = clock.now;
    paceFrame();
    EXPECT_EQ(keeper.frameCount(), frames) << "neither query allowed the frame: time stays";
    EXPECT_EQ(clock.now, before);

    pacing.fallback = true;
    // The pacing service stays installed with its fallback allowed, so this part covers both
    // interfaces together: the frame may proceed, the wait is left to the stereo display, and time
    // still advances.
    SelfPacingStereo stereo;
    setStereoDisplayInterface(&stereo);
    clock.now += 0.001;
    const double start = clock.now;
    paceFrame();
    EXPECT_EQ(clock.now, start) << "the stereo display paces: no wait";
    EXPECT_EQ(keeper.frameCount(), frames + 1);
}

// The warm-up before the first frame draws what the frame's cameras draw and
// waits for it, but shows nothing, runs no overlay or module hook, leaves no
// display pass open and does not move the frame's time.
TEST_F(FrameHooksTest, TheFirstFrameWarmUpRendersTheActiveDisplaysOnceWithoutPresentingOrMovingTime) {
    struct Case {
        const char* name;
        bool rendering;
        bool batch;
        bool deviceReady;
        bool rendered;
        // The exact expected log, in order. Display 1 is inactive and so is missing between 0 and
        // 2, and the closing select 0 returns to the first display. The lost device shows one
        // recovery attempt and nothing after it.
        Log log;
    };
    const Case cases[] = {
        {"rendering", true, false, true, true,
         {"begin frame", "select 0", "display 0", "select 2", "display 2", "finish rendering", "end frame",
          "select 0"}},
        {"rendering off", false, false, true, false, {}},
        {"batch mode", true, true, true, false, {}},
        {"device lost for good", true, false, false, false, {"recover"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        installLoggingModuleHooks();
        fakeWindowing().displayCount = 3;
        fakeWindowing().inactiveDisplays = {1};
        setRenderingEnabled(c.rendering);
        setBatchMode(c.batch);
        // One invalid answer is enough for the lost-device row, because recovery is refused and
        // the count therefore never goes down.
        device.invalidFor = c.deviceReady ? 0 : 1;
        device.recovers = false;
        setPresentedSinceRebind(false);
        const int32_t frames = keeper.frameCount();
        const int32_t prepared = getCameraManager()->preparedFrameCount();
        // Cleared after the row's settings are made, so that the comparison covers the warm-up
        // call alone.
        callLog().clear();
        ReportCapture reports;
        EXPECT_EQ(warmUpFirstFrame(), c.rendered);
        EXPECT_EQ(callLog(), c.log);
        EXPECT_FALSE(device.insideFrame()) << "the first frame opens its own display pass";
        EXPECT_FALSE(presentedSinceRebind()) << "nothing was shown";
        EXPECT_EQ(keeper.frameCount(), frames) << "the frame's time stays";
        // The camera manager outlives a row, so the check is on the difference: one prepared frame
        // for the two active displays together, or none when the warm-up was refused.
        EXPECT_EQ(getCameraManager()->preparedFrameCount(), prepared + (c.rendered ? 1 : 0));
        setRenderingEnabled(true);
        setBatchMode(false);
        device.invalidFor = 0;
        device.recovers = true;
    }
}

// Both active displays are drawn before a single present. Overlays see sRGB writes off although
// the device had them on, and the earlier state returns afterwards.
TEST_F(FrameHooksTest, TheDisplayLoopRendersEachActiveDisplayWithOverlaysOutsideSrgbWrites) {
    installLoggingModuleHooks();
    fakeWindowing().displayCount = 3;
    fakeWindowing().inactiveDisplays = {1};
    device.setSrgbWrite(true);
    EXPECT_TRUE(renderAndPresentDisplays(0, false));
    EXPECT_EQ(callLog(), (Log{"begin frame", "select 0", "display 0", "after cameras 0", "overlay 0 srgb off",
                              "select 2", "display 2", "after cameras 2", "overlay 2 srgb off", "present",
                              "select 0"}));
    EXPECT_TRUE(device.getSrgbWrite()) << "restored after the overlays";
    EXPECT_TRUE(presentedSinceRebind());
    EXPECT_EQ(getCameraManager()->preparedFrameCount(), 1);

    // The second round starts with sRGB writes off, which shows that the saved value is put back
    // and not simply switched on. It also relies on the first round presenting without ending the
    // display pass.
    device.setSrgbWrite(false);
    callLog().clear();
    EXPECT_TRUE(renderAndPresentDisplays(0, false)) << "the display pass is still open";
    EXPECT_FALSE(logged("begin frame"));
    EXPECT_FALSE(device.getSrgbWrite());
}

// The cameras run once for the display, but the overlay hook runs twice, with eye 1 selected in
// between. Eye 0 is selected again before the present, and sRGB writes stay off for both overlays.
TEST_F(FrameHooksTest, AStereoDisplayDrawsItsOverlaysOncePerEye) {
    installLoggingModuleHooks();
    display.stereo = true;
    device.setSrgbWrite(true);
    renderAndPresentDisplays(0, false);
    EXPECT_EQ(callLog(), (Log{"begin frame", "select 0", "display 0", "after cameras 0", "overlay 0 srgb off",
                              "eye 1", "overlay 0 srgb off", "eye 0", "present", "select 0"}));
    EXPECT_TRUE(device.getSrgbWrite());
}

TEST_F(FrameHooksTest, PresentingAdvancesTheGeometryFrameForADeviceThatPresentsLate) {
    const struct {
        const char* name;
        bool presentsLate;
        bool unflushed;
        bool finish;
    } cases[] = {
        {"presents early", false, false, false},
        {"presents late, nothing unflushed", true, false, false},
        {"presents late with unflushed work", true, true, false},
        {"finishing the pass", false, false, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        callLog().clear();
        device.presentsLate = row.presentsLate;
        device.unflushedWork = row.unflushed;
        setPresentedSinceRebind(false);
        // Must be read before presentFrame, because the device is told the number as it stood
        // before the advance.
        const int32_t next = geometryBufferFrameNumber();  // the number before the advance
        presentFrame(row.finish);
        // Built in the order the calls must come: present, then the flush of leftover work, then
        // the frame number, and last the steps that close the pass. The device that presents early
        // gets no frame number here.
        Log expected = {"present"};
        if (row.unflushed) expected.push_back("flush");
        if (row.presentsLate) expected.push_back("frame number " + std::to_string(next));
        if (row.finish) expected.insert(expected.end(), {"end frame", "reset output 0", "display target none"});
        EXPECT_EQ(callLog(), expected);
        EXPECT_EQ(presentedSinceRebind(), !row.finish) << "finishing rebinds, which clears the flag";
    }
}

TEST_F(FrameHooksTest, ADeviceThatCannotBeRecoveredIsReportedAndNothingIsRendered) {
    // Each successful recovery lowers the count by one, so 2 invalid answers take two recoveries
    // (2, 1, 0) before the device counts as ready.
    device.invalidFor = 2;
    EXPECT_TRUE(waitForDeviceReady());
    EXPECT_EQ(callLog(), (Log{"recover", "recover"}));

    callLog().clear();
    device.invalidFor = 1;
    // With recovery refused the loop has to stop after a single attempt; trying again would never
    // end, since the count stays at 1.
    device.recovers = false;
    ReportCapture capture;
    EXPECT_FALSE(renderAndPresentDisplays(0, true));
    EXPECT_EQ(callLog(), Log{"recover"});
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.contains("could not be recovered"));

    // Having no device at all also counts as not ready, and must return false without touching a
    // device.
    setCurrentGraphicsDevice(nullptr);
    EXPECT_FALSE(waitForDeviceReady());
}

TEST_F(FrameHooksTest, TheModuleHookPairsAndDisplayHooksCallWhatIsSet) {
    // No hooks are set yet, so these calls must pass over the empty entries: nothing is logged and
    // the cameras hook answers 0.
    runOptionalFrameHookPair();
    runSecondOptionalFrameHookPair();
    EXPECT_EQ(callAfterCamerasHook(3), 0);
    callOverlayHook(3);
    EXPECT_TRUE(callLog().empty());

    installLoggingModuleHooks();
    runOptionalFrameHookPair();
    runSecondOptionalFrameHookPair();
    EXPECT_EQ(callAfterCamerasHook(3), 7);
    EXPECT_EQ(callLog(), (Log{"pre-render A", "pre-render B", "pre-render C", "pre-render D", "after cameras 3"}));
}

TEST_F(FrameHooksTest, InstallingFillsTheApplicationLayersSlotsOnly) {
    // The complete set of slots the application layer fills. A slot added to or dropped from
    // installRuntimeHooks must be changed here too. Slot 87 is absent, which leaves it free for
    // the logging hook of the installed-frame tests.
    const std::vector<int32_t> filled = {0,  1,  7,  11, 12, 14, 15, 16, 17, 18, 19, 20, 23, 26, 29, 32,
                                         35, 42, 45, 47, 50, 52, 57, 58, 62, 63, 65, 68, 72, 73, 75, 79, 80,
                                         81, 82, 83, 84, 85, 86, 88, 89, 90, 91, 92, 95, 97, 98};
    installRuntimeHooks();
    FrameHookTable& table = getFrameHookTable();
    // Goes over every slot and not just the listed ones, so an unexpected hook fails the test as
    // surely as a missing one.
    for (int32_t slot = 0; slot < FrameHookTable::kSlotCount; ++slot) {
        const bool expected = std::find(filled.begin(), filled.end(), slot) != filled.end();
        EXPECT_EQ(table.getSlot(slot) != nullptr, expected) << "slot " << slot;
    }
    EXPECT_EQ(table.getSlot(52), table.getSlot(68)) << "one hook serves both passes of mask 2";
    EXPECT_EQ(table.getSlot(0), &paceFrame);
    EXPECT_EQ(table.getSlot(88), &checkDisplayChange);
    EXPECT_EQ(table.getSlot(17), &runInputFeed);
}

// The installed hooks over a whole frame, with logging module hooks and slot 87.
class InstalledFrameTest : public FrameHooksTest {
protected:
    void SetUp() override {
        FrameHooksTest::SetUp();
        // Without the keeper in its slot the installed pacing hook would have no fixture keeper to
        // advance, and the frame counts checked below would stand still.
        setGlobalManager(kTimeKeeperSlot, &keeper);
        installRuntimeHooks();
        installLoggingModuleHooks();
        getFrameHookTable().setSlot(kRenderedOnlySlot, [] { logCall("slot 87"); });
    }

    // Clears the log and the mouse answers first, so that what a test reads afterwards belongs to
    // this one frame.
    void runLoggedFrame() {
        callLog().clear();
        display.mouseInside.clear();
        runFrame();
    }
};

TEST_F(InstalledFrameTest, ARenderingFrameDrawsPresentsAndEndsTheDisplayPass) {
    fakeWindowing().hasCursor = true;
    fakeWindowing().windowUnderCursor = display.windowHandle;
    const int32_t frames = keeper.frameCount();
    runLoggedFrame();
    // Checks presence, not order. The entries span the frame from the render-target release to
    // slot 87, so a stage that was skipped is named in the failure.
    for (const char* entry : {"after render-target release", "late frame", "pre-render A", "pre-render D",
                              "begin frame", "overlay 0 srgb off", "present", "after scheduled calls", "end frame",
                              "slot 87"}) {
        EXPECT_TRUE(logged(entry)) << entry;
    }
    // Counts the reports, not their value: the display manager is told once per frame. The test
    // with rendering off gets the same count without any cursor.
    EXPECT_EQ(display.mouseInside.size(), 1u);
    EXPECT_EQ(keeper.frameCount(), frames + 1);
    EXPECT_EQ(getRendererRegistry()->flushCount(), 0) << "slot 19 ends the visibility; only a cull flushes";
    EXPECT_EQ(getRendererRegistry()->deferredUpdateCount(), 1);
    EXPECT_FALSE(device.insideFrame()) << "slot 85 ended the pass slot 81 began";
}

TEST_F(InstalledFrameTest, TheFrameEndListRunsLastAndAFrameWithoutTheRenderLoopRendersNoCamera) {
    // Static because the callback is a plain function pointer and cannot capture a local. It
    // therefore keeps its value between runs in one process and is set to 0 explicitly.
    static int frameEnds;
    frameEnds = 0;
    void (*count)() = [] { ++frameEnds; };
    CallbackList& frameEnd = getCallbackHub().frameEnded();
    frameEnd.add(count);
    runLoggedFrame();
    EXPECT_EQ(frameEnds, 1);

    stopRenderLoopModule();
    callLog().clear();
    runLoggedFrame();
    EXPECT_EQ(frameEnds, 2);
    EXPECT_TRUE(logged("present")) << "the displays are still presented";
    // Neither the missing render loop nor batch mode may skip the frame-end list, so the count
    // goes up by one in each of the three frames.
    setBatchMode(true);
    runLoggedFrame();
    EXPECT_EQ(frameEnds, 3);
    setBatchMode(false);
    // The hub outlives the test, so the callback is taken off by the same pointer it was added
    // with; later frames would otherwise still call it.
    frameEnd.remove(count);
    // Started again so that TearDown finds a running module to stop.
    startRenderLoopModule();
}

TEST_F(InstalledFrameTest, AScreenshotRequestWaitsForAFrameThatRenders) {
    // The file system belongs to the process and may exist from an earlier test, so it is created
    // only when there is none.
    if (vfs::getFileSystem() == nullptr) vfs::createFileSystem();
    ScratchFolder folder("frame-screenshot");
    display.width = 4;
    display.height = 3;
    requestScreenshot(folder.at("frame.png").c_str(), 1);
    setRenderingEnabled(false);
    runLoggedFrame();
    setRenderingEnabled(true);
    EXPECT_TRUE(getPendingScreenshot(nullptr, nullptr)) << "a frame without rendering leaves the request";
    runLoggedFrame();
    EXPECT_FALSE(getPendingScreenshot(nullptr, nullptr));
    // The pending request is gone before the file is sure to be complete, so the writer is joined
    // before the size is read and before the scratch folder is removed.
    joinScreenshotWriter();
    EXPECT_GT(std::filesystem::file_size(folder.at("frame.png")), 0u);
}

TEST_F(InstalledFrameTest, TheFrameEndsWithAnEmptyInputEventQueue) {
    InputEventQueue* queue = ensureInputEventQueue();
    ASSERT_NE(queue, nullptr);
    // One event with text and one without, so the queue holds two entries and a frame that took
    // out only one would fail.
    queue->emplace_back(0).setText("typed");
    queue->emplace_back(0);
    runLoggedFrame();
    EXPECT_TRUE(getInputEventQueue()->empty());
    stopInputFeed();
}

// The session manager in its slot takes its packets in the frame only while the game plays.
class InstalledNetworkFrameTest : public InstalledFrameTest {
protected:
    void TearDown() override {
        setGlobalModeFlag(0);
        InstalledFrameTest::TearDown();
    }
    // As a member it is built before SetUp fills the manager slots and destroyed after TearDown
    // has emptied the time keeper's. Its destructor also destroys the managers a test made through
    // it.
    EngineClassesSession session;
};

TEST_F(InstalledNetworkFrameTest, TheSessionManagerUpdatesInTheFrameOnlyWhileTheGamePlays) {
    auto* server = session.makeManager<net::NetSessionManager>(kNetSessionManagerSlot);
    ASSERT_EQ(server->initializeServer(2, 0, false), 0);
    // This client is not in a manager slot, so no frame reaches it and the test updates it by
    // hand. The server gets its updates from the frame alone, which is what the test measures.
    net::NetSessionManager client;
    ASSERT_EQ(client.connect("127.0.0.1", server->getListenPort(), 0, ""), 0);
    setGlobalModeFlag(0);
    // 40 rounds of at least 5 ms give the connection some 200 ms to come through, so a count of 0
    // means more than a client that had no time.
    for (int i = 0; i < 40; ++i) {
        client.update(0.0f);
        runLoggedFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(server->getPlayerCount(), 0) << "no frame update while the game does not play";
    setGlobalModeFlag(1);
    // Real time, because the packets do not follow the manual clock. The loop ends at the first
    // player, and the 5 s bound turns a failed connection into a failed check instead of a hang.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (server->getPlayerCount() == 0 && std::chrono::steady_clock::now() < end) {
        client.update(0.0f);
        runLoggedFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(server->getPlayerCount(), 1);
    client.disconnect(0, false);
}

// The input manager's reset runs at the end of a frame only when the trigger
// went on after the middle of the frame sampled it.
class InstalledInputFrameTest : public InstalledFrameTest {
protected:
    void TearDown() override {
        gTriggerInLateFrame = nullptr;
        InstalledFrameTest::TearDown();
    }
    EngineClassesSession session;
    // The late-frame hook captures nothing, so it finds the manager through this pointer. TearDown
    // clears it because the manager is destroyed along with the session.
    static inline InputAxisManager* gTriggerInLateFrame = nullptr;
};

TEST_F(InstalledInputFrameTest, TheResetRunsOnlyForATriggerThatCameOnAfterTheMiddleOfTheFrame) {
    InputAxisManager* input = session.makeManager<InputAxisManager>(kInputAxisManagerSlot);
    // Replaces the logging late-frame hook from SetUp. It runs after the frame has sampled the
    // trigger, which makes it the place to switch the trigger on too late for that sample.
    getOptionalModuleHooks().lateFrameHook = [] {
        if (gTriggerInLateFrame != nullptr) gTriggerInLateFrame->setInputResetTrigger(true);
    };
    struct Case {
        const char* name;
        bool setBefore;
        bool setInLateFrame;
        bool resets;
    };
    const Case cases[] = {{"no trigger", false, false, false},
                          {"set before the frame", true, false, false},
                          {"set after the middle", false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The held key is the evidence: it is still down after the frame unless the reset ran. A
        // trigger set before the frame is already on when sampled, so it does not count as newly
        // set and the key stays down.
        input->setKeyState(keyCodeForName("space"), true);
        input->setInputResetTrigger(c.setBefore);
        gTriggerInLateFrame = c.setInLateFrame ? input : nullptr;
        runLoggedFrame();
        EXPECT_EQ(!input->anyKeyHeld(), c.resets);
        // Releases the key for the rows where no reset happened, so each row starts from the same
        // input state.
        input->resetInputState();
    }
    stopInputFeed();
}

// Splits the frame into its two halves: the first list needs rendering, the second runs
// regardless. Slot 87 belongs to the first, although batch mode, which also presents nothing, does
// run it.
TEST_F(InstalledFrameTest, WithRenderingOffNothingDrawsOrPresentsButTheRestOfTheFrameRuns) {
    setRenderingEnabled(false);
    const int32_t frames = keeper.frameCount();
    runLoggedFrame();
    for (const char* entry : {"begin frame", "overlay 0 srgb off", "present", "after scheduled calls", "end frame",
                              "slot 87", "after cameras 0"}) {
        EXPECT_FALSE(logged(entry)) << entry;
    }
    for (const char* entry : {"after render-target release", "late frame", "pre-render A", "pre-render B",
                              "pre-render C", "pre-render D"}) {
        EXPECT_TRUE(logged(entry)) << entry;
    }
    EXPECT_EQ(keeper.frameCount(), frames + 1) << "time still advances";
    EXPECT_EQ(getRendererRegistry()->flushCount(), 0);
    EXPECT_EQ(getRendererRegistry()->deferredUpdateCount(), 1);
    EXPECT_EQ(getCameraManager()->preparedFrameCount(), 0);
    EXPECT_EQ(display.mouseInside.size(), 1u) << "the mouse test is not rendering";
}

TEST_F(InstalledFrameTest, InBatchModeAllCamerasRenderAndTheWindowHooksDoNothing) {
    setBatchMode(true);
    // Makes a rebind due before the frame. If slot 15 ran in batch mode it would log the output
    // reset and clear the flag, so both are checked afterwards.
    setPresentedSinceRebind(true);
    runLoggedFrame();
    for (const char* entry : {"begin frame", "present", "end frame", "overlay 0 srgb off", "reset output 0"}) {
        EXPECT_FALSE(logged(entry)) << entry;
    }
    EXPECT_TRUE(logged("after scheduled calls"));
    EXPECT_TRUE(logged("slot 87"));
    EXPECT_TRUE(display.mouseInside.empty()) << "slot 12 is off in batch mode";
    EXPECT_TRUE(presentedSinceRebind()) << "slot 15 did not rebind";
    EXPECT_EQ(getCameraManager()->preparedFrameCount(), 0) << "no display loop";

    setBatchMode(false);
    runLoggedFrame();
    EXPECT_TRUE(logged("reset output 0")) << "out of batch mode slot 15 rebinds after the earlier present";
}

// The status the device reports selects which of two slots performs the step. The count of 1 shows
// that the other slot stayed quiet, and the front or back of the log shows which one acted.
TEST_F(InstalledFrameTest, TheDeviceFrameStepsRunAtTheStartForStateZeroAndAtTheEndForStateOne) {
    device.frameState = 0;
    runLoggedFrame();
    EXPECT_EQ(std::count(callLog().begin(), callLog().end(), "device frame step"), 1);
    EXPECT_EQ(callLog().front(), "device frame step") << "slot 16 comes before any drawing";
    device.frameState = 1;
    runLoggedFrame();
    EXPECT_EQ(std::count(callLog().begin(), callLog().end(), "device frame step"), 1);
    EXPECT_EQ(callLog().back(), "device frame step") << "slot 97 ends the frame";
}

}  // namespace
}  // namespace engine::test
