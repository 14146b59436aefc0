#pragma once
// Shared fixture of the lifecycle tests: the entity fixture plus classes that
// hold references and record where their destructors run.
//
//   TestHolder (346, ContentObject)        one reference field; counts destructors and their threads
//   TestRefComponent (347, EntityComponent) one reference field
//   TestAssetCollection (142, ContentObject) stands in for the asset collection class
//   Stand-ins for classes outside the object model, under their ids (the built-in rules name them):
//   TestCamera (20, ToggleableComponent)  TestEffectLayer (124)  TestRigidRenderer (23)
//   TestNeedsRenderer (102)  TestMeshSlot (33)  TestSprite (212)
//   TestScriptComponent (114, ToggleableComponent): its script class is set by FakeScriptRuntime
//   TestAbstractPart (356, abstract) with TestPartA (357) and TestPartB (358); TestNeedsPart (359)
// FakeScriptRuntime: script classes as FakeScriptClass records, script assets as TestHolder objects.

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "core/log/CallbackHub.h"
#include "objects/entities/ComponentRuleTables.h"
#include "objects/entities/EntityTestHelpers.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "support/ReportCapture.h"

namespace engine::test {

constexpr ClassId kTestHolderId = 346;
constexpr ClassId kTestRefComponentId = 347;

inline ClassDescriptor gTestHolderDescriptor;
inline ClassDescriptor gTestRefComponentDescriptor;
inline ClassDescriptor gTestAssetCollectionDescriptor;

struct DestructorRecord {
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> count{0};

    void note() {
        std::lock_guard<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
        ++count;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        threads.clear();
        count = 0;
    }
};

inline DestructorRecord& destructors() {
    static DestructorRecord record;
    return record;
}

class TestHolder : public ContentObject {
public:
    using ContentObject::ContentObject;
    ~TestHolder() override { destructors().note(); }
    const ClassDescriptor* classDescriptor() const override { return &gTestHolderDescriptor; }
    void transferRemap(ReferenceRemapper& transfer) override { transfer.remap(&reference, 0); }
    InstanceId reference = 0;
};

class TestRefComponent : public EntityComponent {
public:
    using EntityComponent::EntityComponent;
    ~TestRefComponent() override { destructors().note(); }
    const ClassDescriptor* classDescriptor() const override { return &gTestRefComponentDescriptor; }
    void transferRemap(ReferenceRemapper& transfer) override {
        EntityComponent::transferRemap(transfer);
        transfer.remap(&reference, 0);
    }
    InstanceId reference = 0;
};

class TestAssetCollection : public ContentObject {
public:
    using ContentObject::ContentObject;
    const ClassDescriptor* classDescriptor() const override { return &gTestAssetCollectionDescriptor; }
};

#define LIFECYCLE_COMPONENT(Name, Base, Value)                                               \
    inline ClassDescriptor g##Name##Descriptor;                                             \
    class Name : public Base {                                                              \
    public:                                                                                 \
        using Base::Base;                                                                   \
        const ClassDescriptor* classDescriptor() const override { return &g##Name##Descriptor; } \
    };                                                                                      \
    constexpr ClassId k##Name##Id = Value;
LIFECYCLE_COMPONENT(TestCamera, ToggleableComponent, 20)
LIFECYCLE_COMPONENT(TestEffectLayer, EntityComponent, 124)
LIFECYCLE_COMPONENT(TestRigidRenderer, EntityComponent, 23)
LIFECYCLE_COMPONENT(TestNeedsRenderer, EntityComponent, 102)
LIFECYCLE_COMPONENT(TestMeshSlot, EntityComponent, 33)
LIFECYCLE_COMPONENT(TestSprite, EntityComponent, 212)
LIFECYCLE_COMPONENT(TestAbstractPart, EntityComponent, 356)
LIFECYCLE_COMPONENT(TestPartA, TestAbstractPart, 357)
LIFECYCLE_COMPONENT(TestPartB, TestAbstractPart, 358)
LIFECYCLE_COMPONENT(TestNeedsPart, EntityComponent, 359)
#undef LIFECYCLE_COMPONENT

inline ClassDescriptor gTestScriptComponentDescriptor;
class TestScriptComponent : public ToggleableComponent {
public:
    using ToggleableComponent::ToggleableComponent;
    const ClassDescriptor* classDescriptor() const override { return &gTestScriptComponentDescriptor; }
    ScriptClass* scriptClass = nullptr;
};

struct FakeScriptClass {
    const char* name;
    const char* nameSpace = "Game";
    FakeScriptClass* base = nullptr;
    std::vector<FakeScriptClass*> required;
    FakeScriptClass* singleInstanceBase = nullptr;
    ReflectedObject* asset = nullptr;
    int32_t stateCode = 0;
};

inline ScriptClass* asScriptClass(FakeScriptClass* fake) { return reinterpret_cast<ScriptClass*>(fake); }
inline FakeScriptClass* fakeOf(const ScriptClass* scriptClass) {
    return reinterpret_cast<FakeScriptClass*>(const_cast<ScriptClass*>(scriptClass));
}

class FakeScriptRuntime : public RecordingScriptRuntime {
public:
    std::vector<FakeScriptClass*> classes;
    std::vector<InstanceId> notDestroyable;
    std::vector<std::pair<ClassId, FakeScriptClass*>> engineClasses;

