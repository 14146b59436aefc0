/*
 * Checks blend shapes from building to evaluation. Dense per-vertex deltas are reduced to sparse
 * frames, each a range in one shared vertex array; a channel names a run of frames, and a full
 * weight goes with each frame. At evaluation a SkinningJob points at the source vertices, the
 * channel weights and the BlendShapeData, and the scaled deltas land in an output block or in four
 * loaded lanes. The evaluation tests assemble their data by hand, so they do not depend on how
 * buildBlendShapeFrame picks vertices.
 */
#include "gfx/meshes/BlendShapes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/hash/Hash.h"
#include "gfx/meshes/SkinningJob.h"

namespace engine::test {
namespace {

// Copies the bytes instead of casting the pointer, as a byte block promises no float alignment.
// Nothing checks the range: the caller keeps at + 4 within the block.
float floatAt(const std::vector<uint8_t>& block, size_t at) {
    float f;
    std::memcpy(&f, block.data() + at, 4);
    return f;
}

// Of five vertices, 0 has no delta and 4 has deltas below the epsilon in both streams, so both are
// dropped. Vertices 1 and 3 stay for their positions and 2 for its normal alone, which gives
// three.
TEST(BlendShapeFrames, OnlySignificantVerticesAreKeptWithAllTheirDeltas) {
    const float tiny = kBlendShapeDeltaEpsilon * 0.5f;
    const std::vector<Vector3> positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 2, 0}, {tiny, 0, 0}};
    const std::vector<Vector3> normals = {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, tiny, 0}, {0, 0, tiny}};
    DynamicArray<BlendShapeVertex> vertices(kMemSmallArray);
    // The array already holds one vertex, so the frame has to record where its own run starts (1)
    // instead of assuming 0.
    BlendShapeVertex earlier;
    earlier.index = 99;
    vertices.push_back(earlier);

    BlendShapeFrame frame;
    buildBlendShapeFrame(positions.data(), normals.data(), nullptr, vertices, frame, 5);
    EXPECT_EQ(frame.firstVertex, 1u);
    ASSERT_EQ(frame.vertexCount, 3u);
    EXPECT_EQ(frame.hasNormals, 1) << "vertex 2's normal is significant";
    EXPECT_EQ(frame.hasTangents, 0);
    EXPECT_EQ(vertices[1].index, 1u);
    EXPECT_EQ(vertices[2].index, 2u);
    EXPECT_EQ(vertices[2].normal, (Vector3{0, 1, 0}));
    EXPECT_EQ(vertices[3].index, 3u);
    EXPECT_EQ(vertices[3].normal, (Vector3{0, tiny, 0})) << "a kept vertex carries its small deltas too";
    EXPECT_EQ(vertices[3].tangent, (Vector3{0, 0, 0}));

    BlendShapeFrame flat;
    // Every normal is now tiny, so vertex 2 loses its reason to be kept and 1 and 3 remain. The
    // run starts at 4, after the earlier vertex and the first frame's three. The temporary vector
    // lives until the end of the call, which is long enough for its data pointer.
    buildBlendShapeFrame(positions.data(), std::vector<Vector3>(5, Vector3{tiny, 0, 0}).data(), nullptr, vertices,
                         flat, 5);
    EXPECT_EQ(flat.hasNormals, 0) << "no normal delta above the epsilon";
    EXPECT_EQ(flat.firstVertex, 4u);
    EXPECT_EQ(flat.vertexCount, 2u);
}

// A round trip from dense to sparse and back. The build keeps vertices 1 and 3, and expanding must
// restore the zeros at 0 and 2.
TEST(BlendShapeFrames, ExpandWritesDeltasAtTheirVerticesAndZeroesTheRest) {
    const std::vector<Vector3> positions = {{0, 0, 0}, {1, 2, 3}, {0, 0, 0}, {4, 5, 6}};
    const std::vector<Vector3> tangents = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}};
    BlendShapeData data;
    BlendShapeFrame frame;
    buildBlendShapeFrame(positions.data(), nullptr, tangents.data(), data.vertices, frame, 4);
    BlendShapeVertex stray;  // a stored vertex past the mesh's end is skipped
    stray.index = 40;
    data.vertices.push_back(stray);
    // The count goes from 2 to 3 so that the stray vertex lies inside the frame's range and is
    // really visited; index 40 is far beyond the four output elements.
    frame.vertexCount += 1;

    // Filled with 9 so that a vertex which is merely skipped shows up: the expected zeros have to
    // be written by expandFrame itself.
    std::vector<Vector3> p(4, Vector3{9, 9, 9});
    std::vector<Vector3> t(4, Vector3{9, 9, 9});
    data.expandFrame(p.data(), nullptr, t.data(), frame, 4);
    EXPECT_EQ(p, positions);
    EXPECT_EQ(t, tangents);
    std::vector<Vector3> onlyPositions(4, Vector3{9, 9, 9});
    // A null output means that field is not wanted. The frame does hold tangents here, and the
    // positions must come out the same without them.
    data.expandFrame(onlyPositions.data(), nullptr, nullptr, frame, 4);
    EXPECT_EQ(onlyPositions, positions);
}

