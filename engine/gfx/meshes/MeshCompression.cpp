// The quantised mesh: compressMesh packs each channel of the mesh into its
// vector, decompressMesh rebuilds the channels (normal and tangent z from x, y
// and a sign), the indices and the skin weights, after checking that the
// record describes one consistent mesh.

#include "gfx/meshes/MeshCompression.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/meshes/MeshAsset.h"

namespace engine {

namespace {

constexpr uint32_t kMaxVertices = 65535;
// Skin weights are stored in 31sts, so a step fits in 5 bits and the weights of a vertex add up to
// 31. Packing and unpacking both use that sum to find where a vertex ends, so changing the number
// changes the stored format.
constexpr uint32_t kWeightSteps = 31;
// Vectors of 0-bit values cost the record nothing, whatever their count: the
// counts are bounded by what a mesh can hold. 2^26 indices are 128 MB.
constexpr uint32_t kMaxIndices = 1u << 26;
// Indices stored in 0 bits are all 0: degenerate triangles on vertex 0, which
// cost the stored record nothing. More than three to a vertex the mesh may hold
// is refused rather than expanded (two bytes each, up to 2^26 of them).
constexpr uint32_t kMaxZeroBitIndices = 3 * 65535;

// Bits per value for positions, normals and tangents, texture coordinates
// (relative to one unit; the range's bits are added) and colours.
constexpr MeshCompressionSettings kSettingsTable[kMeshCompressionLevelCount] = {
    {32, 32, 32, 32},  // off: what a caller packing an uncompressed mesh gets
    {20, 10, 12, 8},   // low
    {16, 8, 10, 6},    // medium
    {10, 6, 8, 4},     // high
};

// The texture-coordinate sets of a layout word: their component counts (0 for
// an absent set), and their sum.
uint32_t texCoordDimensions(const CompressedMesh& compressed, uint32_t vertices, uint32_t out[4]) {
    // Each set takes 4 bits, UV0 lowest: bit 2 says it is present and the low two bits hold its
    // component count less one. A word of 0x65 is UV0 with 2 components and UV1 with 3, so out is
    // {2, 3, 0, 0} and the sum is 5.
    uint32_t total = 0;
    for (int32_t k = 0; k < 4; ++k) {
        out[k] = 0;
        const uint32_t nibble = (compressed.texCoordLayout >> (4 * k)) & 0xF;
        if (compressed.texCoordLayout != 0) {
            if ((nibble & 4) != 0) out[k] = (nibble & 3) + 1;
        } else if (!compressed.quantizedTexCoords.empty()) {
            // Written before the layout word: UV0, and UV1 when there are 4n values.
            if (k == 0 || (k == 1 && static_cast<uint64_t>(compressed.quantizedTexCoords.valueCount) ==
                                         4ull * vertices)) {
                // With 100 vertices, 200 values mean UV0 alone and 400 mean both sets, with 2
                // components each.
                out[k] = 2;
            }
        }
        total += out[k];
    }
    return total;
}

// Everything but the index values.
bool checkStructure(const CompressedMesh& c, const char** why) {
    // why may be null. The texts are string literals, so the pointer stays valid after the return.
    const auto fail = [why](const char* text) {
        if (why != nullptr) *why = text;
        return false;
    };
    const PackedFloatBits* floats[] = {&c.quantizedPositions, &c.quantizedTexCoords, &c.quantizedNormalXY,
                                       &c.quantizedTangentXY, &c.quantizedColors};
    // The packed bytes are tested first, because the later tests and the unpacking rely on the
    // value counts these vectors state.
    for (const PackedFloatBits* vector : floats) {
        if (!holdsPackedValues(vector->packedBytes, vector->valueCount, vector->bitsPerValue)) {
            return fail("a float vector holds fewer bytes than its values need, or more than 32 bits a value");
        }
    }
    const PackedIntBits* ints[] = {&c.skinWeightSteps, &c.normalZSigns, &c.tangentSignBits, &c.skinBoneSlots,
                                   &c.packedIndices};
    for (const PackedIntBits* vector : ints) {
        if (!holdsPackedValues(vector->packedBytes, vector->valueCount, vector->bitsPerValue)) {
            return fail("an integer vector holds fewer bytes than its values need, or more than 32 bits a value");
        }
    }
    if (c.quantizedPositions.valueCount % 3 != 0) return fail("the position count is not a multiple of 3");
    const uint32_t n = c.quantizedPositions.valueCount / 3;
    if (n > kMaxVertices) return fail("it holds more than 65535 vertices");
    const uint64_t n64 = n;
    // Vectors are tied to the vertex count only where present: for 10 vertices, normals need 20
    // values and 10 signs, tangents 20 values and 20 signs, one each for z and w. Unpacking fills
    // arrays sized from the vertex count, so a larger count would write past them.
    if (!c.quantizedNormalXY.empty() &&
        (c.quantizedNormalXY.valueCount != 2 * n64 || c.normalZSigns.valueCount != n64)) {
        return fail("the normals or their signs do not match the vertex count");
    }
    if (!c.quantizedTangentXY.empty() &&
        (c.quantizedTangentXY.valueCount != 2 * n64 || c.tangentSignBits.valueCount != 2 * n64)) {
        return fail("the tangents or their signs do not match the vertex count");
    }
    if (!c.quantizedColors.empty() && c.quantizedColors.valueCount != 4 * n64) {
        return fail("the colours do not match the vertex count");
    }
    uint32_t dimensions[4];
    const uint32_t total = texCoordDimensions(c, n, dimensions);
    if (c.texCoordLayout != 0 || !c.quantizedTexCoords.empty()) {
        const uint64_t wanted = static_cast<uint64_t>(total) * n;
        // Without a layout word the sets come from the count itself.
        if (c.texCoordLayout != 0 ? c.quantizedTexCoords.valueCount != wanted
                                  : c.quantizedTexCoords.valueCount < wanted) {
            return fail("the texture coordinates do not match their layout and the vertex count");
        }
    }
    // A vertex stores one to three weight steps and one to four bone slots.
    if (c.skinWeightSteps.valueCount > 3 * n64 || c.skinBoneSlots.valueCount > 4 * n64) {
        return fail("the skin weights do not match the vertex count");
    }
    if (c.packedIndices.valueCount > kMaxIndices) return fail("it holds more than 2^26 indices");
    if (c.packedIndices.bitsPerValue == 0 && c.packedIndices.valueCount > kMaxZeroBitIndices) {
        return fail("its indices, stored in 0 bits, are more than three to a vertex a mesh may hold");
    }
    // Each 4-bit field uses three bits, so four sets can fill at most 0x7777. The top bit of a
    // field, or anything above bit 15, belongs to no set.
    if ((c.texCoordLayout & ~0x7777u) != 0) return fail("the texture-coordinate layout names unknown sets");
    return true;
}

bool indicesBelow(const uint16_t* indices, uint32_t count, uint32_t vertices) {
    // One pass finds the largest index and one comparison decides. An empty list passes even
    // without vertices; with 0 vertices any index fails, since not even 0 is below 0.
    uint16_t largest = 0;
    for (uint32_t i = 0; i < count; ++i) largest = std::max(largest, indices[i]);
    return count == 0 || largest < vertices;
}

void reportInconsistent(const MeshAsset& mesh, const char* why) {
    const StdString text =
        formatString("Mesh '%s' holds quantised geometry that does not fit together (%s); it keeps its geometry",
                     mesh.getName(), why);
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, mesh.getInstanceId());
}

// Normals and tangents: z from x, y and the sign; a pair outside the unit
// circle is normalised with z = 0.
void rebuildUnitZ(float x, float y, uint32_t sign, uint8_t* at) {
    // For (0.6, 0) d is 0.64 and z is 0.8, or -0.8 when the sign is 0. Quantised x and y can land
    // outside the circle: (0.8, 0.8) gives d = -0.28, and dividing by the length 1.131 gives
    // (0.707, 0.707, 0) instead of the root of a negative number.
    const float d = 1.0f - x * x - y * y;
    float z;
    if (d >= 0.0f) {
        z = std::sqrt(d);
    } else {
        const float length = std::sqrt(x * x + y * y);
        x /= length;
        y /= length;
        z = 0.0f;
    }
    const float out[3] = {x, y, sign == 0 ? -z : z};
    std::memcpy(at, out, sizeof(out));
}

}  // namespace

