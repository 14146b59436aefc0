#include "objects/transform/TransformChangeDispatcher.h"

#include <gtest/gtest.h>

#include "math/EulerAngles.h"
#include "objects/entities/EntityOperations.h"
#include "objects/model/ObjectDestruction.h"
#include "objects/transform/RectLayoutTransform.h"

#include "objects/transform/TransformTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using Events = std::vector<std::string>;

class TransformChangeDispatcherTest : public TransformFixture {};

TEST_F(TransformChangeDispatcherTest, TheThirtyThirdSystemGetsNoBit) {
    TransformChangeDispatcher* dispatcher = getTransformChangeDispatcher();
    ASSERT_NE(dispatcher, nullptr);
    EXPECT_EQ(dispatcher->silentMask, 1u << hasChangedSystemBit());
    const int32_t position = dispatcher->registerSystem(kTransformGroupPosition | kTransformGroupChildren);
    EXPECT_EQ(dispatcher->groupMask(kTransformGroupChildren), 1u << position);
    EXPECT_EQ(dispatcher->groupMask(kTransformGroupPosition), (1u << position) | dispatcher->silentMask);
    for (int i = 2; i < 32; ++i) ASSERT_GE(dispatcher->registerSystem(kTransformGroupScale), 0);
    test::ReportCapture capture;
    EXPECT_EQ(dispatcher->registerSystem(kTransformGroupScale), -1);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_EQ(dispatcher->allocatedBits, 0xffffffffu);
}

TEST_F(TransformChangeDispatcherTest, OnlyNonSilentBitsQueueAndOnlyOnce) {
    TransformChangeDispatcher* dispatcher = getTransformChangeDispatcher();
    TransformComponent* root = node("root");
    build(root);
    TransformHierarchy* h = root->hierarchy();
    root->setLocalPosition({1, 0, 0});
    EXPECT_EQ(h->dispatchSlot, -1) << "only the has-changed bit was raised";
    EXPECT_TRUE(root->hasChanged());
    root->setHasChanged(false);
    EXPECT_FALSE(root->hasChanged());

    const int32_t bit = dispatcher->registerSystem(kTransformGroupPosition);
    TransformComponent* other = node("other");
    build(other);  // created after the registration: its masks hold the new bit
    other->hierarchy()->nodeInterestMask[0] |= 1u << bit;
    other->setLocalPosition({1, 0, 0});
    other->setLocalPosition({2, 0, 0});
    EXPECT_EQ(other->hierarchy()->dispatchSlot, 0);
    EXPECT_EQ(dispatcher->queue.size(), 1);
}

TEST_F(TransformChangeDispatcherTest, DestroyingAQueuedHierarchyKeepsTheOthersSlots) {
    TransformChangeDispatcher* dispatcher = getTransformChangeDispatcher();
    TransformHierarchy* hierarchies[3];
    for (TransformHierarchy*& h : hierarchies) {
        h = TransformHierarchy::create(1);
        h->combinedChangeMask = 0x80000000u;
        dispatcher->enqueue(*h);
    }
    TransformHierarchy::destroy(hierarchies[0]);
    ASSERT_EQ(dispatcher->queue.size(), 2);
    EXPECT_EQ(dispatcher->queue[0], hierarchies[2]);
    EXPECT_EQ(hierarchies[2]->dispatchSlot, 0);
    EXPECT_EQ(hierarchies[1]->dispatchSlot, 1);
    TransformHierarchy::destroy(hierarchies[2]);
    TransformHierarchy::destroy(hierarchies[1]);
    EXPECT_EQ(dispatcher->queue.size(), 0);
}