// Segment s runs from frame s to frame s + 1, and a weight equal to a full weight belongs to the
// segment that ends there: 100 gives 0 and 101 gives 1. Past the last full weight the answer is
// the last frame's index, so 201 with three frames gives 2, and 150 with two frames gives 1.
// Weights below the first full weight give 0.
TEST(BlendShapeFrames, SegmentSearch) {
    const float full[] = {50, 100, 200};
    struct Case {
        int32_t frames;
        float weight;
        int32_t segment;
    };
    for (const Case& c : {Case{3, 10, 0}, Case{3, 100, 0}, Case{3, 101, 1}, Case{3, 200, 1}, Case{3, 201, 2},
                          Case{2, 75, 0}, Case{2, 150, 1}, Case{1, 10, 0}}) {
        EXPECT_EQ(findBlendShapeFrameSegment(c.frames, full, c.weight), c.segment) << c.frames << " " << c.weight;
    }
}

TEST(BlendShapeChannels, LookUpByNameHashOrIndex) {
    BlendShapeData data;
    for (const char* name : {"blink", "Smile", "smile"}) {
        BlendShapeChannel channel;
        makeBlendShapeChannel(name, 0, 1, channel);
        data.channels.push_back(std::move(channel));
    }
    EXPECT_EQ(data.findChannelByName("smile"), 2) << "case-sensitive";
    EXPECT_EQ(data.findChannelByName("Smile"), 1);
    EXPECT_EQ(data.findChannelByName("frown"), -1);
    // The hash lookup compares the nameHash stored in each channel and does not hash the names
    // again, which is why changing channel 0's hash below makes "blink" unfindable by its own
    // hash.
    EXPECT_EQ(data.findChannelByHash(computeNameHash("blink")), 0);
    EXPECT_EQ(data.channels[1].nameHash, computeNameHash("Smile"));
    data.channels[0].nameHash = 7;  // the stored hash is what counts
    EXPECT_EQ(data.findChannelByHash(7), 0);
    EXPECT_EQ(data.findChannelByHash(computeNameHash("blink")), -1);
    EXPECT_STREQ(data.getChannelName(1), "Smile");
    // Index 3 is one past the last channel and -1 lies before the first. Both are accepted and
    // still yield a readable C string, so callers may print the result without checking the index.
    EXPECT_STREQ(data.getChannelName(3), "");
    EXPECT_STREQ(data.getChannelName(-1), "");

    // The name tests filled just the channels. One entry in each of the other arrays gives clear()
    // something to empty everywhere.
    data.vertices.push_back(BlendShapeVertex{});
    data.frames.push_back(BlendShapeFrame{});
    data.fullWeights.push_back(100.0f);
    data.clear();
    EXPECT_TRUE(data.vertices.empty() && data.frames.empty() && data.channels.empty() && data.fullWeights.empty());
}

// The first append makes room for 1, the second for 2, the third finds the array full and goes to
// 4, the fourth fits, and the fifth goes to 8. Doubling keeps a long run of appends from copying
// the array each time.
TEST(BlendShapeChannels, AppendDoublesTheCapacity) {
    DynamicArray<BlendShapeVertex> vertices(kMemSmallArray);
    std::vector<uint32_t> capacities;
    for (int i = 0; i < 5; ++i) {
        appendBlendShapeVertex(vertices, BlendShapeVertex{});
        capacities.push_back(vertices.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 4, 4, 8}));
}

// Position-only vertices (stride 12) of `count` zeros; channel c's frames each
// move vertex 0 along their own axis: frame k by unit k along axis k.
struct Evaluation {
    BlendShapeData data;
    // Stays all zeros, so a float read from the output is the sum of the scaled deltas and nothing
    // else.
    std::vector<uint8_t> source;
    std::vector<uint8_t> out;
    // A member because a job keeps just a pointer to its weights; a local in job() would be gone
    // when the job is used.
    std::vector<float> weights;

