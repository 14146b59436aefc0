#pragma once
// Shared fixture of the sync component tests: the entity fixture with real
// transforms and the network classes, a session manager in its global slot,
// test classes standing for the physics module's rigid body and the animation
// module's component with services installed in their slots, and a bit
// string builder for hand-written message bits.
//
//   TestRigidBody (370, ToggleableComponent)  its 52-byte record lives in the component
//   TestAnimation (371, ToggleableComponent)  its animation states live in the component

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/services/ServiceSlots.h"
#include "net/NetClasses.h"
#include "net/peer/BitStream.h"
#include "net/session/NetSessionManager.h"
#include "net/sync/NetSyncComponent.h"
#include "net/sync/StateBits.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/transform/TransformTestHelpers.h"

namespace engine::test {

constexpr ClassId kTestRigidBodyId = 370;
constexpr ClassId kTestAnimationId = 371;
inline ClassDescriptor gTestRigidBodyDescriptor;
inline ClassDescriptor gTestAnimationDescriptor;

class TestRigidBody : public ToggleableComponent {
public:
    using ToggleableComponent::ToggleableComponent;
    const ClassDescriptor* classDescriptor() const override { return &gTestRigidBodyDescriptor; }
    float state[13] = {};
    int32_t applied = 0;
};

class TestAnimation : public ToggleableComponent {
public:
    using ToggleableComponent::ToggleableComponent;
    const ClassDescriptor* classDescriptor() const override { return &gTestAnimationDescriptor; }
    std::vector<AnimationStateRecord> states;
    int32_t applied = 0;
};

inline void registerSyncTestClasses() {
    if (!entityTestClassesWanted()) return;
    registerTestClass(&gTestRigidBodyDescriptor, ToggleableComponent::staticDescriptor(),
                      &createObjectFactory<TestRigidBody>, "TestRigidBody", kTestRigidBodyId, sizeof(TestRigidBody),
                      false);
    registerTestClass(&gTestAnimationDescriptor, ToggleableComponent::staticDescriptor(),
                      &createObjectFactory<TestAnimation>, "TestAnimation", kTestAnimationId, sizeof(TestAnimation),
                      false);
}

class TestPhysics : public PhysicsModuleInterface {
public:
    void applyRigidBodyState(void* component, const void* state) override {
        auto* body = static_cast<TestRigidBody*>(static_cast<ReflectedObject*>(component));
        std::memcpy(body->state, state, sizeof body->state);
        ++body->applied;
    }
    void readRigidBodyState(void* component, void* state) override {
        auto* body = static_cast<TestRigidBody*>(static_cast<ReflectedObject*>(component));
        std::memcpy(state, body->state, sizeof body->state);
    }
    const ClassDescriptor* rigidBodyClass() override { return &gTestRigidBodyDescriptor; }
};

class TestAnimationService : public AnimationServiceInterface {
public:
    static TestAnimation* of(void* component) {
        return static_cast<TestAnimation*>(static_cast<ReflectedObject*>(component));
    }
    const ClassDescriptor* animationClass() override { return &gTestAnimationDescriptor; }
    int32_t countStates(void* component) override { return static_cast<int32_t>(of(component)->states.size()); }
    void fillStates(void* component, AnimationStateRecord* records, int32_t count) override {
        for (int32_t i = 0; i < count; ++i) records[i] = of(component)->states[static_cast<size_t>(i)];
    }
    void applyStates(void* component, const AnimationStateRecord* records, int32_t count) override {
        of(component)->states.assign(records, records + count);
        ++of(component)->applied;
    }
};

class SyncFixture : public TransformFixture {
protected:
    void SetUp() override {
        static bool added = false;
        if (!added) {
            addNetClassRegistrations();
            addClassRegistrationFunction(&registerSyncTestClasses);
            added = true;
        }
        TransformFixture::SetUp();
        session = make<net::NetSessionManager>(*net::NetSessionManager::staticDescriptor());
        setGlobalManager(kNetSessionManagerSlot, session);
        setPhysicsModuleInterface(&physics);
        setAnimationService(&animation);
    }
    void TearDown() override {
        setPhysicsModuleInterface(nullptr);
        setAnimationService(nullptr);
        TransformFixture::TearDown();
    }

    // A sync component on the transform's entity, observing `observed`, with the view id.
    // An active entity with a real transform, its own hierarchy built.
    TransformComponent* moving(const char* name) {
        TransformComponent* transform = node(name);
        transform->rebuildHierarchy();
        return transform;
    }

    // Linked into `manager`'s lists (the fixture's by default).
    net::NetSyncComponent* view(TransformComponent* transform, ReflectedObject* observed, int32_t mode,
                                net::NetworkViewId id, net::NetSessionManager* manager = nullptr) {
        if (manager == nullptr) manager = session;
        auto* sync = make<net::NetSyncComponent>(*net::NetSyncComponent::staticDescriptor());
        transform->getEntity()->addComponentRaw(sync);
        sync->setSyncMode(mode);
        sync->setObserved(observed);
        manager->linkView(*sync);
        sync->linkForSync();
        sync->setViewId(id);
        return sync;
    }

    net::NetSessionManager* session = nullptr;
    TestPhysics physics;
    TestAnimationService animation;
};

}  // namespace engine::test
