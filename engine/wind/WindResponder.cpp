/*
 * Ties a stored settings record and its simulation state to the wind manager for as long as the
 * asset lives. Finishing set-up hands the state to the manager, and both the prepare step and the
 * destructor take it back. The transfer methods run the base class first and then the one
 * "settings" field, so the stored order is the same in each archive kind. The random source for
 * gusts also lives here and is shared by all states.
 */
#include "wind/WindResponder.h"

#include <cstring>

#include "objects/model/ClassIds.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "wind/WindManager.h"

namespace engine {

namespace {
ClassDescriptor gWindResponderDescriptor{};
// One stream for all states: each draw moves it on, so the order in which states are stepped
// decides which numbers each one gets.
GustRandomGenerator gGustRandom;
}  // namespace

WindResponderState::WindResponderState() { settings.setDefaults(); }

// Replaces the settings alone; direction, phases and gust progress carry on from where they were.
void WindResponderState::copySettings(const WindResponderSettings& source) {
    std::memcpy(&settings, &source, sizeof(WindResponderSettings));
}

// Seeds with a constant on first use, so the sequence does not depend on the clock.
uint32_t GustRandomGenerator::nextWord() {
    if (!initialised_) {
        words_.seed(0);
        initialised_ = true;
    }
    return words_.next();
}

GustRandomGenerator& getGustRandomGenerator() { return gGustRandom; }

WindResponder::WindResponder(MemoryLabel label, int32_t mode) : NamedAsset(label, mode) {}

// An asset freed without its prepare-for-destruction step must not leave its
// state registered: the manager would step freed memory.
WindResponder::~WindResponder() { unregisterFromManager(); }

ClassDescriptor* WindResponder::staticDescriptor() { return &gWindResponderDescriptor; }
const ClassDescriptor* WindResponder::classDescriptor() const { return &gWindResponderDescriptor; }

void WindResponder::registerClass() {
    registerClassRecord(makeClassRegistration(&gWindResponderDescriptor, NamedAsset::staticDescriptor(),
                                              &createObjectFactory<WindResponder>, kClassNameWindResponder,
                                              kClassIdWindResponder, sizeof(WindResponder), false));
}

void registerWindResponderClass() { WindResponder::registerClass(); }

void WindResponder::resetToDefaults() {
    NamedAsset::resetToDefaults();
    state_.settings.setDefaults();
}

void WindResponder::finishSetup(int32_t mode) {
    NamedAsset::finishSetup(mode);
    registerWithManager();
}

// Unregisters before the base class tears anything down, so the manager has let go of the state by
// then.
void WindResponder::prepareForDestruction() {
    unregisterFromManager();
    NamedAsset::prepareForDestruction();
}

void WindResponder::registerWithManager() {
    if (WindManager* manager = getWindManager()) manager->registerResponder(state_);
}

// Runs again from the destructor after a normal prepare step, so the manager is also asked to
// remove a state it has already dropped.
void WindResponder::unregisterFromManager() {
    if (WindManager* manager = getWindManager()) manager->unregisterResponder(state_);
}

void WindResponder::transferSafeRead(ConvertingReader& transfer) {
    NamedAsset::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    kind.field("settings", state_.settings);
}

void WindResponder::transferSchema(SchemaTreeBuilder& transfer) {
    NamedAsset::transferSchema(transfer);
    SchemaKind kind{transfer};
    kind.field("settings", state_.settings);
}

void WindResponder::transferReadSwapped(ArchiveReader& transfer) {
    NamedAsset::transferReadSwapped(transfer);
    StreamReadKind<true> kind{transfer};
    kind.field("settings", state_.settings);
}

void WindResponder::transferRead(ArchiveReader& transfer) {
    NamedAsset::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    kind.field("settings", state_.settings);
}

void WindResponder::transferWrite(ArchiveWriter& transfer) {
    NamedAsset::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    kind.field("settings", state_.settings);
}

}  // namespace engine
