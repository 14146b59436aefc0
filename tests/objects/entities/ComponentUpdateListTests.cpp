/*
 * Drives the ordered lists through which components get their per-frame and fixed-step calls. A
 * component joins by its node and a signed key, runPass() calls the members in turn, and each call
 * leaves a tagged event that the tests compare. The lists are shared through global getters, and
 * most tests work on the frame list, changing membership before, between and during passes.
 */
#include "objects/entities/ComponentUpdateList.h"

#include <gtest/gtest.h>

#include "objects/entities/EntityTestHelpers.h"

namespace engine::test {
namespace {

using Events = std::vector<std::string>;

class ComponentUpdateListTest : public EntityFixture {
protected:
    // The tag ends up in the event text, for example "frame a", so the log shows who ran and
    // through which kind of update.
    TestToggle* member(const char* tag) {
        auto* toggle = make<TestToggle>(gTestToggleDescriptor);
        toggle->tag = tag;
        return toggle;
    }
};

TEST_F(ComponentUpdateListTest, TheHooksCreateFourListsOfTheirKinds) {
    ASSERT_NE(getFrameUpdateList(), nullptr);
    ASSERT_NE(getFixedStepUpdateList(), nullptr);
    ASSERT_NE(getLateFrameUpdateList(), nullptr);
    ASSERT_NE(getFourthUpdateList(), nullptr);
    TestToggle* a = member("a");
    // A node sits in one list at a time, so each add() takes it out of the list before. The last
    // pass over the fixed-step list therefore finds nobody, and the log ends after three events.
    // The fourth list makes the same call as the frame list.
    getFixedStepUpdateList()->add(a->node, 0);
    getFixedStepUpdateList()->runPass();
    getLateFrameUpdateList()->add(a->node, 0);
    getLateFrameUpdateList()->runPass();
    getFourthUpdateList()->add(a->node, 0);
    getFourthUpdateList()->runPass();
    getFixedStepUpdateList()->runPass();
    EXPECT_EQ(takeEvents(), (Events{"fixed a", "late a", "frame a"})) << "one list at a time";
    destroyComponentUpdateLists();
    EXPECT_EQ(getFrameUpdateList(), nullptr);
    EXPECT_FALSE(a->node.isLinked()) << "members still in a destroyed list are cut loose";
    createComponentUpdateLists();
}

TEST_F(ComponentUpdateListTest, MembersRunByKeyThenByJoining) {
    ComponentUpdateList* list = getFrameUpdateList();
    TestToggle* five = member("5");
    TestToggle* minusA = member("-3a");
    TestToggle* zero = member("0");
    TestToggle* minusB = member("-3b");
    // Keys run in ascending order, negative ones first; equal keys keep the order of joining, so
    // "-3a" comes before "-3b".
    list->add(five->node, 5);
    list->add(minusA->node, -3);
    list->add(zero->node, 0);
    list->add(minusB->node, -3);
    list->runPass();
    EXPECT_EQ(takeEvents(), (Events{"frame -3a", "frame -3b", "frame 0", "frame 5"}));
    list->runPass();
    EXPECT_EQ(takeEvents(), (Events{"frame -3a", "frame -3b", "frame 0", "frame 5"})) << "the order stays";

    // Joining again moves a member to the end of its (new) key.
    list->add(minusA->node, -3);
    // Zero leaves key 0 and lines up behind five, which joined key 5 earlier.
    list->add(zero->node, 5);
    list->runPass();
    EXPECT_EQ(takeEvents(), (Events{"frame -3b", "frame -3a", "frame 5", "frame 0"}));
}

TEST_F(ComponentUpdateListTest, LeavingBeforeItsTurnSkipsAndJoiningDuringAPassWaits) {
    ComponentUpdateList* list = getFrameUpdateList();
    TestToggle* first = member("first");
    TestToggle* second = member("second");
    TestToggle* third = member("third");
    TestToggle* newcomer = member("newcomer");
    list->add(first->node, 0);
    list->add(second->node, 0);
    list->add(third->node, 0);
    // Runs in the middle of the pass, when second and third are still waiting for their turn.
    first->onUpdate = [&] {
        second->node.unlink();
        list->add(newcomer->node, -10);  // a key already behind the pass
        list->add(third->node, 0);       // re-joins: waits as well
    };
    list->runPass();
    EXPECT_EQ(takeEvents(), (Events{"frame first"}));
    // Without this the next pass would change the list again. Now newcomer leads with key -10, and
    // third follows first because it joined key 0 later.
    first->onUpdate = nullptr;
    list->runPass();
    EXPECT_EQ(takeEvents(), (Events{"frame newcomer", "frame first", "frame third"}));
}

TEST_F(ComponentUpdateListTest, AMemberLeavingDuringItsOwnCallIsGone) {
    ComponentUpdateList* list = getFrameUpdateList();
    TestToggle* a = member("a");
    TestToggle* b = member("b");
    list->add(a->node, 1);
    list->add(b->node, 1);
    // The pass must still find its way to b after the current node has left the list.
    a->onUpdate = [&] { a->node.unlink(); };
    list->runPass();
    list->runPass();
    EXPECT_EQ(takeEvents(), (Events{"frame a", "frame b", "frame b"}));
    EXPECT_FALSE(a->node.isLinked());
    a->node.unlink();  // a node in no list: nothing
}

TEST_F(ComponentUpdateListTest, APassOverEmptyKeysCallsNothing) {
    ComponentUpdateList* list = getFrameUpdateList();
    list->runPass();
    TestToggle* a = member("a");
    // Key 3 has been used but has no member left when the pass reaches it.
    list->add(a->node, 3);
    a->node.unlink();
    list->runPass();
    EXPECT_TRUE(takeEvents().empty());
}

}  // namespace
}  // namespace engine::test
