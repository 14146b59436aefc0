/*
 * Checks the base object's packed flags word, registration, event listeners, script counterpart
 * and root class. The flags word holds the memory label in bits 0 to 10, the auxiliary flags in
 * bits 13 to 19, the persistent flag in bit 20 and the class index from bit 21 up, so a change to
 * one field must leave the others as they were. Listener tests compare the live listener count
 * with a baseline taken after the object is created, because they check differences and not
 * absolute totals.
 */
#include "objects/model/ReflectedObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/model/ClassIds.h"
#include "objects/model/ObjectModelTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using ReflectedObjectTest = ObjectModelFixture;

TEST_F(ReflectedObjectTest, AFreshObjectCarriesItsLabelAndAnUnregisteredClassIndex) {
    // The last label has bits above the 11-bit field: 0x1803 & 0x7ff leaves 3. The upper part,
    // 0xffe00000, is class index 2047 shifted left by 21.
    for (MemoryLabel label : {kMemDefault, kMemObjectCreation, MemoryLabel{0x7ff}, MemoryLabel{0x1803}}) {
        SCOPED_TRACE(label);
        TestBox object(label, kCreateWithoutRegistering);
        EXPECT_EQ(object.getFlags(), (static_cast<uint32_t>(label) & 0x7ffu) | 0xffe00000u);
        EXPECT_EQ(object.getInstanceId(), 0);
        EXPECT_EQ(object.getClassIndex(), kUnregisteredClassIndex);
        EXPECT_EQ(object.getScriptHandle(), 0);
        EXPECT_EQ(object.getScriptObject(), nullptr);
        // Class index 2047 is past the class table: no name, nothing read beyond it.
        EXPECT_STREQ(object.getClassName(), "");
    }
}

TEST_F(ReflectedObjectTest, RegistrationSetsTheIdAndTheClassIndexOnly) {
    ReflectedObject* object = gTestCircleDescriptor.factory(kTestObjectLabel, kCreateRegisterLocked);
    object->setPersistent(true);
    object->setAuxFlags(0x55);
    // Taken after the persistent and auxiliary flags are set, so the 21 bits below the class index
    // hold values that registration could damage.
    uint32_t lowBits = object->getFlags() & 0x1fffffu;
    object->registerInstance();
    EXPECT_LE(object->getInstanceId(), -4);
    EXPECT_EQ(object->getClassIndex(), static_cast<uint32_t>(gTestCircleDescriptor.classIndex));
    EXPECT_EQ(object->getFlags() & 0x1fffffu, lowBits);
    EXPECT_STREQ(object->getClassName(), "TestCircle");
    EXPECT_TRUE(object->isDerivedFrom(gTestShapeDescriptor));
    EXPECT_TRUE(object->isDerivedFrom(*ReflectedObject::staticDescriptor()));
    EXPECT_FALSE(object->isDerivedFrom(gTestBoxDescriptor));
    EXPECT_FALSE(object->isDerivedFrom(*NamedAsset::staticDescriptor()));
    destroyObjectIgnoringFiles(object);
}

TEST_F(ReflectedObjectTest, FlagFieldsChangeOnlyTheirOwnBits) {
    TestBox* box = create<TestBox>(gTestBoxDescriptor);
    uint32_t before = box->getFlags();
    box->setAuxFlags(0xffu);  // only the low 7 bits are kept
    EXPECT_EQ(box->getAuxFlags(), 0x7fu);
    // Seven bits shifted by 13 give 0xfe000. An eighth bit would land on 0x100000, the persistent
    // flag, so this also shows that the excess bit is dropped before the shift.
    EXPECT_EQ(box->getFlags(), before | 0xfe000u);
    box->setAuxFlags(61);
    EXPECT_EQ(box->getAuxFlags(), 61u);
    box->setPersistent(true);
    EXPECT_TRUE(box->isPersistent());
    EXPECT_EQ(box->getFlags() & 0x100000u, 0x100000u);
    box->setPersistent(false);
    // Going from 0x7f to 61 must clear old bits as well as set new ones: the field ends as 61 <<
    // 13, or 0x7a000, with the persistent bit cleared again.
    EXPECT_EQ(box->getFlags(), (before & ~0xfe000u) | (61u << 13));
    EXPECT_EQ(box->getMemoryLabel(), kTestObjectLabel);
    // The static reader accepts null and gives 0, the same id an unregistered object has.
    EXPECT_EQ(ReflectedObject::readInstanceId(nullptr), 0);
    EXPECT_EQ(ReflectedObject::readInstanceId(box), box->getInstanceId());
}

