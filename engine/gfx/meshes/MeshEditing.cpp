// The mesh's editing operations: vertex layout and channels, indices and
// submeshes, skin, bounds, normals, clearing, a transformed copy of another
// mesh, the triangle-list queries, the private copy for a mesh slot and the
// upload that frees CPU copies. Every change unshares the geometry first,
// sets the state bits the next upload reads and tells the mesh's users.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/TriangleStrips.h"
#include "objects/entities/EntityComponent.h"
#include "objects/entities/MessageDescriptor.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/serialize/ObjectStateCopy.h"

namespace engine {

namespace {

// Stored indices are 16 bits wide. A full mesh of 65535 vertices uses indices 0 to 65534, so 65535
// never names a vertex and each valid index fits in its uint16_t.
constexpr uint32_t kMaxMeshVertices = 65535;
// Starting value for the bounds: a low corner at plus infinity and a high corner at minus infinity
// lose to the first real position.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr const char* kSlotCopySuffix = " (Instance)";

constexpr uint32_t kPositionBit = channelBit(kChannelPosition);

// True when the channel is present as 32-bit floats with at least `dimension` components.
bool holdsFloats(const VertexData& data, int32_t channel, uint32_t dimension) {
    const ChannelInfo& info = data.channel(channel);
    // A channel wider than asked still counts: four floats per vertex satisfy a request for three,
    // since readers step by the stride and leave the extra component alone.
    return data.hasChannel(channel) && info.format == kVertexFormatFloat32 && info.dimension >= dimension;
}

// Attaches the mesh's instance id, so the report can be traced to the object concerned. It only
// reports; the caller must still return.
void reportForMesh(const MeshAsset& mesh, const StdString& text) {
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, mesh.getInstanceId());
}

void reportChannelLength(const char* channel) {
    const StdString text = formatString(
        "Mesh %s: the array must have as many elements as the mesh has vertices; nothing was changed", channel);
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
}

// Trusts the bytes over the record. A record starting at byte 12 that claims 10 indices in a
// 24-byte array gets (24 - 12) / 2 = 6. Once the CPU indices have been freed the result is 0,
// though the record still holds its old count.
uint32_t storedIndexCount(const MeshSharedData& shared, const SubMeshRecord& record) {
    const uint32_t bytes = static_cast<uint32_t>(shared.indexBytes.size());
    if (shared.indexBytes.empty() || record.firstByte >= bytes) return 0;
    return std::min(record.indexCount, (bytes - record.firstByte) / 2);
}

// Makes no range check of its own. Read no more entries than storedIndexCount gives for the same
// record; when that is 0 the pointer must not be read at all.
const uint16_t* storedIndices(const MeshSharedData& shared, const SubMeshRecord& record) {
    return reinterpret_cast<const uint16_t*>(shared.indexBytes.data() + record.firstByte);
}

// Splits each quad along the diagonal from its first to its third corner, which keeps the winding:
// 4 5 6 7 becomes 4 5 6 and 4 6 7. Leftover indices are dropped, so 10 indices give 2 quads and 12
// list entries.
void appendQuadsAsTriangles(const uint16_t* indices, uint32_t count, DynamicArray<uint32_t>& list) {
    const uint32_t quads = count / 4;
    const int32_t start = list.size();
    list.resize(start + static_cast<int32_t>(quads * 6));
    // Taken after the resize, because growing the list may move its memory.
    uint32_t* out = list.data() + start;
    for (uint32_t q = 0; q < quads; ++q, indices += 4, out += 6) {
        out[0] = indices[0];
        out[1] = indices[1];
        out[2] = indices[2];
        out[3] = indices[0];
        out[4] = indices[2];
        out[5] = indices[3];
    }
}

// Packed floats of `dimension` components into a channel of any format.
void writeFloatsToChannel(VertexData& data, int32_t channel, const float* values, uint32_t dimension) {
    // The caller supplies vertexCount() * dimension packed floats. The conversion writes the
    // channel's own format and component count, so a channel kept in a compact form stays in that
    // form. An absent channel has a null pointer and nothing is written.
    const ChannelIterator at = data.getChannelIterator(channel, 0);
    if (at.pointer == nullptr) return;
    const ChannelInfo& info = data.channel(channel);
    convertChannelValues(kVertexFormatFloat32, info.format, data.vertexCount(), reinterpret_cast<const uint8_t*>(values),
                         dimension * 4, dimension, at.pointer, at.stride, info.dimension, 1.0f);
}

}  // namespace

// Gives either a direct pointer into the vertex data or a converted copy held in out.converted.
// The result is therefore usable only while both the view lives and the vertex data is not resized
// or freed. On failure the pointer is null, which lets callers test it instead of the return
// value. One view may be reused for several channels, but each call replaces the previous result.
bool viewChannelAsFloats(const VertexData& data, int32_t channel, uint32_t dimension, FloatChannelView& out) {
    out.pointer = nullptr;
    out.stride = 0;
    const ChannelIterator at = data.getChannelIterator(channel, 0);
    if (at.pointer == nullptr) return false;
    if (holdsFloats(data, channel, dimension)) {
        out.pointer = at.pointer;
        out.stride = at.stride;
        return true;
    }
    const ChannelInfo& info = data.channel(channel);
    const uint32_t count = data.vertexCount();
    // Holds one float more than the values need. With 2 vertices of 3 components that is 7 floats,
    // so even a four-float read starting at the last triple (float 3) ends inside the array, and
    // the array is not empty for zero vertices.
    out.converted.resize(static_cast<int32_t>(count * dimension + 1));
    if (!convertChannelValues(info.format, kVertexFormatFloat32, count, at.pointer, at.stride, info.dimension,
                              reinterpret_cast<uint8_t*>(out.converted.data()), dimension * 4, dimension, 0.0f)) {
        return false;
    }
    out.pointer = reinterpret_cast<const uint8_t*>(out.converted.data());
    out.stride = dimension * 4;
    return true;
}

// ---- Vertex layout ----

