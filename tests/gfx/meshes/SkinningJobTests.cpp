/*
 * Runs skinning jobs over randomly filled vertex blocks and compares the bytes they write with the
 * same skinning done plainly in double precision. Fixture owns the vertices, bone matrices and
 * weight tables; makeJob points a job at them, SkinningJob::run writes the destination, and
 * expectSkinned recomputes each vertex from the source. Other tests build jobs by hand to reach
 * the paths without bones: a plain copy, a forced matrix and blend shapes alone. The rest cover
 * the job's memory block, the callback that may free it, and the fence of the job that fills its
 * matrices. Because a job holds pointers into the fixture, the fixture and any blend shape data
 * must outlive it.
 */
#include "gfx/meshes/SkinningJob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "gfx/meshes/BlendShapes.h"
#include "gfx/meshes/MeshAsset.h"

namespace engine::test {
namespace {

// Where a vertex keeps its fields; blocks are exactly count × stride bytes,
// so a 16-byte access past either end trips the address sanitizer.
struct Layout {
    const char* name;
    int32_t stride;
    // Byte offsets from the start of a vertex, whose position is at 0. An offset of 0 stands in
    // for an absent field, so the flags below decide whether it is used.
    int32_t normalOffset;
    int32_t tangentOffset;
    bool normals;
    bool tangents;
};
// Three position floats, three normal floats and four tangent floats: 12 + 12 + 16 = 40 bytes,
// with the tangent's w at 24 + 12 = 36.
constexpr Layout kPNT{"PNT", 40, 12, 24, true, true};
constexpr Layout kPN{"PN", 24, 12, 0, true, false};
constexpr Layout kP{"P", 12, 0, 0, false, false};
// Four bytes between position and normal that no kernel computes.
constexpr Layout kPGapNT{"P-gap-NT", 44, 16, 28, true, true};

// Goes through memcpy because the block is an array of bytes; reading it through a float pointer
// would break the aliasing rules.
float floatAt(const std::vector<uint8_t>& block, size_t at) {
    float f;
    std::memcpy(&f, block.data() + at, 4);
    return f;
}
void setFloat(std::vector<uint8_t>& block, size_t at, float f) { std::memcpy(block.data() + at, &f, 4); }

// Holds the inputs and output of one skinning run. Jobs keep raw pointers to these vectors, so
// none may be resized to a larger capacity while a job still uses it. All three weight tables are
// filled whatever the influence count, which lets a test switch influences and make another job
// over the same vertices.
struct Fixture {
    Layout layout;
    int32_t vertices;
    int32_t bones;
    int32_t influences;
    std::vector<uint8_t> source;
    std::vector<uint8_t> destination;
    std::vector<Matrix4x4> matrices;
    std::vector<int32_t> one;
    std::vector<TwoBoneWeightRecord> two;
    std::vector<BoneWeightRecord> four;

