// Quit, focus, pause and run-in-background: what each change tells the game,
// the optional services, the callback list and the display, as tables.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LifecycleTestHelpers.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/BuildConfiguration.h"
#include "core/services/ServiceSlots.h"
#include "net/session/NetSessionManager.h"
#include "objects/entities/EntityOperations.h"
#include "shell/ApplicationState.h"

namespace engine::test {
namespace {

// Checks which effects a quit, a pause, a focus change or a run-in-background switch has, and in
// what order. The fixture puts fakes into the engine's global slots; they give preset answers or
// write a line of text into one shared event list. A table row sets the starting state and those
// answers, makes one call, then compares the outcome and the whole list, so an extra, missing or
// reordered effect fails.
struct RecordingPauseListener final : PauseListenerInterface {
    void onStateChange(bool inactive) override { recordEvent(std::string("listener inactive ") + (inactive ? "1" : "0")); }
    void onQuit() override { recordEvent("listener quit"); }
};

struct RecordingStereo final : StereoDisplayInterface {
    void onPresentationSettingsChanged() override {}
    bool forcesRunInBackground() override { return forces; }
    // The requested state is ignored: one answer serves a whole row, and false makes the change
    // fail without an event.
    bool acceptsApplicationState(int32_t) override { return accepts; }
    void onApplicationPauseChanged(bool paused) override {
        recordEvent(std::string("stereo paused ") + (paused ? "1" : "0"));
    }
    bool forces = false;
    bool accepts = true;
};

struct KeepingPolicy final : BackgroundPolicyInterface {
    bool keepsInactive() override { return keeps; }
    bool keeps = false;
};

// The hub passes the pause flag as an integer, so a pause is written as "hub 24 1" and a resume as
// "hub 24 0".
void recordPauseList(uintptr_t paused) { recordEvent("hub 24 " + std::to_string(paused)); }
void recordFocusReset() { recordEvent("focus reset"); }
void recordQuitList() { recordEvent("hub 26"); }

class ApplicationStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings = session.makeManager<ApplicationSettings>(0);
        input = session.makeManager<InputAxisManager>(1);
        session.makeManager<BuildConfiguration>(10);
        createEntityWithComponents("listener", "TestStateListener", nullptr);
        setPauseListenerInterface(&listener);
        setStereoDisplayInterface(&stereo);
        setBackgroundPolicyInterface(&policy);
        setDisplayManager(&display);
        setFocusChangeResetHook(&recordFocusReset);
        getCallbackHub().applicationStateChanged().add(&recordPauseList);
        // The flag is static and would carry a refusal from one test into the next.
        TestStateListener::refuseQuit = false;
        storeApplicationState(kApplicationRunning);
        // Has to come last: the tests compare the complete list, so anything recorded while
        // setting up would count as an effect of the call under test.
        lifecycleEvents().clear();
    }
    // The slots hold plain pointers to members of this fixture, so they are emptied here, before
    // those members are destroyed.
    void TearDown() override {
        getCallbackHub().applicationStateChanged().remove(&recordPauseList);
        setFocusChangeResetHook(nullptr);
        setDisplayManager(nullptr);
        setBackgroundPolicyInterface(nullptr);
        setStereoDisplayInterface(nullptr);
        setPauseListenerInterface(nullptr);
        storeApplicationState(kApplicationRunning);
    }

    // Declared first, so it is built before the fakes and destroyed after them.
    EngineClassesSession session;
    ApplicationSettings* settings = nullptr;
    InputAxisManager* input = nullptr;
    RecordingPauseListener listener;
    RecordingStereo stereo;
    KeepingPolicy policy;
    RecordingDisplay display;
};

using Events = std::vector<std::string>;

// The order and the repeated cursor line both count, since the list is compared element by
// element.
const Events kQuitGoesOn = {"message quitting", "listener quit", "cursor visible 1", "mouse inside 0",
                            "cursor locked 0", "cursor locked 0"};

struct QuitRow {
    const char* name;
    bool settingsLoaded;
    bool handlerRefuses;
    bool force;
    bool expected;
    Events events;
};

// WithParamInterface adds just the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class PrepareQuitTest : public ApplicationStateTest, public ::testing::WithParamInterface<QuitRow> {};

TEST_P(PrepareQuitTest, AsksTheGameUnlessForcedAndStopsWhatRuns) {
    const QuitRow& row = GetParam();
    // Emptying slot 0 imitates a quit that arrives before the settings are loaded.
    if (!row.settingsLoaded) setGlobalManager(0, nullptr);
    TestStateListener::refuseQuit = row.handlerRefuses;
    EXPECT_EQ(prepareQuit(row.force), row.expected);
    EXPECT_EQ(lifecycleEvents(), row.events);
    if (!row.settingsLoaded) {
        EXPECT_EQ(input->quitFlags[0] + input->quitFlags[1], 0) << "nothing asked";
        // The session made this object, so the slot gets it back before the fixture is torn down.
        setGlobalManager(0, settings);
    }
}

