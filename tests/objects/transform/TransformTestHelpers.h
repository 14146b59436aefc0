/*
 * Connects real transform trees to a log that tests can compare as text. Registration makes the
 * listener class known, SetUp ties four messages to free functions for it, and those functions
 * write a line per message and may then run an action chosen by the test. node() only links
 * components; build() must follow before a test reads the hierarchy storage. hierarchyIsConsistent
 * then compares that storage with the children arrays. The action and the installed scene list are
 * global, so the fixture resets both around each test.
 */
#pragma once
// Shared fixture of the transform tests: the entity fixture with real
// TransformComponents, a listening component that records every transform
// message its entity gets, a fake scene list for the root lists, and an
// invariant checker of the hierarchy storage.
//
//   TestTransformListener (349, EntityComponent)  handles TransformChanged (logs the flags),
//                                                 BeforeParentChange, ParentChanged, ChildrenChanged

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "objects/entities/EntityTestHelpers.h"
#include "objects/transform/SceneRoots.h"
#include "objects/transform/TransformChangeDispatcher.h"
#include "objects/transform/TransformComponent.h"

namespace engine::test {

constexpr ClassId kTestTransformListenerId = 349;
// Inline, so that the test files including this header share one object. Registration and the
// message table both refer to it by address, which has to be the same everywhere.
inline ClassDescriptor gTestTransformListenerDescriptor;

// Has no behaviour of its own: the handlers below are attached to its descriptor, not to virtual
// methods.
class TestTransformListener : public EntityComponent {
public:
    using EntityComponent::EntityComponent;
    const ClassDescriptor* classDescriptor() const override { return &gTestTransformListenerDescriptor; }
};

// What a test wants a listener to do after it logged a message (change the
// tree, destroy entities); reset by the fixture.
inline std::function<void(EntityComponent&)>& listenerAction() {
    // A static local of an inline function is one object for the whole program, so a test and the
    // handlers see the same action.
    static std::function<void(EntityComponent&)> action;
    return action;
}
inline void runListenerAction(ReflectedObject* receiver) {
    // Calling an empty std::function throws, so the action is tested first; most tests leave it
    // unset.
    if (listenerAction()) listenerAction()(*static_cast<EntityComponent*>(receiver));
}

inline void onTransformChanged(ReflectedObject* receiver, int32_t, MessageArgument& argument) {
    // The line is logged before the action runs. Messages caused by the action then appear after
    // the one that triggered it, and the receiver's name is read while its entity still exists.
    logEvent("changed " + entityNameOf(*static_cast<EntityComponent*>(receiver)) + " " +
             std::to_string(argument.integer()));
    runListenerAction(receiver);
}
inline void onBeforeParentChange(ReflectedObject* receiver, int32_t, MessageArgument&) {
    logEvent("before-parent " + entityNameOf(*static_cast<EntityComponent*>(receiver)));
    runListenerAction(receiver);
}
// This handler and the next only log. An action therefore runs from the changed and before-parent
// messages, not from these two.
inline void onParentChanged(ReflectedObject* receiver, int32_t, MessageArgument&) {
    logEvent("parent-changed " + entityNameOf(*static_cast<EntityComponent*>(receiver)));
}
inline void onChildrenChanged(ReflectedObject* receiver, int32_t, MessageArgument&) {
    logEvent("children-changed " + entityNameOf(*static_cast<EntityComponent*>(receiver)));
}

inline void registerTransformTestClasses() {
    // Runs that don't want the entity test classes leave the listener unregistered as well.
    if (!entityTestClassesWanted()) return;
    registerTestClass(&gTestTransformListenerDescriptor, EntityComponent::staticDescriptor(),
                      &createObjectFactory<TestTransformListener>, "TestTransformListener",
                      kTestTransformListenerId, sizeof(TestTransformListener), false);
}

// A scene list with root lists the tests can read.
class FakeScene : public LoadedScene {
public:
    explicit FakeScene(const char* sceneName) : name(sceneName) {}
    // Scenes live on a test's stack: the roots leave before it ends.
    ~FakeScene() {
        while (!roots.empty()) removeRootTransform(*roots.back());
    }
    void addRootTransform(TransformComponent& transform) override {
        roots.push_back(&transform);
        SceneRootLink& link = transform.sceneLink();
        // A link that points to itself is a ring of one: it reads as listed, while null means not
        // in a scene. The real order is kept in the roots vector.
        link.next = &link;
        link.previous = &link;
        transform.setOwnerScene(this);
    }
    void removeRootTransform(TransformComponent& transform) override {
        // Erasing by value makes this harmless for a transform that isn't in the list. Its link
        // and owner scene are cleared even so.
        roots.erase(std::remove(roots.begin(), roots.end(), &transform), roots.end());
        transform.sceneLink().next = nullptr;
        transform.sceneLink().previous = nullptr;
        transform.setOwnerScene(nullptr);
    }
    bool holds(const TransformComponent* t) const { return std::find(roots.begin(), roots.end(), t) != roots.end(); }