    Fixture(const Layout& l, int32_t count, int32_t boneCount, int32_t influenceCount, uint32_t seed)
        : layout(l), vertices(count), bones(boneCount), influences(influenceCount) {
        // The seed is fixed by the caller, so a failing case fails again with the same numbers.
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        source.resize(size_t(count) * size_t(l.stride));
        // Fills every float of the block, gaps between fields included, so that bytes which should
        // pass through have contents worth comparing.
        for (size_t i = 0; i + 4 <= source.size(); i += 4) setFloat(source, i, 2.0f * unit(random));
        for (int32_t v = 0; v < count; ++v) {
            // The tangent's w alternates between -1 and 1, so a kernel that wrote one constant, or
            // took w from a neighbouring vertex, would be caught.
            if (l.tangents) setFloat(source, size_t(v) * l.stride + l.tangentOffset + 12, v % 2 == 0 ? -1.0f : 1.0f);
        }
        // A recognisable filler: bytes that a run leaves alone still read 0xAB.
        destination.assign(source.size(), 0xAB);
        matrices.resize(size_t(boneCount));
        for (Matrix4x4& m : matrices) {
            for (int i = 0; i < 16; ++i) m.m[i] = unit(random);
            // Matrices are stored by column, so 3, 7, 11 and 15 form the bottom row. Keeping it at
            // 0, 0, 0, 1 makes each matrix affine, and blends whose weights sum to 1 stay affine
            // as well.
            m.m[3] = m.m[7] = m.m[11] = 0.0f;
            m.m[12] *= 5.0f;
            m.m[15] = 1.0f;
        }
        // Both ends of this distribution are included, hence boneCount - 1. At least one bone is
        // needed, and one vertex may draw the same bone twice.
        std::uniform_int_distribution<int32_t> bone(0, boneCount - 1);
        std::uniform_real_distribution<float> weight(0.0f, 1.0f);
        for (int32_t v = 0; v < count; ++v) {
            one.push_back(bone(random));
            TwoBoneWeightRecord t;
            t.weight[0] = weight(random);
            // The second weight is derived rather than drawn, so the pair sums to 1.
            t.weight[1] = 1.0f - t.weight[0];
            t.boneIndex[0] = bone(random);
            t.boneIndex[1] = bone(random);
            two.push_back(t);
            BoneWeightRecord f;
            float sum = 0.0f;
            for (int j = 0; j < 4; ++j) {
                f.weight[j] = weight(random);
                sum += f.weight[j];
                f.boneIndex[j] = bone(random);
            }
            // Divides by the sum so that the four weights add up to 1, apart from rounding;
            // otherwise the translation would be scaled too.
            for (float& w : f.weight) w /= sum;
            four.push_back(f);
        }
    }

    // The three tables have different record types, so the job takes an untyped pointer that must
    // agree with its influence count. Any count other than 1 or 2 gets the four-bone table.
    const void* skinData() const {
        return influences == 1 ? static_cast<const void*>(one.data())
               : influences == 2 ? static_cast<const void*>(two.data())
                                 : static_cast<const void*>(four.data());
    }

    // The caller frees the job, unless a callback does. Matrices are copied into the job's own
    // block, while vertices and weights are only pointed to. blendWeights merely reserves room: a
    // test that wants blending must also set the weights, their count and the shapes.
    SkinningJob* makeJob(int32_t blendWeights = 0) {
        SkinningJob* job = SkinningJob::allocate(bones, blendWeights, false);
        for (int32_t b = 0; b < bones; ++b) job->boneMatrices[b] = matrices[size_t(b)];
        job->influences = influences;
        job->skinData = skinData();
        job->boneCount = bones;
        job->source = source.data();
        job->destination = destination.data();
        job->sourceStride = job->destinationStride = layout.stride;
        job->normalOffset = layout.normalOffset;
        job->tangentOffset = layout.tangentOffset;
        job->hasNormals = layout.normals ? 1 : 0;
        job->hasTangents = layout.tangents ? 1 : 0;
        job->vertexCount = vertices;
        return job;
    }

    // The blended matrix of vertex v, in double.
    void reference(int32_t v, double m[16]) const {
        for (int i = 0; i < 16; ++i) m[i] = 0.0;
        // Adds one bone's matrix scaled by its weight. The sum starts at zero, so a bone listed
        // twice counts with both weights.
        auto addBone = [&](double w, int32_t index) {
            for (int i = 0; i < 16; ++i) m[i] += w * double(matrices[size_t(index)].m[i]);
        };
        // The one-bone table holds bare indices, so its weight is an implied 1.
        if (influences == 1) addBone(1.0, one[size_t(v)]);
        if (influences == 2) {
            for (int j = 0; j < 2; ++j) addBone(two[size_t(v)].weight[j], two[size_t(v)].boneIndex[j]);
        }
        if (influences == 4) {
            for (int j = 0; j < 4; ++j) addBone(four[size_t(v)].weight[j], four[size_t(v)].boneIndex[j]);
        }
    }

