/*
 * Runs the connection test of a NetSessionManager against a fake tester server in the same
 * process. A call to testConnection either answers at once or starts a test, and then step()
 * alternates between the session and the server until getLastTestResult() holds the expected code.
 * The fixture installs a factory that remembers the tester it made, so tests can also look at its
 * phase, status and peer. Waiting periods are crossed by moving fakeNow() forward. The last test
 * skips the network and hands packets straight to a tester of its own.
 */
#include "net/reach/ConnectionTester.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/AppClasses.h"
#include "app/input/InputAxisManager.h"
#include "net/NetClasses.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "net/peer/BitStream.h"
#include "net/reach/ReachTestSupport.h"
#include "net/support/FakeConnectionTester.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using namespace engine::net;

// The tester the manager made last: the factory below records it.
ConnectionTester*& lastMadeTester() {
    // The pointer owns nothing. It is good only while the manager that received the tester still
    // keeps it.
    static ConnectionTester* tester = nullptr;
    return tester;
}

std::unique_ptr<SessionConnectionTester> makeRecordedTester(NetSessionManager& manager) {
    auto tester = std::make_unique<ConnectionTester>(manager, ConnectionTester::Settings{4, 100});
    // Recorded before the return hands ownership to the manager.
    lastMadeTester() = tester.get();
    return tester;
}

// Gives each test a running fake server and a session pointed at it. The tester does not exist yet
// after SetUp; the first testConnection call makes it.
class TesterTest : public ReachTest {
protected:
    void SetUp() override {
        ReachTest::SetUp();
        ASSERT_TRUE(server.started());
        setConnectionTesterFactory(&makeRecordedTester);
        session.setTesterAddress(server.address());
    }
    // The factory is global, so it is removed here to keep it from reaching the next test. The
    // recorded pointer is cleared as well, because the session and its tester go away with the
    // fixture.
    void TearDown() override {
        setConnectionTesterFactory(nullptr);
        lastMadeTester() = nullptr;
        ReachTest::TearDown();
    }
    void step() {
        session.update(seconds());
        server.service();
    }
    // Returns false if the pumping ends without the wanted code. Callers assert on it, since their
    // later checks only mean something once the test has finished.
    bool pumpToResult(int32_t wanted) {
        return pumpUntil([this] { step(); }, [&] { return session.getLastTestResult() == wanted; });
    }
    // Dereferences without a check, so call it only after testConnection has made a tester through
    // the recording factory.
    ConnectionTester& tester() { return *lastMadeTester(); }

    // Declared before the session and therefore destroyed after it, so the server is still there
    // while the session closes.
    FakeConnectionTester server;
    NetSessionManager session{shortSettings()};
};

TEST_F(TesterTest, TheInstalledFactoryMakesTheTesterOnFirstUse) {
    ReportCapture quiet;
    NetSessionManager manager(shortSettings());
    // Takes away the fixture's factory, so the manager has no way to make a tester and must report
    // an error, not fail on a null one.
    setConnectionTesterFactory(nullptr);
    EXPECT_EQ(manager.testConnection(false, false), kTestError) << "no tester library installed";
    // This replaces the recording factory, so tester() cannot be used in this test. The error from
    // the call above is not held: the same call now makes a tester and gives 4.
    installConnectionTester(ConnectionTester::Settings{4, 100});
    EXPECT_FALSE(manager.hasTester());
    setPublicAddressSource([] { return true; });
    EXPECT_EQ(manager.testConnection(false, false), 4);
    EXPECT_TRUE(manager.hasTester());
}

