// The mesh's typed channel iterators, whole-channel reads with conversion,
// the device colour order, the adaptation of stored formats to the device and
// the small strided kernels the mesh code shares.

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "gfx/device/GpuCaps.h"
#include "gfx/meshes/MeshAsset.h"

namespace engine {

namespace {

// Below this length a transformed normal or tangent becomes the zero vector.
constexpr float kMinimumNormalLength = 1e-5f;

// Goes through memcpy, as writeColor does, because a colour can sit at any byte offset within an
// interleaved vertex, where a direct uint32_t access could be misaligned.
uint32_t readColor(const uint8_t* at) {
    uint32_t color;
    std::memcpy(&color, at, 4);
    return color;
}

void writeColor(uint8_t* at, uint32_t color) { std::memcpy(at, &color, 4); }

// Multiplies v by m, whose elements are stored column by column (row r uses m[r], m[r + 3] and m[r
// + 6]), then scales the result to unit length. A product of (0, 3, 4) has length 5 and gives (0,
// 0.6, 0.8).
void transformVector(const Matrix3x3& m, const float* v, float* out) {
    // The products are summed in double and narrowed once at the end, which limits cancellation
    // error when large terms nearly cancel. The temporary also allows v and out to be the same
    // array.
    double w[3];
    for (int r = 0; r < 3; ++r) {
        w[r] = static_cast<double>(m[r]) * v[0] + static_cast<double>(m[r + 3]) * v[1] +
               static_cast<double>(m[r + 6]) * v[2];
    }
    const float wf[3] = {static_cast<float>(w[0]), static_cast<float>(w[1]), static_cast<float>(w[2])};
    const float length = std::sqrt(wf[0] * wf[0] + wf[1] * wf[1] + wf[2] * wf[2]);
    // The comparison is also false for a NaN length, so such a vector becomes zero and does not
    // spread NaN to the output.
    for (int r = 0; r < 3; ++r) out[r] = length > kMinimumNormalLength ? wf[r] / length : 0.0f;
}

}  // namespace

// Exchanges bytes 0 and 2 and keeps bytes 1 and 3: 0x11223344 becomes 0x11443322. The function is
// its own inverse, so one routine converts to the device order and back.
uint32_t swapColorRedBlue(uint32_t color) {
    return (color & 0xFF00FF00u) | ((color & 0x000000FFu) << 16) | ((color & 0x00FF0000u) >> 16);
}

// Gives direct access to stored data without conversion, so the format must match exactly, while
// extra components are accepted: a four-component float channel satisfies a request for three. A
// null pointer means the caller cannot iterate and has to use a converting read instead.
StridedChannel MeshAsset::typedChannel(int32_t channel, uint32_t format, uint32_t minimumDimension, bool end) const {
    if (sharedData_ == nullptr) return {nullptr, 0};
    const VertexData& data = sharedData_->vertexData;
    const ChannelInfo& info = data.channel(channel);
    if (!data.hasChannel(channel) || info.format != format || info.dimension < minimumDimension) return {nullptr, 0};
    if (data.data() == nullptr) return {};
    ChannelIterator at = data.getChannelIterator(channel, 0);
    // The end is the first element plus stride times vertex count, so it keeps the channel's
    // offset within the vertex. A loop that advances by the stride lands on it exactly.
    if (end) at.pointer += static_cast<size_t>(at.stride) * data.vertexCount();
    return at;
}

// Yields null when positions are stored in another format, such as half floats; getVertices
// handles those by converting.
StridedChannel MeshAsset::getPositionsBegin() const {
    return typedChannel(kChannelPosition, kVertexFormatFloat32, 3, false);
}
StridedChannel MeshAsset::getPositionsEnd() const { return typedChannel(kChannelPosition, kVertexFormatFloat32, 3, true); }
StridedChannel MeshAsset::getNormalsChannel() const { return typedChannel(kChannelNormal, kVertexFormatFloat32, 3, false); }
StridedChannel MeshAsset::getNormalsEnd() const { return typedChannel(kChannelNormal, kVertexFormatFloat32, 3, true); }
// The bytes are handed out as stored. When kMeshColoursInDeviceOrder is set, red and blue are
// exchanged, and the reader has to swap them back as getColors32 does.
StridedChannel MeshAsset::getColorsChannel() const { return typedChannel(kChannelColor, kVertexFormatUNorm8, 4, false); }
StridedChannel MeshAsset::getColorsEnd() const { return typedChannel(kChannelColor, kVertexFormatUNorm8, 4, true); }
// The range test keeps kChannelUV0 + set from naming a channel outside the four texture coordinate
// sets.
StridedChannel MeshAsset::getTexCoordsBegin(int32_t set) const {
    if (set < 0 || set > 3) return {nullptr, 0};
    return typedChannel(kChannelUV0 + set, kVertexFormatFloat32, 2, false);
}
StridedChannel MeshAsset::getTangentsChannel() const {
    return typedChannel(kChannelTangent, kVertexFormatFloat32, 4, false);
}
StridedChannel MeshAsset::getTangentsEnd() const { return typedChannel(kChannelTangent, kVertexFormatFloat32, 4, true); }

// Fills out with one Vector3 per vertex. If there are no vertices or no vertex storage, out is
// left unwritten, whereas a mesh that merely lacks positions gives zeros.
void MeshAsset::getVertices(Vector3* out) const {
    const uint32_t count = vertexCount();
    // The count is tested first because sharedData_ is dereferenced right after it; a non-zero
    // count is what stands for shared data being present.
    if (count == 0 || sharedData_->vertexData.data() == nullptr) return;
    // The view describes the caller's array as vertex data with a single channel, so the general
    // channel copy can write straight into it and convert from the stored format.
    VertexData view;
    view.initSingleChannel(out, count, kChannelPosition, ChannelFormat{kVertexFormatFloat32, 3});
    if (!sharedData_->vertexData.hasChannel(kChannelPosition)) {
        std::memset(static_cast<void*>(out), 0, sizeof(Vector3) * count);
        return;
    }
    copyVertexChannels(count, channelBit(kChannelPosition), sharedData_->vertexData, view);
}

// The caller chooses 1 to 4 components, and out must hold components times vertex count floats:
// 100 vertices with 2 components need 200. Invalid arguments leave out untouched; a missing
// channel or missing storage zeroes it.
void MeshAsset::getTexCoords(int32_t set, float* out, uint32_t components) const {
    const uint32_t count = vertexCount();
    if (count == 0 || set < 0 || set > 3 || components == 0 || components > 4) return;
    const int32_t channel = kChannelUV0 + set;
    if (!sharedData_->vertexData.hasChannel(channel) || sharedData_->vertexData.data() == nullptr) {
        std::memset(out, 0, sizeof(float) * components * count);
        return;
    }
    VertexData view;
    view.initSingleChannel(out, count, channel, ChannelFormat{kVertexFormatFloat32, static_cast<uint8_t>(components)});
    copyVertexChannels(count, channelBit(channel), sharedData_->vertexData, view);
}

void MeshAsset::getColors32(uint8_t* out) const {
    const uint32_t count = vertexCount();
    if (count == 0 || sharedData_->vertexData.data() == nullptr) return;
    // Non-null only for four-component UNorm8 colours, which need no format conversion, just a
    // possible red and blue swap.
    const StridedChannel colors = getColorsChannel();
    if (colors.pointer != nullptr) {
        copyChannelToColor32(colors.pointer, colors.stride, count, out, (stateFlags_ & kMeshColoursInDeviceOrder) != 0);
        return;
    }
    if (!sharedData_->vertexData.hasChannel(kChannelColor)) {
        // A mesh without colours reads as zero in all four bytes, alpha included.
        std::memset(out, 0, 4u * count);
        return;
    }
    // Reached when colours exist in a layout the direct path rejects, such as floats; the channel
    // copy converts them to bytes.
    VertexData view;
    view.initSingleChannel(out, count, kChannelColor, ChannelFormat{kVertexFormatUNorm8, 4});
    copyVertexChannels(count, channelBit(kChannelColor), sharedData_->vertexData, view);
}

// Same three paths as getColors32, but with four floats per vertex. Byte colours are scaled to the
// range 0 to 1 on the way out.
void MeshAsset::getColors(float* out) const {
    const uint32_t count = vertexCount();
    if (count == 0 || sharedData_->vertexData.data() == nullptr) return;
    const StridedChannel colors = getColorsChannel();
    if (colors.pointer != nullptr) {
        copyChannelColorsToFloat4(colors.pointer, colors.stride, count, out,
                                  (stateFlags_ & kMeshColoursInDeviceOrder) != 0);
        return;
    }
    if (!sharedData_->vertexData.hasChannel(kChannelColor)) {
        std::memset(out, 0, 16u * count);
        return;
    }
    VertexData view;
    view.initSingleChannel(out, count, kChannelColor, ChannelFormat{kVertexFormatFloat32, 4});
    copyVertexChannels(count, channelBit(kChannelColor), sharedData_->vertexData, view);
}

// Chooses which channels go into which vertex stream when the layout is about to be rebuilt. Bone
// weights or blend shapes select the skinned layout regardless of the present one; otherwise the
// existing streams are kept, or the defaults apply if there is no shared data.
void MeshAsset::getStreamLayoutForEdit(uint32_t out[kVertexStreamCount]) const {
    const bool deformed = (sharedData_ != nullptr && !sharedData_->skin.boneWeights.empty()) ||
                          !blendShapes_.channels.empty();
    if (deformed) {
        for (int32_t s = 0; s < kVertexStreamCount; ++s) out[s] = skinnedStreamMasks[s];
        return;
    }
    if (sharedData_ == nullptr) {
        for (int32_t s = 0; s < kVertexStreamCount; ++s) out[s] = defaultStreamMasks[s];
        return;
    }
    sharedData_->vertexData.getStreamMasks(out);
    // Stream 0 receives every channel the other three do not claim, including channels the mesh
    // does not have yet. A channel added later therefore already has a stream, and no channel
    // falls in both stream 0 and another one.
    out[0] = kAllChannelsMask & ~(out[1] | out[2] | out[3]);
}

void MeshAsset::removeChannel(int32_t channel) {
    if (sharedData_ == nullptr || channel < 0 || channel >= kVertexChannelCount) return;
    // Unsharing comes before the layout is read and the data reference is taken, so the resize
    // acts on this mesh's own copy and not on data that others may still use.
    unshareSharedData();
    uint32_t streams[kVertexStreamCount];
    getStreamLayoutForEdit(streams);
    VertexData& data = sharedData_->vertexData;
    data.resize(data.vertexCount(), 0, channelBit(channel), streams, defaultChannelFormats);
}

void MeshAsset::fillChannelDefaults(uint32_t firstVertex, uint32_t count, uint32_t channelMask) {
    if (sharedData_ == nullptr) return;
    sharedData_->vertexData.fillChannelDefaults(firstVertex, count, channelMask);
}

// Widens to 32-bit floats the stored formats that the device cannot read as vertex input, then
// brings colours into the device's byte order. Data is unshared and rebuilt only if at least one
// channel needs converting.
void MeshAsset::adaptFormatsToDevice() {
    if (sharedData_ == nullptr) return;
    const GpuCaps* caps = getGpuCaps();
    VertexData& data = sharedData_->vertexData;
    ChannelFormat formats[kVertexChannelCount];
    data.getChannelFormats(formats);
    uint32_t convert = 0;
    for (int32_t c = 0; c < kVertexChannelCount; ++c) {
        if (formats[c].dimension == 0) continue;
        const bool half = formats[c].format == kVertexFormatFloat16 && !caps->halfVertexChannels;
        const bool signedBytes = formats[c].format == kVertexFormatSNorm8 && !caps->signedByteVertexChannels;
        if (half || signedBytes) {
            formats[c].format = kVertexFormatFloat32;
            convert |= channelBit(c);
        }
        // Tested after the format change above, so a normal that was just widened is caught too:
        // four half floats (8 bytes) become three floats (12 bytes) rather than four (16 bytes).
        if (c == kChannelNormal && formats[c].format == kVertexFormatFloat32) formats[c].dimension = 3;
    }
    if (convert != 0) {
        unshareSharedData();
        uint32_t streams[kVertexStreamCount];
        getStreamLayoutForEdit(streams);
        // Fetched again after unsharing, since sharedData_ may then refer to a different object
        // from the one data was bound to.
        VertexData& shared = sharedData_->vertexData;
        shared.resize(shared.vertexCount(), convert, 0, streams, formats);
    }
    // Runs even when no channel was converted, because the byte order depends on the device and
    // not on the format changes. Coming after the resize, it works on the final layout.
    syncColorByteOrder(true);
}

// Exchanges red and blue in the stored bytes but leaves kMeshColoursInDeviceOrder alone; the
// callers update the flag, and the two must change together. The pointer is taken after unsharing
// so that the writes reach this mesh's own data.
void MeshAsset::swapStoredColours() {
    unshareSharedData();
    const VertexData& data = sharedData_->vertexData;
    const ChannelIterator at = data.getChannelIterator(kChannelColor, 0);
    if (at.pointer != nullptr) swapChannelColorsInPlace(at.pointer, at.stride, data.vertexCount());
}

// Makes the stored colours and the flag agree with the device. With convert false just the flag
// changes, so the bytes must already be in the wanted order.
void MeshAsset::syncColorByteOrder(bool convert) {
    if (sharedData_ == nullptr) return;
    const VertexData& data = sharedData_->vertexData;
    if (!data.hasChannel(kChannelColor) || data.channel(kChannelColor).format != kVertexFormatUNorm8) {
        // Byte order has a meaning only for UNorm8 colours. Clearing the flag here prevents a
        // stale value from causing a swap if byte colours are added later.
        stateFlags_ &= ~kMeshColoursInDeviceOrder;
        return;
    }
    const bool wanted = getGpuCaps()->swappedColorOrder;
    const bool current = (stateFlags_ & kMeshColoursInDeviceOrder) != 0;
    // Repeated calls must stop here: a second swap would undo the first.
    if (current == wanted) return;
    if (convert) swapStoredColours();
    stateFlags_ = wanted ? (stateFlags_ | kMeshColoursInDeviceOrder) : (stateFlags_ & ~kMeshColoursInDeviceOrder);
}

// Returns colours to the plain order whatever the device wants. With convert false the bytes stay
// as they are and only the flag is dropped.
void MeshAsset::restoreColorByteOrder(bool convert) {
    if ((stateFlags_ & kMeshColoursInDeviceOrder) == 0) return;
    if (convert && sharedData_ != nullptr) swapStoredColours();
    stateFlags_ &= ~kMeshColoursInDeviceOrder;
}

// ---- Kernels ----

uint8_t* copyFloat3ToChannel(const float* from, const float* fromEnd, uint8_t* to, uint32_t stride) {
    // The source is tightly packed and the destination advances by stride, so bytes of other
    // channels between the elements are untouched. The result points one stride past the last
    // element written: two vectors at stride 32 return to + 64, where a further copy can continue.
    for (; from < fromEnd; from += 3, to += stride) std::memcpy(to, from, 12);
    return to;
}

uint8_t* copyFloat2ToChannel(const float* from, const float* fromEnd, uint8_t* to, uint32_t stride) {
    for (; from < fromEnd; from += 2, to += stride) std::memcpy(to, from, 8);
    return to;
}

uint8_t* copyFloat4ToChannel(const float* from, const float* fromEnd, uint8_t* to, uint32_t stride) {
    for (; from < fromEnd; from += 4, to += stride) std::memcpy(to, from, 16);
    return to;
}

// Works on whole four-byte colours; swap is for a destination that keeps its colours in device
// order.
uint8_t* copyColor32ToChannel(const uint8_t* from, const uint8_t* fromEnd, uint8_t* to, uint32_t stride, bool swap) {
    for (; from < fromEnd; from += 4, to += stride) {
        const uint32_t color = readColor(from);
        writeColor(to, swap ? swapColorRedBlue(color) : color);
    }
    return to;
}

// The reverse direction: strided source, packed output. The returned pointer is 3 * count floats
// past the start.
float* copyChannelToFloat3(const uint8_t* from, uint32_t stride, uint32_t count, float* to) {
    for (uint32_t i = 0; i < count; ++i, from += stride, to += 3) std::memcpy(to, from, 12);
    return to;
}

uint8_t* copyChannelToColor32(const uint8_t* from, uint32_t stride, uint32_t count, uint8_t* to, bool swap) {
    for (uint32_t i = 0; i < count; ++i, from += stride, to += 4) {
        const uint32_t color = readColor(from);
        writeColor(to, swap ? swapColorRedBlue(color) : color);
    }
    return to;
}

// Touches four bytes per stride, so neighbouring channels survive. Running it twice restores the
// original colours.
void swapChannelColorsInPlace(uint8_t* at, uint32_t stride, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i, at += stride) writeColor(at, swapColorRedBlue(readColor(at)));
}

