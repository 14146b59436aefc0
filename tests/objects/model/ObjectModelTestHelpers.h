#pragma once
// Shared fixture of the object-model tests: a fresh object registry and type
// registry per test, with the engine's classes and a small family of test
// classes registered and numbered, plus recording stand-ins for the
// object-file manager and the script runtime.
//
// Test classes (ids deliberately not in name order):
//   TestShape (340, ContentObject, abstract)
//     TestCircle (341)      TestBox (342)
//                             TestRoundBox (345, registered before its base; start-up and shutdown hooks)
//   TestLabel (343, NamedAsset)
//   TestGlobalManager (344, GlobalManagerBase; start-up and second hooks)

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "objects/entities/ContentObject.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/ManagerBase.h"
#include "objects/entities/NamedAsset.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectEventListener.h"
#include "objects/model/ObjectFileManager.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ReflectedObject.h"
#include "objects/model/ScriptRuntimeServices.h"
#include "objects/model/TypeRegistry.h"

namespace engine::test {

constexpr ClassId kTestShapeId = 340;
constexpr ClassId kTestCircleId = 341;
constexpr ClassId kTestBoxId = 342;
constexpr ClassId kTestLabelId = 343;
constexpr ClassId kTestGlobalManagerId = 344;
constexpr ClassId kTestRoundBoxId = 345;
constexpr MemoryLabel kTestObjectLabel = kMemObjectCreation;

// What the test classes' overrides and hooks did, in order.
inline std::vector<std::string>& eventLog() {
    static std::vector<std::string> log;
    return log;
}

// Atomic because test objects may be made on another thread, as the registry's loading test does.
inline std::atomic<int>& liveTestObjects() {
    static std::atomic<int> count{0};
    return count;
}

// Whether the map holds the id, asking nobody else (no object-file manager call).
inline bool isMapped(InstanceId id) {
    // The call sets each id it finds in the map to 0 and leaves the others, so a copy that turns
    // into 0 was mapped: a live -4 becomes 0, an unknown -1000 stays. Id 0 ends as 0 either way,
    // hence the extra check on the original.
    InstanceId probe = id;
    removeRegisteredIds(&probe, 1);
    return id != 0 && probe == 0;
}

inline ClassDescriptor gTestShapeDescriptor;
inline ClassDescriptor gTestCircleDescriptor;
inline ClassDescriptor gTestBoxDescriptor;
inline ClassDescriptor gTestRoundBoxDescriptor;
inline ClassDescriptor gTestLabelDescriptor;
inline ClassDescriptor gTestGlobalManagerDescriptor;

class TestShape : public ContentObject {
public:
    // Counts shapes and their descendants; TestLabel and TestGlobalManager have other bases and do
    // not take part.
    TestShape(MemoryLabel label, int32_t mode) : ContentObject(label, mode) { ++liveTestObjects(); }
    ~TestShape() override { --liveTestObjects(); }
    const ClassDescriptor* classDescriptor() const override { return &gTestShapeDescriptor; }
    // Logs the id and its map state at this moment. During unregistration the id can still be read
    // while the entry is already gone, which gives "mapped=0" after a non-zero id.
    void prepareForDestruction() override {
        eventLog().push_back("prepare id=" + std::to_string(getInstanceId()) +
                             " mapped=" + std::to_string(isMapped(getInstanceId())));
    }
    // Logs the load context as the object sees it, so a test can tell whether the caller cleared
    // it for the call.
    void finishSetup(int32_t mode) override {
        eventLog().push_back("finishSetup " + std::to_string(mode) + " context=" +
                             std::to_string(getThreadLoadContext()));
    }
};

class TestCircle : public TestShape {
public:
    using TestShape::TestShape;
    const ClassDescriptor* classDescriptor() const override { return &gTestCircleDescriptor; }
};

class TestBox : public TestShape {
public:
    using TestShape::TestShape;
    const ClassDescriptor* classDescriptor() const override { return &gTestBoxDescriptor; }
};

class TestRoundBox : public TestBox {
public:
    using TestBox::TestBox;
    const ClassDescriptor* classDescriptor() const override { return &gTestRoundBoxDescriptor; }
};

class TestLabel : public NamedAsset {
public:
    using NamedAsset::NamedAsset;
    const ClassDescriptor* classDescriptor() const override { return &gTestLabelDescriptor; }
};

class TestGlobalManager : public GlobalManagerBase {
public:
    using GlobalManagerBase::GlobalManagerBase;
    const ClassDescriptor* classDescriptor() const override { return &gTestGlobalManagerDescriptor; }
};

// The hooks are set on the finished record just before it is handed over; a class that passes none
// gets null in all three.
inline void registerTestClass(ClassDescriptor* descriptor, ClassDescriptor* base, ObjectFactory factory,
                              const char* name, ClassId id, int32_t size, bool isAbstract, ClassHook startup = nullptr,
                              ClassHook second = nullptr, ClassHook shutdown = nullptr) {
    ClassRegistration record = makeClassRegistration(descriptor, base, factory, name, id, size, isAbstract);
    record.startupHook = startup;
    record.secondHook = second;
    record.shutdownHook = shutdown;
    registerClassRecord(record);
}

// Runs among the libraries' registration functions of registerAllClasses.
inline void registerTestClasses() {
    eventLog().push_back(std::string("register tests, bases ") + (findClassById(130) != nullptr ? "present" : "missing"));
    // Registered ahead of its base TestBox. This works because a base is passed as the address of
    // its descriptor, which exists before the base itself is registered.
    registerTestClass(&gTestRoundBoxDescriptor, &gTestBoxDescriptor, &createObjectFactory<TestRoundBox>,
                      "TestRoundBox", kTestRoundBoxId, sizeof(TestRoundBox), false,
                      [] { eventLog().push_back("startup TestRoundBox"); }, nullptr,
                      [] { eventLog().push_back("shutdown TestRoundBox"); });
    registerTestClass(&gTestCircleDescriptor, &gTestShapeDescriptor, &createObjectFactory<TestCircle>, "TestCircle",
                      kTestCircleId, sizeof(TestCircle), false);
    registerTestClass(&gTestBoxDescriptor, &gTestShapeDescriptor, &createObjectFactory<TestBox>, "TestBox",
                      kTestBoxId, sizeof(TestBox), false);
    // No factory and the abstract flag set, so creating this class must fail with a report. It
    // also comes after its derived classes TestCircle and TestBox.
    registerTestClass(&gTestShapeDescriptor, ContentObject::staticDescriptor(), nullptr, "TestShape", kTestShapeId,
                      sizeof(TestShape), true);
    registerTestClass(&gTestLabelDescriptor, NamedAsset::staticDescriptor(), &createObjectFactory<TestLabel>,
                      "TestLabel", kTestLabelId, sizeof(TestLabel), false);
    registerTestClass(&gTestGlobalManagerDescriptor, GlobalManagerBase::staticDescriptor(),
                      &createObjectFactory<TestGlobalManager>, "TestGlobalManager", kTestGlobalManagerId,
                      sizeof(TestGlobalManager), false, [] { eventLog().push_back("startup TestGlobalManager"); },
                      [] { eventLog().push_back("second TestGlobalManager"); });
}

// Stands in for the object-file manager: records each call, whether the
// registry's lock was held by the caller and whether the id was still mapped.
class RecordingObjectFileManager : public ObjectFileManager {
public:
    struct Call {
        std::string operation;
        InstanceId id;
        int32_t mode;
        bool registryLockHeld;
        bool idMapped;
    };