void MeshAsset::resizeVertexData(uint32_t count, uint32_t wanted, uint32_t recreate,
                                 const ChannelFormat formats[kVertexChannelCount],
                                 const uint32_t streamLayout[kVertexStreamCount]) {
    if (sharedData_ == nullptr) return;
    const VertexData& current = sharedData_->vertexData;
    const uint32_t present = current.channelMask();
    // Masks hold one bit per channel. With 0011 present and 0110 wanted, add is 0100 and remove is
    // 0001. A recreate bit goes into add even when the channel is already there, which is how a
    // change of format is requested.
    const uint32_t add = (wanted & ~present) | recreate;
    const uint32_t remove = present & ~wanted;
    // A block freed after upload is made again even when the layout stays.
    const bool hasBlock = current.data() != nullptr || count == 0;
    // Leaves before unsharing, so a request that changes nothing neither copies a shared block nor
    // triggers another upload.
    if (count == current.vertexCount() && add == 0 && remove == 0 && hasBlock) return;
    unshareSharedData();
    // Fetched anew because unsharing may have put a private block in place of the one `current`
    // refers to; from here on only `data` may be changed.
    VertexData& data = sharedData_->vertexData;
    // Byte colours may be stored in the device's component order. They are put back in the normal
    // order before the channel is remade in a non-byte format, because the flag describes the
    // bytes held now and cannot be applied once they are replaced.
    if ((add & channelBit(kChannelColor)) != 0 && data.hasChannel(kChannelColor) &&
        formats[kChannelColor].format != kVertexFormatUNorm8 && (stateFlags_ & kMeshColoursInDeviceOrder) != 0) {
        restoreColorByteOrder(true);
    }
    data.resize(count, add, remove, streamLayout, formats);
    // Bone weights go one per vertex, so an existing array follows the new count. An empty one
    // stays empty: a mesh without a skin does not gain one by being resized.
    DynamicArray<BoneWeightRecord>& weights = sharedData_->skin.boneWeights;
    if (!weights.empty() && weights.size() != static_cast<int32_t>(count)) {
        weights.resize(static_cast<int32_t>(count));
        // The one- and two-bone arrays and their device copies still hold the old count.
        clearSkinDerivedData();
    }
    stateFlags_ |= kMeshVertexDataChanged;
}

// Keeps the mesh's own arrangement of channels in streams, for callers that only care about
// channels and formats.
void MeshAsset::resizeVertexDataWithFormats(uint32_t count, uint32_t wanted, uint32_t recreate,
                                            const ChannelFormat formats[kVertexChannelCount]) {
    uint32_t streams[kVertexStreamCount];
    getStreamLayoutForEdit(streams);
    resizeVertexData(count, wanted, recreate, formats, streams);
}

// Passes no recreate bits, so channels already present are not remade; only missing ones are added
// and unwanted ones removed.
void MeshAsset::resizeVertexDataDefault(uint32_t count, uint32_t wanted) {
    resizeVertexDataWithFormats(count, wanted, 0, defaultChannelFormats);
}

// ---- Channels ----

void MeshAsset::setVertices(const Vector3* positions, uint32_t count) {
    if (sharedData_ == nullptr) return;
    if (count > kMaxMeshVertices) {
        reportForMesh(*this, formatString("Mesh '%s': %u vertices are more than the %u a mesh can hold", getName(),
                                          count, kMaxMeshVertices));
        return;
    }
    const uint32_t oldCount = vertexCount();
    // Shrinking must not strand an index. Going from 8 vertices to 4 while index 5 is stored is
    // refused, as 5 is not below 4. All stored indices are scanned, whichever submesh they belong
    // to, and this happens before anything is unshared or resized, so a refusal leaves the mesh as
    // it was.
    if (count < oldCount) {
        const DynamicArray<uint8_t>& bytes = sharedData_->indexBytes;
        const uint32_t n = static_cast<uint32_t>(bytes.size()) / 2;
        const uint16_t* indices = reinterpret_cast<const uint16_t*>(bytes.data());
        for (uint32_t i = 0; i < n; ++i) {
            if (indices[i] < count) continue;
            reportForMesh(*this, formatString("Mesh '%s': %u vertices are too few, an index refers to vertex %u",
                                              getName(), count, static_cast<uint32_t>(indices[i])));
            return;
        }
    }
    unshareSharedData();
    // Positions are written as three floats: a channel kept in another form is made again first.
    const VertexData& data = sharedData_->vertexData;
    const uint32_t recreate =
        data.hasChannel(kChannelPosition) && !holdsFloats(data, kChannelPosition, 3) ? kPositionBit : 0;
    ChannelFormat formats[kVertexChannelCount];
    std::memcpy(formats, defaultChannelFormats, sizeof(formats));
    uint32_t streams[kVertexStreamCount];
    getStreamLayoutForEdit(streams);
    resizeVertexData(count, data.channelMask() | kPositionBit, recreate, formats, streams);
    // Growing from 100 to 150 vertices gives 50 new ones, starting at 100, whose other channels
    // have no source data and get default values. Positions are left out because they are written
    // just below. A mesh that had no vertices skips this step.
    const uint32_t others = sharedData_->vertexData.channelMask() & ~kPositionBit;
    if (oldCount != 0 && count > oldCount && others != 0) fillChannelDefaults(oldCount, count - oldCount, others);

    // Asked for only after the resize, which can move or rebuild the vertex block.
    const StridedChannel at = getPositionsBegin();
    const uint32_t copied = std::min(vertexCount(), count);
    if (at.pointer != nullptr && positions != nullptr && copied != 0) {
        copyFloat3ToChannel(&positions[0].x, &positions[0].x + 3 * static_cast<size_t>(copied), at.pointer, at.stride);
    }
    markChanged(kPositionBit, false);
    // Bounds are recomputed only when the vertex count changes. Moving vertices while keeping
    // their number leaves the old bounds in place until recalculateBounds or
    // recalculateBoundsAndNotify is called.
    if (count != oldCount) recalculateBoundsAndNotify();
}

namespace {

// What every channel setter shares: refusals, removal and the re-layout.
// Returns the channel's memory to copy into, or null when done.
struct ChannelSetup {
    uint8_t* pointer = nullptr;
    uint32_t stride = 0;
};

}  // namespace

