// Remote-call arguments over fixture scripts: packing each parameter kind
// (and refusing what does not fit), the bits on the wire, unpacking and
// invoking on a receiving entity, the two-component rule, the argument arena,
// and received arguments that must not create anything.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ScriptManagerTestSupport.h"
#include "StateBits.h"
#include "core/log/Report.h"
#include "net/calls/RpcArguments.h"
#include "net/peer/BitStream.h"
#include "net/session/NetView.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using net::BitStream;
using net::NetworkViewId;
using net::RpcArgumentArena;
using net::SystemAddress;

ScriptString* infoText(ScriptObject* info) {
    const auto* record = static_cast<const net::StateMessageInfo*>(static_cast<void*>(scriptWrapperEngineObject(info)));
    if (record == nullptr) return newScriptStringUtf8("gone");
    char text[96];
    // The time is in seconds: kRemoteTime of 2500000 microseconds prints as 2.5, so the row with
    // the info expects 2.5 -1 allocated id 9, where -1 is the sender id that kSender gets here.
    std::snprintf(text, sizeof text, "%g %d %s", record->timestamp, record->senderPlayerId,
                  record->viewId.toString().c_str());
    return newScriptStringUtf8(text);
}

ScriptMethodRef probe(const char* name) { return findScriptMethodSilent("Game.dll", "CallFixtures", "Probe", name); }

ScriptArray* args(const char* kind) {
    ScriptCall call(probe("Args"));
    call.addStringArg(kind);
    ScriptObject* exception = nullptr;
    ScriptObject* result = call.invoke(&exception);
    EXPECT_EQ(exception, nullptr) << kind;
    return reinterpret_cast<ScriptArray*>(result);
}

std::string takeLog() {
    ScriptCall call(probe("Take"));
    ScriptObject* exception = nullptr;
    ScriptObject* text = call.invoke(&exception);
    // A failing script gives a text no row expects, so it cannot pass for an empty log, which the
    // test of unreadable arguments takes as proof that nothing ran.
    if (exception != nullptr || text == nullptr) return "<no log>";
    return convertScriptStringToUtf8(reinterpret_cast<ScriptString*>(text)).c_str();
}

struct Scripted {
    GameEntity* entity = nullptr;
    // In component order, which is also the order of the class names given to scripted().
    std::vector<ScriptComponent*> scripts;
};

Scripted scripted(std::initializer_list<const char*> classes) {
    Scripted made;
    // classes must hold one or two names: one gives a single script component, any other count
    // gives two, and the loop below takes one name for each. The null pointer ends the list of
    // component names.
    made.entity = classes.size() == 1
                      ? createEntityWithFlags("Scripted", true, 0, "TransformComponent", "ScriptComponent",
                                              static_cast<const char*>(nullptr))
                      : createEntityWithFlags("Scripted", true, 0, "TransformComponent", "ScriptComponent",
                                              "ScriptComponent", static_cast<const char*>(nullptr));
    const char* const* className = classes.begin();
    for (int32_t i = 0; i < made.entity->componentCount(); ++i) {
        EntityComponent* component = made.entity->componentAt(i);
        if (!component->isDerivedFrom(*ScriptComponent::staticDescriptor())) continue;
        auto* script = static_cast<ScriptComponent*>(component);
        EXPECT_TRUE(script->setScriptClass(findScriptClassByName("Game.dll", "CallFixtures", *className++), nullptr));
        made.scripts.push_back(script);
    }
    return made;
}

std::vector<uint8_t> bytesOf(const std::string& bits) {
    std::vector<uint8_t> bytes((bits.size() + 7) / 8, 0);
    // The first character becomes the highest bit of the first byte: 101 gives one byte 0xA0, its
    // unused low bits zero.
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') bytes[i / 8] |= uint8_t(0x80u >> (i % 8));
    return bytes;
}

// The setting belongs to the script class, not to one entity, so it stays on for later calls until
// it is turned off.
void setFirstFails(bool fail) {
    ScriptCall call(findScriptMethodSilent("Game.dll", "CallFixtures", "First", "SetFail"));
    call.addBoolArg(fail);
    ScriptObject* exception = nullptr;
    call.invoke(&exception);
    EXPECT_EQ(exception, nullptr);
}

