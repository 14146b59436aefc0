#include "app/input/InputAxisManager.h"

#include <cmath>
#include <cstring>

#include "app/input/InputFeed.h"
#include "app/input/KeyNames.h"
#include "app/time/TimeKeeper.h"
#include "core/hash/Hash.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"

namespace engine {

namespace {

ClassDescriptor gInputAxisManagerDescriptor;

// One axis of the default set: its set-up, name and key names.
enum class DefaultSetup { kFourKeys, kTwoKeys, kOneKey, kPointer, kJoystick, kInvertedJoystick };

struct DefaultAxis {
    DefaultSetup setup;
    const char* name;
    const char* keys[4];  // positive, negative, alternative positive, alternative negative
    int32_t index;        // pointer component or joystick axis
};

constexpr DefaultAxis kDefaultAxes[] = {
    {DefaultSetup::kFourKeys, "MoveX", {"right", "left", "d", "a"}, 0},
    {DefaultSetup::kFourKeys, "MoveY", {"up", "down", "w", "s"}, 0},
    {DefaultSetup::kTwoKeys, "Action1", {"left ctrl", nullptr, "mouse 0", nullptr}, 0},
    {DefaultSetup::kTwoKeys, "Action2", {"left alt", nullptr, "mouse 1", nullptr}, 0},
    {DefaultSetup::kTwoKeys, "Action3", {"left shift", nullptr, "mouse 2", nullptr}, 0},
    {DefaultSetup::kOneKey, "Jump", {"space", nullptr, nullptr, nullptr}, 0},
    {DefaultSetup::kPointer, "PointerX", {}, 0},
    {DefaultSetup::kPointer, "PointerY", {}, 1},
    {DefaultSetup::kPointer, "Scroll", {}, 2},
    {DefaultSetup::kJoystick, "MoveX", {}, 0},
    {DefaultSetup::kInvertedJoystick, "MoveY", {}, 1},
    {DefaultSetup::kOneKey, "Action1", {"joystick button 0", nullptr, nullptr, nullptr}, 0},
    {DefaultSetup::kOneKey, "Action2", {"joystick button 1", nullptr, nullptr, nullptr}, 0},
    {DefaultSetup::kOneKey, "Action3", {"joystick button 2", nullptr, nullptr, nullptr}, 0},
    {DefaultSetup::kOneKey, "Jump", {"joystick button 3", nullptr, nullptr, nullptr}, 0},
};

// The upgrade axes: name, positive key, and the axis whose positive key is the alternative.
struct UpgradeAxis {
    const char* name;
    const char* key;
    int32_t alternativeFrom;
};

constexpr UpgradeAxis kUpgradeAxes[] = {
    {"Confirm", "return", 11},
    {"Confirm", "keypad enter", 5},
    {"Dismiss", "escape", 12},
};

int32_t codeOf(const char* name) { return name != nullptr ? keyCodeForName(name) : 0; }

AxisBinding makeDefaultAxis(const DefaultAxis& entry) {
    AxisBinding axis;
    axis.setName(entry.name);
    switch (entry.setup) {
        case DefaultSetup::kFourKeys:
            axis.setButtonAxis(codeOf(entry.keys[0]), codeOf(entry.keys[1]), codeOf(entry.keys[2]),
                               codeOf(entry.keys[3]));
            break;
        case DefaultSetup::kTwoKeys:
        case DefaultSetup::kOneKey:
            axis.setSingleButtonAxis(codeOf(entry.keys[0]), codeOf(entry.keys[2]));
            break;
        case DefaultSetup::kPointer:
            axis.setPointerAxis(entry.index);
            break;
        case DefaultSetup::kJoystick:
        case DefaultSetup::kInvertedJoystick:
            axis.setJoystickAxis(entry.index);
            axis.invert = entry.setup == DefaultSetup::kInvertedJoystick ? 1 : 0;
            break;
    }
    return axis;
}

bool anyWordSet(const DynamicBitset& set) {
    for (uint32_t w = 0; w < set.wordCount(); ++w) {
        if (set.words()[w] != 0) return true;
    }
    return false;
}

// The axes whose name matches: same hash, length and bytes.
struct NameQuery {
    uint32_t hash;
    uint32_t length;
    const char* text;

    explicit NameQuery(const char* name)
        : hash(hashStringFnv1aMixed(name)),
          length(name != nullptr ? static_cast<uint32_t>(std::strlen(name)) : 0),
          text(name != nullptr ? name : "") {}