struct ListenerCase {
    std::vector<std::string>* calls;
    const char* name;
    ReflectedObject* object;
    ObjectEventCallback removeCallback;  // removed during the call, with removeUser
    void* removeUser;
};

// Logs the call before removing anything, so a listener that removes itself still appears in the
// list. The code is appended to the name, as in "stay 0".
void recordAndMaybeRemove(void* user, ReflectedObject* object, int32_t code) {
    auto* listener = static_cast<ListenerCase*>(user);
    listener->calls->push_back(std::string(listener->name) + " " + std::to_string(code));
    if (listener->removeCallback != nullptr) object->removeEventListener(listener->removeCallback, listener->removeUser);
}

TEST_F(ReflectedObjectTest, ListenersMayRemoveThemselvesAndEachOtherDuringAnEvent) {
    TestBox* box = create<TestBox>(gTestBoxDescriptor);
    std::vector<std::string> calls;
    int32_t baseline = liveObjectEventListenerCount();
    // Listeners are called newest first.
    ListenerCase victim{&calls, "victim", box, nullptr, nullptr};
    ListenerCase self{&calls, "self", box, &recordAndMaybeRemove, nullptr};
    ListenerCase killer{&calls, "killer", box, &recordAndMaybeRemove, &victim};
    ListenerCase stay{&calls, "stay", box, nullptr, nullptr};
    self.removeUser = &self;
    // Added in the order victim, self, killer, stay, so they run in reverse. Killer removes victim
    // before its turn, which is why victim is never logged, and self is logged once and then gone.
    // Two of the four remain.
    box->addEventListener(&recordAndMaybeRemove, &victim);
    box->addEventListener(&recordAndMaybeRemove, &self);
    box->addEventListener(&recordAndMaybeRemove, &killer);
    box->addEventListener(&recordAndMaybeRemove, &stay);
    EXPECT_EQ(liveObjectEventListenerCount(), baseline + 4);

    box->raiseObjectEvent(kObjectEventBecameVisible);
    EXPECT_EQ(calls, (std::vector<std::string>{"stay 0", "killer 0", "self 0"}));
    EXPECT_EQ(liveObjectEventListenerCount(), baseline + 2);
    EXPECT_FALSE(box->hasEventListener(&recordAndMaybeRemove, &victim));
    EXPECT_FALSE(box->hasEventListener(&recordAndMaybeRemove, &self));
    EXPECT_TRUE(box->hasEventListener(&recordAndMaybeRemove, &killer));

    calls.clear();
    // Killer asks again for victim's removal, which now matches nothing and has no effect.
    box->raiseObjectEvent(kObjectEventBecameInvisible);
    EXPECT_EQ(calls, (std::vector<std::string>{"stay 1", "killer 1"}));
    box->removeEventListener(&recordAndMaybeRemove, &killer);
    box->removeEventListener(&recordAndMaybeRemove, &stay);
    box->removeEventListener(&recordAndMaybeRemove, &stay);  // missing: ignored
    EXPECT_EQ(liveObjectEventListenerCount(), baseline);
}

void countCall(void* user, ReflectedObject*, int32_t) { ++*static_cast<int*>(user); }