    // Frame k uses component k of a position, so at most three full weights can be given.
    Evaluation(const std::vector<float>& fullWeights, uint32_t count) : source(size_t(count) * 12, 0) {
        for (size_t k = 0; k < fullWeights.size(); ++k) {
            BlendShapeVertex v;
            v.position[int(k)] = 1.0f;
            v.index = 0;
            BlendShapeFrame frame;
            // Taken before the push, when the array's size is the index the new vertex is about to
            // get.
            frame.firstVertex = uint32_t(data.vertices.size());
            frame.vertexCount = 1;
            data.vertices.push_back(v);
            data.frames.push_back(frame);
            data.fullWeights.push_back(fullWeights[k]);
        }
        BlendShapeChannel channel;
        makeBlendShapeChannel("c", 0, int32_t(fullWeights.size()), channel);
        data.channels.push_back(std::move(channel));
        // A pattern unlike the zero source, so output bytes that evaluation never wrote can be
        // told apart.
        out.assign(source.size(), 0xEE);
    }
    // The returned job points into this object: use it while the Evaluation lives and before the
    // next call, which replaces the weight.
    SkinningJob job(float weight) {
        weights = {weight};
        SkinningJob j;
        j.source = source.data();
        j.sourceStride = 12;
        j.vertexCount = int32_t(source.size() / 12);
        j.blendWeights = weights.data();
        j.blendWeightCount = 1;
        j.blendShapes = &data;
        return j;
    }
    // Vertex 0 starts at the origin and each frame moves it one unit along its own axis, so x, y
    // and z of the result are the factors given to frames 0, 1 and 2.
    Vector3 evaluate(float weight) {
        const SkinningJob j = job(weight);
        applyBlendShapes(j, out.data());
        return {floatAt(out, 0), floatAt(out, 4), floatAt(out, 8)};
    }
};

TEST(BlendShapeEvaluation, FrameFactorsFollowTheWeight) {
    struct Case {
        std::vector<float> fullWeights;
        float weight;
        Vector3 factors;  // of frame 0, 1, 2
    };
    // Below the first full weight, frame 0 fades in from nothing: 25 of 50 gives 0.5. Between two
    // frames they cross-fade: 75 lies (75 - 50) / (100 - 50) = 0.5 of the way, so each gets half.
    // For 150 between 100 and 200 the same holds for frames 1 and 2, and frame 0 has no part left.
    // Negative weights and those under the epsilon add nothing.
    const std::vector<Case> cases = {
        {{100}, 50, {0.5f, 0, 0}},
        {{100}, 150, {1, 0, 0}},  // one frame does not extrapolate
        {{100}, float(kBlendShapeWeightEpsilon) * 0.5f, {0, 0, 0}},
        {{100}, -20, {0, 0, 0}},
        {{50, 100}, 25, {0.5f, 0, 0}},
        {{50, 100}, 75, {0.5f, 0.5f, 0}},
        {{50, 100}, 100, {0, 1, 0}},
        {{50, 100}, 200, {0, 1, 0}},  // past the last frame: the last frame in full
        {{50, 100, 200}, 150, {0, 0.5f, 0.5f}},
        {{50, 100, 200}, 250, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        Evaluation e(c.fullWeights, 3);
        const Vector3 got = e.evaluate(c.weight);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_FLOAT_EQ(got[axis], c.factors[axis]) << c.fullWeights.size() << " frames, weight " << c.weight;
        }
        // Bytes 12 onwards belong to vertices 1 and 2, which no frame touches. Zeros there mean
        // the whole source was copied over the 0xEE pattern, not just the moved vertex.
        for (size_t i = 12; i < e.out.size(); ++i) ASSERT_EQ(e.out[i], 0) << "other vertices are the source's";
    }
}

// One channel of one frame holding a delta at each index.
BlendShapeData oneFrameChannel(std::initializer_list<uint32_t> indices, uint8_t hasNormals, float fullWeight) {
    BlendShapeData data;
    for (uint32_t index : indices) {
        BlendShapeVertex v;
        v.position = {1, 2, 3};
        // The normals are stored whatever hasNormals says; the flag in the frame decides whether
        // they are used.
        v.normal = {0, 1, 0};
        v.index = index;
        data.vertices.push_back(v);
    }
    data.frames.push_back(BlendShapeFrame{0, uint32_t(indices.size()), hasNormals, 0});
    BlendShapeChannel channel;
    makeBlendShapeChannel("c", 0, 1, channel);
    data.channels.push_back(std::move(channel));
    data.fullWeights.push_back(fullWeight);
    return data;
}

