/*
 * Covers how a component's link to its owning entity is written, read and remapped. The streamed
 * form holds the owner's instance id, which reading turns back into a pointer, while a remap
 * passes the id to a functor and adopts the object behind the answer. Archives flagged as
 * in-memory copies leave the owner out on each of these paths.
 */
#include <gtest/gtest.h>

#include "objects/entities/EntityTestHelpers.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class EntityComponentTransferTest : public EntityFixture {};

TEST_F(EntityComponentTransferTest, TheOwnerIsAReferenceOfTwelveBytes) {
    GameEntity* entity = makeEntity("owner");
    auto* component = make<TestRecorder>(gTestRecorderDescriptor);
    entity->addComponentRaw(component);
    // Four bytes of instance id and eight zero bytes make the twelve.
    const std::vector<uint8_t> expected = ByteBuilder().u32(uint32_t(entity->getInstanceId())).u64(0).bytes;
    EXPECT_EQ(writeStreamed(component, 0), expected);
    EXPECT_TRUE(writeStreamed(component, kArchiveMemoryCopy).empty()) << "left out of in-memory copies";

    // The builder and the reader get the same flag, so the id must survive both byte orders.
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        auto* read = make<TestRecorder>(gTestRecorderDescriptor);
        readStreamed(read, ByteBuilder(swapped).u32(uint32_t(entity->getInstanceId())).u64(0).bytes, 0, swapped);
        EXPECT_EQ(read->getEntity(), entity);
    }
    auto* copy = make<TestRecorder>(gTestRecorderDescriptor);
    // An empty stream is enough here, because with this flag no owner is read.
    readStreamed(copy, {}, kArchiveMemoryCopy, false);
    EXPECT_EQ(copy->getEntity(), nullptr);
}

TEST_F(EntityComponentTransferTest, AnOwnerThatIsNoEntityIsReportedAndReadAsNone) {
    auto* other = make<TestRecorder>(gTestRecorderDescriptor);
    auto* read = make<TestRecorder>(gTestRecorderDescriptor);
    test::ReportCapture capture;
    // The id names a live object of the wrong class, which is an error, unlike an id that resolves
    // to nothing.
    readStreamed(read, ByteBuilder().u32(uint32_t(other->getInstanceId())).u64(0).bytes, 0, false);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_EQ(read->getEntity(), nullptr);
    readStreamed(read, ByteBuilder().u32(12345678).u64(0).bytes, 0, false);
    EXPECT_EQ(capture.count(), 1u) << "a reference to nothing is simply none";
}

// Answers every reference with a fixed id and records the flags it saw.
class FixedAnswer : public ReferenceFunctor {
public:
    // The incoming id does not affect the answer, so a changed owner can come only from the
    // functor.
    InstanceId operator()(InstanceId id, uint32_t flags) override {
        seen.push_back({id, flags});
        return answer;
    }
    InstanceId answer = 0;
    std::vector<std::pair<InstanceId, uint32_t>> seen;
};

TEST_F(EntityComponentTransferTest, TheRemapVisitsTheOwnerWithItsMetaFlagsAndResolvesTheAnswer) {
    GameEntity* first = makeEntity("first");
    GameEntity* second = makeEntity("second");
    auto* component = make<TestRecorder>(gTestRecorderDescriptor);
    first->addComponentRaw(component);
    FixedAnswer functor;
    functor.answer = second->getInstanceId();
    ReferenceRemapper remapper(0, true);
    remapper.functor = &functor;
    component->transferRemap(remapper);
    ASSERT_EQ(functor.seen.size(), 1u);
    // The functor is shown the old owner's id; its answer then makes second the owner.
    EXPECT_EQ(functor.seen[0].first, first->getInstanceId());
    // Bits 0x40 and 0x01 must both be set; further bits may be set as well.
    EXPECT_EQ(functor.seen[0].second & 0x41u, 0x41u);
    EXPECT_EQ(component->getEntity(), second);

    ReferenceRemapper listing(kArchiveMemoryCopy, true);
    listing.functor = &functor;
    // The same functor is used again, so a visit would raise the count to two.
    component->transferRemap(listing);
    EXPECT_EQ(functor.seen.size(), 1u) << "left out of in-memory copies";
}

}  // namespace
}  // namespace engine::test
