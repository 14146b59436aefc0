/*
 * Checks how a drawable's render data becomes a queue node and what is then decided from that
 * node. The tests change fields of a draw info, copy it into a node, either through the queue fill
 * or through copyRenderDataToNode followed by fillNodeProbeData, and compare the results. Others
 * cover lightmap index limits, the probe lighting decision, small math helpers and the scene
 * vectors in a property table. The last test works on process-wide state, the callback hub and the
 * rendering camera, and puts both back before it ends.
 */
#include <gtest/gtest.h>

#include "core/log/CallbackHub.h"
#include "drawing/nodes/CameraRenderParams.h"
#include "drawing/nodes/CameraView.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RenderNode.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/properties/PropertyTable.h"
#include "math/Matrix4x4.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Smallest concrete drawable. The layer is a fixed 7 so that a copied layer can be recognised in a
// node, and updates counts the bounds refreshes a fill triggers.
class PlainDrawInfo : public RendererDrawInfo {
public:
    explicit PlainDrawInfo(int32_t kind) : RendererDrawInfo(kind) {}
    int32_t getLayer() const override { return 7; }
    void updateBounds() override { ++updates; }
    int32_t updates = 0;
};

TEST(RenderNodeTest, ADrawInfoStartsWithTheDefaultRenderData) {
    PlainDrawInfo info(kRendererKindStandalone);
    const RendererRenderData& data = info.renderData;
    EXPECT_EQ(data.sortKey, 0x80008000u);
    EXPECT_EQ(data.renderFlags, static_cast<uint32_t>(kRendererKindStandalone) | 0x540u);
    // The raw accessors give the 16-bit half as stored, so an unset index shows as 0xFFFF here,
    // while getLightmapIndex reads it as -1 in the next test.
    EXPECT_EQ(data.lightmapIndex(), 0xFFFF);
    EXPECT_EQ(data.secondLightmapIndex(), 0xFFFF);
    EXPECT_EQ(data.probeTetrahedronHint, -1);
    EXPECT_EQ(data.lightmapScaleOffset.x, 1.0f);
    EXPECT_EQ(data.secondLightmapScaleOffset.w, 0.0f);
    EXPECT_EQ(data.propertyOverrides, nullptr);
    EXPECT_EQ(data.combinedSubmeshCount, 0);
    EXPECT_TRUE(info.isDirty());
}

