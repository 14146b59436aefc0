/*
 * Pins the bytes a TransformComponent is written as and read from, using expected bytes assembled
 * by hand and not by the writer under test. The same layout is read in both byte orders, once
 * directly and once through a stored schema, and both ways must fill the same fields. The other
 * tests cover a child count too large for its data and the flags handed to a reference remapper.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "objects/transform/TransformTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class TransformComponentTransferTest : public TransformFixture {};

TEST_F(TransformComponentTransferTest, RotationPositionScaleThenChildrenAndParent) {
    TransformComponent* parent = node("parent");
    TransformComponent* t = node("t", parent);
    TransformComponent* child = node("child", t);
    build(parent);
    t->setLocalPositionRotationScale({1, 2, 3}, {0, 0, 1, 0}, {4, 5, 6});
    const uint32_t owner = static_cast<uint32_t>(t->getEntity()->getInstanceId());
    auto expected = [&](bool big, bool links) {
        ByteBuilder b(big);
        // Each reference takes 12 bytes, a 4-byte id and an 8-byte zero. The entity reference and
        // ten floats make 52 bytes; the count, one child and the parent add 28, which gives 80.
        b.u32(owner).u64(0).f32(0).f32(0).f32(1).f32(0).f32(1).f32(2).f32(3).f32(4).f32(5).f32(6);
        if (links) b.u32(1).u32(static_cast<uint32_t>(child->getInstanceId())).u64(0).u32(static_cast<uint32_t>(parent->getInstanceId())).u64(0);
        return b.bytes;
    };
    EXPECT_EQ(writeStreamed(t, 0), expected(false, true));
    EXPECT_EQ(t->storedPosition, (Vector3{1, 2, 3})) << "a write syncs the stored values first";
    std::vector<uint8_t> copy = expected(false, false);
    // A memory copy carries neither the entity reference nor the links, so cutting the first 12
    // bytes leaves the 40 bytes of floats.
    copy.erase(copy.begin(), copy.begin() + 12);
    EXPECT_EQ(writeStreamed(t, kArchiveMemoryCopy), copy);

    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        auto* read = make<TransformComponent>(*TransformComponent::staticDescriptor());
        readStreamed(read, expected(swapped, true), 0, swapped);
        EXPECT_EQ(read->storedRotation, (Quaternion{0, 0, 1, 0}));
        EXPECT_EQ(read->storedScale, (Vector3{4, 5, 6}));
        ASSERT_EQ(read->childCount(), 1);
        EXPECT_EQ(read->childAt(0), child);
        EXPECT_EQ(read->getParent(), parent);
        EXPECT_EQ(read->hierarchy(), nullptr) << "reads fill the stored fields only";
    }
}

TEST_F(TransformComponentTransferTest, AChildCountTheBytesCannotHoldReadsNoChildren) {
    auto* read = make<TransformComponent>(*TransformComponent::staticDescriptor());
    // After the entity reference and the floats comes a count of 0x7fffffff, followed by just 12
    // bytes, enough for one reference. The read must refuse the count once and leave the list
    // empty.
    EXPECT_EQ(readRefusingCount(read, ByteBuilder().u32(0).u64(0).zeros(40).u32(0x7fffffff).zeros(12).bytes), 1u);
    EXPECT_EQ(read->childCount(), 0);
}

TEST_F(TransformComponentTransferTest, TheRemapPushesChildrenAndParentFlags) {
    TransformComponent* parent = node("parent");
    TransformComponent* t = node("t", parent);
    node("child", t);
    struct Record : ReferenceFunctor {
        std::vector<uint32_t> flags;
        InstanceId operator()(InstanceId id, uint32_t f) override {
            flags.push_back(f);
            // Returning the id unchanged lets the functor record the flags without altering any
            // link.
            return id;
        }
    } functor;
    ReferenceRemapper remapper(0, false);
    remapper.functor = &functor;
    t->transferRemap(remapper);
    // There are three entries because t holds three references: its entity, one child and one
    // parent.
    EXPECT_EQ(functor.flags, (std::vector<uint32_t>{0x41, 0x41, 0x01}));
}


TEST_F(TransformComponentTransferTest, AConvertingReadOfTheCurrentSchemaMatchesTheStreamedRead) {
    TransformComponent* parent = node("parent");
    TransformComponent* t = node("t", parent);
    TransformComponent* child = node("child", t);
    t->storedRotation = {0, 1, 0, 0};
    t->storedPosition = {1, 2, 3};
    t->storedScale = {4, 5, 6};
    StoredObject stored;
    // The schema comes from the object itself, so the stored and current layouts agree and
    // conversion must lose nothing.
    generateSchemaForObject(t, &stored.tree, 0);
    stored.bytes = toByteArray(writeStreamed(t, 0));
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        StoredObject input;
        input.tree = stored.tree;
        input.bytes = stored.bytes;
        if (swapped) {
            // Every stored value here is a 4-byte word but the path ids (zero).
            for (int32_t i = 0; i + 4 <= input.bytes.size(); i += 4) std::reverse(&input.bytes[i], &input.bytes[i] + 4);
        }
        auto* read = make<TransformComponent>(*TransformComponent::staticDescriptor());
        // The return value equals the input size, so no stored byte is left unread.
        EXPECT_EQ(convertObject(input, read, swapped ? kArchiveSwapped : 0), input.bytes.size());
        EXPECT_EQ(read->storedRotation, (Quaternion{0, 1, 0, 0}));
        EXPECT_EQ(read->storedPosition, (Vector3{1, 2, 3}));
        EXPECT_EQ(read->storedScale, (Vector3{4, 5, 6}));
        EXPECT_EQ(read->getEntity(), t->getEntity());
        ASSERT_EQ(read->childCount(), 1);
        EXPECT_EQ(read->childAt(0), child);
        EXPECT_EQ(read->getParent(), parent);
    }
}

}  // namespace
}  // namespace engine::test
