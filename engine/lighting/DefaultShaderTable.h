#pragma once
// The project-wide table of the shaders that the built-in render passes use
// (global manager slot 6), loaded from the settings file with the first group
// of managers. For now the class carries its base part, so that the settings
// file binds, and the per-tier settings (zeroed; their stored form, the entries
// and the materials come with the lighting code).
//
// Main thread only.

#include "objects/entities/ManagerBase.h"

namespace engine {

// Graphics defaults of one GPU tier.
struct GraphicsTierSettings {
    // The rendering path of cameras whose own setting is -1.
    int32_t defaultRenderingPath = 0;
    // Directional-light shadows use the quality level's cascades; else one.
    uint8_t cascadedShadowsAllowed = 0;
};

constexpr int32_t kGraphicsTierCount = 3;

class DefaultShaderTable : public GlobalManagerBase {
public:
    DefaultShaderTable(MemoryLabel label, int32_t mode) : GlobalManagerBase(label, mode) {}
    // Leaves its settings slot.
    ~DefaultShaderTable() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // Indexed by the device's GPU tier (0, 1 or 2).
    GraphicsTierSettings tierSettings[kGraphicsTierCount] = {};
};

// The settings of the device's tier (GpuCaps::graphicsTier, clamped to 0..2);
// zeroed settings while the table is not loaded.
GraphicsTierSettings getGraphicsTierSettings(int32_t tier);

// Slot 6; null until the settings are loaded.
DefaultShaderTable* getDefaultShaderTable();
void registerDefaultShaderTableClass();

}  // namespace engine
