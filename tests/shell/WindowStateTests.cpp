/*
 * Checks when the window code tells the display that the mouse is inside, and when it binds the
 * display target again. The tests set up fake windowing, a display and a device, call one step and
 * compare the call log or the recorded values. Two flags link the steps: one says that something
 * was presented since the last rebind, the other that a display change is pending. A reported
 * change clears the first and sets the second, which moves the rebind from the window step to the
 * step after the next present.
 */
#include "shell/WindowState.h"

#include <gtest/gtest.h>

#include "shell/LifecycleTestHelpers.h"

namespace engine::test {
namespace {

using Log = std::vector<std::string>;
// What one rebind leaves in the log, in this order. Comparing the whole log also catches a second
// rebind.
const Log kRebind = {"reset output 0", "display target none"};

class WindowStateTest : public FrameHooksFixture {};

TEST_F(WindowStateTest, TheMouseCountsAsInsideOnlyOverTheViewOfTheEngineWindow) {
    int otherWindow = 0;
    const struct {
        const char* name;
        bool hasCursor;
        // A null here is replaced by display.windowHandle in the loop, since the table is built
        // without naming the handle.
        void* window;  // under the cursor; null stands for the engine's
        int32_t x, y;  // client coordinates (the window's origin is at 100, 50)
        bool fullScreen;
        bool inside;
    } cases[] = {
        {"no cursor position", false, nullptr, 10, 10, false, false},
        {"another window under the cursor", true, &otherWindow, 10, 10, false, false},
        {"inside the window", true, nullptr, 10, 10, false, true},
        {"the top-left corner", true, nullptr, 0, 0, false, true},
        {"the last column and row", true, nullptr, 799, 599, false, true},
        {"x equal to the width", true, nullptr, 800, 10, false, false},
        {"y equal to the height", true, nullptr, 10, 600, false, false},
        {"left of the window", true, nullptr, -1, 10, false, false},
        {"full screen, inside the view", true, nullptr, 20, 30, true, true},
        {"full screen, inside the window but left of the view", true, nullptr, 5, 30, true, false},
        {"full screen, on the view's right edge", true, nullptr, 10 + 640, 30, true, false},
    };
    // Matters in the full-screen rows only: the view covers x from 10 to 649, so 5 lies left of it
    // and 650 is the first column past it. The other rows are measured against the 800 by 600
    // client area.
    display.viewRect = ViewRect{10, 20, 640, 480};
    fakeWindowing().windowLeft = 100;
    fakeWindowing().windowTop = 50;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Emptied for each row, so the comparison also proves that the display was told exactly
        // once.
        display.mouseInside.clear();
        display.fullScreen = row.fullScreen;
        fakeWindowing().hasCursor = row.hasCursor;
        fakeWindowing().windowUnderCursor = row.window != nullptr ? row.window : display.windowHandle;
        // The cursor is reported in screen coordinates: client x 799 becomes 899, and the code
        // under test has to take the window's origin off again.
        fakeWindowing().cursorX = row.x + 100;
        fakeWindowing().cursorY = row.y + 50;
        updateMouseOverWindow();
        EXPECT_EQ(display.mouseInside, std::vector<bool>{row.inside});
    }
}

TEST_F(WindowStateTest, WithoutAWindowingSystemTheMouseIsOutside) {
    setWindowQueries(nullptr);  // the platform's: nothing runs a window here
    display.mouseInside.clear();
    updateMouseOverWindow();
    EXPECT_EQ(display.mouseInside, std::vector<bool>{false});
}

TEST_F(WindowStateTest, RebindingBindsTheDisplayTargetAndClearsThePresentedFlag) {
    // Set first, so that the cleared flag below is the work of the rebind.
    setPresentedSinceRebind(true);
    rebindDisplayTarget();
    EXPECT_EQ(callLog(), kRebind);
    EXPECT_FALSE(presentedSinceRebind());

    // Through the module bracket, only while the window is usable.
    getOptionalModuleHooks().deviceRebindBracketHook = [](bool before) {
        logCall(before ? "bracket open" : "bracket close");
    };
    callLog().clear();
    rebindIfWindowUsable();
    EXPECT_EQ(callLog(), (Log{"bracket open", "reset output 0", "display target none", "bracket close"}));
    // An unusable window skips the bracket as well as the rebind, and the presented flag keeps its
    // value for a later try.
    fakeWindowing().usable = false;
    callLog().clear();
    setPresentedSinceRebind(true);
    rebindIfWindowUsable();
    EXPECT_TRUE(callLog().empty());
    EXPECT_TRUE(presentedSinceRebind());
}

// Both conditions are needed, and each row that fails one of them must leave the log empty.
TEST_F(WindowStateTest, TheWindowStepRebindsOnlyInFrameStateZeroAfterAPresent) {
    const struct {
        const char* name;
        int32_t frameState;
        bool presented;
        bool rebinds;
    } cases[] = {
        {"state 0 after a present", 0, true, true},
        {"state 0, nothing presented since", 0, false, false},
        {"state 1 after a present", 1, true, false},
        {"state 2 after a present", 2, true, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        callLog().clear();
        device.frameState = row.frameState;
        setPresentedSinceRebind(row.presented);
        updateWindowState();
        EXPECT_EQ(callLog(), row.rebinds ? kRebind : Log{});
    }
}

TEST_F(WindowStateTest, AfterPresentingStateOneRebindsAndStateZeroOnlyForAPendingChange) {
    const struct {
        const char* name;
        int32_t frameState;
        bool changePending;
        bool rebinds;
    } cases[] = {
        {"state 0, no change", 0, false, false},
        {"state 0, change pending", 0, true, true},
        {"state 1", 1, false, true},
        {"state 1, change pending", 1, true, true},
        {"state 3, change pending", 3, true, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        callLog().clear();
        setDisplayChangePending(row.changePending);
        updateWindowStateAfterPresent(row.frameState);
        EXPECT_EQ(callLog(), row.rebinds ? kRebind : Log{});
        // The pending change is used up by this step in each state, also in state 3, where no
        // rebind follows.
        EXPECT_FALSE(displayChangePending());
    }
}

TEST_F(WindowStateTest, AReportedDisplayChangeAsksForARebindAfterTheNextPresent) {
    setPresentedSinceRebind(true);
    checkDisplayChange();
    EXPECT_TRUE(presentedSinceRebind()) << "no change reported";
    EXPECT_FALSE(displayChangePending());

    display.pendingChange = true;
    checkDisplayChange();
    // With this flag cleared, updateWindowState does nothing in state 0, while the pending flag
    // makes updateWindowStateAfterPresent(0) rebind.
    EXPECT_FALSE(presentedSinceRebind());
    EXPECT_TRUE(displayChangePending());
    updateWindowState();
    EXPECT_TRUE(callLog().empty()) << "the window step waits for a present";
    updateWindowStateAfterPresent(0);
    EXPECT_EQ(callLog(), kRebind);
}

TEST_F(WindowStateTest, TheHooksDoNothingWithoutADisplayManagerOrDevice) {
    // The device is still there for the first half, so the empty log is due to the missing display
    // manager alone.
    setDisplayManager(nullptr);
    setPresentedSinceRebind(true);
    updateMouseOverWindow();
    updateWindowState();
    checkDisplayChange();
    EXPECT_TRUE(callLog().empty());
    setCurrentGraphicsDevice(nullptr);
    rebindDisplayTarget();
    // Without a device there is nothing to bind, but the flag is cleared all the same.
    EXPECT_FALSE(presentedSinceRebind());
}

}  // namespace
}  // namespace engine::test
