/*
 * Drives device creation from the command line down to the factory, and then the calls a frame
 * makes on the device. Options give a kind, a sub-version, a threading mode and a flag; creation
 * turns these and the build's kind list into factory attempts, and the test factory records them
 * as kinds with flags and succeeds just for the kinds marked as accepted. A created device
 * normally goes into the main and current slots, with its callbacks, object map and frame hook.
 * These are global state, so the tests reset counters, remove callbacks and restore switches.
 */
#include "gfx/device/DeviceCreation.h"

#include <gtest/gtest.h>

#include "core/log/CallbackHub.h"
#include "gfx/device/DeviceObjectMap.h"
#include "gfx/device/DeviceTestSupport.h"
#include "support/ReportCapture.h"

namespace {

using namespace engine;
using engine::test::CommandLineScope;
using engine::test::DeviceTest;
using engine::test::factoryRecord;

// One command line and the answers the option getters must give for it. The numeric value is
// expected from both numeric getters.
struct OptionCase {
    std::vector<const char*> options;
    int32_t kind;
    int32_t subVersion;
    int32_t threadingMode;
    bool creationFlag;
    int32_t numeric;
};

TEST(GraphicsOptions, LaterOptionsOverrideEarlierOnes) {
    // Kind and sub-version are overridden separately: with the two kind-17 options followed by
    // -gfx-kind2 the kind becomes 2, but the sub-version stays 5 from -gfx-kind17-v5. A plain
    // -gfx-kind11 does bring a sub-version, 4, which replaces the 2 of -gfx-kind11-v2.
    const OptionCase cases[] = {
        {{}, kRendererKindAutomatic, 0, kThreadingModeNotGiven, false, 0},
        {{"-gfx-render-thread", "-gfx-single-threaded"}, kRendererKindAutomatic, 0, 0, false, 0},
        {{"-gfx-render-thread", "-gfx-render-jobs"}, kRendererKindAutomatic, 0, 2, false, 0},
        {{"-gfx-render-thread"}, kRendererKindAutomatic, 0, 1, false, 0},
        // Of two kind-17 options the first in the option order wins.
        {{"-gfx-kind17-v7", "-gfx-kind17-v5"}, 17, 5, kThreadingModeNotGiven, false, 0},
        {{"-gfx-kind17"}, 17, 12, kThreadingModeNotGiven, false, 0},
        // A kind-11 or kind-2 option overrides both.
        {{"-gfx-kind17-v7", "-gfx-kind17-v5", "-gfx-kind11-v3"}, 11, 3, kThreadingModeNotGiven, false, 0},
        {{"-gfx-kind17-v7", "-gfx-kind17-v5", "-gfx-kind2"}, 2, 5, kThreadingModeNotGiven, false, 0},
        {{"-gfx-kind11-v2", "-gfx-kind11"}, 11, 4, kThreadingModeNotGiven, false, 0},
        {{"-gfx-kind8", "-gfx-kind1"}, 8, 1, kThreadingModeNotGiven, false, 0},
        {{"-gfx-kind21", "-gfx-kind18"}, 21, 0, kThreadingModeNotGiven, false, 0},
        {{"-gfx-creation-flag", "-gfx-value", "42"}, kRendererKindAutomatic, 0, kThreadingModeNotGiven, true, 42},
    };
    for (const OptionCase& c : cases) {
        CommandLineScope commandLine(c.options);
        SCOPED_TRACE(c.options.empty() ? "(none)" : c.options.back());
        EXPECT_EQ(getRequestedRendererKind(), c.kind);
        EXPECT_EQ(getRendererSubVersion(), c.subVersion);
        EXPECT_EQ(getDeviceThreadingMode(), c.threadingMode);
        EXPECT_EQ(getCreationFlagOption(), c.creationFlag);
        EXPECT_EQ(getGraphicsNumericOption(), c.numeric);
        EXPECT_EQ(getGraphicsNumericOptionCopy(), c.numeric);
    }
}

// buildList is what the build offers, accepted the kinds the factory succeeds on, and calls the
// expected attempts in order as pairs of kind and flags.
struct CreationCase {
    const char* name;
    std::vector<const char*> options;
    std::vector<int32_t> buildList;
    std::vector<int32_t> accepted;
    std::vector<std::pair<int32_t, uint32_t>> calls;
    bool created;
    bool reportsUnlisted;
};

TEST_F(DeviceTest, CreationTriesKindsInOrderWithTheirFlags) {
    // Flags are bit values: 1 comes from threading mode 1, 2 from the creation-flag option, and 4
    // is bit 2. In the failed-request case 18 is refused, 3 and 11 from the build list follow with
    // the 4 still set, and 11 succeeds, so the fallbacks 2 and 1 are not reached.
    const CreationCase cases[] = {
        {"build list in order", {}, {17, 11}, {11}, {{17, 0}, {11, 0}}, true, false},
        {"fallbacks 2 then 1", {}, {17}, {1}, {{17, 0}, {2, 0}, {1, 0}}, true, false},
        {"kind 5 takes bit 2", {}, {5}, {5}, {{5, 4}}, true, false},
        {"codes outside 1..21 take bit 2", {}, {25}, {25}, {{25, 4}}, true, false},
        {"requested kind 2", {"-gfx-kind2"}, {11, 2}, {2}, {{2, 0}}, true, false},
        {"18 passes when 2 is listed", {"-gfx-kind18"}, {2}, {18}, {{18, 4}}, true, false},
        {"unlisted kind fails", {"-gfx-kind18"}, {3}, {18}, {}, false, true},
        {"failed request keeps bit 2 for the fallbacks",
         {"-gfx-kind18", "-gfx-allow-unlisted"},
         {3, 11},
         {11},
         {{18, 4}, {3, 4}, {11, 4}},
         true,
         true},
        {"creation-flag option", {"-gfx-creation-flag"}, {11}, {11}, {{11, 2}}, true, false},
        {"threading mode 0", {"-gfx-single-threaded"}, {11}, {11}, {{11, 4}}, true, false},
        {"threading mode 1", {"-gfx-render-thread"}, {11}, {11}, {{11, 1}}, true, false},
        {"threading mode 2", {"-gfx-render-jobs"}, {11}, {11}, {{11, 0}}, true, false},
    };
    for (const CreationCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const char*> options = c.options;
        options.push_back("-headless");  // without graphics output the threading bit depends on the mode only
        CommandLineScope commandLine(options);
        // A fresh record per case, or the calls of the earlier cases would still be in the list
        // compared below.
        factoryRecord() = test::FactoryRecord();
        factoryRecord().accepted = c.accepted;
        build.kinds = c.buildList;
        engine::test::ReportCapture capture;
        GraphicsDevice* device = initializeGraphicsDevice(0);
        EXPECT_EQ(device != nullptr, c.created);
        EXPECT_EQ(factoryRecord().calls, c.calls);
        EXPECT_EQ(capture.contains("not part of this build"), c.reportsUnlisted);
        EXPECT_EQ(getMainGraphicsDevice(), device);
        destroyMainGraphicsDevice();
    }
}

TEST_F(DeviceTest, AllKindsFailingGivesTheFatalNoticeAndNull) {
    CommandLineScope commandLine({"-headless"});
    // No kind is marked as accepted, so the listed 17 and the fallbacks 2 and 1 each get one
    // attempt before creation gives up.
    build.kinds = {17};
    engine::test::ReportCapture capture;
    EXPECT_EQ(initializeGraphicsDevice(0), nullptr);
    EXPECT_EQ(factoryRecord().calls, (std::vector<std::pair<int32_t, uint32_t>>{{17, 0}, {2, 0}, {1, 0}}));
    EXPECT_EQ(capture.countWithSeverity(kSeverityFatal), 1u);
    EXPECT_FALSE(hasGraphicsDevice());
    EXPECT_EQ(getFrameHookTable().getSlot(FrameHookTable::kSlotGraphicsDevice), nullptr);
}

TEST_F(DeviceTest, WithoutGraphicsOutputThePlayersChoiceIsTheNullDeviceWhateverTheBuildLists) {
    setNullDeviceWithoutGraphicsOutput(true);
    {
        CommandLineScope commandLine({"-headless"});
        build.kinds = {17};
        // Kind 17 is listed and would succeed, so a single attempt with kind 4 shows that the
        // switch replaces the list instead of serving as a fallback.
        factoryRecord().accepted = {4, 17};
        EXPECT_NE(initializeGraphicsDevice(0), nullptr);
        EXPECT_EQ(factoryRecord().calls, (std::vector<std::pair<int32_t, uint32_t>>{{4, kDeviceFlagKindSpecific}}));
        destroyMainGraphicsDevice();
    }
    // The switch outlives the device and would change the kinds tried by later tests.
    setNullDeviceWithoutGraphicsOutput(false);
}

// The hub takes plain functions without arguments, so the counts live outside the tests; a test
// sets the ones it reads to 0 first.
int devicesCreatedFired = 0;
int capabilitiesFired = 0;
void countDeviceCreated() { ++devicesCreatedFired; }
void countCapabilities() { ++capabilitiesFired; }

TEST_F(DeviceTest, SuccessfulCreationRunsTheStartUpSteps) {
    CommandLineScope commandLine({"-gfx-job-fence-flag"});
    build.kinds = {4};
    factoryRecord().accepted = {4};
    devicesCreatedFired = capabilitiesFired = 0;
    // The callbacks have to be in the hub before creation, because they fire from within it.
    getCallbackHub().deviceCreated().add(&countDeviceCreated);
    getCallbackHub().gpuCapabilitiesReady().add(&countCapabilities);

    GraphicsDevice* device = initializeGraphicsDevice(0);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(settings.jobFenceFlag);
    EXPECT_EQ(devicesCreatedFired, 1);
    EXPECT_EQ(capabilitiesFired, 1);
    EXPECT_EQ(getMainGraphicsDevice(), device);
    EXPECT_EQ(getCurrentGraphicsDevice(), device);
    EXPECT_TRUE(deviceObjectMapExists());
    EXPECT_EQ(getFrameHookTable().getSlot(FrameHookTable::kSlotGraphicsDevice), &deviceFrameHook);
    // The null preset supports instancing; the capability-change callback copied it.
    EXPECT_TRUE(isInstancingEnabled());

    // Destruction undoes the start-up steps: the slots, the object map and the capabilities are
    // emptied, and the back end is shut down once with the device that was created.
    destroyMainGraphicsDevice();
    EXPECT_FALSE(hasGraphicsDevice());
    EXPECT_EQ(getCurrentGraphicsDevice(), nullptr);
    EXPECT_FALSE(deviceObjectMapExists());
    EXPECT_EQ(factoryRecord().shutdowns, 1);
    EXPECT_EQ(factoryRecord().shutdownDevice, device);
    EXPECT_TRUE(getGpuCaps()->deviceName.empty());
    getCallbackHub().deviceCreated().remove(&countDeviceCreated);
    getCallbackHub().gpuCapabilitiesReady().remove(&countCapabilities);
}

// With this flag creation returns a device but skips the main slot, the frame hook, the object map
// and the device-created callback, so the caller owns the result.
TEST_F(DeviceTest, Bit5CreatesAnUnattachedDevice) {
    CommandLineScope commandLine({});
    build.kinds = {4};
    factoryRecord().accepted = {4};
    devicesCreatedFired = 0;
    getCallbackHub().deviceCreated().add(&countDeviceCreated);
    GraphicsDevice* device = initializeGraphicsDevice(kDeviceFlagNoMainDevice);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(devicesCreatedFired, 0);
    EXPECT_FALSE(hasGraphicsDevice());
    EXPECT_EQ(getFrameHookTable().getSlot(FrameHookTable::kSlotGraphicsDevice), nullptr);
    EXPECT_FALSE(deviceObjectMapExists());
    EXPECT_EQ(factoryRecord().calls.front().second & kDeviceFlagNoMainDevice, kDeviceFlagNoMainDevice);
    getCallbackHub().deviceCreated().remove(&countDeviceCreated);
    // The device is in no main slot, so the test has to end it itself.
    device->deletingDestructor(1);
}

TEST_F(DeviceTest, DestroyingWithoutAMainDeviceStillShutsTheBackEndDown) {
    destroyMainGraphicsDevice();
    EXPECT_EQ(factoryRecord().shutdowns, 1);
    EXPECT_EQ(factoryRecord().shutdownDevice, nullptr);
}

// The frame's calls reach the current device and advance the frame number.
class FrameCountingDevice : public NullDevice {
public:
    FrameCountingDevice() : NullDevice(0) {}
    void flush() override { ++flushes; }
    void onFrameAdvanced(int32_t frame) override { frames.push_back(frame); }
    bool presentsAfterRendering() override { return presentsAfter; }
    bool hasUnflushedWork() override { return unflushed; }
    int32_t getDeviceStatus() override { return status; }
    void runStatusFrameStep() override { ++statusSteps; }

