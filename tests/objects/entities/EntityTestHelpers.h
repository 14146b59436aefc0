/*
 * Gives entity tests a ready object model and a text trace to compare against. Overrides of the
 * test components and the free message handlers add strings through logEvent(), and takeEvents()
 * hands the strings over and empties the log. SetUp() works in a fixed order: raise the flag that
 * lets the test classes register, run the base setup, fill the message table, run the startup
 * hooks, add the handlers, then build the handler bits from them. TearDown() destroys the live
 * objects while hooks and table still work, and only then takes these down.
 */
#pragma once
// Shared fixture of the entity tests: the object-model fixture with the message
// registry initialised, the class hooks run (active entity lists, update lists)
// and a family of test components whose handlers and overrides log what they
// see to eventLog():
//
//   TestTransform (355, TransformComponent)   logs finishSetup
//   TestRecorder  (354, EntityComponent)      logs finishSetup, deactivate, interest calls
//   TestToggle    (350, ToggleableComponent)  logs start/stop and its updates; one update-list node
//   TestHandler   (351, EntityComponent)      handles LayerTagChanged and ComponentRemoved
//     TestDerivedHandler (352)                its own LayerTagChanged handler, inherits the other
//   TestCatchAll  (353, EntityComponent)      a catch-all handler only
//
// Trees are built with the relink-only TransformComponent::setParent.

#include <functional>
#include <string>
#include <vector>

#include "objects/entities/ComponentUpdateList.h"
#include "objects/entities/EntityComponent.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/entities/ToggleableComponent.h"
#include "objects/model/EngineClock.h"
#include "objects/model/ObjectModelTestHelpers.h"
#include "objects/transform/TransformComponent.h"

namespace engine::test {

constexpr ClassId kTestToggleId = 350;
constexpr ClassId kTestHandlerId = 351;
constexpr ClassId kTestDerivedHandlerId = 352;
constexpr ClassId kTestCatchAllId = 353;
constexpr ClassId kTestRecorderId = 354;
constexpr ClassId kTestTransformId = 355;

// Inline variables, so all test files that include this header share one descriptor per class. The
// classDescriptor() overrides return these addresses, and registerEntityTestClasses() passes the
// same ones to registration.
inline ClassDescriptor gTestToggleDescriptor;
inline ClassDescriptor gTestHandlerDescriptor;
inline ClassDescriptor gTestDerivedHandlerDescriptor;
inline ClassDescriptor gTestCatchAllDescriptor;
inline ClassDescriptor gTestRecorderDescriptor;
inline ClassDescriptor gTestTransformDescriptor;

// Falls back to "(none)" for a component without an entity, so the logging overrides can also run
// before a component is attached or after it was removed.
inline std::string entityNameOf(const EntityComponent& component) {
    return component.getEntity() != nullptr ? component.getEntity()->getName() : "(none)";
}

inline void logEvent(const std::string& text) { eventLog().push_back(text); }

class TestTransform : public TransformComponent {
public:
    using TransformComponent::TransformComponent;
    const ClassDescriptor* classDescriptor() const override { return &gTestTransformDescriptor; }
    // Only logs and does not call the base version. The word "transform" sets the entry apart from
    // a recorder's on the same entity: "finish transform e 8" against "finish e 8".
    void finishSetup(int32_t mode) override {
        logEvent("finish transform " + entityNameOf(*this) + " " + std::to_string(mode));
    }
};

class TestRecorder : public EntityComponent {
public:
    using EntityComponent::EntityComponent;
    const ClassDescriptor* classDescriptor() const override { return &gTestRecorderDescriptor; }
    void finishSetup(int32_t mode) override {
        logEvent("finish " + entityNameOf(*this) + " " + std::to_string(mode));
    }
    // The entry is written before the callback runs, so anything the callback logs follows it. The
    // check is needed because calling an empty std::function throws.
    void deactivate(int32_t mode) override {
        logEvent("deactivate " + entityNameOf(*this) + " " + std::to_string(mode));
        if (onDeactivate) onDeactivate();
    }
    // Answers with wanted as it stands at the call, so a test sets it before addComponent() to
    // find the value in the entity's interest bits.
    uint32_t interestMask() const override { return wanted; }
    void setInterestMask(uint32_t mask) override { logEvent("interest " + std::to_string(mask)); }
    // Forwards to the base before logging, unlike setInterestMask(), which logs the mask and drops
    // it.
    void setAuxFlags(uint32_t value) override {
        EntityComponent::setAuxFlags(value);
        logEvent("aux " + std::to_string(value));
    }
    void aboutToBeDestroyed() override { logEvent("about to be destroyed " + entityNameOf(*this)); }

