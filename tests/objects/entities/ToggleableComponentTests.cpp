/*
 * Drives a toggleable component through enabling, disabling, updating and forcing inactive, and
 * compares the start and stop events it logs with the state it ends in. Whether it should run
 * depends on its own enabled flag and on its entity's activity, while running records the
 * transition last made. The table test can make these three disagree, then drains the event log
 * with takeEvents, makes one call and reads the log again. The other tests let the entity cause
 * the transitions, or disable the component from inside its own start.
 */
#include "objects/entities/ToggleableComponent.h"

#include <gtest/gtest.h>

#include "objects/entities/EntityTestHelpers.h"

namespace engine::test {
namespace {

using Events = std::vector<std::string>;

class ToggleableComponentTest : public EntityFixture {
protected:
    // A toggle on an entity; running or not, enabled or not, entity active or not.
    TestToggle* toggleOn(GameEntity* entity, bool enabled, bool running) {
        auto* toggle = make<TestToggle>(gTestToggleDescriptor);
        // Adding it raw starts nothing, even on an active entity; running stays false until
        // updateActiveState is called.
        entity->addComponentRaw(toggle);
        if (running) {
            toggle->updateActiveState(0);
        }
        if (!enabled) {
            // Disable without a transition: the flag alone (the entity may be inactive).
            GameEntity* owner = toggle->getEntity();
            // Without an entity, changing the flag triggers no start or stop, so a running toggle
            // can end up disabled and still running.
            toggle->setEntity(nullptr);
            toggle->setEnabled(0);
            toggle->setEntity(owner);
        }
        takeEvents();
        return toggle;
    }
};

// Only a change of the enabled flag makes setEnabled act, whereas updateActiveState compares
// running with what it should be. In "update, should stop" the flag is true, the entity inactive
// and running true, so the update logs one stop and leaves the flag true.
TEST_F(ToggleableComponentTest, TransitionsFollowTheTable) {
    enum Action { kEnable, kDisable, kUpdate, kForce };
    struct Row {
        const char* name;
        bool entityActive;
        bool enabled;
        bool running;
        Action action;
        Events events;
        bool enabledAfter;
        bool runningAfter;
    };
    const Row rows[] = {
        {"enable, entity active", true, false, false, kEnable, {"start t running=1"}, true, true},
        {"enable, entity inactive", false, false, false, kEnable, {}, true, false},
        {"disable while running", true, true, true, kDisable, {"stop t running=0"}, false, false},
        {"disable, not running", false, true, false, kDisable, {}, false, false},
        {"update, should run", true, true, false, kUpdate, {"start t running=1"}, true, true},
        {"update, should stop", false, true, true, kUpdate, {"stop t running=0"}, true, false},
        {"update, no change", true, true, true, kUpdate, {}, true, true},
        {"force while running", true, true, true, kForce, {"stop t running=0"}, true, false},
        {"force, not running", true, true, false, kForce, {}, true, false},
        // Same value as the flag: nothing, even when running disagrees with the entity.
        {"enable an enabled one that should run", true, true, false, kEnable, {}, true, false},
        {"disable a disabled one", true, false, false, kDisable, {}, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GameEntity* entity = makeEntity("e", false);
        entity->activate();
        auto* toggle = toggleOn(entity, row.enabled, false);
        // The start has to come while the entity is still active; after the block below,
        // updateActiveState would find nothing to start.
        if (row.running) {
            toggle->updateActiveState(0);
            ASSERT_TRUE(toggle->running());
        }
        if (!row.entityActive) {
            // Flip the entity's activity without telling the component.
            entity->setActiveFlag(false);
            entity->finishSetup(kSetupAfterLoad);
        }
        // Activating the entity and starting the toggle log events too, so they are dropped before
        // the action under test.
        takeEvents();
        switch (row.action) {
            case kEnable: toggle->setEnabled(1); break;
            case kDisable: toggle->setEnabled(0); break;
            case kUpdate: toggle->updateActiveState(0); break;
            case kForce: toggle->forceInactive(0); break;
        }
        EXPECT_EQ(takeEvents(), row.events);
        EXPECT_EQ(toggle->isEnabled(), row.enabledAfter);
        EXPECT_EQ(toggle->running(), row.runningAfter);
        EXPECT_EQ(toggle->isRunning(), row.runningAfter);
    }
}

TEST_F(ToggleableComponentTest, TheEntitysActivityStartsAndStopsIt) {
    GameEntity* entity = makeEntity("e", false);
    auto* toggle = make<TestToggle>(gTestToggleDescriptor);
    entity->addComponent(toggle);
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_FALSE(toggle->running());
    entity->activate();
    EXPECT_EQ(takeEvents(), (Events{"finish transform e 8", "start t running=1"}));
    // Deactivation stops the component but keeps its flag, which is why the second activate starts
    // it again without a setEnabled call.
    entity->deactivate(0);
    EXPECT_EQ(takeEvents(), (Events{"stop t running=0"}));
    EXPECT_TRUE(toggle->isEnabled()) << "forceInactive keeps enabled";
    entity->activate();
    EXPECT_EQ(takeEvents(), (Events{"finish transform e 8", "start t running=1"}));
    // A component joining an active entity starts at once.
    auto* late = make<TestToggle>(gTestToggleDescriptor);
    late->tag = "late";
    entity->addComponent(late);
    EXPECT_EQ(takeEvents(), (Events{"start late running=1"}));
}

TEST_F(ToggleableComponentTest, AReentrantStartSeesTheNewState) {
    GameEntity* entity = makeEntity("e", false);
    entity->activate();
    auto* toggle = make<TestToggle>(gTestToggleDescriptor);
    entity->addComponentRaw(toggle);
    takeEvents();
    // Disabling from inside startRunning stops it once; the start sees running = 1.
    toggle->onStart = [toggle] { toggle->setEnabled(0); };
    toggle->updateActiveState(0);
    EXPECT_EQ(takeEvents(), (Events{"start t running=1", "stop t running=0"}));
    EXPECT_FALSE(toggle->running());
}

}  // namespace
}  // namespace engine::test
