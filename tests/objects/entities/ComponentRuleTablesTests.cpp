/*
 * Checks the tables that say which component classes need others, exclude others or may occur more
 * than once on an entity. The queries take nothing but a class id, so the tables are shared state:
 * a rule added through one call shows up in later queries. The tests read built-in rows first,
 * then add rules of their own, then release the tables and look at what comes back.
 */
#include "objects/entities/ComponentRuleTables.h"

#include "objects/entities/LifecycleTestHelpers.h"

namespace engine::test {
namespace {

using ComponentRuleTablesTest = LifecycleFixture;

// Copies the list so that a comparison covers its length and order, not just its members.
std::vector<ClassId> asVector(const DynamicArray<ClassId>& list) { return std::vector<ClassId>(list.begin(), list.end()); }

TEST_F(ComponentRuleTablesTest, BuiltInRulesAsTabled) {
    EXPECT_EQ(asVector(getRequiredComponents(102)), (std::vector<ClassId>{4, 23}));
    EXPECT_EQ(asVector(getRequiredComponents(183)), (std::vector<ClassId>{4, 137}));
    EXPECT_EQ(asVector(getRequiredComponents(230)), (std::vector<ClassId>{4, 50}));
    EXPECT_EQ(asVector(getRequiredComponents(124)), (std::vector<ClassId>{20}));
    EXPECT_EQ(asVector(getRequiredComponents(223)), (std::vector<ClassId>{224}));
    EXPECT_TRUE(getRequiredComponents(kTestRecorderId).empty());
    // An id that belongs to no class gives an empty list.
    EXPECT_TRUE(getRequiredComponents(-1).empty());
    EXPECT_EQ(asVector(getConflictingComponents(212)), (std::vector<ClassId>{23, 33}));
    EXPECT_EQ(asVector(getConflictingComponents(33)), (std::vector<ClassId>{102, 212}));
    EXPECT_EQ(asVector(getConflictingComponents(50)), (std::vector<ClassId>{54, 56, 57, 75}));
    // 248 stands in its own conflict list, so a class can exclude a second one of itself.
    EXPECT_EQ(asVector(getConflictingComponents(248)), (std::vector<ClassId>{54, 56, 248}));
    for (ClassId id : {114, 148, 45, 70, 231}) EXPECT_TRUE(isMultipleAllowed(id)) << id;
    for (ClassId id : {4, 20, 33, kTestRecorderId}) EXPECT_FALSE(isMultipleAllowed(id)) << id;
    EXPECT_TRUE(isTransformClassId(4));
    EXPECT_TRUE(isTransformClassId(224));
    EXPECT_FALSE(isTransformClassId(kTestTransformId));
}

TEST_F(ComponentRuleTablesTest, AddedRulesReachDerivedClassesSortedWithoutDuplicates) {
    addRequiredComponentRule(kTestAbstractPartId, kTestRecorderId);
    addRequiredComponentRule(kTestAbstractPartId, kTestHandlerId);
    // Part A now has the handler twice, by its own rule and through its abstract base, yet it may
    // be listed only once.
    addRequiredComponentRule(kTestPartAId, kTestHandlerId);
    const std::vector<ClassId> expected = {kTestHandlerId, kTestRecorderId};
    for (ClassId id : {kTestAbstractPartId, kTestPartAId, kTestPartBId}) {
        EXPECT_EQ(asVector(getRequiredComponents(id)), expected) << id;
    }
    addConflictRule(kTestAbstractPartId, kTestSpriteId);
    // A rule with -1 on either side adds nothing: part B ends with the sprite alone, inherited
    // from the rule before.
    addConflictRule(-1, kTestSpriteId);
    addConflictRule(kTestPartBId, -1);
    EXPECT_EQ(asVector(getConflictingComponents(kTestPartBId)), (std::vector<ClassId>{kTestSpriteId}));
    // Rules on classes derived from the camera reach the test camera's subclasses too: none here, the camera itself.
    EXPECT_EQ(asVector(getRequiredComponents(kTestCameraId)), (std::vector<ClassId>{4}));
}

TEST_F(ComponentRuleTablesTest, ReleasedTablesAreFilledAgainOnTheNextQuery) {
    addRequiredComponentRule(kTestPartAId, kTestRecorderId);
    releaseComponentRuleTables();
    // Releasing drops the added rule for good; only the built-in rows return.
    EXPECT_TRUE(getRequiredComponents(kTestPartAId).empty());
    EXPECT_EQ(asVector(getRequiredComponents(102)), (std::vector<ClassId>{4, 23}));
}

}  // namespace
}  // namespace engine::test
