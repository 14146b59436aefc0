/*
 * Supplies the life cycle and the serialisation of the line appearance block. One field list,
 * transferLineFields, serves the stream read, the stream write, the schema and the converting
 * read, so these forms agree on names and order. Blocks are made in labelled memory, shared by
 * reference count, and replaced by a private copy through unshare before a change. The conversion
 * helpers rebuild the width curve and the gradient from start and end values or from five trail
 * colours.
 */
#include "gfx/meshes/LineParameters.h"

#include <new>

#include "core/memory/Memory.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/CurveTransfers.h"
#include "objects/serialize/SchemaNames.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/ValueArrayTransfers.h"

namespace engine {

namespace {

// These strings are part of the stored form: the converting read looks fields up by name, so
// changing one loses the values already saved under it.
constexpr const char* kWidthScaleName = "widthScale";
constexpr const char* kWidthProfileName = "widthProfile";
constexpr const char* kColourProfileName = "colourProfile";
constexpr const char* kCornerStepsName = "cornerSteps";
constexpr const char* kCapStepsName = "capSteps";
constexpr const char* kFacingModeName = "facingMode";
constexpr const char* kUModeName = "uMode";
// The older form's fields.
constexpr const char* kStartWidthName = "startWidth";
constexpr const char* kEndWidthName = "endWidth";
constexpr const char* kStartColourName = "startColour";
constexpr const char* kEndColourName = "endColour";

// Block is deduced const when writing and non-const when reading, which lets one list serve both.
// Adding, removing or moving a line here changes every archive form at once.
template <typename Kind, typename Block>
void transferLineFields(Kind& kind, Block& block) {
    kind.setVersion(kLineParametersVersion);
    kind.field(kWidthScaleName, block.widthScale);
    kind.field(kWidthProfileName, block.widthProfile);
    kind.field(kColourProfileName, block.colourProfile);
    kind.field(kCornerStepsName, block.cornerSteps);
    kind.field(kCapStepsName, block.capSteps);
    kind.field(kFacingModeName, block.facingMode);
    kind.field(kUModeName, block.uMode);
}

// Absent widths read as 1.
void convertStartAndEndWidths(ConvertingReader& reader, LineParameters& block) {
    float startWidth = 1.0f, endWidth = 1.0f;
    reader.readNamedField(kStartWidthName, primitiveSchemaType<float>(), &startWidth);
    reader.readNamedField(kEndWidthName, primitiveSchemaType<float>(), &endWidth);
    // The scale is the wider end but at least 1, so the divisions below never meet zero, even when
    // both widths are 0. Widths 0.5 and 2 give scale 2 with keys 0.25 and 1; widths 0.2 and 0.5
    // give scale 1 and keep their values as keys.
    const float widest = endWidth > startWidth ? endWidth : startWidth;
    block.widthScale = widest > 1.0f ? widest : 1.0f;
    block.widthProfile.editKeys().clear();
    block.widthProfile.addKey(Keyframe(0.0f, startWidth / block.widthScale));
    block.widthProfile.addKey(Keyframe(1.0f, endWidth / block.widthScale));
}

void convertFromStartAndEnd(ConvertingReader& reader, LineParameters& block) {
    // Absent colours read as opaque white.
    convertStartAndEndWidths(reader, block);
    ColorRGBA32 start(255, 255, 255, 255), end(255, 255, 255, 255);
    transferBitMask(reader, kStartColourName, start);
    transferBitMask(reader, kEndColourName, end);
    const ColorRGBAf from = toColorRGBAf(start), to = toColorRGBAf(end);
    const GradientColorKey colours[2] = {{from, 0.0f}, {to, 1.0f}};
    // Opacity goes into its own keys, taken from the alpha of the same two colours.
    const GradientAlphaKey alphas[2] = {{from.a, 0.0f}, {to.a, 1.0f}};
    block.colourProfile.setKeys(colours, 2, alphas, 2);
}

}  // namespace

LineParameters::LineParameters(MemoryLabel label) : memoryLabel(label) { resetToDefaults(); }

// The base is default-constructed rather than copied, so the new block starts its own count
// instead of taking over the holders of the old one.
LineParameters::LineParameters(const LineParameters& other)
    : RefCountedData(),
      memoryLabel(other.memoryLabel),
      widthScale(other.widthScale),
      colourProfile(other.colourProfile),
      cornerSteps(other.cornerSteps),
      capSteps(other.capSteps),
      facingMode(other.facingMode),
      uMode(other.uMode) {
    // The curve is filled here, outside the initialiser list. A field added to the class must be
    // added to this constructor too, or unshare would lose its value.
    widthProfile.copyConstruct(other.widthProfile);
}

LineParameters* LineParameters::create(MemoryLabel label) {
    void* memory = memAllocateSimple(sizeof(LineParameters), label, 16, ENGINE_MEM_SITE);
    return memory != nullptr ? new (memory) LineParameters(label) : nullptr;
}

LineParameters* LineParameters::unshare(LineParameters* block) {
    if (block == nullptr || block->referenceCount() == 1) return block;
    void* memory = memAllocateSimple(sizeof(LineParameters), block->memoryLabel, 16, ENGINE_MEM_SITE);
    if (memory == nullptr) return block;
    LineParameters* copy = new (memory) LineParameters(*block);
    // Dropped only after the copy is complete: other holders may have let go meanwhile, and this
    // could then be the last reference, which frees the source.
    release(block);
    return copy;
}

void LineParameters::release(LineParameters* block) {
    // The qualified name reaches the base's release, which this static function of the same name
    // hides.
    if (block != nullptr) block->RefCountedData::release(block->memoryLabel);
}

void LineParameters::resetToDefaults() {
    widthScale = 1.0f;
    // addKey adds to what is there, so the old keys must go first when a used block is reset.
    widthProfile.editKeys().clear();
    widthProfile.addKey(Keyframe(0.0f, 1.0f));
    const GradientColorKey colours[2] = {{ColorRGBAf(1, 1, 1, 1), 0.0f}, {ColorRGBAf(1, 1, 1, 1), 1.0f}};
    const GradientAlphaKey alphas[2] = {{1.0f, 0.0f}, {1.0f, 1.0f}};
    colourProfile.setKeys(colours, 2, alphas, 2);
    cornerSteps = 0;
    capSteps = 0;
    facingMode = 0;
    uMode = 0;
}

void LineParameters::validate() {
    // Written as a negated test so that NaN, which fails every comparison, also becomes 0.
    if (!(widthScale > 0.0f)) widthScale = 0.0f;
    // For example, -3 becomes 0 and 120 becomes 90. The read functions here do not call validate,
    // so a block just loaded may still hold values outside the range.
    cornerSteps = cornerSteps < 0 ? 0 : (cornerSteps > kLineMaxSteps ? kLineMaxSteps : cornerSteps);
    capSteps = capSteps < 0 ? 0 : (capSteps > kLineMaxSteps ? kLineMaxSteps : capSteps);
}

template <bool Swapped>
void readField(ArchiveReader& reader, LineParameters& block) {
    StreamReadKind<Swapped> kind{reader};
    transferLineFields(kind, block);
}
// The template's body is visible only here, so both byte orders are instantiated for callers
// elsewhere to link against.
template void readField<false>(ArchiveReader&, LineParameters&);
template void readField<true>(ArchiveReader&, LineParameters&);

void writeField(ArchiveWriter& writer, const LineParameters& block) {
    StreamWriteKind kind{writer};
    transferLineFields(kind, block);
}

void schemaField(SchemaTreeBuilder& builder, const char* name, const LineParameters& block, uint32_t metaFlags) {
    builder.beginNode(name, LineParameters::kTypeName, &block, metaFlags);
    SchemaKind kind{builder};
    transferLineFields(kind, const_cast<LineParameters&>(block));
    builder.endNode();
}

void convertLegacyTrailLook(ConvertingReader& reader, LineParameters& block, float colourSpacing) {
    convertStartAndEndWidths(reader, block);
    static constexpr const char* kColourNames[kLegacyTrailColours] = {"colour0", "colour1", "colour2", "colour3",
                                                                      "colour4"};
    GradientColorKey colours[kLegacyTrailColours];
    GradientAlphaKey alphas[kLegacyTrailColours];
    for (int32_t i = 0; i < kLegacyTrailColours; ++i) {
        // Declared inside the loop so that an absent colour falls back to white and not to the
        // colour before it.
        ColorRGBA32 colour(255, 255, 255, 255);
        transferBitMask(reader, kColourNames[i], colour);
        const ColorRGBAf value = toColorRGBAf(colour);
        // A spacing of 0.25 puts the five keys at 0, 0.25, 0.5, 0.75 and 1.
        const float time = static_cast<float>(i) * colourSpacing;
        colours[i] = {value, time};
        alphas[i] = {value.a, time};
    }
    block.colourProfile.setKeys(colours, kLegacyTrailColours, alphas, kLegacyTrailColours);
}

void convertField(ConvertingReader& reader, const char* name, LineParameters& block) {
    const int32_t result = reader.beginField(name, LineParameters::kTypeName, nullptr, false);
    // An absent field returns without endField, whereas a field of another type leaves the block
    // untouched but still reaches endField below.
    if (result == kFieldAbsent) return;
    if (result != kFieldOtherType) {
        ConvertingReadKind kind{reader};
        transferLineFields(kind, block);
        if (reader.versionAtLeast(1)) convertFromStartAndEnd(reader, block);
    }
    reader.endField();
}

}  // namespace engine
