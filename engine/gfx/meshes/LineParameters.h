#pragma once
// The appearance block of the line-like renderers: width along the line (a
// scale times a curve over the normalised position), colour along it (a
// gradient), corner and cap rounding, facing and the u mapping.
//
// Reference counted and copy-on-write: geometry jobs on worker threads hold a
// reference while they build vertices, so the main thread changes a block only
// after storing back what LineParameters::unshare returns. The count changes
// atomically; every other access is the main thread's.
//
// Stored form (version 2), the same fields in every archive kind: widthScale
// (float), widthProfile (keyframe curve), colourProfile (gradient), cornerSteps,
// capSteps, facingMode, uMode (int32). The converting read also takes the older
// form of a start and end width and a start and end colour.

#include <cstdint>

#include "core/memory/MemoryLabel.h"
#include "math/Gradient.h"
#include "math/KeyframeCurve.h"
#include "objects/model/RefCountedData.h"

namespace engine {

class ArchiveReader;
class ArchiveWriter;
class ConvertingReader;
class SchemaTreeBuilder;

constexpr int32_t kLineParametersVersion = 2;
constexpr int32_t kLineMaxSteps = 90;
constexpr int32_t kLineUModeDistance = 1;

class LineParameters final : public RefCountedData {
public:
    static constexpr const char* kTypeName = "LineParameters";

    // Count 1, the given label, the default look (resetToDefaults).
    explicit LineParameters(MemoryLabel label);
    // Count 1; label, width, a copy of the curve's keys (under their label),
    // the gradient and the four settings.
    LineParameters(const LineParameters& other);
    LineParameters& operator=(const LineParameters&) = delete;

    // A new block (16-aligned, under `label`); null when memory is exhausted.
    static LineParameters* create(MemoryLabel label);
    // The block itself when nothing else holds it; otherwise a private copy
    // under the block's label, with one reference on the old block dropped.
    // Callers store the result before changing a field. The old block stays
    // when the copy cannot be allocated.
    static LineParameters* unshare(LineParameters* block);
    // Drops one reference; the last frees the block with its label. Null does nothing.
    static void release(LineParameters* block);

    // Width 1 over a one-key curve (time 0, value 1); opaque white colour and
    // alpha keys at 0 and 1; no corner or cap steps; facing the camera; u 0..1.
    void resetToDefaults();
    // Width scale 0 unless positive; steps clamped into 0..90.
    void validate();

    MemoryLabel memoryLabel;
    float widthScale = 1.0f;
    KeyframeCurve widthProfile;
    Gradient colourProfile;
    int32_t cornerSteps = 0;
    int32_t capSteps = 0;
    int32_t facingMode = 0;
    int32_t uMode = 0;

private:
    ~LineParameters() override = default;
};

template <bool Swapped>
void readField(ArchiveReader& reader, LineParameters& block);
void writeField(ArchiveWriter& writer, const LineParameters& block);
void schemaField(SchemaTreeBuilder& builder, const char* name, const LineParameters& block, uint32_t metaFlags);
// Absent fields keep their values; a block stored at version 1 or lower is
// converted from its start and end widths and colours.
void convertField(ConvertingReader& reader, const char* name, LineParameters& block);
// The older trail form, in the reader's current field: a start and end width
// (as the block's own older form) and five colours "colour0".."colour4",
// keyed at i × colourSpacing.
constexpr int32_t kLegacyTrailColours = 5;
void convertLegacyTrailLook(ConvertingReader& reader, LineParameters& block, float colourSpacing);

}  // namespace engine
