/*
 * Feeds synthetic SDL events through the engine's input feed and checks what scripts then read
 * from the input manager. A test pushes events, calls runInputFeed to deliver them, queries
 * through the fixture class Keys, and may call endFrame to see the per-frame state cleared. Events
 * that have been pushed but not fed are not yet visible to scripts, so that order matters. Invalid
 * codes, names and indices come back as text that starts with the exception's name.
 */
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "MotionTestSupport.h"
#include "app/input/AxisBinding.h"
#include "app/input/InputAxisManager.h"
#include "app/input/InputFeed.h"
#include "app/input/KeyNames.h"
#include "support/SdlInputEvents.h"

namespace engine::test {
namespace {

constexpr const char* kInvalidArgument = "ArgumentException";

// Input through the platform's source: SDL events pushed to a hidden window
// on the offscreen driver, fed into the input manager by the frame's feed.
class InputBindingsTest : public MotionBindingTest {
protected:
    void SetUp() override {
        MotionBindingTest::SetUp();
        // A skipped base set-up leaves the window null, which TearDown allows for.
        if (IsSkipped()) return;
        // SDL chooses its video driver while the subsystem starts, so this hint has to come before
        // SDL_InitSubSystem.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        // Without this hint SDL drops joystick input while no window of the process has focus, and
        // this window stays hidden.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("input", 0, 0, 320, 200, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        windowId = SDL_GetWindowID(window);
        // One full frame is run and closed here, so events queued by creating the window do not
        // count towards a test's first frame.
        runInputFeed();
        input->endFrame();
    }
    void TearDown() override {
        // The feed stops first, while the window, the video subsystem and the input manager that
        // the base class destroys still exist.
        stopInputFeed();
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        MotionBindingTest::TearDown();
    }

    void push(SDL_Event event) { pushSdlEvent(event); }
    void pushKey(SDL_Keycode key, bool down) { pushSdlKey(windowId, key, down); }
    void pushButton(Uint8 button, bool down) { pushSdlButton(windowId, button, down, 0, 0); }
    // The script receives both a code and a name along with the kind. The kinds that look up by
    // name are given the name, the others the code.
    std::string query(const char* kind, int32_t value, const char* name = "") {
        return text("Keys", "Query", {kind, value, name});
    }
    // True only when the text begins with the exception's name; finding it further along does not
    // count.
    static bool raisedInvalidArgument(const std::string& seen) { return seen.rfind(kInvalidArgument, 0) == 0; }

