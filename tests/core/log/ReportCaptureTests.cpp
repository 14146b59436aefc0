/*
 * Checks that nested report captures each record the reports made during their lifetime. The outer
 * one sees both reports, the inner one just the second, and a non-zero code is added to the
 * recorded text.
 */
#include "support/ReportCapture.h"

#include <gtest/gtest.h>

#include "core/log/Log.h"

namespace engine {
namespace {

TEST(ReportCapture, RecordsMessagesAndSeveritiesAndRestoresOnExit) {
    {
        test::ReportCapture outer;
        reportError("first problem", 0, __FILE__, __LINE__, kReportError, 0);
        {
            test::ReportCapture inner;
            reportError("second problem", 7, __FILE__, __LINE__, kReportWarning, 0);
            EXPECT_EQ(inner.count(), 1u);
            EXPECT_TRUE(inner.contains("second problem"));
            EXPECT_FALSE(inner.contains("first problem"));
        }
        EXPECT_EQ(outer.count(), 2u);
        EXPECT_EQ(outer.countWithSeverity(kSeverityError), 1u);
        EXPECT_EQ(outer.countWithSeverity(kSeverityWarning), 1u);
        EXPECT_EQ(outer.messages()[0], "first problem");
        EXPECT_EQ(outer.messages()[1], "second problem (code 7)");
        // Clearing empties the record without ending the capture, which lasts until the scope
        // closes.
        outer.clear();
        EXPECT_EQ(outer.count(), 0u);
    }
    // With every capture gone, nothing keeps a print hook installed.
    EXPECT_EQ(setPrintHook(nullptr), nullptr);
}

}  // namespace
}  // namespace engine
