// Class bindings over the fixture classes of the game assembly: the kinds,
// the fixed slots with their parameter rules, the message slots, the sharing
// through the script manager's map.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "ScriptManagerTestSupport.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/model/TypeRegistry.h"
#include "script/runtime/ScriptClassBinding.h"
#include "objects/model/ObjectRegistry.h"
#include "script/runtime/ScriptManager.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

ScriptClass* fixtureClass(const char* name) { return findScriptClassByName("Game.dll", "Fixtures", name); }

class ScriptClassBindingTest : public ScriptManagerTest {
protected:
    void SetUp() override {
        // The shared process set-up leaves the message registry to its users.
        MessageDispatchTable& table = getMessageDispatchTable();
        // A binding gets one slot for each numbered message, so the table has to be filled before
        // the first binding is built. It lives on between tests; a count of zero means that nobody
        // has filled it yet.
        if (table.numberedMessageCount() == 0) table.initialize(getTypeRegistry(), ReflectedObject::staticDescriptor());
        ScriptManagerTest::SetUp();
    }
};

// One binding built for a test together with the reports its building caused. The destructor frees
// the binding, so a test must not keep the pointer beyond this object's scope.
struct BoundClass {
    ScriptClassBinding* binding = nullptr;
    std::vector<std::string> reports;

    // The creating call leaves the caller without a reference of its own. Taking one and giving it
    // up sends the binding through its normal release, which frees it.
    ~BoundClass() {
        if (binding != nullptr) {
            binding->addRef();
            binding->release();
        }
    }
};

// Returns through out because a gtest ASSERT needs a function returning void. A failed ASSERT
// leaves only this function, so callers check out.binding themselves before using it.
void bind(const char* className, BoundClass& out) {
    // The capture must be open before the binding is created, and its messages are copied out
    // before it closes at the end of the function.
    ReportCapture capture;
    ScriptClass* scriptClass = className != nullptr ? fixtureClass(className) : nullptr;
    if (className != nullptr) {
        ASSERT_NE(scriptClass, nullptr) << className;
    }
    out.binding = createScriptClassBinding(scriptClass, nullptr, 0);
    out.reports = capture.messages();
}

bool anyContains(const std::vector<std::string>& reports, const char* text) {
    for (const std::string& report : reports) {
        if (report.find(text) != std::string::npos) return true;
    }
    return false;
}

// Runs step on two threads released together, so their calls overlap.
template <typename Step>
void onTwoThreadsAtOnce(const Step& step) {
    // Counts the threads that have arrived; it goes from 0 to 2 and neither thread passes before
    // both are in.
    std::atomic<int> ready{0};
    auto run = [&] {
        ready.fetch_add(1);
        // Spins instead of blocking, so both threads leave the loop nearly together. A sleeping
        // wait could wake them far enough apart for the steps not to overlap.
        while (ready.load() < 2) {
        }
        step();
    };
    std::thread first(run);
    std::thread second(run);
    first.join();
    second.join();
}

int32_t messageId(const char* name) { return getMessageDispatchTable().messageIdForName(name); }

// Only the entity behaviour and standalone kinds carry slots; for the others the slot list stays
// empty, so code that indexes it must look at the kind first. A filled list holds the fixed slots
// plus one slot for each numbered message.
TEST_F(ScriptClassBindingTest, KindsOfClasses) {
    struct Case {
        const char* className;
        int32_t kind;
        bool hasSlots;
    } cases[] = {
        {nullptr, kScriptKindNoClass, false},         {"Callback", kScriptKindRejectedA, false},
        {"Plain", kScriptKindNoBehaviourBase, false}, {"FrameBase", kScriptKindEntityBehaviour, true},
        {"Helper", kScriptKindStandalone, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className != nullptr ? c.className : "(null)");
        BoundClass bound;
        bind(c.className, bound);
        ASSERT_NE(bound.binding, nullptr);
        EXPECT_EQ(bound.binding->kind, c.kind);
        EXPECT_EQ(bound.binding->slots.empty(), !c.hasSlots);
        if (c.hasSlots) {
            EXPECT_EQ(bound.binding->slots.size(),
                      kFixedMessageSlotCount + getMessageDispatchTable().numberedMessageCount());
        }
    }
}

