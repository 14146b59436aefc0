/*
 * Tests the caches that write per-object shader constants when their values change, and the
 * lookups that find those values for a node. The cache tests share a fixture whose batcher and
 * recording device form one DrawStateTarget. A write through it draws the open batch, changes the
 * device's built-in value and adds the value to the pending per-draw properties, so the batch
 * count and the number of pending draws tell whether a write took place. The tests without the
 * fixture check the fade bits, light-probe harmonics and occlusion, and the choice of reflection
 * probes, on small tables made by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <iterator>
#include <vector>

#include "drawing/nodes/RendererDrawInfo.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderPropertyLookup.h"
#include "lighting/lights/ActiveLightSet.h"
#include "lighting/lights/LightConstants.h"
#include "lighting/lights/LightSharedData.h"
#include "lighting/lights/ObjectLightSetup.h"
#include "lighting/probes/BakedProbeSet.h"
#include "lighting/probes/ProbeTables.h"
#include "math/SphericalHarmonics.h"
#include "render/paths/NodeDrawBatcher.h"
#include "render/paths/ObjectDrawState.h"
#include "support/RecordingDevice.h"

namespace engine::test {
namespace {

// Counts calls of the batch callback, not single draws; SetUp sets it back to 0.
int32_t gBatches = 0;
const uint32_t kBatchable[1] = {1u};

void countBatch(const RenderNode*, const RenderNodeRunEntry*, int32_t, const uint32_t*) { ++gBatches; }
bool noDraw(const RenderNode*, int32_t, const uint32_t*, int32_t) { return true; }
// Leaves the program output alone, and noLayout empties the layout, so the batches in these tests
// are not instanced.
const uint32_t* applyBatchable(MaterialSharedData&, ShaderPassContext&, ShaderAsset*, ShaderPass*, int32_t, bool,
                               GrabCache*, GpuProgram**) {
    return kBatchable;
}
void noLayout(InstancedPropertyLayout& layout, const GpuProgram* const*) { layout.clear(); }
const NodeDrawBatcher::Services kServices{applyBatchable, noLayout};

Vector4 builtin(RecordingDevice& device, BuiltinVector index) {
    const float* v = device.builtinValues().vectors[index];
    return Vector4(v[0], v[1], v[2], v[3]);
}

// The built-in vector as its four words, for exact comparisons.
std::vector<float> vectorOf(const RecordingDevice& device, BuiltinVector index) {
    const float* v = device.builtinValues().vectors[index];
    return {v[0], v[1], v[2], v[3]};
}

void expectVector(const Vector4& got, float x, float y, float z, float w) {
    EXPECT_FLOAT_EQ(got.x, x);
    EXPECT_FLOAT_EQ(got.y, y);
    EXPECT_FLOAT_EQ(got.z, z);
    EXPECT_FLOAT_EQ(got.w, w);
}

// A batcher with two draws queued, so that a write shows as a flushed batch.
class DrawStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        gBatches = 0;
        nodes.resize(4);
        for (RenderNode& node : nodes) {
            node.drawCallback = noDraw;
            node.batchDrawCallback = countBatch;
            node.nodeFlags = 1;
        }
        // The nodes have their final size by now, as the batcher keeps the raw pointer. The pass
        // prepared here stays current for the whole test, so tests just add draws.
        batcher.init(nullptr, nodes.data(), true, false);
        batcher.preparePass(context, &material, nullptr, nullptr, 0, {}, 0, 0, nullptr);
        target.device = &device;
        target.batcher = &batcher;
    }
    // It takes two draws, because a queued draw that stays alone goes through the node's own
    // callback, here noDraw, and would leave gBatches at 0.
    void queueTwo() {
        batcher.addDraw({0, 0});
        batcher.addDraw({1, 0});
    }

    RecordingDevice device;
    std::vector<RenderNode> nodes;
    ShaderPassContext context;
    MaterialSharedData material;
    // Declared after the device, nodes, context and material, and so destroyed before them; its
    // destructor still calls the device.
    NodeDrawBatcher batcher{kServices};
    DrawStateTarget target;
};

TEST_F(DrawStateTest, LightmapScaleOffsetDefaultsForBatchedAndUnlitNodes) {
    LightmapScaleOffsetCache cache;
    cache.init(target);
    expectVector(builtin(device, kBuiltinVectorLightmapScaleOffset), 1, 1, 0, 0);

    RenderNode batched;
    // Half 0 of the index is the static lightmap. The index 3 is valid, but the submesh count of 2
    // marks the node as statically batched, and that alone makes the cache use the default and not
    // the node's own 0.5 and 0.25.
    batched.renderData.setLightmapIndexHalf(0, 3);
    batched.renderData.combinedSubmeshCount = 2;
    batched.renderData.lightmapScaleOffset = Vector4(0.5f, 0.5f, 0.25f, 0.25f);
    queueTwo();
    cache.setForNode(batched);  // default already current: nothing written, batch kept open
    EXPECT_EQ(gBatches, 0);
    EXPECT_EQ(batcher.pendingCount(), 2);

    RenderNode lit;
    lit.renderData.setLightmapIndexHalf(0, 3);
    lit.renderData.lightmapScaleOffset = Vector4(0.5f, 0.5f, 0.25f, 0.25f);
    lit.renderData.secondLightmapScaleOffset = Vector4(2, 2, 0, 1);
    cache.setForNode(lit);
    EXPECT_EQ(gBatches, 1);  // the open batch is drawn first
    expectVector(builtin(device, kBuiltinVectorLightmapScaleOffset), 0.5f, 0.5f, 0.25f, 0.25f);
    expectVector(builtin(device, kBuiltinVectorDynamicLightmapScaleOffset), 2, 2, 0, 1);
    // One entry for the static vector and one for the dynamic vector.
    EXPECT_EQ(batcher.pendingProperties().pending.size(), 2);

    cache.setForNode(batched);  // back to the default, whatever the node's own values
    expectVector(builtin(device, kBuiltinVectorLightmapScaleOffset), 1, 1, 0, 0);
    RenderNode unlit;  // both indices 0xFFFF
    unlit.renderData.lightmapScaleOffset = Vector4(9, 9, 9, 9);
    queueTwo();
    // The 9s are ignored since the node has no lightmap. The default is already current from the
    // call before, so the two queued draws stay open.
    cache.setForNode(unlit);
    EXPECT_EQ(batcher.pendingCount(), 2);
}

TEST_F(DrawStateTest, HarmonicsPackIntoSevenVectorsWrittenOnlyOnChange) {
    ShCoefficientCache cache;
    cache.init(target);
    float k[27];
    for (int32_t i = 0; i < 27; ++i) k[i] = static_cast<float>(i + 1);
    applyShCoefficients(cache, k);
    // Red k0..k8 = 1..9, green 10..18, blue 19..27.
    expectVector(builtin(device, kBuiltinVectorProbeRedA), 4, 2, 3, 1 - 7);
    // Vector A of a channel takes coefficients 3, 1 and 2 of its nine, then 0 minus 6. Green
    // starts at k[9], so these are k[12] = 13, k[10] = 11, k[11] = 12 and 10 - 16 = -6.
    expectVector(builtin(device, kBuiltinVectorProbeGreenA), 13, 11, 12, 10 - 16);
    // Vector B takes coefficients 4 to 7 and scales the one at 6. Blue starts at k[18], so they
    // run from k[22] = 23 to k[25] = 26, with 25 scaled.
    expectVector(builtin(device, kBuiltinVectorProbeBlueB), 23, 24, 25 * kShQuadraticScale, 26);
    // The last vector collects coefficient 8 of each channel, k[8], k[17] and k[26], with a fixed
    // 1 in w.
    expectVector(builtin(device, kBuiltinVectorProbeQuadratic), 9, 18, 27, 1);
    // The per-draw properties get them in the order A r, g, b, B r, g, b, C.
    const DynamicArray<PendingPropertyEntry>& pending = batcher.pendingProperties().pending;
    ASSERT_EQ(pending.size(), 7);
    const BuiltinVector order[7] = {kBuiltinVectorProbeRedA, kBuiltinVectorProbeGreenA, kBuiltinVectorProbeBlueA,
                                    kBuiltinVectorProbeRedB, kBuiltinVectorProbeGreenB, kBuiltinVectorProbeBlueB,
                                    kBuiltinVectorProbeQuadratic};
    // The tag marks an id as a built-in vector, and the vector's index is or-ed into it.
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(static_cast<uint32_t>(pending[i].nameId), kPropertyIdVectorTag | static_cast<uint32_t>(order[i]));

    batcher.flushProperties();
    queueTwo();
    applyShCoefficients(cache, k);
    // The first apply is the one write counted; neither init nor the repeated apply adds to it.
    EXPECT_EQ(cache.writeCount(), 1);
    EXPECT_EQ(batcher.pendingCount(), 2);  // equal lighting keeps the batch
    // k[26] goes into the last vector alone, yet one changed coefficient is enough for a write.
    // The count rises by one for the whole set, not once per vector.
    k[26] = 100.0f;
    applyShCoefficients(cache, k);
    EXPECT_EQ(cache.writeCount(), 2);
    EXPECT_EQ(gBatches, 1);
}

TEST_F(DrawStateTest, FadeRewritesOnSignChangeAndNewLevelOnly) {
    FadeValueCache cache;
    cache.init(target);
    struct Step {
        float value;
        bool written;
    };
    // Each row is judged against the value left by the rows before it, so their order matters. For
    // example 0.52 is skipped because 0.5 was written at the same level, while 0.57 would be
    // compared with a different level if it came elsewhere.
    const Step steps[] = {
        {0.0f, false},     // zero after the initial zero
        {0.5f, true},      // sign changed
        {0.52f, false},    // same level (8)
        {0.57f, true},     // level 9
        {0.0f, true},      // zero after a positive value
        {0.0f, false},
        {-0.3f, true},
        {-0.30001f, false},  // within the epsilon
        {-0.4f, true},
        {3.0f, true},
    };
    int32_t writes = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.value);
        cache.setFadeValue(step.value, false);
        if (step.written) ++writes;
        // Checked after each step, so a wrong write shows at the step that made it and cannot be
        // balanced by a missing one later.
        EXPECT_EQ(cache.writeCount(), writes);
    }
    // The level is clamped at 15.
    expectVector(builtin(device, kBuiltinVectorLodFade), 3.0f, 15 * kFadeLevelStep, 0, 0);
    EXPECT_EQ(fadeLevel(0.57f), 9);

    // Instanced draws take every value directly, without a flush.
    queueTwo();
    cache.setFadeValue(3.0f, true);
    EXPECT_EQ(batcher.pendingCount(), 2);
    // The direct path does not go through the counted writes, so the number stays where the steps
    // left it.
    EXPECT_EQ(cache.writeCount(), writes);
}

TEST_F(DrawStateTest, ProbeBlendWritesBoxesOnlyForANewRecord) {
    ProbeBlendCache cache;
    cache.init(target);
    ProbeBlendData data;
    data.clear();
    data.blendFactor = 0.75f;
    // The two entries get centres 10 and 20 and extents 1, 2 and 3, so that neither an entry nor
    // an axis can be mistaken for another.
    for (int32_t i = 0; i < 2; ++i) {
        ProbeBlendEntry& entry = data.entries[i];
        for (int32_t a = 0; a < 3; ++a) {
            entry.boxCentre[a] = 10.0f * static_cast<float>(i + 1);
            entry.boxExtents[a] = static_cast<float>(a + 1);
            entry.position[a] = 5.0f;
        }
        entry.textureId = 40 + i;
        entry.decode[0] = 2.0f;
        entry.boxProjection = 1.0f;
    }
    applyProbeBlend(cache, data);
    // The minimum is centre minus extents, 10 - 1, 10 - 2 and 10 - 3, and w carries the blend
    // factor. The maximum below adds the same extents and gives 11, 12 and 13.
    expectVector(builtin(device, kBuiltinVectorReflectionProbeBoxMin), 9, 8, 7, 0.75f);
    expectVector(builtin(device, kBuiltinVectorReflectionProbeBoxMax), 11, 12, 13, 1);
    expectVector(builtin(device, kBuiltinVectorSecondProbeBoxMin), 19, 18, 17, 1);
    expectVector(builtin(device, kBuiltinVectorSecondProbePosition), 5, 5, 5, 1);
    expectVector(builtin(device, kBuiltinVectorReflectionProbeHdr), 2, 0, 0, 0);
    // The second cube comes from entry 1, whose texture id is 40 + 1.
    EXPECT_EQ(device.builtinValues().textures[kBuiltinTextureReflectionCube1].textureId, 41);

    queueTwo();
    ProbeBlendData same;
    // The copy has another address but equal contents, so the test fails if records are compared
    // by pointer.
    same.copy(data);
    EXPECT_FALSE(probeBlendRecordsDiffer(same, data));
    applyProbeBlend(cache, same);
    EXPECT_EQ(cache.writeCount(), 1);
    EXPECT_EQ(batcher.pendingCount(), 2);
    // A different texture in the second entry is enough to make the records differ, with both
    // boxes unchanged.
    same.entries[1].textureId = 42;
    EXPECT_TRUE(probeBlendRecordsDiffer(same, data));
    applyProbeBlend(cache, same);
    EXPECT_EQ(cache.writeCount(), 2);
    EXPECT_EQ(gBatches, 1);

    // The reset writes zeros to the device and does not merely forget the last record.
    resetProbeBlend(cache);
    expectVector(builtin(device, kBuiltinVectorReflectionProbeBoxMin), 0, 0, 0, 0);
    EXPECT_EQ(device.builtinValues().textures[kBuiltinTextureReflectionCube1].textureId, 0);
}

TEST_F(DrawStateTest, ProbeVolumeInitWritesTheDefaultRecordDisabled) {
    ProbeVolumeCache cache;
    cache.init(target);
    const ProbeVolumeRenderRecord fallback = defaultProbeVolumeRecord();
    EXPECT_EQ(fallback.gpuTextureId, defaultTextureForDimension(kVolumeTextureDimension));
    EXPECT_EQ(fallback.texelWidth, 1.0f);
    EXPECT_EQ(fallback.samplingExtents.x, FLT_MAX);
    EXPECT_EQ(fallback.localSpace, 1);
    // In a 4x4 matrix the diagonal elements are 0, 5, 10 and 15, the multiples of 5, so this
    // checks for the identity.
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(fallback.worldToVolume.m[i], i % 5 == 0 ? 1.0f : 0.0f);

    EXPECT_EQ(cache.volumeIndex(), -1);
    // Here init counts as a write, unlike in the harmonics cache, where the count is 1 only after
    // the first apply.
    EXPECT_EQ(cache.writeCount(), 1);
    EXPECT_FALSE(cache.lastEnabled());
    // The words are compared exactly. The minimum is centre minus extents and so reaches -FLT_MAX,
    // and the scale stays at 1 while the volume is disabled.
    EXPECT_EQ(vectorOf(device, kBuiltinVectorProbeVolumeMin), (std::vector<float>{-FLT_MAX, -FLT_MAX, -FLT_MAX, 0}));
    EXPECT_EQ(vectorOf(device, kBuiltinVectorProbeVolumeSizeInverse), (std::vector<float>{1, 1, 1, 0}));
    // The four words are the enabled flag, the local-space flag, the texel width and 0.
    EXPECT_EQ(vectorOf(device, kBuiltinVectorProbeVolumeParams), (std::vector<float>{0, 1, 1, 0}));
}

TEST_F(DrawStateTest, ProbeVolumeWritesOnlyOnChangeAndFlushesTheOpenBatchFirst) {
    ProbeVolumeCache cache;
    cache.init(target);
    batcher.flushProperties();
    ProbeVolumeRenderRecord box;
    box.gpuTextureId = 77;
    box.texelWidth = 0.125f;
    // The numbers are exactly representable as floats, so the vectors can be compared without
    // tolerance. The minimum is 10 - 2 = 8, 20 - 4 = 16 and 30 - 0.5 = 29.5; the scale is one over
    // twice the extent, 1/4, 1/8 and 1/1.
    box.samplingCentre = Vector3(10, 20, 30);
    box.samplingExtents = Vector3(2, 4, 0.5f);
    box.worldToVolume = Matrix4x4::identity();
    box.worldToVolume.m[12] = -10.0f;
    box.localSpace = 0;
    ProbeVolumeRenderRecord flat = box;
    // A zero extent has no inverse. In that case the scale of all three axes falls back to 1, not
    // just the flat one, and the minimum in y is the centre, 20.
    flat.samplingExtents = Vector3(2, 0.0f, 0.5f);
    ProbeVolumeRenderRecord moved = box;
    moved.worldToVolume.m[13] = 1.0f;  // only the matrix differs

    struct Step {
        const char* what;
        const ProbeVolumeRenderRecord* record;
        bool enabled;
        bool written;
        std::vector<float> minimum, scale, params;
    };
    const std::vector<float> sized{0.25f, 0.125f, 1.0f, 0};
    const std::vector<float> unit{1, 1, 1, 0};
    const std::vector<float> boxMin{8, 16, 29.5f, 0};
    // Each step is compared with the record and the enabled flag of the step before. The third one
    // repeats the box and is still written, because the flag changed.
    const Step steps[] = {
        {"enabled box", &box, true, true, boxMin, sized, {1, 0, 0.125f, 0}},
        {"same again", &box, true, false, boxMin, sized, {1, 0, 0.125f, 0}},
        {"disabled: unit scale", &box, false, true, boxMin, unit, {0, 0, 0.125f, 0}},
        {"flat extent: unit scale", &flat, true, true, {8, 20, 29.5f, 0}, unit, {1, 0, 0.125f, 0}},
        {"matrix only", &moved, true, true, boxMin, sized, {1, 0, 0.125f, 0}},
    };
    // Starts from the current count, since init has already written once.
    int32_t writes = cache.writeCount();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        gBatches = 0;
        queueTwo();
        applyProbeVolume(cache, *step.record, step.enabled);
        if (step.written) ++writes;
        EXPECT_EQ(cache.writeCount(), writes);
        // A write draws the open batch before the constants change; no write keeps it open.
        EXPECT_EQ(gBatches, step.written ? 1 : 0);
        EXPECT_EQ(batcher.pendingCount(), step.written ? 0 : 2);
        EXPECT_EQ(vectorOf(device, kBuiltinVectorProbeVolumeMin), step.minimum);
        EXPECT_EQ(vectorOf(device, kBuiltinVectorProbeVolumeSizeInverse), step.scale);
        EXPECT_EQ(vectorOf(device, kBuiltinVectorProbeVolumeParams), step.params);
        // None of the three vectors shows the matrix, so the cached record has to prove that a
        // change in the matrix alone got through.
        EXPECT_EQ(cache.lastRecord().worldToVolume.m[13], step.record->worldToVolume.m[13]);
        EXPECT_EQ(cache.lastRecord().gpuTextureId, 77);
        // Draws what a step without a write left queued, so that the next step again starts with
        // an empty queue. The batch this adds to gBatches is cleared at the top of the loop.
        batcher.flush();
        batcher.flushProperties();
    }
}

TEST_F(DrawStateTest, LightmapMatrixTakesTheNodesScaleOffsetOrTheDefault) {
    const Vector4 own(0.5f, 0.25f, 0.125f, 0.75f);
    struct Case {
        const char* what;
        uint16_t staticIndex, realtimeIndex, batchedSubmeshes;
        float sx, sy, tx, ty;
    };
    // A valid index in either half is enough for the node's own values. Both 0xFFFE and 0xFFFF
    // stand for no lightmap, and a submesh count above 0 forces the default even with a valid
    // index.
    const Case cases[] = {
        {"lightmapped", 3, 0xFFFF, 0, 0.5f, 0.25f, 0.125f, 0.75f},
        {"realtime lightmap only", 0xFFFF, 2, 0, 0.5f, 0.25f, 0.125f, 0.75f},
        {"no lightmaps", 0xFFFE, 0xFFFF, 0, 1, 1, 0, 0},
        {"statically batched", 3, 0xFFFF, 4, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderNode node;
        node.renderData.setLightmapIndexHalf(0, c.staticIndex);
        node.renderData.setLightmapIndexHalf(1, c.realtimeIndex);
        node.renderData.combinedSubmeshCount = c.batchedSubmeshes;
        node.renderData.lightmapScaleOffset = own;
        // Filling the matrix with 9 first makes any element that applyLightmapMatrix fails to
        // write show up, and wipes the result of the row before.
        std::fill(std::begin(device.builtinValues().matrices[kBuiltinMatrixTextureTransform]),
                  std::end(device.builtinValues().matrices[kBuiltinMatrixTextureTransform]), 9.0f);
        applyLightmapMatrix(node, device);
        const float* m = device.builtinValues().matrices[kBuiltinMatrixTextureTransform];
        // The matrix is stored by columns: the scale sits on the diagonal at elements 0 and 5, and
        // the offset in the last column at 12 and 13.
        const float expected[16] = {c.sx, 0, 0, 0, 0, c.sy, 0, 0, 0, 0, 1, 0, c.tx, c.ty, 0, 1};
        for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(m[i], expected[i]) << "element " << i;
    }
}

TEST(FadeBits, SignSelectsOneBit) {
    ShaderPassContext context;
    // The value 5 represents other bits already in the context, which must survive all three
    // calls.
    context.value = 5;
    setFadeBits(context, -1);
    EXPECT_EQ(context.value, 5 | kPassContextFadeNegative);
    // The negative bit from the call before must go when the positive one is set; a sign of 0 then
    // clears both.
    setFadeBits(context, 1);
    EXPECT_EQ(context.value, 5 | kPassContextFadePositive);
    setFadeBits(context, 0);
    EXPECT_EQ(context.value, 5);
}

// Three probes with distinct harmonics: probe p has coefficient 0 of every
// channel = 10^p.
struct ProbeFixture {
    // The source points into the arrays of this same object, so a copy of the fixture would still
    // read the original's arrays.
    ProbeTetrahedron cells[2];
    SphericalHarmonicsL2 coefficients[4];
    ProbeOcclusionRecord occlusion[2] = {{7, 0.5f}, {7, 0.25f}};
    ProbeSampleSource source;
    ProbeFixture() {
        // Powers of ten make a sum show which probes went into it: 1111 means all four, 111 the
        // first three.
        const float values[4] = {1, 10, 100, 1000};
        for (int32_t p = 0; p < 4; ++p)
            for (int32_t c = 0; c < 3; ++c) coefficients[p][9 * c] = values[p];
        cells[0].vertices[0] = 0;
        cells[0].vertices[1] = 1;
        cells[0].vertices[2] = 2;
        cells[0].vertices[3] = 3;
        cells[1].vertices[0] = 0;
        cells[1].vertices[1] = 1;
        cells[1].vertices[2] = 2;
        cells[1].vertices[3] = -1;  // hull cell
        source.tetrahedra = cells;
        source.tetrahedronCount = 2;
        source.coefficients = coefficients;
        source.coefficientCount = 4;
        source.occlusion = occlusion;
        source.occlusionCount = 2;  // shorter than the probes the cells name
    }
};

// The weights stay at 0.25 even for a hull cell with three probes, so a sum there has a total
// weight of 0.75 and is not scaled up to 1.
LightProbeInterpolation lookupOf(int32_t cell) {
    LightProbeInterpolation lookup;
    lookup.cell = cell;
    for (float& weight : lookup.weights) weight = 0.25f;
    return lookup;
}

TEST(ProbeLookups, HullCellsInterpolateThreeProbes) {
    ProbeFixture fixture;
    SphericalHarmonicsL2 out;
    interpolateProbeSh(fixture.source, lookupOf(0), out);
    EXPECT_FLOAT_EQ(out[0], 0.25f * 1111.0f);
    interpolateProbeSh(fixture.source, lookupOf(1), out);
    EXPECT_FLOAT_EQ(out[0], 0.25f * 111.0f);
    EXPECT_FLOAT_EQ(out[18], 0.25f * 111.0f);
    // One index lies below the table and one just past its two cells. The output still holds the
    // values of the hull cell, so it must be overwritten with zeros and not left alone.
    for (int32_t cell : {-1, 2}) {
        interpolateProbeSh(fixture.source, lookupOf(cell), out);
        EXPECT_FLOAT_EQ(out[0], 0.0f);
    }
    // Realtime coefficients add with their weight where they cover the probe.
    SphericalHarmonicsL2 realtime[1];
    realtime[0][0] = 8.0f;
    fixture.source.realtimeCoefficients = realtime;
    fixture.source.realtimeCount = 1;
    // Probe 0 has the baked value 1 and the realtime value 8, which at weight 0.5 adds 4 and gives
    // 5.
    fixture.source.realtimeWeight = 0.5f;
    probeShOfProbe(fixture.source, 0, out);
    EXPECT_FLOAT_EQ(out[0], 1.0f + 4.0f);
    probeShOfProbe(fixture.source, 9, out);  // past every array
    EXPECT_FLOAT_EQ(out[0], 0.0f);
}

TEST(ProbeLookups, OcclusionPastAShortArrayCountsAsVisible) {
    ProbeFixture fixture;
    // Probes 0 and 1 have records for light 7; probes 2 and 3 are past the
    // array and count 1.
    EXPECT_FLOAT_EQ(probeOcclusionAt(fixture.source, lookupOf(0), 7), 0.25f * (0.5f + 0.25f + 1.0f + 1.0f));
    // The missing fourth probe adds nothing, not even full visibility: 0.25 * 1.75 = 0.4375,
    // against 0.25 * 2.75 = 0.6875 for the cell with four.
    EXPECT_FLOAT_EQ(probeOcclusionAt(fixture.source, lookupOf(1), 7), 0.25f * (0.5f + 0.25f + 1.0f));
    // Another light, no light, no cell: full visibility per probe or overall.
    EXPECT_FLOAT_EQ(probeOcclusionAt(fixture.source, lookupOf(0), 3), 1.0f);
    EXPECT_FLOAT_EQ(probeOcclusionAt(fixture.source, lookupOf(0), -1), 1.0f);
    EXPECT_FLOAT_EQ(probeOcclusionAt(fixture.source, lookupOf(-1), 7), 1.0f);
    EXPECT_FLOAT_EQ(probeOcclusionAt(fixture.source, lookupOf(5), 7), 1.0f);
    // Asked for one probe, the lookup applies no weights: probe 1 gives its recorded 0.25, and
    // probe 3 lies past the array and gives 1.
    EXPECT_FLOAT_EQ(probeOcclusionOfProbe(fixture.source, 1, 7), 0.25f);
    EXPECT_FLOAT_EQ(probeOcclusionOfProbe(fixture.source, 3, 7), 1.0f);
}

TEST(ProbeLookups, WithoutAProbeSetAmbientAndFullVisibility) {
    float ambient[27];
    for (int32_t i = 0; i < 27; ++i) ambient[i] = static_cast<float>(i) * 0.5f;
    // The source has no cells or coefficients. The ambient values come back unchanged, so the
    // weights of the lookup must not be applied to them.
    ProbeSampleSource source;
    source.ambientHarmonics = ambient;
    SphericalHarmonicsL2 out;
    probeShAt(source, lookupOf(0), out);
    for (int32_t i = 0; i < 27; ++i) EXPECT_FLOAT_EQ(out[i], ambient[i]);
    EXPECT_FLOAT_EQ(probeOcclusionAt(source, lookupOf(0), 7), 1.0f);
}

// The per-object light set-up reads the probes through the lookups: the
// node's cell (or its fixed probe) gives the harmonics and the main light's
// occlusion by its bake index.
TEST(ProbeLookups, TheObjectLightSetupReadsTheProbeSource) {
    ProbeFixture fixture;
    ProbeSampleLighting probes(fixture.source);
    ActiveLightSet set(kMemDefault);
    LightSharedData* sun = LightSharedData::create(kMemDefault);
    sun->resetToDefaults();
    sun->lightType = kLightDirectional;
    // This is the light index stored in the occlusion records, so the light finds its own values
    // there; any other index would give full visibility.
    sun->bakeIndex = 7;
    sun->updateDerived();
    ActiveLight& record = set.appendRecord();
    record.light = sun;
    record.lightType = kLightDirectional;
    record.cullingMask = ~0u;
    // Makes the first record of the set the main light, as the check on setup.mainLight below
    // expects.
    set.hasMainLight = 1;

    struct Case {
        const char* name;
        uint32_t extraFlags;
        float sh0, occlusion;
    };
    const Case cases[] = {
        {"cell 0 of four probes", 0, 0.25f * 1111.0f, 0.25f * (0.5f + 0.25f + 1.0f + 1.0f)},
        {"fixed probe 1", kRenderFlagFixedProbeTetrahedron, 10.0f, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderNode node;
        node.renderData.renderFlags = (1u << kRenderFlagLightProbeShift) | c.extraFlags;
        // With the fixed-probe flag this number is taken as a probe index and the cell below is
        // ignored, which gives probe 1's 10 and 0.25. Without the flag it has no effect on the
        // result, as the first case shows.
        node.renderData.probeTetrahedronHint = 1;
        node.lightProbeInterpolation = lookupOf(0);
        ObjectLightPassSettings settings;
        settings.flags = kLightSetupProbeLighting;
        settings.probes = &probes;
        DynamicArray<uint8_t> output(kMemDefault);
        const ObjectLightEntry entry{0, 1.0f};
        const int32_t offset = buildObjectLightSetup(output, &entry, 1, set, LitObject{0, AABB{}, &node}, false, settings);
        // The set-up lies inside the output array at the returned offset, so this reference holds
        // only as long as the array is not grown.
        const ObjectLightSetup& setup = objectLightSetupAt(output, offset);
        EXPECT_EQ(setup.mainLight, &set.lights[0]);
        EXPECT_FLOAT_EQ(setup.sh[0], c.sh0);
        // Element 9 is the first coefficient of the green channel, which the fixture gives the
        // same value as red.
        EXPECT_FLOAT_EQ(setup.sh[9], c.sh0);
        EXPECT_FLOAT_EQ(setup.mainLightOcclusion, c.occlusion);
    }
}

// A node picks its reflection probes from the probe tables by its mode:
// mode 0 keeps the default record, the pair mode with one probe around the
// node's box gives that probe at factor 1 beside the default; without
// tables every node gets a cleared record.
TEST(ReflectionProbeContextTest, NodesSelectFromTheTablesByTheirMode) {
    ProbeTables tables;
    tables.defaultBlendData.clear();
    tables.defaultBlendData.entries[0].textureId = 7;
    tables.defaultBlendData.entries[1].textureId = 7;
    // Bounds and parameters are two arrays with one entry per probe at the same index. This box
    // has extents 5 around the origin and so encloses the node's box with extents 1.
    tables.cubeBounds.push_back(ProbeCubeBounds{{0, 0, 0}, {5, 5, 5}});
    tables.cubeParams.push_back(ProbeCubeParams{42, {1, 1, 0, 0}, {0, 0, 0}, 0.0f, 1});
    RenderNode node;
    node.probeSelectionBox = AABB{{0, 0, 0}, {1, 1, 1}};
    struct Case {
        const char* name;
        bool tables;
        uint32_t mode;
        int32_t first, second;
        float factor;
    };
    const Case cases[] = {
        {"mode 0: the default", true, 0, 7, 7, 0.0f},
        {"pair mode: the probe, then the default", true, 1, 42, 7, 1.0f},
        {"no tables: cleared", false, 1, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        node.renderData.renderFlags = c.mode << kRenderFlagReflectionProbeShift;
        const ReflectionProbeContext context = reflectionProbeContextOf(c.tables ? &tables : nullptr);
        ProbeBlendData out;
        out.clear();
        // The value -1 is in none of the expected results, so the check fails if the function
        // returns without writing the record, also in the case without tables.
        out.entries[0].textureId = -1;
        getNodeReflectionData(context, node, out);
        EXPECT_EQ(out.entries[0].textureId, c.first);
        EXPECT_EQ(out.entries[1].textureId, c.second);
        EXPECT_FLOAT_EQ(out.blendFactor, c.factor);
    }
}

// The draw job treats every node as mode 0 when the context says the
// selection can only hand the default record: that holds exactly when, for
// every mode and anchor slot, a node's record equals the mode-0 one.
TEST(ReflectionProbeContextTest, OnlyDefaultWhenNoCubeProbeCanBeSelected) {
    ProbeTables full;
    full.defaultBlendData.clear();
    full.defaultBlendData.entries[0].textureId = 7;
    full.cubeBounds.push_back(ProbeCubeBounds{{0, 0, 0}, {5, 5, 5}});
    full.cubeParams.push_back(ProbeCubeParams{42, {1, 1, 0, 0}, {0, 0, 0}, 1.0f, 1});
    ProbeTables empty;
    empty.defaultBlendData.copy(full.defaultBlendData);
    ProbeTables boundsOnly;
    boundsOnly.defaultBlendData.copy(full.defaultBlendData);
    boundsOnly.cubeBounds.push_back(full.cubeBounds[0]);
    ProbeTables paramsOnly;
    paramsOnly.defaultBlendData.copy(full.defaultBlendData);
    paramsOnly.cubeParams.push_back(full.cubeParams[0]);
    ProbeBlendData otherDefault;
    otherDefault.clear();
    otherDefault.entries[1].textureId = 9;

    ReflectionProbeContext foreignDefault = reflectionProbeContextOf(&empty);
    // Mode 0 now gives this record while the other modes still fall back to the default of the
    // tables. Even without probes the nodes no longer all get the same result, so the shortcut
    // must be refused.
    foreignDefault.defaultRecord = &otherDefault;
    struct Case {
        const char* name;
        ReflectionProbeContext context;
        bool onlyDefault;
    };
    // A probe can be chosen when it has both bounds and parameters, so a table with only one of
    // the two counts as empty. The contexts refer to the tables above, which must outlive them.
    const Case cases[] = {
        {"no tables", reflectionProbeContextOf(nullptr), true},
        {"no probes", reflectionProbeContextOf(&empty), true},
        {"bounds without parameters", reflectionProbeContextOf(&boundsOnly), true},
        {"parameters without bounds", reflectionProbeContextOf(&paramsOnly), true},
        {"one probe", reflectionProbeContextOf(&full), false},
        {"no probes, another record for mode 0", foreignDefault, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(everyNodeTakesDefaultReflection(c.context), c.onlyDefault);
        RenderNode node;
        node.probeSelectionBox = AABB{{0, 0, 0}, {1, 1, 1}};
        ProbeBlendData modeZero;
        // Taken before the loop writes a mode into the flags, as the record that the others are
        // compared with.
        getNodeReflectionData(c.context, node, modeZero);
        bool allEqual = true;
        // Tries the modes 1 to 3, each without an anchor slot and with slot 0, which makes six
        // records per context.
        for (uint32_t mode = 1; mode < 4; ++mode) {
            for (int32_t slot : {-1, 0}) {
                node.renderData.renderFlags = mode << kRenderFlagReflectionProbeShift;
                node.probeAnchorSlot = slot;
                ProbeBlendData out;
                getNodeReflectionData(c.context, node, out);
                allEqual = allEqual && !probeBlendRecordsDiffer(out, modeZero);
            }
        }
        // The shortcut has to agree with the records in both directions: it may not claim equality
        // that fails, nor miss equality that holds.
        EXPECT_EQ(allEqual, c.onlyDefault);
    }
}

}  // namespace
}  // namespace engine::test
