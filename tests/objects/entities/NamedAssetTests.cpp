/*
 * Checks two parts of the object model: renaming a labelled object and the registration of its
 * abstract base classes. The first test compares the address of the stored text across renames to
 * see when a new string is taken. The second looks classes up by id and compares each descriptor
 * with a table.
 */
#include "objects/entities/NamedAsset.h"

#include <gtest/gtest.h>

#include "objects/model/ObjectModelTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using NamedAssetTest = ObjectModelFixture;

TEST_F(NamedAssetTest, NameStartsEmptyAndAnUnchangedNameKeepsItsString) {
    TestLabel* label = create<TestLabel>(gTestLabelDescriptor);
    EXPECT_STREQ(label->getName(), "");
    EXPECT_NE(label->name().text(), nullptr);

    label->setName("Ground texture for the second level");
    // Keeps the address rather than a copy, because the following checks ask whether the string
    // object was replaced, not just whether its characters match.
    const char* interned = label->name().text();
    EXPECT_STREQ(label->getName(), "Ground texture for the second level");
    label->setName("Ground texture for the second level");
    EXPECT_EQ(label->name().text(), interned);  // same characters: untouched
    label->setName("Ground texture for the third level");
    EXPECT_NE(label->name().text(), interned);
    EXPECT_STREQ(label->getName(), "Ground texture for the third level");

    ReportCapture capture;
    label->setName(nullptr);
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_STREQ(label->getName(), "Ground texture for the third level");
}

TEST_F(NamedAssetTest, BaseClassesAreAbstractWithTheirFixedIds) {
    // One expected registration. base is the parent's class id: 130 sits under 18, and 18 sits
    // under 0.
    struct Row {
        ClassId id;
        const char* name;
        ClassId base;
    };
    const Row rows[] = {
        {18, "ContentObject", 0}, {130, "NamedAsset", 18}, {9, "ManagerBase", 0},
        {6, "GlobalManagerBase", 9}, {3, "PerSceneManagerBase", 9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ClassDescriptor* descriptor = findClassById(row.id);
        // Stops the test on a missing id, since the next lines dereference the descriptor.
        ASSERT_NE(descriptor, nullptr);
        EXPECT_STREQ(descriptor->name, row.name);
        EXPECT_EQ(descriptor->isAbstract, 1);
        EXPECT_EQ(descriptor->factory, &abstractClassFactory);
        ASSERT_NE(descriptor->base, nullptr);
        EXPECT_EQ(descriptor->base->classId, row.base);
    }
    EXPECT_EQ(findClassById(130), NamedAsset::staticDescriptor());
}

}  // namespace
}  // namespace engine::test