const SystemAddress kSender{0x0100007F, 4000, 0};
constexpr uint64_t kRemoteTime = 2500000;  // 2.5 seconds

class RpcArgumentTest : public ScriptManagerTest {
protected:
    void SetUp() override {
        ScriptManagerTest::SetUp();
        // Each test gets a new fixture object, so the flag is static and the internal call is
        // registered once per process, after the base set-up has run.
        static bool registered = false;
        if (!registered) {
            scriptApi().addInternalCall("CallFixtures.Probe::InfoText", reinterpret_cast<const void*>(&infoText));
            registered = true;
        }
        // Drops text a previous test may have left, since the checks compare the whole log.
        takeLog();
    }
};

TEST_F(RpcArgumentTest, EachKindPacksItsBitsAndTheReceiverGetsTheValues) {
    struct Row {
        const char* method;
        const char* arguments;
        bool packs;
        int32_t bits;  // -1: not checked
        const char* received;
    };
    // An array costs a 32-bit count plus its elements: three floats make 32 + 96 bits, two bytes
    // 32 + 16. TakeIntInfo still packs 32 bits because the info is not sent; the receiver builds
    // it from the sender, time and view id given to invokeRpcOnEntity.
    const Row rows[] = {
        {"TakeNothing", "none", true, 0, "nothing;"},
        {"TakeInt", "int", true, 32, "int 7;"},
        {"TakeIntInfo", "int", true, 32, "int 7 info 2.5 -1 allocated id 9;"},
        {"TakeIntInfo", "int int", false, 0, ""},
        {"TakeInt", "int int", false, 0, ""},
        {"TakeInt", "null", false, 0, ""},
        {"TakeInt", "float", false, 0, ""},
        {"TakeQuaternion", "vector", false, 0, ""},
        {"TakeInt", "none", false, 0, ""},
        {"TakeFloat", "float", true, 32, "float 1.5;"},
        {"TakeBool", "bool", true, 1, "bool True;"},
        {"TakeString", "string", true, -1, "string 5 héllo;"},
        {"TakeVector", "vector", true, 96, "vector 1 2 3;"},
        {"TakeQuaternion", "quaternion", true, 128, "quaternion 0 0 0 1;"},
        {"TakePlayer", "player", true, 32, "player 3;"},
        {"TakeViewId", "view id", true, 16, "view 0 9 0;"},
        {"TakeFloats", "floats", true, 32 + 96, "floats 1 2 3;"},
        {"TakeBytes", "bytes", true, 32 + 16, "bytes 2;"},
        {"TakeVectors", "vectors", true, 32 + 96, "vectors 1 6;"},
        {"TakeFloats", "ints for floats", false, 0, ""},
        {"TakeStrings", "strings", false, 0, ""},
        {"TakeLong", "int", false, 0, ""},
        {"TakeMixed", "mixed", true, -1, "mixed True 5 2.5 text 2;"},
        {"NotMarked", "int", false, 0, ""},
        {"Missing", "int", false, 0, ""},
    };
    Scripted sender = scripted({"Caller"});
    Scripted receiver = scripted({"Caller"});
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.method) + " with " + row.arguments);
        // One capture per row, so that a report from an earlier refusal cannot count for this one.
        ReportCapture capture;
        BitStream stream;
        const bool packed = net::packRpcForEntity(*sender.entity, row.method, stream, args(row.arguments),
                                                  sender.scripts[0]);
        EXPECT_EQ(packed, row.packs);
        EXPECT_EQ(capture.messages().empty(), row.packs) << "a refusal is reported, a pack is not";
        if (!packed) continue;
        if (row.bits >= 0) {
            EXPECT_EQ(int32_t(stream.GetNumberOfBitsUsed()), row.bits);
        }
        // The stream is read from its start, where the packing began, and by a different entity,
        // so the values can only come through the bits.
        net::invokeRpcOnEntity(*receiver.entity, row.method, stream, kSender, kRemoteTime,
                               NetworkViewId::makeAllocated(9), 0);
        EXPECT_EQ(takeLog(), row.received);
    }
    destroyEntityHierarchy(sender.entity);
    destroyEntityHierarchy(receiver.entity);
}