// A slot ends in one of three ways. It is bound; it is empty with a report, because a method of
// that name has a shape the slot does not accept; or it is empty without a report, because no
// candidate was found. Some slots take more than one shape: the state stream slot binds with two
// parameters in CheckedSlots and with one in OneStream.
TEST_F(ScriptClassBindingTest, FixedSlots) {
    struct Case {
        const char* className;
        int32_t slot;
        int32_t parameters;  // of the bound method; -1 for an empty slot
        const char* report;  // a report that names the fault, or null for none about the slot
    } cases[] = {
        {"FrameBase", kSlotFrame, 0, nullptr},
        {"FrameBase", kSlotLateFrame, 0, nullptr},
        // The derived one-parameter method hides the base's parameterless one.
        {"FrameHider", kSlotFrame, -1, "OnFrame can not take parameters"},
        {"FrameHider", kSlotLateFrame, 0, nullptr},
        {"Enumerators", kSlotStartSecond, 0, nullptr},
        {"Enumerators", kSlotStartFirst, 0, nullptr},
        {"Enumerators", kSlotAwakeSecond, -1, "OnAwake can not be a coroutine"},
        {"Enumerators", 5, -1, nullptr},
        {"Enumerators", kSlotFixedStep, 0, nullptr},
        {"CheckedSlots", kSlotStateStream, 2, nullptr},
        {"CheckedSlots", kSlotNetworkInstantiated, 1, nullptr},
        {"CheckedSlots", kSlotCameraImage, -1, "OnCameraImage(RenderImage, RenderImage)"},
        {"CheckedSlots", kSlotBuffer, 2, nullptr},
        {"OneStream", kSlotStateStream, 1, nullptr},
        {"OneStream", kSlotNetworkInstantiated, -1, "OnNetworkInstantiated(MessageInfo)"},
        {"OneStream", kSlotCameraImage, 2, nullptr},
        {"OneStream", kSlotBuffer, -1, "OnBufferFilter(Single[], Int32)"},
        // The first of one class's same-named methods wins; a static one is no slot method.
        {"Overloads", kSlotFrame, 0, nullptr},
        {"Overloads", kSlotLateFrame, -1, nullptr},
        {"Helper", kSlotEnable, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.className) + " slot " + std::to_string(c.slot));
        BoundClass bound;
        bind(c.className, bound);
        ASSERT_NE(bound.binding, nullptr);
        ScriptMethodRef method = bound.binding->slot(c.slot);
        if (c.parameters < 0) {
            EXPECT_TRUE(method.empty());
        } else {
            ASSERT_FALSE(method.empty());
            // Comparing the method's name with the slot's name catches a method that was bound
            // under the wrong index.
            EXPECT_STREQ(getScriptMethodName(method), fixedMessageSlotName(c.slot));
            EXPECT_EQ(getScriptMethodParamCount(method), c.parameters);
        }
        if (c.report != nullptr) {
            EXPECT_TRUE(anyContains(bound.reports, c.report)) << bound.reports.size() << " reports";
        } else {
            // Searches for the bare slot name, so a case without an expected report fails on any
            // report that mentions the name, whatever its wording.
            EXPECT_FALSE(anyContains(bound.reports, fixedMessageSlotName(c.slot)));
        }
    }
}

