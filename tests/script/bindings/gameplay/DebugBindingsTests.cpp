// The script log through fixture scripts: each log type's report mode, the
// context's instance id on the main thread and none from a worker, logged
// exceptions, and the debug services the engine does not offer.

#include <gtest/gtest.h>

#include "GameplayTestSupport.h"
#include "core/log/Report.h"
#include "objects/entities/EntityOperations.h"
#include "script/bindings/DebugBindings.h"
#include "script/runtime/ScriptExceptions.h"

namespace engine::test {
namespace {

// Holds one entity with a script component bound to the Probe fixture class, so that a test has
// both an entity and a component to pass as log context. It builds on ComponentLifeTest, not
// GameplayTest, so nothing keeps a list of further entities: a test that makes its own also
// destroys them.
class DebugBindingsTest : public ComponentLifeTest {
protected:
    void SetUp() override {
        ComponentLifeTest::SetUp();
        // A skip inside the base SetUp returns from that function alone, so it has to be asked for
        // here before an entity is made.
        if (IsSkipped()) return;
        entity = entityWithScript(&script);
        // A failed assertion here keeps the test body from running, but TearDown still runs and
        // finds the entity already stored.
        ASSERT_TRUE(script->setScriptClass(fixture("Probe"), nullptr));
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when the entity is still null. The entity goes
        // before the base class takes down what it set up.
        if (entity != nullptr) destroyEntityHierarchy(entity);
        ComponentLifeTest::TearDown();
    }

    GameEntity* entity = nullptr;
    ScriptComponent* script = nullptr;
};

// Each row logs through the script with one type number and compares the whole flag word, not just
// the severity. For type 7, which has no row of its own in the table of modes, the expected word
// is kScriptLogOtherMode with kReportDontExtractStack added.
TEST_F(DebugBindingsTest, EachLogTypeTakesItsModeWithoutStackExtraction) {
    const struct {
        int32_t type;
        uint32_t mode;
        ReportSeverity severity;
    } cases[] = {
        {kScriptLogError, kReportScriptError, kSeverityError},
        {kScriptLogAssert, kScriptLogOtherMode, kSeverityAssert},
        {kScriptLogWarning, kReportWarning, kSeverityWarning},
        {kScriptLogMessage, kScriptLogMessageMode, kSeverityMessage},
        // The same severity as an exception a script left behind.
        {kScriptLogException, kReportScriptException, severityFromFlags(kReportScriptException)},
        // Types outside the table log as assertions do.
        {7, kScriptLogOtherMode, kSeverityAssert},
        {-1, kScriptLogOtherMode, kSeverityAssert},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // A new recorder starts with an empty record, so the count of one below is about this row
        // alone.
        LogRecorder log;
        const std::string text = "entry of type " + std::to_string(c.type);
        void* arguments[] = {nullptr, newScriptStringUtf8(text.c_str()), wrapperOf(entity)};
        int32_t type = c.type;
        // The invoke call takes a value argument by its address and a reference argument as the
        // object itself, hence a local copy of the type.
        arguments[0] = &type;
        EXPECT_EQ(callFixture("LogCalls", "Write", {arguments[0], arguments[1], arguments[2]}), "");
        const std::vector<LoggedEntry> found = log.matching(text.c_str());
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].typeFlags, c.mode | kReportDontExtractStack);
        EXPECT_EQ(severityFromFlags(found[0].typeFlags), c.severity);
        EXPECT_EQ(found[0].instanceId, entity->getInstanceId());
    }
}

