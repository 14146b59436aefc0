/*
 * Checks the linked list of running components: starting one puts it at the front, and stopping or
 * destroying it takes it out. The first test drives components directly with no entity; the second
 * reaches the same list through an entity's activation and the component's enabled flag.
 */
#include "app/splash/ListedComponent.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/settings/ApplicationSettingsTestHelpers.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ClassIds.h"

namespace engine::test {
namespace {

class ListedComponentTest : public SettingsFixture {
protected:
    ListedComponent* make() { return create<ListedComponent>(*ListedComponent::staticDescriptor()); }

    // The running components from the front of the list.
    static std::vector<ListedComponent*> listed() {
        std::vector<ListedComponent*> out;
        ListedComponentLink& sentinel = listedComponentList();
        // The list is circular, so the walk ends on coming back to the sentinel, and an empty list
        // gives an empty vector.
        for (ListedComponentLink* link = sentinel.next; link != &sentinel; link = link->next) {
            // Tests the backward link too, which the order of the owners alone would not reveal.
            EXPECT_EQ(link->next->previous, link);
            out.push_back(link->owner);
        }
        return out;
    }
};

TEST_F(ListedComponentTest, RunningComponentsAreListedNewestFirstAndEachOnce) {
    ListedComponent* a = make();
    ListedComponent* b = make();
    ListedComponent* c = make();
    EXPECT_TRUE(a->isEnabled());
    EXPECT_FALSE(a->running());
    EXPECT_EQ(a->getEntity(), nullptr);
    EXPECT_TRUE(listed().empty());
    b->stopRunning();
    EXPECT_TRUE(listed().empty()) << "stopping one that never started changes nothing";
    a->startRunning();
    b->startRunning();
    c->startRunning();
    EXPECT_EQ(listed(), (std::vector<ListedComponent*>{c, b, a}));
    a->startRunning();
    EXPECT_EQ(listed(), (std::vector<ListedComponent*>{a, c, b})) << "started again: once, at the front";
    c->stopRunning();
    EXPECT_EQ(listed(), (std::vector<ListedComponent*>{a, b}));
    destroyObjectIgnoringFiles(a);
    EXPECT_EQ(listed(), (std::vector<ListedComponent*>{b})) << "a destroyed component leaves the list";
    b->stopRunning();
    EXPECT_TRUE(listed().empty());
}

TEST_F(ListedComponentTest, AnActiveEntityStartsItsComponentAndDisablingStopsIt) {
    GameEntity* entity = createEntityWithComponents("Listed", "TransformComponent", "ListedComponent", nullptr);
    ASSERT_NE(entity, nullptr);
    // Components keep the order of the names given above, so the transform is at 0 and this one at
    // 1.
    auto* component = static_cast<ListedComponent*>(entity->componentAt(1));
    ASSERT_EQ(component->classDescriptor()->classId, kClassIdListedComponent);
    EXPECT_EQ(listed(), (std::vector<ListedComponent*>{component}));
    component->setEnabled(0);
    EXPECT_TRUE(listed().empty());
    // Puts the component back in the list first; otherwise the empty list after deactivation would
    // prove nothing.
    component->setEnabled(1);
    entity->setActive(false);
    EXPECT_TRUE(listed().empty());
    destroyObjectIgnoringFiles(entity);
}

}  // namespace
}  // namespace engine::test
