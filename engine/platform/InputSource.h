#pragma once
// The windowing library's input, drained into plain records: keys (as the
// engine's key codes of KeyCodes.inc), mouse buttons, pointer motion and
// wheel, text, joysticks and touch fingers. The source starts the library's
// event and joystick parts itself (never its video part): both at once while
// the windowing system runs, else the joystick part at the second gathering
// (or the first that finds the windowing system running), so that a run
// without a window does not wait for the device scan before its first frame.
// It opens every joystick that arrives (those present when the joystick part
// starts arrive too), up to kMaxOpenJoysticks, numbering them 1, 2, ... in
// the order they were opened (a number is free again once its joystick left).
// Other events stay in the library's queue for whoever owns the window.
//
// Coordinates are what the event's window shows in pixels, origin at its top
// left; `windowHeight` is that window's height in pixels, 0 when the event
// names no window the library knows (the coordinates are then as delivered).
//
// Threads: the main thread only. Nothing here allocates after start-up but the
// library itself.

#include <cstdint>

namespace platform {

constexpr int32_t kMaxOpenJoysticks = 11;
constexpr int32_t kInputTextCapacity = 32;  // bytes of one text record, its zero included
constexpr int32_t kMouseButtonCount = 7;

enum class InputRecordKind : int32_t {
    kKey,              // code: the engine's key code (0: a key the engine has no code for); down
    kMouseButton,      // code: 0 left, 1 right, 2 middle, 3 and 4 the side buttons, 5 and 6 further ones; down; x, y
    kPointerMotion,    // x, y: the new position; dx, dy: the movement (pixels, y downwards)
    kWheel,            // dx: horizontal (positive to the right), dy: vertical (positive away from the user)
    kText,             // text: UTF-8, zero-terminated
    kJoystickAdded,    // joystick: its new number
    kJoystickRemoved,  // joystick: the number that is free again
    kJoystickAxis,     // joystick, code: the axis; value: -1 to 1
    kJoystickButton,   // joystick, code: the button; down
    kFinger,           // code: 0 down, 1 motion, 3 up; fingerId; x, y; timestamp
};

struct InputRecord {
    InputRecordKind kind = InputRecordKind::kKey;
    int32_t code = 0;
    int32_t joystick = 0;
    bool down = false;
    float x = 0;
    float y = 0;
    float dx = 0;
    float dy = 0;
    float value = 0;
    int32_t windowHeight = 0;
    uint32_t timestamp = 0;  // milliseconds since the library started
    uint64_t fingerId = 0;
    char text[kInputTextCapacity] = {};
};

// Starts the event part, and the joystick part while the windowing system
// runs. False when the library refused; the reason is in inputSourceError().
// Starting a running source does nothing.
bool startInputSource();
// Closes the joysticks and stops what the source started.
void stopInputSource();
bool isInputSourceRunning();
bool areInputSourceJoysticksRunning();
// The library's text for the last failure.
const char* inputSourceError();

// Lets the library gather what the devices and the windowing system have
// delivered since the last call; once per frame, before the reads. Starts the
// joystick part when its time has come. False only when that start failed
// (the reason is in inputSourceError(); it is not tried again until the
// source is started anew); the other input goes on.
bool gatherInputEvents();
// Moves up to `capacity` queued input events into `records` in arrival order.
// Returns the number written; 0 when the queue holds no more (or the source
// is not running). Events that carry nothing for the engine (a joystick that
// is not open, the library's own device bookkeeping) are consumed without a
// record.
int32_t readInputRecords(InputRecord* records, int32_t capacity);

// The name of the open joystick with this number (1 to kMaxOpenJoysticks),
// cut to fit `capacity` bytes with its zero; false when none is open there.
bool getOpenJoystickName(int32_t number, char* buffer, int32_t capacity);
int32_t openJoystickCount();
// Touch devices the library knows; 0 while the source is not running.
int32_t touchDeviceCount();

// Motion sensors. This desktop platform has none: the acceleration reads
// zeros (index -1 the current reading, others a sample), there are no device
// records, and the accelerometer cannot be switched on.
constexpr int32_t kSensorDeviceRecordSize = 68;
void readAcceleration(int32_t index, float out[3]);
int32_t sensorDeviceRecordCount();
// Fills kSensorDeviceRecordSize bytes; false when the record cannot be read.
bool readSensorDeviceRecord(int32_t index, void* out);
bool hasAccelerometer();
// The state after the request.
bool setAccelerometerEnabled(bool enabled);
// A desktop always has a pointer.
bool hasPointerDevice();

}  // namespace platform
