#pragma once
// A wind responder asset (class 228): the settings a wind-driven renderer
// refers to, and the one simulation state the wind manager steps for it.
// Stored after the asset's name: the settings record (WindResponderSettings.h),
// 1376 bytes with every point and scalar a field of its own.
//
// Set-up registers the state with the wind manager, destruction unregisters
// it; a load replaces the settings only. Main thread only.
//
// The simulation functions are static: the manager also steps copies of
// states that belong to no asset.

#include "objects/entities/NamedAsset.h"
#include "wind/WindResponderState.h"

namespace engine {

class WindResponder final : public NamedAsset {
public:
    WindResponder(MemoryLabel label, int32_t mode);
    ~WindResponder() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    WindResponderState& state() { return state_; }
    const WindResponderState& state() const { return state_; }
    WindResponderSettings& settings() { return state_.settings; }

    void resetToDefaults() override;
    // Registers the state with the manager (once; the set-up mode is not read).
    void finishSetup(int32_t mode) override;
    void prepareForDestruction() override;
    void registerWithManager();
    void unregisterFromManager();

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

    // Starts the direction and strength transitions towards a new input, timed
    // from the state's last advance.
    static void setWindInput(WindResponderState& state, const WindInput& input);
    // One step to `time`. Inactive: the neutral outputs only (and lastTime).
    static void advance(WindResponderState& state, bool active, double time);
    // The gust step of an active advance.
    static void updateGusts(WindResponderState& state, double time, double dt);
    static void writeNeutralOutputs(WindResponderState& state);

private:
    WindResponderState state_;
};

void registerWindResponderClass();

}  // namespace engine