    void forgetInstance(InstanceId id, int32_t mode) override { record("forgetInstance", id, mode); }
    bool hasStoredData(InstanceId id) override {
        record("hasStoredData", id, 0);
        return id == storedId;
    }
    ReflectedObject* takePendingOrLoad(InstanceId id) override {
        record("takePendingOrLoad", id, 0);
        return id == storedId ? storedObject : nullptr;
    }
    ReflectedObject* loadObjectById(InstanceId id) override {
        record("loadObjectById", id, 0);
        return id == storedId ? storedObject : nullptr;
    }
    ReflectedObject* pendingObjectIfReady(InstanceId id) override {
        record("pendingObjectIfReady", id, 0);
        return id == storedId ? storedObject : nullptr;
    }
    InstanceId instanceIdForFileObject(const char*, int64_t) override { return 0; }

    std::vector<Call> calls;
    InstanceId storedId = 0;
    ReflectedObject* storedObject = nullptr;

private:
    void record(const char* operation, InstanceId id, int32_t mode) {
        // The lock is recursive: only another thread can tell whether the caller holds it.
        bool held = false;
        // The probe has to try the lock and not wait for it: a caller that holds the lock is
        // itself waiting in join below, so a blocking attempt would never end. If the attempt
        // succeeds, the probe gives the lock back at once.
        std::thread probe([&held] {
            held = !objectRegistryLock().tryLock();
            if (!held) objectRegistryLock().unlock();
        });
        // Joined before held is read, so the probe's write is complete.
        probe.join();
        calls.push_back(Call{operation, id, mode, held, isMapped(id)});
    }
};

// Stands in for the script runtime: hands out handles 100, 101, ... and records
// each detach and free with the instance id the watched object had then.
class RecordingScriptRuntime : public ScriptRuntimeServices {
public:
    // A null script object gets -1 and uses up no number, though the request is still logged as
    // "new".
    int32_t newScriptHandle(ScriptObject* scriptObject) override {
        events.push_back("new");
        return scriptObject != nullptr ? nextHandle++ : -1;
    }
    void freeScriptHandle(int32_t handle) override { events.push_back("free " + std::to_string(handle)); }
    // Reads the id of the watched object and not of the argument, at the time of the call. An
    // "id=0" in the log therefore means that the id was cleared before the script object was
    // detached.
    void detachScriptObject(ScriptObject*, int32_t mode) override {
        events.push_back("detach mode=" + std::to_string(mode) +
                         " id=" + std::to_string(ReflectedObject::readInstanceId(watched)));
    }