// compressMesh adds bits to the layout word and leaves the vectors of absent channels alone, so a
// record used before has to be cleared first, or old channels would mix with the new ones.
void CompressedMesh::clear() {
    quantizedPositions.clear();
    quantizedTexCoords.clear();
    quantizedNormalXY.clear();
    quantizedTangentXY.clear();
    skinWeightSteps.clear();
    normalZSigns.clear();
    tangentSignBits.clear();
    quantizedColors.clear();
    skinBoneSlots.clear();
    packedIndices.clear();
    texCoordLayout = 0;
}

// Makes the same two checks as decompressMesh, without a mesh. The structure comes first because
// it bounds the index count that sizes the scratch array.
bool CompressedMesh::isConsistent(const CompressedMesh& compressed, const char** why) {
    if (!checkStructure(compressed, why)) return false;
    DynamicArray<uint16_t> indices(kMemScratch);
    indices.resizeZeroed(static_cast<int32_t>(compressed.packedIndices.valueCount), kMemScratch);
    PackedBitVector::unpackInt16(compressed.packedIndices, indices.data());
    if (!indicesBelow(indices.data(), compressed.packedIndices.valueCount,
                      compressed.quantizedPositions.valueCount / 3)) {
        if (why != nullptr) *why = "an index names a vertex past the vertex count";
        return false;
    }
    return true;
}