// Null data or a zero count removes the channel and marks the change here. A wrong count is
// reported and leaves the layout alone. On success the marking is left to the setter, so users are
// told only after the values have been copied. A null pointer in the result therefore means the
// setter must simply return.
static ChannelSetup prepareChannel(MeshAsset& mesh, int32_t channel, const char* channelName, const void* data,
                                   uint32_t count, ChannelFormat format) {
    mesh.unshareSharedData();
    MeshSharedData* shared = mesh.sharedData();
    if (shared == nullptr) return {};
    const uint32_t bit = channelBit(channel);
    const uint32_t mask = shared->vertexData.channelMask();
    if (data == nullptr || count == 0) {
        mesh.resizeVertexDataWithFormats(mesh.vertexCount(), mask & ~bit, 0, defaultChannelFormats);
        // With the channel gone there are no colour bytes left for the flag to describe; a stale
        // flag would make later colours look swapped.
        if (channel == kChannelColor) mesh.setStateFlags(mesh.stateFlags() & ~kMeshColoursInDeviceOrder);
        mesh.markChanged(bit, false);
        return {};
    }
    if (count != mesh.vertexCount()) {
        reportChannelLength(channelName);
        return {};
    }
    ChannelFormat formats[kVertexChannelCount];
    std::memcpy(formats, defaultChannelFormats, sizeof(formats));
    formats[channel] = format;
    // The channel's own bit is also passed as the recreate mask, so it is rebuilt in the requested
    // format even when present. Its old values do not matter, since the setter overwrites each
    // vertex.
    mesh.resizeVertexDataWithFormats(count, mask | bit, bit, formats);
    const ChannelIterator at = mesh.sharedData()->vertexData.getChannelIterator(channel, 0);
    return {at.pointer, at.stride};
}

void MeshAsset::setNormals(const Vector3* normals, uint32_t count) {
    const ChannelSetup at = prepareChannel(*this, kChannelNormal, "normals", normals, count,
                                           defaultChannelFormats[kChannelNormal]);
    if (at.pointer == nullptr) return;
    // The copy takes begin and end pointers counted in floats, so 4 normals end 12 floats on.
    // Indexing normals[0] is fine here: a null or empty array has already led to a null channel
    // pointer and the return above.
    copyFloat3ToChannel(&normals[0].x, &normals[0].x + 3 * static_cast<size_t>(count), at.pointer, at.stride);
    markChanged(channelBit(kChannelNormal), false);
}

void MeshAsset::setTangents(const Vector4* tangents, uint32_t count) {
    const ChannelSetup at = prepareChannel(*this, kChannelTangent, "tangents", tangents, count,
                                           defaultChannelFormats[kChannelTangent]);
    if (at.pointer == nullptr) return;
    copyFloat4ToChannel(&tangents[0].x, &tangents[0].x + 4 * static_cast<size_t>(count), at.pointer, at.stride);
    markChanged(channelBit(kChannelTangent), false);
}

// An unknown set or dimension is ignored without a report. The channel takes exactly the given
// number of components, so setting two-component data on a set that held three changes the vertex
// layout as well as the values.
void MeshAsset::setTexCoords(int32_t set, const float* data, int32_t dimension, uint32_t count) {
    if (set < 0 || set > 3 || dimension < 1 || dimension > 4) return;
    static const char* const kNames[4] = {"texture coordinates 0", "texture coordinates 1", "texture coordinates 2",
                                          "texture coordinates 3"};
    const int32_t channel = kChannelUV0 + set;
    const ChannelFormat format{kVertexFormatFloat32, static_cast<uint8_t>(dimension)};
    const ChannelSetup at = prepareChannel(*this, channel, kNames[set], data, count, format);
    if (at.pointer == nullptr) return;
    const size_t bytes = static_cast<size_t>(dimension) * 4;
    const float* from = data;
    uint8_t* to = at.pointer;
    // The source is packed and the target interleaved: with dimension 2 and a stride of 32, each
    // step copies 8 bytes, then moves on 2 floats in the source and 32 bytes in the mesh.
    for (uint32_t i = 0; i < count; ++i, from += dimension, to += at.stride) std::memcpy(to, from, bytes);
    markChanged(channelBit(channel), false);
}

void MeshAsset::setColors32(const ColorRGBA32* colors, uint32_t count) {
    const ChannelSetup at = prepareChannel(*this, kChannelColor, "colors", colors, count,
                                           defaultChannelFormats[kChannelColor]);
    if (at.pointer == nullptr) return;
    const bool swap = getGpuCaps()->swappedColorOrder;
    const auto* from = reinterpret_cast<const uint8_t*>(colors);
    copyColor32ToChannel(from, from + 4 * static_cast<size_t>(count), at.pointer, at.stride, swap);
    // The flag has to match what was just written in both directions, because resizeVertexData
    // relies on it to decide whether the bytes need restoring before a format change.
    stateFlags_ = swap ? (stateFlags_ | kMeshColoursInDeviceOrder) : (stateFlags_ & ~kMeshColoursInDeviceOrder);
    markChanged(channelBit(kChannelColor), false);
}

void MeshAsset::setColors(const ColorRGBAf* colors, uint32_t count) {
    const ChannelSetup at = prepareChannel(*this, kChannelColor, "colors", colors, count,
                                           ChannelFormat{kVertexFormatFloat32, 4});
    if (at.pointer == nullptr) return;
    copyFloat4ToChannel(&colors[0].r, &colors[0].r + 4 * static_cast<size_t>(count), at.pointer, at.stride);
    // Float colours are stored unswapped whatever the device prefers, so the flag is cleared even
    // if earlier byte colours had set it.
    stateFlags_ &= ~kMeshColoursInDeviceOrder;
    markChanged(channelBit(kChannelColor), false);
}