    SDL_Window* window = nullptr;
    Uint32 windowId = 0;
};

TEST_F(InputBindingsTest, KeyCodesOutsideTheirRangeRaiseAndCodeZeroIsNoKey) {
    // Key codes 0 to 569 and mouse buttons 0 to 6 are accepted, so 570 and 7 are the first values
    // past each end and -1 the one before. Accepted codes must read "false", since no event has
    // been pushed.
    const struct {
        const char* kind;
        int32_t code;
        bool raises;
    } cases[] = {
        {"held", 0, false},     {"pressed", 0, false},     {"released", 0, false}, {"held", 1, false},
        {"held", 569, false},   {"pressed", 569, false},   {"held", 570, true},    {"pressed", 570, true},
        {"released", 570, true}, {"held", -1, true},       {"released", -1, true}, {"held", 1 << 30, true},
        {"mouse", 0, false},    {"mouse", 6, false},       {"mouse", 7, true},     {"mousePressed", -1, true},
        {"mouseReleased", 7, true},
    };
    for (const auto& c : cases) {
        const std::string seen = query(c.kind, c.code);
        if (c.raises) {
            EXPECT_TRUE(raisedInvalidArgument(seen)) << c.kind << " " << c.code << ": " << seen;
        } else {
            EXPECT_EQ(seen, "false") << c.kind << " " << c.code;
        }
    }
}

TEST_F(InputBindingsTest, AKeyPressedAndReleasedInOneFrameReadsHeldPressedAndReleased) {
    // Both events are queued before a single feed, so the press and the release land in the same
    // frame. Keeping only the final state would lose the press, yet held must still read true
    // until the frame ends.
    pushKey(SDLK_a, true);
    pushKey(SDLK_a, false);
    runInputFeed();
    const int32_t a = keyCodeForName("a");
    ASSERT_NE(a, 0);
    const struct {
        const char* kind;
        const char* name;
    } cases[] = {
        {"held", ""}, {"pressed", ""}, {"released", ""}, {"heldByName", "a"}, {"pressedByName", "a"},
        {"releasedByName", "a"}, {"anyKey", ""}, {"anyKeyDown", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(query(c.kind, a, c.name), "true") << c.kind;
    // Closing the frame clears the held state too, because the release has already arrived.
    input->endFrame();
    for (const auto& c : cases) EXPECT_EQ(query(c.kind, a, c.name), "false") << c.kind << " after the frame";
}

TEST_F(InputBindingsTest, MouseButtonSixIsKeyCode329) {
    // SDL's extra buttons: 1 left, 2 middle, 3 right, 4 and 5 the sides, then 6 and 7.
    pushButton(7, true);
    // SDL counts buttons from 1 and scripts from 0, so SDL button 7 is script button 6. Its key
    // code is 323 + 6 = 329, and button 5 staying false rules out a shift by one.
    runInputFeed();
    EXPECT_TRUE(input->isKeyHeld(329));
    EXPECT_EQ(query("mouse", 6), "true");
    EXPECT_EQ(query("mousePressed", 6), "true");
    EXPECT_EQ(query("held", 329), "true");
    EXPECT_EQ(query("mouse", 5), "false");
}

TEST_F(InputBindingsTest, AnUnknownKeyNameRaisesQuotingIt) {
    // The code 0 passed along is valid by itself, so the exception can only come from the name.
    const std::string seen = query("heldByName", 0, "no such key");
    EXPECT_TRUE(raisedInvalidArgument(seen)) << seen;
    EXPECT_NE(seen.find("'no such key'"), std::string::npos) << seen;
}

TEST_F(InputBindingsTest, AxesAndButtonsWithoutANameMatchNothing) {
    // Unlike an unknown key name, an unknown axis or button name does not raise; it reads as zero
    // or false.
    EXPECT_EQ(real("Keys", "Axis", {"no such axis"}), 0.0f);
    EXPECT_EQ(query("button", 0, "no such axis"), "false");
    EXPECT_EQ(query("buttonDown", 0, "no such axis"), "false");
    EXPECT_EQ(query("buttonUp", 0, "no such axis"), "false");
}

TEST_F(InputBindingsTest, TextAndScrollAreEmptyAfterTheFramesResetAndThePointerHasNoDepth) {
    SDL_Event textEvent{};
    textEvent.type = SDL_TEXTINPUT;
    textEvent.text.windowID = windowId;
    // The event's text is a fixed array inside the event, and the two letters with their
    // terminator fit in it.
    std::strcpy(textEvent.text.text, "hi");
    push(textEvent);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = windowId;
    // Only the precise fields are set and the whole-number ones stay zero, so the scroll expected
    // below must come from the precise values.
    wheel.wheel.preciseX = 1.0f;
    wheel.wheel.preciseY = 2.0f;
    push(wheel);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = windowId;
    motion.motion.x = 40;
    motion.motion.y = 50;
    push(motion);
    runInputFeed();
    EXPECT_EQ(text("Keys", "Text", {}), "hi");
    EXPECT_EQ(floats("Keys", "Scroll", {}), (std::vector<float>{1.0f, 2.0f}));
    const std::vector<float> pointer = floats("Keys", "Pointer", {});
    ASSERT_EQ(pointer.size(), 3u);
    // Compared with the manager's own position, not with 40 and 50, so the test does not depend on
    // how window coordinates are mapped.
    EXPECT_EQ(pointer[0], input->pointerPosition()[0]);
    EXPECT_EQ(pointer[1], input->pointerPosition()[1]);
    EXPECT_EQ(pointer[2], 0.0f);
    input->endFrame();
    EXPECT_EQ(text("Keys", "Text", {}), "");
    EXPECT_EQ(floats("Keys", "Scroll", {}), (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(floats("Keys", "Pointer", {})[2], 0.0f);
}

TEST_F(InputBindingsTest, StoredTextSettingsAndFlagsRoundTrip) {
    // The script stores the values and reads them back itself; the two checks that follow confirm
    // that they reached the native manager.
    EXPECT_EQ(text("Keys", "Stored", {}), "3 4 -7 False True");
    EXPECT_EQ(input->optionValue(), -7);
    EXPECT_FALSE(input->getOptionFlagA());
    // This goes the other way: native code writes and the script reads.
    input->setExtraText("composing");
    EXPECT_EQ(text("Keys", "SecondText", {}), "composing");
}

TEST_F(InputBindingsTest, SensorsReadTheirFixedValuesAndEverySampleIndexRaises) {
    EXPECT_EQ(integer("Keys", "SampleCount", {}), 0);
    // With a sample count of 0 even index 0 is out of range, so all three must raise.
    for (int32_t index : {-1, 0, 1}) {
        EXPECT_TRUE(raisedInvalidArgument(query("sample", index))) << index;
        EXPECT_TRUE(raisedInvalidArgument(query("deviceRecord", index))) << index;
    }
    const std::vector<float> sensors = floats("Keys", "Sensors", {});
    const std::vector<float> expected = {0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(sensors, expected);
}

TEST_F(InputBindingsTest, JoystickNamesListTheOpenJoysticks) {
    // Attaches a virtual controller with two axes, two buttons and no hats. The result is a device
    // index, negative on failure, and the same index detaches it at the end.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 2, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    // The feed has to run after the attach for the new device to be noticed and counted.
    runInputFeed();
    EXPECT_EQ(integer("Keys", "JoystickNameCount", {}), 1);
    SDL_JoystickDetachVirtual(index);
}

}  // namespace
}  // namespace engine::test
