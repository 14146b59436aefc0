/*
 * Each transfer function wraps its reader, writer or schema builder in a kind and hands it to
 * SamplerSettings::transferFields, so one field list fixes names and order for them all and a
 * change there reaches every stored form.
 */
#include "gfx/textures/SamplerSettings.h"

#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

void initSamplerSettings(SamplerSettings& settings) { settings = SamplerSettings(); }

void transferSamplerSettingsSchema(SamplerSettings& settings, SchemaTreeBuilder& transfer) {
    SchemaKind kind{transfer};
    settings.transferFields(kind);
}

void readSamplerSettings(SamplerSettings& settings, ArchiveReader& transfer) {
    StreamReadKind<false> kind{transfer};
    settings.transferFields(kind);
}

void readSamplerSettingsSwapped(SamplerSettings& settings, ArchiveReader& transfer) {
    StreamReadKind<true> kind{transfer};
    settings.transferFields(kind);
}

// The shared field list is not const because reads assign through it, hence the cast for a const
// record.
void writeSamplerSettings(const SamplerSettings& settings, ArchiveWriter& transfer) {
    StreamWriteKind kind{transfer};
    const_cast<SamplerSettings&>(settings).transferFields(kind);
}

void safeReadSamplerSettings(SamplerSettings& settings, ConvertingReader& transfer) {
    ConvertingReadKind kind{transfer};
    settings.transferFields(kind);
}

}  // namespace engine
