// Entities through fixture scripts: tags, activity, layers, finding,
// creating and adding components, the two constants.

#include <gtest/gtest.h>

#include "GameplayTestSupport.h"
#include "objects/entities/TagLayerManager.h"
#include "script/bindings/ScriptTagNames.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Adds nothing to GameplayTest but the suite's name; entities made with entity() are destroyed by
// its TearDown.
class EntityBindingsTest : public GameplayTest {};

// The rows share one entity and depend on their order: the first gives it the tag Target, number
// 2, and no later row may change that. The second row, for example, tries Nonexistent, reads back
// Target, finds the report and still sees 2.
TEST_F(EntityBindingsTest, AnUndefinedTagIsReportedBySetAndRaisedByCompare) {
    GameEntity* tagged = entity("Tagged");
    const struct {
        const char* method;
        const char* tag;  // null: a null string
        const char* expected;
        const char* report;  // null: none
    } cases[] = {
        {"SetTag", "Target", "Target", nullptr},
        {"SetTag", "Nonexistent", "Target", "Tag: Nonexistent is not defined."},
        {"SetTag", nullptr, "Target", "tag can not be set to null"},
        {"CompareTag", "Target", "same", nullptr},
        {"CompareTag", "Spawner", "different", nullptr},
        {"CompareTag", "Nonexistent", "raised Tag: Nonexistent is not defined.", nullptr},
        {"CompareTag", nullptr, "raised null with message", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + (c.tag != nullptr ? c.tag : "null"));
        // A capture for each row keeps one row's report from satisfying the next.
        ReportCapture reports;
        // A null argument reaches the script as a null string, which is a different case from a
        // name that is not defined.
        EXPECT_EQ(callFixture("Entities", c.method, {wrapperOf(tagged), c.tag != nullptr ? text(c.tag) : nullptr}),
                  c.expected);
        if (c.report != nullptr) {
            EXPECT_TRUE(reports.contains(c.report));
        }
        EXPECT_EQ(tagged->getTag(), 2) << "Target stays";
    }
}

TEST_F(EntityBindingsTest, FindingByTagGivesEveryActiveTaggedEntityOrAnEmptyArray) {
    GameEntity* first = entity("First");
    GameEntity* second = entity("Second");
    GameEntity* hidden = entity("Hidden", nullptr, false);
    // Tag number 1 is the one the lookup below asks for as Spawner.
    for (GameEntity* each : {first, second, hidden}) each->setTag(1);
    const std::string found = callFixture("Entities", "WithTag", {text("Spawner")});
    // The order of the found entities is not promised, so both are accepted, but the single lookup
    // must agree with the array's first element. Hidden is inactive and appears in neither.
    EXPECT_TRUE(found == "GameEntity[2] First Second first First" || found == "GameEntity[2] Second First first Second")
        << found;
    // A defined tag that nobody carries gives an empty array and null; an undefined one raises
    // instead.
    EXPECT_EQ(callFixture("Entities", "WithTag", {text("Avatar")}), "GameEntity[0] first null");
    EXPECT_EQ(callFixture("Entities", "WithTag", {text("Nonexistent")}), "raised Tag: Nonexistent is not defined.");
}

TEST_F(EntityBindingsTest, ActivityLayerAndFinding) {
    GameEntity* parent = entity("Parent");
    GameEntity* child = entity("Child", parent);
    bool off = false;
    bool on = true;
    // Only the parent is switched, here and further down; the child follows through
    // isActiveWithParents().
    EXPECT_EQ(callFixture("Entities", "Activity", {wrapperOf(parent), &off}), "False False");
    EXPECT_FALSE(child->isActiveWithParents());
    EXPECT_EQ(callFixture("Entities", "Find", {text("Parent/Child")}), "null") << "only active entities";
    EXPECT_EQ(callFixture("Entities", "Activity", {wrapperOf(parent), &on}), "True True");
    EXPECT_TRUE(child->isActiveWithParents());

    const struct {
        const char* path;
        const char* expected;
    } finds[] = {
        {"Parent", "Parent"}, {"/Parent", "Parent"}, {"Parent/Child", "Child"}, {"/Parent/Child", "Child"},
        {"/Child", "null"},   {"Nobody", "null"},    {"Parent/Child/..", "Parent"},
    };
    // A leading slash ties the path to a root entity, so "/Child" finds nothing although Child
    // exists under Parent. Two dots step back up: "Parent/Child/.." ends at Parent.
    for (const auto& f : finds) EXPECT_EQ(callFixture("Entities", "Find", {text(f.path)}), f.expected) << f.path;

    int32_t layer = 9;
    EXPECT_EQ(callFixture("Entities", "Layer", {wrapperOf(child), &layer}), "9");
    EXPECT_EQ(child->getLayer(), 9);
}

TEST_F(EntityBindingsTest, CreatedEntitiesHaveATransformAndAddedComponentsComeBack) {
    EXPECT_EQ(callFixture("Entities", "Create", {text("Made")}), "Made TransformComponent found gone");
    // A null name is accepted and replaced by a default one.
    EXPECT_EQ(callFixture("Entities", "Create", {nullptr}), "New Entity TransformComponent found gone");
    GameEntity* holder = entity("Holder");
    ReportCapture reports;
    EXPECT_EQ(callFixture("Entities", "Add", {wrapperOf(holder)}), "Seeker same null");
    // The transform that entity() gave it and one added component; the attempt that answered null
    // left nothing behind.
    EXPECT_EQ(holder->componentCount(), 2);
}

TEST_F(EntityBindingsTest, TheConstantsAreFourOnesAndTheIdentity) {
    EXPECT_EQ(callFixture("Entities", "Constants"), "1 1 1 1 1 0 1 1");
}

}  // namespace
}  // namespace engine::test
