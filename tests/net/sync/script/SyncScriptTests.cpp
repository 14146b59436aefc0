// A sync component observing a script component: the script's serialise
// callback writes its state through the stream object on the sender, and the
// receiver's callback reads it back; the bits between are checked by hand.

#include <gtest/gtest.h>

#include <string>

#include "ScriptManagerTestSupport.h"
#include "net/state/StateBaseline.h"
#include "net/sync/NetSyncComponent.h"
#include "net/sync/ScriptStateStream.h"
#include "net/sync/StateBits.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptManager.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using net::BitStream;
using net::NetSyncComponent;
using net::NetworkViewId;
using net::ObservedKind;
using net::StateBaseline;
using net::StateMessageInfo;

// The sync component's class joins the process's registrations before they run.
const bool kSyncClassAdded = [] {
    addClassRegistrationFunction(&net::registerNetSyncComponentClass);
    return true;
}();

// 27, 64 bits of time, the message id and the view id (scene 15/1023 has a 16-bit compact form).
constexpr uint32_t kHeaderBits = 8 + 64 + 8 + 16;

struct Networked {
    GameEntity* entity = nullptr;
    ScriptComponent* script = nullptr;
    NetSyncComponent* sync = nullptr;
};

// Builds one end of the link: an entity whose sync component observes its script component. Sender
// and receiver are made alike, with the same view id, as the tests pass the messages between them
// by hand.
Networked networked(const char* className, int32_t mode, bool active = true) {
    Networked made;
    made.entity = createEntityWithFlags("Networked", active, 0, "TransformComponent", "ScriptComponent",
                                        "NetSyncComponent", static_cast<const char*>(nullptr));
    made.script = static_cast<ScriptComponent*>(made.entity->queryComponent(*ScriptComponent::staticDescriptor()));
    made.sync = static_cast<NetSyncComponent*>(made.entity->queryComponent(*NetSyncComponent::staticDescriptor()));
    EXPECT_TRUE(made.script->setScriptClass(findScriptClassByName("Game.dll", "SyncFixtures", className), nullptr))
        << className;
    made.sync->setObserved(made.script);
    made.sync->setSyncMode(mode);
    // This id is the one kHeaderBits counts on: an id whose compact form is not 16 bits would
    // shift the state bits that the tests read after the header.
    NetworkViewId id = NetworkViewId::makeScene(1023);
    id.setLevelPrefix(15);
    made.sync->setViewId(id);
    return made;
}

ScriptMethodRef fixtureMethod(const char* className, const char* name) {
    return findScriptMethodSilent("Game.dll", "SyncFixtures", className, name);
}

// Calls the script's own Set with the instance as first argument, followed by the values in order.
// The ASSERT leaves only this helper, so the calling test goes on after a failure.
void setState(ScriptComponent* script, bool flag, int32_t count, float speed) {
    ScriptCall call(fixtureMethod("StateScript", "Set"));
    call.addObjectArg(script->scriptInstance());
    call.addBoolArg(flag);
    call.addIntArg(count);
    call.addFloatArg(speed);
    ScriptObject* exception = nullptr;
    call.invoke(&exception);
    ASSERT_EQ(exception, nullptr);
}

// Failure comes back as a text that no test expects, so a comparison shows it instead of a null
// string being converted. With a null argument the method is called with no arguments at all.
std::string callText(ScriptMethodRef method, ScriptObject* argument) {
    ScriptCall call(method);
    if (argument != nullptr) call.addObjectArg(argument);
    ScriptObject* exception = nullptr;
    ScriptObject* text = call.invoke(&exception);
    if (exception != nullptr || text == nullptr) return "<call failed>";
    return convertScriptStringToUtf8(reinterpret_cast<ScriptString*>(text)).c_str();
}

// The text starts with the direction in which the callback last ran, "writing" or "reading", and
// after a read goes on with the fields, as in "reading True 7 2.5".
std::string describe(ScriptComponent* script) {
    return callText(fixtureMethod("StateScript", "Describe"), script->scriptInstance());
}