    uint32_t wanted = 0;
    std::function<void()> onDeactivate;
};

class TestToggle : public ToggleableComponent {
public:
    TestToggle(MemoryLabel label, int32_t mode) : ToggleableComponent(label, mode) { node.owner = this; }
    // The node is a member and dies with the component, so it has to leave its update list here;
    // otherwise its neighbours would keep links into freed memory.
    ~TestToggle() override { node.unlink(); }
    const ClassDescriptor* classDescriptor() const override { return &gTestToggleDescriptor; }
    void startRunning() override {
        // Logs running() as it is inside the call, which lets a test tell whether the state
        // changes before or after the hook. The entry comes before onStart, so events caused by
        // the callback follow it.
        logEvent("start " + tag + " running=" + std::to_string(running()));
        if (onStart) onStart();
    }
    void stopRunning() override { logEvent("stop " + tag + " running=" + std::to_string(running())); }
    void frameUpdate() override { update("frame"); }
    void lateFrameUpdate() override { update("late"); }
    void fixedStepUpdate() override { update("fixed"); }

    std::string tag = "t";
    UpdateListNode node;
    std::function<void()> onUpdate;
    std::function<void()> onStart;

private:
    // Shared by the three update phases. The entry is written first, so the log shows the update
    // even if onUpdate then changes the component.
    void update(const char* phase) {
        logEvent(std::string(phase) + " " + tag);
        if (onUpdate) onUpdate();
    }
};

// Contains no message code: SetUp() attaches the free handler functions to its descriptor, and tag
// tells several instances apart in the log.
class TestHandler : public EntityComponent {
public:
    using EntityComponent::EntityComponent;
    const ClassDescriptor* classDescriptor() const override { return &gTestHandlerDescriptor; }
    std::string tag = "h";
};

class TestDerivedHandler : public TestHandler {
public:
    using TestHandler::TestHandler;
    const ClassDescriptor* classDescriptor() const override { return &gTestDerivedHandlerDescriptor; }
};

class TestCatchAll : public EntityComponent {
public:
    using EntityComponent::EntityComponent;
    const ClassDescriptor* classDescriptor() const override { return &gTestCatchAllDescriptor; }
    bool wants = true;
};

// The unchecked cast relies on SetUp() adding this function for gTestHandlerDescriptor, so that
// receivers are TestHandler objects or derived from it.
inline void onLayerTagChanged(ReflectedObject* receiver, int32_t, MessageArgument&) {
    logEvent("layer-tag " + static_cast<TestHandler*>(receiver)->tag);
}
inline void onDerivedLayerTagChanged(ReflectedObject* receiver, int32_t, MessageArgument&) {
    logEvent("derived layer-tag " + static_cast<TestHandler*>(receiver)->tag);
}
// Logs the class the argument was declared with and then the object's own class, so removing a
// TestRecorder gives "class EntityComponent, TestRecorder, extra 0". A missing class or object is
// spelled out instead of being dereferenced.
inline void onComponentRemoved(ReflectedObject* receiver, int32_t, MessageArgument& argument) {
    auto* removed = argument.object<EntityComponent>();
    logEvent("removed seen by " + static_cast<TestHandler*>(receiver)->tag + ": class " +
             (argument.argumentClass != nullptr ? argument.argumentClass->name : "none") + ", " +
             (removed != nullptr ? removed->getClassName() : "null") + ", extra " + std::to_string(argument.extra));
}
inline void onCatchAll(ReflectedObject*, int32_t messageId, MessageArgument&) {
    logEvent(std::string("catch-all ") + getMessageDispatchTable().messageName(messageId));
}
// Reads wants at each call, so a test can make the component decline messages without touching the
// table or the bits.
inline bool catchAllFilter(ReflectedObject* receiver, int32_t, const MessageArgument&) {
    return static_cast<TestCatchAll*>(receiver)->wants;
}

// A static inside an inline function, hence one flag for the whole test program.
inline bool& entityTestClassesWanted() {
    static bool wanted = false;
    return wanted;
}

inline void registerEntityTestClasses() {
    // SetUp() adds this function once per process, so it can also be called for fixtures that do
    // not use these classes; the flag keeps the classes out there.
    if (!entityTestClassesWanted()) return;
    registerTestClass(&gTestTransformDescriptor, TransformComponent::staticDescriptor(),
                      &createObjectFactory<TestTransform>, "TestTransform", kTestTransformId, sizeof(TestTransform),
                      false);
    registerTestClass(&gTestRecorderDescriptor, EntityComponent::staticDescriptor(),
                      &createObjectFactory<TestRecorder>, "TestRecorder", kTestRecorderId, sizeof(TestRecorder), false);
    registerTestClass(&gTestToggleDescriptor, ToggleableComponent::staticDescriptor(),
                      &createObjectFactory<TestToggle>, "TestToggle", kTestToggleId, sizeof(TestToggle), false);
    registerTestClass(&gTestHandlerDescriptor, EntityComponent::staticDescriptor(), &createObjectFactory<TestHandler>,
                      "TestHandler", kTestHandlerId, sizeof(TestHandler), false);
    // The base here is another test class. This link is what makes queries for TestHandler accept
    // the derived class and lets it inherit the ComponentRemoved handler.
    registerTestClass(&gTestDerivedHandlerDescriptor, &gTestHandlerDescriptor,
                      &createObjectFactory<TestDerivedHandler>, "TestDerivedHandler", kTestDerivedHandlerId,
                      sizeof(TestDerivedHandler), false);
    registerTestClass(&gTestCatchAllDescriptor, EntityComponent::staticDescriptor(),
                      &createObjectFactory<TestCatchAll>, "TestCatchAll", kTestCatchAllId, sizeof(TestCatchAll), false);
}

// The time keeper's stand-in.
class FakeClock : public EngineClock {
public:
    // Time stands still until a test writes the fields below; nothing advances them.
    double currentTime() const override { return current; }
    double frameTime() const override { return frame; }
    double fixedStepTime() const override { return fixed; }
    int32_t frameCount() const override { return frames; }