TEST_F(RpcArgumentTest, ThreeFloatsTravelAsTheirCountThenTheirRawBytes) {
    Scripted sender = scripted({"Caller"});
    BitStream stream;
    ASSERT_TRUE(net::packRpcForEntity(*sender.entity, "TakeFloats", stream, args("floats"), sender.scripts[0]));
    // The count is in network order, but the floats are copied as they lie in memory, so the
    // expected bytes after the first four follow the byte order of the machine.
    std::vector<uint8_t> expected = {0, 0, 0, 3};
    for (float value : {1.0f, 2.0f, 3.0f}) {
        uint8_t bytes[4];
        std::memcpy(bytes, &value, 4);
        expected.insert(expected.end(), bytes, bytes + 4);
    }
    EXPECT_EQ(std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed()), expected);
    destroyEntityHierarchy(sender.entity);
}

TEST_F(RpcArgumentTest, ALongStringIsReportedAndSentCutAtTheLimit) {
    Scripted sender = scripted({"Caller"});
    Scripted receiver = scripted({"Caller"});
    ReportCapture capture;
    BitStream stream;
    // Too long a string is not a refusal: packing still succeeds and the text arrives with 4095
    // characters.
    ASSERT_TRUE(net::packRpcForEntity(*sender.entity, "TakeString", stream, args("long string"), sender.scripts[0]));
    EXPECT_TRUE(capture.contains("cut"));
    net::invokeRpcOnEntity(*receiver.entity, "TakeString", stream, kSender, kRemoteTime, NetworkViewId{}, 0);
    EXPECT_EQ(takeLog(), "string 4095 ;");
    destroyEntityHierarchy(sender.entity);
    destroyEntityHierarchy(receiver.entity);
}

TEST_F(RpcArgumentTest, TheFirstComponentPacksAndRunsTheSecondOnlyChecksAndRunsWhenTheFirstFails) {
    Scripted sender = scripted({"First", "Second"});
    ReportCapture capture;
    BitStream stream;
    ASSERT_TRUE(net::packRpcForEntity(*sender.entity, "Shared", stream, args("int"), sender.scripts[0]));
    // Second has the method too but only checks the arguments; had it packed them as well, there
    // would be 64 bits.
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), 32u) << "packed once";
    BitStream refused;
    EXPECT_FALSE(net::packRpcForEntity(*sender.entity, "Shared", refused, args("float"), sender.scripts[0]));

    Scripted receiver = scripted({"First", "Second"});
    net::invokeRpcOnEntity(*receiver.entity, "Shared", stream, kSender, kRemoteTime, NetworkViewId{}, 0);
    EXPECT_EQ(takeLog(), "first 7;");
    setFirstFails(true);
    // The first invocation moved the read position past the 32 bits; without the reset the second
    // would find nothing left to read.
    stream.ResetReadPointer();
    net::invokeRpcOnEntity(*receiver.entity, "Shared", stream, kSender, kRemoteTime, NetworkViewId{}, 0);
    // First has read the 7 by the time it throws, so Second can only get it if the invocation goes
    // back to the start of the arguments.
    EXPECT_EQ(takeLog(), "second 7;") << "the same arguments, read again";
    EXPECT_TRUE(capture.contains("first fails")) << "the exception is logged";
    setFirstFails(false);
    destroyEntityHierarchy(sender.entity);
    destroyEntityHierarchy(receiver.entity);
}

