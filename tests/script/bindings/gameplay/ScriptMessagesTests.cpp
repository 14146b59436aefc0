// Messages by method name and delayed calls through fixture scripts.

#include <gtest/gtest.h>

#include "GameplayTestSupport.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/ScriptMessages.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// The tests share the helpers of GameplayTest. takeRecord hands over what the fixture scripts
// wrote since the last take and leaves the record empty, so each check sees only the calls made
// after the one before it.
class ScriptMessagesTest : public GameplayTest {};

// Ping is recorded once by Listener and once by OtherListener, in the order the scripts were
// added. Probe leaves nothing in the record, and that does not stop the send from answering true.
TEST_F(ScriptMessagesTest, SendingReachesEachScriptOfAnActiveEntityOnly) {
    GameEntity* target = entity("Target");
    addScript(target, "Listener");
    addScript(target, "OtherListener");
    addScript(target, "Probe");
    EXPECT_TRUE(sendScriptMessage(*target, "Ping", nullptr));
    EXPECT_EQ(takeRecord(), "ping Target other ping Target");
    // A name that no script answers gives false and runs nothing.
    EXPECT_FALSE(sendScriptMessage(*target, "Missing", nullptr));
    EXPECT_EQ(takeRecord(), "");
    // Through the binding, with an argument.
    callFixture("Messages", "Send", {wrapperOf(target), text("Echo"), boxedInt(7)});
    EXPECT_EQ(takeRecord(), "echo Target 7");

    // The scripts stay attached, so the false below comes from the entity's state and not from a
    // missing method.
    target->setActive(false);
    EXPECT_FALSE(sendScriptMessage(*target, "Ping", nullptr));
    EXPECT_EQ(takeRecord(), "");
}

// Two scripts are attached but only one doom entry may appear: once the first call has destroyed
// the entity, the second script must not be called. The send still answers true, because one
// method did run.
TEST_F(ScriptMessagesTest, AMethodThatDestroysItsEntityEndsTheSend) {
    GameEntity* doomed = entity("Doomed");
    addScript(doomed, "Listener");
    addScript(doomed, "OtherListener");
    // The id is read while the entity still exists. After the send the pointer may no longer be
    // used, and the id is the only way left to ask whether the entity is gone.
    const InstanceId id = doomed->getInstanceId();
    EXPECT_TRUE(sendScriptMessage(*doomed, "Doom", nullptr));
    EXPECT_EQ(takeRecord(), "doom Doomed");
    EXPECT_EQ(resolveInstanceId(id), nullptr);
}

// Root
//   A       (its Spawn adds Late under Root)
//     A1
//   B (inactive)
//   C
TEST_F(ScriptMessagesTest, ABroadcastReachesTheChildrenPresentWhenItStarted) {
    GameEntity* root = entity("Root");
    GameEntity* a = entity("A", root);
    GameEntity* a1 = entity("A1", a);
    GameEntity* b = entity("B", root);
    GameEntity* c = entity("C", root);
    // B gets a Listener as well, so its absence from the record can only come from its being
    // inactive.
    for (GameEntity* each : {root, a, a1, b, c}) addScript(each, "Listener");
    b->setActive(false);
    EXPECT_TRUE(broadcastScriptMessage(*root, "Ping", nullptr));
    // The order is parent before children and siblings in child order, so A1 comes between A and
    // C.
    EXPECT_EQ(takeRecord(), "ping Root ping A ping A1 ping C");

    // The spawn parent has to be set before the broadcast, since Spawn puts its new entity there.
    callFixture("Messages", "SetSpawnParent", {wrapperOf(root)});
    callFixture("Messages", "Broadcast", {wrapperOf(a), text("Spawn")});
    EXPECT_EQ(takeRecord(), "spawn A spawn A1");
    // A, B and C are joined by one new entity from each of the two Spawn calls, which makes 3 + 2
    // = 5 children.
    ASSERT_EQ(root->getTransform()->childCount(), 5);
    made.push_back(root->getTransform()->childAt(4)->getEntity()->getInstanceId());
    // The spawned entities are children now, and a later broadcast reaches them.
    EXPECT_TRUE(broadcastScriptMessage(*root, "Ping", nullptr));
    EXPECT_EQ(takeRecord(), "ping Root ping A ping A1 ping C ping Late ping Late");
}

