// What a scene load's calls into the application reach once start-up has
// installed the forwarder, and that absent services are skipped.

#include <gtest/gtest.h>

#include "LifecycleTestHelpers.h"
#include "app/time/TimeKeeper.h"
#include "core/services/ServiceSlots.h"
#include "loading/SceneActivationServices.h"
#include "shell/SceneActivationForwarder.h"

namespace engine::test {
namespace {

// Drives the scene activation services through the pointer that getSceneActivationServices returns
// while the forwarder is installed. One test puts a listener and a time keeper behind it and
// checks the effect on both; the other puts nothing there and passes if the calls simply return.
// The fixture installs the forwarder before each test and removes it afterwards.
struct ReplacementListener final : PauseListenerInterface {
    void onScenesReplaced() override { ++replacements; }
    int32_t replacements = 0;
};

class SceneActivationForwarderTest : public ::testing::Test {
protected:
    void SetUp() override { installSceneActivationForwarder(); }
    void TearDown() override {
        uninstallSceneActivationForwarder();
        // The listener is a local of the test body and is already gone here, so its pointer must
        // not stay registered for a later test.
        setPauseListenerInterface(nullptr);
    }
    EngineClassesSession session;
};

TEST_F(SceneActivationForwarderTest, TheCallsReachThePauseListenerAndTheTimeKeeper) {
    ReplacementListener listener;
    setPauseListenerInterface(&listener);
    auto* time = session.makeManager<TimeKeeper>(7);
    time->update();
    time->update();
    SceneActivationServices* services = getSceneActivationServices();
    services->notifyScenesReplaced();
    services->markSceneLoaded();
    EXPECT_EQ(listener.replacements, 1);
    EXPECT_EQ(time->timeSinceSceneLoad(), 0.0) << "the scene-loaded mark starts the scene's clock";
}

TEST_F(SceneActivationForwarderTest, WithoutTheServicesEveryCallIsSkipped) {
    SceneActivationServices* services = getSceneActivationServices();
    services->notifyScenesReplaced();
    services->notifyDeviceSceneActivated();
    services->applyCurrentQualityLevel(-1, true);
    services->markSceneLoaded();
    uninstallSceneActivationForwarder();
    // The pointer was fetched while the forwarder was installed, so a different address now shows
    // the swap. TearDown uninstalls a second time after this.
    EXPECT_NE(getSceneActivationServices(), services) << "the default services are back";
}

}  // namespace
}  // namespace engine::test
