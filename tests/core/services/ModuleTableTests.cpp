/*
 * Registers hooks in a module table and compares the order in which they run with an expected
 * trace. Initialisers run by ascending key and shutdowns in the opposite order, and a shutdown
 * runs only for a module that counts as started. The hooks are plain functions that reach the
 * current test through gTrace and gTable, which the fixture sets before a test and clears after
 * it. Further tests cover failed initialisers, the process-wide table and a full table.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/services/ModuleTable.h"

namespace engine {
namespace {

// The hooks are plain functions; they log into one trace per test.
std::vector<std::string>* gTrace = nullptr;
ModuleTable* gTable = nullptr;

void traceInit(uint32_t argument) { gTrace->push_back("init " + std::to_string(argument)); }
void traceShutdown(uint32_t argument) { gTrace->push_back("shutdown " + std::to_string(argument)); }
// Registers another module while the table is in the middle of running its initialisers. The
// argument goes up by one so that the trace can tell the two apart.
void registeringInit(uint32_t argument) {
    traceInit(argument);
    gTable->registerHooks(traceInit, traceShutdown, -100, argument + 1);
}

class ModuleTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        table = std::make_unique<ModuleTable>();
        gTable = table.get();
        gTrace = &trace;
    }
    void TearDown() override {
        gTable = nullptr;
        gTrace = nullptr;
    }

    std::unique_ptr<ModuleTable> table;
    std::vector<std::string> trace;
};

TEST_F(ModuleTableTest, InitialisesInKeyOrderAndShutsDownInReverse) {
    table->registerHooks(traceInit, traceShutdown, 5, 5);
    table->registerHooks(traceInit, traceShutdown, 1, 1);
    table->registerHooks(traceInit, traceShutdown, 3, 3);
    table->runInitializers();
    table->runShutdowns();
    const std::vector<std::string> expected = {"init 1", "init 3", "init 5", "shutdown 5", "shutdown 3", "shutdown 1"};
    EXPECT_EQ(trace, expected);
}

TEST_F(ModuleTableTest, NegativeKeysSortFirstAndEqualKeysRunOnceEachInRegistrationOrder) {
    // Interleaved keys, many equal ones: a sort that is not stable would mix them.
    for (uint32_t i = 0; i < 40; ++i) table->registerHooks(traceInit, nullptr, i % 2 == 0 ? 7 : 3, i);
    // Registered last, yet runs first because of its negative key. Then come the odd arguments
    // under key 3 and the even ones under key 7, each group in the order it was registered.
    table->registerHooks(traceInit, nullptr, -2, 100);
    table->runInitializers();
    std::vector<std::string> expected = {"init 100"};
    for (uint32_t i = 1; i < 40; i += 2) expected.push_back("init " + std::to_string(i));
    for (uint32_t i = 0; i < 40; i += 2) expected.push_back("init " + std::to_string(i));
    EXPECT_EQ(trace, expected);
}

TEST_F(ModuleTableTest, ModulesRegisteredDuringInitRunInTheSamePass) {
    table->registerHooks(registeringInit, nullptr, 0, 10);
    table->runInitializers();
    // The new module has key -100, lower than the key 0 that is already running, but it is still
    // picked up in this pass and not skipped.
    EXPECT_EQ(trace, (std::vector<std::string>{"init 10", "init 11"}));
    trace.clear();
    table->runInitializers();  // a second call runs only what has not run; sorting moves key -100 first
    EXPECT_TRUE(trace.empty());
}

TEST_F(ModuleTableTest, ShutdownRunsOnlyForModulesThatStarted) {
    table->registerHooks(nullptr, traceShutdown, 0, 1);    // nothing to initialise: still shut down
    table->registerHooks(traceInit, traceShutdown, 1, 2);  // registered but never initialised
    // No initialisers have run at this point. A module without an init hook has nothing to wait
    // for and counts as started, while the second one does not.
    table->runShutdowns();
    EXPECT_EQ(trace, (std::vector<std::string>{"shutdown 1"}));
}

void failingInit(uint32_t argument) {
    traceInit(argument);
    failModuleInitialization(argument == 1 ? "the first reason" : "a later reason");
}

// A failure is recorded and does not stop the pass. Modules 1 and 2 both fail, and the reason from
// module 1 is kept because it came first.
TEST_F(ModuleTableTest, AFailedInitialiserIsKeptForStartUpAndTheFirstReasonWins) {
    table->registerHooks(failingInit, nullptr, 1, 1);
    table->registerHooks(failingInit, nullptr, 2, 2);
    table->registerHooks(traceInit, nullptr, 3, 3);
    table->runInitializers();
    EXPECT_EQ(trace, (std::vector<std::string>{"init 1", "init 2", "init 3"})) << "the others still run";
    ASSERT_NE(moduleInitializationFailure(), nullptr);
    EXPECT_STREQ(moduleInitializationFailure(), "the first reason");
    // The failure is not tied to one table: running the initialisers of another, empty table
    // clears it.
    ModuleTable fresh{};
    fresh.runInitializers();
    EXPECT_EQ(moduleInitializationFailure(), nullptr) << "a new start-up starts without a failure";
}

TEST(ModuleTableGlobalTest, RegistrarFillsTheProcessTable) {
    // Compared with the count from before, since other registrars may already have added entries
    // to the process table.
    const uint32_t before = getModuleTable().count;
    ModuleRegistrar registrar(nullptr, nullptr, 0, 0);
    EXPECT_EQ(getModuleTable().count, before + 1);
}

// The statement runs in a child process, so the exit does not end the test run. Filling the table
// to kModuleTableCapacity is accepted, and the one registration beyond it exits with code 255 and
// prints the reason.
TEST(ModuleTableDeathTest, FullTableEndsTheProcessWithReason) {
    EXPECT_EXIT(
        {
            auto table = std::make_unique<ModuleTable>();
            for (uint32_t i = 0; i < kModuleTableCapacity; ++i) table->registerHooks(nullptr, nullptr, 0, i);
            table->registerHooks(nullptr, nullptr, 0, 400);
        },
        ::testing::ExitedWithCode(255), "module table is full");
}

}  // namespace
}  // namespace engine
