#include "app/input/InputAxisManager.h"

#include <algorithm>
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

// A select rather than a branch, so that the loop runs in vector registers.
inline void combineRecord(float* __restrict out, const float* __restrict in, size_t count) {
    for (size_t k = 0; k < count; ++k) out[k] = std::fabs(in[k]) > std::fabs(out[k]) ? in[k] : out[k];
}

bool anyWordSet(const DynamicBitset& set) {
    for (uint32_t w = 0; w < set.wordCount(); ++w) {
        if (set.words()[w] != 0) return true;
    }
    return false;
}

inline bool sameBytes(const char* a, const char* b, uint32_t length) { return std::memcmp(a, b, length) == 0; }

// The slot key of the name index: cheap, from the length and three bytes;
// names that share it are told apart by their bytes.
uint32_t quickKey(const char* text, uint32_t length) {
    if (length == 0) return 0;
    uint32_t key = length * 0x9E3779B1u;
    key ^= static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 8;
    key ^= static_cast<uint32_t>(static_cast<uint8_t>(text[length - 1])) << 16;
    key ^= static_cast<uint32_t>(static_cast<uint8_t>(text[length / 2])) * 0x85EBCA6Bu;
    return key ^ (key >> 15);
}

// A query's name. An axis matches it when the axis's hash, length and bytes
// equal the query's; the index holds only axes whose stored hash is their
// name's hash (any other can match no query), so length and bytes decide.
struct NameQuery {
    uint32_t length;
    const char* text;

    explicit NameQuery(const char* name)
        : length(name != nullptr ? static_cast<uint32_t>(std::strlen(name)) : 0), text(name != nullptr ? name : "") {}

