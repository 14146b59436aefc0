/*
 * Checks how ResourceIdGroups passes through streamed reads and writes, a schema-driven conversion
 * and reference remapping. One hand-built byte image feeds nearly all the tests, and a shared
 * check confirms the content it must produce. The image stores its groups in descending id order,
 * so lookups work afterwards only if reading sorts them. The last test supplies just an oversized
 * count.
 */
#include <gtest/gtest.h>

#include <vector>

#include "loading/LoadingTestHelpers.h"
#include "loading/ResourceIdGroups.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/SchemaTestHelpers.h"

namespace engine::test {
namespace {

// Without kArchiveFileReferences a reference is the instance id and 8 zero bytes.
void reference(ByteBuilder& b, InstanceId id) { b.u32(static_cast<uint32_t>(id)).zeros(8); }

// Paths {"a/rock" -> 7, "b/tree" -> 3}; groups stored out of order: 9 {3, 7}, then 3 {7}.
std::vector<uint8_t> storedBytes(bool big) {
    // The flag sets the builder's byte order, so the same content can serve both the plain and the
    // swapped read.
    ByteBuilder b(big);
    b.u32(2);
    b.text("a/rock").align();
    reference(b, 7);
    b.text("b/tree").align();
    reference(b, 3);
    // Each group is its object reference, a dependency count and then that many references. Here 9
    // comes with two and 3 with one.
    b.u32(2);
    reference(b, 9);
    b.u32(2);
    reference(b, 3);
    reference(b, 7);
    reference(b, 3);
    b.u32(1);
    reference(b, 7);
    return b.bytes;
}

class ResourceIdGroupsTransferTest : public LoadingObjectsFixture {
protected:
    // A failed ASSERT leaves only this helper, not the calling test. The size and null checks come
    // before the indexing and dereferencing that rely on them.
    static void expectStoredContent(ResourceIdGroups* groups) {
        ASSERT_EQ(groups->resourcePaths().size(), 2u);
        EXPECT_EQ(groups->resourcePaths().begin()->first, "a/rock");
        EXPECT_EQ(groups->resourcePaths().begin()->second.instanceId, 7);
        ASSERT_EQ(groups->dependencyGroups().size(), 2);
        EXPECT_EQ(groups->dependencyGroups()[0].object.instanceId, 3) << "sorted by id after the read";
        const ResourceDependencyGroup* nine = groups->findGroup(9);
        ASSERT_NE(nine, nullptr);
        ASSERT_EQ(nine->dependencies.size(), 2);
        EXPECT_EQ(nine->dependencies[0].instanceId, 3);
        EXPECT_EQ(nine->dependencies[1].instanceId, 7);
        EXPECT_NE(groups->findGroup(3), nullptr);
        // Id 7 occurs only as a path target and a dependency, which does not make it a group.
        EXPECT_EQ(groups->findGroup(7), nullptr);
    }
};

TEST_F(ResourceIdGroupsTransferTest, StreamedAndByteSwappedReadsFindEveryGroupAfterAnyStoredOrder) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        ResourceIdGroups* groups = make<ResourceIdGroups>();
        // The builder and the reader get the same flag, because the bytes must be in the order the
        // read expects.
        readStreamed(groups, storedBytes(swapped), 0, swapped);
        expectStoredContent(groups);
    }
}

TEST_F(ResourceIdGroupsTransferTest, TheWrittenFormIsPathsThenGroupsInMemoryOrder) {
    ResourceIdGroups* groups = make<ResourceIdGroups>();
    readStreamed(groups, storedBytes(false), 0, false);
    ByteBuilder b;
    b.u32(2).text("a/rock").align();
    reference(b, 7);
    b.text("b/tree").align();
    reference(b, 3);
    // The groups were read as 9 then 3 but are written as 3 then 9, so the output differs from the
    // input bytes.
    b.u32(2);
    reference(b, 3);
    b.u32(1);
    reference(b, 7);
    reference(b, 9);
    b.u32(2);
    reference(b, 3);
    reference(b, 7);
    EXPECT_EQ(writeStreamed(groups, 0), b.bytes);
}

TEST_F(ResourceIdGroupsTransferTest, AConvertingReadOfTheCurrentSchemaMatchesTheStreamedRead) {
    ResourceIdGroups* groups = make<ResourceIdGroups>();
    StoredObject stored;
    // The schema is generated from the object itself, so the conversion runs against the current
    // layout.
    generateSchemaForObject(groups, &stored.tree, 0);
    SchemaTreeIterator paths = stored.tree.root().firstChild();
    EXPECT_EQ(texts(paths), std::string("resourcePaths:") + kSchemaMapType);
    EXPECT_EQ(texts(paths.nextSibling()), std::string("dependencyGroups:") + kSchemaVectorType);
    stored.bytes = toByteArray(storedBytes(false));
    // The returned count must equal the stored size, so leftover bytes would fail the test.
    EXPECT_EQ(convertObject(stored, groups), stored.bytes.size());
    expectStoredContent(groups);
}

TEST_F(ResourceIdGroupsTransferTest, TheRemapVisitsPathsThenEachGroupsObjectAndDependencies) {
    ResourceIdGroups* groups = make<ResourceIdGroups>();
    readStreamed(groups, storedBytes(false), 0, false);
    struct Renumber : ReferenceFunctor {
        std::vector<InstanceId> seen;
        InstanceId operator()(InstanceId id, uint32_t) override {
            seen.push_back(id);
            return id + 100;
        }
    } renumber;
    ReferenceRemapper remapper(0, true);
    remapper.functor = &renumber;
    // Adding 100 to every id keeps their relative order, so group 9, now 109, is still at index 1
    // below.
    groups->transferRemap(remapper);
    // Paths give 7, 3; group 3 gives 3, 7; group 9 gives 9, 3, 7. Repeated ids are passed to the
    // functor each time.
    EXPECT_EQ(renumber.seen, (std::vector<InstanceId>{7, 3, 3, 7, 9, 3, 7}));
    // Only the reference changes, from 3 to 103. The path key stays and is still found whatever
    // the case of the query.
    EXPECT_EQ(groups->findByPath("B/Tree").first->second.instanceId, 103);
    EXPECT_EQ(groups->dependencyGroups()[1].dependencies[1].instanceId, 107);
}

TEST_F(ResourceIdGroupsTransferTest, APathCountTheStreamCannotHoldIsRefusedWithOneReport) {
    ResourceIdGroups* groups = make<ResourceIdGroups>();
    // The stream is four bytes long and announces 536,870,912 paths, with nothing behind the
    // count.
    EXPECT_EQ(readRefusingCount(groups, ByteBuilder().u32(0x20000000).bytes), 1u);
    EXPECT_TRUE(groups->resourcePaths().empty());
    EXPECT_TRUE(groups->dependencyGroups().empty());
}

}  // namespace
}  // namespace engine::test
