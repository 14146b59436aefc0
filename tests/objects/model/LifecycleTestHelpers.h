/*
 * Registers three classes for the lifecycle tests and notes on which threads two of them die. The
 * destructors of TestHolder and TestRefComponent write to one process-wide record, which SetUp
 * clears and the tests read afterwards. A wanted flag gates the registration function: SetUp
 * raises it ahead of the base set-up and TearDown lowers it after the base tear-down, so a fixture
 * that leaves it down gets none of these classes.
 */
#pragma once
// Shared fixture of the lifecycle tests: the entity fixture plus classes that
// hold references and record where their destructors run.
//
//   TestHolder (346, ContentObject)        one reference field; counts destructors and their threads
//   TestRefComponent (347, EntityComponent) one reference field
//   TestAssetCollection (142, ContentObject) stands in for the asset collection class

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "objects/model/EntityTestHelpers.h"
#include "core/log/CallbackHub.h"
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

    // Destructors may call this from another thread while a test waits, so the insertion needs the
    // mutex. The set folds repeats: 600 destructors on one thread leave count at 600 and one id in
    // threads.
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

// The function is inline, so each source that includes this header shares the same static record.
inline DestructorRecord& destructors() {
    static DestructorRecord record;
    return record;
}

class TestHolder : public ContentObject {
public:
    using ContentObject::ContentObject;
    ~TestHolder() override { destructors().note(); }
    const ClassDescriptor* classDescriptor() const override { return &gTestHolderDescriptor; }
    // Passes the address of the field, so that a new id can be written in place.
    void transferRemap(ReferenceRemapper& transfer) override { transfer.remap(&reference, 0); }
    InstanceId reference = 0;
};

class TestRefComponent : public EntityComponent {
public:
    using EntityComponent::EntityComponent;
    ~TestRefComponent() override { destructors().note(); }
    const ClassDescriptor* classDescriptor() const override { return &gTestRefComponentDescriptor; }
    // The base class visits its own references first; without that call they would keep their old
    // ids.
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

inline bool& lifecycleTestClassesWanted() {
    static bool wanted = false;
    return wanted;
}

inline void registerLifecycleTestClasses() {
    // The function stays on the registration list once added, so the flag is what keeps these
    // classes out of other fixtures in the same process.
    if (!lifecycleTestClassesWanted()) return;
    registerTestClass(&gTestHolderDescriptor, ContentObject::staticDescriptor(), &createObjectFactory<TestHolder>,
                      "TestHolder", kTestHolderId, sizeof(TestHolder), false);
    registerTestClass(&gTestRefComponentDescriptor, EntityComponent::staticDescriptor(),
                      &createObjectFactory<TestRefComponent>, "TestRefComponent", kTestRefComponentId,
                      sizeof(TestRefComponent), false);
    registerTestClass(&gTestAssetCollectionDescriptor, ContentObject::staticDescriptor(),
                      &createObjectFactory<TestAssetCollection>, "TestAssetCollection", 142,
                      sizeof(TestAssetCollection), false);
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
        // Cleared last, so destructors that run during the base set-up do not count towards the
        // test.
        destructors().clear();
    }

    void TearDown() override {
        EntityFixture::TearDown();
        lifecycleTestClassesWanted() = false;
    }

    TestHolder* makeHolder(InstanceId reference = 0) {
        auto* holder = make<TestHolder>(gTestHolderDescriptor);
        holder->reference = reference;
        return holder;
    }

    // Looks at the map and not at the object, so the id of an object already destroyed can be
    // passed.
    static bool alive(InstanceId id) { return isMapped(id); }
};

}  // namespace engine::test
