/*
 * Supplies the shader inputs that vary from object to object: lightmap placement, probe lighting,
 * reflection probes, probe volume and detail-level fade. The caches remember what they last wrote
 * and skip repeated values; on a change they first draw the batcher's queue, then write to the
 * device's built-in values and to the batcher's per-draw properties. Each cache needs its init
 * before use, since that sets the target and the remembered state. The remaining functions work
 * out the values themselves, choosing a node's reflection record or blending light-probe
 * coefficients over the cell that holds a position.
 */
#include "render/paths/ObjectDrawState.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "drawing/nodes/CameraRenderParams.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderPropertyLookup.h"
#include "lighting/probes/BakedProbeSet.h"
#include "lighting/probes/ProbeBlendData.h"
#include "lighting/probes/ProbeTables.h"
#include "lighting/probes/ReflectionProbeSelection.h"
#include "math/SphericalHarmonics.h"
#include "render/paths/NodeDrawBatcher.h"

namespace engine {

// Queued draws still need the old values, so the caches call this before the first write of a
// change. Without a batcher nothing can be queued.
void DrawStateTarget::flushDraws() const {
    if (batcher != nullptr) batcher->flush();
}

// Sets only the device's own copy, without touching the batcher's properties. The init functions
// use it to establish a starting value without marking properties dirty.
void DrawStateTarget::storeVector(BuiltinVector index, const Vector4& value) const {
    if (device == nullptr) return;
    float* slot = device->builtinValues().vectors[index];
    slot[0] = value.x;
    slot[1] = value.y;
    slot[2] = value.z;
    slot[3] = value.w;
}

void DrawStateTarget::writeVector(BuiltinVector index, const Vector4& value) const {
    storeVector(index, value);
    // The property table is fetched again for every write, because fetching it marks the
    // properties dirty and draws a streamed run first. The id is the vector tag combined with the
    // built-in index.
    if (batcher != nullptr)
        setPassVectorProperty(batcher->pendingProperties(),
                              static_cast<PropertyNameId>(kPropertyIdVectorTag | static_cast<uint32_t>(index)), value,
                              0);
}

namespace {

const Vector4 kDefaultScaleOffset(1.0f, 1.0f, 0.0f, 0.0f);

// Indices above 0xFFFD mean no lightmap. Both have to say so: with 0xFFFE in the first and 3 in
// the second, the node still counts as having lightmaps.
bool nodeHasNoLightmaps(const RenderNode& node) {
    return node.renderData.lightmapIndex() > 0xFFFD && node.renderData.secondLightmapIndex() > 0xFFFD;
}

// Nodes without lightmaps and statically batched ones (their vertices carry
// the batch's lightmap coordinates) use the default scale-offset.
bool nodeUsesDefaultScaleOffset(const RenderNode& node) {
    return nodeHasNoLightmaps(node) || node.renderData.combinedSubmeshCount != 0;
}

}  // namespace

void LightmapScaleOffsetCache::init(const DrawStateTarget& target) {
    target_ = target;
    // Matches the two defaults stored below, so a setDefault right after init writes nothing and
    // breaks no batch.
    defaultCurrent_ = true;
    target_.storeVector(kBuiltinVectorLightmapScaleOffset, kDefaultScaleOffset);
    target_.storeVector(kBuiltinVectorDynamicLightmapScaleOffset, kDefaultScaleOffset);
}

bool LightmapScaleOffsetCache::usesDefault(const RenderNode& node) { return nodeUsesDefaultScaleOffset(node); }

void LightmapScaleOffsetCache::setDefault() {
    if (defaultCurrent_) return;
    target_.flushDraws();
    target_.writeVector(kBuiltinVectorLightmapScaleOffset, kDefaultScaleOffset);
    target_.writeVector(kBuiltinVectorDynamicLightmapScaleOffset, kDefaultScaleOffset);
    defaultCurrent_ = true;
}

// Only the default is remembered. Two nodes in a row with their own scale-offsets each flush and
// write, even when their values are equal.
void LightmapScaleOffsetCache::setForNode(const RenderNode& node) {
    if (nodeUsesDefaultScaleOffset(node)) {
        setDefault();
        return;
    }
    target_.flushDraws();
    target_.writeVector(kBuiltinVectorLightmapScaleOffset, node.renderData.lightmapScaleOffset);
    target_.writeVector(kBuiltinVectorDynamicLightmapScaleOffset, node.renderData.secondLightmapScaleOffset);
    defaultCurrent_ = false;
}

// Builds a texture matrix with the scale on the diagonal and the offset in elements 12 and 13. A
// scale-offset of (0.5, 0.5, 0.25, 0) takes u = 1 to 0.5 + 0.25 = 0.75. The matrix goes straight
// to the device with no comparison and no flush, so queued draws that need the old one must be
// drawn beforehand.
void applyLightmapMatrix(const RenderNode& node, GraphicsDevice& device) {
    const Vector4& scaleOffset =
        nodeUsesDefaultScaleOffset(node) ? kDefaultScaleOffset : node.renderData.lightmapScaleOffset;
    Matrix4x4 matrix = Matrix4x4::identity();
    matrix.m[0] = scaleOffset.x;
    matrix.m[5] = scaleOffset.y;
    matrix.m[12] = scaleOffset.z;
    matrix.m[13] = scaleOffset.w;
    std::memcpy(device.builtinValues().matrices[kBuiltinMatrixTextureTransform], matrix.m, sizeof(matrix.m));
}

void ShCoefficientCache::init(const DrawStateTarget& target) {
    target_ = target;
    // Forces the first apply to write, whatever last_ happens to hold.
    valid_ = false;
    writeCount_ = 0;
}

// Takes 27 floats, nine for each of red, green and blue. The comparison is bytewise, so 0.0 and
// -0.0 count as different; that costs one extra write but can't miss a change.
void applyShCoefficients(ShCoefficientCache& cache, const float* k) {
    if (cache.valid_ && std::memcmp(cache.last_, k, sizeof(cache.last_)) == 0) return;
    std::memcpy(cache.last_, k, sizeof(cache.last_));
    cache.valid_ = true;
    ++cache.writeCount_;
    // Comes before the first write, so draws already queued keep the previous object's lighting.
    cache.target_.flushDraws();
    const BuiltinVector a[3] = {kBuiltinVectorProbeRedA, kBuiltinVectorProbeGreenA, kBuiltinVectorProbeBlueA};
    const BuiltinVector b[3] = {kBuiltinVectorProbeRedB, kBuiltinVectorProbeGreenB, kBuiltinVectorProbeBlueB};
    for (int32_t c = 0; c < 3; ++c) {
        const float* ch = k + 9 * c;
        // Reorders the linear coefficients to x, y, z, which the usual order stores as y, z, x.
        // Coefficient 6 is used twice: it is subtracted from the constant term here and scaled
        // into the quadratic vector below. With ch[0] = 1.0 and ch[6] = 0.25 the fourth component
        // is 0.75.
        cache.target_.writeVector(a[c], Vector4(ch[3], ch[1], ch[2], ch[0] - ch[6]));
    }
    for (int32_t c = 0; c < 3; ++c) {
        const float* ch = k + 9 * c;
        cache.target_.writeVector(b[c], Vector4(ch[4], ch[5], ch[6] * kShQuadraticScale, ch[7]));
    }
    // The last coefficient of each channel sits at 8, 9 + 8 = 17 and 18 + 8 = 26.
    cache.target_.writeVector(kBuiltinVectorProbeQuadratic, Vector4(k[8], k[17], k[26], 1.0f));
}

// Equal bytes mean equal records. A difference that has no visible effect, such as the sign of a
// zero, only causes a redundant write.
bool probeBlendRecordsDiffer(const ProbeBlendData& a, const ProbeBlendData& b) {
    return std::memcmp(&a, &b, sizeof(ProbeBlendData)) != 0;
}

namespace {

struct ProbeBlendSlots {
    BuiltinVector boxMin, boxMax, position, decode;
    BuiltinTexture cube;
};
// Indexed in step with ProbeBlendData::entries, so the first row must stay the first probe's
// slots.
const ProbeBlendSlots kProbeBlendSlots[2] = {
    {kBuiltinVectorReflectionProbeBoxMin, kBuiltinVectorReflectionProbeBoxMax, kBuiltinVectorReflectionProbePosition,
     kBuiltinVectorReflectionProbeHdr, kBuiltinTextureReflectionCube0},
    {kBuiltinVectorSecondProbeBoxMin, kBuiltinVectorSecondProbeBoxMax, kBuiltinVectorSecondProbePosition,
     kBuiltinVectorSecondProbeHdr, kBuiltinTextureReflectionCube1},
};
// Cube textures are dimension kind 4.
constexpr int32_t kCubeDimension = 4;

// Writes both probes of a blend, whether or not anything changed; the callers decide that. Two
// spare fourth components carry extra values: the box minimum holds the blend factor for the first
// probe and 1 for the second, and the position holds the box-projection value.
void writeProbeBlend(const DrawStateTarget& target, const ProbeBlendData& data) {
    target.flushDraws();
    for (int32_t i = 0; i < 2; ++i) {
        const ProbeBlendEntry& entry = data.entries[i];
        const ProbeBlendSlots& slots = kProbeBlendSlots[i];
        const float* c = entry.boxCentre;
        const float* e = entry.boxExtents;
        // Extents are half sizes: a centre of (0, 1, 0) with extents (5, 2, 5) gives the corners
        // (-5, -1, -5) and (5, 3, 5).
        target.writeVector(slots.boxMin, Vector4(c[0] - e[0], c[1] - e[1], c[2] - e[2], i == 0 ? data.blendFactor : 1.0f));
        target.writeVector(slots.boxMax, Vector4(c[0] + e[0], c[1] + e[1], c[2] + e[2], 1.0f));
        target.writeVector(slots.decode, Vector4(entry.decode[0], entry.decode[1], entry.decode[2], entry.decode[3]));
        target.writeVector(slots.position,
                           Vector4(entry.position[0], entry.position[1], entry.position[2], entry.boxProjection));
        // The cube texture follows the same two routes as the vectors, to the device's slot here
        // and to the batcher's properties below.
        if (target.device != nullptr) {
            BuiltinTextureSlot& slot = target.device->builtinValues().textures[slots.cube];
            slot.textureId = entry.textureId;
            slot.dimensionKind = kCubeDimension;
        }
        if (target.batcher != nullptr)
            target.batcher->pendingProperties().setTextureById(
                static_cast<PropertyNameId>(kPropertyIdTagMask | static_cast<uint32_t>(slots.cube)), entry.textureId,
                kCubeDimension, 0);
    }
}

}  // namespace

void ProbeBlendCache::init(const DrawStateTarget& target) {
    target_ = target;
    valid_ = false;
    writeCount_ = 0;
}

// The record is copied into the cache, so the caller may pass a temporary and reuse it for the
// next node.
void applyProbeBlend(ProbeBlendCache& cache, const ProbeBlendData& data) {
    if (cache.valid_ && !probeBlendRecordsDiffer(cache.last_, data)) return;
    cache.last_.copy(data);
    cache.valid_ = true;
    ++cache.writeCount_;
    writeProbeBlend(cache.target_, data);
}

// Writes a cleared record without comparing and without counting it in writeCount_. The cache
// stays valid, so applying another cleared record afterwards writes nothing.
void resetProbeBlend(ProbeBlendCache& cache) {
    ProbeBlendData cleared;
    cleared.clear();
    cache.last_.copy(cleared);
    cache.valid_ = true;
    writeProbeBlend(cache.target_, cleared);
}

namespace {

// Has the signature that ReflectionProbeContext calls through. The untyped pointer must be the
// ProbeTables that reflectionProbeContextOf stored beside this function.
void selectNodeCaptureProbes(const void* probes, const RenderNode& node, ProbeBlendData& out) {
    const uint32_t mode = (node.renderData.renderFlags & kRenderFlagReflectionProbeMask) >> kRenderFlagReflectionProbeShift;
    selectCaptureProbes(*static_cast<const ProbeTables*>(probes), node.probeSelectionBox, node.probeAnchorSlot,
                        node.probeAnchorImportance, static_cast<int32_t>(mode), out);
}

}  // namespace

// The context borrows the tables and points at their default record, so the tables must outlive
// it.
ReflectionProbeContext reflectionProbeContextOf(const ProbeTables* tables) {
    ReflectionProbeContext context;
    if (tables == nullptr) return context;
    context.defaultRecord = &tables->defaultBlendData;
    context.selectCaptureProbes = &selectNodeCaptureProbes;
    context.probes = tables;
    return context;
}

// Answers for a whole set of nodes whether choosing a record per node can be skipped. It returns
// true only where getNodeReflectionData would give each node the same default.
bool everyNodeTakesDefaultReflection(const ReflectionProbeContext& context) {
    if (context.selectCaptureProbes == nullptr) return true;
    // Tested before the cast below: only with this selection function is the untyped pointer known
    // to be a ProbeTables. Another function could pick anything, so the answer is no.
    if (context.selectCaptureProbes != &selectNodeCaptureProbes) return false;
    // The selection hands an empty table's default record, the one mode 0 copies.
    const auto& tables = *static_cast<const ProbeTables*>(context.probes);
    // The record must be the tables' own default. With a different one, nodes in mode 0 and nodes
    // in other modes would receive different records.
    return (tables.cubeBounds.empty() || tables.cubeParams.empty()) && context.defaultRecord == &tables.defaultBlendData;
}

// Fills out on every path. Mode 0 takes the default record even when a selection function exists,
// and without a default record the result is cleared.
void getNodeReflectionData(const ReflectionProbeContext& context, const RenderNode& node, ProbeBlendData& out) {
    const uint32_t mode = (node.renderData.renderFlags & kRenderFlagReflectionProbeMask) >> kRenderFlagReflectionProbeShift;
    if (mode != 0 && context.selectCaptureProbes != nullptr) {
        context.selectCaptureProbes(context.probes, node, out);
    } else if (context.defaultRecord != nullptr) {
        out.copy(*context.defaultRecord);
    } else {
        out.clear();
    }
}

namespace {

// A bytewise comparison treats a NaN as equal to the same NaN, so such a record isn't written
// again on every call.
bool sameVector(const Vector3& a, const Vector3& b) { return std::memcmp(&a, &b, sizeof(Vector3)) == 0; }

// Field by field: the record's tail is padding.
bool probeVolumeRecordsEqual(const ProbeVolumeRenderRecord& a, const ProbeVolumeRenderRecord& b) {
    return a.gpuTextureId == b.gpuTextureId && std::memcmp(&a.texelWidth, &b.texelWidth, sizeof(float)) == 0 &&
           sameVector(a.samplingCentre, b.samplingCentre) && sameVector(a.samplingExtents, b.samplingExtents) &&
           std::memcmp(a.worldToVolume.m, b.worldToVolume.m, sizeof(a.worldToVolume.m)) == 0 &&
           a.localSpace == b.localSpace;
}

// Divides without a check; applyProbeVolume calls it only after all three extents have passed the
// minimum.
float inverseExtent(float extent) { return kProbeVolumeScaleFactor / extent; }

}  // namespace

void ProbeVolumeCache::init(const DrawStateTarget& target) {
    target_ = target;
    volumeIndex_ = -1;
    valid_ = false;
    writeCount_ = 0;
    // With valid_ false this call always writes, so the shader inputs start from the disabled
    // default volume and writeCount_ is 1 after init. It uses the target, which therefore has to
    // be assigned first.
    applyProbeVolume(*this, defaultProbeVolumeRecord(), false);
}

void applyProbeVolume(ProbeVolumeCache& cache, const ProbeVolumeRenderRecord& record, bool enabled) {
    // The enabled flag is compared apart from the record, because switching a volume off changes
    // what is written even if the record stays the same.
    if (cache.valid_ && cache.lastEnabled_ == enabled && probeVolumeRecordsEqual(cache.last_, record)) return;
    cache.last_ = record;
    cache.lastEnabled_ = enabled;
    cache.valid_ = true;
    ++cache.writeCount_;
    const DrawStateTarget& target = cache.target_;
    target.flushDraws();
    const Vector3& c = record.samplingCentre;
    const Vector3& e = record.samplingExtents;
    target.writeVector(kBuiltinVectorProbeVolumeMin, Vector4(c.x - e.x, c.y - e.y, c.z - e.z, 0.0f));
    // One thin axis is enough to give up the scale for all three. Extents of (4, 2, 0) yield (1,
    // 1, 1, 0) even when the volume is enabled, which avoids a division by zero.
    const bool sized = std::fabs(e.x) > kProbeVolumeMinExtent && std::fabs(e.y) > kProbeVolumeMinExtent &&
                       std::fabs(e.z) > kProbeVolumeMinExtent;
    const Vector4 scale = enabled && sized ? Vector4(inverseExtent(e.x), inverseExtent(e.y), inverseExtent(e.z), 0.0f)
                                           : Vector4(1.0f, 1.0f, 1.0f, 0.0f);
    target.writeVector(kBuiltinVectorProbeVolumeSizeInverse, scale);
    target.writeVector(kBuiltinVectorProbeVolumeParams,
                       Vector4(enabled ? 1.0f : 0.0f, record.localSpace != 0 ? 1.0f : 0.0f, record.texelWidth, 0.0f));
}

// Reduces a fade to a whole step and ignores its sign, so -0.5 and 0.5 share a level. The upper
// limit is applied while the value is still a float, because converting a float too large for the
// integer type is undefined.
int32_t fadeLevel(float value) {
    const float scaled = std::floor(std::fabs(value) * kFadeLevels);
    return scaled >= static_cast<float>(kFadeMaxLevel) ? kFadeMaxLevel : static_cast<int32_t>(scaled);
}

void FadeValueCache::init(const DrawStateTarget& target) {
    target_ = target;
    // Agrees with the zero vector stored below, so a first non-instanced fade of 0 is skipped.
    last_ = 0.0f;
    writeCount_ = 0;
    target_.storeVector(kBuiltinVectorLodFade, Vector4(0.0f, 0.0f, 0.0f, 0.0f));
}

void FadeValueCache::setFadeValue(float x, bool instanced) {
    // Instanced draws update only the device's copy, with no flush and no per-draw property, so
    // the queued run isn't broken. The value is still remembered for the next comparison.
    if (instanced) {
        target_.storeVector(kBuiltinVectorLodFade, Vector4(std::fabs(x), fadeLevel(x) * kFadeLevelStep, 0.0f, 0.0f));
        last_ = x;
        return;
    }
    auto signOf = [](float v) { return v > 0.0f ? 1 : (v < 0.0f ? -1 : 0); };
    const int32_t sign = signOf(x);
    // Within one sign small changes are skipped: negative fades within kFadeEpsilon, positive ones
    // on the same level. A change of sign, such as from 0.0 to 0.4, is always written. A skipped
    // call leaves last_ alone, so slow drift is measured from the last stored value and is written
    // once it adds up.
    if (sign == signOf(last_)) {
        if (sign == 0) return;
        if (sign < 0 && std::fabs(x - last_) <= kFadeEpsilon) return;
        if (sign > 0 && fadeLevel(x) == fadeLevel(last_)) return;
    }
    target_.flushDraws();
    target_.writeVector(kBuiltinVectorLodFade, Vector4(std::fabs(x), fadeLevel(x) * kFadeLevelStep, 0.0f, 0.0f));
    last_ = x;
    ++writeCount_;
}

void setFadeBits(ShaderPassContext& context, int32_t sign) {
    // Both bits are cleared first, so at most one is set afterwards; any sign other than -1 or 1
    // leaves the two clear.
    context.value &= ~(kPassContextFadeNegative | kPassContextFadePositive);
    if (sign == -1) context.value |= kPassContextFadeNegative;
    if (sign == 1) context.value |= kPassContextFadePositive;
}

namespace {

// The cell's probe count: 3 for a hull cell (fourth index negative), else 4;
// 0 when the lookup names no cell.
int32_t cellVertexCount(const ProbeSampleSource& source, const LightProbeInterpolation& lookup) {
    // Callers index the cell array only after a non-zero count, which makes this the one bounds
    // check for the cell index.
    if (source.tetrahedra == nullptr || lookup.cell < 0 || lookup.cell >= source.tetrahedronCount) return 0;
    return source.tetrahedra[lookup.cell].vertices[3] < 0 ? 3 : 4;
}

}  // namespace

// Sums the stored coefficients of a probe and its weighted realtime ones. Each array is checked
// against its own count, so a probe found in only one of them still contributes that part, and one
// found in neither gives zero.
void probeShOfProbe(const ProbeSampleSource& source, int32_t probe, SphericalHarmonicsL2& out) {
    out.clear();
    if (probe >= 0 && probe < source.coefficientCount && source.coefficients != nullptr)
        out = source.coefficients[probe];
    if (source.realtimeCoefficients != nullptr && probe >= 0 && probe < source.realtimeCount)
        out.addWeighted(source.realtimeCoefficients[probe], source.realtimeWeight);
}

// Adds up the cell's probes by their weights. A hull cell uses the first three weights only, and a
// lookup without a cell leaves the result at zero.
void interpolateProbeSh(const ProbeSampleSource& source, const LightProbeInterpolation& lookup,
                        SphericalHarmonicsL2& out) {
    out.clear();
    const int32_t count = cellVertexCount(source, lookup);
    const ProbeTetrahedron* cell = count > 0 ? &source.tetrahedra[lookup.cell] : nullptr;
    for (int32_t v = 0; v < count; ++v) {
        SphericalHarmonicsL2 value;
        probeShOfProbe(source, cell->vertices[v], value);
        out.addWeighted(value, lookup.weights[v]);
    }
}

// The ambient harmonics stand in only when the source has no cells at all. With cells present, a
// lookup that names none of them gives zero, not ambient.
void probeShAt(const ProbeSampleSource& source, const LightProbeInterpolation& lookup, SphericalHarmonicsL2& out) {
    if (source.tetrahedra != nullptr && source.tetrahedronCount > 0) {
        interpolateProbeSh(source, lookup, out);
        return;
    }
    out.clear();
    if (source.ambientHarmonics != nullptr) std::memcpy(out.coefficients, source.ambientHarmonics, sizeof(out.coefficients));
}

// Each record covers a single light, and 1.0 means unoccluded. A record for light 2 with 0.3 gives
// 0.3 when asked about light 2 and 1.0 for light 5.
float probeOcclusionOfProbe(const ProbeSampleSource& source, int32_t probe, int32_t lightBakeIndex) {
    if (lightBakeIndex < 0 || source.occlusion == nullptr || probe < 0 || probe >= source.occlusionCount) return 1.0f;
    const ProbeOcclusionRecord& record = source.occlusion[probe];
    return record.lightIndex == lightBakeIndex ? record.occlusion : 1.0f;
}

float probeOcclusionAt(const ProbeSampleSource& source, const LightProbeInterpolation& lookup,
                       int32_t lightBakeIndex) {
    if (source.occlusion == nullptr || source.occlusionCount == 0) return 1.0f;
    const int32_t count = cellVertexCount(source, lookup);
    // Returning the empty sum of 0 would read as fully occluded, so a position outside the cells
    // counts as unoccluded.
    if (count == 0) return 1.0f;
    const ProbeTetrahedron& cell = source.tetrahedra[lookup.cell];
    float sum = 0.0f;
    // With weights 0.5, 0.25, 0.25 and 0, a first probe at 0.2 and the others at 1.0, the sum is
    // 0.1 + 0.25 + 0.25 = 0.6.
    for (int32_t v = 0; v < count; ++v)
        sum += lookup.weights[v] * probeOcclusionOfProbe(source, cell.vertices[v], lightBakeIndex);
    return sum;
}

// Collects pointers and counts without copying any data, so the result is valid only while the
// arrays behind the params stay alive and are not resized.
ProbeSampleSource probeSampleSourceFromParams(const CameraRenderParams& params) {
    ProbeSampleSource source;
    source.ambientHarmonics = params.ambientHarmonics;
    source.realtimeWeight = params.realtimeCoefficientWeight;
    // Leaves early with just the ambient harmonics and the realtime weight filled in when the
    // camera has no probe data.
    if ((params.probeFlags & kCameraParamsHasProbes) == 0 || params.probeData == nullptr) return source;
    const auto& data = *static_cast<const ProbeSetData*>(params.probeData);
    source.tetrahedra = data.tetrahedralization.tetrahedra.data();
    // The count is that of the usable cells, so the lookups above treat an index at or past it as
    // no cell.
    source.tetrahedronCount = data.usableCellCount();
    if (params.probeCoefficients != nullptr) {
        const auto& coefficients = *static_cast<const DynamicArray<SphericalHarmonicsL2>*>(params.probeCoefficients);
        source.coefficients = coefficients.data();
        source.coefficientCount = coefficients.size();
    }
    if (params.realtimeCoefficients != nullptr) {
        const auto& realtime = *static_cast<const DynamicArray<SphericalHarmonicsL2>*>(params.realtimeCoefficients);
        source.realtimeCoefficients = realtime.data();
        source.realtimeCount = realtime.size();
    }
    if (params.probeOcclusion != nullptr) {
        const auto& occlusion = *static_cast<const DynamicArray<ProbeOcclusion>*>(params.probeOcclusion);
        // The arrays are reinterpreted in place, which needs matching records. The assertion
        // catches a change in size but not a reordering of fields, so the two types must be edited
        // together.
        static_assert(sizeof(ProbeOcclusion) == sizeof(ProbeOcclusionRecord));
        source.occlusion = reinterpret_cast<const ProbeOcclusionRecord*>(occlusion.data());
        source.occlusionCount = occlusion.size();
    }
    return source;
}

// The cell is read and written: the caller's value goes into the search and the cell found comes
// back, so it can be kept for the next call. The source is gathered again on each call and follows
// changes in the params.
void evaluateProbeLightingAt(const CameraRenderParams& params, const Vector3& position, int32_t& cell,
                             SphericalHarmonicsL2& out) {
    LightProbeInterpolation lookup;
    lookup.cell = cell;
    findProbeTetrahedron(params, position, lookup);
    cell = lookup.cell;
    probeShAt(probeSampleSourceFromParams(params), lookup, out);
}

}  // namespace engine
