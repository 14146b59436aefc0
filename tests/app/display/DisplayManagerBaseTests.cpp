// The display manager base over a fake concrete display that records the mode
// changes it is asked for: pending requests, full-screen toggles, focus, the
// flag bytes and the mode search.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/display/DisplayManager.h"

namespace engine {
namespace {

// Overrides that matter to a test append a short text to calls, so a test compares the whole
// sequence of requests and not just the last one. The others answer with constants or with fields
// the tests set.
class ModeRecordingDisplay final : public DisplayManager {
public:
    bool hasPendingChange() override { return false; }
    // Acts as a switch that succeeds at once: size and full-screen value are stored, so later
    // queries see the new mode. The rate goes into the text only, and refreshRate stays at 75.
    bool setScreenMode(int32_t w, int32_t h, bool full, int32_t rate) override {
        calls.push_back("set " + describe(w, h, full, rate));
        width = w;
        height = h;
        fullScreen = full;
        return true;
    }
    void changeMode(int32_t w, int32_t h, bool full, int32_t rate) override {
        calls.push_back("change " + describe(w, h, full, rate));
    }
    int32_t selectDisplay(int32_t) override { return 0; }
    DisplayMode getCurrentMode() const override { return {width, height, refreshRate}; }
    bool isCursorVisible() const override { return true; }
    void setCursorVisible(bool) override {}
    void setCursorLocked(bool locked) override { calls.push_back(locked ? "lock" : "free"); }
    bool hasFocus() const override { return focusFlag(); }
    void setMouseInsideWindow(bool) override {}
    int32_t getWidth() const override { return width; }
    int32_t getHeight() const override { return height; }
    void onPresentationSettingsChanged() override {}
    bool isFullScreenMode() const override { return fullScreen; }
    bool isStereoEnabled() const override { return false; }
    bool fourthFlagApplies() const override { return applies; }
    int32_t fourthFlagState() const override { return state; }
    void updateFourthFlag(bool on) override {
        calls.push_back(on ? "update on" : "update off");
        setFirstFlag(!getFirstFlag());  // the update may touch the first flag; the base restores it
    }
    void onFocusLost(bool value) override { calls.push_back(value ? "focus lost true" : "focus lost false"); }

    static std::string describe(int32_t w, int32_t h, bool full, int32_t rate) {
        return std::to_string(w) + "x" + std::to_string(h) + (full ? " full " : " window ") + std::to_string(rate);
    }

