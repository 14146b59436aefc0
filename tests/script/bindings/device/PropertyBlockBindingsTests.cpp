/*
 * Runs fixture scripts of the "Blocks" class and checks what the property block, drawing and
 * random-write bindings read back, queue, bind or raise. The helpers text, floats and call each
 * run one script method. The tests then judge its answer, or look at the camera's queued draws and
 * at the calls the recorder kept. Scripts catch their own exceptions and answer in text, with
 * "none" where nothing was raised and a bar between the answers of several calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/compute/GpuBuffer.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/meshes/MeshAsset.h"
#include "lighting/lights/LightComponent.h"
#include "math/Matrix4x4.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectRegistry.h"
#include "render/CameraManager.h"
#include "render/InstancedMeshRenderer.h"
#include "render/StandaloneDrawPools.h"
#include "render/StandaloneMeshDraw.h"
#include "renderers/BillboardCardAsset.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Searching backwards from position 0 can match only at the very start, so "none|none" starts with
// "none" but "x none" does not.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// One camera, mesh and material are built afresh for each test. The camera's queue is where the
// draw tests find their results, and the mesh has exactly two sub-meshes, so 1 is the highest
// valid sub-mesh index in the tables below.
class PropertyBlockBindingsTest : public DeviceBindingTest {
protected:
    void SetUp() override {
        DeviceBindingTest::SetUp();
        // A skip in the base set-up only marks the test and returns here, so this set-up has to
        // stop by itself before it creates anything.
        if (IsSkipped()) return;
        camera = makeCamera("cam");
        // Two sub-meshes of one triangle each.
        mesh = static_cast<MeshAsset*>(
            createObjectOfClass(MeshAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        const Vector3 positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        mesh->setVertices(positions, 3);
        // The count comes first so that sub-mesh 1 exists when its indices are set below. Both
        // sub-meshes use the same three vertices.
        mesh->setSubMeshCount(2, false);
        const uint16_t triangle[3] = {0, 1, 2};
        mesh->setIndices16(triangle, 3, 0, kTopologyTriangles, true);
        mesh->setIndices16(triangle, 3, 1, kTopologyTriangles, true);
        material = static_cast<MaterialAsset*>(
            createObjectOfClass(MaterialAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    }
    void TearDown() override {
        // The tear-down also runs for a skipped test, where the camera is still null. The queue
        // holds pointers to draw requests, so it is emptied before the pools go, and the mesh and
        // material follow last.
        if (camera != nullptr) camera->clearQueuedDraws(0);
        destroyInstancedRendererPool();
        destroyStandaloneDrawPools();
        destroyObject(mesh);
        destroyObject(material);
        // The capabilities outlive a test, and the random-write tests lower a limit in them.
        // Resetting keeps that limit from reaching the next test.
        getGpuCaps()->resetToDefaults();
        DeviceBindingTest::TearDown();
    }
    // The cast is unchecked: use it just for draws queued as single meshes, with an index below
    // queuedDrawCount(0). The instanced tests read their request without it.
    StandaloneMeshDraw* queued(int32_t index) {
        return static_cast<StandaloneMeshDraw*>(camera->queuedDraws(0)[index].request);
    }

    CameraComponent* camera = nullptr;
    MeshAsset* mesh = nullptr;
    MaterialAsset* material = nullptr;
};

TEST_F(PropertyBlockBindingsTest, AbsentNamesReadZeroTheIdentityAndNull) {
    std::vector<float> expected = {0, 0, 0, 0, 0};
    // Multiples of 5 from 0 to 15 are 0, 5, 10 and 15, the diagonal of a 4 x 4 matrix. With the
    // five zeros before and three flags after, 24 floats are expected.
    for (int32_t i = 0; i < 16; ++i) expected.push_back(i % 5 == 0 ? 1.0f : 0.0f);
    expected.insert(expected.end(), {1, 1, 1});  // empty, no texture, no array
    EXPECT_EQ(floats("Blocks", "Absent", {}), expected);
}

TEST_F(PropertyBlockBindingsTest, ValuesReadBackAsSetAndClearEmptiesTheBlock) {
    // float; vector; colour (gamma space: stored as given); matrix translation; empty before and after clear
    const std::vector<float> expected = {2.5f, 1, 2, 3, 4, 0.5f, 0.25f, 1, 1, 6, 0, 1};
    // In order: 2.5 is the float, 1 to 4 the vector, 0.5, 0.25, 1, 1 the colour, 6 the matrix
    // translation, and 0 then 1 say that the block was not empty before the clear and was after
    // it.
    EXPECT_EQ(floats("Blocks", "SetAndGet", {}), expected);
}

TEST_F(PropertyBlockBindingsTest, FillingAListWithRoomKeepsItsItemArray) {
    EXPECT_EQ(text("Blocks", "FillList", {}), "True/3/1/1,2,3");
}

TEST_F(PropertyBlockBindingsTest, ValueArraysReadBackFromArraysAndLists) {
    // float array of 2; vector array of 3; matrix list of 1; null and empty arrays set nothing; a list grown to 3
    const std::vector<float> expected = {2, 5, 3, 6, 1, 7, 1, 1, 3, 9};
    // The values come in pairs, a length and then one element: 2 and 5 for the floats, 3 and 6 for
    // the vectors, 1 and 7 for the matrices, 3 and 9 for the grown list. The 1, 1 between them
    // stands for the null and empty arrays.
    EXPECT_EQ(floats("Blocks", "Arrays", {}), expected);
    const std::string seen = text("Blocks", "NullList", {});
    EXPECT_TRUE(startsWith(seen, "ArgumentNullException")) << seen;
    // The leading bar makes this match a later answer, not the first one, so at least two calls
    // must have raised.
    EXPECT_NE(seen.find("|ArgumentNullException"), std::string::npos) << seen;
}

TEST_F(PropertyBlockBindingsTest, ADestroyedBlockRaisesWithItsMessage) {
    const std::string seen = text("Blocks", "Destroyed", {});
    EXPECT_TRUE(startsWith(seen, "NullReferenceException: The property block has no values")) << seen;
    EXPECT_NE(seen.find("|NullReferenceException: The property block has no values"), std::string::npos) << seen;
    // The text from the last bar onwards is the answer of the last call, the repeated destroy.
    EXPECT_EQ(seen.substr(seen.rfind('|')), "|none") << "destroying again does nothing";
    EXPECT_TRUE(startsWith(text("Blocks", "NullTexture", {}), "ArgumentException"));
}

TEST_F(PropertyBlockBindingsTest, QueuedDrawsClampTheSubMeshAndLayerAndTakeTheBlock) {
    // A value out of range falls back to 0, not to the nearest bound: sub-mesh 7 becomes 0 though
    // 1 is the last one, and layer 40 becomes 0. Layer 3 with sub-mesh 1 passes through unchanged.
    const struct {
        int32_t layer, subMesh, wantLayer, wantSubMesh;
    } cases[] = {{3, 1, 3, 1}, {3, 7, 3, 0}, {40, 0, 0, 0}, {-2, -1, 0, 0}};
    int32_t index = 0;
    for (const auto& c : cases) {
        call("Blocks", "Queue", {getOrCreateScriptWrapper(mesh), getOrCreateScriptWrapper(material),
                                 getOrCreateScriptWrapper(camera), c.layer, c.subMesh, int32_t(0)});
        // The queue is not cleared between cases, so it grows by one each time. The assertion
        // stops the test before queued() could read past the end.
        ASSERT_EQ(camera->queuedDrawCount(0), index + 1) << c.layer;
        StandaloneMeshDraw* draw = queued(index++);
        EXPECT_EQ(draw->getLayer(), c.wantLayer) << c.layer;
        EXPECT_EQ(draw->subMesh(), c.wantSubMesh) << c.subMesh;
        EXPECT_EQ(draw->material(), material->getInstanceId());
        const PropertyTable* properties = draw->ownedProperties();
        ASSERT_NE(properties, nullptr);
        // The index is that of a found entry, so 0 counts as success. The table is the draw's own,
        // reached through the draw and not through the script's block.
        EXPECT_GE(properties->findFloatIndex(5), 0);
    }
}

TEST_F(PropertyBlockBindingsTest, AProbeAnchorAndLightProbesSetTheDrawsUsage) {
    call("Blocks", "Queue", {getOrCreateScriptWrapper(mesh), getOrCreateScriptWrapper(material),
                             getOrCreateScriptWrapper(camera), int32_t(0), int32_t(0), int32_t(4242)});
    ASSERT_EQ(camera->queuedDrawCount(0), 1);
    const StandaloneMeshDrawInfo* info = queued(0)->drawInfo();
    ASSERT_NE(info, nullptr);
    // Both settings are packed into one flags word. Masking and then shifting brings each down to
    // a small number that can be compared whatever bits it occupies.
    EXPECT_EQ((info->renderData.renderFlags & kRenderFlagReflectionProbeMask) >> kRenderFlagReflectionProbeShift, 3u);
    EXPECT_EQ((info->renderData.renderFlags & kRenderFlagLightProbeMask) >> kRenderFlagLightProbeShift, 1u);
    // 4242 is a plain number from the test, not the id of an object made here, so the draw has to
    // carry it through as given.
    EXPECT_EQ(info->probeAnchor.instanceId, 4242);
}

// The instanced queued draw reads `count` matrices from the array: a count
// past its end is refused before anything is read or queued.
TEST_F(PropertyBlockBindingsTest, AnInstanceCountAboveTheArraysLengthRaises) {
    // The count may equal the length (3 of 3) or be smaller (2 of 5), but 4 of 3, 1 of 0 and -1
    // raise. A count of 0 is the quiet case: nothing is raised and nothing is queued.
    const struct {
        int32_t length, count;
        const char* raised;
        int32_t queued;
    } cases[] = {{3, 4, "ArgumentException", 0}, {0, 1, "ArgumentException", 0}, {3, -1, "ArgumentException", 0},
                 {3, 3, "none", 1}, {5, 2, "none", 1}, {3, 0, "none", 0}};
    for (const auto& c : cases) {
        // Clearing here makes the count below belong to this case alone.
        camera->clearQueuedDraws(0);
        const std::string seen = text("Blocks", "Instanced", {getOrCreateScriptWrapper(mesh),
                                                               getOrCreateScriptWrapper(material),
                                                               getOrCreateScriptWrapper(camera), c.length, c.count});
        EXPECT_TRUE(startsWith(seen, c.raised)) << c.length << " " << c.count << ": " << seen;
        EXPECT_EQ(camera->queuedDrawCount(0), c.queued) << c.length << " " << c.count;
    }
}

TEST_F(PropertyBlockBindingsTest, AnInstancedDrawTakesItsSubMeshWithinTheMesh) {
    // Same rule as for single draws: 1 is the last sub-mesh and is kept, while 7 and -1 both fall
    // back to 0.
    for (const auto& [subMesh, drawn] : {std::pair{1, 1}, std::pair{7, 0}, std::pair{-1, 0}}) {
        camera->clearQueuedDraws(0);
        EXPECT_EQ(text("Blocks", "InstancedSubMesh", {getOrCreateScriptWrapper(mesh), getOrCreateScriptWrapper(material),
                                                      getOrCreateScriptWrapper(camera), int32_t(2), int32_t(2), subMesh}),
                  "none");
        ASSERT_EQ(camera->queuedDrawCount(0), 1) << subMesh;
        const RendererDrawInfo* info = camera->queuedDraws(0)[0].request->queuedDrawInfo();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->getSubmeshForMaterial(0), drawn) << subMesh;
    }
}

TEST_F(PropertyBlockBindingsTest, RandomWriteIndexesStayBelowTheDevicesTargetCount) {
    // With four targets the valid indexes are 0 to 3, so the table tries both ends and the first
    // value beyond each.
    getGpuCaps()->maxRandomWriteTargets = 4;
    const struct {
        int32_t index;
        const char* raised;
    } cases[] = {{-1, "IndexOutOfRangeException"}, {4, "IndexOutOfRangeException"}, {0, "none"}, {3, "none"}};
    for (const auto& c : cases) {
        // The record is emptied for each case, so a refused index must leave it empty: the check
        // has to come before the device is called.
        recorder->randomWrites.clear();
        const std::string seen = text("Blocks", "RandomWrite", {c.index});
        EXPECT_TRUE(startsWith(seen, c.raised)) << c.index << ": " << seen;
        const bool bound = std::string(c.raised) == "none";
        EXPECT_EQ(recorder->randomWrites.size(), bound ? 1u : 0u) << c.index;
        if (bound) {
            EXPECT_EQ(recorder->randomWrites[0], (std::vector<int32_t>{c.index, 0}));
        }
    }
    EXPECT_NE(text("Blocks", "RandomWrite", {int32_t(4)}).find("4"), std::string::npos) << "the message quotes the limit";
}

TEST_F(PropertyBlockBindingsTest, RandomWriteBuffersCheckTheIndexAndTheBufferAndResetTheCounter) {
    getGpuCaps()->maxRandomWriteTargets = 2;
    GpuBuffer buffer(4, 16, kGpuBufferCounterKinds);
    // The buffer's own id is set aside while 77 takes its place, a value easy to recognise in the
    // recorded calls. It must be put back before the release, which would otherwise work with the
    // wrong id.
    const uint32_t madeId = buffer.bufferId;
    buffer.bufferId = 77;
    const std::string address = addressOf(&buffer);
    // The buffer travels as text: an address, "null" or "0", and the last two both raise. The
    // table keeps pointers into the address string, which therefore has to outlive it. With
    // keepCounter 0 the counter is reset once, with 1 it is left alone.
    const struct {
        int32_t index;
        const char* buffer;
        int32_t keepCounter;
        const char* raised;
        int32_t resets;
    } cases[] = {{2, address.c_str(), 0, "IndexOutOfRangeException", 0},
                 {-1, address.c_str(), 0, "IndexOutOfRangeException", 0},
                 {1, "null", 0, "NullReferenceException", 0},
                 {1, "0", 0, "NullReferenceException", 0},
                 {1, address.c_str(), 0, "none", 1},
                 {0, address.c_str(), 1, "none", 0}};
    for (const auto& c : cases) {
        recorder->randomWriteBuffers.clear();
        recorder->counterResets.clear();
        const std::string seen = text("Blocks", "RandomWriteBuffer", {c.index, c.buffer, c.keepCounter});
        EXPECT_TRUE(startsWith(seen, c.raised)) << c.index << " " << c.buffer << ": " << seen;
        const bool bound = std::string(c.raised) == "none";
        EXPECT_EQ(recorder->randomWriteBuffers.size(), bound ? 1u : 0u) << c.index;
        if (bound) {
            EXPECT_EQ(recorder->randomWriteBuffers[0], (std::vector<int32_t>{c.index, 77}));
        }
        EXPECT_EQ(int32_t(recorder->counterResets.size()), c.resets) << c.index << " " << c.keepCounter;
    }
    buffer.bufferId = madeId;
    buffer.release();
}

TEST_F(PropertyBlockBindingsTest, AnIndirectDrawWithoutABufferReportsWithoutRaising) {
    ReportCapture reports;
    EXPECT_EQ(text("Blocks", "IndirectWithoutBuffer", {}), "none|none");
    // Two calls gave "none" above, and two reports were made: the problem is reported on every
    // call, not just the first.
    EXPECT_EQ(reports.count(), 2u);
    EXPECT_TRUE(reports.contains("argument buffer is null"));
}

// A null mesh raises before the device changes: the view matrix stays as it
// was, not at the current camera's.
TEST_F(PropertyBlockBindingsTest, DrawingANullMeshNowRaisesBeforeTheViewChanges) {
    camera->getEntity()->getTransform()->setLocalPosition(Vector3(1.0f, 2.0f, 3.0f));
    getCameraManager()->setCurrentCamera(camera);
    Matrix4x4 view = Matrix4x4::identity();
    // The 5 is a marker. An unrotated camera at (1, 2, 3) would give a view translation of -1 in
    // element 12 and -2 in element 13, so finding 0 and 5 afterwards shows the matrix was not
    // replaced.
    view.m[13] = 5.0f;
    recorder->setViewMatrix(&view);
    EXPECT_TRUE(startsWith(text("Blocks", "DrawNullMesh", {}), "NullReferenceException"));
    EXPECT_EQ(recorder->getViewMatrix()->m[13], 5.0f);
    EXPECT_EQ(recorder->getViewMatrix()->m[12], 0.0f);
    // The manager must not keep pointing at this test's camera once the test is over.
    getCameraManager()->setCurrentCamera(nullptr);
}

TEST_F(PropertyBlockBindingsTest, TheIntegerSettingIsClampedAndANullCommandListRaises) {
    // The range is -1 to 10: 20 comes out as 10, -5 as -1, and 3 is unchanged. The recorder lists
    // them in call order.
    for (int32_t value : {20, -5, 3}) call("Blocks", "IntegerSetting", {value});
    EXPECT_EQ(recorder->integerSettings, (std::vector<int32_t>{10, -1, 3}));
    EXPECT_TRUE(startsWith(text("Blocks", "ExecuteNull", {}), "NullReferenceException"));
}

// A card fills a block with what the engine gives for the same camera.
TEST_F(PropertyBlockBindingsTest, ACardFillsABlockForACameraAsTheEngineDoesAndNullsRaise) {
    camera->getEntity()->getTransform()->setLocalPosition(Vector3(3.0f, 1.0f, -7.0f));
    ScriptObject* block = call("Blocks", "FillCard", {2.5f, 4.0f, getOrCreateScriptWrapper(camera)});
    auto* filled = static_cast<PropertyTable*>(scriptWrapperNativePointer(block));
    ASSERT_NE(filled, nullptr);
    auto* card = static_cast<BillboardCardAsset*>(
        createObjectOfClass(BillboardCardAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    // The defaults are set before the size, since resetting afterwards would undo the 2.5 and 4
    // that match the script's card.
    card->resetToDefaults();
    card->setCardWidth(2.5f);
    card->setCardHeight(4.0f);
    PropertyTable expected(kMemDefault);
    card->fillProperties(expected, camera->getWorldToCameraMatrix(), camera->getPosition());
    destroyObject(card);
    // The hashes stand for the whole tables: one covers the values, the other how they are laid
    // out, so both must agree.
    EXPECT_EQ(filled->valueHash, expected.valueHash);
    EXPECT_EQ(filled->layoutHash, expected.layoutHash);
    EXPECT_EQ(text("Blocks", "FillCardNulls", {getOrCreateScriptWrapper(camera)}),
              "NullReferenceException: |NullReferenceException: The property block to fill with the card's values "
              "is null");
}

// Immediate lights: the non-null lights become the device's vertex lights.
TEST_F(PropertyBlockBindingsTest, ImmediateLightsSkipNullElementsAndANullArrayRaises) {
    LightComponent* a = makeLight("first");
    LightComponent* b = makeLight("second");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(getCurrentGraphicsDevice(), recorder);
    // The process the player runs has the global shader state; this test's process makes it here.
    if (getShaderPassContext() == nullptr) createShaderPassContext();
    // No count can be -1, so reading 2 at the end proves that the script's call wrote it, one for
    // each light passed in.
    recorder->builtinValues().vectors[kBuiltinVectorVertexLightCount][0] = -1.0f;
    EXPECT_EQ(text("Blocks", "ImmediateLights", {getOrCreateScriptWrapper(a), getOrCreateScriptWrapper(b)}),
              "ArgumentNullException: Value cannot be null.\nParameter name: lights");
    EXPECT_EQ(recorder->builtinValues().vectors[kBuiltinVectorVertexLightCount][0], 2.0f);
}

}  // namespace
}  // namespace engine::test
