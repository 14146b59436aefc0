/*
 * Moves a probe's settings between memory and their stored form. One field list, transferFields,
 * serves plain and byte-swapped reading, writing, the converting read and schema building. The
 * functions at the end run the base class's transfer first, wrap their argument in the matching
 * kind and hand that to the list. Remapping goes its own way and touches only the two texture
 * references.
 */
#include "lighting/StoredLayerMask.h"
#include "lighting/probes/CubemapCaptureProbe.h"
#include "math/ColorSpace.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/SchemaNames.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

namespace {

constexpr int32_t kProbeSchemaVersion = 2;
// Stored versions up to this one hold the intensity in gamma space.
constexpr int32_t kProbeLastGammaIntensityVersion = 1;

// The 16-bit importance: the shared field transfers take 1-, 4- and 8-byte
// values only.
template <bool Swapped>
void transferInt16(StreamReadKind<Swapped>& kind, const char*, int16_t& value) {
    if constexpr (Swapped) {
        kind.reader.readValueSwapped(&value);
    } else {
        kind.reader.readValue(&value);
    }
}

void transferInt16(StreamWriteKind& kind, const char*, int16_t& value) { kind.writer.writeValue(value); }

// Adds a two-byte node to the schema. A kind passed to transferFields needs an overload of
// transferInt16, because importance does not go through kind.field.
void transferInt16(SchemaKind& kind, const char* name, int16_t& value) {
    kind.builder.beginNode(name, primitiveSchemaType<int16_t>(), &value, 0);
    kind.builder.setByteSize(2);
    kind.builder.endNode();
}

// Asks for the field by name and states the wanted type, so this path does not rest on the field's
// position as the stream overloads do.
void transferInt16(ConvertingReadKind& kind, const char* name, int16_t& value) {
    kind.reader.readNamedField(name, primitiveSchemaType<int16_t>(), &value);
}

}  // namespace

// Reader and writer walk this list in the same order, so moving, adding or dropping a field
// changes the stored layout for both.
template <typename Kind>
void CubemapCaptureProbe::transferFields(Kind& kind) {
    kind.setVersion(kProbeSchemaVersion);
    kind.field("type", type_);
    kind.field("mode", mode_);
    kind.field("refreshMode", refreshMode_);
    kind.field("timeSlicing", timeSlicing_);
    kind.field("resolution", resolution_);
    kind.field("reservedValue", reservedValue_);
    kind.field("boxSize", boxSize_);
    kind.field("boxOffset", boxOffset_);
    kind.field("nearClip", nearClip_);
    kind.field("farClip", farClip_);
    kind.field("shadowDistance", shadowDistance_);
    kind.field("clearMode", clearMode_);
    kind.field("clearColor", clearColor_);
    StoredLayerMask mask;
    // The mask passes through a local in its stored form: filled beforehand so that a write has
    // the value, copied back afterwards so that a read reaches the member. On a write the copy
    // back changes nothing.
    mask.bits = cullingMask_;
    kind.field("cullingMask", mask);
    cullingMask_ = mask.bits;
    kind.field("intensity", intensity_);
    kind.field("blendDistance", blendDistance_);
    kind.field("hdr", hdr_);
    kind.field("boxProjection", boxProjection_);
    kind.field("reservedFlag", reservedFlag_);
    kind.field("occlusionCullingOn", occlusionCullingOn_);
    transferInt16(kind, "importance", importance_);
    // Pads after the two-byte importance, so that the references that follow start aligned.
    // Reading and writing must both pad here, which sharing the list ensures.
    kind.align();
    kind.field("customTexture", customTexture_);
    kind.field("bakedTexture", bakedTexture_);
}

void CubemapCaptureProbe::transferSafeRead(ConvertingReader& transfer) {
    ToggleableComponent::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transfer.setVersion(kProbeSchemaVersion);
    const bool gammaIntensity = transfer.versionAtLeast(kProbeLastGammaIntensityVersion);
    transferFields(kind);
    if (gammaIntensity) intensity_ = linearToGamma(intensity_);
}

void CubemapCaptureProbe::transferSchema(SchemaTreeBuilder& transfer) {
    ToggleableComponent::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
}

void CubemapCaptureProbe::transferReadSwapped(ArchiveReader& transfer) {
    ToggleableComponent::transferReadSwapped(transfer);
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
}

void CubemapCaptureProbe::transferRead(ArchiveReader& transfer) {
    ToggleableComponent::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
}

void CubemapCaptureProbe::transferWrite(ArchiveWriter& transfer) {
    ToggleableComponent::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
}

// Visits only the fields that refer to other objects. A new reference field has to be added here
// as well as in transferFields.
void CubemapCaptureProbe::transferRemap(ReferenceRemapper& transfer) {
    ToggleableComponent::transferRemap(transfer);
    RemapKind kind{transfer};
    kind.field("customTexture", customTexture_);
    kind.field("bakedTexture", bakedTexture_);
}

}  // namespace engine