    std::vector<std::string> events;
    ReflectedObject* watched = nullptr;
    int32_t nextHandle = 100;
};

// Makes a pointer from a plain number. It serves as a non-null token and must not be dereferenced.
inline ScriptObject* fakeScriptObject(uintptr_t value) { return reinterpret_cast<ScriptObject*>(value); }

class ObjectModelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Added once per process; otherwise each test would add the function again and the classes
        // would be registered several times.
        static bool added = false;
        if (!added) {
            addClassRegistrationFunction(&registerTestClasses);
            added = true;
        }
        eventLog().clear();
        // Set before the classes are registered; the line it logs tells whether the test classes
        // were known when the hook ran.
        setEngineStartupHook([] {
            eventLog().push_back(std::string("engine startup, tests ") +
                                 (findClassById(kTestBoxId) != nullptr ? "present" : "missing"));
        });
        initObjectRegistry();
        registerAllClasses();
        // Follows the registration functions, so by now the bases of classes that were registered
        // early, such as TestRoundBox, are on record too.
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
    }

    void TearDown() override {
        installObjectFileManager(nullptr);
        installScriptRuntimeServices(nullptr);
        setObjectDestroyedHook(nullptr);
        setEngineStartupHook(nullptr);
        DynamicArray<ReflectedObject*> live;
        // Collects into an array first, because destroying an object removes its entry and would
        // disturb a walk over the map itself.
        collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
        for (ReflectedObject* object : live) destroyObjectIgnoringFiles(object);
        // A slot may still point to a manager that was just destroyed, so each one is cleared
        // before the next test.
        for (int32_t slot = 0; slot < kGlobalManagerSlotCount; ++slot) setGlobalManager(slot, nullptr);
        shutdownObjectRegistry();
        // The loop above sees just what is in the map, so this also catches a shape that a test
        // made without registering and forgot to free.
        EXPECT_EQ(liveTestObjects().load(), 0);
    }

    template <typename T>
    T* create(const ClassDescriptor& descriptor) {
        // Id 0 asks for a new id, and the mode registers the object while taking the lock itself,
        // so the caller need not hold it. The cast is unchecked: T must be the class that the
        // descriptor's factory makes.
        return static_cast<T*>(createObjectOfClass(&descriptor, 0, kTestObjectLabel, kCreateRegisterLocked));
    }

    // Objects made outside the registry (not in the map) must be freed here.
    static void freeUnregistered(ReflectedObject* object) { object->deleteUnregisteredObject(); }
};

}  // namespace engine::test
