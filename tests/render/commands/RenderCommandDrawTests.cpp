// Draw commands through real material passes: the materials' fixture shader
// has two passes ("Base" and "Outline").

#include <gtest/gtest.h>

#include <algorithm>

#include "gfx/device/materials/MaterialTestSupport.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/MeshClasses.h"
#include "gfx/meshes/renderers/RenderNodeDrawing.h"
#include "render/nodes/RenderNode.h"
#include "lighting/TextureBlits.h"
#include "math/Matrix4x4.h"
#include "render/commands/RenderCommandList.h"
#include "render/nodes/RenderItemQueue.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class RenderCommandDrawTest : public MaterialTest {
protected:
    void SetUp() override {
        static bool added = false;
        if (!added) addMeshClassRegistrations();
        added = true;
        MaterialTest::SetUp();
        device_->recording = false;  // every application reaches the device
        clearReportOnce();
        list = RenderCommandList::create(kMemScriptCommandLists);
        list->setName("draws");
    }
    void TearDown() override {
        list->releaseTemporaries();
        list->releaseReference();
        clearReportOnce();
        MaterialTest::TearDown();
    }

    // The number of passes the replay applied.
    int32_t replayAndCountPasses() {
        device_->calls.clear();
        RenderItemQueue queue(kMemRenderRecords);
        list->prepare(*getShaderPassContext(), queue);
        drawn = list->execute(*getShaderPassContext(), queue);
        return static_cast<int32_t>(std::count(device_->calls.begin(), device_->calls.end(), "programs"));
    }

    RenderCommandList* list = nullptr;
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
    for (const Case& c : {Case{-1, 2, false}, Case{1, 1, false}, Case{2, 0, true}, Case{-2, 0, true}}) {
        list->clear();
        list->drawProcedural(matrix, material, c.pass, 0, 3, 1, nullptr);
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
    EXPECT_EQ(list->heldSharedDataCount(), 2);
    list->releaseTemporaries();
    EXPECT_EQ(list->heldSharedDataCount(), 0);
}

TEST_F(RenderCommandDrawTest, ADestroyedMaterialDrawsNothing) {
    MaterialAsset* material = makeMaterial(shader_);
    const Matrix4x4 matrix = Matrix4x4::identity();
    list->drawProcedural(matrix, material, -1, 0, 3, 1, nullptr);
    destroyObjectIgnoringFiles(material);
    EXPECT_EQ(replayAndCountPasses(), 0);
    EXPECT_EQ(drawn, 0);
}

// What the item's draw callback saw: the submesh and the instancing keyword.
std::vector<std::string>& itemDraws() {
    static std::vector<std::string> draws;
    return draws;
}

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
    matrix.m[13] = 2.0f;
    list->drawMesh(matrix, mesh, material, 3, -1, nullptr);
    list->drawMeshInstanced(mesh, 1, material, 0, matrix.m, 1, nullptr);
    RenderItemQueue queue(kMemRenderRecords);
    ShaderPassContext& context = *getShaderPassContext();
    list->prepare(context, queue);
    ASSERT_EQ(queue.nodeCount(), 2);
    EXPECT_EQ(queue.node(0).renderData.localToWorld.m[13], 2.0f);
    // A mesh item draws its record; an instanced one holds its geometry until
    // instanced drawing gives it a callback. Recording callbacks stand in for both.
    EXPECT_EQ(queue.node(0).drawCallback, &drawMeshRenderNode);
    EXPECT_NE(queue.node(0).drawData, nullptr);
    EXPECT_EQ(queue.node(1).drawCallback, nullptr);
    EXPECT_NE(queue.node(1).drawData, nullptr);
    queue.node(0).drawCallback = &recordItemDraw;
    queue.node(1).drawCallback = &recordItemDraw;
    itemDraws().clear();
    EXPECT_EQ(list->execute(context, queue), 2);
    const std::vector<std::string> expected = {"item 0 submesh 3", "item 0 submesh 3", "item 1 submesh 1 instanced"};
    EXPECT_EQ(itemDraws(), expected);
    EXPECT_FALSE(context.keywords.isEnabled(kKeywordInstancing));
    EXPECT_EQ(device_->getWorldMatrix()->m[13], 0.0f);  // put back
}

// Notes which blit a list asks for.
class BlitLog final : public TextureBlits {
public:
    void blitToRenderTarget(ShaderPassContext&, TextureBase*, TextureBase*) override { calls.push_back("copy"); }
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
    installTextureBlits(nullptr);
    ASSERT_EQ(blits.calls.size(), 2u);
    EXPECT_EQ(blits.calls[0], "material pass 1 flags 1 with data");  // no source: no source-texture flag
    EXPECT_EQ(blits.calls[1], "copy");
    EXPECT_EQ(list->heldSharedDataCount(), 1);
}

}  // namespace
}  // namespace engine::test
