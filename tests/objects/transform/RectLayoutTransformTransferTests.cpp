#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "objects/transform/RectLayoutTransform.h"
#include "objects/transform/TransformTestHelpers.h"

namespace engine::test {
namespace {

class RectLayoutTransformTransferTest : public TransformFixture {
protected:
    RectLayoutTransform* rect(const char* name) {
        GameEntity* entity = make<GameEntity>(*GameEntity::staticDescriptor());
        entity->setName(name);
        auto* r = make<RectLayoutTransform>(*RectLayoutTransform::staticDescriptor());
        r->resetToDefaults();
        entity->addComponentRaw(r);
        return r;
    }

    static void setLayout(RectLayoutTransform* r) {
        r->anchorMin = {0.25f, 0.5f};
        r->anchorMax = {1, 0.75f};
        r->anchoredPosition = {-3, 7};
        r->sizeDelta = {40, 20};
        r->pivot = {0, 1};
    }

    static void expectLayout(const RectLayoutTransform* r) {
        EXPECT_EQ(r->anchorMin, (Vector2{0.25f, 0.5f}));
        EXPECT_EQ(r->anchorMax, (Vector2{1, 0.75f}));
        EXPECT_EQ(r->anchoredPosition, (Vector2{-3, 7}));
        EXPECT_EQ(r->sizeDelta, (Vector2{40, 20}));
        EXPECT_EQ(r->pivot, (Vector2{0, 1}));
        EXPECT_EQ(r->rectDirty, 1) << "every read marks the rect dirty";
    }
};

TEST_F(RectLayoutTransformTransferTest, TheLayoutValuesFollowTheTransformsFields) {
    RectLayoutTransform* t = rect("t");
    setLayout(t);
    t->storedPosition = {1, 2, 3};
    t->storedRotation = {0, 0, 1, 0};
    t->rebuildHierarchy();
    // Deferred: no notice, so the layout leaves the values alone.
    t->setLocalScaleDeferred({4, 5, 6});
    t->positionFromRectPending = 1;
    const uint32_t owner = static_cast<uint32_t>(t->getEntity()->getInstanceId());
    auto expected = [&](bool big) {
        ByteBuilder b(big);
        b.u32(owner).u64(0);
        b.f32(0).f32(0).f32(1).f32(0).f32(1).f32(2).f32(3).f32(4).f32(5).f32(6);
        b.u32(0).u32(0).u64(0);  // no children, no parent
        b.f32(0.25f).f32(0.5f).f32(1).f32(0.75f).f32(-3).f32(7).f32(40).f32(20).f32(0).f32(1);
        return b.bytes;
    };
    EXPECT_EQ(writeStreamed(t, 0), expected(false)) << "the rect and the flag bytes are not stored";
    EXPECT_EQ(t->storedScale, (Vector3{4, 5, 6})) << "a write syncs the stored values first";

    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        auto* read = make<RectLayoutTransform>(*RectLayoutTransform::staticDescriptor());
        read->rectDirty = 0;
        readStreamed(read, expected(swapped), 0, swapped);
        expectLayout(read);
        EXPECT_EQ(read->storedScale, (Vector3{4, 5, 6}));
        EXPECT_EQ(read->positionFromRectPending, 0);
    }
}

TEST_F(RectLayoutTransformTransferTest, AConvertingReadMatchesTheStreamedOneAndKnowsTheFormerName) {
    RectLayoutTransform* t = rect("t");
    setLayout(t);
    StoredObject stored;
    generateSchemaForObject(t, &stored.tree, 0);
    stored.bytes = toByteArray(writeStreamed(t, 0));
    for (bool former : {false, true}) {
        SCOPED_TRACE(former);
        StoredObject input;
        input.tree = stored.tree;
        input.bytes = stored.bytes;
        if (former) {
            int32_t renamed = 0;
            for (int32_t i = 0; i < input.tree.nodes.size(); ++i) {
                SchemaTreeIterator at{&input.tree, i};
                if (std::strcmp(at.fieldName(), "anchoredPosition") != 0) continue;
                input.tree.setFieldName(at, "anchorOffset");
                ++renamed;
            }
            ASSERT_EQ(renamed, 1);
        }
        auto* read = make<RectLayoutTransform>(*RectLayoutTransform::staticDescriptor());
        read->rectDirty = 0;
        EXPECT_EQ(convertObject(input, read), input.bytes.size());
        expectLayout(read);
    }
}

}  // namespace
}  // namespace engine::test
