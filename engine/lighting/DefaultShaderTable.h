#pragma once
// The project-wide table of the shaders that the built-in render passes use
// (global manager slot 6), loaded from the settings file with the first group
// of managers. For now the class carries only its base part, so that the
// settings file binds; the entries, tier settings and materials come with the
// lighting code.
//
// Main thread only.

#include "objects/entities/ManagerBase.h"

namespace engine {

class DefaultShaderTable : public GlobalManagerBase {
public:
    DefaultShaderTable(MemoryLabel label, int32_t mode) : GlobalManagerBase(label, mode) {}
    // Leaves its settings slot.
    ~DefaultShaderTable() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
};

// Slot 6; null until the settings are loaded.
DefaultShaderTable* getDefaultShaderTable();
void registerDefaultShaderTableClass();

}  // namespace engine