// Weight 1 of full weight 1 gives factor 1 on a zero source, so each kept vertex must read exactly
// the delta 1, 2, 3.
TEST(BlendShapeEvaluation, VerticesPastTheEndAreSkippedAndTheLastIsExact) {
    // An exact-size block of two position-only vertices: a 16-byte access at
    // the last vertex, or any write for vertex 2 or 7, would leave the block.
    BlendShapeData data = oneFrameChannel({0, 1, 2, 7}, 0, 1.0f);

    std::vector<uint8_t> source(24, 0);
    std::vector<uint8_t> out(24, 0xEE);
    std::vector<float> weights = {1.0f};
    SkinningJob job;
    job.source = source.data();
    job.sourceStride = 12;
    job.vertexCount = 2;
    job.blendWeights = weights.data();
    job.blendWeightCount = 1;
    job.blendShapes = &data;
    applyBlendShapes(job, out.data());
    for (int v = 0; v < 2; ++v) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(floatAt(out, size_t(12 * v + 4 * c)), float(c + 1)) << v;
    }

    // Channels the job names but the mesh lacks, and frame ranges past the stored
    // ones, are left out.
    weights = {1.0f, 1.0f};
    // Assigning two weights may have moved the vector's storage, so the pointer is taken again.
    job.blendWeights = weights.data();
    job.blendWeightCount = 2;
    data.frames[0].vertexCount = 40;
    applyBlendShapes(job, out.data());
    // The first run already left 1 here. Reading 1 again and not 2 shows that each run starts from
    // the source and does not add to the old output.
    EXPECT_EQ(floatAt(out, 12), 1.0f);
}

TEST(BlendShapeEvaluation, NormalsAndTangentsOnlyWhereJobAndFrameHaveThem) {
    // Stride 40: position, normal, tangent with w.
    std::vector<uint8_t> source(3 * 40, 0);
    const float w = -1.0f;
    // Within a vertex the position is at 0, the normal at 12, the tangent's xyz at 24 and its w at
    // 36. The w has no delta.
    for (int v = 0; v < 3; ++v) std::memcpy(source.data() + 40 * v + 36, &w, 4);
    BlendShapeVertex v;
    v.position = {1, 0, 0};
    v.normal = {0, 1, 0};
    v.tangent = {0, 0, 1};
    v.index = 1;
    struct Case {
        uint8_t jobNormals, jobTangents, frameNormals, frameTangents;
        float normalY, tangentZ;
    };
    // A field is added when both the job and the frame have it. The third case goes further: both
    // have tangents but the frame has no normals, and the tangent stays 0 as well, so tangents
    // depend on normals being there.
    for (const Case& c : {Case{1, 1, 1, 1, 0.5f, 0.5f}, Case{1, 1, 1, 0, 0.5f, 0}, Case{1, 1, 0, 1, 0, 0},
                          Case{1, 0, 1, 1, 0.5f, 0}, Case{0, 0, 1, 1, 0, 0}}) {
        BlendShapeData data;
        data.vertices.push_back(v);
        data.frames.push_back(BlendShapeFrame{0, 1, c.frameNormals, c.frameTangents});
        // applyBlendShapeFrame adds in place and does not copy the source, so the output has to
        // start as a copy.
        std::vector<uint8_t> out = source;
        SkinningJob job;
        job.source = source.data();
        job.sourceStride = 40;
        job.normalOffset = 12;
        job.tangentOffset = 24;
        job.hasNormals = c.jobNormals;
        job.hasTangents = c.jobTangents;
        job.vertexCount = 3;
        applyBlendShapeFrame(data.frames[0], data, 0.5f, job, out.data());
        EXPECT_EQ(floatAt(out, 40), 0.5f);
        // The moved vertex is 1, at byte 40. Its normal's y is at 12 + 4 = 16 from there, and its
        // tangent's z at 24 + 8 = 32.
        EXPECT_EQ(floatAt(out, 40 + 16), c.normalY);
        EXPECT_EQ(floatAt(out, 40 + 32), c.tangentZ);
        EXPECT_EQ(floatAt(out, 40 + 36), -1.0f) << "tangent w is left alone";
    }
}