// Adds each triangle's cross product to its three corners, then scales every sum to unit length.
// The products are not normalised first, so large triangles weigh more than small ones. Smoothing
// happens only through shared indices: two vertices at the same place but with different indices
// keep separate normals.
void MeshAsset::recalculateNormals() {
    if (sharedData_ == nullptr) return;
    unshareSharedData();
    const uint32_t normalBit = channelBit(kChannelNormal);
    const uint32_t count = vertexCount();
    if (count == 0) {
        stateFlags_ |= kMeshVertexDataChanged;
        notifyUsers(messages::MeshDataChangedMessage);
        return;
    }
    // Normals are summed as floats: a channel kept in another form is made again.
    const VertexData& current = sharedData_->vertexData;
    const uint32_t recreate =
        current.hasChannel(kChannelNormal) && !holdsFloats(current, kChannelNormal, 3) ? normalBit : 0;
    // Positions are requested along with normals, so a mesh lacking them gains the channel instead
    // of failing. The pointers taken below depend on this step being finished, as it may replace
    // the vertex block.
    resizeVertexDataWithFormats(count, current.channelMask() | kPositionBit | normalBit, recreate,
                                defaultChannelFormats);

    FloatChannelView positions;
    viewChannelAsFloats(sharedData_->vertexData, kChannelPosition, 3, positions);
    const ChannelIterator normals = sharedData_->vertexData.getChannelIterator(kChannelNormal, 0);
    if (positions.pointer == nullptr || normals.pointer == nullptr) return;

    // Summed in a packed array, which keeps the scattered adds in few cache
    // lines; every value moves as a scalar, so a vertex summed twice in a row
    // reads back what the last triangle stored without a stall.
    DynamicArray<float> sums(kMemScratch);
    // Must start at zero, since triangles add to these values and vertices that no triangle uses
    // are read back too.
    sums.resizeZeroed(static_cast<int32_t>(3 * count), kMemScratch);
    float* sum = sums.data();
    // Interleaved positions are packed first: the triangles then gather from
    // half as many cache lines.
    DynamicArray<float> packed(kMemScratch);
    const uint8_t* p = positions.pointer;
    size_t ps = positions.stride;
    if (ps != 12) {
        packed.resize(static_cast<int32_t>(3 * count + 1));
        copyChannelToFloat3(p, positions.stride, count, packed.data());
        p = reinterpret_cast<const uint8_t*>(packed.data());
        ps = 12;
    }
    // Generic over the index type: it takes the stored 16-bit indices directly and the 32-bit ones
    // of an expanded strip or quad list.
    auto accumulate = [&](const auto* t, size_t n) {
        // Rounds down to whole triangles: 10 indices are read as 9, so the loop never reads past
        // the end for a partial triangle.
        const auto* tEnd = t + (n / 3) * 3;
        for (; t < tEnd; t += 3) {
            const uint32_t a = t[0], b = t[1], c = t[2];
            // One bad index drops the whole triangle. The test protects both the position reads
            // and the writes into the sums below.
            if (a >= count || b >= count || c >= count) continue;
            const auto* pa = reinterpret_cast<const float*>(p + a * ps);
            const auto* pb = reinterpret_cast<const float*>(p + b * ps);
            const auto* pc = reinterpret_cast<const float*>(p + c * ps);
            const float e1x = pb[0] - pa[0], e1y = pb[1] - pa[1], e1z = pb[2] - pa[2];
            const float e2x = pc[0] - pa[0], e2y = pc[1] - pa[1], e2z = pc[2] - pa[2];
            // For corners (0,0,0), (1,0,0) and (0,1,0) the edges are (1,0,0) and (0,1,0), and the
            // product is (0,0,1). Doubling both edges gives (0,0,4), so four times the area gets
            // four times the weight. Reversing the winding flips the sign.
            const float nx = e1y * e2z - e1z * e2y;
            const float ny = e1z * e2x - e1x * e2z;
            const float nz = e1x * e2y - e1y * e2x;
            float* sa = sum + 3 * static_cast<size_t>(a);
            float* sb = sum + 3 * static_cast<size_t>(b);
            float* sc = sum + 3 * static_cast<size_t>(c);
            sa[0] += nx;
            sa[1] += ny;
            sa[2] += nz;
            sb[0] += nx;
            sb[1] += ny;
            sb[2] += nz;
            sc[0] += nx;
            sc[1] += ny;
            sc[2] += nz;
        }
    };
    // Triangle lists are read where they are stored; strips and quads expand first.
    DynamicArray<uint32_t> expanded(kMemScratch);
    for (int32_t s = 0; s < getSubMeshCount(); ++s) {
        const SubMeshRecord& record = sharedData_->subMeshes[s];
        if (record.topology == kTopologyTriangles) {
            accumulate(storedIndices(*sharedData_, record), storedIndexCount(*sharedData_, record));
        } else {
            // Emptied on each pass because appendSubMeshTriangles adds to the end; otherwise
            // earlier submeshes would be summed again. A topology without triangles is reported
            // and contributes nothing.
            expanded.clear();
            appendSubMeshTriangles(expanded, s);
            accumulate(expanded.data(), static_cast<size_t>(expanded.size()));
        }
    }
    uint8_t* to = normals.pointer;
    for (uint32_t v = 0; v < count; ++v, to += normals.stride, sum += 3) {
        float n[3] = {sum[0], sum[1], sum[2]};
        const float squared = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
        // Unused vertices, and those whose triangles cancel out or have no area, sum to zero. They
        // keep a zero normal; dividing by the zero length would write NaN.
        if (squared != 0.0f) {
            const float scale = 1.0f / std::sqrt(squared);
            n[0] *= scale;
            n[1] *= scale;
            n[2] *= scale;
        }
        // Twelve bytes always fit, since the channel was remade above unless it already held at
        // least three floats. A fourth component, if there is one, keeps its value.
        std::memcpy(to, n, 12);
    }
    markChanged(normalBit, false);
}

// ---- Indices and submeshes ----

