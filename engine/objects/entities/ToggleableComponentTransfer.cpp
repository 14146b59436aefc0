// ToggleableComponent's stored form in the streamed kinds: the component's
// fields, then `enabled` as one byte, then alignment to 4. `running` is never stored.

#include "objects/entities/ToggleableComponent.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

namespace {

constexpr uint32_t kEnabledMetaFlags = 0x101;
constexpr const char* kEnabledField = "enabled";

}  // namespace

void ToggleableComponent::transferSafeRead(ConvertingReader& transfer) {
    EntityComponent::transferSafeRead(transfer);
    // Only the flag is read. running_ keeps its value until updateActiveState or a later change
    // through setEnabled brings it into line.
    convertField(transfer, kEnabledField, enabled_);
}

void ToggleableComponent::transferSchema(SchemaTreeBuilder& transfer) {
    EntityComponent::transferSchema(transfer);
    schemaField(transfer, kEnabledField, enabled_, kEnabledMetaFlags);
    // The padding belongs to the described layout, since both readers and the writer align after
    // the byte.
    transfer.align();
}

void ToggleableComponent::transferReadSwapped(ArchiveReader& transfer) {
    EntityComponent::transferReadSwapped(transfer);
    // A single byte has no byte order, so this matches transferRead; only the base class's part
    // differs.
    transfer.readByte(&enabled_);
    transfer.align4();
}

void ToggleableComponent::transferRead(ArchiveReader& transfer) {
    EntityComponent::transferRead(transfer);
    transfer.readByte(&enabled_);
    transfer.align4();
}

void ToggleableComponent::transferWrite(ArchiveWriter& transfer) {
    EntityComponent::transferWrite(transfer);
    transfer.writeByte(enabled_);
    // After a byte at offset 20 the stream continues at 24. The readers make the same step, so the
    // two must change together.
    transfer.align4();
}

}  // namespace engine