TEST_F(RpcArgumentTest, ReceivedArgumentsThatDoNotReadCreateAndRunNothing) {
    struct Row {
        const char* name;
        const char* method;
        std::string bits;
    };
    // The count 0xFFFFFFFF reads as -1. A count of 1 << 30 floats of 4 bytes needs 2^32 bytes,
    // which wraps to 0 in 32 bits, so such a product cannot serve to check it. A count of 2 needs
    // 8 bytes where 4 are left.
    const Row rows[] = {
        {"a truncated int", "TakeInt", Bits().number(7, 16).text()},
        {"a negative count", "TakeFloats", Bits().number(0xFFFFFFFFu, 32).text()},
        {"a count beyond the bytes left", "TakeFloats", Bits().number(1u << 30, 32).number(0, 32).text()},
        {"a count one element too many", "TakeFloats", Bits().number(2, 32).number(0, 32).text()},
        {"an array of strings", "TakeStrings", Bits().number(1, 32).number(0, 32).number(0, 32).text()},
        {"no string", "TakeString", ""},
    };
    Scripted receiver = scripted({"Caller"});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReportCapture capture;
        std::vector<uint8_t> bytes = bytesOf(row.bits);
        BitStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
        // invokeRpc is called directly for its own answer: false tells a failed read apart from a
        // method that ran and logged nothing.
        ASSERT_FALSE(net::invokeRpc(*receiver.scripts[0], [&] {
            ScriptMethodRef method;
            net::findRpcMethod(row.method, receiver.scripts[0], nullptr, &method);
            return method;
        }(), stream, kSender, kRemoteTime, NetworkViewId{}, 0));
        EXPECT_EQ(takeLog(), "");
        EXPECT_FALSE(capture.messages().empty());
    }
    destroyEntityHierarchy(receiver.entity);
}

TEST_F(RpcArgumentTest, FindingTheMethodAnswersPerComponent) {
    Scripted entity = scripted({"Caller"});
    ReportCapture capture;
    ScriptMethodRef method;
    // The answers are 1 for a method that can be called, 0 for one the component lacks and -1 for
    // a refusal; only -1 comes with a report here, so the two refusals below account for the 2
    // messages.
    EXPECT_EQ(net::findRpcMethod("TakeInt", entity.scripts[0], nullptr, &method), 1);
    EXPECT_FALSE(method.empty());
    EXPECT_EQ(net::findRpcMethod("Missing", entity.scripts[0], nullptr, &method), 0) << "not there, no report";
    EXPECT_TRUE(capture.messages().empty());
    EXPECT_EQ(net::findRpcMethod("NotMarked", entity.scripts[0], nullptr, &method), -1);
    EXPECT_EQ(net::findRpcMethod("TakeInt", entity.entity, nullptr, &method), -1)
        << "not a script component";
    EXPECT_EQ(capture.messages().size(), 2u);
    destroyEntityHierarchy(entity.entity);
}

TEST(RpcArgumentArenaTest, ARequestThatDoesNotFitLandsAtTheStartOfANewBlock) {
    // With blocks of 16 bytes, the first request takes bytes 0 to 13 and leaves 2, so the 4-byte
    // one opens a second block at offset 0.
    RpcArgumentArena arena(16, kMemDefault);
    auto* first = static_cast<uint8_t*>(arena.allocate(14, 1));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u) << "blocks start 16-aligned";
    auto* second = static_cast<uint8_t*>(arena.allocate(4, 4));
    EXPECT_EQ(arena.blockCount(), 2);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 16, 0u) << "at the new block's start";
    auto* third = static_cast<uint8_t*>(arena.allocate(1, 1));
    EXPECT_EQ(third, second + 4);
    // The block is used up to offset 5; the next multiple of 4 is 8, so three bytes are skipped.
    auto* fourth = static_cast<uint8_t*>(arena.allocate(4, 4));
    EXPECT_EQ(fourth, second + 8) << "padded to its alignment within the block";
    auto* large = static_cast<uint8_t*>(arena.allocate(40, 4));
    EXPECT_EQ(arena.blockCount(), 3) << "a request above the block size gets a block of its size";
    // The write covers the whole request, which needs the block to be at least 40 bytes long.
    std::memset(large, 1, 40);
    // All blocks go at once; the pointers taken above are dead from here on.
    arena.release();
    EXPECT_EQ(arena.blockCount(), 0);
}

}  // namespace
}  // namespace engine::test