// Takes its expectations from the message table itself, so each message that reaches the catch-all
// and carries an argument is checked without being listed here.
TEST_F(ScriptClassBindingTest, RootObjectParameterTakesEveryMessageWithAnArgument) {
    BoundClass bound;
    bind("RootArguments", bound);
    ASSERT_NE(bound.binding, nullptr);
    const MessageDispatchTable& table = getMessageDispatchTable();
    int32_t withArgument = 0;
    for (int32_t id = 0; id < table.numberedMessageCount(); ++id) {
        const MessageDescriptor descriptor = table.copyMessageDescriptor(id);
        if ((descriptor.flags & kMessageToCatchAll) == 0 || descriptor.argumentClass == nullptr) continue;
        ++withArgument;
        SCOPED_TRACE(descriptor.name);
        ScriptMethodRef method = bound.binding->messageSlot(id);
        ASSERT_FALSE(method.empty());
        EXPECT_EQ(messageMethodName(descriptor.name), getScriptMethodName(method));
    }
    // Guards the loop above, which would pass without checking anything if its filter let no
    // message through. The number has to follow when messages of this kind are added or removed.
    EXPECT_EQ(withArgument, 13);
    EXPECT_FALSE(anyContains(bound.reports, "Script error"));
}

// One class serves all the cases and is bound once, so the reports of all its methods lie in one
// list and each check has to look for its own method's name.
TEST_F(ScriptClassBindingTest, MessageParameters) {
    struct Case {
        const char* message;
        bool bound;
        const char* report;
    } cases[] = {
        {"SceneLoadedMessage", true, nullptr},
        {"applicationPauseMessage", false, "OnApplicationPauseMessage() takes a parameter of type bool"},
        {"applicationFocusMessage", true, nullptr},
        {"BecameVisibleMessage", false, "OnBecameVisibleMessage() carries no argument"},
        {"BecameInvisibleMessage", true, nullptr},
        {"FailedToConnectMessage", false, "OnFailedToConnectMessage() takes at most one parameter"},
        {"PlayerConnectedMessage", true, nullptr},
        // Not visible to scripts.
        {"LayerChangedMessage", false, nullptr},
    };
    BoundClass bound;
    bind("TypedArguments", bound);
    ASSERT_NE(bound.binding, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const int32_t id = messageId(c.message);
        // The message itself must be registered, even where its slot is expected to stay empty:
        // LayerChangedMessage has an id but gets no method and no report.
        ASSERT_GE(id, 0);
        EXPECT_EQ(!bound.binding->messageSlot(id).empty(), c.bound);
        const std::string method = messageMethodName(c.message).c_str();
        if (c.report != nullptr) {
            EXPECT_TRUE(anyContains(bound.reports, c.report));
        } else {
            // The parentheses belong to the search text, so a longer method name that merely
            // starts the same does not count as a match.
            EXPECT_FALSE(anyContains(bound.reports, (method + "()").c_str()));
        }
    }
}

TEST_F(ScriptClassBindingTest, ObsoleteMessageNameWarnsAndStillBinds) {
    BoundClass bound;
    bind("Obsolete", bound);
    ASSERT_NE(bound.binding, nullptr);
    // The old name has a message id of its own, and the method is bound in that slot; the report
    // only points to the newer name.
    EXPECT_FALSE(bound.binding->messageSlot(messageId("LevelWasLoadedMessage")).empty());
    EXPECT_TRUE(anyContains(bound.reports, "OnLevelWasLoadedMessage is obsolete; use OnSceneLoadedMessage"));
}

// At namespace scope because the observer lambda captures nothing and so could not reach a local
// vector.
std::vector<std::string> gObserved;

// Both classes are bound while the observer is set, so the single expected name also shows that
// binding FrameBase reports no method to it.
TEST_F(ScriptClassBindingTest, RestrictionFlagsAndObservedMethods) {
    gObserved.clear();
    setMethodNameObserver([](ScriptClass*, const char* name) { gObserved.emplace_back(name); });
    BoundClass permitted;
    bind("Permitted", permitted);
    BoundClass plain;
    bind("FrameBase", plain);
    // Removed before the first ASSERT: a failing one returns from the test at once and would leave
    // the observer in place for the tests after it.
    setMethodNameObserver(nullptr);
    ASSERT_NE(permitted.binding, nullptr);
    EXPECT_TRUE(permitted.binding->restricted);
    EXPECT_TRUE(permitted.binding->permitted);
    EXPECT_FALSE(plain.binding->restricted);
    EXPECT_FALSE(plain.binding->permitted);
    EXPECT_EQ(gObserved, std::vector<std::string>{"Announce"});
}

