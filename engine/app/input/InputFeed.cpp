/*
 * Drains the platform's input records once per run and spreads them over three receivers: the
 * event queue, the axis manager's raw state and the touch tracker. runInputFeed drives it, handing
 * each record to applyRecord, which converts window coordinates to a bottom-left origin on the
 * way. The queue and the tracker are created on demand, and a receiver that is absent is skipped
 * while the others still get their share. stopInputFeed tears everything down, after which a new
 * run starts afresh.
 */
#include "app/input/InputFeed.h"

#include <cstring>
#include <new>

#include "app/input/InputAxisManager.h"
#include "app/input/InputEventQueue.h"
#include "app/input/KeyNames.h"
#include "app/input/NameRegistry.h"
#include "app/input/TouchTracker.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "platform/InputSource.h"

namespace engine {
namespace {

// Records read per call: a stack buffer well under 2000 bytes.
constexpr int32_t kRecordBatch = 16;
constexpr int32_t kMillisecondFrequency = 1000;

// startFailed makes a failed start final until stopInputFeed, so it is reported once and not on
// every run. The name list function is left in place by a stop.
struct FeedState {
    TouchTracker* tracker = nullptr;
    bool startFailed = false;
    PlatformNameListFunction nameList = nullptr;
};

FeedState gFeed;

bool ensureSourceStarted() {
    if (platform::isInputSourceRunning()) return true;
    if (gFeed.startFailed) return false;
    if (platform::startInputSource()) return true;
    gFeed.startFailed = true;
    const StdString text = formatString("The platform's input could not be started (%s); keys, pointer and joysticks "
                                        "give no input",
                                        platform::inputSourceError());
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
    return false;
}

// Built by placement new in a labelled block, so stopInputFeed has to call the destructor itself
// and free with the same label. After a failed allocation the next run tries again.
TouchTracker* ensureTracker() {
    if (gFeed.tracker != nullptr) return gFeed.tracker;
    void* block = memAllocateSimple(sizeof(TouchTracker), kMemManagers, 16, ENGINE_MEM_SITE);
    if (block == nullptr) return nullptr;
    gFeed.tracker = new (block) TouchTracker(kFeedTapScale, false);
    return gFeed.tracker;
}

// Copies the bit pattern and does not convert the number: 1.0f becomes 0x3F800000. A reader of the
// event has to copy it back the same way.
uint32_t floatBits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The code goes to the first data word and the position, as float bits, to the first two extra
// words; the rest keeps the event's defaults. setText copies the text, so the caller's record
// buffer may be reused at once.
void queueEvent(int32_t kind, int32_t code, const float* position, const char* text) {
    InputEventQueue* queue = ensureInputEventQueue();
    if (queue == nullptr) return;
    InputEvent& event = queue->emplace_back(0);
    event.kind = kind;
    event.dataWords[0] = static_cast<uint32_t>(code);
    if (position != nullptr) {
        event.extraWords[0] = floatBits(position[0]);
        event.extraWords[1] = floatBits(position[1]);
    }
    if (text != nullptr) event.setText(text);
}

// The cursor's pixel space: origin at the bottom left of the window.
float flipY(float y, int32_t windowHeight) { return windowHeight > 0 ? static_cast<float>(windowHeight) - y : y; }

bool anyOtherJoystickHolds(const InputAxisManager& input, int32_t joystick, int32_t button) {
    for (int32_t other = 1; other < kJoystickNumberCount; ++other) {
        if (other != joystick && input.isKeyHeld(joystickButtonCode(other, button))) return true;
    }
    return false;
}

// Updates the joystick's own button code and the shared code of joystick number 0. If joysticks 1
// and 2 both hold button 3, releasing it on 1 clears only the code of joystick 1, as 2 still holds
// the shared one. Only the joystick's own code is queued as an event.
void setJoystickButton(InputAxisManager* input, int32_t joystick, int32_t button, bool down) {
    const int32_t own = keyCodeForJoystickButton(joystick, button);
    if (own == 0) return;  // beyond the buttons the code space names
    queueEvent(down ? kInputEventKeyDown : kInputEventKeyUp, own, nullptr, nullptr);
    if (input == nullptr) return;
    input->setKeyState(own, down);
    const int32_t any = keyCodeForJoystickButton(0, button);
    if (down || !anyOtherJoystickHolds(*input, joystick, button)) input->setKeyState(any, down);
}

// Held buttons are let go through setJoystickButton and not by clearing bits, so the key-up events
// are queued and the shared codes are considered too.
void releaseJoystick(InputAxisManager* input, int32_t joystick) {
    if (input == nullptr) return;
    for (int32_t axis = 0; axis < kJoystickAxisCount; ++axis) input->setJoystickAxisValue(joystick, axis, 0);
    for (int32_t button = 0; button < kButtonsPerJoystick; ++button) {
        if (input->isKeyHeld(joystickButtonCode(joystick, button))) setJoystickButton(input, joystick, button, false);
    }
}

void applyRecord(const platform::InputRecord& record, InputAxisManager* input, TouchTracker* tracker) {
    using platform::InputRecordKind;
    switch (record.kind) {
        case InputRecordKind::kKey:
            if (record.code == 0) return;  // a key the engine has no code for
            queueEvent(record.down ? kInputEventKeyDown : kInputEventKeyUp, record.code, nullptr, nullptr);
            if (input != nullptr) input->setKeyState(record.code, record.down);
            return;
        case InputRecordKind::kMouseButton: {
            const int32_t code = kFirstMouseButtonCode + record.code;
            // In a window 600 high, a y of 100 from the top becomes 500 from the bottom.
            const float position[2] = {record.x, flipY(record.y, record.windowHeight)};
            queueEvent(record.down ? kInputEventButtonDown : kInputEventButtonUp, code, position, nullptr);
            if (input != nullptr) input->setKeyState(code, record.down);
            return;
        }
        case InputRecordKind::kPointerMotion:
            if (input == nullptr) return;
            // The sign of dy turns under the same condition as flipY, so movement and position
            // keep pointing the same way; without a window height neither is flipped.
            input->addPointerDelta(record.dx, record.windowHeight > 0 ? -record.dy : record.dy, 0, 0);
            input->setPointerPosition(record.x, flipY(record.y, record.windowHeight));
            return;
        case InputRecordKind::kWheel:
            if (input != nullptr) input->addPointerDelta(0, 0, record.dx, record.dy);
            return;
        case InputRecordKind::kText:
            queueEvent(kInputEventText, 0, nullptr, record.text);
            if (input != nullptr) input->appendFrameText(record.text);
            return;
        // An added joystick is reset as well, so it does not inherit axis values or held buttons
        // left under its number.
        case InputRecordKind::kJoystickAdded:
        case InputRecordKind::kJoystickRemoved:
            releaseJoystick(input, record.joystick);
            return;
        case InputRecordKind::kJoystickAxis:
            if (input != nullptr) input->setJoystickAxisValue(record.joystick, record.code, record.value);
            return;
        case InputRecordKind::kJoystickButton:
            setJoystickButton(input, record.joystick, record.code, record.down);
            return;
        case InputRecordKind::kFinger:
            if (tracker == nullptr) return;
            // The cast keeps the low 32 bits of the finger id.
            tracker->onTouchEvent(static_cast<int32_t>(static_cast<uint32_t>(record.fingerId)), record.x,
                                  flipY(record.y, record.windowHeight), record.code, record.timestamp, 0,
                                  kMillisecondFrequency);
            return;
    }
}

}  // namespace

// The tracker's frame is opened and closed even when the source cannot start, so touches from
// earlier runs still move on.
void runInputFeed() {
    TouchTracker* tracker = ensureTracker();
    if (tracker != nullptr) tracker->beginFrame();
    if (ensureSourceStarted()) {
        InputAxisManager* input = getInputAxisManager();
        // A false answer concerns the joysticks only, so it is reported and the records are
        // drained all the same.
        if (!platform::gatherInputEvents()) {
            const StdString text = formatString("The platform's joysticks could not be started (%s); joysticks give "
                                                "no input",
                                                platform::inputSourceError());
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        }
        platform::InputRecord records[kRecordBatch];
        // Reads batches until one comes back empty, so a busy frame is not cut off at kRecordBatch
        // records.
        for (;;) {
            const int32_t count = platform::readInputRecords(records, kRecordBatch);
            if (count <= 0) break;
            for (int32_t i = 0; i < count; ++i) applyRecord(records[i], input, tracker);
        }
    }
    // Has to follow the drain, when the frame's finger records have all reached the tracker.
    if (tracker != nullptr) tracker->resolveSameFrameTaps();
}

// Clearing startFailed lets a later runInputFeed try the source again.
void stopInputFeed() {
    platform::stopInputSource();
    gFeed.startFailed = false;
    if (gFeed.tracker != nullptr) {
        gFeed.tracker->~TouchTracker();
        memFree(gFeed.tracker, kMemManagers);
        gFeed.tracker = nullptr;
    }
    destroyInputEventQueue();
    destroyNameRegistry();
}

// Null before the first run and again after stopInputFeed.
TouchTracker* getTouchTracker() { return gFeed.tracker; }

// An installed function replaces the joystick list entirely. Otherwise numbers without an open
// joystick are left out, so a place in the list is not a joystick number: with 1 and 3 open, the
// name of 3 comes second.
void getPlatformNameList(StringList& out) {
    if (gFeed.nameList != nullptr) {
        gFeed.nameList(out);
        return;
    }
    char name[256];
    for (int32_t number = 1; number <= platform::kMaxOpenJoysticks; ++number) {
        if (platform::getOpenJoystickName(number, name, sizeof(name))) out.emplace_back(name);
    }
}

// Passing null brings back the built-in joystick list.
void setPlatformNameListFunction(PlatformNameListFunction function) { gFeed.nameList = function; }

}  // namespace engine
