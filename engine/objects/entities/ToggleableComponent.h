#pragma once
// The base of components that can be switched on and off on their own. A
// toggleable component runs while its entity is active in the hierarchy and
// its own enabled flag is set; each change of that conjunction calls
// startRunning or stopRunning exactly once. The running flag is written before
// the call, so a call that re-enters sees the new state.
//
// Main thread only.

#include <cstdint>

#include "objects/entities/EntityComponent.h"

namespace engine {

class ToggleableComponent : public EntityComponent {
public:
    // enabled 1, running 0.
    ToggleableComponent(MemoryLabel label, int32_t mode) : EntityComponent(label, mode) {}

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // Ends in updateActiveState.
    void finishSetup(int32_t mode) override;
    // Ends in forceInactive.
    void deactivate(int32_t mode) override;

    virtual bool isRunning() const;
    virtual void frameUpdate();
    virtual void lateFrameUpdate();
    virtual void fixedStepUpdate();
    virtual void startRunning();
    virtual void stopRunning();

    bool isEnabled() const { return enabled_ != 0; }
    bool running() const { return running_ != 0; }
    // Nothing when the value equals the current flag (even when running disagrees).
    void setEnabled(uint8_t value);
    // The finish-set-up step: starts or stops to match the conjunction; enabled untouched.
    void updateActiveState(int32_t mode);
    // Stops when running; enabled untouched.
    void forceInactive(int32_t mode);
    bool isActiveAndEnabled() const;

    // The owner, then enabled as one byte, then alignment (serialize/ToggleableComponentTransfer.cpp).
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    void moveToRunning(bool run);

    uint8_t enabled_ = 1;
    uint8_t running_ = 0;
};

// Registers class 8 (abstract) with the hooks that create and destroy the update lists.
void registerToggleableComponentClass();

}  // namespace engine
