/*
 * Follows one ResultBroker through a request: a listener that comes too early waits, the delivered
 * result reaches it, and later listeners get the same result at once. The script side keeps the
 * last text and a call counter, which lastResult reads back, so the steps build on each other.
 */
#include "script/runtime/ScriptResultDelivery.h"

#include <gtest/gtest.h>

#include <string>

#include "ScriptTestRuntime.h"
#include "app/host/ResultBroker.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

std::string lastResult() {
    // The std::string is built from c_str() before the converted temporary is destroyed.
    return convertScriptStringToUtf8(reinterpret_cast<ScriptString*>(callFixture("Results", "LastResult", nullptr)))
        .c_str();
}

TEST(ScriptResultDeliveryTest, ListenersWaitForTheResultThenGetItAtOnceWhileItIsFresh) {
    installScriptResultDelivery();
    ResultBroker broker;
    EXPECT_FALSE(broker.addScriptListener(callFixture("Results", "MakeListener", nullptr)));
    EXPECT_TRUE(broker.isRequestOutstanding());
    EXPECT_EQ(broker.waitingListenerCount(), 1);
    EXPECT_EQ(lastResult(), "#0");

    broker.deliverResult("identifier", true, "");
    // The counter goes from #0 to #1: the waiting listener was called once.
    EXPECT_EQ(lastResult(), "identifier|True|#1");
    EXPECT_FALSE(broker.isRequestOutstanding());
    EXPECT_EQ(broker.waitingListenerCount(), 0);

    EXPECT_TRUE(broker.addScriptListener(callFixture("Results", "MakeListener", nullptr)));
    EXPECT_EQ(lastResult(), "identifier|True|#2");
    EXPECT_EQ(broker.waitingListenerCount(), 0);

    // A failing callback is logged; the broker goes on.
    ReportCapture capture;
    EXPECT_TRUE(broker.addScriptListener(callFixture("Results", "MakeThrowingListener", nullptr)));
    // #3 shows that the throwing listener was called with the result before its exception was
    // logged.
    EXPECT_EQ(lastResult(), "identifier|True|#3");
    EXPECT_TRUE(capture.contains("listener failed"));
    uninstallScriptResultDelivery();
    // With delivery uninstalled the listener is not served, though the result was served at once
    // before.
    EXPECT_FALSE(broker.addScriptListener(callFixture("Results", "MakeListener", nullptr)));
}

}  // namespace
}  // namespace engine::test