// The received message's stream, standing past the view id as the manager leaves it.
struct Received {
    // Copies the bytes used so far, so the sender's stream may be built again afterwards. `bytes`
    // must stay declared before `stream`, which is constructed from its data.
    explicit Received(const BitStream& sent)
        : bytes(sent.GetData(), sent.GetData() + sent.GetNumberOfBytesUsed()),
          stream(bytes.data(), static_cast<uint32_t>(bytes.size()), false) {
        // Skips 80 of the 96 header bits; the last 16 are the view id, consumed by its own reader.
        // The message id is skipped as well, so callers hand it to applyStateMessage themselves.
        stream.IgnoreBits(kHeaderBits - 16);
        NetworkViewId read;
        read.read(stream);
    }
    std::vector<uint8_t> bytes;
    BitStream stream;
};

class SyncScriptTest : public ScriptManagerTest {
protected:
    void SetUp() override {
        ScriptManagerTest::SetUp();
        // The process runs no binding start-up: the stream's calls register here.
        net::registerScriptStateStreamCalls();
    }
};

struct StateCase {
    const char* name;
    int32_t mode;
    uint8_t messageId;
    bool flag;
    int32_t count;
    float speed;
    // The state bits after the view id.
    std::string bits;
};

TEST_F(SyncScriptTest, TheCallbackWritesThroughTheStreamAndTheReceiversCallbackReadsIt) {
    const StateCase cases[] = {
        // Mode 1, full state: a bool is one bit, each number a change bit against the empty baseline and its value.
        {"delta full", 1, 128, true, 7, 2.5f, Bits().bit(1).bit(1).number(7, 32).changed(2.5f).text()},
        {"delta full of zeros", 1, 128, false, 0, 0.0f, Bits().bit(0).same().same().text()},
        {"delta negative", 1, 128, false, -3, -0.75f,
         Bits().bit(0).bit(1).number(0xfffffffdu, 32).changed(-0.75f).text()},
        // Unreliable mode: the values without change bits.
        {"unreliable", 2, 127, true, 7, 2.5f, Bits().bit(1).number(7, 32).real(2.5f).text()},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        Networked sender = networked("StateScript", c.mode);
        Networked receiver = networked("StateScript", c.mode);
        ASSERT_EQ(sender.sync->observedKind(), ObservedKind::script);
        setState(sender.script, c.flag, c.count, c.speed);
        BitStream stream;
        StateBaseline baseline;
        // Mode 1 passes a baseline to be filled and no previous one. The zeros case therefore
        // reports no change, although its three fields are still written to the stream.
        const bool changed =
            sender.sync->buildStateMessage(stream, c.mode == 1 ? &baseline : nullptr, nullptr, 0, c.messageId);
        EXPECT_EQ(changed, c.mode != 1 || c.flag || c.count != 0 || c.speed != 0.0f);
        EXPECT_EQ(bitsOf(stream, kHeaderBits), c.bits);
        EXPECT_EQ(describe(sender.script).substr(0, 7), "writing");

        // The receiver starts from other values, so a field that the message fails to set shows
        // up. In the zeros case the count has to go from 99 to 0 although only the mark for an
        // unchanged number arrived.
        setState(receiver.script, !c.flag, 99, 9.0f);
        Received received(stream);
        receiver.sync->applyStateMessage(received.stream, StateMessageInfo{}, c.messageId);
        // The speeds are spelled out because std::to_string would give 2.500000 where the script
        // prints 2.5.
        const std::string expected = std::string("reading ") + (c.flag ? "True" : "False") + " " +
                                     std::to_string(c.count) + " " + (c.speed == 2.5f ? "2.5" : c.speed == 0.0f ? "0" : "-0.75");
        EXPECT_EQ(describe(receiver.script), expected);
        destroyEntityHierarchy(sender.entity);
        destroyEntityHierarchy(receiver.entity);
    }
}

