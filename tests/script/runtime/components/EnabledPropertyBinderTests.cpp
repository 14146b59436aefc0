// The enabled flag as a float property: matched by its exact name, read as
// 1 or 0 from whether the component runs, written with a dead band around 0.

#include <gtest/gtest.h>

#include "ScriptManagerTestSupport.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/PrimitiveTypes.h"
#include "script/runtime/EnabledPropertyBinder.h"

namespace engine::test {
namespace {

TEST(EnabledPropertyBinderTest, MatchesOnlyTheExactNameAtSubIndexZero) {
    struct Case {
        const char* name;
        int32_t subIndex;
        int32_t matches;
    } cases[] = {
        {"enabled", 0, 1},
        {"Enabled", 0, 0},
        {"ENABLED", 0, 0},
        {"enabled", 1, 0},
        {"enable", 0, 0},
        {"enabledx", 0, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.subIndex));
        EXPECT_EQ(EnabledPropertyBinder::matchesProperty(EngineString(c.name), c.subIndex, 0), c.matches);
    }
    EXPECT_EQ(EnabledPropertyBinder::valueTypeId(0, 0, 0), kPrimitiveBool);
}

TEST(EnabledPropertyBinderTest, WritesEnableOutsideTheDeadBandAndReadsWhetherItRuns) {
    GameEntity* entity = createEntityWithComponents("Bound", "TransformComponent", "TestToggle",
                                                    static_cast<const char*>(nullptr));
    auto* toggle = static_cast<ToggleableComponent*>(entity->queryComponent(*TestToggle::staticDescriptor()));
    ASSERT_NE(toggle, nullptr);
    EnabledPropertyBinding binding;
    binding.component = toggle;
    struct Case {
        float value;
        bool enabled;
    } cases[] = {{0.0f, false}, {0.5f, true}, {-0.0f, false}, {-0.5f, true}, {0.0001f, false}, {1.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EnabledPropertyBinder::setValue(binding, c.value);
        EXPECT_EQ(toggle->isEnabled(), c.enabled);
        EXPECT_EQ(EnabledPropertyBinder::getValue(binding), c.enabled ? 1.0f : 0.0f);
    }
    // Enabled on an inactive entity: the flag is set, but the component does not run.
    EnabledPropertyBinder::setValue(binding, 1.0f);
    entity->setActive(false);
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_EQ(EnabledPropertyBinder::getValue(binding), 0.0f);
    destroyEntityHierarchy(entity);
}

}  // namespace
}  // namespace engine::test