// Adding the same callback and user twice makes two listeners: one event counts 2, and one remove
// leaves the other in place.
TEST_F(ReflectedObjectTest, EachAddOfAPairNeedsItsOwnRemove) {
    TestBox* box = create<TestBox>(gTestBoxDescriptor);
    int count = 0;
    box->addEventListener(&countCall, &count);
    box->addEventListener(&countCall, &count);
    box->raiseObjectEvent(kObjectEventBecameVisible);
    EXPECT_EQ(count, 2);
    box->removeEventListener(&countCall, &count);
    EXPECT_TRUE(box->hasEventListener(&countCall, &count));
    box->removeEventListener(&countCall, &count);
    EXPECT_FALSE(box->hasEventListener(&countCall, &count));
}

TEST_F(ReflectedObjectTest, AnEventReachesListenersBeyondTheStackSnapshot) {
    TestBox* box = create<TestBox>(gTestBoxDescriptor);
    int32_t baseline = liveObjectEventListenerCount();
    int count = 0;
    for (int i = 0; i < 100; ++i) box->addEventListener(&countCall, &count);
    box->raiseObjectEvent(kObjectEventBecameVisible);
    // An exact 100 rules out both skipped listeners and listeners called twice.
    EXPECT_EQ(count, 100);
    EXPECT_EQ(liveObjectEventListenerCount(), baseline + 100);
    destroyObject(box);  // raises event 2 and releases every node
    // Destruction calls each of the 100 listeners once more, so the counter goes from 100 to 200.
    // The counter lives in the test and stays readable after the box is gone.
    EXPECT_EQ(count, 200);
    EXPECT_EQ(liveObjectEventListenerCount(), baseline);
}

TEST_F(ReflectedObjectTest, ScriptCounterpartGoesThroughTheInstalledRuntime) {
    TestBox* box = create<TestBox>(gTestBoxDescriptor);
    // Without a runtime the object is still kept and returned, while the handle stays 0. With one
    // installed, the handle below is the 100 that the runtime gives out.
    box->setScriptObject(fakeScriptObject(0x10));
    EXPECT_EQ(box->getScriptHandle(), 0);  // no runtime: no handle
    EXPECT_EQ(box->getScriptObject(), fakeScriptObject(0x10));
    box->setScriptObject(nullptr);
    EXPECT_EQ(box->getScriptObject(), nullptr);

    RecordingScriptRuntime runtime;
    runtime.watched = box;
    installScriptRuntimeServices(&runtime);
    box->setScriptObject(fakeScriptObject(0x20));
    EXPECT_EQ(box->getScriptHandle(), 100);
    EXPECT_EQ(box->getScriptObject(), fakeScriptObject(0x20));
    box->setScriptObject(nullptr);
    box->setScriptObject(nullptr);  // nothing attached: nothing to do
    EXPECT_EQ(box->getScriptHandle(), 0);
    // The whole list is compared, so order and number both matter: the detach comes before the
    // handle is freed, and the second null assignment adds no event.
    EXPECT_EQ(runtime.events, (std::vector<std::string>{"new", "detach mode=0 id=" + std::to_string(box->getInstanceId()),
                                                        "free 100"}));
}

// A transfer that would fail on any visit.
struct FailingTransfer {
    // Being a template, it accepts a field of any type, so a visit shows up as a test failure and
    // not as a compile error.
    template <typename T>
    void transfer(T&) {
        ADD_FAILURE();
    }
};

TEST_F(ReflectedObjectTest, TheRootClassHasNoFactorySoCreatingOneGivesNullWithoutAReport) {
    const ClassDescriptor* root = findClassById(kClassIdReflectedObject);
    ASSERT_EQ(root, ReflectedObject::staticDescriptor());
    EXPECT_EQ(root->factory, nullptr);
    ReportCapture capture;
    // A class with a null factory is an expected case here: the caller gets null and must check
    // for it, since no report is raised.
    EXPECT_EQ(createObjectOfClass(root, 0, kMemDefault, kCreateRegisterLocked), nullptr);
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(ReflectedObjectTest, TheRootTransferVisitsNothing) {
    FailingTransfer transfer;
    ReflectedObject::transferParent(transfer);
    EXPECT_STREQ(create<TestBox>(gTestBoxDescriptor)->getName(), "");
}

}  // namespace
}  // namespace engine::test
