// What a script component asks and tells the optional modules: test modules
// installed in the service slots write every call into one log, with the
// script calls recorded before it in brackets, so a test reads the order of
// both. Also the message groups and the fixed-name method that engine modules
// ask any component for.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "ComponentTestSupport.h"
#include "core/log/Log.h"
#include "core/services/ServiceSlots.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/GlobalManagerTable.h"
#include "script/runtime/ScriptClassBinding.h"
#include "script/runtime/ScriptComponent.h"

namespace engine::test {
namespace {

// Both test modules write here, each entry followed by a space. The log is global, so a test has
// to empty it with takeModuleLog, and TearDown clears what is left.
std::string gModuleLog;

// Console lines at level 5, kept off the console while alive.
struct LevelFiveLines {
    // Installing the hook gives back the one before it, which the destructor puts in place again.
    // The line store is emptied here, so every instance begins with no lines.
    LevelFiveLines() : previous(setPrintHook(&collect)) { lines().clear(); }
    ~LevelFiveLines() { setPrintHook(previous); }
    // The hook is a plain function without an object, so the lines live in a static store. Two
    // instances alive at once would share it, and the second would clear the lines of the first.
    static std::vector<std::string>& lines() {
        static std::vector<std::string> all;
        return all;
    }
    static bool collect(int32_t level, const char* format, va_list arguments) {
        char text[512];
        // Lines longer than 511 characters are cut, which is enough to find a class name in them.
        std::vsnprintf(text, sizeof(text), format, arguments);
        if (level == 5) lines().emplace_back(text);
        // Returning false is what keeps the line off the console. It applies to every level, not
        // only to the level that is collected.
        return false;
    }
    PrintHook previous;
};

// The script calls recorded so far are fetched before the module call is added, which puts both in
// their true order. If a script's enable runs and the component then registers, the log reads
// "[enable] register ".
void logCall(const std::string& call) {
    const std::string script = takeRecord();
    if (!script.empty()) gModuleLog += "[" + script + "] ";
    gModuleLog += call + " ";
}

// Script calls that no module call followed are still waiting in the record, so they are added
// first. Then the last space is removed, but only from a log that is not empty, since pop_back on
// an empty string is undefined.
std::string takeModuleLog() {
    const std::string script = takeRecord();
    if (!script.empty()) gModuleLog += "[" + script + "] ";
    std::string taken = gModuleLog;
    gModuleLog.clear();
    if (!taken.empty()) taken.pop_back();
    return taken;
}

class RecordingListener final : public PauseListenerInterface {
public:
    int32_t value = 7;
    int32_t registerComponent(void* component) override {
        logCall("register");
        registered = component;
        // The first handle is 41. A second registration on the same listener would give 42, and
        // every later entry would show it.
        return 40 + ++count;
    }
    int32_t listenerValue(int32_t handle) override {
        logCall("value " + std::to_string(handle));
        return value;
    }
    void releaseListener(int32_t handle) override { logCall("release " + std::to_string(handle)); }
    int32_t queryListener(int32_t handle) override {
        logCall("query " + std::to_string(handle));
        // The answer is worked out from the handle, so 410 proves that the component asked with
        // its own handle 41.
        return handle * 10;
    }
    void notifyListener(int32_t v, int32_t state) override {
        logCall("notify " + std::to_string(v) + " " + (state == kListenerStarted ? "started" : "stopped"));
    }
    void* registered = nullptr;
    int32_t count = 0;
};

// The fixed answers 6 and 3 differ from what a component gives without the module, 1 and 0. A
// result thus shows whether the module was asked.
class RecordingBufferModule final : public ScriptTypeProviderInterface {
public:
    int32_t bufferChannelValue(const void*) override {
        logCall("channel");
        return 6;
    }
    void registerBufferNode(void* node) override {
        logCall("node");
        registered = node;
    }
    int32_t processBuffer(void* context, void* record, void* data, int32_t count, const void* method,
                          int32_t instanceId) override {
        logCall("process " + std::to_string(count));
        lastContext = context;
        lastRecord = record;
        lastData = data;
        // The method arrives as an untyped pointer to a ScriptMethodRef. The value is copied, so
        // the later comparison does not need the caller's object to be alive.
        lastMethod = *static_cast<const ScriptMethodRef*>(method);
        lastInstanceId = instanceId;
        return 3;
    }
    void* registered = nullptr;
    void* lastContext = nullptr;
    void* lastRecord = nullptr;
    void* lastData = nullptr;
    ScriptMethodRef lastMethod;
    int32_t lastInstanceId = 0;
};

class ScriptComponentModulesTest : public ComponentLifeTest {
protected:
    // The modules are locals of the tests, and a failed assertion leaves a test before its own
    // cleanup. The slots are therefore emptied here as well, before the base teardown, so that
    // nothing there can call a module that no longer exists.
    void TearDown() override {
        setPauseListenerInterface(nullptr);
        setScriptTypeProviderInterface(nullptr);
        gModuleLog.clear();
        ComponentLifeTest::TearDown();
    }
};

// The listener module registers a listening component once, hears its
// starts and stops with the module's value, answers the component's query
// and releases the handle when the component goes.
TEST_F(ScriptComponentModulesTest, TheListenerModulesCallsInOrder) {
    // Each column is the whole log of one step. With value 0 the component still registers, reads
    // the value and releases its handle, but leaves out each notify. Without a module only the
    // script's own calls remain.
    struct Case {
        const char* how;
        const char* className;  // null: a component bound to nothing
        bool module;
        int32_t value;
        const char* started;
        const char* stopped;
        const char* restarted;
        int32_t queried;
        const char* destroyed;
    } cases[] = {
        {"listening class", "Listening", true, 7, "[enable] register value 41 notify 7 started",
         "[disable] value 41 notify 7 stopped", "[enable] value 41 notify 7 started", 410,
         "[disable] value 41 notify 7 stopped release 41"},
        {"value 0 tells nothing", "Listening", true, 0, "[enable] register value 41", "[disable] value 41",
         "[enable] value 41", 410, "[disable] value 41 release 41"},
        {"no module", "Listening", false, 7, "[enable]", "[disable]", "[enable]", 0, "[disable]"},
        {"slot 20 empty", "Lifecycle", true, 7, "[preawake awake enable]", "[disable afterdisable]", "[enable]", 0,
         "[disable afterdisable destroyed]"},
        {"restricted class", "RestrictedListening", true, 7, "", "", "", 0, ""},
        {"no instance", nullptr, true, 7, "", "", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // The listener is new in each case, so its count starts over and the handle is 41 every
        // time.
        RecordingListener listener;
        listener.value = c.value;
        if (c.module) setPauseListenerInterface(&listener);
        ScriptComponent* script = nullptr;
        GameEntity* entity = entityWithScript(&script);
        if (c.className != nullptr) {
            ASSERT_TRUE(script->setScriptClass(fixture(c.className), nullptr));
        }
        EXPECT_EQ(takeModuleLog(), c.started);
        if (c.module && c.value != 0 && std::string(c.started).find("register") != std::string::npos) {
            EXPECT_EQ(listener.registered, static_cast<void*>(script));
        }
        script->setEnabled(0);
        EXPECT_EQ(takeModuleLog(), c.stopped);
        script->setEnabled(1);
        // Enabling again reads the value through the handle it already has. A second "register"
        // here would mean that the first handle was lost.
        EXPECT_EQ(takeModuleLog(), c.restarted) << "registered once";
        // The query goes through the base class pointer, the way a caller that knows only
        // EntityComponent would make it.
        EntityComponent* component = script;
        EXPECT_EQ(component->queryListenerValue(), c.queried);
        takeModuleLog();
        destroyEntityHierarchy(entity);
        EXPECT_EQ(takeModuleLog(), c.destroyed);
        // The slot is emptied after the entity is destroyed, so that "release 41" still reaches
        // the listener, and before the listener itself goes out of scope.
        setPauseListenerInterface(nullptr);
    }
}

// A component whose entity is inactive when it asks gets no handle.
TEST_F(ScriptComponentModulesTest, AListenerHandleNeedsAnActiveEntity) {
    RecordingListener listener;
    setPauseListenerInterface(&listener);
    ScriptComponent* script = nullptr;
    GameEntity* entity = inactiveEntityWithScript(&script);
    ASSERT_TRUE(script->bindScriptClass(fixture("Listening"), nullptr, nullptr));
    // Asking while the entity is inactive gives 0 and does not reach the module at all, as the
    // empty log shows.
    EXPECT_EQ(script->acquireListenerHandle(), 0);
    EXPECT_EQ(script->listenerHandle(), 0);
    EXPECT_EQ(takeModuleLog(), "");
    // The refused request does no lasting harm: activation asks again and now gets handle 41.
    entity->setActive(true);
    EXPECT_EQ(takeModuleLog(), "[enable] register value 41 notify 7 started");
    EXPECT_EQ(script->listenerHandle(), 41);
    destroyEntityHierarchy(entity);
    takeModuleLog();
}

// The buffer module: a filtering class registers its buffer node and takes
// the module's channel value; the module's first call starts the component.
TEST_F(ScriptComponentModulesTest, TheBufferModulesCallsInOrder) {
    // Binding a filtering class asks for the channel and then registers the node, without starting
    // the script. The start comes with the first buffer, so "[start]" stands before "process 2".
    // With no module installed one console line names the class, and the channel value stays 1.
    struct Case {
        const char* how;
        const char* className;  // null: a component bound to nothing
        bool module;
        const char* started;
        int32_t channelValue;
        const char* firstCall;
        int32_t result;
        bool logLine;
    } cases[] = {
        {"filtering class", "Filtering", true, "channel node", 6, "[start] process 2", 3, false},
        {"no module", "Filtering", false, "", 1, "", 0, true},
        {"slot 15 empty", "Lifecycle", true, "[preawake awake enable]", 1, "", 0, false},
        {"restricted class", "RestrictedListening", true, "", 1, "", 0, false},
        {"no instance", nullptr, true, "", 1, "", 0, false},
        {"the start destroys the component", "FilteringStartDestroys", true, "channel node", 6, "[start]", 0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        RecordingBufferModule module;
        if (c.module) setScriptTypeProviderInterface(&module);
        ScriptComponent* script = nullptr;
        GameEntity* entity = entityWithScript(&script);
        // The id is taken early because one of the cases destroys the component during its first
        // buffer call.
        const InstanceId id = script->getInstanceId();
        {
            // The hook is held only while the class is being set, so the line count covers the
            // binding alone.
            LevelFiveLines console;
            if (c.className != nullptr) {
                ASSERT_TRUE(script->setScriptClass(fixture(c.className), nullptr));
            }
            const std::vector<std::string> lines = LevelFiveLines::lines();
            // This has to be an assertion that ends the test, because the next check reads
            // lines[0].
            ASSERT_EQ(lines.size(), c.logLine ? 1u : 0u);
            if (c.logLine) {
                EXPECT_NE(lines[0].find("'Fixtures.Filtering'"), std::string::npos) << lines[0];
            }
        }
        EXPECT_EQ(takeModuleLog(), c.started);
        EXPECT_EQ(script->moduleChannelValue(), c.channelValue);
        if (c.channelValue == 6) {
            // The module is given the address of the node inside the component, not a copy. The
            // check stands before the first buffer call, while the component is alive in every
            // case.
            EXPECT_EQ(module.registered, static_cast<const void*>(&script->bufferNode()));
        }
        float samples[4] = {};
        int context = 0;
        // The component's start may destroy it inside this call. The result is then 0, and the
        // script pointer must not be used afterwards.
        EXPECT_EQ(script->processModuleBuffer(samples, 2, &context), c.result);
        EXPECT_EQ(takeModuleLog(), c.firstCall);
        // This also guards the checks below, which follow the script pointer: the case whose start
        // destroys the component expects 0 and does not get here.
        if (c.result != 0) {
            EXPECT_EQ(module.lastContext, &context);
            EXPECT_EQ(module.lastData, samples);
            EXPECT_NE(module.lastRecord, nullptr);
            EXPECT_EQ(module.lastMethod.method, script->classBinding()->slot(kSlotBuffer).method);
            EXPECT_EQ(module.lastInstanceId, id);
            void* record = module.lastRecord;
            // The second buffer goes straight to the module. The record pointer must be the same
            // as before, so that what the module keeps there lasts from one buffer to the next.
            EXPECT_EQ(script->processModuleBuffer(samples, 2, &context), 3);
            EXPECT_EQ(takeModuleLog(), "process 2") << "started once";
            EXPECT_EQ(module.lastRecord, record) << "one buffer record per component";
        }
        destroyEntityHierarchy(entity);
        takeModuleLog();
        // The module stays installed until the entity is gone, and is taken out before it goes out
        // of scope.
        setScriptTypeProviderInterface(nullptr);
    }
}

// The groups of engine messages a component's class handles, and the fixed-name
// method, as engine modules reach them through the component base class.
TEST_F(ScriptComponentModulesTest, MessageGroupsAndTheFixedNameMethod) {
    // The mask is compared as a whole, so an extra group fails just like a missing one. Lifecycle
    // shows that awake, updates and the like count towards no group. The two FixedName rows differ
    // only in the mode flag.
    struct Case {
        const char* className;  // null: bound to nothing
        int32_t mask;
        bool modeFlag;
        const char* fixedNameCall;
    } cases[] = {
        {"MessageGroups", kScriptMessageGroupVisibility | kScriptMessageGroupHierarchy | kScriptMessageGroupCamera,
         false, ""},
        {"AllMessageGroups",
         kScriptMessageGroupVisibility | kScriptMessageGroupHierarchy | kScriptMessageGroupChildren |
             kScriptMessageGroupBeforeParent | kScriptMessageGroupAnimation | kScriptMessageGroupCanvas |
             kScriptMessageGroupCamera,
         false, ""},
        {"Lifecycle", 0, false, ""},
        {"FixedName", 0, false, "refresh"},
        {"FixedName", 0, true, ""},
        {nullptr, 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className != nullptr ? c.className : "unbound");
        ScriptComponent* script = nullptr;
        GameEntity* entity = entityWithScript(&script);
        if (c.className != nullptr) {
            ASSERT_TRUE(script->setScriptClass(fixture(c.className), nullptr));
        }
        // Calls from binding and enabling are dropped, so that only the fixed-name call can appear
        // in the record.
        takeRecord();
        EntityComponent* component = script;
        EXPECT_EQ(component->messageCategoryMask(), c.mask);
        // The flag decides whether the method runs: "refresh" is recorded with 0 and nothing with
        // 1. It is set around this one call and put back to 1 at once, so the cleanup and the next
        // case do not run with the changed value.
        setGlobalModeFlag(c.modeFlag ? 1 : 0);
        component->callFixedNameMethod();
        setGlobalModeFlag(1);
        EXPECT_EQ(takeRecord(), c.fixedNameCall);
        destroyEntityHierarchy(entity);
        takeRecord();
    }
}

}  // namespace
}  // namespace engine::test
