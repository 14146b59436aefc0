// Draw commands through real material passes: the materials' fixture shader
// has two passes ("Base" and "Outline").

#include <gtest/gtest.h>

#include <algorithm>

#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/materials/MaterialTestSupport.h"
#include "gfx/device/shaders/GpuProgram.h"
#include "gfx/device/shaders/InstancedDrawing.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "lighting/TextureBlits.h"
#include "math/Matrix4x4.h"
#include "render/commands/RenderCommandList.h"
#include "renderers/RenderNodeDrawing.h"
#include "renderers/RendererClasses.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Adds a command list to the material fixture and a helper that replays it and counts the passes
// applied.
class RenderCommandDrawTest : public MaterialTest {
protected:
    void SetUp() override {
        // SetUp runs for each test, but the renderer classes are registered once per process, so a
        // static flag guards the call.
        static bool added = false;
        if (!added) addRendererClassRegistrations();
        added = true;
        MaterialTest::SetUp();
        device_->recording = false;  // every application reaches the device
        clearReportOnce();
        list = RenderCommandList::create(kMemScriptCommandLists);
        list->setName("draws");
    }
    void TearDown() override {
        // The list can hold shared material data, so it lets go of it before the material fixture
        // is taken down.
        list->releaseTemporaries();
        list->releaseReference();
        clearReportOnce();
        MaterialTest::TearDown();
    }

    // The number of passes the replay applied.
    int32_t replayAndCountPasses() {
        // Old calls are dropped first, so the count covers this replay alone. The device logs
        // "programs" when a pass is applied, and these entries are counted. The return value of
        // execute is kept in drawn.
        device_->calls.clear();
        RenderItemQueue queue(kMemRenderRecords);
        list->prepare(*getShaderPassContext(), queue);
        drawn = list->execute(*getShaderPassContext(), queue);
        return static_cast<int32_t>(std::count(device_->calls.begin(), device_->calls.end(), "programs"));
    }

    RenderCommandList* list = nullptr;
    // The number of draw commands that drew in the last replay. A command that applies two passes
    // counts once.
    int32_t drawn = 0;
};

TEST_F(RenderCommandDrawTest, PassMinusOneDrawsEveryPassAndAnIndexPastTheEndReports) {
    MaterialAsset* material = makeMaterial(shader_);
    const Matrix4x4 matrix = Matrix4x4::identity();
    struct Case {
        int32_t pass;
        int32_t applied;
        bool reported;
    };
    // The shader has passes 0 and 1. The value -1 selects both, 1 selects the second, and 2 and -2
    // are out of range, so -1 is the one negative value with a meaning.
    for (const Case& c : {Case{-1, 2, false}, Case{1, 1, false}, Case{2, 0, true}, Case{-2, 0, true}}) {
        // Without this the commands of the earlier cases would be replayed again and add to the
        // count.
        list->clear();
        list->drawProcedural(matrix, material, c.pass, 0, 3, 1, nullptr);
        // A new capture for each case keeps a report from an earlier one from satisfying this
        // check.
        ReportCapture capture;
        EXPECT_EQ(replayAndCountPasses(), c.applied) << c.pass;
        EXPECT_EQ(drawn, c.applied > 0 ? 1 : 0);
        EXPECT_EQ(capture.contains("which has 2 passes"), c.reported) << c.pass;
        list->releaseTemporaries();
    }
}

TEST_F(RenderCommandDrawTest, ADrawHoldsItsMaterialUntilTheTemporariesGo) {
    MaterialAsset* material = makeMaterial(shader_);
    const Matrix4x4 matrix = Matrix4x4::identity();
    list->drawProcedural(matrix, material, 0, 0, 3, 1, nullptr);
    list->drawProceduralIndirect(matrix, material, 0, 0, 5, 0, nullptr);
    list->drawProcedural(matrix, nullptr, 0, 0, 3, 1, nullptr);  // no material: skipped
    EXPECT_EQ(replayAndCountPasses(), 2);
    EXPECT_EQ(drawn, 2);
    // Both draws use the same material, yet each holds the shared data for itself, so the count is
    // 2 and not 1.
    EXPECT_EQ(list->heldSharedDataCount(), 2);
    list->releaseTemporaries();
    EXPECT_EQ(list->heldSharedDataCount(), 0);
}

TEST_F(RenderCommandDrawTest, ADestroyedMaterialDrawsNothing) {
    MaterialAsset* material = makeMaterial(shader_);
    const Matrix4x4 matrix = Matrix4x4::identity();
    list->drawProcedural(matrix, material, -1, 0, 3, 1, nullptr);
    // The material goes away between recording and replay, so the replay has to cope with a draw
    // whose material no longer exists.
    destroyObjectIgnoringFiles(material);
    EXPECT_EQ(replayAndCountPasses(), 0);
    EXPECT_EQ(drawn, 0);
}