bool MeshAsset::setIndices(const void* indices, uint32_t count, int32_t subMesh, int32_t topology, uint32_t options) {
    if (sharedData_ == nullptr) return false;
    unshareSharedData();
    // Only a null array with a nonzero count is refused. Null with a count of 0 is accepted and
    // empties the submesh.
    if (indices == nullptr && count > 0) {
        reportForMesh(*this, formatString("Mesh '%s': no indices were given for a count of %u", getName(), count));
        return false;
    }
    if (subMesh < 0 || subMesh >= getSubMeshCount()) {
        reportForMesh(*this, formatString("Mesh '%s': submesh %d is out of range (the mesh has %d)", getName(),
                                          subMesh, getSubMeshCount()));
        return false;
    }
    // Only triangle lists have their length checked. Strips and quads may have any count; the quad
    // expansion later ignores an incomplete last quad.
    if (topology == kTopologyTriangles && count % 3 != 0) {
        reportForMesh(*this, formatString("Mesh '%s': %u triangle indices are not a multiple of 3", getName(), count));
        return false;
    }
    const bool sixteen = (options & kIndicesAre16Bit) != 0;
    const uint32_t vertices = vertexCount();
    // The largest index first, in a loop that runs on whole vectors; the culprit only on failure.
    auto indexAt = [&](uint32_t i) -> uint32_t {
        return sixteen ? static_cast<const uint16_t*>(indices)[i] : static_cast<const uint32_t*>(indices)[i];
    };
    uint32_t largest = 0;
    if (sixteen) {
        largest = count != 0 ? computeIndexRange(static_cast<const uint16_t*>(indices), count).largest : 0;
    } else {
        const auto* wide = static_cast<const uint32_t*>(indices);
        for (uint32_t i = 0; i < count; ++i) largest = wide[i] > largest ? wide[i] : largest;
    }
    // Runs only when the largest index is already known to be out of range, so valid input costs a
    // single pass. With 4 vertices and indices 0 1 2 2 5 3, the largest is 5, and this loop finds
    // index 5 at position 4 for the message. All checks end here, before the stored indices are
    // touched.
    for (uint32_t i = 0; count != 0 && largest >= vertices && i < count; ++i) {
        const uint32_t index = indexAt(i);
        if (index < vertices) continue;
        reportForMesh(*this, formatString("Mesh '%s': of the %u indices, index %u at %u is not below the vertex "
                                          "count %u",
                                          getName(), count, index, i, vertices));
        return false;
    }

    // Replace the submesh's range; the bytes after it move with the size change.
    DynamicArray<uint8_t>& bytes = sharedData_->indexBytes;
    DynamicArray<SubMeshRecord>& subMeshes = sharedData_->subMeshes;
    SubMeshRecord& record = subMeshes[subMesh];
    if (bytes.data() == nullptr) bytes.setLabel(kMemMesh);
    // The record may start beyond the bytes present, for instance after the CPU indices were
    // freed. Zero-filling up to its start puts the range inside the array and keeps the unsigned
    // subtractions below from wrapping.
    if (record.firstByte > static_cast<uint32_t>(bytes.size())) {
        bytes.resizeZeroed(static_cast<int32_t>(record.firstByte), kMemMesh);
    }
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    // Take two submeshes of 3 and 6 indices, 18 bytes in all. Giving the first one 6 indices makes
    // oldBytes 6, newBytes 12 and tail 12: the array grows to 24 and the second submesh's bytes
    // move from 6 to 12. The minimum covers a record that claims more than is stored.
    const uint32_t oldBytes = std::min(2 * record.indexCount, size - record.firstByte);
    const uint32_t newBytes = 2 * count;
    const uint32_t tail = size - record.firstByte - oldBytes;
    // Growing resizes before moving, so the tail has room; shrinking moves before resizing, or the
    // end of the tail would be cut off. The ranges can overlap, hence memmove, and bytes.data() is
    // read again after each resize.
    if (newBytes > oldBytes) {
        bytes.resizeZeroed(static_cast<int32_t>(size + newBytes - oldBytes), kMemMesh);
        std::memmove(bytes.data() + record.firstByte + newBytes, bytes.data() + record.firstByte + oldBytes, tail);
    } else if (newBytes < oldBytes) {
        std::memmove(bytes.data() + record.firstByte + newBytes, bytes.data() + record.firstByte + oldBytes, tail);
        bytes.resize(static_cast<int32_t>(size - (oldBytes - newBytes)));
    }
    record.indexCount = count;
    record.topology = topology;
    // Submeshes lie back to back in order, so each start follows from its predecessor. The new
    // indexCount must already be stored: in the example above the second submesh then starts at 0
    // + 2 * 6 = 12.
    for (int32_t j = subMesh + 1; j < subMeshes.size(); ++j) {
        subMeshes[j].firstByte = subMeshes[j - 1].firstByte + 2 * subMeshes[j - 1].indexCount;
    }
    auto* to = reinterpret_cast<uint16_t*>(bytes.data() + record.firstByte);
    if (sixteen) {
        if (count != 0) std::memcpy(to, indices, 2 * static_cast<size_t>(count));
    } else {
        const auto* from = static_cast<const uint32_t*>(indices);
        // Narrowing loses nothing, because every index was checked against the vertex count and a
        // mesh of at most 65535 vertices has no index above 65534.
        for (uint32_t i = 0; i < count; ++i) to[i] = static_cast<uint16_t>(from[i]);
    }

    // Only this submesh needs a new vertex range. The indices of later ones moved in memory but
    // kept their values.
    recalculateSubMeshVertexRange(subMesh);
    if ((options & kIndicesKeepSubMeshBounds) == 0) recalculateSubMeshBoundsAndNotify(subMesh);
    markChanged(0, true);
    return true;
}

// The two width-specific setters only translate their arguments. The flag is inverted on the way:
// not recalculating bounds becomes the option to keep them.
bool MeshAsset::setIndices32(const uint32_t* indices, uint32_t count, int32_t subMesh, int32_t topology,
                             bool recalculateBounds) {
    return setIndices(indices, count, subMesh, topology, recalculateBounds ? 0u : kIndicesKeepSubMeshBounds);
}

bool MeshAsset::setIndices16(const uint16_t* indices, uint32_t count, int32_t subMesh, int32_t topology,
                             bool recalculateBounds) {
    return setIndices(indices, count, subMesh, topology,
                      kIndicesAre16Bit | (recalculateBounds ? 0u : kIndicesKeepSubMeshBounds));
}

void MeshAsset::recalculateSubMeshVertexRange(int32_t subMesh) {
    if (sharedData_ == nullptr || subMesh < 0 || subMesh >= getSubMeshCount()) return;
    SubMeshRecord& record = sharedData_->subMeshes[subMesh];
    const uint32_t n = storedIndexCount(*sharedData_, record);
    if (n == 0) {
        record.firstVertex = 0;
        record.vertexCount = 0;
        return;
    }
    // The range spans from the smallest to the largest index, gaps included: indices 2, 10 and 4
    // give firstVertex 2 and vertexCount 9, though only three vertices are used.
    const IndexRange range = computeIndexRange(storedIndices(*sharedData_, record), n);
    record.firstVertex = range.smallest;
    record.vertexCount = static_cast<uint32_t>(range.largest) - range.smallest + 1;
}