// The worker's entry is looked up as soon as the call returns, so FromWorker has to have logged by
// then.
TEST_F(DebugBindingsTest, AWorkerThreadLogsWithoutItsContext) {
    const struct {
        const char* method;
        const char* text;
        int32_t expectedId;  // -1: the entity's
    } cases[] = {
        {"Message", "from the main thread", -1},
        {"FromWorker", "from a worker thread", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        LogRecorder log;
        EXPECT_EQ(callFixture("LogCalls", c.method, {newScriptStringUtf8(c.text), wrapperOf(entity)}), "");
        const std::vector<LoggedEntry> found = log.matching(c.text);
        ASSERT_EQ(found.size(), 1u);
        // The entity's id is known only at run time, so the table holds -1 in its place: the first
        // row compares with getInstanceId(), the second with 0 itself.
        EXPECT_EQ(found[0].instanceId, c.expectedId < 0 ? entity->getInstanceId() : c.expectedId);
    }
}

TEST_F(DebugBindingsTest, ALoggedExceptionNamesItsClassAndContext) {
    LogRecorder log;
    EXPECT_EQ(callFixture("LogCalls", "Exception", {newScriptStringUtf8("the reactor is gone"), wrapperOf(script)}),
              "");
    const std::vector<LoggedEntry> found = log.matching("the reactor is gone");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].text.find("InvalidOperationException"), std::string::npos) << found[0].text;
    // No kReportDontExtractStack is added here, unlike the entries that go through Write.
    EXPECT_EQ(found[0].typeFlags, kReportScriptException);
    EXPECT_EQ(found[0].instanceId, script->getInstanceId());
    // A search from the end limited to position 0 is a test for a prefix, so the wording after
    // "raised " is left open.
    EXPECT_EQ(callFixture("LogCalls", "NullException").rfind("raised ", 0), 0u);
}

TEST_F(DebugBindingsTest, UnavailableServicesSayWhatTheyAreOnce) {
    // Reports made once stay silent after the first time, so an earlier one in this process would
    // otherwise leave nothing to find.
    clearReportOnce();
    LogRecorder log;
    EXPECT_EQ(callFixture("LogCalls", "Unavailable"), "");
    const char* const services[] = {"Debug.Break", "Debug.ClearConsole", "Debug.ShowConsole",
                                    "Debug.WriteMemoryReport", "Debug.WriteObjectReport"};
    for (const char* service : services) {
        SCOPED_TRACE(service);
        const std::vector<LoggedEntry> found = log.matching((std::string(service) + " is not available").c_str());
        EXPECT_EQ(found.size(), 1u);
    }
    EXPECT_EQ(log.entries().size(), 5u) << "the marks log nothing";
}

TEST_F(DebugBindingsTest, AComponentReachesItsEntityAndTransform) {
    EXPECT_EQ(callFixture("Accessors", "Describe", {wrapperOf(script)}), "GameEntity TransformComponent same same");
    // A component created on its own belongs to no entity, which is the case where EntityOf has
    // only null to give. No entity will destroy it either, so the test does.
    ReflectedObject* alone =
        createObjectOfClass(TestToggle::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked);
    EXPECT_EQ(callFixture("Accessors", "EntityOf", {wrapperOf(alone)}), "null");
    destroyObjectChecked(alone, true);

    // The null ends the list of component names at once, giving an entity without even a
    // transform. The cast makes it a pointer, as the end of such a list must be.
    GameEntity* bare = createEntityWithComponents("Bare", static_cast<const char*>(nullptr));
    EXPECT_EQ(callFixture("Accessors", "TransformOf", {wrapperOf(bare)}), "null");
    destroyObjectChecked(bare, true);
}

TEST_F(DebugBindingsTest, AccessorsOnADestroyedComponentRaise) {
    GameEntity* doomed = createEntityWithComponents("Doomed", "TransformComponent", static_cast<const char*>(nullptr));
    // The wrapper is fetched while the entity lives; afterwards the native pointer must not be
    // used, and the wrapper is what the script still holds.
    ScriptObject* wrapper = wrapperOf(doomed);
    destroyEntityHierarchy(doomed);
    EXPECT_EQ(callFixture("Accessors", "TransformOf", {wrapper}).rfind("raised", 0), 0u);
}

}  // namespace
}  // namespace engine::test