    ScriptClass* scriptClassForEngineClass(ClassId classId) override {
        for (const auto& [id, c] : engineClasses) {
            if (id == classId) return asScriptClass(c);
        }
        return nullptr;
    }

    ScriptClass* scriptClassOfComponent(const EntityComponent* component) override {
        if (!component->isDerivedFrom(gTestScriptComponentDescriptor)) return nullptr;
        return static_cast<const TestScriptComponent*>(component)->scriptClass;
    }
    bool isScriptSubclassOf(const ScriptClass* scriptClass, const ScriptClass* base) override {
        for (FakeScriptClass* c = fakeOf(scriptClass); c != nullptr; c = c->base) {
            if (c == fakeOf(base)) return true;
        }
        return false;
    }
    int32_t requiredScriptTypeCount(const ScriptClass* scriptClass) override {
        return static_cast<int32_t>(fakeOf(scriptClass)->required.size());
    }
    ScriptClass* requiredScriptTypeAt(const ScriptClass* scriptClass, int32_t index) override {
        return asScriptClass(fakeOf(scriptClass)->required[index]);
    }
    ScriptClass* singleInstanceBaseClass(const ScriptClass* scriptClass) override {
        return asScriptClass(fakeOf(scriptClass)->singleInstanceBase);
    }
    const char* scriptClassName(const ScriptClass* scriptClass) override { return fakeOf(scriptClass)->name; }
    const char* scriptClassNamespace(const ScriptClass* scriptClass) override {
        return fakeOf(scriptClass)->nameSpace;
    }
    ReflectedObject* findScriptAssetForClass(const ScriptClass* scriptClass) override {
        return fakeOf(scriptClass)->asset;
    }
    ReflectedObject* findScriptAssetByName(const char* name) override {
        for (FakeScriptClass* c : classes) {
            if (c->asset != nullptr && std::string(c->name) == name) return c->asset;
        }
        return nullptr;
    }
    ScriptClass* scriptAssetClass(ReflectedObject* asset) override {
        for (FakeScriptClass* c : classes) {
            if (c->asset == asset) return asScriptClass(c);
        }
        return nullptr;
    }
    int32_t scriptAssetStateCode(ReflectedObject* asset) override {
        FakeScriptClass* c = fakeOf(scriptAssetClass(asset));
        return c != nullptr ? c->stateCode : -1;
    }
    void assignScriptToNewComponent(EntityComponent* component, ReflectedObject*, ScriptClass* scriptClass) override {
        static_cast<TestScriptComponent*>(component)->scriptClass = scriptClass;
    }
    bool isNotDestroyable(const EntityComponent* component) override {
        return std::find(notDestroyable.begin(), notDestroyable.end(), component->getInstanceId()) !=
               notDestroyable.end();
    }
    void notifyBeforeUnload(EntityComponent* component) override {
        events.push_back("before unload " + std::to_string(component->getInstanceId()));
    }
};

inline bool& lifecycleTestClassesWanted() {
    static bool wanted = false;
    return wanted;
}

inline void registerLifecycleTestClasses() {
    if (!lifecycleTestClassesWanted()) return;
    registerTestClass(&gTestHolderDescriptor, ContentObject::staticDescriptor(), &createObjectFactory<TestHolder>,
                      "TestHolder", kTestHolderId, sizeof(TestHolder), false);
    registerTestClass(&gTestRefComponentDescriptor, EntityComponent::staticDescriptor(),
                      &createObjectFactory<TestRefComponent>, "TestRefComponent", kTestRefComponentId,
                      sizeof(TestRefComponent), false);
    registerTestClass(&gTestAssetCollectionDescriptor, ContentObject::staticDescriptor(),
                      &createObjectFactory<TestAssetCollection>, "TestAssetCollection", 142,
                      sizeof(TestAssetCollection), false);
#define LIFECYCLE_REGISTER(Name, BaseDescriptor, Abstract)                                                        \
    registerTestClass(&g##Name##Descriptor, BaseDescriptor, &createObjectFactory<Name>, #Name, k##Name##Id, \
                      sizeof(Name), Abstract)
    LIFECYCLE_REGISTER(TestCamera, ToggleableComponent::staticDescriptor(), false);
    LIFECYCLE_REGISTER(TestEffectLayer, EntityComponent::staticDescriptor(), false);
    LIFECYCLE_REGISTER(TestRigidRenderer, EntityComponent::staticDescriptor(), false);
    LIFECYCLE_REGISTER(TestNeedsRenderer, EntityComponent::staticDescriptor(), false);
    LIFECYCLE_REGISTER(TestMeshSlot, EntityComponent::staticDescriptor(), false);
    LIFECYCLE_REGISTER(TestSprite, EntityComponent::staticDescriptor(), false);
    LIFECYCLE_REGISTER(TestAbstractPart, EntityComponent::staticDescriptor(), true);
    LIFECYCLE_REGISTER(TestPartA, &gTestAbstractPartDescriptor, false);
    LIFECYCLE_REGISTER(TestPartB, &gTestAbstractPartDescriptor, false);
    LIFECYCLE_REGISTER(TestNeedsPart, EntityComponent::staticDescriptor(), false);
#undef LIFECYCLE_REGISTER
    registerTestClass(&gTestScriptComponentDescriptor, ToggleableComponent::staticDescriptor(),
                      &createObjectFactory<TestScriptComponent>, "TestScriptComponent", 114,
                      sizeof(TestScriptComponent), false);
}

class LifecycleFixture : public EntityFixture {
protected:
    void SetUp() override {
        static bool added = false;
        if (!added) {
            addClassRegistrationFunction(&registerLifecycleTestClasses);
            added = true;
        }
        lifecycleTestClassesWanted() = true;
        EntityFixture::SetUp();
        destructors().clear();
    }

    void TearDown() override {
        releaseComponentRuleTables();
        EntityFixture::TearDown();
        lifecycleTestClassesWanted() = false;
    }

    // An entity without components, active.
    GameEntity* bareEntity(const char* name) {
        auto* entity = make<GameEntity>(*GameEntity::staticDescriptor());
        entity->setName(name);
        entity->setActiveFlag(true);
        return entity;
    }

    static std::vector<ClassId> componentClassIds(const GameEntity& entity) {
        std::vector<ClassId> ids;
        for (int32_t i = 0; i < entity.componentCount(); ++i) {
            ids.push_back(entity.componentAt(i)->classDescriptor()->classId);
        }
        return ids;
    }

    TestHolder* makeHolder(InstanceId reference = 0) {
        auto* holder = make<TestHolder>(gTestHolderDescriptor);
        holder->reference = reference;
        return holder;
    }

    static bool alive(InstanceId id) { return isMapped(id); }
};

}  // namespace engine::test
