/*
 * Turns SDL events into the engine's input records and keeps the numbers of open joysticks. After
 * a start, each round calls gatherInputEvents to pump the system's events into SDL's queue, then
 * readInputRecords to drain and translate them. Joysticks are opened and closed during that
 * translation, so a device gets its number only when its arrival event is read. All functions
 * share one static state, which a stop resets only in part: the sorted key table and the last
 * error text survive it.
 */
#include "platform/InputSource.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/Window.h"

namespace platform {
namespace {

constexpr Uint32 kEventPart = SDL_INIT_EVENTS;
constexpr Uint32 kJoystickPart = SDL_INIT_JOYSTICK;
constexpr int kEventBatch = 64;

struct KeyMapping {
    SDL_Keycode platformKey;
    int32_t code;
};

// Each row of the included list becomes one entry through the macro, which ignores the name
// column. The list's order does not matter, as look-ups use the sorted copy.
constexpr KeyMapping kKeyRows[] = {
#define ENGINE_KEY(code, name, platformKey) {platformKey, code},
#include "platform/KeyCodes.inc"
#undef ENGINE_KEY
};
constexpr size_t kKeyRowCount = sizeof(kKeyRows) / sizeof(kKeyRows[0]);

struct SourceState {
    bool running = false;
    bool joysticksRunning = false;
    bool joystickStartFailed = false;
    // The parts of each start call made to the library, in order.
    Uint32 starts[2] = {};
    // Number of valid entries in starts: one after a start, two once the joystick part has been
    // started on its own.
    int32_t startCount = 0;
    // Gatherings since the start; without a windowing system the joystick
    // part waits for the second.
    uint32_t gatherings = 0;
    // Index n - 1 holds joystick number n; null when the number is free.
    SDL_Joystick* joysticks[kMaxOpenJoysticks] = {};
    // The platform keys in ascending order, for the look-up of each key event.
    KeyMapping sortedKeys[kKeyRowCount] = {};
    size_t sortedKeyCount = 0;
    char error[256] = {};
};

SourceState gSource;

void sortKeys() {
    size_t count = 0;
    for (const KeyMapping& row : kKeyRows) {
        // Rows without a platform key are left out, so an unknown key finds no entry and gets code
        // 0.
        if (row.platformKey != SDLK_UNKNOWN) gSource.sortedKeys[count++] = row;
    }
    std::sort(gSource.sortedKeys, gSource.sortedKeys + count,
              [](const KeyMapping& a, const KeyMapping& b) { return a.platformKey < b.platformKey; });
    gSource.sortedKeyCount = count;
}

// Binary search that relies on sortKeys having run. Returns 0 for a key that has no row.
int32_t engineKeyCode(SDL_Keycode key) {
    const KeyMapping* begin = gSource.sortedKeys;
    const KeyMapping* end = begin + gSource.sortedKeyCount;
    const KeyMapping* found =
        std::lower_bound(begin, end, key, [](const KeyMapping& row, SDL_Keycode k) { return row.platformKey < k; });
    return found != end && found->platformKey == key ? found->code : 0;
}

// SDL numbers the buttons left, middle, right, while the engine puts right before middle. Two
// buttons beyond X2 are passed on as 5 and 6; others give -1 and are dropped by the caller.
int32_t engineMouseButton(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        case SDL_BUTTON_X1: return 3;
        case SDL_BUTTON_X2: return 4;
        case SDL_BUTTON_X2 + 1: return 5;
        case SDL_BUTTON_X2 + 2: return 6;
        default: return -1;
    }
}

// Numbers start at 1, so 0 can mean that the instance is not open.
int32_t joystickNumber(SDL_JoystickID instance) {
    for (int32_t i = 0; i < kMaxOpenJoysticks; ++i) {
        if (gSource.joysticks[i] != nullptr && SDL_JoystickInstanceID(gSource.joysticks[i]) == instance) return i + 1;
    }
    return 0;
}

// Pixels per window unit of the event's window and its height in pixels.
struct WindowScale {
    float x = 1;
    float y = 1;
    int32_t height = 0;
    float width = 0;
};

// Converts window units to pixels: an 800 by 600 window drawn at 1600 by 1200 gives a scale of 2,
// so x 100 becomes 200. Without a window the scale stays 1 and the height 0, which the finger case
// uses as its sign that no size is known.
WindowScale windowScale(Uint32 windowId) {
    WindowScale scale;
    if (!isWindowingSystemRunning()) return scale;
    SDL_Window* window = SDL_GetWindowFromID(windowId);
    if (window == nullptr) return scale;
    int width = 0;
    int height = 0;
    int pixelWidth = 0;
    int pixelHeight = 0;
    SDL_GetWindowSize(window, &width, &height);
    SDL_GetWindowSizeInPixels(window, &pixelWidth, &pixelHeight);
    // A window of zero size keeps the scale of 1 instead of dividing by zero.
    if (width > 0 && height > 0) {
        scale.x = static_cast<float>(pixelWidth) / static_cast<float>(width);
        scale.y = static_cast<float>(pixelHeight) / static_cast<float>(height);
    }
    scale.height = pixelHeight;
    scale.width = static_cast<float>(pixelWidth);
    return scale;
}

float axisValue(Sint16 raw) {
    // The raw range is lopsided: 32767 gives exactly 1, but -32768 gives slightly less than -1,
    // hence the clamp.
    const float value = static_cast<float>(raw) / 32767.0f;
    return std::clamp(value, -1.0f, 1.0f);
}

// A newly arrived device: opened under the lowest free number, when one is free.
bool openJoystick(int deviceIndex, InputRecord* record) {
    // The library announces devices that were there at start-up as arrivals
    // too; one that is already open keeps its number.
    if (joystickNumber(SDL_JoystickGetDeviceInstanceID(deviceIndex)) != 0) return false;
    // Freed numbers are used again: with 1 and 3 open, the next device becomes 2.
    int32_t slot = 0;
    while (slot < kMaxOpenJoysticks && gSource.joysticks[slot] != nullptr) ++slot;
    // With no free number the device stays closed and no record is made. Its later events find no
    // number and are dropped too.
    if (slot == kMaxOpenJoysticks) return false;
    SDL_Joystick* joystick = SDL_JoystickOpen(deviceIndex);
    if (joystick == nullptr) return false;
    gSource.joysticks[slot] = joystick;
    record->kind = InputRecordKind::kJoystickAdded;
    record->joystick = slot + 1;
    return true;
}

bool closeJoystick(SDL_JoystickID instance, InputRecord* record) {
    const int32_t number = joystickNumber(instance);
    if (number == 0) return false;
    SDL_JoystickClose(gSource.joysticks[number - 1]);
    // Clearing the slot frees the number for the next arrival. The record still carries the old
    // number, so the reader can tell which joystick left.
    gSource.joysticks[number - 1] = nullptr;
    record->kind = InputRecordKind::kJoystickRemoved;
    record->joystick = number;
    return true;
}

// False when the event carries nothing for the engine.
bool translate(const SDL_Event& event, InputRecord* record) {
    *record = InputRecord{};
    record->timestamp = event.common.timestamp;
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            record->kind = InputRecordKind::kKey;
            // A key without a mapping still gives a record, with code 0. Repeats of a held key
            // come through as further down records, since the repeat flag is not looked at.
            record->code = engineKeyCode(event.key.keysym.sym);
            record->down = event.type == SDL_KEYDOWN;
            return true;
        case SDL_TEXTINPUT: {
            record->kind = InputRecordKind::kText;
            const size_t length = strnlen(event.text.text, sizeof(event.text.text));
            // One byte is kept back for the terminator, so longer text is cut to the record's
            // capacity. Empty text gives no record.
            const size_t kept = std::min(length, static_cast<size_t>(kInputTextCapacity - 1));
            std::memcpy(record->text, event.text.text, kept);
            record->text[kept] = '\0';
            return kept > 0;
        }
        case SDL_MOUSEMOTION: {
            const WindowScale scale = windowScale(event.motion.windowID);
            record->kind = InputRecordKind::kPointerMotion;
            record->x = static_cast<float>(event.motion.x) * scale.x;
            record->y = static_cast<float>(event.motion.y) * scale.y;
            record->dx = static_cast<float>(event.motion.xrel) * scale.x;
            record->dy = static_cast<float>(event.motion.yrel) * scale.y;
            record->windowHeight = scale.height;
            return true;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int32_t button = engineMouseButton(event.button.button);
            if (button < 0) return false;
            const WindowScale scale = windowScale(event.button.windowID);
            record->kind = InputRecordKind::kMouseButton;
            record->code = button;
            record->down = event.type == SDL_MOUSEBUTTONDOWN;
            record->x = static_cast<float>(event.button.x) * scale.x;
            record->y = static_cast<float>(event.button.y) * scale.y;
            record->windowHeight = scale.height;
            return true;
        }
        case SDL_MOUSEWHEEL: {
            // SDL reports reversed values when the system flips the wheel direction. Multiplying
            // by -1 undoes that, so 1 in flipped mode is recorded as -1.
            const float direction = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            record->kind = InputRecordKind::kWheel;
            record->dx = event.wheel.preciseX * direction;
            record->dy = event.wheel.preciseY * direction;
            return true;
        }
        case SDL_JOYDEVICEADDED:
            // For an arrival, which is a device index; for a removal and for all other joystick
            // events it is an instance id. The two must not be mixed up.
            return openJoystick(event.jdevice.which, record);
        case SDL_JOYDEVICEREMOVED:
            return closeJoystick(event.jdevice.which, record);
        case SDL_JOYAXISMOTION:
            record->kind = InputRecordKind::kJoystickAxis;
            record->joystick = joystickNumber(event.jaxis.which);
            record->code = event.jaxis.axis;
            record->value = axisValue(event.jaxis.value);
            // Events from a joystick that is not open are dropped here. The record was already
            // filled in, but the reader reuses its place.
            return record->joystick != 0;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
            record->kind = InputRecordKind::kJoystickButton;
            record->joystick = joystickNumber(event.jbutton.which);
            record->code = event.jbutton.button;
            record->down = event.type == SDL_JOYBUTTONDOWN;
            return record->joystick != 0;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            const WindowScale scale = windowScale(event.tfinger.windowID);
            record->kind = InputRecordKind::kFinger;
            // Down, motion and up become 0, 1 and 3; the value 2 is not produced here.
            record->code = event.type == SDL_FINGERDOWN ? 0 : event.type == SDL_FINGERMOTION ? 1 : 3;
            record->fingerId = static_cast<uint64_t>(event.tfinger.fingerId);
            // Finger positions come as fractions of the window.
            const float width = scale.height > 0 ? scale.width : 1.0f;
            const float height = scale.height > 0 ? static_cast<float>(scale.height) : 1.0f;
            // With a window 1600 pixels wide, 0.5 becomes 800. When no size is known the factor is
            // 1 and the fraction passes through unchanged.
            record->x = event.tfinger.x * width;
            record->y = event.tfinger.y * height;
            record->windowHeight = scale.height;
            return true;
        }
        default:
            return false;
    }
}