// The swap, if asked for, happens before the bytes are split, so the output order is the same for
// both storage orders.
float* copyChannelColorsToFloat4(const uint8_t* from, uint32_t stride, uint32_t count, float* to, bool swap) {
    for (uint32_t i = 0; i < count; ++i, from += stride, to += 4) {
        uint32_t color = readColor(from);
        if (swap) color = swapColorRedBlue(color);
        for (int k = 0; k < 4; ++k) {
            // The lowest byte goes to to[0]. Division by 255 maps 0 to 0, 51 to 0.2 and 255 to
            // exactly 1.
            to[k] = static_cast<float>(static_cast<double>((color >> (8 * k)) & 0xFFu) / 255.0);
        }
    }
    return to;
}

// The matrix is applied as given, so the caller must supply one suited to normals. fromEnd should
// lie a whole number of strides after from. Each vector is read completely before its result is
// written, so transforming in place with equal strides works.
void transformNormalsNormalized(const Matrix3x3& m, const uint8_t* from, uint32_t fromStride, const uint8_t* fromEnd,
                                uint8_t* to, uint32_t toStride) {
    for (; from < fromEnd; from += fromStride, to += toStride) {
        float v[3];
        float out[3];
        std::memcpy(v, from, 12);
        transformVector(m, v, out);
        std::memcpy(to, out, 12);
    }
}

