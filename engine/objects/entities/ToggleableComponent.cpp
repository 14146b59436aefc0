/*
 * Starts and stops a component as its own flag and its entity's activity change. setEnabled and
 * updateActiveState evaluate isActiveAndEnabled and pass the result to moveToRunning, which alone
 * in this code writes running_ and calls startRunning or stopRunning; forceInactive passes false
 * outright. The update and start/stop methods are empty here, so a derived class overrides just
 * those it needs.
 */
#include "objects/entities/ToggleableComponent.h"

#include "objects/entities/ComponentUpdateList.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ClassIds.h"

namespace engine {

namespace {

ClassDescriptor gToggleableComponentDescriptor;

}  // namespace

ClassDescriptor* ToggleableComponent::staticDescriptor() { return &gToggleableComponentDescriptor; }
const ClassDescriptor* ToggleableComponent::classDescriptor() const { return &gToggleableComponentDescriptor; }

void ToggleableComponent::finishSetup(int32_t mode) { updateActiveState(mode); }
void ToggleableComponent::deactivate(int32_t mode) { forceInactive(mode); }

bool ToggleableComponent::isRunning() const { return running_ != 0; }
void ToggleableComponent::frameUpdate() {}
void ToggleableComponent::lateFrameUpdate() {}
void ToggleableComponent::fixedStepUpdate() {}
void ToggleableComponent::startRunning() {}
void ToggleableComponent::stopRunning() {}

bool ToggleableComponent::isActiveAndEnabled() const {
    GameEntity* entity = getEntity();
    return entity != nullptr && entity->isActiveWithParents() && enabled_ != 0;
}

void ToggleableComponent::moveToRunning(bool run) {
    // Callers may ask for a state that already holds; without this test the start or stop call
    // would be repeated.
    if (run == (running_ != 0)) return;
    running_ = run ? 1 : 0;
    if (run) {
        startRunning();
    } else {
        stopRunning();
    }
}

void ToggleableComponent::setEnabled(uint8_t value) {
    const bool wanted = value != 0;
    if ((enabled_ != 0) == wanted) return;
    enabled_ = wanted ? 1 : 0;
    // Enabling a component whose entity is inactive or missing starts nothing; the flag takes
    // effect at a later updateActiveState.
    moveToRunning(isActiveAndEnabled());
}

void ToggleableComponent::updateActiveState(int32_t mode) {
    // The base set-up comes first because the next line may call startRunning.
    EntityComponent::finishSetup(mode);
    moveToRunning(isActiveAndEnabled());
}

void ToggleableComponent::forceInactive(int32_t) { moveToRunning(false); }

void registerToggleableComponentClass() {
    ClassRegistration record = makeClassRegistration(
        &gToggleableComponentDescriptor, EntityComponent::staticDescriptor(), nullptr, kClassNameToggleableComponent,
        kClassIdToggleableComponent, sizeof(ToggleableComponent), true);
    record.startupHook = &createComponentUpdateLists;
    record.shutdownHook = &destroyComponentUpdateLists;
    registerClassRecord(record);
}

}  // namespace engine
