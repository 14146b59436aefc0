#pragma once
// The project-wide owner of the named input axes (global manager slot 1,
// class id 13), loaded from the settings file with the first group of
// managers. It holds the axis list (its only stored field), the key state
// (three sets of kKeyCodeCount bits: held now, went down and went up since the
// last end of frame), the pointer movement and position, twelve joystick
// records of 28 axis values (record 0 combines records 1 to 11), this frame's
// text and a few flags that scripts and the quit sequence use.
//
// The platform's input feed writes raw state (setKeyState, the pointer and
// joystick setters, the text); the frame calls update once per frame before
// the fixed steps, endFrame near its end and resetInputState after a reset
// trigger; scripts query axes and buttons by name. Names match by hash, length
// and bytes; a name no axis bears answers 0 or false without a report.
//
// Key codes outside 1 to kKeyCodeCount - 1 are ignored by the setters and read
// as not pressed (0 means no key).
//
// Main thread only; no locks.

#include <cstdint>
#include <vector>

#include "app/input/AxisBinding.h"
#include "app/input/JoystickTable.h"
#include "core/containers/DynamicBitset.h"
#include "core/containers/EngineString.h"
#include "core/memory/LabelAllocator.h"
#include "objects/entities/ManagerBase.h"

namespace engine {

class ArchiveReader;
class ArchiveWriter;

constexpr int32_t kInputAxisManagerSlot = 1;
constexpr int32_t kJoystickRecordCount = 12;
constexpr int32_t kJoystickAxisCount = 28;
constexpr int32_t kInputAxisManagerVersion = 2;

using AxisList = std::vector<AxisBinding, LabelAllocator<AxisBinding, kMemManagers>>;

class InputAxisManager : public GlobalManagerBase {
public:
    // The default axes, clear key sets, twelve zeroed joystick records.
    InputAxisManager(MemoryLabel label, int32_t mode);
    // Leaves its settings slot.
    ~InputAxisManager() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // Quit acceptance, not stored: the quit preparation sets both to 1 before it
    // asks the game; a handler that refuses the quit clears both.
    uint8_t quitFlags[2] = {0, 0};

    // --- The frame's steps ---
    // Record 0 takes, per axis, the value of largest magnitude over records 1 to
    // 11 (the lower record wins ties); then every axis updates in list order
    // with the time keeper's current delta (0 without a keeper).
    void update() override;
    // The same with a given delta.
    void updateWithDelta(float dt);
    // Clears the went-down and went-up sets, the pointer movement and the frame's text.
    void endFrame();
    // Every axis's value and raw value, all three key sets, every joystick value
    // and the pointer movement to 0; the position and the texts stay.
    void resetInputState();

    // --- Queries by name ---
    // The first matching axis value of strictly largest magnitude, 0 when none.
    float getAxis(const char* name) const;
    float getAxisRaw(const char* name) const;
    // Any matching axis (of any kind) has one of its keys held or gone down.
    bool getButton(const char* name) const;
    // A matching button axis has one of its keys in the went-down (went-up) set.
    bool getButtonDown(const char* name) const;
    bool getButtonUp(const char* name) const;

    // --- Key state ---
    // The platform reports a key or button change; a repeated state marks nothing.
    void setKeyState(int32_t code, bool down);
    // Held now or went down since the last end of frame.
    bool isKeyHeld(int32_t code) const {
        const uint32_t bit = static_cast<uint32_t>(code);
        if (bit == 0 || bit >= pressedLimit_) return testKey(keysHeld_, code) || testKey(keysDown_, code);
        return ((keysHeld_.words()[bit >> 5] | keysDown_.words()[bit >> 5]) >> (bit & 31)) & 1u;
    }
    bool isKeyDown(int32_t code) const { return testKey(keysDown_, code); }
    bool isKeyUp(int32_t code) const { return testKey(keysUp_, code); }
    // The lowest code in the went-down set, the any-joystick buttons excepted.
    bool firstKeyDownThisFrame(int32_t* outCode) const;
    bool anyKeyHeld() const;
    bool anyKeyDown() const;
    const DynamicBitset& keysHeld() const { return keysHeld_; }
    const DynamicBitset& keysDown() const { return keysDown_; }
    const DynamicBitset& keysUp() const { return keysUp_; }

    // --- Pointer, joysticks and text, written by the platform's feed ---
    // {dx, dy, scrollX, scrollY} of this frame.
    const float* pointerDelta() const { return pointerDelta_; }
    void addPointerDelta(float dx, float dy, float scrollX, float scrollY);
    void setPointerDelta(float dx, float dy, float scrollX, float scrollY);
    // In the cursor's pixel space: window pixels, origin at the bottom left.
    const float* pointerPosition() const { return pointerPosition_; }
    void setPointerPosition(float x, float y);
    // 0 when either index lies outside the table.
    float getJoystickAxisValue(int32_t joystick, int32_t axis) const;
    // Ignored when either index lies outside the table.
    void setJoystickAxisValue(int32_t joystick, int32_t axis, float value);
    const JoystickTable& joystickAxes() const { return joystickAxes_; }
    const EngineString& frameText() const { return frameText_; }
    void appendFrameText(const char* text);
    const EngineString& extraText() const { return extraText_; }
    void setExtraText(const char* text) { extraText_ = text; }