void transformTangentsNormalized(const Matrix3x3& m, const uint8_t* from, uint32_t fromStride,
                                 const uint8_t* fromEnd, uint8_t* to, uint32_t toStride) {
    for (; from < fromEnd; from += fromStride, to += toStride) {
        float v[4];
        float out[4];
        std::memcpy(v, from, 16);
        transformVector(m, v, out);
        // transformVector writes three components; the fourth is carried over unchanged and takes
        // no part in the normalisation.
        out[3] = v[3];
        std::memcpy(to, out, 16);
    }
}

// Finds the smallest and largest index. An empty list returns smallest 0xFFFF and largest 0, an
// inverted range that callers can recognise by smallest being greater than largest.
IndexRange computeIndexRange(const uint16_t* indices, uint32_t count) {
    // Eight at a time: SSE2 compares signed words, so the indices are biased by 0x8000.
    const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    // These are the neutral starts in biased form: 0x7FFF stands for index 0xFFFF and 0x8000 for
    // index 0. The bias keeps the order, since index 1 becomes -32767 and index 0xFFFF becomes
    // 32767.
    __m128i lo = _mm_set1_epi16(0x7FFF);
    __m128i hi = bias;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + i)), bias);
        lo = _mm_min_epi16(lo, v);
        hi = _mm_max_epi16(hi, v);
    }
    uint16_t lows[8];
    uint16_t highs[8];
    // A second XOR with the bias removes it, so the lanes hold plain unsigned indices again before
    // the scalar comparisons.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lows), _mm_xor_si128(lo, bias));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(highs), _mm_xor_si128(hi, bias));
    uint16_t smallest = 0xFFFF;
    uint16_t largest = 0;
    for (int k = 0; k < 8; ++k) {
        smallest = std::min(smallest, lows[k]);
        largest = std::max(largest, highs[k]);
    }
    // Handles the up to seven indices left over: with 10 indices the vector loop takes 8 and this
    // one takes 2. Lists shorter than eight are handled here entirely.
    for (; i < count; ++i) {
        smallest = std::min(smallest, indices[i]);
        largest = std::max(largest, indices[i]);
    }
    return IndexRange{smallest, largest};
}