    // Every vertex of `out` against the double-precision skinning of `in`.
    void expectSkinned(const std::vector<uint8_t>& in, const std::vector<uint8_t>& out) const {
        for (int32_t v = 0; v < vertices; ++v) {
            double m[16];
            reference(v, m);
            const size_t at = size_t(v) * size_t(layout.stride);
            // Checks the three floats at a field's offset. Only positions take the translation,
            // since normals and tangents are directions.
            auto check = [&](size_t offset, bool translate, const char* field) {
                const double x = floatAt(in, at + offset), y = floatAt(in, at + offset + 4),
                             z = floatAt(in, at + offset + 8);
                for (int r = 0; r < 3; ++r) {
                    // Row r of a matrix stored by column: elements r, 4 + r and 8 + r, with the
                    // translation in 12 + r. The result is not normalised, so the kernels must
                    // leave normals and tangents at the length the matrix gives them.
                    const double expected = m[r] * x + m[4 + r] * y + m[8 + r] * z + (translate ? m[12 + r] : 0.0);
                    // The tolerance is absolute near zero and grows with the value: 1e-4 at 0,
                    // 1e-3 at 9. It absorbs the difference between float kernels and the double
                    // reference.
                    EXPECT_NEAR(floatAt(out, at + offset + 4 * size_t(r)), expected, 1e-4 * (1.0 + std::fabs(expected)))
                        << layout.name << " " << influences << " bones, vertex " << v << " " << field << " " << r;
                }
            };
            check(0, true, "position");
            if (layout.normals) check(size_t(layout.normalOffset), false, "normal");
            if (layout.tangents) {
                check(size_t(layout.tangentOffset), false, "tangent");
                EXPECT_EQ(std::memcmp(out.data() + at + layout.tangentOffset + 12,
                                      in.data() + at + layout.tangentOffset + 12, 4),
                          0)
                    << "tangent w passes through, vertex " << v;
            }
            // Only the gapped layout gets here, comparing 16 - 12 = 4 bytes. In the other layouts
            // the normal starts at 12 or the offset is 0.
            if (layout.normalOffset > 12) {
                EXPECT_EQ(std::memcmp(out.data() + at + 12, in.data() + at + 12, size_t(layout.normalOffset) - 12), 0)
                    << "bytes between the fields pass through, vertex " << v;
            }
        }
    }
};

TEST(SkinningJob, AllocationIsOneAlignedBlockWithAZeroedHeader) {
    SkinningJob* job = SkinningJob::allocate(3, 5, false);
    // The header and the matrices behind it both start on 64-byte boundaries, so there may be
    // padding between them; the check on the matrices therefore asks for at least job + 1.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(job) % 64, 0u);
    EXPECT_EQ(job->freeAfterRun, 1);
    EXPECT_EQ(job->influences, 0);
    EXPECT_EQ(job->destination, nullptr);
    EXPECT_EQ(job->geometryRequest.mappedDestination, nullptr);
    EXPECT_EQ(job->boneJobFence.group, nullptr);
    EXPECT_EQ(job->sharedDataReference, nullptr);
    ASSERT_NE(job->boneMatrices, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(job->boneMatrices) % 64, 0u);
    EXPECT_GE(reinterpret_cast<uint8_t*>(job->boneMatrices), reinterpret_cast<uint8_t*>(job + 1));
    // The weights follow the last of the three matrices directly, with no padding.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(job->blendWeights), reinterpret_cast<uint8_t*>(job->boneMatrices + 3));
    job->blendWeights[4] = 1.0f;  // the last weight is inside the block
    SkinningJob::free(job);

    // Parts that were not asked for are null rather than pointing at the end of the block, which
    // is how a job without bones or weights can be told apart.
    SkinningJob* bare = SkinningJob::allocate(0, 0, false);
    EXPECT_EQ(bare->boneMatrices, nullptr);
    EXPECT_EQ(bare->blendWeights, nullptr);
    SkinningJob::free(bare);
    SkinningJob* forced = SkinningJob::allocate(0, 2, true);
    ASSERT_NE(forced->boneMatrices, nullptr) << "a forced matrix is reserved without bones";
    EXPECT_EQ(reinterpret_cast<uint8_t*>(forced->blendWeights), reinterpret_cast<uint8_t*>(forced->boneMatrices + 1));
    SkinningJob::free(forced);
    // Freeing null does nothing.
    SkinningJob::free(nullptr);
}

TEST(SkinningJob, EveryKernelMatchesTheDoublePrecisionReference) {
    for (const Layout& layout : {kPNT, kPN, kP, kPGapNT}) {
        for (int32_t influences : {1, 2, 4}) {
            // Small counts put the first and last vertex close together or make them the same one,
            // where kernels that read or write 16 bytes at a time need special care at the end of
            // the block; 7 and 64 add an odd and a longer run.
            for (int32_t count : {1, 2, 7, 64}) {
                Fixture f(layout, count, 5, influences, uint32_t(count * 31 + influences));
                SkinningJob* job = f.makeJob();
                // run itself does not free the job, although allocate sets freeAfterRun; only the
                // callback form acts on that flag. Hence the explicit free.
                SkinningJob::run(job);
                SkinningJob::free(job);
                f.expectSkinned(f.source, f.destination);
            }
        }
    }
}

TEST(SkinningJob, SelectionFollowsChannelsAndInfluences) {
    // A normal-less layout with hasTangents set still takes the position-only kernel.
    Fixture f(kP, 3, 2, 2, 5);
    SkinningJob* job = f.makeJob();
    job->hasTangents = 1;
    SkinningJob::run(job);
    f.expectSkinned(f.source, f.destination);

    std::vector<uint8_t> before = f.destination;
    job->influences = 3;
    // Source and destination are now the same block, so another skinning pass would transform the
    // already skinned positions and differ from the copy taken before.
    job->source = f.destination.data();
    SkinningJob::run(job);
    EXPECT_EQ(f.destination, before) << "an unknown influence count runs nothing";
    SkinningJob::free(job);
}

TEST(SkinningJob, OneWeightOfOneEqualsTheOneBoneKernel) {
    for (const Layout& layout : {kPNT, kPN, kP}) {
        Fixture f(layout, 9, 4, 1, 77);
        SkinningJob* single = f.makeJob();
        SkinningJob::run(single);
        SkinningJob::free(single);
        const std::vector<uint8_t> expected = f.destination;
        for (int32_t v = 0; v < 9; ++v) {
            // The second index names a different bone with weight 0. Its matrix must add nothing,
            // so 1 * a + 0 * b has to equal a exactly.
            f.two[size_t(v)] = TwoBoneWeightRecord{{1.0f, 0.0f}, {f.one[size_t(v)], (f.one[size_t(v)] + 1) % 4}};
            // Only the first weight is set here; the comparison below relies on the other three
            // being 0 by default.
            BoneWeightRecord r;
            r.weight[0] = 1.0f;
            r.boneIndex[0] = f.one[size_t(v)];
            for (int j = 1; j < 4; ++j) r.boneIndex[j] = (f.one[size_t(v)] + j) % 4;
            f.four[size_t(v)] = r;
        }
        for (int32_t influences : {2, 4}) {
            // makeJob reads influences to choose the weight table, so changing it here moves the
            // same vertices to another kernel.
            f.influences = influences;
            // Filled afresh, so results left by the previous kernel cannot satisfy the comparison.
            f.destination.assign(f.source.size(), 0xAB);
            SkinningJob* job = f.makeJob();
            SkinningJob::run(job);
            SkinningJob::free(job);
            for (size_t i = 0; i + 4 <= expected.size(); i += 4) {
                // Exact, but compared as floats and not as bytes: adding a zero product may turn
                // -0 into +0, and those two compare equal.
                ASSERT_EQ(floatAt(f.destination, i), floatAt(expected, i)) << layout.name << " " << influences << " @" << i;
            }
        }
    }
}

TEST(SkinningJob, NoVerticesWriteNothing) {
    Fixture f(kPNT, 4, 2, 4, 3);
    SkinningJob* job = f.makeJob();
    job->vertexCount = 0;
    SkinningJob::run(job);
    // Calls the kernel directly too, since the zero count has to be handled there and not just by
    // run.
    skinVertices4BonesPNT(job);
    EXPECT_EQ(f.destination, std::vector<uint8_t>(f.source.size(), 0xAB));
    // The count is restored so that the null destination is the only reason left for not writing.
    job->vertexCount = 4;
    job->destination = nullptr;
    SkinningJob::run(job);  // nowhere to write
    SkinningJob::free(job);
}

TEST(SkinningJob, WithoutBonesOrWeightsTheSourceIsCopiedAndAForcedMatrixTurnsPositions) {
    Fixture f(kPNT, 5, 1, 1, 9);
    // With neither matrices nor weights in the block, run copies whole vertices. The normal and
    // tangent flags stay 0 here, yet those bytes are copied as well.
    SkinningJob* job = SkinningJob::allocate(0, 0, false);
    job->source = f.source.data();
    job->destination = f.destination.data();
    job->sourceStride = job->destinationStride = 40;
    job->vertexCount = 5;
    SkinningJob::run(job);
    EXPECT_EQ(f.destination, f.source);
    SkinningJob::free(job);

    // Maps (x, y, z) to (-2y, x, 3z): (1, 2, 3) would become (-4, 1, 9). The off-diagonal terms
    // differ, so a transposed matrix gives another result, and a translation of 100 would be plain
    // to see if it were applied.
    Matrix4x4 turn{};
    turn.m[1] = 1.0f;   // x → y
    turn.m[4] = -2.0f;  // y → -2x
    turn.m[10] = 3.0f;
    turn.m[12] = 100.0f;  // ignored
    turn.m[15] = 1.0f;
    // The bone count stays 0; the third argument alone reserves the one matrix.
    SkinningJob* forced = SkinningJob::allocate(0, 0, true);
    forced->boneMatrices[0] = turn;
    forced->source = f.source.data();
    forced->destination = f.destination.data();
    forced->sourceStride = forced->destinationStride = 40;
    forced->vertexCount = 5;
    // Cleared, because the copy made by the first job would otherwise already hold the right
    // normals and tangents.
    f.destination.assign(f.source.size(), 0);
    SkinningJob::run(forced);
    SkinningJob::free(forced);
    for (int32_t v = 0; v < 5; ++v) {
        const size_t at = size_t(v) * 40;
        EXPECT_EQ(floatAt(f.destination, at), -2.0f * floatAt(f.source, at + 4));
        EXPECT_EQ(floatAt(f.destination, at + 4), floatAt(f.source, at));
        EXPECT_EQ(floatAt(f.destination, at + 8), 3.0f * floatAt(f.source, at + 8));
        // The 28 bytes after the position are the normal, 12, and the tangent, 16.
        EXPECT_EQ(std::memcmp(f.destination.data() + at + 12, f.source.data() + at + 12, 28), 0)
            << "normals and tangents stay copied";
    }
}

// Channel 0: one frame, full weight 100, moving vertex 1 by (1, 2, 3) and
// turning its normal by (0, 0, 1), and the last vertex by (0, 0, -4).
BlendShapeData oneChannel(uint32_t lastVertex) {
    // The caller keeps the returned data alive, since a job stores only its address. lastVertex
    // must be below the job's vertex count.
    BlendShapeData data;
    BlendShapeVertex a;
    a.position = {1, 2, 3};
    a.normal = {0, 0, 1};
    a.index = 1;
    BlendShapeVertex b;
    b.position = {0, 0, -4};
    b.index = lastVertex;
    data.vertices.push_back(a);
    data.vertices.push_back(b);
    BlendShapeFrame frame;
    // The one frame covers both vertices above.
    frame.vertexCount = 2;
    frame.hasNormals = 1;
    data.frames.push_back(frame);
    BlendShapeChannel channel;
    makeBlendShapeChannel("smile", 0, 1, channel);
    data.channels.push_back(std::move(channel));
    // The weight at which the frame applies in full: 100 adds the whole offsets and 50 adds half.
    data.fullWeights.push_back(100.0f);
    return data;
}

TEST(SkinningJob, WeightsWithoutBonesWriteTheBlendedVertices) {
    for (const Layout& layout : {kPN, kP}) {
        Fixture f(layout, 4, 1, 1, 21);
        const BlendShapeData data = oneChannel(3);
        SkinningJob* job = SkinningJob::allocate(0, 1, false);
        // The block has room for one weight, but the job blends only as many as blendWeightCount
        // says, so both are set.
        job->blendWeights[0] = 100.0f;
        job->blendWeightCount = 1;
        job->blendShapes = &data;
        job->source = f.source.data();
        job->destination = f.destination.data();
        job->sourceStride = job->destinationStride = layout.stride;
        job->normalOffset = layout.normalOffset;
        job->hasNormals = layout.normals ? 1 : 0;
        job->vertexCount = 4;
        SkinningJob::run(job);
        SkinningJob::free(job);
        // The expected block starts as the source, so vertices 0 and 2 and all floats without an
        // offset must come through unchanged.
        std::vector<uint8_t> expected = f.source;
        const size_t v1 = size_t(layout.stride);
        for (int c = 0; c < 3; ++c) setFloat(expected, v1 + 4 * c, floatAt(f.source, v1 + 4 * c) + float(c + 1));
        // The z of the normal: 12 bytes to the normal and 8 more within it. The position-only
        // layout skips this, although the frame carries normals.
        if (layout.normals) setFloat(expected, v1 + 12 + 8, floatAt(f.source, v1 + 12 + 8) + 1.0f);
        const size_t v3 = 3 * size_t(layout.stride);
        setFloat(expected, v3 + 8, floatAt(f.source, v3 + 8) - 4.0f);
        EXPECT_EQ(f.destination, expected) << layout.name;
    }
}

TEST(SkinningJob, BlendShapesApplyBeforeTheBones) {
    Fixture f(kPNT, 4, 3, 2, 33);
    const BlendShapeData data = oneChannel(3);
    SkinningJob* job = f.makeJob(1);
    // Half of the full weight of 100, so vertex 1 moves by (0.5, 1, 1.5), its normal's z by 0.5,
    // and vertex 3 by -2 in z.
    job->blendWeights[0] = 50.0f;
    job->blendWeightCount = 1;
    job->blendShapes = &data;
    SkinningJob::run(job);
    // While blending, the bones have to read the blended vertices instead of the source. The job
    // must not be left pointing at them, or a second run would blend twice.
    EXPECT_EQ(job->source, f.source.data()) << "the job's source is its own again afterwards";
    SkinningJob::free(job);
    std::vector<uint8_t> blended = f.source;
    for (int c = 0; c < 3; ++c) setFloat(blended, 40 + 4 * c, floatAt(f.source, 40 + 4 * c) + 0.5f * float(c + 1));
    // Vertex 1 starts at byte 40 and its normal's z is 20 bytes on; the next line reaches the z of
    // vertex 3 at 3 * 40 + 8.
    setFloat(blended, 40 + 20, floatAt(f.source, 40 + 20) + 0.5f);
    setFloat(blended, 120 + 8, floatAt(f.source, 120 + 8) - 2.0f);
    // The reference skins the blended vertices. Adding the offsets after the bones would leave
    // them unrotated and fail here.
    f.expectSkinned(blended, f.destination);
}

TEST(SkinningJob, CallbackWritesIntoTheMappedDestinationAndFreesTheJob) {
    Fixture f(kPN, 6, 2, 1, 41);
    std::vector<uint8_t> mapped(f.source.size(), 0xCD);
    SkinningJob* job = f.makeJob();
    // A mapped destination takes precedence over the job's own, which must keep its filler.
    job->geometryRequest.mappedDestination = mapped.data();
    runSkinningJobCallback(job);  // freed by the callback: freeAfterRun is set
    EXPECT_EQ(f.destination, std::vector<uint8_t>(f.source.size(), 0xAB));
    f.expectSkinned(f.source, mapped);

    // With no mapped address the callback writes to the job's own destination, and with the flag
    // cleared the job survives and is freed here.
    SkinningJob* kept = f.makeJob();
    kept->freeAfterRun = 0;
    runSkinningJobCallback(kept);
    f.expectSkinned(f.source, f.destination);
    SkinningJob::free(kept);
}

TEST(SkinningJob, MatrixBlendsAreTheWeightedSums) {
    Fixture f(kP, 2, 4, 4, 55);
    Matrix4x4 two;
    // The last argument picks the weight record. Using vertex 1 rather than 0 shows that the index
    // is honoured.
    blendTwoBoneMatrices(two, f.matrices.data(), f.two.data(), 1);
    Matrix4x4 four;
    blendFourBoneMatrices(four, f.matrices.data(), f.four.data(), 1);
    // All 16 elements are compared, the bottom row included, not just those the vertex kernels
    // use.
    for (int i = 0; i < 16; ++i) {
        double expectedTwo = 0.0;
        for (int j = 0; j < 2; ++j) expectedTwo += f.two[1].weight[j] * f.matrices[size_t(f.two[1].boneIndex[j])].m[i];
        double expectedFour = 0.0;
        for (int j = 0; j < 4; ++j) {
            expectedFour += f.four[1].weight[j] * f.matrices[size_t(f.four[1].boneIndex[j])].m[i];
        }
        EXPECT_NEAR(two.m[i], expectedTwo, 1e-5);
        EXPECT_NEAR(four.m[i], expectedFour, 1e-5);
    }
}

struct BoneJobData {
    Matrix4x4* out;
    const Matrix4x4* from;
    int32_t count;
};
// Has the untyped signature that scheduleJob expects; data must point to a BoneJobData that stays
// alive until the job has run.
void writeBones(void* data) {
    auto* d = static_cast<BoneJobData*>(data);
    for (int32_t b = 0; b < d->count; ++b) d->out[b] = d->from[b];
}

TEST(SkinningJob, TheBoneJobIsWaitedForBeforeTheMatricesAreRead) {
    createJobScheduler(nullptr, "Skinning Test", 2);
    Fixture f(kPNT, 32, 3, 4, 61);
    SkinningJob* job = f.makeJob();
    // The matrices that makeJob copied are cleared, so a run that did not wait could read cleared
    // matrices and miss the reference.
    for (int32_t b = 0; b < 3; ++b) job->boneMatrices[b] = Matrix4x4{};
    BoneJobData bones{job->boneMatrices, f.matrices.data(), 3};
    // Sets the fence inside the skinning job, which is what run and free look at to know there is
    // something to wait for.
    scheduleJob(job->boneJobFence, &writeBones, &bones);
    SkinningJob::run(job);
    EXPECT_EQ(job->boneJobFence.group, nullptr) << "waited and cleared";
    f.expectSkinned(f.source, f.destination);

    // Freeing a job whose bone job is still set waits for it too.
    scheduleJob(job->boneJobFence, &writeBones, &bones);
    // The bone job writes into matrices that are part of the block being freed, so freeing first
    // would let it write to released memory. The scheduler is destroyed only afterwards, because
    // the wait needs it.
    SkinningJob::free(job);
    destroyJobScheduler();
}

}  // namespace
}  // namespace engine::test