void MeshAsset::setSubMeshCount(int32_t count, bool recalculateBounds) {
    if (sharedData_ == nullptr || count < 0) return;
    unshareSharedData();
    DynamicArray<SubMeshRecord>& subMeshes = sharedData_->subMeshes;
    DynamicArray<uint8_t>& bytes = sharedData_->indexBytes;
    const int32_t current = subMeshes.size();
    if (count == current) return;
    if (count == 0) {
        bytes.clear();
        subMeshes.clear();
        return;
    }
    if (count < current) {
        // Cutting at the first dropped submesh's start removes the indices of all dropped ones,
        // because submeshes are stored in order. The minimum keeps this from growing the array
        // when the CPU indices have already been freed.
        const uint32_t cut = std::min(subMeshes[count].firstByte, static_cast<uint32_t>(bytes.size()));
        bytes.resize(static_cast<int32_t>(cut));
        subMeshes.resize(count);
        return;
    }
    SubMeshRecord fresh;
    // Every added submesh starts at the current end of the index bytes. When setIndices later
    // fills one of them, it shifts the starts of those after it.
    fresh.firstByte = static_cast<uint32_t>(bytes.size());
    subMeshes.resize(count, fresh);
    if (recalculateBounds) recalculateBoundsAndNotify();
}

// Adds to the list without clearing it, and returns a code instead of reporting, so it can serve
// callers that have only the shared data. Topology is checked before the count: an unsupported
// submesh is refused even when empty, while a supported one without indices succeeds and appends
// nothing.
int32_t appendSubMeshTriangleList(DynamicArray<uint32_t>& list, int32_t subMesh, const MeshSharedData& shared) {
    if (subMesh < 0 || subMesh >= shared.subMeshes.size()) return kTrianglesSubMeshOutOfRange;
    const SubMeshRecord& record = shared.subMeshes[subMesh];
    if (record.topology != kTopologyTriangles && record.topology != kTopologyTriangleStrip &&
        record.topology != kTopologyQuads) {
        return kTrianglesUnsupportedTopology;
    }
    const uint32_t n = storedIndexCount(shared, record);
    if (n == 0) return kTrianglesAppended;
    const uint16_t* indices = storedIndices(shared, record);
    switch (record.topology) {
        case kTopologyTriangles: {
            const int32_t start = list.size();
            list.resize(start + static_cast<int32_t>(n));
            uint32_t* out = list.data() + start;
            for (uint32_t i = 0; i < n; ++i) out[i] = indices[i];
            break;
        }
        case kTopologyTriangleStrip: convertStripToList32(indices, n, list); break;
        default: appendQuadsAsTriangles(indices, n, list); break;
    }
    return kTrianglesAppended;
}

// Gives the length appendSubMeshTriangleList would add without building the list: 10 quad indices
// count as 2 * 6 = 12. A bad submesh and an unsupported topology both return 0, so the result
// cannot tell an error from an empty submesh.
uint32_t countSubMeshTriangleListIndices(const MeshSharedData& shared, int32_t subMesh) {
    if (subMesh < 0 || subMesh >= shared.subMeshes.size()) return 0;
    const SubMeshRecord& record = shared.subMeshes[subMesh];
    const uint32_t n = storedIndexCount(shared, record);
    switch (record.topology) {
        case kTopologyTriangles: return n;
        case kTopologyTriangleStrip: return n == 0 ? 0 : 3 * countStripTriangles(storedIndices(shared, record), n);
        case kTopologyQuads: return (n / 4) * 6;
        default: return 0;
    }
}

// Turns the result codes into reports naming the mesh. A false return means nothing was appended,
// so earlier contents of the list survive.
bool MeshAsset::appendSubMeshTriangles(DynamicArray<uint32_t>& list, int32_t subMesh) const {
    if (sharedData_ == nullptr) return false;
    const int32_t result = appendSubMeshTriangleList(list, subMesh, *sharedData_);
    if (result == kTrianglesSubMeshOutOfRange) {
        reportForMesh(*this, formatString("Mesh '%s': submesh %d is out of range (the mesh has %d)", getName(),
                                          subMesh, getSubMeshCount()));
    } else if (result == kTrianglesUnsupportedTopology) {
        reportForMesh(*this, formatString("Mesh '%s': submesh %d has topology %d, which has no triangles",
                                          getName(), subMesh, sharedData_->subMeshes[subMesh].topology));
    }
    return result == kTrianglesAppended;
}

// Triangles follow submesh order, which getTriangle depends on for its numbering. A submesh
// without triangle topology is reported and skipped; the rest still go in.
void MeshAsset::appendAllTriangles(DynamicArray<uint32_t>& list) const {
    list.clear();
    for (int32_t s = 0; s < getSubMeshCount(); ++s) appendSubMeshTriangles(list, s);
}

void MeshAsset::getSubMeshTriangles(DynamicArray<uint32_t>& list, int32_t subMesh) const {
    list.clear();
    appendSubMeshTriangles(list, subMesh);
}

// Returns the indices as stored, for any topology: a strip stays a strip here, whereas
// getSubMeshTriangles would expand it. The list is emptied first, so it is empty after a failure.
void MeshAsset::getSubMeshIndices(DynamicArray<uint32_t>& list, int32_t subMesh) const {
    list.clear();
    if (sharedData_ == nullptr) return;
    if (subMesh < 0 || subMesh >= getSubMeshCount()) {
        reportForMesh(*this, formatString("Mesh '%s': submesh %d is out of range (the mesh has %d)", getName(),
                                          subMesh, getSubMeshCount()));
        return;
    }
    const SubMeshRecord& record = sharedData_->subMeshes[subMesh];
    const uint32_t n = storedIndexCount(*sharedData_, record);
    const uint16_t* indices = storedIndices(*sharedData_, record);
    list.resize(static_cast<int32_t>(n));
    for (uint32_t i = 0; i < n; ++i) list[i] = indices[i];
}

// Expands every submesh on each call, so the cost grows with the whole mesh. For many lookups,
// call appendAllTriangles once and index that list instead. The output is left untouched when the
// triangle does not exist.
bool MeshAsset::getTriangle(uint32_t index, uint32_t out[3]) const {
    DynamicArray<uint32_t> list(kMemScratch);
    appendAllTriangles(list);
    // Computed in 64 bits because the sum can wrap in 32: for index 1431655765 it would come out
    // as 2 and pass. With a list of 6 entries, index 1 needs 6 and passes, while index 2 needs 9
    // and fails.
    if (3 * static_cast<uint64_t>(index) + 3 > static_cast<uint64_t>(list.size())) return false;
    for (int k = 0; k < 3; ++k) out[k] = list[3 * index + k];
    return true;
}

// ---- Skin ----

