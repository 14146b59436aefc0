/*
 * Checks the life of the process-wide runtime record and how shutting down the script runtime
 * depends on it. The expected order is to destroy the record first and shut down afterwards, which
 * stays silent; the other order is reported, and the shutdown then removes the record itself.
 */
#include "script/runtime/ScriptRuntimeRecord.h"

#include <gtest/gtest.h>

#include "script/runtime/ScriptRuntime.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

TEST(ScriptRuntimeRecordTest, TheRecordCarriesItsLabelAndNoDomain) {
    createScriptRuntimeRecord();
    const ScriptRuntimeRecord* record = getScriptRuntimeRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->memoryLabel, kMemScriptRuntimeRecord);
    EXPECT_EQ(record->domain, nullptr);
    ReportCapture capture;
    // A second create reports and keeps the first record, so pointers already handed out stay
    // valid.
    createScriptRuntimeRecord();
    EXPECT_TRUE(capture.contains("exists already"));
    EXPECT_EQ(getScriptRuntimeRecord(), record);
    destroyScriptRuntimeRecord();
    EXPECT_EQ(getScriptRuntimeRecord(), nullptr);
    // Destroying with no record left must be harmless.
    destroyScriptRuntimeRecord();
}

TEST(ScriptRuntimeRecordTest, ShutdownAfterTheEngineTakesTheRuntimeOut) {
    installScriptRuntime();
    createScriptRuntimeRecord();
    destroyScriptRuntimeRecord();
    ReportCapture capture;
    shutdownScriptRuntime();
    EXPECT_EQ(capture.count(), 0u);
    EXPECT_TRUE(isScriptRuntimeShutDown());
    EXPECT_EQ(getScriptRuntimeServices(), nullptr);
    // A repeated shutdown must do nothing and report nothing.
    shutdownScriptRuntime();
    EXPECT_EQ(capture.count(), 0u);
}

TEST(ScriptRuntimeRecordTest, ShutdownBeforeTheRecordIsGoneReportsAndFreesIt) {
    createScriptRuntimeRecord();
    ReportCapture capture;
    shutdownScriptRuntime();
    EXPECT_TRUE(capture.contains("before its runtime record was destroyed"));
    EXPECT_EQ(getScriptRuntimeRecord(), nullptr);
    EXPECT_TRUE(isScriptRuntimeShutDown());
}

}  // namespace
}  // namespace engine::test
