/*
 * Checks the copying of one object's serialized state onto another, which writes the source to
 * memory and reads the bytes back into the target. The test classes record the flags and events of
 * each pass, which shows what reached which object. Copies between different classes or different
 * instance layouts are refused with one report and leave the target as it was. One test calls the
 * reading half alone with too few bytes.
 */
#include <gtest/gtest.h>

#include "objects/serialize/ObjectStateCopy.h"
#include "TransferTestClasses.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

using test::RemapNode;
using test::TransferProbe;

class ObjectStateCopyTest : public ::testing::Test {
protected:
    test::SerializeRegistry registry;
};

TEST_F(ObjectStateCopyTest, CopiesEveryFieldWithBothPassesMarkedAsAMemoryCopy) {
    RemapNode* source = registry.create<RemapNode>(test::gRemapNodeDescriptor);
    RemapNode* target = registry.create<RemapNode>(test::gRemapNodeDescriptor);
    RemapNode* other = registry.create<RemapNode>(test::gRemapNodeDescriptor);
    source->value = 17;
    source->next.instanceId = other->getInstanceId();
    // The child refers to the source itself. The copy keeps that id, so the target's child still
    // leads to the source and is not redirected to the target.
    source->children = DynamicArray<ObjectReference>({ObjectReference{source->getInstanceId()}});
    // The source's side reference is left unset, so the 0 expected later shows that the copy
    // overwrote this value and did not skip an empty reference.
    target->side.instanceId = -77;

    test::ReportCapture capture;
    copySerializedState(source, target);
    EXPECT_EQ(capture.count(), 0u);
    EXPECT_EQ(target->value, 17);
    EXPECT_EQ(target->next.instanceId, other->getInstanceId()) << "references copy as instance ids";
    EXPECT_EQ(target->side.instanceId, 0);
    ASSERT_EQ(target->children.size(), 1);
    EXPECT_EQ(target->children[0].instanceId, source->getInstanceId());
    EXPECT_EQ(source->writeFlags, kArchiveMemoryCopy);
    EXPECT_EQ(target->readFlags, kArchiveMemoryCopy);
    // The setup events belong to the object being read into, so the source, which is only written,
    // must record none.
    EXPECT_EQ(target->events, (std::vector<std::string>{"preparePass", "finishSetup 0"}));
    EXPECT_TRUE(source->events.empty());
}

TEST_F(ObjectStateCopyTest, ObjectsOfDifferentClassesAreNotCopied) {
    RemapNode* source = registry.create<RemapNode>(test::gRemapNodeDescriptor);
    TransferProbe* target = registry.create<TransferProbe>(test::gTransferProbeDescriptor);
    source->value = 5;
    target->count = 3;
    test::ReportCapture capture;
    copySerializedState(source, target);
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.contains("RemapNode"));
    EXPECT_EQ(target->count, 3);
}

TEST_F(ObjectStateCopyTest, AnAssetCopiesItsNameAndFields) {
    TransferProbe* source = registry.create<TransferProbe>(test::gTransferProbeDescriptor);
    TransferProbe* target = registry.create<TransferProbe>(test::gTransferProbeDescriptor);
    // The name is set through setName, apart from the probe's own fields, and the copy has to
    // carry both.
    source->setName("original");
    source->label = "a label longer than fifteen characters";
    source->tags.resize(1);
    source->tags[0].assignText("t", kMemString);
    copySerializedState(source, target);
    EXPECT_STREQ(target->getName(), "original");
    EXPECT_EQ(target->label, source->label);
    ASSERT_EQ(target->tags.size(), 1u);
    EXPECT_STREQ(target->tags[0].text(), "t");
}

TEST_F(ObjectStateCopyTest, AReadPastTheBytesIsReported) {
    RemapNode* node = registry.create<RemapNode>(test::gRemapNodeDescriptor);
    DynamicArray<uint8_t> bytes(kMemDefault);
    // Eight bytes are too few for the fields of a RemapNode, so the read runs out. The value is 0
    // whether it comes from these zero bytes or from beyond them.
    bytes.resizeZeroed(8, kMemDefault);
    test::ReportCapture capture;
    readObjectFromBuffer(node, bytes, 0);
    EXPECT_GE(capture.count(), 1u);
    EXPECT_EQ(node->value, 0);
}

TEST_F(ObjectStateCopyTest, InstanceLayoutsCopyOnlyOntoAnEqualSchema) {
    RemapNode* source = registry.create<RemapNode>(test::gRemapNodeDescriptor);
    RemapNode* target = registry.create<RemapNode>(test::gRemapNodeDescriptor);
    // Both objects have the same class, so the class check passes. The flag set on the source is
    // enough to have the layouts compared, and its extra field makes them differ.
    source->instanceLayout = true;
    source->withExtra = true;
    source->value = 8;
    source->extra = 9;
    target->value = 1;
    {
        test::ReportCapture capture;
        copySerializedState(source, target);
        EXPECT_EQ(capture.count(), 1u);
        EXPECT_TRUE(capture.contains("layouts differ"));
        EXPECT_EQ(target->value, 1) << "nothing is copied";
        // No event on the target means the refusal comes before the read pass begins, not halfway
        // through it.
        EXPECT_TRUE(target->events.empty());
    }
    // Now both layouts have the extra field. Only the layouts have to match: the target's value is
    // still 1 and gets replaced by 8.
    target->withExtra = true;
    {
        test::ReportCapture capture;
        copySerializedState(source, target);
        EXPECT_EQ(capture.count(), 0u);
        EXPECT_EQ(target->value, 8);
        EXPECT_EQ(target->extra, 9);
    }
}

}  // namespace
}  // namespace engine
