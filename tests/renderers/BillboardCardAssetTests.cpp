/*
 * Drives a billboard card asset through its setters and checks what comes out: bounds, listener
 * calls, copies of a shared data block, and stored bytes. The sharing tests hold an extra
 * reference to the block and then look for a new pointer behind data(). The storage tests compare
 * the written bytes with a stream built by hand, read that stream back in both byte orders, and
 * convert a version 1 record through the safe read. Cards come from the fixture's make, and a
 * block retained by a test has to be released by that test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gfx/meshes/MeshStoredForm.h"
#include "objects/model/ClassIds.h"
#include "objects/serialize/ArchiveFlags.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "objects/serialize/ValueArrayTransfers.h"
#include "renderers/BillboardCardAsset.h"
#include "renderers/RendererTestFixture.h"

namespace engine::test {
namespace {

// Reads asset->data() from inside the callback, because the pointer recorded there shows whether
// the block still existed when the listener was told. A listener whose asset stays null only
// counts.
struct CountingListener final : BillboardCardListener {
    void assetDestroyed() override {
        ++destroyed;
        if (asset != nullptr) dataAtDestruction = asset->data();
    }
    void assetChanged() override { ++changed; }
    BillboardCardAsset* asset = nullptr;
    BillboardCardData* dataAtDestruction = nullptr;
    int destroyed = 0;
    int changed = 0;
};

class BillboardCardAssetTest : public RendererTest {
protected:
    BillboardCardAsset* newCard() { return make<BillboardCardAsset>(*BillboardCardAsset::staticDescriptor()); }
};

// The card stands on its base offset, so the centre is at 1 + 4 / 2 = 3 and the y extent is 4 / 2
// = 2. Depth has no setter here: the z extent is half the width, like x, so that the box covers
// the card at any turn about y.
TEST_F(BillboardCardAssetTest, BoundsFollowTheSizes) {
    BillboardCardAsset* card = newCard();
    AABB box;
    card->getLocalBounds(box);
    EXPECT_EQ(card->getImageCount(), 0);
    EXPECT_FLOAT_EQ(box.center.y, 0.0f);
    EXPECT_FLOAT_EQ(box.extent.x, 0.0f);
    card->setCardWidth(2.0f);
    card->setCardHeight(4.0f);
    card->setBaseOffset(1.0f);
    card->getLocalBounds(box);
    EXPECT_FLOAT_EQ(box.center.x, 0.0f);
    EXPECT_FLOAT_EQ(box.center.y, 3.0f);
    EXPECT_FLOAT_EQ(box.center.z, 0.0f);
    EXPECT_FLOAT_EQ(box.extent.x, 1.0f);
    EXPECT_FLOAT_EQ(box.extent.y, 2.0f);
    EXPECT_FLOAT_EQ(box.extent.z, 1.0f);
}

TEST_F(BillboardCardAssetTest, ListenersHearSizeChangesOnceAndDestructionFirst) {
    BillboardCardAsset* card = newCard();
    CountingListener first;
    CountingListener second;
    first.asset = card;
    card->addListener(&first);
    card->addListener(&second);
    // The second registration of the same listener must have no effect, otherwise the next size
    // change would count twice in first.changed.
    card->addListener(&first);
    card->setCardWidth(3.0f);
    // Setting the value the card already has must not notify, so both counters stay at 1.
    card->setCardWidth(3.0f);
    EXPECT_EQ(first.changed, 1);
    EXPECT_EQ(second.changed, 1);
    const Vector4 rects[2] = {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 0.5f, 0.5f}};
    card->setImageRects(rects, 2);
    const Vector2 vertices[3] = {{0, 0}, {1, 0}, {0, 1}};
    card->setOutlineVertices(vertices, 3);
    const uint16_t indices[3] = {0, 1, 2};
    card->setOutlineIndices(indices, 3);
    EXPECT_EQ(first.changed, 1) << "array setters tell nobody";
    card->removeListener(&second);
    card->setCardHeight(1.0f);
    EXPECT_EQ(second.changed, 1);
    EXPECT_EQ(first.changed, 2);
    // first is still registered at this point and second is not, which is why only first counts
    // the destruction.
    destroyObject(card);
    EXPECT_EQ(first.destroyed, 1);
    EXPECT_EQ(second.destroyed, 0);
    EXPECT_NE(first.dataAtDestruction, nullptr) << "told before the data goes";
}

TEST_F(BillboardCardAssetTest, ASetterWhileANodeHoldsTheBlockCopiesIt) {
    BillboardCardAsset* card = newCard();
    const Vector4 rects[1] = {{0, 0, 1, 1}};
    card->setImageRects(rects, 1);
    BillboardCardData* held = card->data();
    EXPECT_EQ(card->data(), held) << "an unshared block is changed in place";
    // The extra reference stands in for a render node. With the count at 2, the next setter has to
    // leave this block alone and move the card to a copy.
    held->retain();
    const Vector4 other[2] = {{0, 0, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}};
    card->setImageRects(other, 2);
    EXPECT_NE(card->data(), held);
    EXPECT_EQ(held->imageRects.size(), 1);
    EXPECT_EQ(card->getImageCount(), 2);
    // The card gave up its own reference when it moved to the copy, so the one left is the
    // reference taken above, and the release below ends the block.
    EXPECT_EQ(held->referenceCount(), 1);
    held->release(held->label);
}

// Name, width, base offset, height, rectangles, vertices, indices (aligned), material.
StreamBytes storedCard(bool big) {
    StreamBytes s;
    s.big = big;
    s.word(4).byte('c').byte('a').byte('r').byte('d').align();
    s.f32(2).f32(1).f32(4);
    s.word(1).f32(0).f32(0.5f).f32(0.25f).f32(0.75f);
    s.word(2).f32(-1).f32(0).f32(1).f32(2);
    // Three 16-bit indices take 6 bytes, so padding is needed before the words of the material
    // reference.
    s.word(3).u16(0).u16(1).u16(1).align();
    s.word(9).word(0).word(0);
    return s;
}

TEST_F(BillboardCardAssetTest, StoredFieldsInOrderInBothByteOrders) {
    BillboardCardAsset* card = newCard();
    card->setName("card");
    card->setCardWidth(2);
    card->setBaseOffset(1);
    card->setCardHeight(4);
    const Vector4 rect{0, 0.5f, 0.25f, 0.75f};
    card->setImageRects(&rect, 1);
    const Vector2 vertices[2] = {{-1, 0}, {1, 2}};
    card->setOutlineVertices(vertices, 2);
    const uint16_t indices[3] = {0, 1, 1};
    card->setOutlineIndices(indices, 3);
    card->setMaterial(ObjectReference{9});

    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(kArchiveMemoryCopy);
    writer.stream.attach(&sink);
    // Writing goes through the same field order as both reads below, so a change to the order must
    // also be made in storedCard.
    card->transferWrite(writer);
    writer.stream.finish();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), storedCard(false).bytes);

    for (bool big : {false, true}) {
        const StreamBytes stored = storedCard(big);
        DynamicArray<uint8_t> copy(kMemDefault);
        for (uint8_t b : stored.bytes) copy.push_back(b);
        BillboardCardAsset* read = newCard();
        BillboardCardData* before = read->data();
        // Holding the block makes it shared, which forces the read to give the card a new one
        // instead of overwriting data that someone else still uses.
        before->retain();
        ByteArrayPageSource source(&copy);
        // The swapped flag on the reader and the swapped transfer call belong together; both
        // follow from big.
        ArchiveReader reader(kArchiveMemoryCopy | (big ? kArchiveSwapped : 0), kMemDefault);
        reader.stream.attach(&source, 0, static_cast<uint32_t>(copy.size()));
        if (big) {
            read->transferReadSwapped(reader);
        } else {
            read->transferRead(reader);
        }
        // detach reports how far the reader got. Equality with the size shows that no bytes were
        // left over, padding included.
        EXPECT_EQ(reader.stream.detach(), static_cast<uint32_t>(copy.size())) << big;
        EXPECT_NE(read->data(), before) << "a read unshares first";
        before->release(before->label);
        EXPECT_STREQ(read->getName(), "card");
        EXPECT_FLOAT_EQ(read->getCardWidth(), 2.0f) << big;
        EXPECT_FLOAT_EQ(read->getBaseOffset(), 1.0f) << big;
        EXPECT_FLOAT_EQ(read->getCardHeight(), 4.0f) << big;
        ASSERT_EQ(read->getImageCount(), 1) << big;
        EXPECT_FLOAT_EQ(read->data()->imageRects[0].w, 0.75f) << big;
        ASSERT_EQ(read->getVertexCount(), 2) << big;
        EXPECT_FLOAT_EQ(read->data()->outlineVertices[1].y, 2.0f) << big;
        ASSERT_EQ(read->getIndexCount(), 3) << big;
        EXPECT_EQ(read->data()->outlineIndices[1], 1) << big;
        EXPECT_EQ(read->material().instanceId, 9) << big;
    }
}

// Gives the rectangles a type of their own, so that the two overloads below decide how they are
// described and written.
struct StoredRects {
    std::vector<Vector4> rects;
};
// Describes the container through one zero element, since the schema needs the element's layout
// and not its values. It has to agree with writeField below, or the converting reader would
// misplace what follows.
void schemaField(SchemaTreeBuilder& builder, const char* name, const StoredRects& array, uint32_t flags) {
    schemaBeginContainer(builder, name, kSchemaVectorType, &array, flags);
    const Vector4 element{};
    schemaField(builder, kSchemaElementName, element, 0);
    schemaEndContainer(builder);
}
// A 32-bit count comes first, then the rectangles without gaps; an empty list is just the count 0.
void writeField(ArchiveWriter& writer, const StoredRects& array) {
    writer.writeValue(static_cast<uint32_t>(array.rects.size()));
    for (const Vector4& v : array.rects) writeField(writer, v);
}

// Version 1: a flag byte per image after the rectangles.
struct LegacyCard {
    float cardWidth = 2;
    StoredRects imageRects;
    DynamicArray<uint8_t> imageFlags = DynamicArray<uint8_t>(kMemDefault);
    // The version set here tells the reader that the record is old. Fields a card has today but
    // this record lacks, such as the height, are simply absent from it.
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.setVersion(1);
        kind.field("cardWidth", cardWidth);
        kind.field("imageRects", imageRects);
        kind.field("imageFlags", imageFlags);
        kind.align();
    }
};
TEST_F(BillboardCardAssetTest, VersionOneFlagsScaleTheFlaggedImagesSizes) {
    LegacyCard legacy;
    for (int i = 0; i < 3; ++i) legacy.imageRects.rects.push_back(Vector4{0.1f, 0.2f, 0.3f, 0.4f});
    legacy.imageFlags.push_back(0);
    legacy.imageFlags.push_back(1);  // the third image has no flag
    StoredObject stored = storeRecord(legacy, kClassNameBillboardCardAsset);
    BillboardCardAsset* card = newCard();
    readStored(stored, kClassNameBillboardCardAsset, 0,
               [&](ConvertingReader& reader) { card->transferSafeRead(reader); });
    ASSERT_EQ(card->getImageCount(), 3);
    EXPECT_FLOAT_EQ(card->getCardWidth(), 2.0f);
    EXPECT_FLOAT_EQ(card->data()->imageRects[0].z, 0.3f);
    EXPECT_FLOAT_EQ(card->data()->imageRects[1].x, 0.1f);
    EXPECT_FLOAT_EQ(card->data()->imageRects[1].z, 0.3f * kLegacyImageSizeScale);
    EXPECT_FLOAT_EQ(card->data()->imageRects[1].w, 0.4f * kLegacyImageSizeScale);
    EXPECT_FLOAT_EQ(card->data()->imageRects[2].w, 0.4f);
}

}  // namespace
}  // namespace engine::test
