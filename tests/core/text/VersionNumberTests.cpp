/*
 * Checks how a version text becomes five numbers and how two versions are ordered. The parsing
 * table also counts error reports, since a bad text still yields a version made of what was read
 * before the fault.
 */
#include <gtest/gtest.h>

#include "core/text/VersionNumber.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

// The letter sets the fourth number: a is 0, b 1, f 2, p 3 and x 4, in either case for the a and x
// shown. A text that ends before the letter gets 2, as if it were f. After a bad character the
// numbers not yet read are 0, so "5,6" gives 5, 0, 0, 0, 0.
TEST(VersionNumberTest, ParsesTexts) {
    struct Case {
        const char* text;
        VersionNumber expected;
        size_t errors;
        const char* reportMentions;
    };
    const Case cases[] = {
        {"5.6.1f1", {5, 6, 1, 2, 1}, 0, nullptr},
        {"2017.1.0b3", {2017, 1, 0, 1, 3}, 0, nullptr},
        {"5.6.0x", {5, 6, 0, 4, 0}, 0, nullptr},
        {"5.6.0X7", {5, 6, 0, 4, 0}, 0, nullptr},  // x ends the parse
        {"5.6", {5, 6, 0, 2, 0}, 0, nullptr},
        {"4.2.3A12", {4, 2, 3, 0, 12}, 0, nullptr},
        {"1.2.3p4", {1, 2, 3, 3, 4}, 0, nullptr},
        {"", {0, 0, 0, 2, 0}, 0, nullptr},
        {"5,6", {5, 0, 0, 0, 0}, 1, "','"},
        {"5.6.1q2", {5, 6, 1, 0, 0}, 1, "'q'"},
        {"v5", {0, 0, 0, 0, 0}, 1, "'v'"},
        {"5.6.1f1 beta", {5, 6, 1, 2, 1}, 1, "' '"},
        {"99999999999.1", {0, 0, 0, 0, 0}, 1, "too large"},
    };
    for (const Case& c : cases) {
        test::ReportCapture capture;
        const VersionNumber version(c.text);
        EXPECT_EQ(version, c.expected) << c.text;
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), c.errors) << c.text;
        if (c.reportMentions) {
            EXPECT_TRUE(capture.contains(c.reportMentions)) << c.text;
        }
    }
}

TEST(VersionNumberTest, Ordering) {
    const VersionNumber a(5, 6, 1, 2, 1);
    EXPECT_TRUE(a.isLessThan({5, 6, 1, 3, 0}));
    EXPECT_FALSE(VersionNumber(5, 6, 1, 3, 0).isLessThan(a));
    EXPECT_FALSE(a.isLessThan(a));
    // The letter outranks the number behind it: b is 1 and f is 2, so b9 comes before f1.
    EXPECT_TRUE(VersionNumber("5.6.1b9").isLessThan(VersionNumber("5.6.1f1")));
    // The short text reads as 2017, 1, 0, 2, 0, so just the last number, 0 against 1, puts it
    // first.
    EXPECT_TRUE(VersionNumber("2017.1").isLessThan(VersionNumber("2017.1.0f1")));
    EXPECT_TRUE(VersionNumber(4, 99, 99, 4, 99).isLessThan({5, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace engine
