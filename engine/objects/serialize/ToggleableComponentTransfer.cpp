// ToggleableComponent's stored form in the streamed kinds: the component's
// fields, then `enabled` as one byte, then alignment to 4. `running` is never stored.

#include "objects/model/ToggleableComponent.h"
#include "objects/serialize/ContainerTransfers.h"

namespace engine {

void ToggleableComponent::transferReadSwapped(ArchiveReader& transfer) {
    EntityComponent::transferReadSwapped(transfer);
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
    transfer.align4();
}

}  // namespace engine