namespace {

// Shared last step of both bounds functions. The fourth lane is not part of a position and is
// dropped.
bool finishBounds(__m128 lo, __m128 hi, Vector3& minimum, Vector3& maximum) {
    float l[4];
    float h[4];
    _mm_storeu_ps(l, lo);
    _mm_storeu_ps(h, hi);
    // Accumulators that saw no vertex still hold +infinity and -infinity, so this fails and the
    // outputs stay unwritten. The negated form also rejects a NaN in x.
    if (!(l[0] <= h[0])) return false;
    minimum = Vector3{l[0], l[1], l[2]};
    maximum = Vector3{h[0], h[1], h[2]};
    return true;
}

}  // namespace

// Bounds only the vertices that the indices refer to, so unused vertices do not enlarge the box.
// Repeated indices cost time but do not change the result. Returns false if no index named a valid
// vertex.
bool computeIndexedBounds(const uint8_t* positions, uint32_t stride, uint32_t vertexCount, const uint16_t* indices,
                          uint32_t count, Vector3& minimum, Vector3& maximum) {
    // Four pairs of accumulators: a min or max waits for the one before it in
    // its pair, so four pairs keep the loads and the compares in flight.
    __m128 lo[4];
    __m128 hi[4];
    for (int k = 0; k < 4; ++k) {
        // Infinities are neutral for min and max, so a pair that receives no vertex does not
        // affect the final merge.
        lo[k] = _mm_set1_ps(std::numeric_limits<float>::infinity());
        hi[k] = _mm_set1_ps(-std::numeric_limits<float>::infinity());
    }
    auto take = [&](int k, uint32_t index) {
        // An index past the last vertex is skipped and does not count towards the bounds.
        if (index >= vertexCount) return;
        const __m128 v = _mm_loadu_ps(reinterpret_cast<const float*>(positions + static_cast<size_t>(index) * stride));
        lo[k] = _mm_min_ps(lo[k], v);
        hi[k] = _mm_max_ps(hi[k], v);
    };
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        take(0, indices[i]);
        take(1, indices[i + 1]);
        take(2, indices[i + 2]);
        take(3, indices[i + 3]);
    }
    // The up to three remaining indices all go to the first pair; which pair takes a vertex does
    // not matter, as they are merged below.
    for (; i < count; ++i) take(0, indices[i]);
    return finishBounds(_mm_min_ps(_mm_min_ps(lo[0], lo[1]), _mm_min_ps(lo[2], lo[3])),
                        _mm_max_ps(_mm_max_ps(hi[0], hi[1]), _mm_max_ps(hi[2], hi[3])), minimum, maximum);
}