    int32_t width = 800;
    int32_t height = 600;
    int32_t refreshRate = 75;
    bool fullScreen = false;
    bool applies = false;
    int32_t state = 0;
    std::vector<std::string> calls;
};

TEST(DisplayManagerBase, APendingRequestAppliesOnceWithTheCurrentValuesStandingIn) {
    ModeRecordingDisplay display;
    EXPECT_FALSE(display.applyPendingMode());
    EXPECT_TRUE(display.calls.empty());

    // A rate of -1 means none was asked for, so the query below and the applied mode both use the
    // current 75.
    display.requestResolution(1280, 720, true, -1);
    EXPECT_EQ(display.getRequestedRefreshRate(), 75);
    EXPECT_TRUE(display.applyPendingMode());
    EXPECT_EQ(display.calls, std::vector<std::string>{"set 1280x720 full 75"});
    // Applying resets the request to -1, which is why the second call returns false and adds
    // nothing to calls.
    EXPECT_EQ(display.requestedWidth(), -1);
    EXPECT_EQ(display.requestedFullScreen(), -1);
    EXPECT_FALSE(display.applyPendingMode());
    EXPECT_EQ(display.calls.size(), 1u);

    // Only the full-screen value pending: the sides stay.
    display.calls.clear();
    // 1280x720 comes from the first switch, which the fake stored in width and height.
    display.setRequestedFullScreen(false);
    EXPECT_TRUE(display.applyPendingMode());
    EXPECT_EQ(display.calls, std::vector<std::string>{"set 1280x720 window 75"});
}

// Unlike applyPendingMode(), this path goes through changeMode() and does not use the request up.
// With nothing requested it still makes the call, filled from the current mode.
TEST(DisplayManagerBase, ApplyingTheRequestedModeKeepsTheRequest) {
    ModeRecordingDisplay display;
    display.requestResolution(1024, 768, false, 60);
    display.applyRequestedMode();
    EXPECT_EQ(display.calls, std::vector<std::string>{"change 1024x768 window 60"});
    EXPECT_EQ(display.requestedWidth(), 1024);
    EXPECT_EQ(display.getRequestedRefreshRate(), 60);
    ModeRecordingDisplay idle;
    idle.applyRequestedMode();
    EXPECT_EQ(idle.calls, std::vector<std::string>{"change 800x600 window 75"});
}

TEST(DisplayManagerBase, FullScreenTogglesOnlyOnAChange) {
    ModeRecordingDisplay display;
    display.setFullScreen(false);
    EXPECT_TRUE(display.calls.empty());
    // Only this call differs from the current state. The fake then reports full screen, so the
    // repeat below sends nothing.
    display.setFullScreen(true);
    EXPECT_EQ(display.calls, std::vector<std::string>{"set 800x600 full 75"});
    display.setFullScreen(true);
    EXPECT_EQ(display.calls.size(), 1u);
}

TEST(DisplayManagerBase, FocusFlagsAndStateBits) {
    ModeRecordingDisplay display;
    EXPECT_TRUE(display.focusFlag());
    EXPECT_TRUE(display.getFirstFlag());
    EXPECT_FALSE(display.getFourthFlag());
    EXPECT_FALSE(display.getFifthFlag());
    EXPECT_EQ(display.auxValue(), 1);
    display.setHasFocus(true);
    EXPECT_TRUE(display.calls.empty());
    display.setHasFocus(false);
    EXPECT_FALSE(display.focusFlag());
    // The hook receives the new focus value, so losing focus arrives as false.
    EXPECT_EQ(display.calls, std::vector<std::string>{"focus lost false"});

    // Bits outside the mask stay as they are: 0x5 with 0x2 added is 0x7, and taking 0x4 away
    // leaves 0x3.
    display.setStateBits(0x5, true);
    display.setStateBits(0x2, true);
    display.setStateBits(0x4, false);
    EXPECT_EQ(display.stateBits(), 0x3);

    struct Case {
        bool applies;
        int32_t state;
        const char* update;
    };
    // The flag is set to true in all rows, yet the update is told "on" only where the flag applies
    // and the state is not 1. The stored flag does not follow that choice and reads true every
    // time.
    for (const Case c : {Case{true, 0, "update on"}, Case{true, 1, "update off"}, Case{false, 0, "update off"},
                         Case{true, 2, "update on"}}) {
        display.calls.clear();
        display.applies = c.applies;
        display.state = c.state;
        display.setFourthFlag(true);
        EXPECT_TRUE(display.getFourthFlag());
        // The fake's update flips the first flag, so this holds only if the base saves it before
        // the call and puts it back afterwards.
        EXPECT_TRUE(display.getFirstFlag()) << "the first flag keeps its value";
        EXPECT_EQ(display.calls, std::vector<std::string>{c.update});
    }
}

TEST(DisplayManagerBase, TheClosestModeIsTheSmallestSideDistanceFirstOnTies) {
    const DisplayMode modes[] = {{800, 600, 60}, {1024, 768, 60}, {1280, 720, 60}};
    int32_t width = -1, height = -1;
    // The distance is the width difference plus the height difference. For 1100x700 that is 300 +
    // 100 = 400, 76 + 68 = 144 and 180 + 20 = 200, so index 1 wins.
    EXPECT_EQ(findClosestDisplayMode(modes, 3, 1100, 700, &width, &height), 1);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    // 912 x 684 lies 112 + 84 from both of the first two.
    EXPECT_EQ(findClosestDisplayMode(modes, 3, 912, 684, &width, &height), 0);
    EXPECT_EQ(findClosestDisplayMode(modes, 3, 5000, 5000, &width, &height), 2);
    // An empty list gives -1 and sets both outputs to 0, overwriting the 1280x720 left by the call
    // before. A null list gives -1 even with a count of 3.
    EXPECT_EQ(findClosestDisplayMode(modes, 0, 1100, 700, &width, &height), -1);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(findClosestDisplayMode(nullptr, 3, 1, 1, &width, &height), -1);
}

TEST(DisplayManagerBase, TheBaseModeQueryIsAllZero) {
    ModeRecordingDisplay display;
    const DisplayMode mode = display.getModeFor(3, 4);
    EXPECT_EQ(mode.width, 0);
    EXPECT_EQ(mode.refreshRate, 0);
    DisplayMode current;
    // getModeInto() hands out the current mode with its rate of 75, while getScreenSize() fills in
    // the sides and leaves the rate at 0.
    display.getModeInto(current);
    EXPECT_EQ(current.refreshRate, 75);
    EXPECT_EQ(display.getScreenSize().width, 800);
    EXPECT_EQ(display.getScreenSize().refreshRate, 0);
}

TEST(DisplayManagerBaseTest, TheCursorLockModeIsKeptAsGivenAndLocksOrFreesTheCursor) {
    ModeRecordingDisplay display;
    EXPECT_EQ(display.getCursorLockMode(), 0);
    const struct {
        int32_t mode;
        const char* call;
    } cases[] = {{1, "lock"}, {2, "lock"}, {0, "free"}, {-3, "lock"}};
    // Only 0 frees the cursor; the other values tried lock it, the negative one included, and the
    // mode reads back without clamping.
    for (const auto& c : cases) {
        display.calls.clear();
        display.setCursorLockMode(c.mode);
        EXPECT_EQ(display.getCursorLockMode(), c.mode);
        EXPECT_EQ(display.calls, std::vector<std::string>{c.call}) << c.mode;
    }
}

TEST(DisplayManagerBaseTest, TheBaseListsTheCurrentModeOnly) {
    ModeRecordingDisplay display;
    display.width = 640;
    display.height = 480;
    display.refreshRate = 75;
    // Three entries are there beforehand to show that the list is replaced and not appended to.
    std::vector<DisplayMode> modes(3);
    display.listDisplayModes(modes, 0, 0);
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].width, 640);
    EXPECT_EQ(modes[0].height, 480);
    EXPECT_EQ(modes[0].refreshRate, 75);
}

}  // namespace
}  // namespace engine
