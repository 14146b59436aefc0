#pragma once
// Shared fixture of the loading tests: a fresh object and type registry with
// stand-in asset classes (a texture family, a mesh family and a plain asset), a
// fake object-file manager that "loads" objects of those classes by id, a
// clock the tests drive, and a scripted operation whose background part waits
// on latches and whose answers are switches.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/sync/Mutex.h"
#include "files/LoadedDataRings.h"
#include "loading/AsyncOperation.h"
#include "loading/LoadingClasses.h"
#include "loading/LoadingClock.h"
#include "loading/PreloadQueue.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/NamedAsset.h"
#include "objects/files/LoadProgress.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectFileManager.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ReflectedObject.h"
#include "objects/model/ScriptRuntimeServices.h"
#include "objects/model/TypeRegistry.h"

namespace engine::test {

constexpr ClassId kTestPlainAssetId = 343;

// What happened, in order, from any thread.
class EventLog {
public:
    void add(std::string event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(event));
    }
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

inline EventLog& setupLog() {
    static EventLog log;
    return log;
}

inline ClassDescriptor gTestTextureBaseDescriptor;
inline ClassDescriptor gTestFlatTextureDescriptor;
inline ClassDescriptor gTestMeshDescriptor;
inline ClassDescriptor gTestPlainAssetDescriptor;

template <ClassDescriptor* Descriptor>
class TestAsset : public NamedAsset {
public:
    using NamedAsset::NamedAsset;
    const ClassDescriptor* classDescriptor() const override { return Descriptor; }
    void finishSetup(int32_t mode) override {
        setupLog().add("setup " + std::to_string(getInstanceId()) + " mode " + std::to_string(mode));
    }
};

using TestFlatTexture = TestAsset<&gTestFlatTextureDescriptor>;
using TestMesh = TestAsset<&gTestMeshDescriptor>;
using TestPlainAsset = TestAsset<&gTestPlainAssetDescriptor>;

inline void registerLoadingTestClass(ClassDescriptor* descriptor, ClassDescriptor* base, ObjectFactory factory,
                                     const char* name, ClassId id, int32_t size, bool isAbstract) {
    registerClassRecord(makeClassRegistration(descriptor, base, factory, name, id, size, isAbstract));
}

inline void registerLoadingTestClasses() {
    registerLoadingTestClass(&gTestTextureBaseDescriptor, NamedAsset::staticDescriptor(), nullptr, "TextureBase",
                             kClassIdTextureBase, sizeof(TestFlatTexture), true);
    registerLoadingTestClass(&gTestFlatTextureDescriptor, &gTestTextureBaseDescriptor,
                             &createObjectFactory<TestFlatTexture>, "FlatTexture", kClassIdFlatTexture,
                             sizeof(TestFlatTexture), false);
    registerLoadingTestClass(&gTestMeshDescriptor, NamedAsset::staticDescriptor(), &createObjectFactory<TestMesh>,
                             "MeshAsset", kClassIdMeshAsset, sizeof(TestMesh), false);
    registerLoadingTestClass(&gTestPlainAssetDescriptor, NamedAsset::staticDescriptor(),
                             &createObjectFactory<TestPlainAsset>, "TestPlainAsset", kTestPlainAssetId,
                             sizeof(TestPlainAsset), false);
}

// The stand-in classes and the loading library's own, added to the class
// registration list once per process.
inline void addLoadingTestClassRegistration() {
    static bool added = false;
    if (!added) {
        addClassRegistrationFunction(&registerLoadingTestClasses);
        added = true;
    }
    addLoadingClassRegistration();
}

// A clock in nanosecond ticks that moves only when told to.
struct FakeClock {
    static std::atomic<int64_t>& now() {
        static std::atomic<int64_t> ticks{0};
        return ticks;
    }
    static std::atomic<int32_t>& reads() {
        static std::atomic<int32_t> count{0};
        return count;
    }
    static int64_t ticks() {
        reads().fetch_add(1);
        return now().load();
    }
    static int64_t toNanoseconds(int64_t ticks) { return ticks; }
    static void advanceMilliseconds(double ms) { now().fetch_add(static_cast<int64_t>(ms * 1e6)); }
    static void install() {
        now() = 0;
        reads() = 0;
        static const LoadingClock clock{&FakeClock::ticks, &FakeClock::toNanoseconds};
        setLoadingClock(&clock);
    }
};

// Loads stand-in objects by id: each known id has a class; loaded objects stay
// pending (outside the instance-id map) until integratePendingObject.
class FakeObjectFileManager : public ObjectFileManager {
public:
    void forgetInstance(InstanceId, int32_t) override {}
    bool hasStoredData(InstanceId id) override { return classes.count(id) != 0; }
    // With loadSynchronously, a known id is created and registered at once.
    ReflectedObject* takePendingOrLoad(InstanceId id) override {
        synchronousLoads.push_back(id);
        auto known = classes.find(id);
        if (!loadSynchronously || known == classes.end()) return nullptr;
        return createObjectOfClass(known->second, id, kMemObjectCreation, kCreateRegisterLocked);
    }
    ReflectedObject* loadObjectById(InstanceId) override { return nullptr; }
    ReflectedObject* pendingObjectIfReady(InstanceId) override { return nullptr; }
    InstanceId instanceIdForFileObject(const char*, int64_t) override { return 0; }