// Bounds of all count vertices in order, using two pairs of accumulators. A count of zero returns
// false and leaves minimum and maximum as they were.
bool computePositionBounds(const uint8_t* positions, uint32_t stride, uint32_t count, Vector3& minimum,
                           Vector3& maximum) {
    __m128 lo0 = _mm_set1_ps(std::numeric_limits<float>::infinity());
    __m128 hi0 = _mm_set1_ps(-std::numeric_limits<float>::infinity());
    __m128 lo1 = lo0;
    __m128 hi1 = hi0;
    uint32_t i = 0;
    for (; i + 2 <= count; i += 2, positions += 2 * static_cast<size_t>(stride)) {
        const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(positions));
        const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(positions + stride));
        lo0 = _mm_min_ps(lo0, a);
        hi0 = _mm_max_ps(hi0, a);
        lo1 = _mm_min_ps(lo1, b);
        hi1 = _mm_max_ps(hi1, b);
    }
    // An odd count leaves one vertex: with 5, the loop covers 4 and positions already points at
    // the fifth.
    if (i < count) {
        const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(positions));
        lo0 = _mm_min_ps(lo0, a);
        hi0 = _mm_max_ps(hi0, a);
    }
    return finishBounds(_mm_min_ps(lo0, lo1), _mm_max_ps(hi0, hi1), minimum, maximum);
}

}  // namespace engine
