/*
 * Runs the input feed against real SDL events and checks where they end up: key and pointer state
 * in the input manager, touches in the touch tracker, and records in the input event queue. A test
 * pushes events or changes a virtual joystick, calls runInputFeed() for one frame, then reads the
 * results; drain() ends that frame before the next step. One fixture has a hidden window and the
 * other has none, which changes when the feed starts its joystick part. Both stop the feed in
 * TearDown, so the next test starts from a stopped source.
 */
#include "app/input/InputFeed.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/input/InputEventQueue.h"
#include "app/input/InputTestHelpers.h"
#include "app/input/NameRegistry.h"
#include "app/input/TouchTracker.h"
#include "platform/InputSource.h"
#include "support/SdlInputEvents.h"

namespace engine::test {
namespace {

constexpr int kWindowWidth = 640;
// SDL measures y from the top and the input manager from the bottom, so expected heights are this
// value minus the SDL y.
constexpr int kWindowHeight = 480;

// SDL with the offscreen video driver and one hidden window; the feed starts
// its own events and joystick parts on its first run.
class InputFeedTest : public InputFixture {
protected:
    void SetUp() override {
        InputFixture::SetUp();
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        // The hidden window never has focus; SDL then holds joystick events back by default.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        // Video has to be up before the window is made, and the window has to exist before the
        // first feed run for joysticks to start with that frame.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("input", 0, 0, kWindowWidth, kWindowHeight, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        windowId = SDL_GetWindowID(window);
        // The first run starts the source; draining afterwards gives the test an empty queue and
        // clean per-frame state.
        runInputFeed();
        drain();
    }
    void TearDown() override {
        // Virtual joysticks are detached while the joystick part is still running, before
        // stopInputFeed() shuts it down.
        for (int index : virtualJoysticks) SDL_JoystickDetachVirtual(index);
        stopInputFeed();
        // A failed assertion in SetUp still leads here, so the window may be null.
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        InputFixture::TearDown();
    }

    // One frame of the feed and the end of the input frame before it.
    void drain() {
        // Ending the frame drops key edges, pointer deltas and frame text, while held keys and the
        // pointer position stay. The event queue is separate and has to be emptied on its own.
        input->endFrame();
        clearInputEventQueue(getInputEventQueue());
    }

    void push(SDL_Event event) { pushSdlEvent(event); }
    void pushKey(SDL_Keycode key, bool down) { pushSdlKey(windowId, key, down); }
    void pushButton(Uint8 button, bool down, int x, int y) { pushSdlButton(windowId, button, down, x, y); }

    // SDL gives finger positions as fractions of the window, 0 to 1 from the top left, not as
    // pixels.
    void pushFinger(Uint32 type, SDL_FingerID finger, float x, float y) {
        SDL_Event event{};
        event.type = type;
        event.tfinger.touchId = 1;
        event.tfinger.fingerId = finger;
        event.tfinger.x = x;
        event.tfinger.y = y;
        event.tfinger.windowID = windowId;
        push(event);
    }

    // A virtual joystick with 6 axes and 8 buttons; its handle once the feed opened it.
    SDL_Joystick* attachJoystick() {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 8, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        virtualJoysticks.push_back(index);
        // The feed opens the device when it sees the arrival, and SDL looks up handles by instance
        // id among opened joysticks, so a frame has to run before the lookup. Callers therefore
        // get one extra feed frame.
        runInputFeed();
        SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
        EXPECT_NE(joystick, nullptr);
        return joystick;
    }

    // The pointers refer to records inside the live queue, so fetch them again after a drain or
    // another feed run. Without a queue the list is empty.
    std::vector<const InputEvent*> queued() const {
        std::vector<const InputEvent*> events;
        if (InputEventQueue* queue = getInputEventQueue()) {
            for (const InputEvent& event : *queue) events.push_back(&event);
        }
        return events;
    }

    // The queue stores positions as the raw bits of a float in 32-bit words; copying the bytes
    // restores the value without a numeric conversion.
    static float floatFromBits(uint32_t bits) {
        float value = 0;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }

    SDL_Window* window = nullptr;
    Uint32 windowId = 0;
    std::vector<int> virtualJoysticks;
};

TEST_F(InputFeedTest, KeysGoThroughTheKeyTableWithAnEventEach) {
    const struct {
        SDL_Keycode key;
        const char* name;
    } keys[] = {{SDLK_a, "a"}, {SDLK_LSHIFT, "left shift"}, {SDLK_KP_ENTER, "keypad enter"},
                {SDLK_F12, "f12"}, {SDLK_RETURN, "return"}, {SDLK_UP, "up"}};
    for (const auto& k : keys) pushKey(k.key, true);
    pushKey(SDLK_F24, true);  // no code in the table: nothing
    runInputFeed();
    const std::vector<const InputEvent*> events = queued();
    // Seven keys were pushed and six events are expected, because the key without a code leaves no
    // event either.
    ASSERT_EQ(events.size(), std::size(keys));
    for (size_t i = 0; i < std::size(keys); ++i) {
        SCOPED_TRACE(keys[i].name);
        EXPECT_TRUE(input->isKeyDown(code(keys[i].name)));
        EXPECT_EQ(events[i]->kind, kInputEventKeyDown);
        EXPECT_EQ(events[i]->dataWords[0], uint32_t(code(keys[i].name)));
    }
    drain();
    pushKey(SDLK_a, false);
    runInputFeed();
    EXPECT_TRUE(input->isKeyUp(code("a")));
    EXPECT_FALSE(input->isKeyHeld(code("a")));
    // Releasing one key leaves the others held across the drain.
    EXPECT_TRUE(input->isKeyHeld(code("up")));
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(queued()[0]->kind, kInputEventKeyUp);
}

TEST_F(InputFeedTest, MouseButtonsBecomeTheirCodesWithTheirPositionBottomUp) {
    // The order here is the order of the codes: left, right, middle, then the two extra buttons.
    // SDL numbers middle before right, so the button number alone is not the offset.
    const Uint8 buttons[] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1, SDL_BUTTON_X2};
    for (Uint8 button : buttons) pushButton(button, true, 10, 20);
    runInputFeed();
    const std::vector<const InputEvent*> events = queued();
    ASSERT_EQ(events.size(), std::size(buttons));
    for (int32_t b = 0; b < 5; ++b) {
        SCOPED_TRACE(b);
        EXPECT_TRUE(input->isKeyDown(kFirstMouseButtonCode + b));
        EXPECT_EQ(events[b]->kind, kInputEventButtonDown);
        EXPECT_EQ(events[b]->dataWords[0], uint32_t(kFirstMouseButtonCode + b));
        EXPECT_EQ(floatFromBits(events[b]->extraWords[0]), 10.0f);
        // An SDL y of 20 in a window 480 high becomes 460.
        EXPECT_EQ(floatFromBits(events[b]->extraWords[1]), float(kWindowHeight - 20));
    }
    pushButton(SDL_BUTTON_LEFT, false, 10, 20);
    runInputFeed();
    EXPECT_TRUE(input->isKeyUp(kFirstMouseButtonCode));
    EXPECT_TRUE(input->getButton("Action1")) << "mouse 0 is the default alternative of the first action";
}

TEST_F(InputFeedTest, MotionAndWheelFillTheFramesPointerState) {
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = windowId;
    motion.motion.x = 100;
    motion.motion.y = 30;
    motion.motion.xrel = 5;
    motion.motion.yrel = -3;
    push(motion);
    motion.motion.x = 102;
    motion.motion.y = 31;
    motion.motion.xrel = 2;
    motion.motion.yrel = 1;
    push(motion);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = windowId;
    wheel.wheel.preciseX = 1.5f;
    wheel.wheel.preciseY = -2.0f;
    push(wheel);
    // The flipped direction negates both wheel values. preciseX is still 1.5 from the first event,
    // so the horizontal sum is 1.5 - 1.5 = 0, and the vertical sum is -2.0 - 0.5 = -2.5.
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    wheel.wheel.preciseY = 0.5f;
    push(wheel);
    runInputFeed();
    // Deltas add up over the frame while the position is that of the last event. Horizontally 5 +
    // 2 = 7; vertically -3 + 1 = -2, with its sign turned because up is positive.
    EXPECT_EQ(input->pointerDelta()[0], 7.0f);
    EXPECT_EQ(input->pointerDelta()[1], 2.0f) << "upwards positive";
    EXPECT_EQ(input->pointerDelta()[2], 0.0f);
    EXPECT_EQ(input->pointerDelta()[3], -2.5f);
    EXPECT_EQ(input->pointerPosition()[0], 102.0f);
    EXPECT_EQ(input->pointerPosition()[1], float(kWindowHeight - 31));
    // Axes are computed in update(). The values show a scale of 0.1: 7 becomes 0.7 and -2.5
    // becomes -0.25.
    input->update();
    EXPECT_NEAR(input->getAxis("PointerX"), 0.7f, 1e-6f);
    EXPECT_NEAR(input->getAxis("Scroll"), -0.25f, 1e-6f);
    drain();
    EXPECT_EQ(input->pointerDelta()[0], 0.0f);
    EXPECT_EQ(input->pointerPosition()[0], 102.0f);
}

TEST_F(InputFeedTest, TextIsAppendedWithAnEventPerRecord) {
    // The first record holds a two-byte UTF-8 character, so joining the records must keep the
    // bytes intact.
    for (const char* text : {"h\xC3\xA9", "llo"}) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = windowId;
        std::snprintf(event.text.text, sizeof(event.text.text), "%s", text);
        push(event);
    }
    runInputFeed();
    EXPECT_STREQ(input->frameText().c_str(), "h\xC3\xA9llo");
    const std::vector<const InputEvent*> events = queued();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1]->kind, kInputEventText);
    EXPECT_STREQ(events[1]->text, "llo");
    drain();
    EXPECT_TRUE(input->frameText().empty());
    EXPECT_TRUE(getInputEventQueue()->empty());
}