const MeshCompressionSettings& meshCompressionSettings(uint32_t level) {
    // A level past the table gets the last row, the one with the fewest bits: level 9 reads row 3.
    return kSettingsTable[std::min(level, kMeshCompressionLevelCount - 1)];
}

// Packs each channel by itself and leaves its vector untouched when the mesh lacks it. Values are
// read in place through a stride or gathered in a scratch array; normals and tangents are cut down
// to x, y and sign bits. A mesh without shared data leaves the whole record as it was.
void compressMesh(CompressedMesh& compressed, const MeshAsset& mesh, const MeshCompressionSettings& settings) {
    const MeshSharedData* shared = mesh.sharedData();
    if (shared == nullptr) return;
    const VertexData& data = shared->vertexData;
    // A layout whose block is missing packs as zeros.
    const uint32_t n = data.vertexCount();

    // Positions in another format, or none (then zeros), go through a
    // converting copy: the vertex count lives in the position vector.
    if (n != 0) {
        const StridedChannel positions = mesh.getPositionsBegin();
        if (positions.pointer != nullptr) {
            PackedBitVector::packFloats(compressed.quantizedPositions, reinterpret_cast<const float*>(positions.pointer),
                                        3, positions.stride, n, settings.positionBits, false);
        } else {
            DynamicArray<Vector3> copy(kMemScratch);
            copy.resizeZeroed(static_cast<int32_t>(n), kMemScratch);
            mesh.getVertices(copy.data());
            PackedBitVector::packFloats(compressed.quantizedPositions, &copy.data()->x, 3, sizeof(Vector3), n,
                                        settings.positionBits, false);
        }
    }
    // Packed before the test for 0 vertices, so the index list is recorded in that case too. The
    // array counts bytes, hence the half as the number of 16-bit values.
    const DynamicArray<uint8_t>& indexBytes = shared->indexBytes;
    PackedBitVector::packUInt16(compressed.packedIndices, reinterpret_cast<const uint16_t*>(indexBytes.data()),
                                static_cast<uint32_t>(indexBytes.size()) / 2);
    if (n == 0) return;

    uint32_t total = 0;
    for (int32_t k = 0; k < 4; ++k) {
        const uint32_t d = data.hasChannel(kChannelUV0 + k) ? data.channel(kChannelUV0 + k).dimension : 0;
        if (d == 0) continue;
        // A 2-component UV1 adds (1 | 4) << 4 = 0x50. texCoordDimensions reads the same fields
        // back.
        compressed.texCoordLayout |= ((d - 1) | 4u) << (4 * k);
        total += d;
    }
    if (total > 0) {
        DynamicArray<float> coordinates(kMemScratch);
        coordinates.resizeZeroed(static_cast<int32_t>(total * n), kMemScratch);
        float* at = coordinates.data();
        for (int32_t k = 0; k < 4; ++k) {
            const uint32_t d = data.hasChannel(kChannelUV0 + k) ? data.channel(kChannelUV0 + k).dimension : 0;
            if (d == 0) continue;
            // The sets lie one after another, all of UV0 before all of UV1. decompressMesh steps
            // through them in the same order, so the two loops have to agree.
            mesh.getTexCoords(k, at, d);
            at += static_cast<size_t>(d) * n;
        }
        // All sets are packed as one run of values and so share one range. The last argument
        // differs from the other channels because the texture-coordinate bits are given per unit
        // and grow with the range.
        PackedBitVector::packFloats(compressed.quantizedTexCoords, coordinates.data(), total * n, 0, 1,
                                    settings.texCoordBits, true);
    }

    DynamicArray<float> pairs(kMemScratch);
    DynamicArray<uint32_t> signs(kMemScratch);
    const StridedChannel normals = mesh.getNormalsChannel();
    if (data.channel(kChannelNormal).dimension != 0 && normals.pointer != nullptr) {
        pairs.resizeZeroed(static_cast<int32_t>(2 * n), kMemScratch);
        signs.resizeZeroed(static_cast<int32_t>(n), kMemScratch);
        for (uint32_t v = 0; v < n; ++v) {
            float normal[3];
            std::memcpy(normal, normals.pointer + static_cast<size_t>(v) * normals.stride, sizeof(normal));
            pairs[2 * v] = normal[0];
            pairs[2 * v + 1] = normal[1];
            // z is dropped and later rebuilt from the unit length, which leaves only its sign to
            // store. A z of exactly 0 is stored like a negative one.
            signs[v] = normal[2] > 0.0f ? 1 : 0;
        }
        PackedBitVector::packFloats(compressed.quantizedNormalXY, pairs.data(), 2, 8, n, settings.normalBits, false);
        PackedBitVector::packUInt32(compressed.normalZSigns, signs.data(), n);
    }
    const StridedChannel tangents = mesh.getTangentsChannel();
    if (data.channel(kChannelTangent).dimension != 0 && tangents.pointer != nullptr) {
        pairs.resizeZeroed(static_cast<int32_t>(2 * n), kMemScratch);
        signs.resizeZeroed(static_cast<int32_t>(2 * n), kMemScratch);
        for (uint32_t v = 0; v < n; ++v) {
            float tangent[4];
            std::memcpy(tangent, tangents.pointer + static_cast<size_t>(v) * tangents.stride, sizeof(tangent));
            pairs[2 * v] = tangent[0];
            pairs[2 * v + 1] = tangent[1];
            signs[2 * v] = tangent[2] > 0.0f ? 1 : 0;
            // w is reduced to its sign, and decompressMesh gives back exactly 1 or -1. The two
            // bits of a vertex lie side by side, z first.
            signs[2 * v + 1] = tangent[3] > 0.0f ? 1 : 0;
        }
        PackedBitVector::packFloats(compressed.quantizedTangentXY, pairs.data(), 2, 8, n, settings.normalBits, false);
        PackedBitVector::packUInt32(compressed.tangentSignBits, signs.data(), 2 * n);
    }
    if (data.channel(kChannelColor).dimension != 0) {
        DynamicArray<float> colors(kMemScratch);
        colors.resizeZeroed(static_cast<int32_t>(4 * n), kMemScratch);
        mesh.getColors(colors.data());
        PackedBitVector::packFloats(compressed.quantizedColors, colors.data(), 4, 16, n, settings.colorBits, false);
    }

    const DynamicArray<BoneWeightRecord>& weights = shared->skin.boneWeights;
    if (!weights.empty()) {
        DynamicArray<uint32_t> steps(kMemScratch);
        DynamicArray<uint32_t> slots(kMemScratch);
        for (const BoneWeightRecord& record : weights) {
            // Index of the last weight in use, or 0 if all are zero, so the loop below runs at
            // least once and each vertex stores at least one step.
            int32_t last = 0;
            for (int32_t j = 3; j >= 1; --j) {
                if (record.weight[j] != 0.0f) {
                    last = j;
                    break;
                }
            }
            uint32_t sum = 0;
            int32_t j = 0;
            // Stores at most three steps and ends early once they reach 31. The reader finds the
            // end of a vertex from the same sum, so no count per vertex is stored. Four weights of
            // 0.25 give 7, 7, 7, and the fourth is inferred as the missing 10.
            while (j <= last && sum < kWeightSteps && j < 3) {
                const float scaled = static_cast<float>(kWeightSteps) * record.weight[j];
                // Weights outside [0, 1] would wrap the unsigned steps.
                const float room = static_cast<float>(kWeightSteps - sum);
                // Truncated, and limited to what is still missing from 31, so the sum cannot pass
                // it. A NaN or negative weight becomes 0.
                const uint32_t step = scaled > 0.0f ? static_cast<uint32_t>(std::min(scaled, room)) : 0;
                steps.push_back(step);
                slots.push_back(static_cast<uint32_t>(record.boneIndex[j]));
                sum += step;
                ++j;
            }
            // With a fourth weight only its bone slot is added, as the reader works out the rest.
            // Otherwise the last step takes the rounding loss, or the vertex would not end: 0.5
            // and 0.5 give 15 and 15, and the second becomes 16. A vertex whose weights are all
            // zero ends up fully on its first bone.
            if (sum < kWeightSteps) {
                if (last == 3) {
                    slots.push_back(static_cast<uint32_t>(record.boneIndex[3]));
                } else {
                    steps[steps.size() - 1] += kWeightSteps - sum;
                }
            }
        }
        PackedBitVector::packUInt32(compressed.skinWeightSteps, steps.data(), static_cast<uint32_t>(steps.size()));
        PackedBitVector::packUInt32(compressed.skinBoneSlots, slots.data(), static_cast<uint32_t>(slots.size()));
    }
}