bool MeshAsset::setBoneWeights(const BoneWeightRecord* records, uint32_t count) {
    if (sharedData_ == nullptr) return false;
    unshareSharedData();
    clearSkinDerivedData();
    // There must be one record per vertex, so the vertices have to be set first. A count of 0 is
    // exempt and removes the weights.
    if (count > 0 && count != vertexCount()) {
        reportForMesh(*this, formatString("Mesh '%s': %u bone weights for %u vertices; the counts must be equal",
                                          getName(), count, vertexCount()));
        return false;
    }
    DynamicArray<BoneWeightRecord>& weights = sharedData_->skin.boneWeights;
    if (count > 0) {
        weights.resize(static_cast<int32_t>(count));
        std::memcpy(static_cast<void*>(weights.data()), records, sizeof(BoneWeightRecord) * count);
        notifyUsers(messages::MeshDataChangedMessage);
    } else {
        weights = DynamicArray<BoneWeightRecord>(getMemoryLabel());
    }
    adaptFormatsToDevice();
    return true;
}

void MeshAsset::setBindPoses(const Matrix4x4* matrices, uint32_t count) {
    if (sharedData_ == nullptr) return;
    unshareSharedData();
    // The derived skin data is dropped before the poses change, so none of it outlives the skin it
    // was made from. A count of 0 empties the poses and never reads the matrices pointer.
    clearSkinDerivedData();
    DynamicArray<Matrix4x4>& poses = sharedData_->skin.bindPoses;
    poses.resize(static_cast<int32_t>(count));
    if (count != 0) std::memcpy(static_cast<void*>(poses.data()), matrices, sizeof(Matrix4x4) * count);
}

// ---- Bounds ----