// Copies the text, since later SDL calls may replace the library's own message. Messages over 255
// characters are cut.
void noteError() { std::snprintf(gSource.error, sizeof(gSource.error), "%s", SDL_GetError()); }

}  // namespace

bool startInputSource() {
    if (gSource.running) return true;
    // With a window both parts start together, as the window's first frame
    // reads joysticks. Without one the device scan of the joystick part
    // (milliseconds) would hold up the first frame of a run that has no
    // window to take keys or pointer from: it follows at the next gathering.
    const bool withJoysticks = isWindowingSystemRunning();
    const Uint32 parts = withJoysticks ? kEventPart | kJoystickPart : kEventPart;
    // On failure nothing has been recorded yet, so the source counts as stopped and a later call
    // can try again.
    if (SDL_InitSubSystem(parts) != 0) {
        noteError();
        return false;
    }
    if (gSource.sortedKeyCount == 0) sortKeys();
    gSource.running = true;
    gSource.joysticksRunning = withJoysticks;
    // A new start gives the joystick part another chance after a failure in an earlier run.
    gSource.joystickStartFailed = false;
    gSource.starts[0] = parts;
    gSource.startCount = 1;
    gSource.gatherings = 0;
    return true;
}

void stopInputSource() {
    if (!gSource.running) return;
    // Devices are closed while the joystick part is still up, before the quit calls below take it
    // down.
    for (SDL_Joystick*& joystick : gSource.joysticks) {
        if (joystick != nullptr) SDL_JoystickClose(joystick);
        joystick = nullptr;
    }
    // The library counts its event part once per start call (the joystick
    // part takes it too): each call is undone by its own, the last first.
    while (gSource.startCount > 0) SDL_QuitSubSystem(gSource.starts[--gSource.startCount]);
    gSource.running = false;
    gSource.joysticksRunning = false;
}