TEST_F(TransformChangeDispatcherTest, PendingFlagsFoldDownTheSubtree) {
    // root - a - b - c, with d beside a; b has a change of its own pending.
    TransformComponent* root = node("root", nullptr, true);
    TransformComponent* a = node("a", root, true);
    TransformComponent* b = node("b", a, true);
    node("c", b, true);
    node("d", root, false);
    build(root);
    TransformHierarchy* h = root->hierarchy();
    h->pendingFlags[b->getNodeRef().index] = kTransformChangedScale;
    h->pendingFlags[4] = kTransformChangedRotation;
    a->hierarchy()->deliverMessages(a->getNodeRef().index, kTransformChangedRotation | kTransformChangedInternal);
    EXPECT_EQ(takeEvents(), (Events{"changed a 130", "changed b 139", "changed c 155"}))
        << "a: its flags; b: own scale plus a's bits and Position, no FromAncestor; c: Position | FromAncestor";
    EXPECT_EQ(h->pendingFlags[4], kTransformChangedRotation) << "outside the subtree nothing is touched";

    h->pendingFlags[4] = 0;
    h->setListener(1, false);
    h->pendingFlags[1] = 0x2;
    root->notifyChanged(kTransformChangedPosition);
    EXPECT_EQ(takeEvents(), (Events{"changed root 1", "changed b 19", "changed c 19"}));
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(h->pendingFlags[i], 0) << "non-listeners are cleared too: " << i;
}

TEST_F(TransformChangeDispatcherTest, LargeSubtreesDeliverToEveryListener) {
    for (int32_t count : {200, 300}) {
        SCOPED_TRACE(count);
        TransformComponent* root = node("big", nullptr, true);
        for (int32_t i = 1; i < count; ++i) node("n", root, true);
        build(root);
        root->setLocalPosition({1, 0, 0});
        EXPECT_EQ(takeEvents().size(), static_cast<size_t>(count));
    }
}