TEST_F(InputFeedTest, JoysticksFillTheirRecordsAndButtonsInTheOrderOpened) {
    // The order of attaching sets the joystick numbers: first is joystick 1 and second is joystick
    // 2. Number 0 stands for any joystick.
    SDL_Joystick* first = attachJoystick();
    SDL_Joystick* second = attachJoystick();
    ASSERT_TRUE(first != nullptr && second != nullptr);
    StringList names;
    getPlatformNameList(names);
    EXPECT_EQ(names.size(), 2u);

    SDL_JoystickSetVirtualAxis(first, 2, 16384);
    SDL_JoystickSetVirtualAxis(second, 0, -32768);
    SDL_JoystickSetVirtualButton(first, 3, 1);
    runInputFeed();
    // Axis values are divided by 32767, so 16384 gives about 0.50002, while -32768 would give
    // slightly less than -1 and is clamped.
    EXPECT_FLOAT_EQ(input->getJoystickAxisValue(1, 2), 16384.0f / 32767.0f);
    EXPECT_EQ(input->getJoystickAxisValue(2, 0), -1.0f) << "clamped";
    EXPECT_TRUE(input->isKeyDown(joystickButtonCode(1, 3)));
    EXPECT_TRUE(input->isKeyDown(keyCodeForJoystickButton(0, 3)));
    EXPECT_FALSE(input->isKeyHeld(joystickButtonCode(2, 3)));
    input->update();
    EXPECT_TRUE(input->getButton("Jump")) << "the any-joystick button 3 is a default key";
    EXPECT_EQ(input->getJoystickAxisValue(0, 0), -1.0f) << "record 0 combines the joysticks";

    // The any-joystick code stays held while another joystick holds the button.
    drain();
    // Both joysticks now hold button 3. After the first lets go, its own code is released but the
    // shared one must stay down.
    SDL_JoystickSetVirtualButton(second, 3, 1);
    runInputFeed();
    drain();
    SDL_JoystickSetVirtualButton(first, 3, 0);
    runInputFeed();
    EXPECT_TRUE(input->isKeyHeld(keyCodeForJoystickButton(0, 3)));
    EXPECT_FALSE(input->isKeyHeld(joystickButtonCode(1, 3)));

    // A joystick that leaves: its values zeroed, its buttons released, its name gone.
    ASSERT_EQ(SDL_JoystickDetachVirtual(virtualJoysticks[1]), 0);
    // Dropped from the list so that TearDown does not detach it a second time.
    virtualJoysticks.pop_back();
    drain();
    runInputFeed();
    EXPECT_EQ(input->getJoystickAxisValue(2, 0), 0.0f);
    EXPECT_FALSE(input->isKeyHeld(joystickButtonCode(2, 3)));
    EXPECT_FALSE(input->isKeyHeld(keyCodeForJoystickButton(0, 3)));
    names.clear();
    getPlatformNameList(names);
    EXPECT_EQ(names.size(), 1u);
    // One joystick is still open and takes index 0, so the first registered name gets 1.
    EXPECT_EQ(registerName("Extra"), 1) << "the registry counts the open joysticks first";
}

TEST_F(InputFeedTest, FingersReachTheTouchTrackerInTheCursorsPixelSpace) {
    TouchTracker* tracker = getTouchTracker();
    ASSERT_NE(tracker, nullptr);
    // The exact timestamp of the push is unknown, so it is bracketed by two readings. SDL ticks
    // are milliseconds and the tracker keeps microseconds, hence the factor 1000 below.
    const Uint32 before = SDL_GetTicks();
    // The high half of the id is set on purpose: later events carry plain 7 and must still reach
    // this touch.
    pushFinger(SDL_FINGERDOWN, (SDL_FingerID(1) << 32) | 7, 0.5f, 0.25f);
    const Uint32 after = SDL_GetTicks();
    runInputFeed();
    ASSERT_EQ(tracker->countTouchesThisFrame(), 1);
    TouchRecord touch;
    ASSERT_TRUE(tracker->getTouch(0, &touch));
    EXPECT_EQ(touch.phase, kTouchBegan);
    // 0.5 * 640 = 320, and (1 - 0.25) * 480 = 360 once y is turned bottom up.
    EXPECT_EQ(touch.position[0], 320.0f);
    EXPECT_EQ(touch.position[1], 360.0f);
    const TouchSlot& slot = tracker->slotAt(0);
    EXPECT_EQ(slot.nativeId, 7) << "the low 32 bits of the finger id";
    EXPECT_GE(slot.eventTime, uint64_t(before) * 1000);
    EXPECT_LE(slot.eventTime, uint64_t(after) * 1000);

    pushFinger(SDL_FINGERMOTION, 7, 0.5f, 0.5f);
    runInputFeed();
    ASSERT_TRUE(tracker->getTouch(0, &touch));
    EXPECT_EQ(touch.phase, kTouchMoved);
    EXPECT_EQ(touch.position[1], 240.0f);
    pushFinger(SDL_FINGERUP, 7, 0.5f, 0.5f);
    runInputFeed();
    ASSERT_TRUE(tracker->getTouch(0, &touch));
    EXPECT_EQ(touch.phase, kTouchEnded);
    // An ended touch is listed for one frame; the next feed run advances the tracker and it is
    // gone.
    runInputFeed();
    EXPECT_EQ(tracker->countTouchesThisFrame(), 0);
}