// Compares each kernel with a plain scalar loop over the whole block, byte for byte, so a write to
// a gap, to an untouched vertex or to a field the kernel should leave alone fails as surely as a
// wrong sum.
TEST(BlendShapeEvaluation, DeltaKernelsAddTheScaledDeltasAndLeaveTheRest) {
    std::mt19937 random(8);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    constexpr int32_t kStride = 48;
    constexpr uint32_t kVertices = 40;
    using Kernel = void (*)(const BlendShapeVertex*, uint32_t, float, int32_t, int32_t, int32_t, uint8_t*);
    struct Case {
        Kernel kernel;
        // How many fields the kernel adds, in the order position, normal, tangent.
        int fields;
        int32_t normalOffset;
        int32_t tangentOffset;
    };
    // The skin stream's packed fields, and fields with gaps between them.
    for (const Case& c : {Case{&addBlendShapeDeltasP, 1, 12, 24}, Case{&addBlendShapeDeltasPN, 2, 12, 24},
                          Case{&addBlendShapeDeltasPNT, 3, 12, 24}, Case{&addBlendShapeDeltasPN, 2, 16, 32},
                          Case{&addBlendShapeDeltasPNT, 3, 16, 32}}) {
        // The 16 bytes after the last vertex are compared too, so a store that runs over the end
        // shows.
        std::vector<uint8_t> base(kVertices * kStride + 16);
        for (uint8_t& b : base) b = uint8_t(random());
        DynamicArray<BlendShapeVertex> deltas(kMemSmallArray);
        const int32_t offsets[3] = {0, c.normalOffset, c.tangentOffset};
        // Steps of 1 to 3 leave gaps between the indices, and the skipped vertices must keep their
        // random bytes.
        for (uint32_t index = 0; index < kVertices; index += 1 + random() % 3) {
            BlendShapeVertex v;
            for (int k = 0; k < 3; ++k) {
                v.position[k] = unit(random);
                v.normal[k] = unit(random);
                v.tangent[k] = unit(random);
            }
            v.index = index;
            deltas.push_back(v);
            // Finite values at every float the kernels add to.
            for (int f = 0; f < 3; ++f) {
                for (int k = 0; k < 3; ++k) {
                    const float value = unit(random);
                    std::memcpy(base.data() + index * kStride + offsets[f] + 4 * k, &value, 4);
                }
            }
        }
        std::vector<uint8_t> out = base;
        c.kernel(deltas.data(), uint32_t(deltas.size()), 0.25f, c.normalOffset, c.tangentOffset, kStride, out.data());
        std::vector<uint8_t> expected = base;
        for (const BlendShapeVertex& v : deltas) {
            const Vector3* fields[3] = {&v.position, &v.normal, &v.tangent};
            for (int f = 0; f < c.fields; ++f) {
                for (int k = 0; k < 3; ++k) {
                    const size_t at = v.index * kStride + size_t(offsets[f]) + 4 * size_t(k);
                    // The factor 0.25 is a power of two, so the product is exact and the sum alone
                    // rounds. That lets the results be compared bit for bit, whether or not the
                    // multiply and the add are fused.
                    const float sum = floatAt(base, at) + 0.25f * (*fields[f])[k];
                    std::memcpy(expected.data() + at, &sum, 4);
                }
            }
        }
        EXPECT_EQ(out, expected) << c.fields << " fields, normal at " << c.normalOffset;
    }
}

// Weight 5 of 10 gives factor 0.5, and each delta's x is its own vertex index, so a lane's result
// tells which delta it received. Vertex 6 gives 1 + 0.5 x 6 = 4 and vertex 1 gives 1.5, while 0
// and 5 are not in the frame and stay 1.
TEST(BlendShapeEvaluation, FourVerticesAtOnce) {
    BlendShapeData data = oneFrameChannel({1, 4, 6}, 1, 10.0f);
    for (BlendShapeVertex& v : data.vertices) v.position = {float(v.index), 0, 0};
    std::vector<float> weights = {5.0f};
    SkinningJob job;
    job.blendWeights = weights.data();
    job.blendWeightCount = 1;
    job.blendShapes = &data;
    job.hasNormals = 1;
    job.vertexCount = 8;

    // Deliberately out of order: the lanes may name vertices in any sequence. The vertices arrive
    // already loaded, so the job is given no source block.
    const uint32_t lanes[4] = {6, 0, 1, 5};
    FourVectors positions{{1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    FourVectors normals{};
    applyBlendShapesToFourVertices(job, lanes, positions, normals);
    EXPECT_EQ(std::vector<float>(positions.x, positions.x + 4), (std::vector<float>{4, 1, 1.5f, 1}));
    EXPECT_EQ(std::vector<float>(normals.y, normals.y + 4), (std::vector<float>{0.5f, 0, 0.5f, 0}));

    // With normals off in the job the frame's normal deltas are ignored, and the normal lanes
    // passed in keep their values.
    job.hasNormals = 0;
    FourVectors unchanged{};
    FourVectors p{};
    applyBlendShapesToFourVertices(job, lanes, p, unchanged);
    EXPECT_EQ(std::vector<float>(unchanged.y, unchanged.y + 4), (std::vector<float>(4, 0.0f)));
}

}  // namespace
}  // namespace engine::test
