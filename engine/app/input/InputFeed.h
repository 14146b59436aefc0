#pragma once
// The platform's input, fed into the input manager, the input event queue and
// the touch tracker once per frame (frame slot 17, runInputFeed): the touch
// tracker's frame advance, then every record the platform's input source has
// gathered, then the tracker's same-frame taps.
//
// What each record becomes:
// - keys: setKeyState of the key's code; mouse buttons 0 to 6: codes
//   kFirstMouseButtonCode + b; joystick buttons: the joystick's own code and
//   the any-joystick code (released once no joystick holds that button);
// - pointer motion: pointerDelta and pointerPosition in the cursor's pixel
//   space (window pixels, origin at the bottom left, upwards positive);
//   wheel: the scroll components; text: appended to the frame's text;
// - joystick axes: records 1 to 11 in the order the joysticks were opened; a
//   joystick that leaves has its values zeroed and its buttons released;
// - fingers: TouchTracker::onTouchEvent with the low 32 bits of the finger id,
//   the position in the same pixel space, kinds 0, 1 and 3 and the event's
//   millisecond stamp at frequency 1000;
// - an InputEvent per key, button and text record.
//
// The source starts on the first call; a source that cannot start is reported
// once and the feed then only advances the touch tracker. Joysticks that
// cannot be started are reported once; the other input goes on. Without an input
// manager (before the settings are loaded) the records are drained and only
// touches and events are kept.
//
// Main thread only.

#include <cstdint>

#include "core/text/StringUtils.h"

namespace engine {

class TouchTracker;

// InputEvent kinds the feed queues (InputEvent::kNeutralKind is a fresh record).
// Keys and joystick buttons: dataWords[0] the key code. Mouse buttons:
// dataWords[0] the key code, extraWords[0] and [1] the position's float bits.
// Text: the text.
constexpr int32_t kInputEventKeyDown = 1;
constexpr int32_t kInputEventKeyUp = 2;
constexpr int32_t kInputEventButtonDown = 3;
constexpr int32_t kInputEventButtonUp = 4;
constexpr int32_t kInputEventText = 5;

// The tracker's tap scale: the tap radius is kTapRadiusFactor pixels.
constexpr float kFeedTapScale = 1.0f;

// Slot 17.
void runInputFeed();
// Stops the platform's input source and frees the touch tracker; the next
// runInputFeed starts again. The input manager's destroy hook calls it.
void stopInputFeed();
// Created by the first runInputFeed; null before and after stopInputFeed.
TouchTracker* getTouchTracker();

// The platform's own names for the name registry: the open joysticks' names
// in joystick-number order.
void getPlatformNameList(StringList& out);
// Replaces the platform's list (tests); null puts it back.
using PlatformNameListFunction = void (*)(StringList& out);
void setPlatformNameListFunction(PlatformNameListFunction function);

}  // namespace engine