TEST_F(TransformChangeDispatcherTest, SettersSendTheirFlagsAndUnchangedValuesNothing) {
    TransformComponent* root = node("root", nullptr, true);
    TransformComponent* child = node("child", root, true);
    build(root);
    struct Case {
        const char* what;
        std::function<void()> change;
        Events expected;
    };
    const Case cases[] = {
        {"position", [&] { root->setLocalPosition({1, 0, 0}); }, {"changed root 1", "changed child 17"}},
        {"same position", [&] { root->setLocalPosition({1, 0, 0}); }, {}},
        {"rotation", [&] { child->setLocalRotation({0, 1, 0, 1}); }, {"changed child 2"}},
        {"euler", [&] { child->setLocalEulerAngles({0, 0, 30}, kRotationOrderDefault); }, {"changed child 2"}},
        {"scale", [&] { child->setLocalScale({2, 2, 2}); }, {"changed child 11"}},
        {"same scale", [&] { child->setLocalScale({2, 2, 2}); }, {}},
        {"trs with scale", [&] { child->setLocalPositionRotationScale({1, 1, 1}, {0, 0, 0, 1}, {3, 3, 3}); },
         {"changed child 11"}},
        {"trs position only", [&] { child->setLocalPositionRotationScale({2, 1, 1}, {0, 0, 0, 1}, {3, 3, 3}); },
         {"changed child 3"}},
        {"same trs", [&] { child->setLocalPositionRotationScale({2, 1, 1}, {0, 0, 0, 1}, {3, 3, 3}); }, {}},
        {"world position", [&] { child->setWorldPosition({5, 0, 0}); }, {"changed child 1"}},
        {"world position quiet", [&] { child->setWorldPositionQuiet({6, 0, 0}); }, {}},
        {"world pose", [&] { child->setWorldPositionRotation({0, 0, 0}, {0, 0, 1, 0}); }, {"changed child 3"}},
        {"rotate zero axis", [&] { child->rotateLocal({0, 0, 0}, 1.0f); }, {}},
        {"rotate local", [&] { child->rotateLocal({0, 1, 0}, 1.0f); }, {"changed child 2"}},
        {"rotate in world", [&] { child->rotateInWorld({0, 1, 0}, 10.0f); }, {"changed child 2"}},
        {"deferred", [&] { child->setLocalScaleDeferred({1, 1, 1}); child->setLocalPositionDeferred({0, 0, 0}); },
         {}},
        {"flush", [&] { root->flushPendingMessages(); }, {"changed child 9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_EQ(takeEvents(), c.expected);
    }
}

TEST_F(TransformChangeDispatcherTest, FirstSetUpAnnouncesTheStoredValuesOnce) {
    TransformComponent* root = node("root", nullptr, true);
    node("child", root, true);
    root->finishSetup(kSetupAfterCreation);
    EXPECT_EQ(takeEvents(), (Events{"changed root 139", "changed child 155"}));
    TransformComponent* loaded = node("loaded", nullptr, true);
    loaded->finishSetup(kSetupAfterLoad);
    EXPECT_TRUE(takeEvents().empty());
    ASSERT_NE(loaded->hierarchy(), nullptr);
}


TEST_F(TransformChangeDispatcherTest, ListenerBitsFollowTheEntitysComponents) {
    TransformComponent* root = node("root");
    build(root);
    EXPECT_EQ(root->interestMask(), 0u);
    root->setLocalPosition({1, 0, 0});
    EXPECT_TRUE(takeEvents().empty());
    GameEntity* entity = root->getEntity();
    entity->addComponentRaw(make<TestTransformListener>(gTestTransformListenerDescriptor));
    entity->refreshInterestBits();
    EXPECT_EQ(root->interestMask(), 8u);
    EXPECT_TRUE(root->hierarchy()->isListener(0));
    root->setLocalPosition({2, 0, 0});
    EXPECT_EQ(takeEvents(), (Events{"changed root 1"}));
    entity->removeComponentAt(1);
    EXPECT_FALSE(root->hierarchy()->isListener(0));
}

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

// Handlers that change the tree while messages are being delivered: every
// live listener still gets its message once, gone ones are skipped, and
// nothing reads freed memory (these cases run under AddressSanitizer).
class DeliveryWhileTheTreeChangesTest : public TransformFixture {
protected:
    static GameEntity* entityOf(TransformComponent* t) { return t->getEntity(); }
    static size_t count(const Events& events, const std::string& prefix) {
        return static_cast<size_t>(std::count_if(events.begin(), events.end(), [&](const std::string& e) {
            return e.rfind(prefix, 0) == 0;
        }));
    }
};

TEST_F(DeliveryWhileTheTreeChangesTest, AHandlerThatDestroysALaterListenerSkipsItInEveryDelivery) {
    struct Case {
        const char* name;
        std::function<void(TransformComponent* root)> deliver;
        const char* message;
    };
    const Case cases[] = {
        {"change message", [](TransformComponent* root) { root->setLocalPosition({1, 2, 3}); }, "changed "},
        {"pending flush",
         [](TransformComponent* root) {
             for (int32_t i = 0; i < root->childCount(); ++i) root->childAt(i)->setLocalPositionDeferred({5, 0, 0});
             root->flushPendingMessages();
         },
         "changed "},
        {"subtree message", [](TransformComponent* root) { root->broadcastBeforeParentChange(); }, "before-parent "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransformComponent* root = node("root");
        TransformComponent* a = node("a", root, true);
        TransformComponent* b = node("b", root, true);
        node("d", root, true);
        build(root);
        GameEntity* victim = entityOf(b);
        listenerAction() = [&](EntityComponent& listener) {
            if (listener.getEntity() == entityOf(a) && victim != nullptr) {
                GameEntity* going = victim;
                victim = nullptr;
                destroyObjectChecked(going, true);
            }
        };
        c.deliver(root);
        const Events events = eventLog();
        EXPECT_EQ(count(events, std::string(c.message) + "a"), 1u);
        EXPECT_EQ(count(events, std::string(c.message) + "b"), 0u);
        EXPECT_EQ(count(events, std::string(c.message) + "d"), 1u);
        EXPECT_EQ(root->childCount(), 2);
        EXPECT_TRUE(hierarchyIsConsistent(root));
        listenerAction() = nullptr;
        destroyObjectChecked(entityOf(root), true);
        eventLog().clear();
    }
}

TEST_F(DeliveryWhileTheTreeChangesTest, ListenersDestroyedThroughTheDestructionThreadAreSkippedWithoutARace) {
    ASSERT_TRUE(startObjectDestructionThread());
    TransformComponent* root = node("root");
    std::vector<TransformComponent*> children;
    for (int32_t i = 0; i < 64; ++i) children.push_back(node(("c" + std::to_string(i)).c_str(), root, true));
    build(root);
    // Each listener destroys the one after the next, whose destructor may then
    // run on the destruction thread while delivery goes on.
    int32_t delivered = 0;
    listenerAction() = [&](EntityComponent& listener) {
        ++delivered;
        for (size_t i = 0; i + 2 < children.size(); ++i) {
            if (children[i] != nullptr && listener.getEntity() == children[i]->getEntity() && children[i + 2] != nullptr) {
                GameEntity* going = children[i + 2]->getEntity();
                children[i + 2] = nullptr;
                destroyObjectChecked(going, true);
                break;
            }
        }
    };
    root->setLocalPosition({1, 0, 0});
    listenerAction() = nullptr;
    const size_t alive = static_cast<size_t>(std::count_if(children.begin(), children.end(),
                                                           [](TransformComponent* c) { return c != nullptr; }));
    EXPECT_EQ(static_cast<size_t>(delivered), alive);
    EXPECT_EQ(root->childCount(), static_cast<int32_t>(alive));
    EXPECT_TRUE(hierarchyIsConsistent(root));
    destroyObjectChecked(root->getEntity(), true);
    stopObjectDestructionThread();
}

TEST_F(DeliveryWhileTheTreeChangesTest, AHandlerThatGrowsTheHierarchyDuringAFlushLeavesNoListenerOut) {
    TransformComponent* root = node("root");
    TransformComponent* a = node("a", root, true);
    TransformComponent* b = node("b", root, true);
    build(root);
    const uint32_t capacity = root->hierarchyCapacity();
    bool grown = false;
    listenerAction() = [&](EntityComponent& listener) {
        if (grown || listener.getEntity() != a->getEntity()) return;
        grown = true;
        // Enough new children that the hierarchy moves to a larger block.
        for (int32_t i = 0; i < 40; ++i) {
            TransformComponent* extra = node("extra");
            extra->ensureHierarchy();
            EXPECT_TRUE(extra->setParent(root, 0));
        }
    };
    a->setLocalPositionDeferred({1, 0, 0});
    b->setLocalPositionDeferred({2, 0, 0});
    root->flushPendingMessages();
    EXPECT_GT(root->hierarchyCapacity(), capacity);
    const Events events = eventLog();
    EXPECT_EQ(count(events, "changed a"), 1u);
    EXPECT_EQ(count(events, "changed b"), 1u);
    EXPECT_TRUE(hierarchyIsConsistent(root));
    listenerAction() = nullptr;
    destroyObjectChecked(root->getEntity(), true);
}

TEST_F(DeliveryWhileTheTreeChangesTest, AHandlerThatGrowsTheHierarchyWhileARectIsReparentedKeepsTheTreeSound) {
    TransformComponent* root = node("root");
    TransformComponent* target = node("target", root);
    GameEntity* entity = make<GameEntity>(*GameEntity::staticDescriptor());
    entity->setName("rect");
    auto* rect = make<RectLayoutTransform>(*RectLayoutTransform::staticDescriptor());
    rect->resetToDefaults();
    entity->addComponentRaw(rect);
    entity->addComponentRaw(make<TestTransformListener>(gTestTransformListenerDescriptor));
    entity->setActiveFlag(true);
    EXPECT_TRUE(rect->setParent(root, kParentRelinkOnly));
    build(root);
    bool grown = false;
    listenerAction() = [&](EntityComponent& listener) {
        if (grown || listener.getEntity() != entity) return;
        grown = true;
        for (int32_t i = 0; i < 40; ++i) {
            TransformComponent* extra = node("extra");
            extra->ensureHierarchy();
            EXPECT_TRUE(extra->setParent(target, 0));
        }
    };
    EXPECT_TRUE(rect->setParent(target, kParentKeepWorldPlacement));
    EXPECT_TRUE(grown);
    EXPECT_EQ(rect->getParent(), target);
    EXPECT_TRUE(hierarchyIsConsistent(root));
    listenerAction() = nullptr;
    destroyObjectChecked(root->getEntity(), true);
}

}  // namespace
}  // namespace engine::test
