/*
 * Lets lifecycle and frame tests check the order of calls in a frame without a GPU or a window.
 * The device and the display manager write calls to one shared log, so a test can compare a whole
 * sequence across both. Their answers come from public fields that a test sets before it drives
 * the frame, and the window queries read a shared FakeWindowing in the same way. The log and the
 * windowing state live in statics that outlast a test, so the fixture resets them in SetUp, before
 * it installs the fakes.
 */
#pragma once
// Fakes for the frame hooks and the window-state hooks: a null device that
// logs the calls the frame makes, a display manager the test sets up, window
// queries the test answers and a clock that moves only when slept on. The
// fixture installs them and puts every global back afterwards.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/display/DisplayManager.h"
#include "app/frame/Frame.h"
#include "app/frame/FrameHookTable.h"
#include "app/lifecycle/FrameHooks.h"
#include "app/lifecycle/WindowState.h"
#include "app/time/TimeSource.h"
#include "core/services/CommandLine.h"
#include "gfx/device/DeviceCreation.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/null/NullDevice.h"
#include "objects/model/GlobalManagerTable.h"

namespace engine::test {

// The static sits in an inline function, so all source files that include this header share one
// log.
inline std::vector<std::string>& callLog() {
    static std::vector<std::string> log;
    return log;
}
inline void logCall(std::string entry) { callLog().push_back(std::move(entry)); }

// A null device whose frame-state, readiness and presenting answers the test sets.
class RecordingDevice final : public NullDevice {
public:
    explicit RecordingDevice(int32_t kind = kNullRendererKind) : NullDevice(0, kind) {}

    int32_t getDeviceStatus() override { return frameState; }
    void runStatusFrameStep() override { logCall("device frame step"); }
    // The entry is logged before the base class runs, so it precedes anything the base call might
    // lead to.
    void beginFrame() override {
        logCall("begin frame");
        NullDevice::beginFrame();
    }
    void endFrame() override {
        logCall("end frame");
        NullDevice::endFrame();
    }
    void present() override { logCall("present"); }
    bool presentsAfterRendering() override { return presentsLate; }
    bool hasUnflushedWork() override { return unflushedWork; }
    void flush() override { logCall("flush"); }
    void onFrameAdvanced(int32_t frame) override { logCall("frame number " + std::to_string(frame)); }
    // The answer stays false until recoveries have used up invalidFor; asking does not change it.
    // With invalidFor = 2, two successful recoveries log "recover" twice and the next query is
    // true. With recovers = false the count never falls, so the device stays invalid.
    bool isValidState() override {
        if (invalidFor > 0) return false;
        return true;
    }
    bool handleInvalidState() override {
        logCall("recover");
        if (!recovers) return false;
        --invalidFor;
        return true;
    }
    void setActiveDisplay(int32_t display) override { logCall("display " + std::to_string(display)); }
    void setPresentEye(int32_t eye) override { logCall("eye " + std::to_string(eye)); }
    void resetOutputBinding(int32_t value) override { logCall("reset output " + std::to_string(value)); }
    // Logs whether there is a target rather than its address, which would differ between runs.
    void setDisplayTarget(void* target) override {
        logCall(target == nullptr ? "display target none" : "display target set");
    }

    int32_t frameState = 0;
    bool presentsLate = false;
    bool unflushedWork = false;
    int32_t invalidFor = 0;  // readiness queries answered false, while recovery succeeds
    bool recovers = true;
};

class RecordingDisplayManager final : public DisplayManager {
public:
    bool hasPendingChange() override { return pendingChange; }
    bool setScreenMode(int32_t, int32_t, bool, int32_t) override { return true; }
    int32_t selectDisplay(int32_t display) override {
        logCall("select " + std::to_string(display));
        return 1;
    }
    // Built from the same fields as getWidth() and getHeight(), so a test that changes the size
    // changes both views of it.
    DisplayMode getCurrentMode() const override { return DisplayMode{width, height, refreshRate}; }
    bool isCursorVisible() const override { return true; }
    void setCursorVisible(bool) override {}
    void setCursorLocked(bool) override {}
    bool hasFocus() const override { return true; }
    // Keeps the whole sequence of values, so a test can also see repeated or missing
    // notifications.
    void setMouseInsideWindow(bool inside) override { mouseInside.push_back(inside); }
    int32_t getWidth() const override { return width; }
    int32_t getHeight() const override { return height; }
    void onPresentationSettingsChanged() override {}
    bool isFullScreenMode() const override { return fullScreen; }
    bool isStereoEnabled() const override { return stereo; }

