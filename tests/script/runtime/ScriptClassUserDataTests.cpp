/*
 * Checks the one user data pointer kept for each script class: it can be set until the freeze, is
 * read-only after it, and can be set again after a clear.
 */
#include "script/runtime/ScriptClassUserData.h"

#include <gtest/gtest.h>

#include "ScriptTestRuntime.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

TEST(ScriptClassUserDataTest, WordsPerClassUntilTheFreeze) {
    EXPECT_EQ(monoApi().classUserDataOffset(), -1);
    ScriptClass* plain = fixtureClass("Plain");
    ScriptClass* base = fixtureClass("Base");
    int first = 0;
    int second = 0;
    setScriptClassUserData(plain, &first);
    setScriptClassUserData(base, &second);
    // A null class is ignored: it neither stores anything nor disturbs the entry of Plain, which
    // holds the same pointer.
    setScriptClassUserData(nullptr, &first);
    EXPECT_EQ(getScriptClassUserData(plain), &first);
    EXPECT_EQ(getScriptClassUserData(base), &second);
    EXPECT_EQ(getScriptClassUserData(fixtureClass("Derived")), nullptr);
    EXPECT_EQ(getScriptClassUserData(nullptr), nullptr);

    freezeScriptClassUserData();
    {
        ReportCapture capture;
        setScriptClassUserData(plain, &second);
        EXPECT_TRUE(capture.contains("after the class tables were built"));
    }
    // The refused write left the earlier value in place.
    EXPECT_EQ(getScriptClassUserData(plain), &first);

    // The clear does two things: it drops the stored pointers and lifts the freeze, so the next
    // set succeeds.
    clearScriptClassUserData();
    EXPECT_EQ(getScriptClassUserData(plain), nullptr);
    setScriptClassUserData(plain, &second);
    EXPECT_EQ(getScriptClassUserData(plain), &second);
    clearScriptClassUserData();
}

}  // namespace
}  // namespace engine::test