TEST(RenderNodeTest, LightmapIndexLimits) {
    struct Case {
        int32_t before;
        int32_t value;
        int32_t read;
        bool changed;
        bool reported;
    };
    // 65534 is the largest index taken. 70000 is reported and leaves -1, which counts as a change
    // only when something else was there: from 3 the call returns true, from -1 it returns false.
    const Case cases[] = {
        {-1, 0xFFFE, 65534, true, false},
        {-1, 70000, -1, false, true},
        {3, 70000, -1, true, true},
        {3, -1, -1, true, false},
        {3, 3, 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        PlainDrawInfo info(kRendererKindStandalone);
        info.setLightmapIndex(c.before, 0);
        // Created after the starting index is set, so only the call under test can supply the
        // report.
        ReportCapture capture;
        EXPECT_EQ(info.setLightmapIndex(c.value, 0), c.changed);
        EXPECT_EQ(info.getLightmapIndex(0), c.read);
        EXPECT_EQ(capture.contains("65535"), c.reported);
        EXPECT_EQ(info.getLightmapIndex(1), -1) << "the other index stays";
    }
}

TEST(RenderNodeTest, AFillCopiesTheRenderDataAndAdjustsOnlyTheNode) {
    PlainDrawInfo info(kRendererKindStandalone);
    info.renderData.sortKey = makeSortKey(-2, 5);
    // Light-probe mode 2 with no volume: mode 1 in the node only.
    info.renderData.renderFlags = (info.renderData.renderFlags & ~kRenderFlagLightProbeMask) |
                                  (2u << kRenderFlagLightProbeShift);
    RenderItemQueue queue(kMemDefault);
    queue.resize(1);
    RenderNodeFillRequest request;
    request.drawInfo = &info;
    request.lodFade = 0.25f;
    EXPECT_EQ(fillRenderItem(queue, request), 0);
    const RenderNode& node = queue.node(0);
    EXPECT_EQ(info.updates, 1) << "the dirty drawable was brought up to date";
    EXPECT_FALSE(info.isDirty());
    EXPECT_EQ(node.renderData.sortKey, info.renderData.sortKey);
    EXPECT_EQ(node.layer, 7);
    EXPECT_EQ(node.lodFade, 0.25f);
    EXPECT_EQ(node.ownerInstanceId, 0) << "a standalone draw info has no owner";
    EXPECT_EQ(node.drawInfo, &info);
    EXPECT_EQ(node.materialCount, 0);
    EXPECT_EQ(node.materials, nullptr);
    EXPECT_EQ((node.renderData.renderFlags & kRenderFlagLightProbeMask) >> kRenderFlagLightProbeShift, 1u);
    EXPECT_EQ((info.renderData.renderFlags & kRenderFlagLightProbeMask) >> kRenderFlagLightProbeShift, 2u);
    EXPECT_EQ(node.probeVolumeIndex, -1);
}

TEST(RenderNodeTest, AFixedTetrahedronKeepsTheCachedIndexWithZeroWeights) {
    PlainDrawInfo info(kRendererKindStandalone);
    info.renderData.renderFlags |= kRenderFlagFixedProbeTetrahedron | (1u << kRenderFlagLightProbeShift);
    info.renderData.probeTetrahedronHint = 42;
    RenderNode node;
    // Non-zero leftovers, so the zeros checked below must have been written by the two calls that
    // follow.
    node.lightProbeInterpolation.weights[2] = 0.5f;
    node.lightProbeInterpolation.extrusion = 3.0f;
    copyRenderDataToNode(info, info.renderData, 0.0f, node);
    fillNodeProbeData(info, node);
    // The cell comes straight from the drawable's hint of 42; this overload is given no camera
    // parameters to search with.
    EXPECT_EQ(node.lightProbeInterpolation.cell, 42);
    EXPECT_EQ(node.lightProbeInterpolation.weights[2], 0.0f);
    EXPECT_EQ(node.lightProbeInterpolation.extrusion, 0.0f);
}

TEST(RenderNodeTest, ProbeLightingNeedsNoLightmapAndAProbeSource) {
    struct Case {
        uint16_t lightmap;
        uint32_t flags;
        bool probes;
        bool explicitProbes;
        bool expected;
    };
    const uint32_t mode1 = 1u << kRenderFlagLightProbeShift;
    // Both 0xFFFF and 0xFFFE count as having no lightmap, while index 3 rules probe lighting out
    // even with both sources present. Light-probe mode 1 needs probes. The fixed tetrahedron flag
    // needs explicitProbes instead, and probes alone does not satisfy it. With neither mode nor
    // flag the answer is false.
    const Case cases[] = {
        {0xFFFF, mode1, true, false, true},
        {0xFFFE, mode1, true, false, true},
        {0x0003, mode1, true, true, false},
        {0xFFFF, mode1, false, false, false},
        {0xFFFF, 0, true, true, false},
        {0xFFFF, kRenderFlagFixedProbeTetrahedron, false, true, true},
        {0xFFFF, kRenderFlagFixedProbeTetrahedron, true, false, false},
    };
    for (const Case& c : cases) {
        RenderNode node;
        node.renderData.setLightmapIndexHalf(0, c.lightmap);
        node.renderData.renderFlags = c.flags;
        EXPECT_EQ(nodeUsesProbeLighting(node, c.probes, c.explicitProbes), c.expected)
            << std::hex << c.lightmap << " " << c.flags << " " << c.probes << c.explicitProbes;
    }
    RenderNode sprite;
    // The low six bits lie outside both probe masks, so they must survive while both probe fields
    // are cleared and the two indices return to -1.
    sprite.renderData.renderFlags = 0x3Fu | kRenderFlagReflectionProbeMask | kRenderFlagLightProbeMask;
    sprite.probeVolumeIndex = 4;
    sprite.probeAnchorSlot = 2;
    disableNodeProbes(sprite);
    EXPECT_EQ(sprite.renderData.renderFlags, 0x3Fu);
    EXPECT_EQ(sprite.probeVolumeIndex, -1);
    EXPECT_EQ(sprite.probeAnchorSlot, -1);
}

TEST(RenderNodeTest, SmallHelpers) {
    for (int32_t kind = 0; kind < 24; ++kind) {
        EXPECT_EQ(isComputeCapableDeviceType(kind), kind == 8 || kind == 11 || kind == 17) << kind;
    }
    EXPECT_TRUE(approximatelyEqual(1.0f, 1.0005f, 0.001f));
    EXPECT_FALSE(approximatelyEqual(1.0f, 1.002f, 0.001f));
    // With a zero tolerance equal values must still match, which a strict less-than on the
    // difference would reject.
    EXPECT_TRUE(approximatelyEqual(-3.0f, -3.0f, 0.0f));

    Matrix4x4 a;
    Matrix4x4 b;
    // The values are small multiples of 0.5, so products and sums are exact in float and the
    // EXPECT_EQ on each element below does not depend on rounding.
    for (int32_t i = 0; i < 16; ++i) {
        a.m[i] = static_cast<float>(i * 3 % 7) - 2.5f;
        b.m[i] = static_cast<float>(i * 5 % 11) * 0.5f;
    }
    Matrix4x4 separate;
    multiplyMatrix4x4(a, b, separate);
    // The output is also the left operand here. A product written straight into it would go on to
    // read elements already overwritten, so the inputs have to be read before the result lands on
    // them.
    Matrix4x4 aliased = a;
    multiplyMatrix4x4(aliased, b, aliased);
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(aliased.m[i], separate.m[i]) << i;
    // Column j of the product is a applied to column j of b.
    float expected = 0;
    // Storage is column-major, m[column * 4 + row], so this is row 1 of column 2, at m[9]. The
    // terms are 0.5 * 3.5, -1.5 * 0.5, 3.5 * 3 and 1.5 * 0, which add up to 11.5.
    for (int32_t k = 0; k < 4; ++k) expected += a.m[k * 4 + 1] * b.m[2 * 4 + k];
    EXPECT_FLOAT_EQ(separate.m[2 * 4 + 1], expected);
}

TEST(RenderNodeTest, TheSceneDecodeVectorsGoUnderTheLightmapParameters) {
    const PropertyNameId baked = static_cast<PropertyNameId>(kPropertyIdVectorTag | kBuiltinVectorLightmapParams);
    const PropertyNameId realtime =
        static_cast<PropertyNameId>(kPropertyIdVectorTag | kBuiltinVectorDynamicLightmapParams);
    const PropertyNameId scaleOffset =
        static_cast<PropertyNameId>(kPropertyIdVectorTag | kBuiltinVectorLightmapScaleOffset);
    PropertyTable table(kMemDefault);
    const Vector4 other(9, 9, 9, 9);
    // Present before the first call, so the table must hold this vector plus the two lightmap
    // ones: three entries after each pass. A second pass that appended would give five.
    table.setVector(scaleOffset, other, 0);
    // A second frame's values replace the first's in place.
    for (const Vector4& base : {Vector4(2, 1, 0, 0), Vector4(4.59f, 2.2f, 0, 0)}) {
        // Differs from base, (1, 1, 0, 0) beside (2, 1, 0, 0) in the first pass, so swapped names
        // would show.
        const Vector4 second(base.x * 0.5f, 1, 0, 0);
        setSceneSettingsVectors(base, second, table);
        ASSERT_EQ(table.kindEnd(kPropertyVector) - table.kindBegin(kPropertyVector), 3);
        ASSERT_GE(table.findEntry(kPropertyVector, baked), 0);
        ASSERT_GE(table.findEntry(kPropertyVector, realtime), 0);
        EXPECT_EQ(table.getVectorAt(table.findEntry(kPropertyVector, baked)), base);
        EXPECT_EQ(table.getVectorAt(table.findEntry(kPropertyVector, realtime)), second);
    }
    // The neighbouring entry is left alone.
    EXPECT_EQ(table.getVectorAt(table.findEntry(kPropertyVector, scaleOffset)), other);
}

TEST(RenderNodeTest, WithoutAProbeSetTheSearchFindsNoCellAndTheDrawableForgetsItsHint) {
    CameraRenderParams params;
    params.probeFlags = 0xFF;
    fillCameraRenderParams(params);
    EXPECT_EQ(params.probeFlags, 0);
    EXPECT_EQ(params.probeData, nullptr);
    for (float value : params.ambientHarmonics) EXPECT_EQ(value, 0.0f);

    PlainDrawInfo info(kRendererKindStandalone);
    info.renderData.renderFlags |= 1u << kRenderFlagLightProbeShift;
    info.renderData.probeTetrahedronHint = 9;
    RenderNode node;
    copyRenderDataToNode(info, info.renderData, 0.0f, node);
    // This overload takes the camera's parameters and writes its result back: the drawable's hint
    // goes from 9 to -1 together with the node's cell.
    fillNodeProbeData(info, params, node);
    EXPECT_EQ(node.lightProbeInterpolation.cell, -1);
    EXPECT_EQ(info.renderData.probeTetrahedronHint, -1);
    EXPECT_EQ(probeVolumeIndexForNode(node), -1);
    EXPECT_EQ(node.probeVolumeIndex, -1);
}

// Filled by the callback below. The record is kept in a global because the callback is a plain
// function whose parameters carry no user pointer.
struct WillRenderCall {
    RendererDrawInfo* first = nullptr;
    int32_t count = 0;
    CameraView* camera = nullptr;
    Matrix4x4 matrix;
    int32_t calls = 0;
};
WillRenderCall gWillRender;

void recordWillRender(RendererDrawInfo** infos, int32_t count, CameraView* camera, const Matrix4x4* matrix) {
    gWillRender.first = infos[0];
    gWillRender.count = count;
    gWillRender.camera = camera;
    gWillRender.matrix = *matrix;
    ++gWillRender.calls;
}

class FixedCamera : public CameraView {
public:
    FixedCamera() {
        view.setIdentity();
        // Element 12 is the x translation and is 0 in an identity, so a 5 there shows that the
        // matrix came from this camera. Both matrix getters return it.
        view.m[12] = 5.0f;
    }
    const Matrix4x4& getWorldToCameraMatrix() const override { return view; }
    const Matrix4x4& getWorldToClipMatrix() const override { return view; }
    Vector3 getWorldPosition() const override { return Vector3{}; }
    uint32_t getChangeCounter() const override { return 0; }
    Matrix4x4 view;
};

TEST(RenderNodeTest, WillRenderGoesToTheListOfTheDrawablesKind) {
    gWillRender = WillRenderCall{};
    CallbackList& list = getCallbackHub().rendererList(kRendererKindSpriteQuad);
    list.add(&recordWillRender);
    PlainDrawInfo sprite(kRendererKindSpriteQuad);
    PlainDrawInfo other(kRendererKindPolyline);
    other.notifyWillRender();
    EXPECT_EQ(gWillRender.calls, 0);
    sprite.notifyWillRender();
    ASSERT_EQ(gWillRender.calls, 1);
    EXPECT_EQ(gWillRender.first, &sprite);
    EXPECT_EQ(gWillRender.count, 1);
    EXPECT_EQ(gWillRender.camera, nullptr);
    EXPECT_EQ(gWillRender.matrix.m[12], 0.0f);
    EXPECT_EQ(gWillRender.matrix.m[0], 1.0f) << "the identity without a camera";

    FixedCamera camera;
    setRenderingCamera(&camera);
    sprite.notifyWillRender();
    // The camera is a local and the setting is global, so the pointer is cleared before the camera
    // goes out of scope.
    setRenderingCamera(nullptr);
    EXPECT_EQ(gWillRender.camera, &camera);
    EXPECT_EQ(gWillRender.matrix.m[12], 5.0f);
    list.remove(&recordWillRender);
}

}  // namespace
}  // namespace engine::test