// The record is tested while the mesh is still untouched; then the mesh's indices, vertices and
// weights are replaced. Bind poses, submesh records and bounds are not rebuilt here.
bool decompressMesh(const CompressedMesh& compressed, MeshAsset& mesh) {
    const char* why = nullptr;
    if (!checkStructure(compressed, &why)) {
        reportInconsistent(mesh, why);
        return false;
    }
    const uint32_t n = compressed.quantizedPositions.valueCount / 3;
    // Unpacked into a local array first, so an index out of range leaves the mesh as it was. On
    // success the swap below hands the array over without a copy.
    DynamicArray<uint8_t> indexBytes(kMemMesh);
    indexBytes.resizeZeroed(static_cast<int32_t>(2 * compressed.packedIndices.valueCount), kMemMesh);
    PackedBitVector::unpackInt16(compressed.packedIndices, reinterpret_cast<uint16_t*>(indexBytes.data()));
    if (!indicesBelow(reinterpret_cast<const uint16_t*>(indexBytes.data()), compressed.packedIndices.valueCount, n)) {
        reportInconsistent(mesh, "an index names a vertex past the vertex count");
        return false;
    }

    // The block may be shared with another mesh, which must not see the new geometry. The pointer
    // is therefore taken after this call.
    mesh.unshareSharedData();
    MeshSharedData* shared = mesh.sharedData();
    if (shared == nullptr) return false;
    shared->indexBytes.swap(indexBytes);

    ChannelFormat formats[kVertexChannelCount];
    for (int32_t c = 0; c < kVertexChannelCount; ++c) formats[c] = defaultChannelFormats[c];
    // Set here because the unpacking below writes exactly these types: floats for positions,
    // normals and tangents, bytes for colours within 0 to 1.
    formats[kChannelPosition] = {kVertexFormatFloat32, 3};
    formats[kChannelNormal] = {kVertexFormatFloat32, 3};
    formats[kChannelColor] = {kVertexFormatUNorm8, 4};
    formats[kChannelTangent] = {kVertexFormatFloat32, 4};
    for (int32_t k = 0; k < 4; ++k) formats[kChannelUV0 + k] = {kVertexFormatFloat32, 2};
    uint32_t mask = 0;
    if (!compressed.quantizedPositions.empty()) mask |= channelBit(kChannelPosition);
    if (!compressed.quantizedNormalXY.empty()) mask |= channelBit(kChannelNormal);
    uint32_t dimensions[4];
    texCoordDimensions(compressed, n, dimensions);
    for (int32_t k = 0; k < 4; ++k) {
        if (dimensions[k] == 0) continue;
        mask |= channelBit(kChannelUV0 + k);
        formats[kChannelUV0 + k].dimension = static_cast<uint8_t>(dimensions[k]);
    }
    if (!compressed.quantizedTangentXY.empty()) mask |= channelBit(kChannelTangent);
    const PackedFloatBits& colors = compressed.quantizedColors;
    // Bytes can only hold 0 to 1, so a wider range keeps float colours: a minimum of 0 with a
    // range of 2 reaches 2 and would be clipped.
    const bool floatColors = !colors.empty() && (colors.minValue < 0.0f || colors.minValue + colors.valueRange > 1.0f);
    if (!colors.empty()) {
        mask |= channelBit(kChannelColor);
        if (floatColors) formats[kChannelColor] = {kVertexFormatFloat32, 4};
    }

    const bool skinned = !compressed.skinWeightSteps.empty();
    // Blend shapes ask for the skinned arrangement of streams just as bone weights do, since both
    // deform the vertices.
    const uint32_t* streams = skinned || !mesh.blendShapes().channels.empty() ? skinnedStreamMasks : defaultStreamMasks;
    {
        // After the swap this local holds the old vertex data, and the inner scope frees it before
        // the scratch arrays below are allocated.
        VertexData rebuilt;
        rebuilt.resize(n, mask, 0, streams, formats);
        shared->vertexData.swap(rebuilt);
    }
    mesh.restoreColorByteOrder(false);
    VertexData& data = shared->vertexData;

    if ((mask & channelBit(kChannelPosition)) != 0 && n != 0) {
        const ChannelIterator at = data.getChannelIterator(kChannelPosition, 0);
        PackedBitVector::unpackFloats(compressed.quantizedPositions, reinterpret_cast<float*>(at.pointer), 3, at.stride,
                                      0, -1);
    }
    uint32_t firstValue = 0;
    for (int32_t k = 0; k < 4 && n != 0; ++k) {
        if (dimensions[k] == 0) continue;
        const ChannelIterator at = data.getChannelIterator(kChannelUV0 + k, 0);
        PackedBitVector::unpackFloats(compressed.quantizedTexCoords, reinterpret_cast<float*>(at.pointer),
                                      dimensions[k], at.stride, firstValue, static_cast<int32_t>(n));
        // Start of the next set, counted in values: with 100 vertices and a 2-component UV0, UV1
        // begins at 200.
        firstValue += n * dimensions[k];
    }

    DynamicArray<float> pairs(kMemScratch);
    DynamicArray<uint32_t> signs(kMemScratch);
    if ((mask & channelBit(kChannelNormal)) != 0 && n != 0) {
        pairs.resizeZeroed(static_cast<int32_t>(2 * n), kMemScratch);
        signs.resizeZeroed(static_cast<int32_t>(n), kMemScratch);
        PackedBitVector::unpackFloats(compressed.quantizedNormalXY, pairs.data(), 2, 8, 0, static_cast<int32_t>(n));
        PackedBitVector::unpackInt32(compressed.normalZSigns, signs.data());
        const ChannelIterator at = data.getChannelIterator(kChannelNormal, 0);
        for (uint32_t v = 0; v < n; ++v) {
            rebuildUnitZ(pairs[2 * v], pairs[2 * v + 1], signs[v], at.pointer + static_cast<size_t>(v) * at.stride);
        }
    }
    if ((mask & channelBit(kChannelTangent)) != 0 && n != 0) {
        pairs.resizeZeroed(static_cast<int32_t>(2 * n), kMemScratch);
        signs.resizeZeroed(static_cast<int32_t>(2 * n), kMemScratch);
        PackedBitVector::unpackFloats(compressed.quantizedTangentXY, pairs.data(), 2, 8, 0, static_cast<int32_t>(n));
        PackedBitVector::unpackInt32(compressed.tangentSignBits, signs.data());
        const ChannelIterator at = data.getChannelIterator(kChannelTangent, 0);
        for (uint32_t v = 0; v < n; ++v) {
            uint8_t* tangent = at.pointer + static_cast<size_t>(v) * at.stride;
            // Writes the first three floats; w follows at byte 12. The signs come in pairs, z at
            // 2v and w at 2v + 1, as compressMesh laid them out.
            rebuildUnitZ(pairs[2 * v], pairs[2 * v + 1], signs[2 * v], tangent);
            const float w = signs[2 * v + 1] != 0 ? 1.0f : -1.0f;
            std::memcpy(tangent + 12, &w, 4);
        }
    }
    if (!colors.empty() && n != 0) {
        const ChannelIterator at = data.getChannelIterator(kChannelColor, 0);
        if (floatColors) {
            PackedBitVector::unpackFloats(colors, reinterpret_cast<float*>(at.pointer), 4, at.stride, 0, -1);
        } else {
            DynamicArray<float> values(kMemScratch);
            values.resizeZeroed(static_cast<int32_t>(4 * n), kMemScratch);
            PackedBitVector::unpackFloats(colors, values.data(), 4, 16, 0, -1);
            for (uint32_t v = 0; v < n; ++v) {
                uint8_t* color = at.pointer + static_cast<size_t>(v) * at.stride;
                for (int32_t c = 0; c < 4; ++c) {
                    // A NaN becomes byte 0.
                    const float value = values[4 * v + c];
                    const float clamped = value >= 0.0f ? std::min(value, 1.0f) : 0.0f;
                    // Adding 0.5 rounds to the nearest byte: 0.5 becomes 128, where truncation
                    // alone would give 127. The clamp before it keeps the cast in range.
                    color[c] = static_cast<uint8_t>(clamped * 255.0f + 0.5f);
                }
            }
            mesh.syncColorByteOrder(true);
        }
    }

    MeshSkinData& skin = shared->skin;
    // All three forms of weights go, as they describe the old vertices. A record without weights
    // leaves the mesh with none.
    skin.boneWeights.clear();
    skin.twoBoneWeights.clear();
    skin.oneBoneIndices.clear();
    if (skinned) {
        DynamicArray<uint32_t> steps(kMemScratch);
        DynamicArray<uint32_t> slots(kMemScratch);
        steps.resizeZeroed(static_cast<int32_t>(compressed.skinWeightSteps.valueCount), kMemScratch);
        slots.resizeZeroed(static_cast<int32_t>(compressed.skinBoneSlots.valueCount), kMemScratch);
        PackedBitVector::unpackInt32(compressed.skinWeightSteps, steps.data());
        PackedBitVector::unpackInt32(compressed.skinBoneSlots, slots.data());
        // Zeroed, so vertices that the steps do not reach keep zero weights on bone 0.
        skin.boneWeights.resizeZeroed(static_cast<int32_t>(n), skin.boneWeights.label());
        const uint32_t slotCount = static_cast<uint32_t>(slots.size());
        uint32_t vertex = 0, slot = 0, sum = 0;
        int32_t j = 0;
        // Slots are used up in order, one per weight. A record with too few of them yields bone 0
        // instead of a read past the array.
        const auto nextSlot = [&]() { return slot < slotCount ? static_cast<int32_t>(slots[slot++]) : 0; };
        // Stops at whichever ends first, the steps or the vertices, so surplus steps are ignored.
        for (uint32_t i = 0; i < static_cast<uint32_t>(steps.size()) && vertex < n; ++i) {
            BoneWeightRecord& record = skin.boneWeights[vertex];
            const uint32_t q = steps[i];
            record.weight[j] = static_cast<float>(q) / static_cast<float>(kWeightSteps);
            record.boneIndex[j] = nextSlot();
            sum += q;
            bool complete = false;
            // Mirrors the packing: steps of 15 and 16 reach 31 and end a two-bone vertex. After 7,
            // 7, 7 the sum is only 21, so the fourth weight becomes 10/31, with a bone slot but no
            // step of its own.
            if (sum >= kWeightSteps) {
                complete = true;
            } else if (j == 2) {
                record.weight[3] = static_cast<float>(kWeightSteps - sum) / static_cast<float>(kWeightSteps);
                record.boneIndex[3] = nextSlot();
                complete = true;
            }
            if (complete) {
                ++vertex;
                sum = 0;
                j = 0;
            } else {
                ++j;
            }
        }
    }
    return true;
}

}  // namespace engine