    bool matches(const AxisBinding& axis) const {
        return axis.name.length() == length && sameBytes(axis.name.data(), text, length);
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
    refreshPressedLimit();
    joystickAxes_.assign(kJoystickRecordCount, kJoystickAxisCount);
}

InputAxisManager::~InputAxisManager() { unregisterGlobalManager(this); }

ClassDescriptor* InputAxisManager::staticDescriptor() { return &gInputAxisManagerDescriptor; }
const ClassDescriptor* InputAxisManager::classDescriptor() const { return &gInputAxisManagerDescriptor; }

void InputAxisManager::combineJoysticks() {
    const size_t records = joystickAxes_.recordCount();
    if (records == 0) return;
    if (joystickAxes_.uniformSize() == kJoystickAxisCount) {
        // The usual shape, one records x 28 array: a fixed count unrolls.
        float* values = joystickAxes_.values();
        float best[kJoystickAxisCount] = {};
        for (size_t j = 1; j < records; ++j) combineRecord(best, values + j * kJoystickAxisCount, kJoystickAxisCount);
        std::memcpy(values, best, sizeof(best));
        return;
    }
    float* combined = joystickAxes_.record(0);
    const size_t combinedSize = joystickAxes_.recordSize(0);
    for (size_t k = 0; k < combinedSize; ++k) combined[k] = 0;
    for (size_t j = 1; j < records; ++j)
        combineRecord(combined, joystickAxes_.record(j), std::min(joystickAxes_.recordSize(j), combinedSize));
}

void InputAxisManager::update() {
    const TimeKeeper* keeper = getTimeKeeper();
    updateWithDelta(keeper != nullptr ? keeper->currentRecord().delta : 0.0f);
}

void InputAxisManager::updateWithDelta(float dt) {
    combineJoysticks();
    AxisBinding::updateEach(axes_.data(), axes_.size(), *this, dt);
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
    float* values = joystickAxes_.values();
    for (size_t i = 0; i < joystickAxes_.valueCount(); ++i) values[i] = 0;
    setPointerDelta(0, 0, 0, 0);
}

void InputAxisManager::rebuildNameIndex() const {
    nameIndexStale_ = false;
    nameGroups_.clear();
    nextSameName_.assign(axes_.size(), -1);
    size_t slots = 8;
    while (slots < axes_.size() * 2) slots *= 2;
    nameSlots_.assign(slots, -1);
    const uint32_t mask = static_cast<uint32_t>(slots - 1);
    for (size_t i = 0; i < axes_.size(); ++i) {
        const AxisBinding& axis = axes_[i];
        // An axis whose stored hash is not its name's matches no query.
        if (axis.nameHash != hashStringFnv1aMixed(axis.name.c_str())) continue;
        const uint32_t key = quickKey(axis.name.data(), axis.name.length());
        uint32_t slot = key & mask;
        for (;; slot = (slot + 1) & mask) {
            const int32_t group = nameSlots_[slot];
            if (group < 0) {
                nameSlots_[slot] = static_cast<int32_t>(nameGroups_.size());
                nameGroups_.push_back(
                    NameGroup{key, axis.name.length(), static_cast<int32_t>(i), static_cast<int32_t>(i)});
                break;
            }
            NameGroup& existing = nameGroups_[static_cast<size_t>(group)];
            const AxisBinding& first = axes_[static_cast<size_t>(existing.firstAxis)];
            if (existing.key == key && existing.length == axis.name.length() &&
                sameBytes(first.name.data(), axis.name.data(), existing.length)) {
                nextSameName_[static_cast<size_t>(existing.lastAxis)] = static_cast<int32_t>(i);
                existing.lastAxis = static_cast<int32_t>(i);
                break;
            }
        }
    }
}

int32_t InputAxisManager::firstAxisNamed(uint32_t length, const char* text) const {
    if (nameIndexStale_) rebuildNameIndex();
    const uint32_t mask = static_cast<uint32_t>(nameSlots_.size() - 1);
    const uint32_t key = quickKey(text, length);
    for (uint32_t slot = key & mask;; slot = (slot + 1) & mask) {
        const int32_t group = nameSlots_[slot];
        if (group < 0) return -1;
        const NameGroup& candidate = nameGroups_[static_cast<size_t>(group)];
        if (candidate.key != key || candidate.length != length) continue;
        const AxisBinding& first = axes_[static_cast<size_t>(candidate.firstAxis)];
        if (sameBytes(first.name.data(), text, length)) return candidate.firstAxis;
    }
}

// Calls visit(axis) for each axis of the name in list order until it answers true.
template <typename Visit>
bool InputAxisManager::anyAxisNamed(const char* name, Visit&& visit) const {
    const NameQuery query(name);
    int32_t i = firstAxisNamed(query.length, query.text);
    if (i < 0) return false;
    // The index may predate a change made through axisAt, so each axis is checked
    // again; the first one's bytes were compared just now.
    if (visit(axes_[static_cast<size_t>(i)])) return true;
    for (i = nextSameName_[static_cast<size_t>(i)]; i >= 0; i = nextSameName_[static_cast<size_t>(i)]) {
        const AxisBinding& axis = axes_[static_cast<size_t>(i)];
        if (query.matches(axis) && visit(axis)) return true;
    }
    return false;
}

float InputAxisManager::getAxis(const char* name) const {
    float result = 0;
    anyAxisNamed(name, [&](const AxisBinding& axis) {
        if (std::fabs(axis.value) > std::fabs(result)) result = axis.value;
        return false;
    });
    return result;
}

float InputAxisManager::getAxisRaw(const char* name) const {
    float result = 0;
    anyAxisNamed(name, [&](const AxisBinding& axis) {
        const float raw = axis.queryRawValue();
        if (std::fabs(raw) > std::fabs(result)) result = raw;
        return false;
    });
    return result;
}

bool InputAxisManager::anyKeyOfAxisHeld(const AxisBinding& axis) const {
    return isKeyHeld(axis.positiveButton) || isKeyHeld(axis.negativeButton) || isKeyHeld(axis.altPositiveButton) ||
           isKeyHeld(axis.altNegativeButton);
}

bool InputAxisManager::getButton(const char* name) const {
    return anyAxisNamed(name, [&](const AxisBinding& axis) { return anyKeyOfAxisHeld(axis); });
}

bool InputAxisManager::getButtonDown(const char* name) const {
    return anyAxisNamed(name, [&](const AxisBinding& axis) {
        return axis.kind == kButtonAxis && (isKeyDown(axis.positiveButton) || isKeyDown(axis.negativeButton) ||
                                            isKeyDown(axis.altPositiveButton) || isKeyDown(axis.altNegativeButton));
    });
}

bool InputAxisManager::getButtonUp(const char* name) const {
    return anyAxisNamed(name, [&](const AxisBinding& axis) {
        return axis.kind == kButtonAxis && (isKeyUp(axis.positiveButton) || isKeyUp(axis.negativeButton) ||
                                            isKeyUp(axis.altPositiveButton) || isKeyUp(axis.altNegativeButton));
    });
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
    if (joystick < 0 || axis < 0 || static_cast<size_t>(joystick) >= joystickAxes_.recordCount()) return 0;
    const size_t j = static_cast<size_t>(joystick);
    return static_cast<size_t>(axis) < joystickAxes_.recordSize(j) ? joystickAxes_.record(j)[axis] : 0.0f;
}

void InputAxisManager::setJoystickAxisValue(int32_t joystick, int32_t axis, float value) {
    if (joystick < 0 || axis < 0 || static_cast<size_t>(joystick) >= joystickAxes_.recordCount()) return;
    const size_t j = static_cast<size_t>(joystick);
    if (static_cast<size_t>(axis) < joystickAxes_.recordSize(j)) joystickAxes_.record(j)[axis] = value;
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
    namesChanged();
}

void InputAxisManager::makeDefaultAxes() {
    namesChanged();
    for (const DefaultAxis& entry : kDefaultAxes) axes_.push_back(makeDefaultAxis(entry));
    addUpgradeAxes();
}

void InputAxisManager::addUpgradeAxes() {
    namesChanged();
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
    namesChanged();
    extraText_.assign("", 0);
    makeDefaultAxes();
}

void InputAxisManager::refreshNameHashes() {
    for (AxisBinding& axis : axes_) axis.refreshNameHash();
    namesChanged();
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