TEST_F(TesterTest, AServerWithAPublicAddressIsReachedOrAnswered) {
    setPublicAddressSource([] { return true; });
    struct Row {
        const char* name;
        FakeConnectionTester::ConnectBack mode;
        int32_t result;
    };
    const Row rows[] = {
        {"the tester server connects back", FakeConnectionTester::ConnectBack::connect, 2},
        {"the tester server answers", FakeConnectionTester::ConnectBack::answer, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReportCapture quiet;
        ASSERT_EQ(session.initializeServer(8, 0, false), 0);
        server.setConnectBack(row.mode);
        // The second argument forces a new test. Without it the second row would just get the
        // first row's 2 back.
        EXPECT_EQ(session.testConnection(false, true), kTestUndetermined);
        EXPECT_EQ(tester().phase(), ConnectionTester::reachability);
        ASSERT_TRUE(pumpToResult(row.result));
        EXPECT_EQ(server.lastRequestedPort, session.getListenPort()) << "the session peer's own port";
        // With a public address the NAT type does not matter, so the tester goes straight to
        // reachability.
        EXPECT_EQ(server.natTypeRequests, 0);
        EXPECT_EQ(tester().phase(), ConnectionTester::idle);
        EXPECT_FALSE(tester().peer().isActive()) << "the tester's peer is shut down";
        // Closes the server so that the next row can initialize it again on the same session.
        session.disconnect(0, true);
    }
}

TEST_F(TesterTest, APublicAddressWithoutAServerAnswersFourAtOnce) {
    ReportCapture quiet;
    setPublicAddressSource([] { return true; });
    EXPECT_EQ(session.testConnection(false, false), 4);
    // The answer is already known; the pumping only gives an unwanted connection time to show
    // itself.
    pumpFor([this] { step(); }, 300000);
    EXPECT_EQ(server.connects, 0) << "nobody was asked";
    EXPECT_EQ(session.getLastTestResult(), 4);
}

TEST_F(TesterTest, NatTypeAnswersGiveTheirCodes) {
    struct Row {
        bool publicAddress;  // with the NAT test forced
        uint8_t answer;
        int32_t result;
    };
    // Answers 0 to 4 each have a result code, and anything above, such as 5 or 255, is an error.
    // In the last row the address is public, yet the forced NAT test still asks for the type and
    // does not try reachability.
    const Row rows[] = {
        {false, 0, 2}, {false, 1, 7}, {false, 2, 8}, {false, 3, 5}, {false, 4, 6},
        {false, 5, kTestError}, {false, 255, kTestError}, {true, 3, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "answer " << int(row.answer) << (row.publicAddress ? ", forced" : ""));
        ReportCapture quiet;
        fakeNow() += 100;  // past any error's hold
        setPublicAddressSource([&] { return row.publicAddress; });
        // Setting the address clears the last result. Otherwise the row for 255 would be satisfied
        // at once by the error left from the row for 5.
        session.setTesterAddress(server.address());
        server.setNatType(row.answer);
        // The server's counter runs on through the rows, so each row compares against its own
        // starting value.
        const int before = server.natTypeRequests;
        EXPECT_EQ(session.testConnection(row.publicAddress, true), kTestUndetermined);
        EXPECT_EQ(tester().phase(), ConnectionTester::detectingNatType);
        ASSERT_TRUE(pumpToResult(row.result));
        EXPECT_EQ(server.natTypeRequests, before + 1);
        EXPECT_EQ(server.connectBackRequests, 0);
        EXPECT_FALSE(tester().peer().isActive());
    }
}

TEST_F(TesterTest, TheLastResultIsKeptUntilANewTestIsForced) {
    ReportCapture quiet;
    server.setNatType(1);
    session.testConnection(false, false);
    ASSERT_TRUE(pumpToResult(7));
    EXPECT_EQ(session.testConnection(false, false), 7);
    // Forcing the NAT test alone does not start a new test once there is a result; only the second
    // argument does.
    EXPECT_EQ(session.testConnection(true, false), 7);
    pumpFor([this] { step(); }, 200000);
    EXPECT_EQ(server.natTypeRequests, 1) << "no new test";
    server.setNatType(2);
    EXPECT_EQ(session.testConnection(false, true), kTestUndetermined);
    ASSERT_TRUE(pumpToResult(8));
    EXPECT_EQ(server.natTypeRequests, 2);
}

TEST_F(TesterTest, AnErrorIsRepeatedForSixtySeconds) {
    ReportCapture quiet;
    // 9 is outside the known NAT types, so this test and the one repeated below both end in an
    // error.
    server.setNatType(9);
    session.testConnection(false, false);
    ASSERT_TRUE(pumpToResult(kTestError));
    struct Row {
        int64_t advance;
        int32_t result;
        int requests;
    };
    // The advances add up to 30, 60 and 61 seconds after the error. The hold still applies at
    // exactly 60, and the first request after it goes out at 61, even though all three calls force
    // a new test.
    const Row rows[] = {{30, kTestError, 1}, {30, kTestError, 1}, {1, kTestUndetermined, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.advance);
        fakeNow() += row.advance;
        EXPECT_EQ(session.testConnection(false, true), row.result);
        pumpUntil([this] { step(); }, [&] { return server.natTypeRequests == row.requests; }, 1000000);
        EXPECT_EQ(server.natTypeRequests, row.requests);
        if (row.result == kTestUndetermined) {
            // The new test gets the same bad answer. Waiting for it leaves no test running when
            // the fixture is torn down.
            ASSERT_TRUE(pumpToResult(kTestError));
        }
    }
}

// Before the mend a time-out gave -2 for one frame and -1 again after it, with
// the tester's peer still up, so the next call started a new test at once.
TEST_F(TesterTest, ATimeOutHoldsTheErrorAndShutsThePeerDown) {
    ReportCapture quiet;
    setPublicAddressSource([] { return true; });
    ASSERT_EQ(session.initializeServer(8, 0, false), 0);
    // The server takes the request and never reacts, so only the time-out can end this test.
    server.setConnectBack(FakeConnectionTester::ConnectBack::silent);
    EXPECT_EQ(session.testConnection(false, false), kTestUndetermined);
    // The clock moves only after the request has arrived, so that the time-out falls in the wait
    // for the server and not in the connection attempt.
    ASSERT_TRUE(pumpUntil([this] { step(); }, [&] { return server.connectBackRequests == 1; }));
    fakeNow() += 61;
    session.update(seconds());
    EXPECT_EQ(session.getLastTestResult(), kTestError);
    session.update(seconds());
    EXPECT_EQ(session.getLastTestResult(), kTestError) << "not -1 on the next frame";
    EXPECT_EQ(tester().status(), kTestError);
    EXPECT_FALSE(tester().peer().isActive());
    EXPECT_EQ(session.testConnection(false, false), kTestError) << "the last result";
    EXPECT_EQ(session.testConnection(false, true), kTestError) << "held for 60 s from the time-out";
    // Neither of the two calls during the hold reached the server.
    EXPECT_EQ(server.connects, 1);
    fakeNow() += 61;
    EXPECT_EQ(session.testConnection(false, true), kTestUndetermined) << "a new test after the hold";
}

TEST_F(TesterTest, SettingTheTesterAddressStartsOver) {
    ReportCapture quiet;
    server.setNatType(3);
    session.testConnection(false, false);
    ASSERT_TRUE(pumpToResult(5));
    // The address is the same as before, which shows that the reset comes from the call itself and
    // not from a changed value.
    session.setTesterAddress(server.address());
    EXPECT_EQ(session.getLastTestResult(), kTestUndetermined);
    EXPECT_EQ(tester().status(), kTestUndetermined);
    EXPECT_EQ(tester().phase(), ConnectionTester::idle);
    EXPECT_EQ(tester().testerAddress(), server.address());
}

TEST_F(TesterTest, AConnectionFromTheTesterWithoutATesterIsIgnored) {
    ReportCapture quiet;
    NetSessionManager plain(shortSettings());
    setConnectionTesterFactory(nullptr);
    plain.setTesterAddress(server.address());
    EXPECT_FALSE(plain.hasTester());
    // A minimal packet built by hand. Its data points at a local array, so it must not be given to
    // a peer to deallocate.
    uint8_t bytes[] = {kIdNewIncomingConnection};
    Packet packet;
    packet.data = bytes;
    packet.length = 1;
    packet.systemAddress = server.address();
    // The sender matches the tester's address, but there is no tester to pass the packet to. It
    // has to be dropped without touching one.
    plain.dispatchPacket(packet);
    EXPECT_EQ(plain.getLastTestResult(), kTestUndetermined);
}

TEST_F(TesterTest, TheQuitStepDropsTheTester) {
    ReportCapture quiet;
    prepareNetClasses();
    // Installed again after prepareNetClasses, so that the recording factory is in force whatever
    // that call set up.
    setConnectionTesterFactory(&makeRecordedTester);
    auto* input = static_cast<InputAxisManager*>(
        createObjectOfClass(InputAxisManager::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    setGlobalManager(kInputAxisManagerSlot, input);
    server.setNatType(0);
    session.testConnection(false, false);
    ASSERT_TRUE(pumpToResult(2));
    input->quitFlags[0] = 1;
    static_cast<GlobalManagerBase&>(session).onApplicationQuit();
    // The tester is destroyed at this point and the recorded pointer refers to nothing, so
    // tester() must not be called from here on.
    EXPECT_FALSE(session.hasTester());
    EXPECT_EQ(session.getLastTestResult(), kTestUndetermined);
    // The address is back to its default as well: it has the standard port, not the one of the
    // fake server.
    EXPECT_EQ(session.getTesterAddress().port, NetSessionManager::kTesterPort);
    // The slot is emptied first, so that it does not refer to the object while that is destroyed.
    setGlobalManager(kInputAxisManagerSlot, nullptr);
    destroyObject(input);
}

// The tester's packets, hand-written, each through a fresh tester in phase 1.
TEST_F(TesterTest, TesterPacketsByHand) {
    SystemAddress stranger = server.address();
    // Same host, next port: the sender check has to compare the port too, not just the host.
    stranger.port = static_cast<uint16_t>(stranger.port + 1);
    using Bytes = std::vector<uint8_t>;
    struct Row {
        const char* name;
        Bytes bytes;
        bool fromTheServer;
        int32_t status;
    };
    // A NAT answer that lacks its type byte must become an error and not a read past the end of
    // the packet. An unknown id and a known id from the wrong sender both leave the test running.
    const Row rows[] = {
        {"answer 254", {kIdTesterAnswer}, true, 3},
        {"NAT type 2", {kIdNatTypeDetectionResult, 2}, true, 8},
        {"NAT type 5", {kIdNatTypeDetectionResult, 5}, true, kTestError},
        {"NAT answer without its byte", {kIdNatTypeDetectionResult}, true, kTestError},
        {"failed", {kIdConnectionAttemptFailed}, true, kTestError},
        {"full", {kIdNoFreeIncomingConnections}, true, kTestError},
        {"lost", {kIdConnectionLost}, true, kTestError},
        {"another id", {77}, true, kTestUndetermined},
        {"answer 254 from a stranger", {kIdTesterAnswer}, false, kTestUndetermined},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReportCapture quiet;
        NetSessionManager manager(shortSettings());
        manager.setTesterAddress(server.address());
        ConnectionTester own(manager, ConnectionTester::Settings{4, 100});
        ASSERT_EQ(own.run(true), kTestUndetermined);
        // Copied because the packet wants writable bytes and the rows are const.
        Bytes bytes = row.bytes;
        Packet packet;
        packet.data = bytes.data();
        packet.length = static_cast<uint32_t>(bytes.size());
        packet.systemAddress = row.fromTheServer ? server.address() : stranger;
        own.handlePacket(packet);
        EXPECT_EQ(own.status(), row.status);
    }

    BitStream request;
    ConnectionTester::writeConnectBackRequest(request, 12345);
    // 12345 is 0x3039, written after the id as four bytes with the highest first: 0x30 * 256 +
    // 0x39 = 12288 + 57.
    const Bytes expected{kIdTesterConnectBack, 0x00, 0x00, 0x30, 0x39};
    EXPECT_EQ(Bytes(request.GetData(), request.GetData() + request.GetNumberOfBytesUsed()), expected);
}

}  // namespace
}  // namespace engine::test