    std::string name;
    // Not owned. A transform still listed when the scene ends must be alive, because the
    // destructor clears its link and owner.
    std::vector<TransformComponent*> roots;
};

// Tests set the two pointers directly; both start as null, which stands for no scene.
class FakeSceneList : public SceneRootDirectory {
public:
    LoadedScene* currentScene() override { return current; }
    LoadedScene* lastLoadedScene() override { return lastLoaded; }
    LoadedScene* current = nullptr;
    LoadedScene* lastLoaded = nullptr;
};

// Checks the storage invariants of the tree at root against its children arrays.
inline ::testing::AssertionResult hierarchyIsConsistent(TransformComponent* root) {
    TransformHierarchy* h = root->hierarchy();
    if (h == nullptr) return ::testing::AssertionFailure() << "no hierarchy";
    // The root must be node 0 and have no parent index. The walk below relies on it, since it
    // starts at node 0.
    if (root->getNodeRef().index != 0 || h->parentIndex[0] != -1) return ::testing::AssertionFailure() << "root is not node 0";
    std::vector<TransformComponent*> order;
    std::vector<TransformComponent*> stack{root};
    while (!stack.empty()) {
        TransformComponent* at = stack.back();
        stack.pop_back();
        order.push_back(at);
        // Children are pushed from last to first so that the first is popped first. For a root
        // with a and b, and a1 under a, the order comes out as root, a, a1, b.
        for (int32_t i = at->childCount() - 1; i >= 0; --i) stack.push_back(at->childAt(i));
    }
    int32_t node = 0;
    int32_t previous = -1;
    for (TransformComponent* t : order) {
        // Has to come before the array reads: -1 would index in front of the arrays.
        if (node == -1) return ::testing::AssertionFailure() << "order list ends early";
        if (t->hierarchy() != h || t->getNodeRef().index != node)
            return ::testing::AssertionFailure() << "order list differs at " << t->getName();
        if (h->components[node] != t) return ::testing::AssertionFailure() << "components[" << node << "] is wrong";
        if (h->prev[node] != previous) return ::testing::AssertionFailure() << "prev of " << node << " is wrong";
        // The stored size is compared with a count made from the component tree, so a size left
        // stale after a move shows up here.
        if (h->subtreeSize[node] != t->countSubtree())
            return ::testing::AssertionFailure() << "subtree size of " << t->getName() << " is " << h->subtreeSize[node];
        const int32_t expectedParent = t->getParent() != nullptr ? t->getParent()->getNodeRef().index : -1;
        if (h->parentIndex[node] != expectedParent)
            return ::testing::AssertionFailure() << "parent index of " << t->getName() << " is wrong";
        previous = node;
        node = h->next[node];
    }
    // The walk ends after the last expected component, so a node left over in the chain is found
    // only by this check.
    if (node != -1) return ::testing::AssertionFailure() << "order list is longer than the tree";
    int32_t freeCount = 0;
    previous = -1;
    for (int32_t f = h->freeHead; f != -1; f = h->next[f]) {
        if (h->prev[f] != previous) return ::testing::AssertionFailure() << "free prev of " << f << " is wrong";
        previous = f;
        // A damaged list could loop forever; more steps than the block has nodes proves a loop and
        // ends the walk.
        if (++freeCount > static_cast<int32_t>(h->capacity)) return ::testing::AssertionFailure() << "free loop";
    }
    // Used and free nodes must add up to the capacity. A tree of three in a block of ten needs
    // seven free nodes; fewer means that some were lost on release.
    if (freeCount + static_cast<int32_t>(order.size()) != static_cast<int32_t>(h->capacity))
        return ::testing::AssertionFailure() << "free " << freeCount << " + used " << order.size() << " != capacity";
    return ::testing::AssertionSuccess();
}

class TransformFixture : public EntityFixture {
protected:
    void SetUp() override {
        // The registration list outlives a single test, so the function is added once per process,
        // and before the base SetUp so that it is in place when that runs.
        static bool added = false;
        if (!added) {
            addClassRegistrationFunction(&registerTransformTestClasses);
            added = true;
        }
        EntityFixture::SetUp();
        // An action left from an earlier test could refer to locals that no longer exist.
        listenerAction() = nullptr;
        MessageDispatchTable& table = getMessageDispatchTable();
        table.addHandler(gTestTransformListenerDescriptor, messages::TransformChangedMessage, &onTransformChanged,
                         nullptr);
        table.addHandler(gTestTransformListenerDescriptor, messages::BeforeParentChangeMessage,
                         &onBeforeParentChange, nullptr);
        table.addHandler(gTestTransformListenerDescriptor, messages::ParentChangedMessage, &onParentChanged, nullptr);
        table.addHandler(gTestTransformListenerDescriptor, messages::ChildrenChangedMessage, &onChildrenChanged,
                         nullptr);
        // Comes after the last addHandler call, so that the bits take in all four messages.
        buildMessageHandlerBits();
        installSceneRootDirectory(&scenes);
    }

    void TearDown() override {
        // Both globals are cleared before the base TearDown, so what happens there can't reach the
        // test's action or a scene list that is about to go away with the fixture.
        listenerAction() = nullptr;
        installSceneRootDirectory(nullptr);
        EntityFixture::TearDown();
    }

    // An entity with a real transform (and a listener when asked), under parent by relinking only.
    TransformComponent* node(const char* name, TransformComponent* parent = nullptr, bool listens = false) {
        GameEntity* entity = make<GameEntity>(*GameEntity::staticDescriptor());
        entity->setName(name);
        auto* transform = make<TransformComponent>(*TransformComponent::staticDescriptor());
        transform->resetToDefaults();
        entity->addComponentRaw(transform);
        if (listens) entity->addComponentRaw(make<TestTransformListener>(gTestTransformListenerDescriptor));
        entity->setActiveFlag(true);
        if (parent != nullptr) {
            // Relinking sends no message and leaves the storage to a later build().
            EXPECT_TRUE(transform->setParent(parent, kParentRelinkOnly));
        }
        return transform;
    }

    // A root with a chain or fan below, built into one hierarchy.
    static void build(TransformComponent* root) {
        // Expects the root of the linked tree. The log is emptied afterwards so that a test's
        // first takeEvents() holds only its own messages.
        root->rebuildHierarchy();
        eventLog().clear();
    }

    // A member, so each test starts with a new list without scenes; its address is what SetUp
    // installs.
    FakeSceneList scenes;
};

}  // namespace engine::test
