// NamedAsset's streamed transfers live beside the archives they run against:
// the object model below this folder only declares them.

#include "objects/model/NamedAsset.h"
#include "objects/serialize/ContainerTransfers.h"

namespace engine {

void NamedAsset::transferReadSwapped(ArchiveReader& transfer) {
    ContentObject::transferReadSwapped(transfer);
    readField<true>(transfer, name_);
}

void NamedAsset::transferRead(ArchiveReader& transfer) {
    ContentObject::transferRead(transfer);
    readField<false>(transfer, name_);
}

void NamedAsset::transferWrite(ArchiveWriter& transfer) {
    ContentObject::transferWrite(transfer);
    writeField(transfer, name_);
}

}  // namespace engine