// Top
//   Middle (inactive)
//     Bottom
TEST_F(ScriptMessagesTest, AnUpwardSendSkipsAnInactiveAncestorAndGoesOn) {
    GameEntity* top = entity("Top");
    GameEntity* middle = entity("Middle", top);
    GameEntity* bottom = entity("Bottom", middle);
    for (GameEntity* each : {top, middle, bottom}) addScript(each, "Listener");
    // Switching Middle off also takes Bottom out of play, because an entity under an inactive
    // parent counts as inactive. That is why the record below holds Top alone, although the send
    // starts at Bottom.
    middle->setActive(false);
    EXPECT_TRUE(sendScriptMessageUpwards(*bottom, "Ping", nullptr));
    EXPECT_EQ(takeRecord(), "ping Top");
    // With Middle active again, Bottom receives too, and the record runs from the sender up to the
    // root.
    middle->setActive(true);
    // The loop above dropped the pointers addScript returned, so the script is fetched by its
    // place among the components: index 1, the first one after the component every entity starts
    // with.
    ScriptComponent* script = static_cast<ScriptComponent*>(bottom->componentAt(1));
    callFixture("Messages", "Upwards", {script->scriptInstance(), text("Ping")});
    EXPECT_EQ(takeRecord(), "ping Bottom ping Middle ping Top");
}

TEST_F(ScriptMessagesTest, DelayedCallsRunOnceOrRepeatAndRatesBelowTheMinimumRaise) {
    ScriptComponent* script = addScript(entity("Timer"), "Listener");
    ScriptObject* self = script->scriptInstance();
    float delay = 1.0f;
    float rate = 0.0f;
    EXPECT_EQ(callFixture("Invocations", "Repeat", {self, text("Tick"), &delay, &rate}), "ok");
    // The delay is 1 second. 0.5 is too early, and the next step brings the total to 1.1, which is
    // past it.
    advance(0.5);
    EXPECT_EQ(takeRecord(), "");
    advance(0.6);
    EXPECT_EQ(takeRecord(), "tick Timer");
    advance(5.0);
    EXPECT_EQ(takeRecord(), "") << "a rate of 0 runs once";
    // A null name asks about pending calls of any name, so this shows that the single run left
    // nothing queued.
    EXPECT_EQ(callFixture("Invocations", "Pending", {self, nullptr}), "none");

    // One negative rate and two positive rates that are too small. Zero was accepted above as a
    // request to run once, so the check cannot simply refuse everything under the minimum.
    for (float bad : {-1.0f, 1e-7f, 1e-9f}) {
        SCOPED_TRACE(bad);
        rate = bad;
        const std::string result = callFixture("Invocations", "Repeat", {self, text("Tick"), &delay, &rate});
        // rfind with position 0 can match only at the start, which makes this a prefix test. The
        // rest of the message is left open apart from the words looked for next.
        EXPECT_EQ(result.rfind("raised EngineException: ", 0), 0u) << result;
        EXPECT_NE(result.find("repeat rate"), std::string::npos) << result;
        // A refused call must leave nothing behind: the exception comes before anything is queued.
        EXPECT_EQ(callFixture("Invocations", "Pending", {self, nullptr}), "none");
    }

    delay = 0.0f;
    rate = 1.0f;
    EXPECT_EQ(callFixture("Invocations", "Repeat", {self, text("Tock"), &delay, &rate}), "ok");
    // Three steps of one second at a rate of 1 give three calls, one for each step, also when the
    // delay is 0.
    for (int32_t i = 0; i < 3; ++i) advance(1.0);
    EXPECT_EQ(takeRecord(), "tock Timer tock Timer tock Timer");
}