// Walks one binding through its life by count. The map holds one reference and each taker one, so
// two takers make 3; the first release leaves 2 and the entry stays, the second leaves only the
// map's own, and the binding goes away with its entry.
TEST_F(ScriptClassBindingTest, ComponentsOfOneClassShareOneBindingFreedWithTheLast) {
    ScriptClass* scriptClass = fixtureClass("FrameBase");
    ASSERT_NE(scriptClass, nullptr);
    ScriptClassBinding* first = getOrCreateScriptClassBinding(scriptClass, nullptr, 0);
    first->addRef();
    // Asking again for a class that is already bound returns the same binding but still applies
    // the new execution order, here 7 in place of 0.
    ScriptClassBinding* second = getOrCreateScriptClassBinding(scriptClass, nullptr, 7);
    second->addRef();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->executionOrder, 7);
    EXPECT_EQ(findScriptClassBinding(*manager, scriptClass), first);
    EXPECT_EQ(first->referenceCount.load(), 3);
    first->release();
    EXPECT_EQ(findScriptClassBinding(*manager, scriptClass), second);
    second->release();
    // Looks up by class; both binding pointers are dangling from here on.
    EXPECT_EQ(findScriptClassBinding(*manager, scriptClass), nullptr);
    EXPECT_TRUE(manager->classBindings().empty());
}

// The scene's components can outlive the manager at shut-down (they are freed
// on another thread): the manager's end gives up the map's reference, so the
// last component's release frees the binding and its command lists.
TEST_F(ScriptClassBindingTest, ABindingHeldPastTheManagersEndIsFreedByItsLastUser) {
    ScriptClass* scriptClass = fixtureClass("FrameBase");
    ASSERT_NE(scriptClass, nullptr);
    ScriptClassBinding* binding = getOrCreateScriptClassBinding(scriptClass, nullptr, 0);
    binding->addRef();
    // A second user comes and goes, so the count runs 2, 3, 2 and the binding has been through a
    // release that must not free it.
    binding->addRef();
    binding->release();
    ASSERT_EQ(binding->referenceCount.load(), 2);
    destroyObject(manager);
    // The fixture's pointer would otherwise still name the destroyed manager.
    manager = nullptr;
    // Of the 2 references, the map's is gone and the test's own remains. The release below must
    // therefore free the binding with no manager and no map to go through.
    EXPECT_EQ(binding->referenceCount.load(), 1);
    binding->release();
}

// The loading thread and the main thread may take a new binding at once: one
// reference goes to the map, and each taker counts its own.
TEST_F(ScriptClassBindingTest, TwoThreadsTakingANewBindingAtOnceEachCountTheirReference) {
    ScriptClass* scriptClass = fixtureClass("FrameBase");
    ASSERT_NE(scriptClass, nullptr);
    // Repeated because a single round may happen not to overlap. Each round needs a binding nobody
    // has counted yet, which is why the last check of a round insists that the entry is gone.
    for (int round = 0; round < 50; ++round) {
        ScriptClassBinding* binding = getOrCreateScriptClassBinding(scriptClass, nullptr, 0);
        onTwoThreadsAtOnce([&] { binding->addRef(); });
        // Three is the map's reference plus one for each thread. If both threads took the binding
        // for new, the map would be counted twice and give 4; a lost increment would give 2.
        ASSERT_EQ(binding->referenceCount.load(), 3) << "round " << round;
        ASSERT_EQ(findScriptClassBinding(*manager, scriptClass), binding);
        // The two threads' references are given up here, one after the other: 3 to 2, then 2 to 1,
        // where only the map's is left and the binding is freed.
        binding->release();
        binding->release();
        ASSERT_EQ(findScriptClassBinding(*manager, scriptClass), nullptr);
    }
}