    void loadObjectsById(const InstanceId* ids, int32_t count, LoadProgress& progress) override {
        loadCalls.fetch_add(1);
        backgroundIds.insert(backgroundIds.end(), ids, ids + count);
        for (int32_t i = 0; i < count; ++i) {
            progress.advance();
            if (progress.target != nullptr) progressSeen.push_back(progress.target->load());
            auto known = classes.find(ids[i]);
            if (known == classes.end()) continue;
            ReflectedObject* object =
                createObjectOfClass(known->second, ids[i], kMemObjectCreation, kCreateWithoutRegistering);
            {
                MutexLock lock(&pendingMutex);
                pending[ids[i]] = object;
            }
            progress.notifyLoaded(object);
        }
    }
    void integrateAllPending(LoadedDataRings& rings) override {
        MutexLock lock(&pendingMutex);
        for (const auto& entry : pending) rings.pushId(entry.first);
    }
    bool tryLockPendingTable() override { return pendingMutex.tryLock(); }
    ReflectedObject* integratePendingObject(InstanceId id) override {
        ReflectedObject* object = nullptr;
        auto found = pending.find(id);
        if (found != pending.end()) {
            object = found->second;
            pending.erase(found);
        }
        pendingMutex.unlock();
        integrateCalls.fetch_add(1);
        if (object == nullptr) return nullptr;
        object->registerWithInstanceId();
        object->finishSetup(kSetupAfterLoad);
        FakeClock::advanceMilliseconds(setupMilliseconds);
        return object;
    }
    void releaseIdleReaders() override { idleReleases.fetch_add(1); }
    bool fileAndLocalIdForInstance(InstanceId id, int32_t* fileIndex, int64_t* pathId) override {
        auto found = locations.find(id);
        if (found == locations.end()) return false;
        *fileIndex = found->second.first;
        *pathId = found->second.second;
        return true;
    }
    const ClassDescriptor* classOfStoredInstance(InstanceId id) override {
        auto found = classes.find(id);
        return found != classes.end() ? found->second : nullptr;
    }

    // Objects still pending when the test ends are freed here.
    void freePending() {
        for (auto& entry : pending) entry.second->deleteUnregisteredObject();
        pending.clear();
    }

    std::map<InstanceId, const ClassDescriptor*> classes;
    std::map<InstanceId, std::pair<int32_t, int64_t>> locations;  // {file index, path id}
    std::map<InstanceId, ReflectedObject*> pending;
    std::vector<float> progressSeen;  // by the loading thread, read after the load
    std::vector<InstanceId> backgroundIds;  // as loadObjectsById got them, read after the load
    std::vector<InstanceId> synchronousLoads;  // main thread
    bool loadSynchronously = false;
    Mutex pendingMutex;
    double setupMilliseconds = 0.0;
    std::atomic<int32_t> loadCalls{0};
    std::atomic<int32_t> integrateCalls{0};
    std::atomic<int32_t> idleReleases{0};
};

// A gate one thread waits at until another opens it.
class Latch {
public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        condition_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait(lock, [this] { return open_; });
    }
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }
    bool isOpen() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return open_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    bool open_ = false;
};

// An operation driven by the test: its background part signals `started`,
// waits for `proceed` (open by default) and signals `finished`; its answers
// are the switches; each call is logged with the operation's name.
class ScriptedOperation : public AsyncOperation {
public:
    ScriptedOperation(MemoryLabel label, const char* name, EventLog* log) : AsyncOperation(label), name_(name), log_(log) {
        proceed.open();
    }
    ~ScriptedOperation() override { log_->add(name_ + " destroyed"); }

    void executeOnLoadingThread() override {
        log_->add(name_ + " background");
        loadingThreadPriority = getPreloadQueue()->priority();
        started.open();
        proceed.wait();
        FakeClock::advanceMilliseconds(backgroundMilliseconds);
        finished.open();
    }
    bool integrateStep(int32_t budget) override {
        budgets.push_back(budget);
        FakeClock::advanceMilliseconds(integrationMilliseconds);
        if (duringIntegration) duringIntegration();
        return integrated.load();
    }
    void completeOnMainThread() override {
        log_->add(name_ + " complete");
        if (onComplete) onComplete();
        FakeClock::advanceMilliseconds(completionMilliseconds);
    }
    bool isReadyToComplete() override { return ready.load(); }
    bool allowsNextOperationEarly() override { return early.load(); }
    bool requiresImmediateCompletion() override { return immediate.load(); }
    void reportTimings(float background, float completion, float integration, float total) override {
        timings = {background, completion, integration, total};
    }

