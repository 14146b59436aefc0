/*
 * Tests the record of callback lists that modules fill during engine start-up. A routine placed at
 * a numbered position in a table is called by the start-up run, and may add callbacks to the
 * record's four lists; the same run then fires the registration list. The test callbacks append
 * their names to a shared log, so call order is checked by comparing that log. The table, the
 * start-up hook and the record outlive a single test, so the fixture resets them around each one.
 */
#include "app/callbacks/EngineCallbackLists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/services/ModuleTable.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

std::vector<std::string> gCalls;
EngineCallbackLists* gSeenRecord;

void routineAt1() { gCalls.push_back("routine 1"); }
void routineAt28() { gCalls.push_back("routine 28"); }
void onInitialization() { gCalls.push_back("initialization"); }
void onBindingStartup() { gCalls.push_back("binding startup"); }
void onShutdown() { gCalls.push_back("shutdown"); }
void onRegistration(uintptr_t record) {
    gCalls.push_back("registration");
    gSeenRecord = reinterpret_cast<EngineCallbackLists*>(record);
}
// As the culling module registers: an empty entry, its start-up and its release.
void emptyEntry() {}
// Runs in the middle of the start-up run and fetches the record through instance() itself, so that
// call has to return the record being run. Of the four lists filled here, the run fires only the
// registration list; the others wait for an explicit invoke.
void occlusionRoutine() {
    gCalls.push_back("routine 22");
    EngineCallbackLists* lists = EngineCallbackLists::instance();
    lists->bindingStartupList.add(&emptyEntry);
    lists->initializationList.add(&onInitialization);
    lists->shutdownList.add(&onShutdown);
    lists->bindingStartupList.add(&onBindingStartup);
    lists->registrationList.add(&onRegistration);
}
void moduleInit(uint32_t) { gCalls.push_back("module init"); }

class EngineCallbackListsTest : public ::testing::Test {
protected:
    void SetUp() override {
        gCalls.clear();
        gSeenRecord = nullptr;
        EngineCallbackLists::releaseInstance();
    }
    void TearDown() override {
        // Positions count from 1, so the loop includes the last one. A routine left behind would
        // run in the next test's start-up.
        for (int32_t position = 1; position <= kModuleCallbackRoutineCount; ++position) {
            setModuleCallbackRoutine(position, nullptr);
        }
        setEngineStartupHook(nullptr);
        EngineCallbackLists::releaseInstance();
    }
};

TEST_F(EngineCallbackListsTest, FirstInstanceIsEmptyAndStaysTheSameRecord) {
    EngineCallbackLists* lists = EngineCallbackLists::instance();
    ASSERT_NE(lists, nullptr);
    EXPECT_EQ(EngineCallbackLists::instance(), lists);
    EXPECT_FALSE(lists->startupDone);
    for (const CallbackList* list : {&lists->initializationList, &lists->bindingStartupList, &lists->shutdownList,
                                     &lists->registrationList}) {
        EXPECT_EQ(list->size(), 0u);
    }
}

TEST_F(EngineCallbackListsTest, StartupRunCallsRoutinesInPositionOrderThenInitialisersThenRegistrationOnce) {
    // Set in the order 28, 22, 1, so the expected 1, 22, 28 can only come from the positions.
    setModuleCallbackRoutine(28, &routineAt28);
    setModuleCallbackRoutine(kOcclusionCallbacksPosition, &occlusionRoutine);
    setModuleCallbackRoutine(1, &routineAt1);
    registerModuleHooks(&moduleInit, nullptr, 0, 0);

    EngineCallbackLists* lists = EngineCallbackLists::instance();
    runEngineStartupOnce(lists);
    // A repeated run would show up as extra log lines and doubled list sizes below.
    runEngineStartupOnce(lists);

    EXPECT_EQ(gCalls, (std::vector<std::string>{"routine 1", "routine 22", "routine 28", "module init",
                                                "registration"}));
    EXPECT_TRUE(lists->startupDone);
    // The registration list sees the record that instance returns.
    EXPECT_EQ(gSeenRecord, lists);
    // Each registration was stored once.
    EXPECT_EQ(lists->initializationList.size(), 1u);
    EXPECT_EQ(lists->bindingStartupList.size(), 2u);
    EXPECT_EQ(lists->shutdownList.size(), 1u);

    // The binding list holds two entries but logs one line, because emptyEntry records nothing.
    gCalls.clear();
    lists->bindingStartupList.invokeAllWithoutArgs();
    lists->initializationList.invokeAllWithoutArgs();
    lists->shutdownList.invokeAllWithoutArgs();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"binding startup", "initialization", "shutdown"}));
}

TEST_F(EngineCallbackListsTest, ReleasedRecordIsMadeAgainEmptyAndRunsAgain) {
    setModuleCallbackRoutine(kOcclusionCallbacksPosition, &occlusionRoutine);
    runEngineStartupOnce(EngineCallbackLists::instance());
    // The release drops the record but not the routine table, so the next run fills the new record
    // again.
    EngineCallbackLists::releaseInstance();

    EngineCallbackLists* fresh = EngineCallbackLists::instance();
    EXPECT_FALSE(fresh->startupDone);
    EXPECT_EQ(fresh->shutdownList.size(), 0u);
    runEngineStartupOnce(fresh);
    EXPECT_EQ(fresh->shutdownList.size(), 1u);
    EXPECT_EQ(gSeenRecord, fresh);
}

TEST_F(EngineCallbackListsTest, PositionsOutsideTheTableAndANullRecordAreReported) {
    // Zero, a negative and one past the end, 29.
    for (int32_t position : {0, -1, kModuleCallbackRoutineCount + 1}) {
        test::ReportCapture capture;
        setModuleCallbackRoutine(position, &routineAt1);
        EXPECT_TRUE(capture.contains("outside 1..28")) << position;
        EXPECT_EQ(getModuleCallbackRoutine(position), nullptr);
    }
    registerModuleCallbacks();
    EXPECT_TRUE(gCalls.empty());

    test::ReportCapture capture;
    runEngineStartupOnce(nullptr);
    EXPECT_TRUE(capture.contains("no callback lists"));
}

TEST_F(EngineCallbackListsTest, ClassRegistrationEndsWithTheStartupRunThroughTheHook) {
    setModuleCallbackRoutine(kOcclusionCallbacksPosition, &occlusionRoutine);
    // Must precede class registration, since this test never calls the start-up run itself.
    installEngineStartupHook();
    initObjectRegistry();
    registerAllClasses();
    getTypeRegistry()->finalize();
    shutdownObjectRegistry();

    EXPECT_TRUE(EngineCallbackLists::instance()->startupDone);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"routine 22", "registration"}));
}

}  // namespace
}  // namespace engine