bool isInputSourceRunning() { return gSource.running; }

bool areInputSourceJoysticksRunning() { return gSource.joysticksRunning; }

const char* inputSourceError() { return gSource.error; }

bool gatherInputEvents() {
    if (!gSource.running) return true;
    bool started = true;
    // Without a window the first gathering sees a count of 0 and skips the joystick part, and the
    // second sees 1 and starts it. A windowing system that is running makes it due at once.
    const bool due = gSource.gatherings > 0 || isWindowingSystemRunning();
    if (!gSource.joysticksRunning && !gSource.joystickStartFailed && due) {
        // Devices there already are announced as arrivals, read as any other.
        if (SDL_InitSubSystem(kJoystickPart) == 0) {
            gSource.joysticksRunning = true;
            // Cannot pass the second entry: the start call filled the first, and joysticksRunning
            // keeps this branch from succeeding twice in one run.
            gSource.starts[gSource.startCount++] = kJoystickPart;
        } else {
            noteError();
            // Stops further attempts until the source is started again, so only the gathering in
            // which the failure happened returns false.
            gSource.joystickStartFailed = true;
            started = false;
        }
    }
    ++gSource.gatherings;
    // SDL wants events pumped on the thread that initialised video, which binds the callers of
    // this function to that thread.
    SDL_PumpEvents();
    return started;
}