    Latch started;
    Latch proceed;
    Latch finished;
    std::atomic<bool> ready{true};
    std::atomic<bool> early{true};
    std::atomic<bool> immediate{false};
    std::atomic<bool> integrated{true};
    std::atomic<int32_t> loadingThreadPriority{-1};
    double backgroundMilliseconds = 0;
    double integrationMilliseconds = 0;
    double completionMilliseconds = 0;
    std::vector<int32_t> budgets;
    std::vector<float> timings;
    std::function<void()> duringIntegration;
    std::function<void()> onComplete;

private:
    std::string name_;
    EventLog* log_;
};

class LoadingFixture : public ::testing::Test {
protected:
    void SetUp() override {
        addLoadingTestClassRegistration();
        setupLog().clear();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        FakeClock::install();
        installObjectFileManager(&manager);
    }

    void TearDown() override {
        destroyPreloadQueue();
        installObjectFileManager(nullptr);
        setLoadingClock(nullptr);
        manager.freePending();
        DynamicArray<ReflectedObject*> live;
        collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
        for (ReflectedObject* object : live) destroyObjectIgnoringFiles(object);
        shutdownObjectRegistry();
    }

    ScriptedOperation* makeOperation(const char* name) {
        return createAsyncOperation<ScriptedOperation>(kMemFiles, name, &log);
    }

    // Runs update(mode) until it completes one operation.
    static void updateUntilCompleted(PreloadQueue* queue, int32_t mode = 0) {
        while (!queue->update(mode, kPreloadUnlimitedBudget)) std::this_thread::yield();
    }

    FakeObjectFileManager manager;
    EventLog log;
};

// An object-file manager whose stored objects are listed by id with their
// classes: loading one records the id and creates it (registered under that
// id) when its class can be made. File objects get stable ids from 1000 on.
class RecordingObjectFileManager : public ObjectFileManager {
public:
    void forgetInstance(InstanceId, int32_t) override {}
    bool hasStoredData(InstanceId id) override { return classes.count(id) != 0; }
    const ClassDescriptor* classOfStoredInstance(InstanceId id) override {
        auto found = classes.find(id);
        return found != classes.end() ? found->second : nullptr;
    }
    ReflectedObject* takePendingOrLoad(InstanceId id) override { return load(id); }
    ReflectedObject* loadObjectById(InstanceId id) override { return load(id); }
    ReflectedObject* pendingObjectIfReady(InstanceId) override { return nullptr; }
    InstanceId instanceIdForFileObject(const char* path, int64_t pathId) override {
        auto key = std::make_pair(std::string(path), pathId);
        auto found = fileIds.find(key);
        if (found != fileIds.end()) return found->second;
        const InstanceId id = nextFileId;
        nextFileId += 2;
        fileIds[key] = id;
        return id;
    }

    ReflectedObject* load(InstanceId id) {
        loads.push_back(id);
        auto found = classes.find(id);
        if (found == classes.end()) return nullptr;
        return createObjectOfClass(found->second, id, kMemObjectCreation, kCreateRegisterLocked);
    }

    std::map<InstanceId, const ClassDescriptor*> classes;
    std::map<std::pair<std::string, int64_t>, InstanceId> fileIds;
    std::vector<InstanceId> loads;
    InstanceId nextFileId = 1000;
};

// Registry and classes for the settings managers and assets of the loading
// library, without the preload queue: objects made with make<T>() are
// registered and destroyed at the end, the global slots and services cleared.
class LoadingObjectsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        addLoadingTestClassRegistration();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
    }

    void TearDown() override {
        installObjectFileManager(nullptr);
        installScriptRuntimeServices(nullptr);
        for (int32_t slot = 0; slot < kGlobalManagerSlotCount; ++slot) setGlobalManager(slot, nullptr);
        DynamicArray<ReflectedObject*> live;
        collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
        for (ReflectedObject* object : live) destroyObjectIgnoringFiles(object);
        shutdownObjectRegistry();
    }

    // The stand-in classes name their descriptor.
    template <typename T>
    T* make(const ClassDescriptor* descriptor = T::staticDescriptor()) {
        return static_cast<T*>(createObjectOfClass(descriptor, 0, kMemObjectCreation, kCreateRegisterLocked));
    }
};

}  // namespace engine::test