TEST_F(ScriptMessagesTest, CancellingByNameLeavesTheOtherNamesAndOtherComponents) {
    ScriptComponent* first = addScript(entity("First"), "Listener");
    ScriptComponent* second = addScript(entity("Second"), "Listener");
    float delay = 1.0f;
    // Four calls are queued, Tick and Tock on each of two components, so a cancel that matched
    // only the name or only the component would remove too much.
    for (ScriptComponent* each : {first, second}) {
        for (const char* name : {"Tick", "Tock"}) {
            EXPECT_EQ(callFixture("Invocations", "Later", {each->scriptInstance(), text(name), &delay}), "ok");
        }
    }
    ScriptObject* self = first->scriptInstance();
    EXPECT_EQ(callFixture("Invocations", "Cancel", {self, text("Tick")}), "ok");
    EXPECT_EQ(callFixture("Invocations", "Pending", {self, text("Tick")}), "none");
    EXPECT_EQ(callFixture("Invocations", "Pending", {self, text("Tock")}), "pending");
    EXPECT_EQ(callFixture("Invocations", "Pending", {second->scriptInstance(), text("Tick")}), "pending");
    advance(2.0);
    // Of the four calls just First's Tick is gone. The others are due at the same time and run in
    // the order they were queued.
    EXPECT_EQ(takeRecord(), "tock First tick Second tock Second");

    for (ScriptComponent* each : {first, second}) {
        callFixture("Invocations", "Later", {each->scriptInstance(), text("Tick"), &delay});
    }
    // A null name cancels all of this component's calls, while Second's Tick stays pending and
    // runs below.
    EXPECT_EQ(callFixture("Invocations", "Cancel", {self, nullptr}), "ok");
    EXPECT_EQ(callFixture("Invocations", "Pending", {self, nullptr}), "none");
    EXPECT_EQ(callFixture("Invocations", "Pending", {second->scriptInstance(), nullptr}), "pending");
    advance(2.0);
    EXPECT_EQ(takeRecord(), "tick Second");
}

TEST_F(ScriptMessagesTest, CoroutinesStartAndStopByName) {
    ScriptComponent* script = addScript(entity("Runner"), "Listener");
    ScriptObject* self = script->scriptInstance();
    EXPECT_EQ(callFixture("Invocations", "StartNamed", {self, text("Slow")}), "ok coroutine");
    // The entry is there without any advance: starting a coroutine runs its body at once up to the
    // first yield.
    EXPECT_EQ(takeRecord(), "slow Runner");
    EXPECT_EQ(callFixture("Invocations", "StopNamed", {self, text("Slow")}), "ok");
    advance(1.0);
    // Had the stop by name missed the coroutine, a later part of it could still have run during
    // this second.
    EXPECT_EQ(takeRecord(), "");
    // Value arguments go to the fixture by address, so the flag needs a variable of its own.
    bool off = false;
    EXPECT_EQ(callFixture("Invocations", "UserFlag", {self, &off}), "True False");
    // The flag is read on the native component as well, so the check does not rest on the script's
    // own answer.
    EXPECT_FALSE(script->getUserFlag());
}

TEST_F(ScriptMessagesTest, ANullEnumeratorRaisesWithAMessageEvenOnANullReceiver) {
    ScriptComponent* script = addScript(entity("Runner"), "Listener");
    EXPECT_EQ(callFixture("Invocations", "StartNull", {script->scriptInstance()}).rfind("raised NullReferenceException: ", 0),
              0u);
    // The internal call itself, on no receiver: the argument's check comes first.
    EXPECT_EQ(callFixture("Invocations", "StartNullOnNoReceiver"),
              std::string("raised NullReferenceException: ") + kScriptMissingObjectMessage);
}

}  // namespace
}  // namespace engine::test
