/*
 * Checks how values that differ by instance are laid out in property tables and drawn with one
 * call for many instances. A recording device notes, at each draw, the range, the override table,
 * its colours, its matrix count and the instance base, because such a table can be gone once the
 * call returns. The fixture builds a layout from hand-made program parameters; the tests then feed
 * it ready arrays, render nodes with a run, or instance sources, and read back the recorded draws
 * or the table itself. The layout has to be built first, and the recording device has to be the
 * current one while nodes are drawn.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "drawing/nodes/RenderItemQueue.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/GpuProgramParameters.h"
#include "gfx/device/shaders/InstancedDrawing.h"
#include "renderers/DrawBatching.h"
#include "renderers/InstancedRunDrawing.h"
#include "renderers/MeshDrawData.h"
#include "renderers/RenderNodeDrawing.h"
#include "renderers/RendererTestFixture.h"

namespace engine::test {
namespace {

// The casts are needed because braces refuse an implicit narrowing conversion. A colour comes out
// as 1 by 4, a scale as 1 by 1 and a matrix as 4 by 4.
ValueParameter valueParameter(PropertyNameId id, int32_t arraySize, int32_t columns, bool matrix) {
    return ValueParameter{id, 0, arraySize, 0, uint8_t(matrix ? 4 : 1), uint8_t(columns), uint8_t(matrix ? 1 : 0), 0};
}

// Records each instanced draw with the values of the override table's colour
// array and the instance base at the time of the draw.
class InstanceRecordingDevice final : public NullDevice {
public:
    struct Draw {
        DrawRange range;
        // Good for comparing identity only: the table may be released before a test reads the
        // record, so its contents are copied into the fields below at draw time.
        PropertyTable* overrides;
        std::vector<Vector4> colors;
        int32_t matrixCount;
        // Stays -1 when no table with an instance base was bound, which no expected base equals,
        // so a missing base cannot pass for slot 0.
        float base;
    };
    explicit InstanceRecordingDevice(PropertyNameId colorId) : NullDevice(0), colorId_(colorId) {}
    // Sorts tables by content. One that holds the instance base becomes the per-draw table and
    // leaves the current overrides alone; anything else, null included, replaces the overrides.
    // Passing null here therefore does not clear drawProperties; that takes setDrawProperties.
    void setPropertyOverrides(PropertyTable* table) override {
        if (table != nullptr && table->findEntry(kPropertyVector, instanceBaseId()) >= 0) {
            drawProperties = table;
            return;
        }
        overrides = table;
    }
    void setDrawProperties(PropertyTable* table) override { drawProperties = table; }
    void drawBuffers(DeviceBuffer*, const DrawStreamBindings::Stream*, int32_t, const DrawRange* ranges, int32_t,
                     DeviceVertexDeclaration*, const uint32_t*) override {
        // Only the first range is kept, so a call needs at least one range and counts as one draw
        // however many it brings.
        Draw draw{ranges[0], overrides, {}, 0, -1.0f};
        if (overrides != nullptr) {
            const int32_t at = overrides->findEntry(kPropertyVector, colorId_);
            if (at >= 0) {
                const PropertyArrayRef ref = overrides->getArrayAt(at);
                const auto* values = static_cast<const Vector4*>(overrides->valueAt(at));
                // A single value has no array data and is copied as one element; an array of 256
                // colours is copied as 256.
                draw.colors.assign(values, values + (ref.data != nullptr ? ref.count : 1));
            }
            const int32_t matrices = overrides->findEntry(kPropertyMatrix, instanceObjectToWorldId());
            if (matrices >= 0) draw.matrixCount = overrides->getArrayAt(matrices).count;
        }
        if (drawProperties != nullptr) {
            const int32_t at = drawProperties->findEntry(kPropertyVector, instanceBaseId());
            // The first slot travels in x of a vector property; the other components are not
            // looked at.
            if (at >= 0) draw.base = static_cast<const Vector4*>(drawProperties->valueAt(at))->x;
        }
        draws.push_back(std::move(draw));
    }
    std::vector<Draw> draws;
    PropertyTable* overrides = nullptr;
    PropertyTable* drawProperties = nullptr;

private:
    PropertyNameId colorId_;
};

// Puts a recording device in place of the base fixture's device for each test and provides the
// names, program stage, layout and nodes that the tests share.
class InstancedDrawingTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        // The registry is global and may exist already. Only a registry created here is destroyed
        // in TearDown, and it must exist before the ids below are asked for.
        if (!isPropertyNameRegistryCreated()) {
            createPropertyNameRegistry();
            ownsNames = true;
        }
        colorId = propertyIdOf("engTestInstanceColor");
        scaleId = propertyIdOf("engTestInstanceScale");
        plainId = propertyIdOf("engTestPlainValue");
        recording = std::make_unique<InstanceRecordingDevice>(colorId);
        setCurrentGraphicsDevice(recording.get());
    }
    // The base fixture's device becomes current again before the recording one is destroyed, so
    // the current device never dangles. The registry goes only after the draw data has been
    // released.
    void TearDown() override {
        for (MeshDrawData& data : drawData) MeshDrawData::release(data);
        setCurrentGraphicsDevice(&device);
        recording.reset();
        if (ownsNames) destroyPropertyNameRegistry();
        RendererTest::TearDown();
    }

    // A vertex stage whose instancing buffer holds the colour, the scale, both
    // matrices and the fade in arrays of `arraySize`, and a plain value outside it.
    void buildLayout(int32_t arraySize, bool inverses = true) {
        // The parameters are appended to `vertex`, which is not cleared, so a second call in one
        // test would list every value twice.
        ConstantBufferParameter instancing;
        instancing.kind = kConstantBufferEngineFilled;
        instancing.values.push_back(valueParameter(colorId, arraySize, 4, false));
        instancing.values.push_back(valueParameter(scaleId, arraySize, 1, false));
        instancing.values.push_back(valueParameter(instanceObjectToWorldId(), arraySize, 4, true));
        if (inverses) instancing.values.push_back(valueParameter(instanceWorldToObjectId(), arraySize, 4, true));
        instancing.values.push_back(valueParameter(instanceFadeId(), arraySize, 1, false));
        vertex.constantBuffers().push_back(instancing);
        // Sits outside the instancing buffer with array size 0: the layout lists the name but does
        // not count it among the instanced entries or their bytes.
        vertex.values().push_back(valueParameter(plainId, 0, 4, false));
        // A null slot means that the stage has no program.
        const GpuProgramParameters* stages[kProgramStageSlots] = {&vertex, nullptr, nullptr, nullptr, nullptr, nullptr};
        layout.build(stages);
        layout.contextTable = &context;
    }

    // Appends a node, its draw data and a run entry that pairs the node's index with a submesh,
    // and returns that index. The order of the calls is the order of the run, which decides which
    // neighbours can share a draw.
    int32_t addNode(MeshAsset* mesh, const Matrix4x4& matrix, int32_t submesh, float fade = 0.0f) {
        drawData.emplace_back();
        MeshDrawData::init(drawData.back(), mesh, nullptr, 0, nullptr, nullptr);
        RenderNode node;
        node.renderData.renderFlags = kRendererKindRigidMesh;
        node.renderData.localToWorld = matrix;
        node.lodFade = fade;
        node.meshHandle = mesh->meshHandle();
        node.drawData = &drawData.back();
        nodes.push_back(node);
        run.push_back(RenderNodeRunEntry{int32_t(nodes.size()) - 1, submesh});
        return int32_t(nodes.size()) - 1;
    }

    bool ownsNames = false;
    PropertyNameId colorId = kNoPropertyId, scaleId = kNoPropertyId, plainId = kNoPropertyId;
    GpuProgramParameters vertex;
    InstancedPropertyLayout layout;
    PropertyTable context{kMemShaderRuntime};
    std::unique_ptr<InstanceRecordingDevice> recording;
    // A deque, because nodes keep pointers to its elements and push-backs must not move them; a
    // vector would leave earlier nodes with stale pointers when it grows.
    std::deque<MeshDrawData> drawData;
    // This vector may move its elements as it grows, so nodes are named by index, and data() is
    // taken after the last addNode.
    std::vector<RenderNode> nodes;
    std::vector<RenderNodeRunEntry> run;
};

// Two stages declare the colour with arrays of 256 and 100. One slot number serves both, so the
// smaller array limits a draw to 100 instances.
TEST_F(InstancedDrawingTest, LayoutTakesTheSmallestArrayAndCountsBytesPerInstance) {
    GpuProgramParameters fragment;
    ConstantBufferParameter smaller;
    smaller.kind = kConstantBufferEngineFilled;
    smaller.values.push_back(valueParameter(colorId, 100, 4, false));
    fragment.constantBuffers().push_back(smaller);
    buildLayout(256);
    const GpuProgramParameters* stages[kProgramStageSlots] = {&vertex, &fragment, nullptr, nullptr, nullptr, nullptr};
    // Builds again over the result of buildLayout, now with both stages. The colour appears in
    // each but must be counted once, or the bytes would come to 168 instead of 152.
    layout.build(stages);
    EXPECT_EQ(layout.maximumInstances, 100);
    EXPECT_TRUE(layout.needsObjectToWorld && layout.needsWorldToObject && layout.needsFade);
    // Colour 16, scale 4, two matrices 64 each, fade 4; one entry each.
    EXPECT_EQ(layout.bytesPerInstance, 16 + 4 + 64 + 64 + 4);
    EXPECT_EQ(layout.instancedEntryCount, 5);
    // The matrices and the fade are not in this list. They show as the three flags checked above,
    // though they do count towards the bytes and the entries.
    ASSERT_EQ(layout.properties.size(), 3);  // colour (once), scale, the plain value
    // Strictly ascending ids show that the list is sorted and also that no id occurs twice.
    for (int32_t i = 1; i < layout.properties.size(); ++i)
        EXPECT_LT(layout.properties[i - 1].id, layout.properties[i].id);

    // Programs without an instancing buffer: maximum 0, nothing listed.
    GpuProgramParameters plain;
    plain.values().push_back(valueParameter(plainId, 0, 4, false));
    const GpuProgramParameters* plainStages[kProgramStageSlots] = {&plain, nullptr, nullptr, nullptr, nullptr, nullptr};
    // A rebuild has to drop what the last one found, otherwise the earlier maximum and names would
    // survive here.
    layout.build(plainStages);
    EXPECT_EQ(layout.maximumInstances, 0);
    EXPECT_EQ(layout.properties.size(), 0);
    PropertyTable values(kMemShaderRuntime);
    values.setFloat(plainId, 1.0f, 0);
    // The program reads this name without instancing, yet the table matches, because a layout with
    // maximum 0 lists nothing to compare with. With an instancing buffer present the same name
    // makes a table fail, as the next test shows.
    EXPECT_TRUE(layout.matchesTable(values));
}

// A table matches when its values can be spread over instance slots: each listed name must hold a
// single value of its listed kind, and textures and buffers rule the table out.
TEST_F(InstancedDrawingTest, BlocksMatchOnlyAsSingleValuesOfTheListedKind) {
    buildLayout(64);
    const Vector4 one{1, 1, 1, 1};
    struct Case {
        const char* name;
        // The ids come in as parameters because a lambda converts to a plain function pointer only
        // when it captures nothing.
        void (*fill)(PropertyTable&, PropertyNameId color, PropertyNameId scale, PropertyNameId plain);
        bool matches;
    };
    const Case cases[] = {
        {"empty", [](PropertyTable&, PropertyNameId, PropertyNameId, PropertyNameId) {}, true},
        {"listed kinds", [](PropertyTable& t, PropertyNameId c, PropertyNameId s, PropertyNameId) {
             t.setVector(c, Vector4{1, 0, 0, 1}, 0);
             t.setFloat(s, 2.0f, 0);
         }, true},
        {"unlisted name", [](PropertyTable& t, PropertyNameId, PropertyNameId, PropertyNameId) {
             // No stage in the layout reads this name, so its value cannot make a difference to
             // the draw.
             t.setFloat(propertyIdOf("engTestUnlisted"), 2.0f, 0);
         }, true},
        {"wrong kind", [](PropertyTable& t, PropertyNameId, PropertyNameId s, PropertyNameId) {
             // The scale was laid out with one column, so it counts as a float; a vector under the
             // same name does not fit its slots.
             t.setVector(s, Vector4{}, 0);
         }, false},
        {"read without instancing", [](PropertyTable& t, PropertyNameId, PropertyNameId, PropertyNameId p) {
             // The kind is right here, but the value lies outside the instancing buffer and so
             // cannot differ from one instance to the next.
             t.setVector(p, Vector4{}, 0);
         }, false},
        {"array", [](PropertyTable& t, PropertyNameId c, PropertyNameId, PropertyNameId) {
             const Vector4 two[2] = {};
             // Two vectors of 16 bytes each under a listed name: kind and name fit, only the count
             // rules it out.
             t.setValues(c, kPropertyVector, two, 16, 2);
         }, false},
        {"texture", [](PropertyTable& t, PropertyNameId, PropertyNameId, PropertyNameId) {
             // An unlisted name does not help a texture, unlike the unlisted float above.
             t.setTextureById(propertyIdOf("engTestTexture"), 1, 2, 0);
         }, false},
        {"buffer", [](PropertyTable& t, PropertyNameId, PropertyNameId, PropertyNameId) {
             t.setBuffer(propertyIdOf("engTestBuffer"), 3, 0);
         }, false},
    };
    (void)one;
    for (const Case& c : cases) {
        // A new table for each case, so that values of one case cannot decide the next.
        PropertyTable table(kMemShaderRuntime);
        c.fill(table, colorId, scaleId, plainId);
        EXPECT_EQ(layout.matchesTable(table), c.matches) << c.name;
    }
}

TEST(InstanceFade, NegativesFlipAndPositivesTakeSixteenSteps) {
    EXPECT_FLOAT_EQ(quantizeInstanceFade(-0.5f), 0.5f);
    EXPECT_FLOAT_EQ(quantizeInstanceFade(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(quantizeInstanceFade(0.03f), 0.0f);
    EXPECT_FLOAT_EQ(quantizeInstanceFade(0.5f), 8.0f / 15.0f);
    EXPECT_FLOAT_EQ(quantizeInstanceFade(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(quantizeInstanceFade(7.0f), 1.0f);
}

// The layout holds 256 instances, so 500 are split into 256 and the remaining 244.
TEST_F(InstancedDrawingTest, FiveHundredInstancesDrawAs256And244WithTheColourPadded) {
    buildLayout(256);
    const Vector4 contextColor{0.25f, 0.5f, 0.75f, 1.0f};
    // The layout keeps a pointer to the context table, so a value set after buildLayout still
    // counts.
    context.setVector(colorId, contextColor, 0);
    PropertyTable arrays(kMemShaderRuntime);
    std::vector<Matrix4x4> matrices(500, Matrix4x4::identity());
    for (size_t i = 0; i < matrices.size(); ++i) matrices[i].m[12] = float(i);
    arrays.setValues(instanceObjectToWorldId(), kPropertyMatrix, matrices.data(), 64, 500);
    // Deliberately shorter than the 500 matrices: slots 0 to 99 have their own colour, and slots
    // 100 to 499 must take the context's.
    std::vector<Vector4> colors(100, Vector4{1, 0, 0, 1});
    arrays.setValues(colorId, kPropertyVector, colors.data(), 16, 100);
    DrawStreamBindings streams;
    DrawRange range;
    range.indexCount = 6;
    const uint32_t mask[1] = {1};
    layout.drawFromArrays(*recording, arrays, streams, range, mask);
    ASSERT_EQ(recording->draws.size(), 2u);
    EXPECT_EQ(recording->draws[0].range.reserved[kRangeInstanceCount], 256);
    EXPECT_EQ(recording->draws[1].range.reserved[kRangeInstanceCount], 244);
    ASSERT_EQ(recording->draws[0].colors.size(), 256u);
    EXPECT_EQ(recording->draws[0].colors[99], (Vector4{1, 0, 0, 1}));
    for (size_t i = 100; i < 256; ++i) EXPECT_EQ(recording->draws[0].colors[i], contextColor) << i;
    ASSERT_EQ(recording->draws[1].colors.size(), 244u);
    // The second draw starts at source instance 256, past the 100 colours given, so its whole
    // array is padding.
    for (const Vector4& c : recording->draws[1].colors) EXPECT_EQ(c, contextColor);
    EXPECT_EQ(recording->draws[1].matrixCount, 244);
    // Base 0 and not 256: the arrays of the second draw hold just its own 244 instances, so its
    // slots start over.
    EXPECT_FLOAT_EQ(recording->draws[1].base, 0.0f);
    // The per-draw table lived in the call; the device holds none of it afterwards.
    EXPECT_EQ(recording->drawProperties, nullptr);
    EXPECT_EQ(recording->overrides, nullptr);
}

// Two nodes of one mesh with different submeshes: one table, two draws, each
// with its own first slot; matrices and their inverses fill the table.
TEST_F(InstancedDrawingTest, OneRunOfTwoSubmeshesSharesItsTable) {
    buildLayout(64);
    // Uploaded on the fixture's device, which outlives the mesh.
    setCurrentGraphicsDevice(&device);
    // Two topologies give the mesh two submeshes, which is what splits the run below.
    MeshAsset* mesh = uploadedMesh({kTopologyTriangles, kTopologyTriangles});
    setCurrentGraphicsDevice(recording.get());
    Matrix4x4 a = Matrix4x4::identity();
    a.m[12] = 3.0f;
    Matrix4x4 b = Matrix4x4::identity();
    b.m[0] = 2.0f;
    addNode(mesh, a, 0, -0.5f);
    addNode(mesh, a, 0, 0.5f);
    // Changes submesh, so it cannot join the draw of the first two entries, although it takes the
    // next slot of the same table.
    addNode(mesh, b, 1);
    const uint32_t pass[1] = {channelBit(kChannelPosition)};
    drawInstancedRenderers(layout, nodes.data(), run.data(), int32_t(run.size()), pass);
    ASSERT_EQ(recording->draws.size(), 2u);
    // The same pointer in both draws shows that one table serves the whole run instead of one for
    // each submesh.
    EXPECT_EQ(recording->draws[0].overrides, recording->draws[1].overrides);
    EXPECT_EQ(recording->draws[0].range.reserved[kRangeInstanceCount], 2);
    EXPECT_EQ(recording->draws[0].range.reserved[kRangeFirstInstance], 0);
    EXPECT_EQ(recording->draws[1].range.reserved[kRangeInstanceCount], 1);
    // Slots 0 and 1 belong to the first draw, so this one starts at slot 2; the shader sees that
    // as the base checked next, with the constant offset added.
    EXPECT_EQ(recording->draws[1].range.reserved[kRangeFirstInstance], 2);
    EXPECT_FLOAT_EQ(recording->draws[1].base, 2.0f + kInstanceBaseOffset);
    EXPECT_EQ(recording->draws[0].range.firstIndexByte, 0);
    // The index range follows the submesh, independent of the instance slot.
    EXPECT_EQ(recording->draws[1].range.firstIndexByte, 12);
}

// The render loop's run drawing: a run with the instancing batcher draws its
// nodes as instances; the same run without it goes through the batch walk.
TEST_F(InstancedDrawingTest, ARunDrawsInstancedThroughItsBatcherAndSinglyWithout) {
    buildLayout(64);
    setCurrentGraphicsDevice(&device);
    MeshAsset* mesh = uploadedMesh({kTopologyTriangles});
    setCurrentGraphicsDevice(recording.get());
    for (int32_t i = 0; i < 3; ++i) {
        Matrix4x4 matrix = Matrix4x4::identity();
        matrix.m[12] = float(i);
        // The argument is evaluated before the subscript is applied, so the reference comes from
        // the vector as it stands after growing.
        nodes[addNode(mesh, matrix, 0)].batchDrawCallback = &drawBatchedMeshRenderers;
        nodes.back().drawCallback = &drawMeshRenderNode;
    }
    const uint32_t pass[1] = {channelBit(kChannelPosition)};
    // The cases point to this batcher, so it has to live until the loop is over.
    const InstancingBatcher batcher = meshInstancingBatcher(layout);
    struct Case {
        const InstancingBatcher* batcher;
        std::vector<int32_t> instanceCounts;
    };
    // With the batcher, three nodes become one draw of 3 instances. Without it there are three
    // draws, each with an instance count of 0, which marks a plain draw.
    for (const Case& c : {Case{&batcher, {3}}, Case{nullptr, {0, 0, 0}}}) {
        recording->draws.clear();
        drawBatchedRenderers(nodes.data(), RenderNodeRun{run.data(), int32_t(run.size()), c.batcher}, pass);
        std::vector<int32_t> counts;
        for (const auto& draw : recording->draws) counts.push_back(draw.range.reserved[kRangeInstanceCount]);
        EXPECT_EQ(counts, c.instanceCounts) << (c.batcher != nullptr ? "batcher" : "walk");
    }
    EXPECT_EQ(recording->overrides, nullptr);  // the instance table is gone from the device
}

// Both sources share matrix and colour block and differ only in fade, so the checks on slot 1 show
// that the second slot was written and not just the first.
TEST_F(InstancedDrawingTest, InstanceTableHoldsMatricesInversesAndFades) {
    buildLayout(8);
    Matrix4x4 scaled = Matrix4x4::identity();
    // Scale 2 on x and a move of 4 on y invert to 0.5 in m[0] and -4 in m[13], since y itself is
    // unscaled.
    scaled.m[0] = 2.0f;
    scaled.m[13] = 4.0f;
    PropertyTable block(kMemShaderRuntime);
    block.setVector(colorId, Vector4{0, 1, 0, 1}, 0);
    InstanceSource items[2];
    items[0] = InstanceSource{&scaled, -0.5f, &block, 0, 0, 0};
    items[1] = InstanceSource{&scaled, 0.5f, &block, 0, 0, 0};
    // The table has room for two slots and belongs to the caller, who has to release it with the
    // label used at the end of this test.
    PropertyTable* table = layout.createInstanceTable(2);
    layout.fillInstanceValues(*table, 0, items, 2);
    const int32_t inverses = table->findEntry(kPropertyMatrix, instanceWorldToObjectId());
    // Stops the test here, because a negative index must not reach valueAt.
    ASSERT_GE(inverses, 0);
    const auto* inverse = static_cast<const Matrix4x4*>(table->valueAt(inverses));
    EXPECT_FLOAT_EQ(inverse[1].m[0], 0.5f);
    EXPECT_FLOAT_EQ(inverse[1].m[13], -4.0f);
    const auto* fades = static_cast<const float*>(table->valueAt(table->findEntry(kPropertyFloat, instanceFadeId())));
    // The fades are stored already quantized: -0.5 as 0.5, and 0.5 as 8/15.
    EXPECT_FLOAT_EQ(fades[0], 0.5f);
    EXPECT_FLOAT_EQ(fades[1], 8.0f / 15.0f);
    const auto* colors = static_cast<const Vector4*>(table->valueAt(table->findEntry(kPropertyVector, colorId)));
    EXPECT_EQ(colors[1], (Vector4{0, 1, 0, 1}));
    table->release(kMemShaderRuntime);
}

}  // namespace
}  // namespace engine::test
