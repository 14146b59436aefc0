/*
 * Checks the table of tag names, layer names and draw groups, first with its built-in entries and
 * then with names added by a project. Lookups are tried in both directions, from id to name and
 * back. Captured reports separate duplicates, which warn, from indexes out of range, which are
 * errors. The last test resets the table to its built-in state.
 */
#include "objects/entities/TagLayerManager.h"

#include <gtest/gtest.h>

#include "objects/entities/EntityTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Gives each test a new manager that holds just the built-in names and the default draw group.
class TagLayerManagerTest : public EntityFixture {
protected:
    void SetUp() override {
        EntityFixture::SetUp();
        manager = make<TagLayerManager>(*TagLayerManager::staticDescriptor());
    }
    TagLayerManager* manager = nullptr;
};

TEST_F(TagLayerManagerTest, TheClassIsRegisteredWithItsExtraFlag) {
    const ClassDescriptor* type = findClassById(kClassIdTagLayerManager);
    ASSERT_EQ(type, TagLayerManager::staticDescriptor());
    EXPECT_EQ(type->extraFlag, 1);
    EXPECT_EQ(type->base, GlobalManagerBase::staticDescriptor());
}

TEST_F(TagLayerManagerTest, BuiltInTagsAndLayersHaveTheirIdsAndLengths) {
    // Pairs of id and name length. Each name found by id is looked up again by its text, so the
    // two directions must agree. Id 4 is a gap in the numbering.
    const std::pair<int32_t, uint32_t> tags[] = {{0, 8}, {1, 7}, {2, 6}, {3, 10}, {5, 10}, {7, 14}, {6, 6}};
    for (const auto& [id, length] : tags) {
        const EngineString& name = manager->tagNameForId(id);
        EXPECT_EQ(name.length(), length) << id;
        EXPECT_EQ(manager->tagIdForName(name), id);
    }
    EXPECT_TRUE(manager->tagNameForId(4).empty());
    EXPECT_EQ(manager->tagNamesById().size(), 7u);
    const std::pair<int32_t, uint32_t> layers[] = {{0, 7}, {1, 13}, {2, 14}, {4, 5}, {5, 2}};
    for (const auto& [index, length] : layers) {
        const EngineString& name = manager->getLayerName(index);
        EXPECT_EQ(name.length(), length) << index;
        EXPECT_EQ(manager->layerIndexForName(name), index);
    }
    for (int32_t unnamed : {3, 6, 7, 8, 31}) EXPECT_TRUE(manager->getLayerName(unnamed).empty()) << unnamed;
    EXPECT_EQ(manager->tagIdForName(EngineString("nothing")), -1);
    EXPECT_EQ(manager->layerIndexForName(EngineString("nothing")), -1);
}

TEST_F(TagLayerManagerTest, DuplicatesWarnAndTheFirstRegistrationWins) {
    test::ReportCapture capture;
    manager->addNameEntry(20000, EngineString("Enemy"));
    // A second id for a known name is kept, with a warning, but looking the name up still gives
    // the first id.
    manager->addNameEntry(20001, EngineString("Enemy"));
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_EQ(manager->tagIdForName(EngineString("Enemy")), 20000);
    EXPECT_EQ(manager->tagNameForId(20001), EngineString("Enemy")) << "both ids keep their names";
    // A second name for a known id is dropped, also with a warning.
    manager->addNameEntry(20000, EngineString("Other"));
    EXPECT_EQ(capture.count(), 2u);
    EXPECT_EQ(manager->tagNameForId(20000), EngineString("Enemy"));
    manager->addNameEntry(20002, EngineString(""));
    manager->addNameEntry(20003, EngineString(""));
    EXPECT_EQ(capture.count(), 2u) << "empty names do not warn";

    manager->addLayerName(9, EngineString("Ground"));
    manager->addLayerName(9, EngineString("Sky"));
    EXPECT_EQ(manager->getLayerName(9), EngineString("Ground"));
    // Unlike the repeated index above, which keeps its old name, a repeated name still fills its
    // new slot. Each of the two warns, which takes the count from 2 to 4.
    manager->addLayerName(10, EngineString("Ground"));
    EXPECT_EQ(manager->getLayerName(10), EngineString("Ground")) << "the slot fills, with a warning";
    EXPECT_EQ(manager->layerIndexForName(EngineString("Ground")), 9);
    EXPECT_EQ(capture.count(), 4u);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 0u);
}

TEST_F(TagLayerManagerTest, LayerIndexesOutsideTheRangeAreErrors) {
    test::ReportCapture capture;
    // Valid indexes run from 0 to 31. Reading outside them gives an empty name and adding does
    // nothing more than report, one error for each call.
    EXPECT_TRUE(manager->getLayerName(32).empty());
    EXPECT_TRUE(manager->getLayerName(-1).empty());
    manager->addLayerName(40, EngineString("x"));
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 3u);
    // Draw-group positions past either end of the list.
    EXPECT_EQ(manager->getDrawGroupIdAt(manager->getDrawGroupCount()), 0);
    EXPECT_EQ(manager->getDrawGroupIdAt(-1), 0);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 5u);
}

TEST_F(TagLayerManagerTest, DrawGroupsOrderRelativeToTheDefaultGroup) {
    EXPECT_EQ(manager->getDrawGroupCount(), 1);
    EXPECT_EQ(manager->getDrawGroupIdAt(0), 0);
    EXPECT_TRUE(manager->isDrawGroupId(0));
    EXPECT_FALSE(manager->isDrawGroupId(5));
    // An unknown id has order 0, the same as the default group, so the order alone cannot tell
    // whether a group exists; isDrawGroupId can.
    EXPECT_EQ(manager->getDrawGroupOrder(5), 0);
    EXPECT_STRNE(manager->getDrawGroupName(0), "");
    // An unknown id yields a fixed text of 15 characters instead of null or an empty string.
    EXPECT_EQ(std::strlen(manager->getDrawGroupName(99)), 15u);
    EXPECT_EQ(manager->findDrawGroupId(EngineString("")), 0);
    EXPECT_EQ(manager->getDrawGroupOrderForName(EngineString("missing")), 0);
}

TEST_F(TagLayerManagerTest, ResetToDefaultsForgetsProjectNames) {
    manager->addNameEntry(20000, EngineString("Enemy"));
    manager->addLayerName(12, EngineString("Water2"));
    // Drops tag 20000 and layer 12 but leaves the seven built-in tags in place.
    manager->resetToDefaults();
    EXPECT_EQ(manager->tagIdForName(EngineString("Enemy")), -1);
    EXPECT_TRUE(manager->getLayerName(12).empty());
    EXPECT_EQ(manager->tagNamesById().size(), 7u);
}

}  // namespace
}  // namespace engine::test