TEST_F(SyncScriptTest, AnUnchangedScriptStateSendsNothingAndAChangeGoesOutAsADelta) {
    Networked sender = networked("StateScript", 1);
    Networked receiver = networked("StateScript", 1);
    setState(sender.script, true, 7, 2.5f);
    BitStream stream;
    StateBaseline first;
    ASSERT_TRUE(sender.sync->buildStateMessage(stream, &first, nullptr, 0, 128));
    {
        // The receiver has to take the full state first: the later update leaves out the speed,
        // which can then come only from what was received before.
        Received received(stream);
        receiver.sync->applyStateMessage(received.stream, StateMessageInfo{}, 128);
    }
    StateBaseline unchanged;
    // `first` stays the previous baseline in both attempts and `unchanged` only takes the output,
    // so the 2.5005 below is measured against the 2.5 that was sent, a difference of 0.0005.
    EXPECT_FALSE(sender.sync->buildStateMessage(stream, &unchanged, first.data(), int32_t(first.size()), 127));
    // Within the float's tolerance is no change either.
    setState(sender.script, true, 7, 2.5005f);
    EXPECT_FALSE(sender.sync->buildStateMessage(stream, &unchanged, first.data(), int32_t(first.size()), 127));

    setState(sender.script, true, 8, 2.5f);
    StateBaseline second;
    ASSERT_TRUE(sender.sync->buildStateMessage(stream, &second, first.data(), int32_t(first.size()), 127));
    // The bool has no change bit and travels each time; the count follows with its change bit and
    // 32 bits, and the speed is down to the mark for an unchanged number. Reading from kHeaderBits
    // works on the reused stream because each build starts it afresh.
    EXPECT_EQ(bitsOf(stream, kHeaderBits), Bits().bit(1).bit(1).number(8, 32).same().text());
    Received received(stream);
    receiver.sync->applyStateMessage(received.stream, StateMessageInfo{}, 127);
    EXPECT_EQ(describe(receiver.script), "reading True 8 2.5");
    destroyEntityHierarchy(sender.entity);
    destroyEntityHierarchy(receiver.entity);
}

// A state cut at every byte after the view id, in both modes: the fields the
// callback read before the end get their values back and the baseline is
// kept; the whole message still applies afterwards.
TEST_F(SyncScriptTest, ATruncatedScriptStateLeavesTheScriptsFieldsAndTheReceivedBaseline) {
    struct Case {
        const char* name;
        int32_t mode;
        uint8_t messageId;
    };
    const Case cases[] = {{"delta update", 1, 127}, {"delta full state", 1, 128}, {"unreliable", 2, 127}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Networked sender = networked("StateScript", c.mode);
        Networked receiver = networked("StateScript", c.mode);
        setState(sender.script, true, 7, 2.5f);
        BitStream stream;
        StateBaseline first;
        StateBaseline* firstOut = c.mode == 1 ? &first : nullptr;
        ASSERT_TRUE(sender.sync->buildStateMessage(stream, firstOut, nullptr, 0, 128));
        {
            Received received(stream);
            receiver.sync->applyStateMessage(received.stream, StateMessageInfo{}, 128);
        }
        ASSERT_EQ(describe(receiver.script), "reading True 7 2.5");
        // `kept` is a reference and follows the receiver's baseline, while `before` is a copy of
        // its bytes; without the copy a change could not be seen.
        const StateBaseline& kept = receiver.sync->receivedBaseline();
        const std::vector<uint8_t> before(kept.data(), kept.data() + kept.size());
        // Every field changes, so every read before the cut changes a field.
        setState(sender.script, false, -8, 4.0f);
        StateBaseline second;
        // Only the 127 message of mode 1 is built against the earlier state. The 128 message gets
        // no previous baseline, and mode 2 uses none at all.
        const bool delta = c.mode == 1 && c.messageId == 127;
        ASSERT_TRUE(sender.sync->buildStateMessage(stream, c.mode == 1 ? &second : nullptr,
                                                   delta ? first.data() : nullptr,
                                                   delta ? int32_t(first.size()) : 0, c.messageId));
        const uint32_t length = stream.GetNumberOfBytesUsed();
        // The first cut, at 96 / 8 = 12 bytes, keeps the whole header and no state; the last
        // leaves off just the final byte. The receiver is not reset between cuts, so each one
        // starts from what the cuts before it left.
        for (uint32_t cut = kHeaderBits / 8; cut < length; ++cut) {
            SCOPED_TRACE("cut at byte " + std::to_string(cut));
            ReportCapture capture;
            std::vector<uint8_t> bytes(stream.GetData(), stream.GetData() + cut);
            BitStream shortened(bytes.data(), cut, false);
            shortened.IgnoreBits(kHeaderBits - 16);
            NetworkViewId read;
            read.read(shortened);
            receiver.sync->applyStateMessage(shortened, StateMessageInfo{}, c.messageId);
            EXPECT_EQ(describe(receiver.script), "reading True 7 2.5");
            const std::vector<uint8_t> after(kept.data(), kept.data() + kept.size());
            EXPECT_EQ(after, before);
        }
        // After the failed attempts the same receiver must still accept the message, so they may
        // leave nothing behind that blocks it.
        Received whole(stream);
        receiver.sync->applyStateMessage(whole.stream, StateMessageInfo{}, c.messageId);
        EXPECT_EQ(describe(receiver.script), "reading False -8 4");
        destroyEntityHierarchy(sender.entity);
        destroyEntityHierarchy(receiver.entity);
    }
}