void MeshAsset::recalculateBounds() {
    if (sharedData_ == nullptr) return;
    unshareSharedData();
    const uint32_t count = vertexCount();
    if (count == 0) {
        bounds_ = AABB{};
    } else {
        FloatChannelView positions;
        viewChannelAsFloats(sharedData_->vertexData, kChannelPosition, 3, positions);
        Vector3 lo{kInfinity, kInfinity, kInfinity};
        Vector3 hi{-kInfinity, -kInfinity, -kInfinity};
        if (positions.pointer != nullptr) {
            computePositionBounds(positions.pointer, positions.stride, count, lo, hi);
            // Each blend shape entry is an offset from a base vertex, so the box also takes in
            // that vertex moved by the full offset. Offsets are tried one at a time; several
            // shapes acting together can still reach outside. Entries naming a vertex beyond the
            // count are skipped, as their base position cannot be read.
            for (const BlendShapeVertex& shape : blendShapes_.vertices) {
                if (shape.index >= count) continue;
                float p[3];
                std::memcpy(p, positions.pointer + static_cast<size_t>(shape.index) * positions.stride, 12);
                lo = Vector3{std::min(lo.x, p[0] + shape.position.x), std::min(lo.y, p[1] + shape.position.y),
                             std::min(lo.z, p[2] + shape.position.z)};
                hi = Vector3{std::max(hi.x, p[0] + shape.position.x), std::max(hi.y, p[1] + shape.position.y),
                             std::max(hi.z, p[2] + shape.position.z)};
            }
        }
        // Without readable positions the corners are still infinite and inverted, and the box
        // becomes the default one. Writing the test as a negation makes a NaN in x take this
        // branch as well.
        if (!(lo.x <= hi.x)) {
            bounds_ = AABB{};
        } else {
            // The extent is half the size: corners at x = -1 and x = 3 give a center of 1 and an
            // extent of 2.
            bounds_.center = Vector3{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
            bounds_.extent = Vector3{(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
        }
    }
    for (int32_t s = 0; s < getSubMeshCount(); ++s) recalculateSubMeshBounds(s);
}

// The new bounds are in place before anyone is told, so a user that reads them while handling the
// message gets the current values.
void MeshAsset::recalculateBoundsAndNotify() {
    recalculateBounds();
    notifyUsers(messages::MeshBoundsChangedMessage);
    tellListenersChanged();
}

// ---- Whole mesh ----

void MeshAsset::clear(bool keepVertexLayout) {
    if (sharedData_ == nullptr) return;
    unshareSharedData();
    DynamicArray<SubMeshRecord>& subMeshes = sharedData_->subMeshes;
    subMeshes.clear();
    // One default submesh remains after clearing, so setIndices can be called for submesh 0
    // without setting a submesh count first.
    subMeshes.push_back(SubMeshRecord{});
    blendShapes_.vertices.clear();
    blendShapes_.frames.clear();
    blendShapes_.channels.clear();
    blendShapes_.fullWeights.clear();
    sharedData_->indexBytes.clear();
    VertexData& data = sharedData_->vertexData;
    // Remembered before the layout goes, because the notice at the end has to name the channels
    // that were there.
    const uint32_t oldMask = data.channelMask();
    if (data.vertexCount() != 0) {
        // Keeping the layout resizes to zero vertices with the present streams and formats, adding
        // and removing no channel. Otherwise an empty VertexData is swapped in, and the old one is
        // destroyed at the end of this block.
        if (keepVertexLayout) {
            uint32_t streams[kVertexStreamCount];
            data.getStreamMasks(streams);
            ChannelFormat formats[kVertexChannelCount];
            data.getChannelFormats(formats);
            data.resize(0, 0, 0, streams, formats);
        } else {
            VertexData empty;
            data.swap(empty);
            stateFlags_ |= kMeshVertexDataChanged;
        }
    }
    if (!sharedData_->skin.boneWeights.empty()) {
        sharedData_->skin.boneWeights = DynamicArray<BoneWeightRecord>(getMemoryLabel());
    }
    stateFlags_ &= ~kMeshColoursInDeviceOrder;
    clearSkinDerivedData();
    markChanged(oldMask, true);
}

void MeshAsset::assignTransformed(MeshAsset& source, const Matrix4x4& matrix) {
    if (sharedData_ == nullptr || source.sharedData_ == nullptr) return;
    // The source's block is held while this one changes: the two may be one mesh.
    MeshSharedData* from = source.acquireSharedData();
    // The hold taken above must come first. If source is this same mesh, the extra count makes the
    // unshare produce a private copy, so the reads below come from the old block while the writes
    // go to the new one.
    unshareSharedData();
    const VertexData& fromData = from->vertexData;
    const uint32_t count = fromData.vertexCount();
    // Copies all channels first, so texture coordinates and colours are already right. Only
    // positions, normals and tangents are then rewritten: read from the source as floats,
    // transformed, and converted back to whatever format the channel has. The mesh's previous
    // vertex data ends up in `copied` and goes when the function returns.
    VertexData copied(fromData, kAllChannelsMask);
    sharedData_->vertexData.swap(copied);
    VertexData& data = sharedData_->vertexData;

    DynamicArray<float> values(kMemScratch);
    FloatChannelView view;
    if (viewChannelAsFloats(fromData, kChannelPosition, 3, view)) {
        values.resize(static_cast<int32_t>(3 * count));
        const uint8_t* at = view.pointer;
        for (uint32_t v = 0; v < count; ++v, at += view.stride) {
            Vector3 p;
            std::memcpy(&p, at, 12);
            const Vector3 moved = matrix.multiplyPoint3(p);
            std::memcpy(values.data() + 3 * v, &moved, 12);
        }
        writeFloatsToChannel(data, kChannelPosition, values.data(), 3);
    }
    Matrix3x3 normalMatrix;
    // Normals need the inverse transpose to stay perpendicular under uneven scale. Stretching x by
    // 2 turns the surface direction (1,-1,0) into (2,-1,0); the normal (1,1,0) becomes (0.5,1,0),
    // and their dot product is 1 - 1 = 0.
    normalMatrix.fromMatrix4x4(matrix).invertTranspose();
    if (viewChannelAsFloats(fromData, kChannelNormal, 3, view)) {
        values.resize(static_cast<int32_t>(3 * count));
        auto* out = reinterpret_cast<uint8_t*>(values.data());
        transformNormalsNormalized(normalMatrix, view.pointer, view.stride,
                                   view.pointer + static_cast<size_t>(view.stride) * count, out, 12);
        writeFloatsToChannel(data, kChannelNormal, values.data(), 3);
    }
    if (viewChannelAsFloats(fromData, kChannelTangent, 4, view)) {
        values.resize(static_cast<int32_t>(4 * count));
        auto* out = reinterpret_cast<uint8_t*>(values.data());
        transformTangentsNormalized(normalMatrix, view.pointer, view.stride,
                                    view.pointer + static_cast<size_t>(view.stride) * count, out, 16);
        writeFloatsToChannel(data, kChannelTangent, values.data(), 4);
    }
    if (from != sharedData_) {
        sharedData_->indexBytes = from->indexBytes;
        sharedData_->subMeshes = from->subMeshes;
        sharedData_->skin.boneWeights = from->skin.boneWeights;
    }
    // Colour bytes were copied without conversion, so the flag for their order has to come from
    // the source; the other state bits stay this mesh's own.
    stateFlags_ = (stateFlags_ & ~kMeshColoursInDeviceOrder) | (source.stateFlags_ & kMeshColoursInDeviceOrder);
    bounds_ = source.bounds_;
    // Read before the release, since fromData refers to the held block and may not outlive it.
    const uint32_t mask = fromData.channelMask();
    MeshSharedData::release(from);
    if (prebuilt_.hasHandles()) prebuilt_.dirty = 1;
    markChanged(mask, true);
    clearSkinDerivedData();
}

MeshAsset* copyMeshForSlot(MeshAsset* currentMesh, EntityComponent* slotComponent) {
    const InstanceId slotId = ReflectedObject::readInstanceId(slotComponent);
    // Repeated requests from one slot return the same private mesh. The owner id set below is what
    // makes this work, and without it each call would make another copy.
    if (currentMesh != nullptr && currentMesh->ownerSlotId() == slotId) return currentMesh;
    // Only reports: the mesh is still made and returned.
    if (getGlobalModeFlag() == 0) {
        const StdString text = formatString(
            "A private mesh is made for '%s' while the game is not running; it stays behind when the scene goes",
            slotComponent != nullptr ? slotComponent->getName() : "");
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, slotId);
    }
    MeshAsset* mesh = currentMesh;
    const bool holdsVertices = mesh != nullptr && mesh->sharedData() != nullptr &&
                               mesh->sharedData()->vertexData.data() != nullptr;
    if (mesh == nullptr || holdsVertices) {
        mesh = static_cast<MeshAsset*>(
            createObjectOfClass(MeshAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        // If creation fails the slot keeps its current mesh, which may be null, so the caller must
        // be ready for that.
        if (mesh == nullptr) return currentMesh;
        if (currentMesh != nullptr) {
            copySerializedState(currentMesh, mesh);
            // Name and owner are set after the state copy, so nothing copied from the original can
            // overwrite them. A mesh called Rock yields "Rock (Instance)".
            const StdString name = formatString("%s%s", currentMesh->getName(), kSlotCopySuffix);
            mesh->setName(name.c_str());
            mesh->setOwnerSlotId(slotId);
            return mesh;
        }
    }
    mesh->resetToDefaults();
    mesh->setName(slotComponent != nullptr ? slotComponent->getName() : "");
    mesh->setOwnerSlotId(slotId);
    mesh->finishSetup(kSetupEntityByCode);
    return mesh;
}

void MeshAsset::uploadMeshData(bool markNoLongerReadable) {
    if (sharedData_ == nullptr) return;
    // Cleared before the test further down reads it. Nothing here sets it again, so a later call
    // with false still frees the CPU data.
    if (markNoLongerReadable) isReadable_ = 0;
    clearSkinDerivedData();
    adaptFormatsToDevice();
    checkGpuBuffersLost();
    // The change bits are read only after the formats were adapted and the device buffers checked,
    // so changes those steps record are part of this upload. With neither bit set the device copy
    // is left as it is.
    if ((stateFlags_ & (kMeshVertexDataChanged | kMeshIndexDataChanged)) != 0) uploadToDevice();
    // A deformed mesh keeps both: each frame's deformation starts from the
    // CPU vertices, and a bake copies the indices.
    const bool deformed = !sharedData_->skin.boneWeights.empty() || !blendShapes_.channels.empty();
    if (isReadable_ != 0 || deformed) return;
    // Other meshes may share this block and still need their vertices and indices, so the mesh
    // takes a private one before freeing anything.
    unshareSharedData();
    if (keepVertices_ == 0) sharedData_->vertexData.freeData();
    // Vertices and indices are kept or freed independently. Once the indices are gone
    // storedIndexCount returns 0, so the triangle queries give empty results although the submesh
    // records remain.
    if (keepIndices_ == 0) sharedData_->indexBytes = DynamicArray<uint8_t>(kMemMesh);
}

}  // namespace engine