// What the item's draw callback saw: the submesh and the instancing keyword.
std::vector<std::string>& itemDraws() {
    // The draw callback is a plain function pointer, so its notes are kept in a static list that
    // the test clears before use.
    static std::vector<std::string> draws;
    return draws;
}

// Replaces an item's real draw callback. It reads the instancing keyword at the moment of the
// draw, since the keyword may be switched off again afterwards, and returns true to report a
// successful draw.
bool recordItemDraw(const RenderNode*, int32_t index, const uint32_t*, int32_t submesh) {
    const bool instanced = getShaderPassContext()->keywords.isEnabled(kKeywordInstancing);
    itemDraws().push_back("item " + std::to_string(index) + " submesh " + std::to_string(submesh) +
                          (instanced ? " instanced" : ""));
    return true;
}

TEST_F(RenderCommandDrawTest, MeshDrawsCallTheirItemOncePerPassAndInstancedOnesAddTheInstancingKeyword) {
    MaterialAsset* material = makeMaterial(shader_);
    auto* mesh = static_cast<MeshAsset*>(
        createObjectOfClass(MeshAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    ASSERT_NE(mesh, nullptr);
    Matrix4x4 matrix = Matrix4x4::identity();
    // Marks the matrix with a value that can be recognised in the queued item, and whose absence
    // from the device's world matrix is checked after the replay.
    matrix.m[13] = 2.0f;
    list->drawMesh(matrix, mesh, material, 3, -1, nullptr);
    list->drawMeshInstanced(mesh, 1, material, 0, matrix.m, 1, nullptr);
    ReportCapture capture;
    RenderItemQueue queue(kMemRenderRecords);
    ShaderPassContext& context = *getShaderPassContext();
    // Prepare and execute are called separately here, because the callbacks are swapped in between
    // them.
    list->prepare(context, queue);
    ASSERT_EQ(queue.nodeCount(), 2);
    EXPECT_EQ(queue.node(0).renderData.localToWorld.m[13], 2.0f);
    // A mesh item draws its record; an instanced one holds its geometry and is
    // drawn from the list's instance table, never through a callback.
    EXPECT_EQ(queue.node(0).drawCallback, &drawMeshRenderNode);
    EXPECT_NE(queue.node(0).drawData, nullptr);
    EXPECT_EQ(queue.node(1).drawCallback, nullptr);
    EXPECT_NE(queue.node(1).drawData, nullptr);
    queue.node(0).drawCallback = &recordItemDraw;
    // The instanced item gets the recorder as well, so that a wrong call through its callback
    // would show up in the list.
    queue.node(1).drawCallback = &recordItemDraw;
    itemDraws().clear();
    // Both commands count as executed, although the instanced one ends up drawing no instances.
    EXPECT_EQ(list->execute(context, queue), 2);
    // Pass -1 covers the shader's two passes, hence two equal entries for item 0. Item 1 is
    // absent, and neither entry carries the instanced mark.
    const std::vector<std::string> expected = {"item 0 submesh 3", "item 0 submesh 3"};
    EXPECT_EQ(itemDraws(), expected);
    // The fixture's programs declare no instance arrays: reported, nothing drawn.
    EXPECT_TRUE(capture.contains("declare no instance arrays"));
    EXPECT_TRUE(device_->drawnInstances.empty());
    EXPECT_FALSE(context.keywords.isEnabled(kKeywordInstancing));
    EXPECT_EQ(device_->getWorldMatrix()->m[13], 0.0f);  // put back
}

// The matrix flag sets two fields together: 4 or 1 before the columns, and 1 or 0 after them. An
// array of 4 matrices with 4 columns becomes {id, 0, 4, 0, 4, 4, 1, 0}.
ValueParameter instanceArray(PropertyNameId id, int32_t arraySize, int32_t columns, bool matrix) {
    return ValueParameter{id, 0, arraySize, 0, uint8_t(matrix ? 4 : 1), uint8_t(columns), uint8_t(matrix ? 1 : 0), 0};
}

TEST_F(RenderCommandDrawTest, AnInstancedMeshDrawsItsMatricesInDrawsOfTheProgramsMaximum) {
    // This test draws real geometry, so it needs vertex declarations and the predefined layouts.
    // It destroys the cache again at its end.
    VertexDeclarationCache::createIfMissing();
    rebuildPredefinedVertexLayouts();
    MaterialAsset* material = makeMaterial(shader_);
    auto* mesh = static_cast<MeshAsset*>(
        createObjectOfClass(MeshAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    ASSERT_NE(mesh, nullptr);
    const Vector3 positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->setVertices(positions, 3);
    const uint16_t triangle[3] = {0, 1, 2};
    ASSERT_TRUE(mesh->setIndices16(triangle, 3, 0, kTopologyTriangles, true));

    // The variant the instancing keyword picks gets arrays of 4 matrices and their inverses.
    ShaderPassContext& context = *getShaderPassContext();
    // Taken just to apply the pass once below, and released again as soon as the programs are
    // known.
    MaterialSharedData* shared = material->acquireSharedData();
    ASSERT_NE(shared, nullptr);
    GpuProgram* programs[kProgramStageCount] = {};
    // The keyword is on while the pass is applied, so that programs receives the instancing
    // variant. It is switched off again before the replay, which has to turn it on for itself.
    context.keywords.enable(kKeywordInstancing);
    const SubShaderRuntime* subShader = shader_->runtimeData()->activeSubShaderRuntime();
    ASSERT_NE(shared->applyPassCached(context, shader_, subShader->passes[0], 0, false, nullptr, programs), nullptr);
    context.keywords.disable(kKeywordInstancing);
    shared->release(kMemRefCountedData);
    ASSERT_NE(programs[1], nullptr);
    ConstantBufferParameter instancing;
    instancing.kind = kConstantBufferEngineFilled;
    instancing.values.push_back(instanceArray(instanceObjectToWorldId(), 4, 4, true));
    instancing.values.push_back(instanceArray(instanceWorldToObjectId(), 4, 4, true));
    // This changes the shader's own program in place, not a copy, so the replay meets the arrays,
    // and the test has to remove them afterwards.
    programs[1]->parameters->constantBuffers().push_back(instancing);

    Matrix4x4 matrices[10];
    for (int32_t i = 0; i < 10; ++i) {
        matrices[i] = Matrix4x4::identity();
        matrices[i].m[12] = float(i);
    }
    list->drawMeshInstanced(mesh, 0, material, 0, matrices[0].m, 10, nullptr);
    // Forgets earlier draws, so that the list below holds just those of this replay.
    device_->drawnInstances.clear();
    EXPECT_EQ(replayAndCountPasses(), 1);
    EXPECT_EQ(drawn, 1);
    // The arrays hold 4 matrices, so 10 instances are split into 4, 4 and 2. They still make up
    // one applied pass and one draw command.
    EXPECT_EQ(device_->drawnInstances, (std::vector<int32_t>{4, 4, 2}));
    // Each draw has a table of its own range (the list's table never reaches the device).
    ASSERT_EQ(device_->drawnOverrides.size(), 3u);
    for (const PropertyTable* table : device_->drawnOverrides) EXPECT_NE(table, nullptr);
    EXPECT_FALSE(context.keywords.isEnabled(kKeywordInstancing));
    // Takes the added arrays away from the program. The list then releases what it holds before
    // the mesh and the vertex declaration cache are destroyed.
    programs[1]->parameters->constantBuffers().clear();
    list->releaseTemporaries();
    destroyObjectIgnoringFiles(mesh);
    VertexDeclarationCache::destroy();
}

// Notes which blit a list asks for.
class BlitLog final : public TextureBlits {
public:
    void blitToRenderTarget(ShaderPassContext&, TextureBase*, TextureBase*) override { calls.push_back("copy"); }
    // The words "with data" appear when both the shared data and the shader were passed, so a
    // missing one changes the logged text.
    void blitWithMaterial(ShaderPassContext&, TextureBase*, TextureBase*, MaterialSharedData* sharedData, int32_t,
                          ShaderAsset* shader, int32_t pass, int32_t flags) override {
        calls.push_back("material pass " + std::to_string(pass) + " flags " + std::to_string(flags) +
                        (sharedData != nullptr && shader != nullptr ? " with data" : ""));
    }
    std::vector<std::string> calls;
};

TEST_F(RenderCommandDrawTest, ABlitWithAMaterialDrawsThroughItsPassAndOneWithoutCopies) {
    BlitLog blits;
    installTextureBlits(&blits);
    MaterialAsset* material = makeMaterial(shader_);
    const RenderTargetIdentifier cameraTarget{kTargetCameraTarget, kNoPropertyId, 0};
    list->blit(cameraTarget, cameraTarget, material, 1);
    list->blit(cameraTarget, cameraTarget, nullptr, 0);
    replayAndCountPasses();
    // Removed before the ASSERT, which leaves the function on failure and would otherwise keep a
    // pointer to the destroyed local blitter installed.
    installTextureBlits(nullptr);
    ASSERT_EQ(blits.calls.size(), 2u);
    EXPECT_EQ(blits.calls[0], "material pass 1 flags 1 with data");  // no source: no source-texture flag
    EXPECT_EQ(blits.calls[1], "copy");
    // The blit with a material holds its shared data, while the plain copy has none to hold.
    EXPECT_EQ(list->heldSharedDataCount(), 1);
}

}  // namespace
}  // namespace engine::test
