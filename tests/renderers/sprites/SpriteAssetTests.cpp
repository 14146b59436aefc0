// Sprite assets: the rectangle and tight meshes, texture coordinates in every
// packing mode, caller geometry and its refusals, the UV rectangles, bounds,
// copy-on-write geometry and the stored form.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/ReportedIds.h"
#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/images/TextureFormat.h"
#include "renderers/sprites/AlphaImages.h"
#include "renderers/sprites/SpriteAsset.h"
#include "renderers/sprites/SpriteAssetStore.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Builds sprites on textures and checks their meshes, texture coordinates, UV rectangles and
// bounds, then writes them to bytes and reads them back. quadSprite is the usual start: it creates
// a sprite, initializes it and finishes its setup, and its one rectangle is the source of most
// worked numbers below. Report captures are opened after the setup, so they count only what the
// step under test reports. The class registration is added once per process, because SetUp runs
// again for every test.
void registerSpriteClassesOnce() {
    static bool added = false;
    if (added) return;
    added = true;
    addClassRegistrationFunction(&registerSpriteAssetClass);
}

class SpriteAssetTest : public TextureFixture {
protected:
    void SetUp() override {
        // The registration function is added before the base SetUp runs, so it is already in place
        // when the fixture prepares its classes.
        registerSpriteClassesOnce();
        TextureFixture::SetUp();
    }

