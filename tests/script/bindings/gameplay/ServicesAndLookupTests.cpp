// The services and lookup modules through fixture scripts.

#include <gtest/gtest.h>

#include "GameplayTestSupport.h"
#include "core/log/Report.h"
#include "objects/model/ClassIds.h"

namespace engine::test {
namespace {

// Adds nothing to GameplayTest; the tests compare the text that the Services fixture script
// returns.
class ServicesAndLookupTest : public GameplayTest {};

TEST_F(ServicesAndLookupTest, ServicesThisEngineLacksAnswerAsAbsentAndSaySoOnce) {
    // Messages reported once are remembered beyond a single test. Without this reset an earlier
    // test could have used up the report, and the count below would be 0.
    clearReportOnce();
    LogRecorder log;
    EXPECT_EQ(callFixture("Services", "Read"), "0 0 none False none");
    EXPECT_EQ(log.matching("ObjectAndVector is not available").size(), 1u);
}

TEST_F(ServicesAndLookupTest, ClassIdsGiveTheirScriptTypes) {
    const struct {
        int32_t classId;
        const char* expected;
    } cases[] = {
        {kClassIdGameEntity, "Engine.GameEntity"},
        {kClassIdTransformComponent, "Engine.TransformComponent"},
        {-5, "null"},
        {987654, "null"},
    };
    for (const auto& c : cases) {
        // The argument is passed by address and the table is const, so the id is copied into a
        // variable first.
        int32_t id = c.classId;
        EXPECT_EQ(callFixture("Services", "TypeOfClassId", {&id}), c.expected) << c.classId;
    }
}

TEST_F(ServicesAndLookupTest, PrimitivesAreNotAvailable) {
    clearReportOnce();
    LogRecorder log;
    // Four requests with different kinds all answer null, yet together they may log one message
    // only.
    for (int32_t kind : {0, 5, 6, -1}) EXPECT_EQ(callFixture("Services", "Primitive", {&kind}), "null") << kind;
    EXPECT_EQ(log.matching("Primitive objects are not available").size(), 1u);
}

}  // namespace
}  // namespace engine::test