int32_t readInputRecords(InputRecord* records, int32_t capacity) {
    if (!gSource.running || capacity <= 0) return 0;
    int32_t written = 0;
    SDL_Event events[kEventBatch];
    while (written < capacity) {
        // One event type range, so that keys, text, pointer, joysticks and
        // fingers keep their order; a batch never takes more than fits.
        const int wanted = std::min(kEventBatch, capacity - written);
        // Takes events off the queue without pumping, so only what was gathered before is seen.
        // Types outside the range, such as window events, stay queued for other readers.
        const int taken = SDL_PeepEvents(events, wanted, SDL_GETEVENT, SDL_KEYDOWN, SDL_FINGERMOTION);
        // Covers both an empty queue and the negative result of a failed call.
        if (taken <= 0) break;
        for (int i = 0; i < taken; ++i) {
            // A dropped event leaves its place for the next one. With capacity 100, if 60 of the
            // first 64 events give records, the next batch asks for 40.
            if (translate(events[i], &records[written])) ++written;
        }
    }
    return written;
}

// False means that the number is out of range or free, and the buffer is then left untouched. An
// open device without a name gives true and an empty string, and long names are cut to capacity.
bool getOpenJoystickName(int32_t number, char* buffer, int32_t capacity) {
    if (number < 1 || number > kMaxOpenJoysticks || capacity <= 0) return false;
    SDL_Joystick* joystick = gSource.joysticks[number - 1];
    if (joystick == nullptr) return false;
    const char* name = SDL_JoystickName(joystick);
    std::snprintf(buffer, static_cast<size_t>(capacity), "%s", name != nullptr ? name : "");
    return true;
}

int32_t openJoystickCount() {
    int32_t count = 0;
    for (SDL_Joystick* joystick : gSource.joysticks) count += joystick != nullptr ? 1 : 0;
    return count;
}

// A stopped source reports 0 without asking the library.
int32_t touchDeviceCount() { return isInputSourceRunning() ? SDL_GetNumTouchDevices() : 0; }

// These answers are fixed and need no started source: acceleration reads as zero, there are no
// sensor records, enabling the accelerometer is refused, and a pointer device is always reported.
void readAcceleration(int32_t, float out[3]) { out[0] = out[1] = out[2] = 0.0f; }
int32_t sensorDeviceRecordCount() { return 0; }
bool readSensorDeviceRecord(int32_t, void*) { return false; }
bool hasAccelerometer() { return false; }
bool setAccelerometerEnabled(bool) { return false; }
bool hasPointerDevice() { return true; }

}  // namespace platform
