#pragma once
// The project-wide owner of the named input axes (global manager slot 1),
// loaded from the settings file with the first group of managers. For now the
// class carries only its base part, so that the settings file binds; the axes,
// key state and queries come with the input code; the quit flags are kept.
//
// Main thread only.

#include "objects/entities/ManagerBase.h"

namespace engine {

class InputAxisManager : public GlobalManagerBase {
public:
    InputAxisManager(MemoryLabel label, int32_t mode) : GlobalManagerBase(label, mode) {}
    // Leaves its settings slot.
    ~InputAxisManager() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // Quit acceptance, not stored: the quit preparation sets both to 1 before it
    // asks the game; a handler that refuses the quit clears both.
    uint8_t quitFlags[2] = {0, 0};

    // The frame's input steps: recompute the axes (before the fixed steps),
    // clear this frame's key and pointer changes (near the end), and clear all
    // input state after a reset trigger. No axes, keys or pointer state are
    // held yet, so none of them has anything to change.
    void update() {}
    void endFrame() {}
    void resetInputState() {}

    // Set and cleared by the platform's input layer.
    bool isInputResetTriggered() const { return inputResetTrigger_ != 0; }
    void setInputResetTrigger(bool value) { inputResetTrigger_ = value ? 1 : 0; }

private:
    uint8_t inputResetTrigger_ = 0;
};

// Slot 1; null until the settings are loaded.
InputAxisManager* getInputAxisManager();
void registerInputAxisManagerClass();

}  // namespace engine