    // --- Flags ---
    // Set and cleared by the platform's input layer.
    bool isInputResetTriggered() const { return inputResetTrigger_ != 0; }
    void setInputResetTrigger(bool value) { inputResetTrigger_ = value ? 1 : 0; }
    bool getOptionFlagA() const { return optionFlagA_ != 0; }
    void setOptionFlagA(bool value) { optionFlagA_ = value ? 1 : 0; }
    bool getOptionFlagB() const { return optionFlagB_ != 0; }
    void setOptionFlagB(bool value) { optionFlagB_ = value ? 1 : 0; }
    int32_t optionValue() const { return optionValue_; }
    void setOptionValue(int32_t value) { optionValue_ = value; }
    bool statusFlag() const { return statusFlag_ != 0; }
    void setStatusFlag(bool value) { statusFlag_ = value ? 1 : 0; }
    float auxPoint[2] = {0, 0};

    // --- The axis list ---
    const AxisList& axes() const { return axes_; }
    // For changes made at once: a name changed through a reference kept past
    // the next query is not seen by the queries. A name changed here keeps its
    // old hash (and so is not found) until AxisBinding::setName or a read
    // recomputes it.
    AxisBinding& axisAt(int32_t index) {
        namesChanged();
        return axes_[static_cast<size_t>(index)];
    }
    void addAxis(const AxisBinding& axis);
    void removeAllAxes() {
        axes_.clear();
        namesChanged();
    }
    // The default set, appended in order.
    void makeDefaultAxes();
    // Three one-direction button axes for settings of manager version 1 and older.
    void addUpgradeAxes();

    // Removes every axis, clears the extra text, then makeDefaultAxes.
    void resetToDefaults() override;

    // Base class, then the axes as an array (InputAxisManagerTransfer.cpp).
    // Every read recomputes the name hashes; so does the reference remap. The
    // converting read of stored version 1 or older adds the upgrade axes.
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

    // The run-time state in native order, without the base class: the axes,
    // the joystick table, the three key sets (bit count, byte count, words,
    // alignment), the pointer movement and position, the two snapshot words.
    // A key set whose byte count is not four times the words its bit count
    // needs fails the read with a report; a count the bytes left cannot hold
    // is refused; either way the stream is failed and later fields read zeros.
    void writeStateSnapshot(ArchiveWriter& transfer) const;
    void readStateSnapshot(ArchiveReader& transfer);
    int32_t snapshotWords[2] = {0, 0};

private:
    template <bool Swapped>
    void readAxes(ArchiveReader& transfer);
    void writeAxes(ArchiveWriter& transfer) const;
    void refreshNameHashes();
    void combineJoysticks();
    static bool testKey(const DynamicBitset& set, int32_t code) {
        return code > 0 && static_cast<uint32_t>(code) < set.size() && set.test(static_cast<uint32_t>(code));
    }
    bool anyKeyOfAxisHeld(const AxisBinding& axis) const;
    // The queries' index: the axes grouped by name in a small open-addressed
    // table, rebuilt by the first query after a change.
    struct NameGroup {
        uint32_t key;
        uint32_t length;
        int32_t firstAxis;
        int32_t lastAxis;
    };
    void namesChanged() { nameIndexStale_ = true; }
    void rebuildNameIndex() const;
    // The first axis of the query's group, -1 when no axis bears the name.
    int32_t firstAxisNamed(uint32_t length, const char* text) const;
    template <typename Visit>
    bool anyAxisNamed(const char* name, Visit&& visit) const;
    // Codes below this lie in both the held and the went-down set (the fast path of isKeyHeld).
    void refreshPressedLimit() { pressedLimit_ = keysHeld_.size() < keysDown_.size() ? keysHeld_.size() : keysDown_.size(); }

    AxisList axes_;
    DynamicBitset keysHeld_;
    DynamicBitset keysDown_;
    DynamicBitset keysUp_;
    float pointerDelta_[4] = {0, 0, 0, 0};
    float pointerPosition_[2] = {0, 0};
    JoystickTable joystickAxes_;
    EngineString frameText_;
    EngineString extraText_;
    uint8_t inputResetTrigger_ = 0;
    uint8_t optionFlagA_ = 1;
    int32_t optionValue_ = 0;
    uint8_t statusFlag_ = 0;
    uint8_t optionFlagB_ = 1;
    uint32_t pressedLimit_ = 0;
    mutable bool nameIndexStale_ = true;
    mutable std::vector<NameGroup, LabelAllocator<NameGroup, kMemManagers>> nameGroups_;
    mutable std::vector<int32_t, LabelAllocator<int32_t, kMemManagers>> nameSlots_;
    mutable std::vector<int32_t, LabelAllocator<int32_t, kMemManagers>> nextSameName_;
};

// Slot 1; null until the settings are loaded.
InputAxisManager* getInputAxisManager();
// Class id 13, base GlobalManagerBase; its first class hook builds the key-name
// map, its destroy hook frees the map and stops the platform's input feed.
void registerInputAxisManagerClass();

}  // namespace engine