TEST_F(SyncScriptTest, NothingTravelsWithoutAnActiveEntityOrACallback) {
    struct Case {
        const char* name;
        const char* className;
        bool active;
    };
    const Case cases[] = {
        {"inactive entity", "StateScript", false},
        {"class without a callback", "Silent", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Networked sender = networked(c.className, 1, c.active);
        BitStream stream;
        StateBaseline baseline;
        // The header has been written even when there is no state to follow, so the return value,
        // not the stream's length, tells the caller that there is nothing to send.
        EXPECT_FALSE(sender.sync->buildStateMessage(stream, &baseline, nullptr, 0, 128));
        EXPECT_EQ(stream.GetNumberOfBitsUsed(), kHeaderBits);
        destroyEntityHierarchy(sender.entity);
    }
}

TEST_F(SyncScriptTest, AStreamKeptPastItsCallbackRaisesInsteadOfWriting) {
    Networked sender = networked("KeepsStream", 2);
    BitStream stream;
    // Mode 2 takes no baseline, so the 5 goes out as 32 plain bits without a change bit.
    EXPECT_TRUE(sender.sync->buildStateMessage(stream, nullptr, nullptr, 0, 128));
    EXPECT_EQ(bitsOf(stream, kHeaderBits), Bits().number(5, 32).text());
    // UseKept takes no instance, hence the null argument. The bit count below shows that the late
    // call added nothing to the 96 + 32 = 128 bits.
    EXPECT_EQ(callText(fixtureMethod("KeepsStream", "UseKept"), nullptr), "raised");
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), kHeaderBits + 32);
    destroyEntityHierarchy(sender.entity);
}

TEST_F(SyncScriptTest, AnExceptionInTheCallbackIsLoggedAndWhatWasWrittenStays) {
    Networked sender = networked("Throws", 2);
    // Has to stand before the build, or the report of the exception would not be caught.
    ReportCapture capture;
    BitStream stream;
    sender.sync->buildStateMessage(stream, nullptr, nullptr, 0, 128);
    EXPECT_TRUE(capture.contains("the fixture's callback fails"));
    EXPECT_EQ(bitsOf(stream, kHeaderBits), Bits().number(9, 32).text());
    destroyEntityHierarchy(sender.entity);
}

}  // namespace
}  // namespace engine::test
