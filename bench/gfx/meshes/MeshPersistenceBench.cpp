// Stored and quantised meshes beside the plain code doing the same job:
// - the streamed read of a 65,535-vertex mesh (position, normal, tangent,
//   colour, UV0, skin weights, 196,605 indices) against memcpy of its stored
//   bytes into a buffer of their size (goal <= 2x);
// - decompressMesh of the same mesh quantised against a hand-written scalar
//   loop that unpacks the same vectors bit by bit into the same channels,
//   normal and tangent z rebuilt, colours to bytes (goal <= 1.0x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/MeshCompression.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ByteArrayPageSource.h"

namespace {

using namespace engine;

constexpr uint32_t kVertices = 65535;

// A grid-like mesh of every channel kind with skin weights.
void buildMesh(MeshAsset& mesh) {
    // The fixed seed makes every call build the same mesh, so the benchmarks being compared start
    // from identical data.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    MeshSharedData& shared = *mesh.sharedData();
    const uint32_t mask = channelBit(kChannelPosition) | channelBit(kChannelNormal) | channelBit(kChannelColor) |
                          channelBit(kChannelUV0) | channelBit(kChannelTangent);
    // The vertex storage must have its final size and layout before any channel pointer is taken
    // below.
    shared.vertexData.resize(kVertices, mask, 0, skinnedStreamMasks, defaultChannelFormats);
    VertexData& data = shared.vertexData;
    for (uint32_t v = 0; v < kVertices; ++v) {
        // Vertices lie on rows of 256, with a random third coordinate: vertex 300 sits at column
        // 44 of row 1.
        const float position[3] = {float(v % 256), float(v / 256), unit(random)};
        float normal[3] = {unit(random), unit(random), unit(random)};
        // The small addend keeps the division defined even if all three components are zero.
        const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]) + 1e-6f;
        for (float& c : normal) c /= length;
        // Swapping x and y and negating one makes the tangent perpendicular to the normal. It is
        // not scaled to unit length. The fourth component alternates, -1 for even vertices and 1
        // for odd ones.
        const float tangent[4] = {normal[1], -normal[0], 0, v % 2 ? 1.0f : -1.0f};
        const float uv[2] = {float(v % 256) / 255.0f, float(v / 256) / 255.0f};
        const uint8_t color[4] = {uint8_t(v), uint8_t(v >> 8), 128, 255};
        // Channels are interleaved, so each value is copied through its own vertex pointer. The
        // byte counts must match the channel formats: 12 + 12 + 16 + 8 + 4 = 52 bytes per vertex.
        std::memcpy(data.getChannelIterator(kChannelPosition, v).pointer, position, 12);
        std::memcpy(data.getChannelIterator(kChannelNormal, v).pointer, normal, 12);
        std::memcpy(data.getChannelIterator(kChannelTangent, v).pointer, tangent, 16);
        std::memcpy(data.getChannelIterator(kChannelUV0, v).pointer, uv, 8);
        std::memcpy(data.getChannelIterator(kChannelColor, v).pointer, color, 4);
    }
    // A triangle starts at every vertex except the last two, which gives 65,533 triangles and
    // 196,599 indices of two bytes each.
    const uint32_t indexCount = 3 * (kVertices - 2);
    shared.indexBytes.resizeZeroed(static_cast<int32_t>(2 * indexCount), kMemMesh);
    auto* indices = reinterpret_cast<uint16_t*>(shared.indexBytes.data());
    for (uint32_t t = 0; t < kVertices - 2; ++t) {
        indices[3 * t] = static_cast<uint16_t>(t);
        indices[3 * t + 1] = static_cast<uint16_t>(t + 1);
        indices[3 * t + 2] = static_cast<uint16_t>(t + 2);
    }
    // The data was written straight into the shared block rather than through the mesh setters, so
    // the submesh counts are filled in by hand.
    shared.subMeshes[0].indexCount = indexCount;
    shared.subMeshes[0].vertexCount = kVertices;
    shared.skin.boneWeights.resize(static_cast<int32_t>(kVertices));
    for (uint32_t v = 0; v < kVertices; ++v) {
        BoneWeightRecord& record = shared.skin.boneWeights[static_cast<int32_t>(v)];
        // Three weights that sum to 1, with bone numbers that repeat at different periods: vertex
        // 8 uses bones 1, 3 and 2.
        record.weight[0] = 0.5f;
        record.weight[1] = 0.3f;
        record.weight[2] = 0.2f;
        record.boneIndex[0] = int32_t(v % 7);
        record.boneIndex[1] = int32_t(v % 5);
        record.boneIndex[2] = int32_t(v % 3);
    }
}

// Runs the mesh through the archive writer into a byte array. Both read benchmarks use it, so
// their byte rates refer to the same stored size.
DynamicArray<uint8_t> storedBytes() {
    MeshAsset mesh(kMemDefault, 0);
    buildMesh(mesh);
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    mesh.transferWrite(writer);
    // The stream has to be finished before the bytes are handed back, so that everything written
    // has reached the array.
    writer.stream.finish();
    return bytes;
}

