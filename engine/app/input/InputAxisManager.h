#pragma once
// The project-wide owner of the named input axes (global manager slot 1),
// loaded from the settings file with the first group of managers. For now the
// class carries only its base part, so that the settings file binds; the axes,
// key state and queries come with the input code.
//
// Main thread only.

#include "objects/model/ManagerBase.h"

namespace engine {

class InputAxisManager : public GlobalManagerBase {
public:
    InputAxisManager(MemoryLabel label, int32_t mode) : GlobalManagerBase(label, mode) {}
    // Leaves its settings slot.
    ~InputAxisManager() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
};

// Slot 1; null until the settings are loaded.
InputAxisManager* getInputAxisManager();
void registerInputAxisManagerClass();

}  // namespace engine