    double current = 0.0;
    double frame = 0.0;
    double fixed = 0.0;
    int32_t frames = 0;
};

class EntityFixture : public ObjectModelFixture {
protected:
    void SetUp() override {
        // SetUp() runs for each test, but the registration function has to be added just once per
        // process.
        static bool added = false;
        if (!added) {
            addClassRegistrationFunction(&registerEntityTestClasses);
            added = true;
        }
        // Has to be set before the base setup, because the message table is initialised from the
        // type registry right after it and needs the test classes there.
        entityTestClassesWanted() = true;
        ObjectModelFixture::SetUp();
        MessageDispatchTable& table = getMessageDispatchTable();
        table.initialize(getTypeRegistry(), ReflectedObject::staticDescriptor());
        runStartupHooks();
        table.addHandler(gTestHandlerDescriptor, messages::LayerTagChangedMessage, &onLayerTagChanged, nullptr);
        table.addHandler(gTestHandlerDescriptor, messages::ComponentRemovedMessage, &onComponentRemoved,
                         EntityComponent::staticDescriptor());
        table.addHandler(gTestDerivedHandlerDescriptor, messages::LayerTagChangedMessage, &onDerivedLayerTagChanged,
                         nullptr);
        table.setCatchAllHandler(gTestCatchAllDescriptor, &onCatchAll, &catchAllFilter);
        // Comes after the last addHandler() and setCatchAllHandler() call, since the bits are
        // derived from what the table holds at this point.
        buildMessageHandlerBits();
        installEngineClock(&clock);
        eventLog().clear();
    }

    void TearDown() override {
        // The objects are gathered in an array of their own first, so destroying them does not
        // disturb the collection being walked.
        DynamicArray<ReflectedObject*> live;
        collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
        for (ReflectedObject* object : live) destroyObjectIgnoringFiles(object);
        runShutdownHooks();
        getMessageDispatchTable().clear();
        // The clock is a member of the fixture, so the installed pointer must be cleared before
        // the fixture goes away.
        installEngineClock(nullptr);
        entityTestClassesWanted() = false;
        ObjectModelFixture::TearDown();
    }

    template <typename T>
    T* make(const ClassDescriptor& descriptor) {
        return create<T>(descriptor);
    }

    // An entity with a TestTransform (added raw) and its own flag as given.
    GameEntity* makeEntity(const char* name, bool active = true) {
        GameEntity* entity = make<GameEntity>(*GameEntity::staticDescriptor());
        entity->setName(name);
        // The transform takes index 0, which is why the first component a test adds to such an
        // entity is found at index 1.
        entity->addComponentRaw(make<TestTransform>(gTestTransformDescriptor));
        entity->setActiveFlag(active);
        return entity;
    }

    // ASSERT_TRUE needs a function returning void, and a failure leaves attach() but not the
    // calling test. A null parent is passed on as a null transform.
    static void attach(GameEntity* child, GameEntity* parent) {
        ASSERT_TRUE(child->getTransform()->setParent(parent != nullptr ? parent->getTransform() : nullptr,
                                                     kParentRelinkOnly));
    }

    // Empties the log as it reads it, so each call covers the events since the previous one. Tests
    // also call it just to discard setup events.
    static std::vector<std::string> takeEvents() {
        std::vector<std::string> events = eventLog();
        eventLog().clear();
        return events;
    }

    FakeClock clock;
};

}  // namespace engine::test
