#pragma once
// The key-code space and its names. Codes run from 0 to kKeyCodeCount - 1 and
// 0 means no key; the keyboard's codes are listed in platform/KeyCodes.inc,
// the mouse buttons and joystick buttons follow by rule:
//   kFirstMouseButtonCode + b            mouse button b (0 to 6)
//   kFirstJoystickButtonCode + b         button b of any joystick (0 to 19)
//   joystickButtonCode(j, b)             button b of joystick j (1 to 11)
// Names are what settings files store for an axis's keys.
//
// The name map (label kMemManagers) is built once per process by the input
// manager's first class hook and freed by its destroy hook; without it a look-up
// searches the table, with the same answer. Main thread only.

#include <cstdint>

#include "core/containers/EngineString.h"

namespace engine {

constexpr int32_t kKeyCodeCount = 570;
constexpr int32_t kFirstMouseButtonCode = 323;
constexpr int32_t kMouseButtonCodeCount = 7;
constexpr int32_t kFirstJoystickButtonCode = 330;
constexpr int32_t kButtonsPerJoystick = 20;
constexpr int32_t kJoystickNumberCount = 12;  // 0 (any joystick) and 1 to 11
// The first code of joystick 1; codes from kFirstJoystickButtonCode to here are
// the any-joystick buttons, which firstKeyDownThisFrame does not report.
constexpr int32_t kFirstNumberedJoystickButtonCode = kFirstJoystickButtonCode + kButtonsPerJoystick;
constexpr int32_t kJoystickButtonNameCapacity = 100;

// The code of button b of joystick j (0 = any), or 0 outside the code space.
constexpr int32_t joystickButtonCode(int32_t joystick, int32_t button) {
    if (joystick < 0 || joystick >= kJoystickNumberCount || button < 0 || button >= kButtonsPerJoystick) return 0;
    return kFirstJoystickButtonCode + joystick * kButtonsPerJoystick + button;
}

// The table text, static and never null; empty for codes without a key and
// outside 0 to kKeyCodeCount - 1.
const char* keyNameForCode(int32_t code);
// 0 for a null or empty name and for names no code bears; a name several codes
// share gives the last of them.
int32_t keyCodeForName(const char* name);
// "joystick button B" for joystick 0 (any joystick), "joystick J button B" otherwise.
EngineString joystickButtonName(int32_t joystick, int32_t button);
// keyCodeForName of joystickButtonName.
int32_t keyCodeForJoystickButton(int32_t joystick, int32_t button);

// Fills the name map; later calls in the same process return at once.
void buildKeyNameMap();
void destroyKeyNameMap();
bool hasKeyNameMap();

}  // namespace engine
