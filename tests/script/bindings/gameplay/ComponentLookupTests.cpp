// Components found by script type through fixture scripts: native types,
// script classes and interfaces; the children and parents walks with their
// activity rules; result arrays and lists.

#include <gtest/gtest.h>

#include "GameplayTestSupport.h"
#include "objects/model/TypeRegistry.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine::test {
namespace {

class ComponentLookupTest : public GameplayTest {
protected:
    std::string lookup(const char* method, GameEntity* from, const char* type) {
        return callFixture("Lookups", method, {wrapperOf(from), text(type)});
    }
    std::string lookup(const char* method, GameEntity* from, const char* type, bool includeInactive) {
        return callFixture("Lookups", method, {wrapperOf(from), text(type), &includeInactive});
    }
    std::string lookup(const char* method, GameEntity* from, bool includeInactive) {
        return callFixture("Lookups", method, {wrapperOf(from), &includeInactive});
    }
};

// Root [toggle disabled]
//   A (inactive) [toggle]
//     A1 (own flag active) [toggle]
//   B [toggle]
TEST_F(ComponentLookupTest, TheChildrenWalkSkipsAnInactiveChildsSubtreeUnlessAskedAndSearchesAnInactiveStart) {
    GameEntity* root = entity("Root");
    GameEntity* a = entity("A", root, false);
    GameEntity* a1 = entity("A1", a);
    GameEntity* b = entity("B", root);
    addToggle(a);
    addToggle(a1);
    addToggle(b);
    ASSERT_FALSE(a1->isActiveWithParents());
    ASSERT_TRUE(a1->isActive());

    EXPECT_EQ(lookup("InChildren", root, "ToggleableComponent", false), "B");
    EXPECT_EQ(lookup("InChildren", root, "ToggleableComponent", true), "A");
    EXPECT_EQ(lookup("InChildrenAll", root, false), "ToggleableComponent[1] B");
    EXPECT_EQ(lookup("InChildrenAll", root, true), "ToggleableComponent[3] A A1 B");
    // The start is searched though inactive; its child's own flag is set.
    EXPECT_EQ(lookup("InChildren", a, "ToggleableComponent", false), "A");
    EXPECT_EQ(lookup("InChildrenAll", a, false), "ToggleableComponent[2] A A1");

    // The entity-only lookup includes an inactive component and ignores the children.
    addToggle(root, false);
    EXPECT_EQ(lookup("First", root, "ToggleableComponent"), "Root");
    EXPECT_EQ(lookup("First", a, "TransformComponent"), "A");
    EXPECT_EQ(lookup("First", entity("Lonely", root), "ToggleableComponent"), "null");
}

// P [toggle]
//   E (inactive) [toggle]
//     C [toggle]
TEST_F(ComponentLookupTest, TheParentsWalkSkipsAnInactiveAncestorAndGoesOn) {
    GameEntity* p = entity("P");
    GameEntity* e = entity("E", p, false);
    GameEntity* c = entity("C", e);
    addToggle(p);
    addToggle(e);
    addToggle(c);
    EXPECT_EQ(lookup("InParent", c, "ToggleableComponent"), "P");
    EXPECT_EQ(lookup("InParentAll", c, false), "ToggleableComponent[1] P");
    EXPECT_EQ(lookup("InParentAll", c, true), "ToggleableComponent[3] C E P");
    e->setActive(true);
    EXPECT_EQ(lookup("InParent", c, "ToggleableComponent"), "C");
}

TEST_F(ComponentLookupTest, ScriptClassesFindOnlyScriptComponentsAndInterfacesFindBoth) {
    GameEntity* holder = entity("Holder");
    addToggle(holder);
    addScript(holder, "Seeker");
    GameEntity* marked = entity("Marked");
    addScript(marked, "MarkedSeeker");

    // The native test component's script class becomes one that implements the marker.
    ScriptManager::ClassTable& table = getScriptManager()->nativeToScriptTable();
    const int32_t toggleIndex = TestToggle::staticDescriptor()->classIndex;
    ScriptClass* mapped = table[toggleIndex];
    table[toggleIndex] = fixture("MarkedToggle");

    const struct {
        GameEntity* entity;
        const char* type;
        const char* expected;
    } cases[] = {
        {holder, "IMarked", "ToggleableComponent[1] Holder"},
        {marked, "IMarked", "ToggleableComponent[1] Marked"},
        // Mapped to a class derived from the requested one, the native component is not a script.
        {holder, "MarkedToggle", "ToggleableComponent[0]"},
        {holder, "Seeker", "ToggleableComponent[1] Holder"},
        {marked, "Seeker", "ToggleableComponent[1] Marked"},
        {holder, "MarkedSeeker", "ToggleableComponent[0]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entity->getName()) + " " + c.type);
        // Typed results: an array of the requested class.
        std::string expected = c.expected;
        expected.replace(0, expected.find('['), c.type);
        EXPECT_EQ(callFixture("Lookups", "AllOfType", {wrapperOf(c.entity), text(c.type)}), expected);
    }
    EXPECT_EQ(lookup("First", marked, "IMarked"), "Marked");
    table[toggleIndex] = mapped;
    EXPECT_EQ(lookup("First", holder, "IMarked"), "null");
}

TEST_F(ComponentLookupTest, AListIsFilledInPlaceWhenLongEnoughAndGetsAnArrayOfTheCountOtherwise) {
    // Script components: an entity may hold any number of them.
    ScriptObject* fill = addScript(entity("Filler"), "Probe")->scriptInstance();
    GameEntity* three = entity("Three");
    for (int32_t i = 0; i < 3; ++i) addScript(three, "Probe");
    GameEntity* nine = entity("Nine");
    for (int32_t i = 0; i < 9; ++i) addScript(nine, "Probe");
    EXPECT_EQ(callFixture("Lookups", "FillList", {wrapperOf(three), fill}),
              "count 3 length 8 same version +1 found found found null null null null null");
    EXPECT_EQ(callFixture("Lookups", "FillList", {wrapperOf(nine), fill}),
              "count 9 length 9 new version +1 found found found found found found found found found");
}

TEST_F(ComponentLookupTest, TheComponentModuleLooksAtItsEntityAlone) {
    GameEntity* owner = entity("Owner");
    GameEntity* child = entity("Child", owner);
    addToggle(child);
    ScriptComponent* script = addScript(owner, "Seeker");
    ScriptObject* self = script->scriptInstance();
    ASSERT_NE(self, nullptr);
    // The script component is a toggleable component too.
    EXPECT_EQ(callFixture("Lookups", "ComponentList", {self}), "count 1");
    EXPECT_EQ(callFixture("Lookups", "ByComponent", {self, text("ToggleableComponent")}),
              "Owner EntityComponent[1] Owner");
    EXPECT_EQ(callFixture("Lookups", "Missing", {self}), "Owner then Owner");
    ScriptComponent* other = addScript(entity("Bare"), "Probe");
    EXPECT_EQ(callFixture("Lookups", "Missing", {other->scriptInstance()}), "Bare then raised No Seeker on 'Bare'");
}

TEST_F(ComponentLookupTest, ANullTypeRaisesTheInvalidArgumentException) {
    EXPECT_EQ(callFixture("Lookups", "NullType", {wrapperOf(entity("Any"))}), "raised");
}

}  // namespace
}  // namespace engine::test