TEST_F(InputFeedTest, WithoutAnInputManagerTheRecordsAreDrainedAndEventsKept) {
    // With the slot empty the feed still takes the key from SDL and queues its event, but has no
    // key state to update. Putting the manager back must not replay that key.
    setGlobalManager(kInputAxisManagerSlot, nullptr);
    pushKey(SDLK_b, true);
    runInputFeed();
    EXPECT_EQ(queued().size(), 1u);
    setGlobalManager(kInputAxisManagerSlot, input);
    runInputFeed();
    EXPECT_FALSE(input->isKeyHeld(code("b"))) << "the key went by before the manager was there";
}

TEST_F(InputFeedTest, WithAWindowTheJoysticksStartWithTheFirstFrame) {
    EXPECT_TRUE(platform::areInputSourceJoysticksRunning());
}

// Without a window the first frame does not wait for the joystick part: keys
// queued before it are read at once, and joysticks follow from the next frame,
// each read as in a window.
class WindowlessInputFeedTest : public InputFixture {
protected:
    void TearDown() override {
        // The index is -1 when nothing is attached, either because the test stopped early or
        // because it detached the joystick itself.
        if (virtualJoystick >= 0) SDL_JoystickDetachVirtual(virtualJoystick);
        stopInputFeed();
        InputFixture::TearDown();
    }
    int virtualJoystick = -1;
};

TEST_F(WindowlessInputFeedTest, TheFirstFrameReadsItsEventsAndJoysticksFollow) {
    // The feed's choice to delay joysticks rests on there being no window, so a video subsystem
    // left running would make the checks below meaningless.
    ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "another test left the windowing system running";
    // Started by hand, ahead of the first frame, because SDL needs its event part running to
    // accept the pushed key.
    ASSERT_TRUE(platform::startInputSource()) << platform::inputSourceError();
    EXPECT_FALSE(platform::areInputSourceJoysticksRunning());
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = SDLK_a;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();

    runInputFeed();
    EXPECT_TRUE(input->isKeyDown(code("a"))) << "the first frame's event";
    ASSERT_EQ(getInputEventQueue()->size(), 1u);
    EXPECT_FALSE(platform::areInputSourceJoysticksRunning());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);

    input->endFrame();
    // The second frame starts the joystick part. It must be running before a virtual joystick can
    // be attached, and one more frame is needed for the feed to open it.
    runInputFeed();
    ASSERT_TRUE(platform::areInputSourceJoysticksRunning());
    virtualJoystick = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
    ASSERT_GE(virtualJoystick, 0) << SDL_GetError();
    runInputFeed();
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(virtualJoystick));
    ASSERT_NE(joystick, nullptr) << "the feed opened the arrival";
    StringList names;
    getPlatformNameList(names);
    EXPECT_EQ(names.size(), 1u);
    SDL_JoystickSetVirtualAxis(joystick, 1, 32767);
    runInputFeed();
    EXPECT_EQ(input->getJoystickAxisValue(1, 1), 1.0f);
    EXPECT_TRUE(input->isKeyHeld(code("a"))) << "the key stays held across the joystick part's start";

    // Stopped and started again, the source begins anew: no joysticks on its first frame.
    SDL_JoystickDetachVirtual(virtualJoystick);
    // Marks the joystick as already detached for TearDown.
    virtualJoystick = -1;
    stopInputFeed();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_JOYSTICK | SDL_INIT_EVENTS), 0u) << "everything the source started is stopped";
    // The feed starts the stopped source by itself, and the joystick delay applies again.
    runInputFeed();
    EXPECT_TRUE(platform::isInputSourceRunning());
    EXPECT_FALSE(platform::areInputSourceJoysticksRunning());
}

}  // namespace
}  // namespace engine::test