    // An image, when given, must hold width * height pixels, because that count goes with the
    // write. Without one no pixels are written, which is enough where only the size matters.
    FlatTexture* makeTexture(int32_t width, int32_t height, const AlphaImage* image = nullptr) {
        auto* texture = static_cast<FlatTexture*>(
            createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        texture->setName("sheet");
        // An ASSERT needs a function returning void, so a failure here is recorded and the helper
        // still returns the texture.
        EXPECT_TRUE(texture->create(width, height, kTexFormatRGBA32, 0, 1, 1, nullptr));
        if (image != nullptr)
            texture->writePixelsRgba32(0, reinterpret_cast<const Color32*>(image->data()), width * height);
        return texture;
    }

    // The sprite is not initialized yet, which makes it a blank target for the reading tests. Call
    // initialize before using it as a source.
    SpriteAsset* makeSprite() {
        return static_cast<SpriteAsset*>(
            createObjectOfClass(SpriteAsset::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    }

    // A rectangle sprite: rect {8, 4, 32, 16} of a 64 x 32 texture, pivot (0.25, 0.5), 2 pixels a unit.
    SpriteAsset* quadSprite(TextureBase* texture, int32_t meshType = 0) {
        SpriteAsset* sprite = makeSprite();
        // Rectangles are x, y, width and height, not two corners. Changing any of these numbers
        // changes expected values throughout the tests.
        const float rect[4] = {8, 4, 32, 16};
        const float pivot[2] = {0.25f, 0.5f};
        const float border[4] = {1, 2, 3, 4};
        sprite->initialize(texture, rect, pivot, 2.0f, 0, meshType, border, kScriptSpriteTolerance, false, nullptr);
        // After this step the texture coordinates are current and the dirty flag is clear,
        // provided the sprite has a texture.
        sprite->finishSetup(4);
        return sprite;
    }

    // Returns a copy, so positions taken before a change can still be compared after it.
    static std::vector<float> positions(const SpriteAsset& sprite) {
        std::vector<float> out;
        for (const SpriteVertex& v : sprite.getRenderDataRecord().geometry->vertices)
            out.insert(out.end(), {v.position.x, v.position.y, v.position.z});
        return out;
    }
    static std::vector<uint16_t> indices(const SpriteAsset& sprite) {
        const auto& list = sprite.getRenderDataRecord().geometry->indices;
        return std::vector<uint16_t>(list.begin(), list.end());
    }
};

TEST_F(SpriteAssetTest, TheRectangleMeshSpansTheRectAboutThePivot) {
    SpriteAsset* sprite = quadSprite(makeTexture(64, 32));
    const SpriteRenderData& data = sprite->getRenderDataRecord();
    // rectOffset = (32 * 0.25 - 16, 16 * 0.5 - 8) = (-8, 0).
    EXPECT_EQ(sprite->rectOffset()[0], -8.0f);
    EXPECT_EQ(sprite->rectOffset()[1], 0.0f);
    // {p, x + hw + o.x, p, y + hh + o.y}
    EXPECT_EQ(std::vector<float>(data.uvTransform, data.uvTransform + 4), (std::vector<float>{2, 16, 2, 12}));
    // ((-hw - o.x) / p, (hh - o.y) / p) and so on: x in {-4, 12}, y in {4, -4}.
    EXPECT_EQ(positions(*sprite), (std::vector<float>{-4, 4, 0, 12, 4, 0, -4, -4, 0, 12, -4, 0}));
    // The vertices run top left, top right, bottom left, bottom right. The two triangles share the
    // diagonal between 1 and 2.
    EXPECT_EQ(indices(*sprite), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(std::vector<float>(data.textureRect, data.textureRect + 4), (std::vector<float>{8, 4, 32, 16}));
    EXPECT_FALSE(sprite->hasTightMesh());
    EXPECT_FALSE(data.isUVDirty());
    // Plain mode: the corners address the rect: (2 * -4 + 16) / 64 = 8 / 64.
    EXPECT_FLOAT_EQ(data.geometry->vertices[0].uv.x, 8.0f / 64.0f);
    // Here v = (2 * 4 + 12) / 32. The opposite corner (12, -4) gives u = (2 * 12 + 16) / 64 = 40 /
    // 64 and v = (2 * -4 + 12) / 32 = 4 / 32.
    EXPECT_FLOAT_EQ(data.geometry->vertices[0].uv.y, 20.0f / 32.0f);
    EXPECT_FLOAT_EQ(data.geometry->vertices[3].uv.x, 40.0f / 64.0f);
    EXPECT_FLOAT_EQ(data.geometry->vertices[3].uv.y, 4.0f / 32.0f);
}

TEST_F(SpriteAssetTest, TextureCoordinatesFollowEachPackingMode) {
    FlatTexture* texture = makeTexture(64, 32);
    // Corner 0 is at (-4, 4); plain u = 8/64, v = 20/32. The mirror edges:
    // R = 16 - 8 + 32 + 0 = 40, uR = 40/64, uL = 8/64; T = 12 - 8 + 16 = 20, vT = 20/32, vB = 4/32.
    struct Case {
        uint32_t mode;
        float u, v;
    };
    const float plainU = 8.0f / 64, plainV = 20.0f / 32;
    // Mirroring takes a coordinate to the sum of the two edges minus itself, so the left edge 8/64
    // becomes 40/64 and the top edge 20/32 becomes 4/32. Swapping feeds y into u and x into v
    // before the division.
    const Case cases[] = {
        {kSpriteUVPlain, plainU, plainV},
        {kSpriteUVMirrorU, 40.0f / 64 - plainU + 8.0f / 64, plainV},
        {kSpriteUVMirrorV, plainU, 20.0f / 32 - plainV + 4.0f / 32},
        {kSpriteUVMirrorBoth, 40.0f / 64 - plainU + 8.0f / 64, 20.0f / 32 - plainV + 4.0f / 32},
        // Swapped: u = (2 * 4 + 16) / 64, v = (2 * -4 + 12) / 32.
        {kSpriteUVSwapAxes, 24.0f / 64, 4.0f / 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SpriteAsset* sprite = quadSprite(texture);
        SpriteRenderData& data = sprite->getRenderDataRecord();
        // quadSprite has already filled in the coordinates, so the new mode shows only once they
        // are computed again.
        data.setUVMode(c.mode);
        data.refreshUVs(true, sprite->pivot(), sprite->rect());
        EXPECT_FLOAT_EQ(data.geometry->vertices[0].uv.x, c.u);
        EXPECT_FLOAT_EQ(data.geometry->vertices[0].uv.y, c.v);
    }
    // For these modes no coordinates are computed: the marker 7 survives the refresh. The sprite
    // still ends up not dirty.
    for (uint32_t mode = 5; mode < 16; ++mode) {
        SpriteAsset* sprite = quadSprite(texture);
        SpriteRenderData& data = sprite->getRenderDataRecord();
        data.geometry->vertices[0].uv = Vector2(7, 7);
        data.setUVMode(mode);
        data.refreshUVs(true, sprite->pivot(), sprite->rect());
        EXPECT_EQ(data.geometry->vertices[0].uv.x, 7.0f) << mode;
        EXPECT_FALSE(data.isUVDirty());
    }
}

TEST_F(SpriteAssetTest, CallerGeometryIsCheckedBeforeAnythingChanges) {
    SpriteAsset* sprite = quadSprite(makeTexture(64, 32), 1);
    // All cases share one sprite, so the accepted case has to stay last. A refused case after it
    // would be compared with positions that are no longer there.
    const std::vector<float> before = positions(*sprite);
    // 65536 is the first count that 16 bits cannot hold.
    std::vector<Vector2> many(65536, Vector2(1, 1));
    const Vector2 ten[10] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}};
    // The rect is 32 x 16, so x = 32.5 lies outside. The next array shows that the limit itself,
    // 32 and 16, is still accepted.
    const Vector2 outside[3] = {{0, 0}, {32.5f, 0}, {0, 16}};
    const Vector2 onEdge[3] = {{0, 0}, {32, 0}, {32, 16}};
    const uint16_t triangle[3] = {0, 1, 2};
    const uint16_t four[4] = {0, 1, 2, 3};
    // With 10 points the last valid index is 9, so 10 is the nearest wrong one.
    const uint16_t pastEnd[3] = {0, 1, 10};
    struct Case {
        const char* what;
        const Vector2* points;
        int32_t pointCount;
        const uint16_t* indices;
        int32_t indexCount;
        bool accepted;
    };
    const Case cases[] = {
        {"65536 points", many.data(), 65536, triangle, 3, false},
        {"4 indices", ten, 10, four, 4, false},
        {"index 10 of 10 points", ten, 10, pastEnd, 3, false},
        {"a point half a pixel past the width", outside, 3, triangle, 3, false},
        {"points exactly on the width and height", onEdge, 3, triangle, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReportCapture capture;
        ReportedIds ids;
        // The points are in pixels from the corner of the rect, while the stored positions are in
        // units about the pivot.
        EXPECT_EQ(sprite->setGeometry(c.points, c.pointCount, c.indices, c.indexCount), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(capture.count(), 0u);
            // (point - pivot * size) / p: (32 - 8) / 2 = 12, (16 - 8) / 2 = 4.
            EXPECT_EQ(positions(*sprite), (std::vector<float>{-4, -4, 0, 12, -4, 0, 12, 4, 0}));
            EXPECT_EQ(indices(*sprite), (std::vector<uint16_t>{0, 1, 2}));
        } else {
            ASSERT_EQ(capture.count(), 1u);
            EXPECT_TRUE(ids.allCarry(sprite->getInstanceId()));
            // A refusal leaves the old mesh whole, so a caller that ignores the result still has a
            // usable sprite.
            EXPECT_EQ(positions(*sprite), before);
        }
    }
}

TEST_F(SpriteAssetTest, UVRectanglesFollowTheTextureRectAndBorder) {
    SpriteAsset* sprite = quadSprite(makeTexture(64, 32));
    float padding[4], outer[4], inner[4];
    sprite->getPadding(padding);
    // The padding is zero because the mesh's texture rect covers the whole sprite rect.
    EXPECT_EQ(std::vector<float>(padding, padding + 4), (std::vector<float>{0, 0, 0, 0}));
    sprite->getOuterUV(outer);
    // The order is left, bottom, right, top: x runs from 8 to 8 + 32 = 40 and y from 4 to 4 + 16 =
    // 20.
    EXPECT_EQ(std::vector<float>(outer, outer + 4), (std::vector<float>{8.0f / 64, 4.0f / 32, 40.0f / 64, 20.0f / 32}));
    sprite->getInnerUV(inner);
    // The border {1, 2, 3, 4} moves the edges inwards in the same order: 8 + 1 = 9, 4 + 2 = 6, 40
    // - 3 = 37 and 20 - 4 = 16.
    EXPECT_EQ(std::vector<float>(inner, inner + 4),
              (std::vector<float>{9.0f / 64, 6.0f / 32, 37.0f / 64, 16.0f / 32}));

    // Without a texture the sprite reports the unit rectangle and draws nothing.
    SpriteAsset* orphan = quadSprite(nullptr);
    orphan->getOuterUV(outer);
    orphan->getInnerUV(inner);
    EXPECT_EQ(std::vector<float>(outer, outer + 4), (std::vector<float>{0, 0, 1, 1}));
    EXPECT_EQ(std::vector<float>(inner, inner + 4), (std::vector<float>{0, 0, 1, 1}));
    // The sprite stays dirty even after finishSetup, so its coordinates still count as not
    // computed.
    EXPECT_TRUE(orphan->getRenderDataRecord().isUVDirty());
}

TEST_F(SpriteAssetTest, BoundsAreMirroredAboutThePivot) {
    SpriteAsset* sprite = quadSprite(makeTexture(64, 32));
    // x from -4 to 12, y from -4 to 4, depth from -0.1 to 0.1.
    const AABB plain = sprite->computeBounds(0, 0, false, false);
    // The centre is (-4 + 12) / 2 = 4 and the half width (12 + 4) / 2 = 8.
    EXPECT_FLOAT_EQ(plain.center.x, 4.0f);
    EXPECT_FLOAT_EQ(plain.extent.x, 8.0f);
    EXPECT_FLOAT_EQ(plain.extent.y, 4.0f);
    EXPECT_FLOAT_EQ(plain.extent.z, 0.1f);
    const AABB mirrored = sprite->computeBounds(0, 0, true, false);
    // Mirroring x turns -4 to 12 into -12 to 4, so the centre changes sign and the extent stays.
    EXPECT_FLOAT_EQ(mirrored.center.x, -4.0f);
    EXPECT_FLOAT_EQ(mirrored.extent.x, 8.0f);
    const AABB moved = sprite->computeBounds(1, 2, false, true);
    // Only y is mirrored here. The centre in x is 4 + 1 = 5, and in y the offset 2 becomes -2.
    EXPECT_FLOAT_EQ(moved.center.x, 5.0f);
    EXPECT_FLOAT_EQ(moved.center.y, -2.0f) << "the offset box is mirrored too";
}

TEST_F(SpriteAssetTest, ATightMeshFallsBackToTheRectangleWhereItCannotBeTraced) {
    AlphaImage ring = discImage(64, 24, 10);
    FlatTexture* readable = makeTexture(64, 64, &ring);
    readable->setReadable(true);
    FlatTexture* unreadable = makeTexture(64, 64, &ring);
    unreadable->setReadable(false);
    const float pivot[2] = {0.5f, 0.5f};
    const float border[4] = {};
    struct Case {
        const char* what;
        FlatTexture* texture;
        float rect[4];
        bool traced;
    };
    // The first two cases each break one condition, the size of the rect or the readability of the
    // pixels. The third meets both.
    const Case cases[] = {
        {"a small rectangle", readable, {0, 0, 16, 16}, false},
        {"unreadable pixels", unreadable, {0, 0, 64, 64}, false},
        {"a large readable rectangle", readable, {0, 0, 64, 64}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpriteAsset* sprite = makeSprite();
        // finishSetup is not called, because the mesh already exists after initialize and this
        // test does not look at texture coordinates.
        sprite->initialize(c.texture, c.rect, pivot, 1.0f, 0, 1, border, kScriptSpriteTolerance, false, nullptr);
        // True in the fallback cases as well: the flag tells which mesh was asked for, not whether
        // tracing worked. The vertex count shows the latter.
        EXPECT_TRUE(sprite->hasTightMesh());
        const SpriteGeometryData& geometry = *sprite->getRenderDataRecord().geometry;
        if (c.traced) {
            EXPECT_GT(geometry.vertices.size(), 4);
            // The ring's covered rectangle, not the whole rect.
            EXPECT_LT(sprite->getRenderDataRecord().textureRect[2], 64.0f);
        } else {
            // The fallback is the plain rectangle of two triangles.
            EXPECT_EQ(geometry.vertices.size(), 4);
            EXPECT_EQ(geometry.indices.size(), 6);
        }
    }
}

TEST_F(SpriteAssetTest, GeometryIsCopiedOnWriteWhileANodeHoldsIt) {
    SpriteAsset* sprite = quadSprite(makeTexture(64, 32), 1);
    SpriteGeometryData* held = sprite->getRenderDataRecord().geometry;
    // Stands in for a render node. With this second reference the block is shared, so the sprite
    // may not change it in place.
    held->retain();
    const Vector2 points[3] = {{0, 0}, {32, 0}, {32, 16}};
    const uint16_t triangle[3] = {0, 1, 2};
    ASSERT_TRUE(sprite->setGeometry(points, 3, triangle, 3));
    EXPECT_NE(sprite->getRenderDataRecord().geometry, held);
    EXPECT_EQ(held->vertices.size(), 4) << "the node's block keeps the old geometry";
    // The sprite has given up its reference to the old block and only the one taken above is left,
    // so the release below is needed to free it.
    EXPECT_EQ(held->referenceCount(), 1);
    held->release();
}

TEST_F(SpriteAssetTest, TextureSettingChangesMarkEverySpriteStale) {
    SpriteAsset* a = quadSprite(makeTexture(64, 32));
    SpriteAsset* b = quadSprite(makeTexture(64, 32));
    // Both sprites must start clean, otherwise the checks after the call would pass without it
    // doing anything.
    ASSERT_FALSE(a->getRenderDataRecord().isUVDirty());
    markAllSpriteUVsDirty();
    EXPECT_TRUE(a->getRenderDataRecord().isUVDirty());
    EXPECT_TRUE(b->getRenderDataRecord().isUVDirty());
}

TEST_F(SpriteAssetTest, TheStoredFormKeepsPositionsAndLeavesCoordinatesStale) {
    FlatTexture* texture = makeTexture(64, 32);
    SpriteAsset* sprite = quadSprite(texture);
    // The mirrored mode gives vertex 0 a u of 40/64, so a mode or coordinate lost on the way shows
    // up as a different value.
    sprite->getRenderDataRecord().setUVMode(kSpriteUVMirrorU);
    sprite->getRenderDataRecord().refreshUVs(true, sprite->pivot(), sprite->rect());
    {
        const DynamicArray<uint8_t> bytes = writeSprite(*sprite);
        SpriteAsset* back = makeSprite();
        // The target is a blank sprite, so every value checked below has to come from the bytes.
        readSprite(*back, bytes, false);
        EXPECT_EQ(positions(*back), positions(*sprite));
        EXPECT_EQ(indices(*back), indices(*sprite));
        const SpriteRenderData& data = back->getRenderDataRecord();
        EXPECT_EQ(data.texture.instanceId, texture->getInstanceId());
        EXPECT_EQ(data.uvMode(), kSpriteUVMirrorU);
        // The positions are back but the coordinates are not, so they must be marked for
        // computing.
        EXPECT_TRUE(data.isUVDirty());
        EXPECT_EQ(data.geometry->vertices[0].uv.x, 0.0f) << "coordinates are not stored";
        EXPECT_EQ(back->pivot()[0], 0.25f);
        EXPECT_EQ(back->border()[3], 4.0f);
        EXPECT_EQ(back->pixelsToUnits(), 2.0f);
        // Computes the coordinates from the stored positions, mode and texture. They then equal
        // the original's exactly, because both come from the same inputs.
        back->finishSetup(0);
        EXPECT_EQ(data.geometry->vertices[0].uv.x, sprite->getRenderDataRecord().geometry->vertices[0].uv.x);
    }
}

TEST_F(SpriteAssetTest, AConvertingReadTakesTheStoredFieldsByName) {
    SpriteAsset* sprite = quadSprite(makeTexture(64, 32));
    SpriteAsset* back = makeSprite();
    // The sprite serves twice, as the source of the bytes and as the shape that the schema
    // describes, so the two agree.
    readSpriteConverting(*back, *sprite, writeSprite(*sprite));
    EXPECT_EQ(positions(*back), positions(*sprite));
    EXPECT_EQ(indices(*back), indices(*sprite));
    EXPECT_EQ(back->rect()[2], 32.0f);
    EXPECT_EQ(back->rectOffset()[0], -8.0f);
}

TEST_F(SpriteAssetTest, AVersionOneVertexKeepsItsStoredCoordinateUntilTheFirstRefresh) {
    const DynamicArray<uint8_t> bytes = writeVersionOneSprite({{1, 2, 0}, {3, 4, 0}}, {{0.25f, 0.75f}, {0.5f, 1}});
    SpriteAsset* back = makeSprite();
    readVersionOneSprite(*back, bytes);
    const SpriteGeometryData& geometry = *back->getRenderDataRecord().geometry;
    ASSERT_EQ(geometry.vertices.size(), 2);
    EXPECT_EQ(geometry.vertices[1].position.x, 3.0f);
    // Unlike the current form, the old vertex record carries its coordinate, and the read keeps
    // it.
    EXPECT_EQ(geometry.vertices[0].uv.x, 0.25f);
    EXPECT_EQ(geometry.vertices[1].uv.y, 1.0f);
    // The dirty flag is set all the same, so the next refresh replaces the old coordinates with
    // computed ones.
    EXPECT_TRUE(back->getRenderDataRecord().isUVDirty());
}

TEST_F(SpriteAssetTest, StoredGeometryThatSetGeometryWouldRefuseIsReadWithoutIt) {
    struct Case {
        const char* what;
        std::vector<uint16_t> indices;
        const char* named;  // in the report; null when accepted
    };
    // The bad rows are an index of 9 where 3 is the last valid one, and a count of 5 that does not
    // divide by 3. No indices at all is zero whole triangles, so that is accepted.
    const Case cases[] = {
        {"an index past the 4 vertices", {0, 1, 2, 2, 1, 9}, "point 9"},
        {"5 indices, not whole triangles", {0, 1, 2, 2, 1}, "5 indices"},
        {"whole triangles inside the vertices", {0, 1, 2, 2, 1, 3}, nullptr},
        {"no indices", {}, nullptr},
    };
    // The streamed and the converting read both have to make the check, so every case runs through
    // each.
    for (bool converting : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (converting ? ", converting" : ", streamed"));
            SpriteAsset* sprite = quadSprite(makeTexture(64, 32));
            DynamicArray<uint16_t>& stored = sprite->getRenderDataRecord().geometry->indices;
            // The indices are written straight into the array, because setGeometry would refuse
            // the bad ones and they would never reach the bytes.
            stored.clear();
            for (uint16_t index : c.indices) stored.push_back(index);
            const DynamicArray<uint8_t> bytes = writeSprite(*sprite);

            ReportCapture capture;
            ReportedIds ids;
            SpriteAsset* back = makeSprite();
            if (converting) {
                readSpriteConverting(*back, *sprite, bytes);
            } else {
                readSprite(*back, bytes, false);
            }
            if (c.named == nullptr) {
                EXPECT_EQ(capture.count(), 0u);
                // Accepted geometry comes back whole, and in the case without indices the vertices
                // are kept too.
                EXPECT_EQ(positions(*back), positions(*sprite));
                EXPECT_EQ(indices(*back), c.indices);
                continue;
            }
            ASSERT_EQ(capture.count(), 1u);
            EXPECT_TRUE(ids.allCarry(back->getInstanceId()));
            EXPECT_TRUE(capture.contains(c.named));
            // Vertices and indices are dropped together, so no half of a refused mesh is left
            // behind.
            EXPECT_TRUE(back->getRenderDataRecord().geometry->vertices.empty());
            EXPECT_TRUE(back->getRenderDataRecord().geometry->indices.empty());
            EXPECT_EQ(back->rect()[2], 32.0f) << "the rest of the sprite is read";
        }
    }
}

TEST_F(SpriteAssetTest, DamagedStoredCountsAreRefused) {
    SpriteAsset* sprite = quadSprite(makeTexture(64, 32));
    DynamicArray<uint8_t> bytes = writeSprite(*sprite);
    // Cut the bytes inside the vertex array: the count no longer fits.
    bytes.resize(bytes.size() - 40);
    // The writing is done by now, so the reports counted here come from reading the shortened
    // bytes.
    ReportCapture capture;
    SpriteAsset* back = makeSprite();
    readSprite(*back, bytes, false);
    EXPECT_GE(capture.count(), 1u);
    // Whatever the read keeps, it may not hold more than the 4 vertices that were written.
    EXPECT_LE(back->getRenderDataRecord().geometry->vertices.size(), 4);
}

}  // namespace
}  // namespace engine::test