void BM_MeshStreamedRead_Engine(benchmark::State& state) {
    DynamicArray<uint8_t> bytes = storedBytes();
    for (auto _ : state) {
        // Each run reads into a new mesh, so building and destroying the mesh count towards the
        // engine's time.
        MeshAsset mesh(kMemDefault, 0);
        ByteArrayPageSource source(&bytes);
        ArchiveReader reader(0, kMemDefault);
        reader.stream.attach(&source, 0, static_cast<uint32_t>(bytes.size()));
        mesh.transferRead(reader);
        // The reader lets go of the source before either of them is destroyed at the end of the
        // run.
        reader.stream.detach();
        benchmark::DoNotOptimize(mesh.sharedData()->vertexData.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_MeshStreamedRead_Memcpy(benchmark::State& state) {
    DynamicArray<uint8_t> bytes = storedBytes();
    // Allocating and zeroing the buffer happens before the loop, so only the copy is timed.
    std::vector<uint8_t> copy(static_cast<size_t>(bytes.size()));
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// Returns the compressed form by value while the source mesh is dropped. Both decompression
// benchmarks use it, so they unpack the same bits.
CompressedMesh quantised() {
    MeshAsset mesh(kMemDefault, 0);
    buildMesh(mesh);
    CompressedMesh compressed;
    compressMesh(compressed, mesh, meshCompressionSettings(2));
    return compressed;
}

void BM_DecompressMesh_Engine(benchmark::State& state) {
    const CompressedMesh compressed = quantised();
    for (auto _ : state) {
        MeshAsset mesh(kMemDefault, 0);
        decompressMesh(compressed, mesh);
        benchmark::DoNotOptimize(mesh.sharedData()->vertexData.data());
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}

// The plain way: one bit at a time.
uint32_t readBitsScalar(const DynamicArray<uint8_t>& bytes, uint64_t& position, uint32_t bits) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < bits; ++i, ++position) {
        // Bits are taken from the lowest upwards, and a value may cross bytes. Five bits at
        // position 6 use bits 6 and 7 of byte 0, then bits 0 to 2 of byte 1. Position ends just
        // after the value, ready for the next read; a width of 0 yields 0 and does not move it.
        value |= static_cast<uint32_t>((bytes[static_cast<int32_t>(position >> 3)] >> (position & 7)) & 1u) << i;
    }
    return value;
}

void unpackFloatsScalar(const PackedFloatBits& vector, uint64_t firstValue, uint32_t count, uint32_t components,
                        uint8_t* out, uint32_t stride) {
    const uint32_t bits = vector.bitsPerValue;
    // The range is divided into 2^bits - 1 steps so that the largest code lands on the top of the
    // range: with 8 bits, code 255 gives minValue + valueRange. With 0 bits every code reads as 0,
    // so each item becomes minValue.
    const float step = bits > 0 ? vector.valueRange / float((uint64_t{1} << bits) - 1) : vector.valueRange;
    // firstValue counts single components, not vertices, because the packed values follow each
    // other without gaps.
    uint64_t position = firstValue * bits;
    for (uint32_t i = 0; i < count; ++i) {
        float* item = reinterpret_cast<float*>(out + size_t(i) * stride);
        for (uint32_t c = 0; c < components; ++c) {
            item[c] = vector.minValue + step * float(readBitsScalar(vector.packedBytes, position, bits));
        }
    }
}

// The caller must provide room for valueCount entries, since the function writes them all without
// knowing the size of out.
void unpackIntsScalar(const PackedIntBits& vector, uint32_t* out) {
    uint64_t position = 0;
    for (uint32_t i = 0; i < vector.valueCount; ++i) out[i] = readBitsScalar(vector.packedBytes, position, vector.bitsPerValue);
}

// The same channels and skin as decompressMesh gives, into plain arrays of the same layout.
void BM_DecompressMesh_ScalarUnpack(benchmark::State& state) {
    const CompressedMesh c = quantised();
    // valueCount counts single floats, three for each position.
    const uint32_t n = c.quantizedPositions.valueCount / 3;
    for (auto _ : state) {
        // Stream 0 position, normal, tangent (40 bytes); stream 1 colour and UV0 (12 bytes).
        std::vector<uint8_t> stream0(size_t(n) * 40), stream1(size_t(n) * 12);
        // The output arrays are allocated inside the loop because the engine side also fills a
        // fresh mesh on each run.
        std::vector<uint16_t> indices(c.packedIndices.valueCount);
        std::vector<BoneWeightRecord> weights(n);
        uint64_t position = 0;
        for (uint32_t i = 0; i < c.packedIndices.valueCount; ++i) {
            indices[i] = static_cast<uint16_t>(readBitsScalar(c.packedIndices.packedBytes, position, c.packedIndices.bitsPerValue));
        }
        unpackFloatsScalar(c.quantizedPositions, 0, n, 3, stream0.data(), 40);
        // UV0 follows the four colour bytes in stream 1, hence the start at byte 4.
        unpackFloatsScalar(c.quantizedTexCoords, 0, n, 2, stream1.data() + 4, 12);
        std::vector<float> pairs(2 * size_t(n));
        std::vector<uint32_t> signs(2 * size_t(n));
        for (const int32_t which : {0, 1}) {
            const PackedFloatBits& xy = which == 0 ? c.quantizedNormalXY : c.quantizedTangentXY;
            const PackedIntBits& sign = which == 0 ? c.normalZSigns : c.tangentSignBits;
            unpackFloatsScalar(xy, 0, n, 2, reinterpret_cast<uint8_t*>(pairs.data()), 8);
            unpackIntsScalar(sign, signs.data());
            // Normals store one sign per vertex, tangents two: the sign of z, then that of w. For
            // vertex 5 the normal reads signs[5], while the tangent reads signs[10] and signs[11].
            const uint32_t signStride = which == 0 ? 1 : 2;
            for (uint32_t v = 0; v < n; ++v) {
                float* out = reinterpret_cast<float*>(stream0.data() + size_t(v) * 40 + (which == 0 ? 12 : 24));
                float x = pairs[2 * v], y = pairs[2 * v + 1];
                // Only x and y are stored, and z follows from unit length: x = 0.6 and y = 0 leave
                // 0.64, so z is 0.8. If x and y alone are longer than 1, d is negative; z then
                // stays 0 and the pair is scaled back to length 1. That length cannot be zero in
                // this branch.
                const float d = 1.0f - x * x - y * y;
                float z = 0.0f;
                if (d >= 0.0f) {
                    z = std::sqrt(d);
                } else {
                    const float length = std::sqrt(x * x + y * y);
                    x /= length;
                    y /= length;
                }
                out[0] = x;
                out[1] = y;
                out[2] = signs[signStride * v] != 0 ? z : -z;
                if (which == 1) out[3] = signs[2 * v + 1] != 0 ? 1.0f : -1.0f;
            }
        }
        std::vector<float> colors(4 * size_t(n));
        unpackFloatsScalar(c.quantizedColors, 0, n, 4, reinterpret_cast<uint8_t*>(colors.data()), 16);
        for (uint32_t v = 0; v < n; ++v) {
            for (int k = 0; k < 4; ++k) {
                // Clamping keeps the value within what a byte can hold, and adding 0.5 rounds to
                // the nearest step: 0.5 becomes 128.
                stream1[size_t(v) * 12 + k] = uint8_t(std::clamp(colors[4 * v + k], 0.0f, 1.0f) * 255.0f + 0.5f);
            }
        }
        std::vector<uint32_t> steps(c.skinWeightSteps.valueCount), slots(c.skinBoneSlots.valueCount);
        unpackIntsScalar(c.skinWeightSteps, steps.data());
        unpackIntsScalar(c.skinBoneSlots, slots.data());
        // These four cursors carry the skin decoding: the current vertex, the next bone slot, the
        // weight steps used so far, and the influence within the vertex.
        uint32_t vertex = 0, slot = 0, sum = 0;
        int j = 0;
        for (uint32_t i = 0; i < steps.size() && vertex < n; ++i) {
            weights[vertex].weight[j] = float(steps[i]) / 31.0f;
            // Slots have their own cursor because the two lists differ in length: a fourth
            // influence has a slot but no stored step. If the slots run out, bone 0 is used.
            weights[vertex].boneIndex[j] = slot < slots.size() ? int32_t(slots[slot++]) : 0;
            sum += steps[i];
            // Weights are counted in 1/31 steps. A vertex ends when its steps reach 31 or after
            // three stored weights, and any remainder goes to the fourth. Steps 31 end it after
            // one influence; 10, 10, 5 leave 6, so the fourth weight is 6/31.
            if (sum >= 31 || j == 2) {
                if (sum < 31) {
                    weights[vertex].weight[3] = float(31 - sum) / 31.0f;
                    weights[vertex].boneIndex[3] = slot < slots.size() ? int32_t(slots[slot++]) : 0;
                }
                ++vertex;
                sum = 0;
                j = 0;
            } else {
                ++j;
            }
        }
        // All four outputs are passed on so that the compiler cannot drop the unpacking as unused
        // work.
        benchmark::DoNotOptimize(stream0.data());
        benchmark::DoNotOptimize(stream1.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::DoNotOptimize(weights.data());
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}

}  // namespace

BENCHMARK(BM_MeshStreamedRead_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeshStreamedRead_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecompressMesh_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecompressMesh_ScalarUnpack)->Unit(benchmark::kMicrosecond);