// The scene's components are freed on the destruction thread while the main
// thread drops the asset's reference: whichever release comes second frees
// the binding through the map, and the first must not touch it after its
// own count went down (the address checker sees the read if it does).
TEST_F(ScriptClassBindingTest, TwoThreadsReleasingAtOnceLeaveNoEntryAndTouchNoFreedBinding) {
    ScriptClass* scriptClass = fixtureClass("FrameBase");
    ASSERT_NE(scriptClass, nullptr);
    // The first two references are taken in turn on this thread, so that the releases are the only
    // calls that can collide.
    for (int round = 0; round < 200; ++round) {
        ScriptClassBinding* binding = getOrCreateScriptClassBinding(scriptClass, nullptr, 0);
        binding->addRef();
        binding->addRef();
        ASSERT_EQ(binding->referenceCount.load(), 3) << "round " << round;
        // Starting from 3, one release brings the count to 2 and the other to 1. Exactly one of
        // them may find only the map's reference left and remove the entry, whichever thread that
        // is.
        onTwoThreadsAtOnce([&] { binding->release(); });
        // Asks by class because the binding is already freed and its pointer must not be read.
        ASSERT_EQ(findScriptClassBinding(*manager, scriptClass), nullptr) << "round " << round;
    }
    EXPECT_TRUE(manager->classBindings().empty());
}

// Without a class there is no key for the map, so the map takes no reference: one user makes a
// count of 1, where a binding with a class would have 2. The release then goes from 1 to 0 and
// frees the binding directly.
TEST_F(ScriptClassBindingTest, BindingWithoutClassIsFreedByItsLastUser) {
    ScriptClassBinding* binding = getOrCreateScriptClassBinding(nullptr, nullptr, 0);
    binding->addRef();
    EXPECT_EQ(binding->kind, kScriptKindNoClass);
    EXPECT_EQ(binding->referenceCount.load(), 1);
    EXPECT_TRUE(manager->classBindings().empty());
    binding->release();
}

// The text explains why a class can not be used, so it is empty for the entity behaviour kind, and
// for 5 as well. A name that is null or empty appears as 'Unnamed', so callers may pass either.
TEST_F(ScriptClassBindingTest, KindDescriptions) {
    struct Case {
        int32_t kind;
        const char* name;
        const char* contains;  // null: the empty text
    } cases[] = {
        {kScriptKindNoClass, "Mover", "can not be loaded"},
        {kScriptKindRejectedA, "Mover", "'Mover'"},
        {kScriptKindRejectedBC, "", "'Unnamed'"},
        {kScriptKindNoBehaviourBase, nullptr, "'Unnamed'"},
        {kScriptKindUnclassified, "Mover", "'Mover'"},
        {kScriptKindEntityBehaviour, "Mover", nullptr},
        {5, "Mover", nullptr},
    };
    // The trace shows the kind's number, which tells the rows apart where the names repeat.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const StdString text = describeScriptClassKind(c.kind, c.name);
        if (c.contains == nullptr) {
            EXPECT_TRUE(text.empty());
        } else {
            EXPECT_NE(std::string(text.c_str()).find(c.contains), std::string::npos) << text.c_str();
        }
    }
}

// Uses neither the manager nor the message table, so it is a plain TEST; gtest does not allow TEST
// and TEST_F under one suite name, hence the separate one. Only the first letter changes, a
// capital stays as it is, and the empty name gives just the prefix.
TEST(ScriptMessageMethodNames, FirstLetterRaised) {
    EXPECT_EQ(messageMethodName("SceneLoadedMessage"), "OnSceneLoadedMessage");
    EXPECT_EQ(messageMethodName("applicationPauseMessage"), "OnApplicationPauseMessage");
    EXPECT_EQ(messageMethodName(""), "On");
    EXPECT_STREQ(fixedMessageSlotName(0), "OnFrame");
    // Index 29 names no slot and gives null instead of an empty text, so a caller with an
    // unchecked index must test the result before using it as a string.
    EXPECT_EQ(fixedMessageSlotName(29), nullptr);
}

}  // namespace
}  // namespace engine::test