    int32_t width = 800;
    int32_t height = 600;
    int32_t refreshRate = 0;
    bool fullScreen = false;
    bool stereo = false;
    bool pendingChange = false;
    std::vector<bool> mouseInside;
};

// The windowing system as the test wants it: one window, a cursor, displays.
struct FakeWindowing {
    // While this is false the cursor query fails, though it still writes the coordinates below.
    bool hasCursor = false;
    int32_t cursorX = 0;
    int32_t cursorY = 0;
    void* windowUnderCursor = nullptr;
    int32_t windowLeft = 0;  // client origin on the screen
    int32_t windowTop = 0;
    bool usable = true;
    int32_t displayCount = 1;
    std::vector<int32_t> inactiveDisplays;
};

inline FakeWindowing& fakeWindowing() {
    static FakeWindowing windowing;
    return windowing;
}

// The entries are positional and must follow the member order of WindowQueries: cursor position,
// window at a point, screen to client, window usable, display count, display active. The lambdas
// capture nothing and read fakeWindowing() when called, so a change made in the middle of a test
// counts at once.
inline const WindowQueries kFakeWindowQueries = {
    [](int32_t* x, int32_t* y) {
        *x = fakeWindowing().cursorX;
        *y = fakeWindowing().cursorY;
        return fakeWindowing().hasCursor;
    },
    [](int32_t, int32_t) { return fakeWindowing().windowUnderCursor; },
    [](void* window, int32_t sx, int32_t sy, int32_t* x, int32_t* y) {
        // Without a window the outputs are left untouched. Otherwise the client origin is
        // subtracted: a screen x of 150 with windowLeft 100 gives 50.
        if (window == nullptr) return false;
        *x = sx - fakeWindowing().windowLeft;
        *y = sy - fakeWindowing().windowTop;
        return true;
    },
    [](void* window) { return window != nullptr && fakeWindowing().usable; },
    [] { return fakeWindowing().displayCount; },
    [](int32_t index) {
        // Displays count as active unless listed, and the index is not checked against
        // displayCount.
        for (int32_t inactive : fakeWindowing().inactiveDisplays) {
            if (inactive == index) return false;
        }
        return true;
    },
};

class ManualClock final : public TimeSource {
public:
    double readSeconds() override { return now; }
    // Sleeping moves the clock by exactly the time asked for and returns at once: sleep(0.5) at
    // 100.0 leaves 100.5. Frame pacing can thus be checked without waiting.
    void sleep(double seconds) override { now += seconds; }
    double now = 100.0;
};

// Its address serves as a non-null window handle; the value does not matter.
inline int gWindowToken = 0;

// A recording device made current, a recording display manager with a window,
// the fake windowing system and a manual clock.
class FrameHooksFixture : public ::testing::Test {
protected:
    void SetUp() override {
        callLog().clear();
        // State is reset before the fakes go in, so nothing left by an earlier test shows through.
        fakeWindowing() = FakeWindowing();
        setWindowQueries(&kFakeWindowQueries);
        display.windowHandle = &gWindowToken;
        setDisplayManager(&display);
        setCurrentGraphicsDevice(&device);
        setTimeSource(&clock);
        setPresentedSinceRebind(false);
        setDisplayChangePending(false);
    }

    void TearDown() override {
        // The globals hold pointers to this fixture's members, so they are cleared here, before
        // the fixture object is destroyed. Settings a test may have changed, such as batch mode,
        // the target frame rate and the GPU caps, are put back as well.
        getFrameHookTable().clearAll();
        getOptionalModuleHooks() = OptionalModuleHooks();
        setFrameAdvanceFunction(nullptr);
        setCurrentGraphicsDevice(nullptr);
        setDisplayManager(nullptr);
        setWindowQueries(nullptr);
        setTimeSource(nullptr);
        setRenderingEnabled(true);
        setTargetFrameRate(-1);
        setBatchMode(false);
        setKind2VSyncOverride(false);
        getGpuCaps()->resetToDefaults();
        setPresentedSinceRebind(false);
        setDisplayChangePending(false);
    }

    // GoogleTest builds a new fixture object for each test, so these start with their default
    // answers.
    RecordingDevice device;
    RecordingDisplayManager display;
    ManualClock clock;
};

}  // namespace engine::test