INSTANTIATE_TEST_SUITE_P(
    QuitTable, PrepareQuitTest,
    ::testing::Values(QuitRow{"accepted", true, false, false, true, kQuitGoesOn},
                      QuitRow{"refused", true, true, false, false, {"message quitting"}},
                      QuitRow{"refused_but_forced", true, true, true, true, kQuitGoesOn},
                      QuitRow{"before_the_settings", false, true, false, true, {}}),
    [](const ::testing::TestParamInfo<QuitRow>& info) { return std::string(info.param.name); });

TEST_F(ApplicationStateTest, AnAcceptedQuitEndsTheSessionOfTheManagerInItsSlot) {
    auto* network = session.makeManager<net::NetSessionManager>(kNetSessionManagerSlot);
    ASSERT_EQ(network->initializeServer(2, 0, false), 0);
    TestStateListener::refuseQuit = true;
    EXPECT_FALSE(prepareQuit(false));
    EXPECT_TRUE(network->isServer()) << "a refused quit leaves the session running";
    TestStateListener::refuseQuit = false;
    EXPECT_TRUE(prepareQuit(false));
    EXPECT_FALSE(network->isServer());
    // The slot is emptied before the object goes, so it is not left pointing at a destroyed
    // manager.
    setGlobalManager(kNetSessionManagerSlot, nullptr);
    destroyObject(network);
}

TEST_F(ApplicationStateTest, ARefusedQuitShutsNothingDownAndRunsAgainEvenFromTheBackground) {
    storeApplicationState(kApplicationInBackground);
    TestStateListener::refuseQuit = true;
    // If the refused quit went on to this list, "hub 26" would appear among the events and fail
    // the comparison below.
    getCallbackHub().quitRequested().add(&recordQuitList);
    EXPECT_FALSE(requestQuit(false));
    getCallbackHub().quitRequested().remove(&recordQuitList);
    // The state was set to background above, so running here is an effect of the refused request
    // itself.
    EXPECT_EQ(getApplicationState(), kApplicationRunning);
    EXPECT_EQ(lifecycleEvents(), Events{"message quitting"});
    EXPECT_NE(getApplicationSettings(), nullptr);
}

// The states are numbers: 0 is running, 1 in the background and 2 paused.
struct StateRow {
    const char* name;
    int32_t from;
    int32_t to;
    bool notify;
    bool stereoAccepts;
    bool policyKeepsInactive;
    bool buildConfiguration;
    int32_t state;  // afterwards
    Events events;
};

class SetApplicationStateTest : public ApplicationStateTest, public ::testing::WithParamInterface<StateRow> {};

TEST_P(SetApplicationStateTest, AnnouncesOnlyChangesIntoRunningAndPaused) {
    const StateRow& row = GetParam();
    // Sets the starting state without announcing it. The events are not cleared afterwards, so the
    // rows with an empty list depend on that silence.
    storeApplicationState(row.from);
    stereo.accepts = row.stereoAccepts;
    policy.keeps = row.policyKeepsInactive;
    if (!row.buildConfiguration) setGlobalManager(10, nullptr);
    setApplicationState(row.to, row.notify);
    EXPECT_EQ(getApplicationState(), row.state);
    EXPECT_EQ(lifecycleEvents(), row.events);
}

INSTANTIATE_TEST_SUITE_P(
    StateTable, SetApplicationStateTest,
    ::testing::Values(
        StateRow{"focus_lost", 0, 1, true, true, false, true, 1, {"listener inactive 1"}},
        StateRow{"focus_regained", 1, 0, false, true, false, true, 0, {"listener inactive 0", "focus reset",
                                                                        "stereo paused 0"}},
        StateRow{"paused", 0, 2, true, true, false, true, 2,
                 {"listener inactive 1", "mouse inside 0", "cursor locked 0", "hub 24 1", "message pause 1",
                  "stereo paused 1"}},
        StateRow{"paused_quietly", 1, 2, false, true, false, true, 2,
                 {"listener inactive 1", "mouse inside 0", "cursor locked 0", "stereo paused 1"}},
        StateRow{"resumed", 2, 0, true, true, false, true, 0,
                 {"listener inactive 0", "focus reset", "hub 24 0", "message pause 0", "stereo paused 0"}},
        StateRow{"resumed_kept_inactive", 2, 0, true, true, true, true, 0,
                 {"listener inactive 1", "focus reset", "hub 24 0", "message pause 0", "stereo paused 0"}},
        StateRow{"focus_lost_while_paused", 2, 1, true, true, false, true, 2, {}},
        StateRow{"unchanged", 0, 0, true, true, false, true, 0, {}},
        StateRow{"refused_by_the_stereo_display", 0, 2, true, false, false, true, 0, {}},
        StateRow{"without_a_build_configuration", 0, 2, true, true, false, false, 0, {}}),
    [](const ::testing::TestParamInfo<StateRow>& info) { return std::string(info.param.name); });