    bool matches(const AxisBinding& axis) const {
        return axis.nameHash == hash && axis.name.length() == length && std::memcmp(axis.name.data(), text, length) == 0;
    }
};

}  // namespace

InputAxisManager::InputAxisManager(MemoryLabel label, int32_t mode)
    : GlobalManagerBase(label, mode),
      keysHeld_(kMemBookkeeping),
      keysDown_(kMemBookkeeping),
      keysUp_(kMemBookkeeping) {
    makeDefaultAxes();
    keysHeld_.resize(kKeyCodeCount, false);
    keysDown_.resize(kKeyCodeCount, false);
    keysUp_.resize(kKeyCodeCount, false);
    joystickAxes_.assign(kJoystickRecordCount, JoystickRecord(kJoystickAxisCount, 0.0f));
}

InputAxisManager::~InputAxisManager() { unregisterGlobalManager(this); }

ClassDescriptor* InputAxisManager::staticDescriptor() { return &gInputAxisManagerDescriptor; }
const ClassDescriptor* InputAxisManager::classDescriptor() const { return &gInputAxisManagerDescriptor; }

void InputAxisManager::combineJoysticks() {
    if (joystickAxes_.empty()) return;
    JoystickRecord& combined = joystickAxes_[0];
    for (float& value : combined) value = 0;
    for (size_t j = 1; j < joystickAxes_.size(); ++j) {
        const JoystickRecord& record = joystickAxes_[j];
        const size_t count = record.size() < combined.size() ? record.size() : combined.size();
        for (size_t k = 0; k < count; ++k) {
            if (std::fabs(record[k]) > std::fabs(combined[k])) combined[k] = record[k];
        }
    }
}

void InputAxisManager::update() {
    const TimeKeeper* keeper = getTimeKeeper();
    updateWithDelta(keeper != nullptr ? keeper->currentRecord().delta : 0.0f);
}

void InputAxisManager::updateWithDelta(float dt) {
    combineJoysticks();
    for (AxisBinding& axis : axes_) axis.update(*this, dt);
}

void InputAxisManager::endFrame() {
    keysDown_.resetAll();
    keysUp_.resetAll();
    setPointerDelta(0, 0, 0, 0);
    frameText_.assign("", 0);
}

void InputAxisManager::resetInputState() {
    for (AxisBinding& axis : axes_) {
        axis.value = 0;
        axis.rawValue = 0;
    }
    keysHeld_.resetAll();
    keysDown_.resetAll();
    keysUp_.resetAll();
    for (JoystickRecord& record : joystickAxes_) {
        for (float& value : record) value = 0;
    }
    setPointerDelta(0, 0, 0, 0);
}

float InputAxisManager::getAxis(const char* name) const {
    const NameQuery query(name);
    float result = 0;
    for (const AxisBinding& axis : axes_) {
        if (query.matches(axis) && std::fabs(axis.value) > std::fabs(result)) result = axis.value;
    }
    return result;
}

float InputAxisManager::getAxisRaw(const char* name) const {
    const NameQuery query(name);
    float result = 0;
    for (const AxisBinding& axis : axes_) {
        if (!query.matches(axis)) continue;
        const float raw = axis.queryRawValue();
        if (std::fabs(raw) > std::fabs(result)) result = raw;
    }
    return result;
}

bool InputAxisManager::anyKeyOfAxisHeld(const AxisBinding& axis) const {
    return isKeyHeld(axis.positiveButton) || isKeyHeld(axis.negativeButton) || isKeyHeld(axis.altPositiveButton) ||
           isKeyHeld(axis.altNegativeButton);
}

bool InputAxisManager::getButton(const char* name) const {
    const NameQuery query(name);
    for (const AxisBinding& axis : axes_) {
        if (query.matches(axis) && anyKeyOfAxisHeld(axis)) return true;
    }
    return false;
}

bool InputAxisManager::getButtonDown(const char* name) const {
    const NameQuery query(name);
    for (const AxisBinding& axis : axes_) {
        if (axis.kind != kButtonAxis || !query.matches(axis)) continue;
        if (isKeyDown(axis.positiveButton) || isKeyDown(axis.negativeButton) || isKeyDown(axis.altPositiveButton) ||
            isKeyDown(axis.altNegativeButton))
            return true;
    }
    return false;
}

bool InputAxisManager::getButtonUp(const char* name) const {
    const NameQuery query(name);
    for (const AxisBinding& axis : axes_) {
        if (axis.kind != kButtonAxis || !query.matches(axis)) continue;
        if (isKeyUp(axis.positiveButton) || isKeyUp(axis.negativeButton) || isKeyUp(axis.altPositiveButton) ||
            isKeyUp(axis.altNegativeButton))
            return true;
    }
    return false;
}

void InputAxisManager::setKeyState(int32_t code, bool down) {
    if (code <= 0 || code >= kKeyCodeCount) return;
    const uint32_t bit = static_cast<uint32_t>(code);
    if (bit >= keysHeld_.size() || bit >= keysDown_.size() || bit >= keysUp_.size()) return;
    const bool held = keysHeld_.test(bit);
    if (down && !held) keysDown_.set(bit);
    if (!down && held) keysUp_.set(bit);
    if (down) {
        keysHeld_.set(bit);
    } else {
        keysHeld_.reset(bit);
    }
}

bool InputAxisManager::firstKeyDownThisFrame(int32_t* outCode) const {
    for (int32_t code = 0; code < kKeyCodeCount; ++code) {
        if (code == kFirstJoystickButtonCode) code = kFirstNumberedJoystickButtonCode;
        if (testKey(keysDown_, code)) {
            *outCode = code;
            return true;
        }
    }
    return false;
}

bool InputAxisManager::anyKeyHeld() const { return anyWordSet(keysHeld_) || anyWordSet(keysDown_); }

bool InputAxisManager::anyKeyDown() const { return anyWordSet(keysDown_); }

void InputAxisManager::addPointerDelta(float dx, float dy, float scrollX, float scrollY) {
    pointerDelta_[0] += dx;
    pointerDelta_[1] += dy;
    pointerDelta_[2] += scrollX;
    pointerDelta_[3] += scrollY;
}

void InputAxisManager::setPointerDelta(float dx, float dy, float scrollX, float scrollY) {
    pointerDelta_[0] = dx;
    pointerDelta_[1] = dy;
    pointerDelta_[2] = scrollX;
    pointerDelta_[3] = scrollY;
}

void InputAxisManager::setPointerPosition(float x, float y) {
    pointerPosition_[0] = x;
    pointerPosition_[1] = y;
}

float InputAxisManager::getJoystickAxisValue(int32_t joystick, int32_t axis) const {
    if (joystick < 0 || axis < 0 || static_cast<size_t>(joystick) >= joystickAxes_.size()) return 0;
    const JoystickRecord& record = joystickAxes_[static_cast<size_t>(joystick)];
    return static_cast<size_t>(axis) < record.size() ? record[static_cast<size_t>(axis)] : 0.0f;
}

void InputAxisManager::setJoystickAxisValue(int32_t joystick, int32_t axis, float value) {
    if (joystick < 0 || axis < 0 || static_cast<size_t>(joystick) >= joystickAxes_.size()) return;
    JoystickRecord& record = joystickAxes_[static_cast<size_t>(joystick)];
    if (static_cast<size_t>(axis) < record.size()) record[static_cast<size_t>(axis)] = value;
}

void InputAxisManager::appendFrameText(const char* text) {
    if (text == nullptr || text[0] == '\0') return;
    const uint32_t length = frameText_.length();
    const size_t added = std::strlen(text);
    frameText_.replace(length, 0, text, static_cast<uint32_t>(added));
}

void InputAxisManager::addAxis(const AxisBinding& axis) {
    axes_.push_back(axis);
    axes_.back().refreshNameHash();
}

void InputAxisManager::makeDefaultAxes() {
    for (const DefaultAxis& entry : kDefaultAxes) axes_.push_back(makeDefaultAxis(entry));
    addUpgradeAxes();
}

void InputAxisManager::addUpgradeAxes() {
    // Read before appending: the list may be shorter than the default set.
    int32_t alternatives[std::size(kUpgradeAxes)];
    for (size_t i = 0; i < std::size(kUpgradeAxes); ++i) {
        const size_t from = static_cast<size_t>(kUpgradeAxes[i].alternativeFrom);
        alternatives[i] = from < axes_.size() ? axes_[from].positiveButton : 0;
    }
    for (size_t i = 0; i < std::size(kUpgradeAxes); ++i) {
        AxisBinding axis;
        axis.setName(kUpgradeAxes[i].name);
        axis.setSingleButtonAxis(keyCodeForName(kUpgradeAxes[i].key), alternatives[i]);
        axes_.push_back(axis);
    }
}

void InputAxisManager::resetToDefaults() {
    axes_.clear();
    extraText_.assign("", 0);
    makeDefaultAxes();
}

void InputAxisManager::refreshNameHashes() {
    for (AxisBinding& axis : axes_) axis.refreshNameHash();
}

InputAxisManager* getInputAxisManager() {
    return static_cast<InputAxisManager*>(getGlobalManagerOfClass(kInputAxisManagerSlot, gInputAxisManagerDescriptor));
}

namespace {

void shutdownInputClass() {
    stopInputFeed();
    destroyKeyNameMap();
}

}  // namespace

void registerInputAxisManagerClass() {
    ClassRegistration record = makeClassRegistration(&gInputAxisManagerDescriptor, GlobalManagerBase::staticDescriptor(),
                                                     &createObjectFactory<InputAxisManager>, kClassNameInputAxisManager,
                                                     kClassIdInputAxisManager, sizeof(InputAxisManager), false);
    record.startupHook = &buildKeyNameMap;
    record.shutdownHook = &shutdownInputClass;
    registerClassRecord(record);
}

}  // namespace engine
