// Sprite renderers: their flags, sprite links and shader values, node data,
// the multi-material refusal and the animation binding.

#include <gtest/gtest.h>

#include <vector>

#include "core/services/ServiceSlots.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "renderers/RendererTestFixture.h"
#include "renderers/sprites/SpriteQuadRenderer.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Exercises a sprite renderer from creation through sprite assignment to the node data it hands to
// drawing. The fixture's two helpers give a finished sprite and an attached renderer, which the
// tests join by passing the sprite's instance id to setSprite. From there they watch shared state:
// the link kept on both sides, the reference count on the sprite's geometry, and the process-wide
// animation binding, which depends on the installed mesh module. A test that changes the module
// slot has to put it back before it returns.
class SpriteQuadRendererTest : public RendererTest {
protected:
    // The order is create, initialize, finish: the tests read the sprite's geometry record right
    // after this returns. Each caller here passes a null texture, so nothing in these tests
    // depends on texture contents.
    SpriteAsset* makeSprite(TextureBase* texture) {
        auto* sprite = static_cast<SpriteAsset*>(
            createObjectOfClass(SpriteAsset::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        const float rect[4] = {0, 0, 32, 16};
        const float pivot[2] = {0.5f, 0.5f};
        const float border[4] = {};
        sprite->initialize(texture, rect, pivot, 16.0f, 0, 0, border, kScriptSpriteTolerance, false, nullptr);
        sprite->finishSetup(4);
        return sprite;
    }
    // Defaults are set before the component joins the entity, so the entity never sees a renderer
    // with unset fields.
    SpriteQuadRenderer* addSpriteRenderer(GameEntity* entity) {
        auto* renderer = make<SpriteQuadRenderer>(*SpriteQuadRenderer::staticDescriptor());
        renderer->resetToDefaults();
        entity->addComponent(renderer);
        return renderer;
    }
};

TEST_F(SpriteQuadRendererTest, ANewRendererIsOfKindThreeWithTheStoredOptionsCleared) {
    SpriteQuadRenderer* renderer = addSpriteRenderer(entityNamed("sprite"));
    EXPECT_EQ(renderer->renderData.rendererKind(), kRendererKindSpriteQuad);
    // The mask covers bits 6 to 8 (0x1C0) and bits 14 to 17 (0x3C000); other flag bits may be set
    // without failing the test.
    EXPECT_EQ(renderer->renderData.renderFlags & (0x7u << 6 | 0xFu << 14), 0u);
    EXPECT_EQ(renderer->getMaterialCount(), 1);
    EXPECT_EQ(renderer->color()[3], 1.0f);
}

TEST_F(SpriteQuadRendererTest, TheSpriteLinkFollowsTheReferenceAndTheSpritesLife) {
    SpriteAsset* sprite = makeSprite(nullptr);
    SpriteQuadRenderer* renderer = addSpriteRenderer(entityNamed("sprite"));
    renderer->setSprite(sprite->getInstanceId());
    EXPECT_EQ(renderer->cachedSprite(), sprite);
    // The link is kept on both sides: the renderer caches the sprite pointer and the sprite counts
    // the renderer.
    EXPECT_EQ(sprite->linkedRendererCount(), 1);
    PropertyTable* table = renderer->propertyOverrides();
    ASSERT_NE(table, nullptr);
    // The same sprite again leaves the shader values alone.
    renderer->setSprite(sprite->getInstanceId());
    // Compares addresses, so a setter that dropped the table and built another for an unchanged
    // sprite would be noticed.
    EXPECT_EQ(renderer->propertyOverrides(), table);

    // Bounds: 32 x 16 pixels at 16 a unit about the centre; mirrored about the pivot.
    AABB box = renderer->computeLocalBounds();
    // Extents are half sizes: 32 / 16 = 2 units wide gives 1, and 16 / 16 = 1 unit high gives 0.5.
    EXPECT_FLOAT_EQ(box.extent.x, 1.0f);
    EXPECT_FLOAT_EQ(box.extent.y, 0.5f);

    // Breaks the link from the sprite's side; the renderer's cached pointer has to become null
    // with it, or it would outlive the sprite.
    sprite->detachRenderers();
    EXPECT_EQ(renderer->cachedSprite(), nullptr);
    EXPECT_EQ(sprite->linkedRendererCount(), 0);
}

TEST_F(SpriteQuadRendererTest, NodeDataHoldsAReferenceOnlyOnDrawableGeometry) {
    SpriteAsset* sprite = makeSprite(nullptr);
    SpriteQuadRenderer* renderer = addSpriteRenderer(entityNamed("sprite"));
    renderer->setSprite(sprite->getInstanceId());
    const float tint[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    renderer->setColor(tint);
    renderer->setMirror(true, false);
    SpriteGeometryData* geometry = sprite->getRenderDataRecord().geometry;
    SpriteNodeData data;
    renderer->writeNodeData(data);
    EXPECT_EQ(data.geometry, geometry);
    // One reference belongs to the sprite and one to the node data just written; releasing the
    // node below takes the count back to 1.
    EXPECT_EQ(geometry->referenceCount(), 2);
    EXPECT_EQ(data.mirrorX, 1);
    // A mirrored axis is stored as 1, and the tint arrives unchanged; 0.25 is exact in binary, so
    // plain equality is enough.
    EXPECT_EQ(data.color[1], 0.25f);
    RenderNode node;
    node.drawData = &data;
    // The release function takes a node array and an index and reaches the geometry through
    // drawData, so a lone node is passed as index 0.
    releaseSpriteNode(&node, 0);
    EXPECT_EQ(geometry->referenceCount(), 1);

    // A sprite without indices gives no geometry.
    const Vector2 none[1] = {{0, 0}};
    // One point and no indices is accepted as geometry, yet there is nothing to draw. The node
    // data then stays null and holds no reference, so no release follows.
    ASSERT_TRUE(sprite->setGeometry(none, 1, nullptr, 0));
    SpriteNodeData empty;
    renderer->writeNodeData(empty);
    EXPECT_EQ(empty.geometry, nullptr);
}

TEST_F(SpriteQuadRendererTest, ARendererWithSeveralMaterialsIsRefusedWithAWarning) {
    SpriteAsset* sprite = makeSprite(nullptr);
    // The entity's name doubles as the text looked for in the warning, which shows that the
    // message names the entity at fault.
    SpriteQuadRenderer* renderer = addSpriteRenderer(entityNamed("two materials"));
    renderer->setSprite(sprite->getInstanceId());
    renderer->setMaterialCount(2);
    RenderItemQueue queue(kMemFrame);
    RenderNodeFillRequest request;
    request.drawInfo = renderer;
    // Has to exist before addRenderNode runs, since the warning is reported during that call.
    ReportCapture capture;
    EXPECT_EQ(renderer->addRenderNode(queue, request), -1);
    EXPECT_TRUE(capture.contains("two materials"));
}

// A mesh module that only records what is registered with it, so the test can count the calls and
// compare the binder pointer.
class BindingModule final : public MeshModuleInterface {
public:
    // Keeps the bare pointer without owning the binder; releaseSpriteAnimationBinding ends the
    // binding's life.
    void registerPropertyBinder(int32_t classId, int32_t kind, PropertyBinder* binder) override {
        registered.push_back({classId, kind, binder});
    }
    struct Entry {
        int32_t classId;
        int32_t kind;
        PropertyBinder* binder;
    };
    std::vector<Entry> registered;
};

TEST_F(SpriteQuadRendererTest, TheAnimationBindingExistsOnlyWithTheModuleAndSwapsSprites) {
    // The binding is process-wide, so any earlier one is dropped first to start from a known
    // state.
    releaseSpriteAnimationBinding();
    createSpriteAnimationBinding();
    EXPECT_EQ(spriteAnimationBinding(), nullptr);
    BindingModule module;
    setMeshModuleInterface(&module);
    createSpriteAnimationBinding();
    // A second call with the binding already present must not register again; the size check of 1
    // depends on it.
    createSpriteAnimationBinding();
    ASSERT_EQ(module.registered.size(), 1u);
    EXPECT_EQ(module.registered[0].classId, kClassIdSpriteQuadRenderer);
    EXPECT_EQ(module.registered[0].kind, 23);
    SpriteAnimationBinding* binding = spriteAnimationBinding();
    ASSERT_EQ(module.registered[0].binder, binding);
    EXPECT_EQ(binding->getTargetClassId(), kClassIdSpriteAsset);

    PropertyBinding bound;
    // The right name with a false second argument is refused, then a wrong name with true; a match
    // needs both and fills in the binding's index.
    EXPECT_FALSE(binding->matchesAttribute(SpriteAnimationBinding::kAttributeName, false, &bound));
    EXPECT_FALSE(binding->matchesAttribute("color", true, &bound));
    ASSERT_TRUE(binding->matchesAttribute(SpriteAnimationBinding::kAttributeName, true, &bound));
    EXPECT_EQ(bound.index, 0);

    SpriteAsset* sprite = makeSprite(nullptr);
    SpriteQuadRenderer* renderer = addSpriteRenderer(entityNamed("animated"));
    // The target is stored as the reflected base, and the cast selects that base part of the
    // renderer explicitly.
    bound.target = static_cast<ReflectedObject*>(renderer);
    binding->setValue(bound, sprite->getInstanceId());
    EXPECT_EQ(renderer->cachedSprite(), sprite);
    EXPECT_EQ(binding->getValue(bound), sprite->getInstanceId());

    // The binding goes while the module is still installed, and the slot is emptied before the
    // local module is destroyed at the end of the test.
    releaseSpriteAnimationBinding();
    setMeshModuleInterface(nullptr);
    EXPECT_EQ(spriteAnimationBinding(), nullptr);
}

}  // namespace
}  // namespace engine::test