// The reset belongs to losing focus and comes before the message; gaining focus sends the message
// alone. Without a build configuration even the reset is left out.
TEST_F(ApplicationStateTest, FocusMessagesResetOnLossAndNeedABuildConfiguration) {
    sendFocusMessage(false);
    sendFocusMessage(true);
    EXPECT_EQ(lifecycleEvents(), (Events{"focus reset", "message focus 0", "message focus 1"}));
    lifecycleEvents().clear();
    setGlobalManager(10, nullptr);
    sendFocusMessage(false);
    EXPECT_TRUE(lifecycleEvents().empty());
}

// Resending repeats messages to the game and nothing more: the listener, the hub and the stereo
// display must stay silent.
TEST_F(ApplicationStateTest, ResendingTellsThePauseStateAndTheDisplaysFocus) {
    storeApplicationState(kApplicationPaused);
    resendApplicationStateMessages();
    EXPECT_EQ(lifecycleEvents(), (Events{"message pause 1", "message focus 1"}));
}

TEST_F(ApplicationStateTest, RunningInBackgroundNeedsTheSettingsAndTheStereoDisplayMayForceIt) {
    EXPECT_FALSE(shouldRunInBackground());
    settings->runInBackground = 1;
    EXPECT_TRUE(shouldRunInBackground());
    EXPECT_TRUE(getRunInBackground());
    settings->runInBackground = 0;
    // Here the two questions part: shouldRunInBackground also counts the stereo display's demand,
    // getRunInBackground reads just the stored setting.
    stereo.forces = true;
    EXPECT_TRUE(shouldRunInBackground());
    EXPECT_FALSE(getRunInBackground());
    setGlobalManager(0, nullptr);
    EXPECT_FALSE(shouldRunInBackground()) << "without settings, whatever the stereo display says";
    EXPECT_FALSE(getRunInBackground());
    setGlobalManager(0, settings);
}

struct BackgroundRow {
    const char* name;
    int32_t state;
    bool stored;  // the flag before
    bool value;
    bool stereoForces;
    bool stereoAccepts;
    bool storedAfter;
    int32_t stateAfter;
    Events events;
};

class SetRunInBackgroundTest : public ApplicationStateTest, public ::testing::WithParamInterface<BackgroundRow> {};

TEST_P(SetRunInBackgroundTest, StoresTheFlagAndResumesAnApplicationThatIsNotRunning) {
    const BackgroundRow& row = GetParam();
    storeApplicationState(row.state);
    settings->runInBackground = row.stored ? 1 : 0;
    stereo.forces = row.stereoForces;
    stereo.accepts = row.stereoAccepts;
    setRunInBackground(row.value);
    EXPECT_EQ(settings->runInBackground != 0, row.storedAfter);
    EXPECT_EQ(getApplicationState(), row.stateAfter);
    EXPECT_EQ(lifecycleEvents(), row.events);
}

// The same events as the "resumed" state row, so resuming through the flag notifies the hub and
// the game, from the background as well as from a pause.
const Events kResumed = {"listener inactive 0", "focus reset", "hub 24 0", "message pause 0", "stereo paused 0"};

INSTANTIATE_TEST_SUITE_P(
    BackgroundTable, SetRunInBackgroundTest,
    ::testing::Values(BackgroundRow{"in_the_background", 1, false, true, false, true, true, 0, kResumed},
                      BackgroundRow{"paused", 2, false, true, false, true, true, 0, kResumed},
                      BackgroundRow{"running", 0, false, true, false, true, true, 0, {}},
                      BackgroundRow{"switched_off", 1, true, false, false, true, false, 1, {}},
                      BackgroundRow{"unchanged", 1, true, true, false, true, true, 1, {}},
                      BackgroundRow{"forced_by_the_stereo_display", 1, false, true, true, true, false, 1, {}},
                      BackgroundRow{"resume_refused_by_the_stereo_display", 1, false, true, false, false, true, 1, {}}),
    [](const ::testing::TestParamInfo<BackgroundRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine::test