    int flushes = 0;
    std::vector<int32_t> frames;
    // The tests set these three to choose what the overrides above answer.
    bool presentsAfter = false;
    bool unflushed = false;
    int32_t status = 0;
    int statusSteps = 0;
};

int32_t nextFrame = 100;
int32_t advanceFrameForTest() { return ++nextFrame; }

TEST_F(DeviceTest, FramePointsDriveTheCurrentDevice) {
    nextFrame = 100;
    FrameCountingDevice device;
    setCurrentGraphicsDevice(&device);
    setFrameAdvanceFunction(&advanceFrameForTest);

    deviceFrameHook();
    EXPECT_EQ(device.flushes, 1);
    EXPECT_EQ(device.frames, std::vector<int32_t>{101});
    runDevicePresent();  // presents before rendering: nothing more
    EXPECT_EQ(device.flushes, 1);

    device.presentsAfter = true;
    deviceFrameHook();
    EXPECT_EQ(device.flushes, 1);
    runDevicePresent();
    EXPECT_EQ(device.flushes, 0 + 1);  // no unflushed work
    device.unflushed = true;
    runDevicePresent();
    EXPECT_EQ(device.flushes, 2);
    // Two frames but one flush were added since presentsAfter was set, so the frame advances even
    // where there is nothing to flush.
    EXPECT_EQ(device.frames, (std::vector<int32_t>{101, 102, 103}));

    runDeviceFrameStart();
    runDeviceFrameEnd();
    EXPECT_EQ(device.statusSteps, 1);
    device.status = 1;
    runDeviceFrameStart();
    runDeviceFrameEnd();
    EXPECT_EQ(device.statusSteps, 2);

    // The device lives on the stack, so the current slot must let go of it before the test
    // returns.
    setFrameAdvanceFunction(nullptr);
    setCurrentGraphicsDevice(nullptr);
}

TEST_F(DeviceTest, TheInstancingSwitchFollowsTheCapabilitiesOnlyWhileItsUpdatesAreOn) {
    CallbackList& capabilityChange = getCallbackHub().gpuCapabilitiesReady();
    const bool saved = getGpuCaps()->supportsInstancing;
    disableInstancingFlagUpdates();  // an earlier creation may have left them on
    // Other callbacks may be registered already, so later sizes are compared with this one.
    const uint32_t before = capabilityChange.size();
    enableInstancingFlagUpdates();
    enableInstancingFlagUpdates();  // registered once
    EXPECT_EQ(capabilityChange.size(), before + 1);
    // The round ends on false so that the switch differs from the true set once the updates are
    // off; a copy still being made would then show.
    for (bool supported : {false, true, false}) {
        getGpuCaps()->supportsInstancing = supported;
        capabilityChange.invokeAllWithoutArgs();
        EXPECT_EQ(isInstancingEnabled(), supported);
    }
    disableInstancingFlagUpdates();
    EXPECT_EQ(capabilityChange.size(), before);
    getGpuCaps()->supportsInstancing = true;
    capabilityChange.invokeAllWithoutArgs();
    EXPECT_FALSE(isInstancingEnabled());  // kept the last copy
    getGpuCaps()->supportsInstancing = saved;
}

}  // namespace
