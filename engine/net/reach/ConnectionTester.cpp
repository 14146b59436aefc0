/*
 * Runs one connection test at a time as a small state machine over the tester's own peer. run
 * starts the peer if needed, asks for a connection and sets phase_; update then feeds the received
 * packets to handlePacket, where an accepted connection leads to sendTestRequest and an answer or
 * a failure leads to finish. finish stores the result in status_ and returns phase_ to idle, and
 * update repeats that result until another test starts. A started test makes no progress unless
 * update is called.
 */
#include "net/reach/ConnectionTester.h"

#include <memory>

#include "net/reach/ReachSources.h"
#include "net/session/NetSessionManager.h"
#include "net/sockets/AddressHelpers.h"

namespace engine::net {

namespace {

// Nothing leaves the machine for the default host unless a project sets it.
constexpr const char kDefaultTesterHost[] = "tester.invalid";
constexpr uint32_t kShutdownNoticeMs = 200;

// The factory is a plain function pointer and carries no data, so the settings wait here until
// createTester reads them.
ConnectionTester::Settings gSettings;

std::unique_ptr<SessionConnectionTester> createTester(NetSessionManager& manager) {
    return std::make_unique<ConnectionTester>(manager, gSettings);
}

}  // namespace

// The settings are read when a tester is created, so they have to be installed before the session
// manager first needs one.
void installConnectionTester(const ConnectionTester::Settings& settings) {
    gSettings = settings;
    setConnectionTesterFactory(&createTester);
}

ConnectionTester::ConnectionTester(NetSessionManager& manager, const Settings& settings)
    : manager_(manager), peer_(settings.connectAttempts, settings.attemptIntervalMs) {
    testerAddress_ = manager.getTesterAddress();
    // A zero address from the manager counts as none set, and the default host takes its place.
    if (testerAddress_.binaryAddress == 0)
        setAddressFromHost(testerAddress_, kDefaultTesterHost, "The connection tester server's host does not resolve");
    peer_.attachPlugin(&natTypeDetector_);
}

ConnectionTester::~ConnectionTester() {
    // natTypeDetector_ is declared after peer_ and so is destroyed before it; without this call
    // the peer would be left with a plugin that is gone.
    peer_.detachPlugin(&natTypeDetector_);
    if (peer_.isActive()) peer_.shutdown(0);
}

// The id byte goes first and the 32-bit port after it; the order is part of the message.
void ConnectionTester::writeConnectBackRequest(BitStream& out, int32_t port) {
    out.Write(kIdTesterConnectBack);
    out.Write(port);
}

// The answer byte is the index: type 1 gives 7 and type 3 gives 5. Type 5 lies past the table and
// gives kTestError.
int32_t ConnectionTester::codeForNatType(uint8_t natType) {
    static constexpr int32_t kCodes[] = {2, 7, 8, 5, 6};
    return natType < sizeof kCodes / sizeof kCodes[0] ? kCodes[natType] : kTestError;
}

// Shutting the peer down also drops the connection to the tester server, so the next run starts
// the peer and connects anew.
void ConnectionTester::finish(int32_t code) {
    status_ = code;
    phase_ = idle;
    if (peer_.isActive()) peer_.shutdown(kShutdownNoticeMs, 0);
}

void ConnectionTester::markReachable() { finish(2); }

// Drops a running test together with any earlier result, a held error included, so the next run
// tests the new server at once. Packets still arriving from the old one fail the address check in
// handlePacket.
void ConnectionTester::setServer(const SystemAddress& address) {
    testerAddress_ = address;
    status_ = kTestUndetermined;
    phase_ = idle;
    if (peer_.isActive()) peer_.shutdown(kShutdownNoticeMs, 0);
}

int32_t ConnectionTester::fail(const char* why) {
    manager_.networkLogError("The connection test failed: %s (%s)", why, testerAddress_.toString().c_str());
    finish(kTestError);
    return kTestError;
}

// True means only that the request is under way; whether the server accepts it arrives later as a
// packet.
bool ConnectionTester::connectToServer() {
    const std::string host = testerAddress_.toString(false);
    return peer_.connect(host.c_str(), testerAddress_.port, nullptr, 0);
}

int32_t ConnectionTester::run(bool forceNatTest) {
    const int64_t now = calendarSeconds();
    if (status_ == kTestError) {
        // The hold counts from lastTestTime_: 60 seconds after it the error is still returned, and
        // at 61 a new test may start.
        if (now - lastTestTime_ <= kErrorHoldSeconds) return kTestError;
        lastTestTime_ = now;
        status_ = kTestUndetermined;
    }
    // A running test is left alone, so calling this every frame is harmless, and forceNatTest has
    // no effect until that test ends.
    if (phase_ > idle) return kTestUndetermined;
    if (!peer_.isActive()) {
        SocketDescriptor socket;
        if (!peer_.startup(2, 1, &socket, 1, -99999)) return fail("the tester's peer did not start");
    }
    lastTestTime_ = now;
    if (machineHasPublicAddress() && !forceNatTest) {
        manager_.networkLogInfo("This machine has a public address");
        // Without a game server there is nothing to connect back to, so the result is known
        // without asking the tester server.
        if (!manager_.isServer()) {
            finish(4);
            return 4;
        }
        if (!connectToServer()) return fail("the connection request could not be sent");
        phase_ = reachability;
        status_ = kTestUndetermined;
        return kTestUndetermined;
    }
    const bool connected = peer_.getConnectionState(testerAddress_) == ConnectionState::connected;
    if (!connected) {
        manager_.networkLogInfo("Testing the NAT type with %s", testerAddress_.toString().c_str());
        if (!connectToServer()) return fail("the connection request could not be sent");
    }
    // Set before sendTestRequest is called, which chooses its request by the phase and does
    // nothing when idle.
    phase_ = detectingNatType;
    status_ = kTestUndetermined;
    // Already connected: no acceptance follows, so the detection starts now.
    if (connected) sendTestRequest();
    return kTestUndetermined;
}

int32_t ConnectionTester::update() {
    const int64_t now = calendarSeconds();
    // Without resetting the time, the hold would be over as soon as it began: more than 60 seconds
    // have passed since the start, and run holds an error for only 60.
    if (phase_ > idle && now - lastTestTime_ > kTestTimeoutSeconds) {
        manager_.networkLogError("The connection test timed out after %lld seconds",
                                 static_cast<long long>(kTestTimeoutSeconds));
        // An error like any other: held from now on, and the peer goes down.
        lastTestTime_ = now;
        finish(kTestError);
        return kTestError;
    }
    // With no test running, this returns the last result without touching the peer.
    if (!peer_.isActive() || phase_ == idle) return status_;
    while (Packet* packet = peer_.receive()) {
        handlePacket(*packet);
        peer_.deallocatePacket(packet);
        // The packet just handled may have ended the test and shut the peer down, so reading stops
        // there.
        if (!peer_.isActive()) break;
    }
    return status_;
}

void ConnectionTester::handlePacket(const Packet& packet) {
    // An empty packet has no id byte to read.
    if (packet.length == 0) return;
    const std::string from = packet.systemAddress.toString();
    const uint8_t id = packet.data[0];
    // Packets from other addresses are only logged, so they cannot end or decide the test.
    if (packet.systemAddress != testerAddress_) {
        manager_.networkLogInfo("The connection tester ignored message %u from %s", id, from.c_str());
        return;
    }
    switch (id) {
        case kIdConnectionAccepted: sendTestRequest(); return;
        // An existing connection serves as well as a new one, so the test goes on as after an
        // acceptance.
        case kIdAlreadyConnected:
            manager_.networkLogInfo("Already connected to the tester server %s", from.c_str());
            sendTestRequest();
            return;
        case kIdConnectionAttemptFailed:
            manager_.networkLogInfo("Could not connect to the tester server %s", from.c_str());
            finish(kTestError);
            return;
        case kIdNoFreeIncomingConnections:
        case kIdConnectionLost:
            manager_.networkLogError("The tester server %s: %s", from.c_str(), peerMessageName(id));
            finish(kTestError);
            return;
        case kIdDisconnectionNotification:
        case kIdConnectionBanned:
            manager_.networkLogInfo("The tester server %s: %s", from.c_str(), peerMessageName(id));
            finish(kTestError);
            return;
        case kIdNatTypeDetectionResult: {
            // The result is the byte after the id, so a packet of one byte has none to read.
            if (packet.length < 2) {
                manager_.networkLogError("A NAT-type answer without its result from %s", from.c_str());
                finish(kTestError);
                return;
            }
            const int32_t code = codeForNatType(packet.data[1]);
            // An unknown type is logged here, but still ends the test below with kTestError as its
            // code.
            if (code == kTestError) manager_.networkLogError("An unknown NAT type %u from %s", packet.data[1], from.c_str());
            finish(code);
            return;
        }
        case kIdTesterAnswer: finish(3); return;
        // Other messages are logged and leave the test running; if no answer follows, the timeout
        // in update ends it.
        default: manager_.networkLogInfo("Message %u from the tester server %s", id, from.c_str()); return;
    }
}

void ConnectionTester::sendTestRequest() {
    if (phase_ == detectingNatType) {
        manager_.networkLogInfo("Detecting the NAT type");
        natTypeDetector_.detectNatType(testerAddress_);
        return;
    }
    // An acceptance that arrives when no test is running asks for nothing.
    if (phase_ != reachability) return;
    // The port is that of the session's peer, where the game server listens, not of the tester's
    // own; it is 0 while that peer is inactive.
    const int32_t port = manager_.peer().isActive() ? manager_.peer().getInternalId().port : 0;
    BitStream request;
    writeConnectBackRequest(request, port);
    peer_.send(&request, kHighPriority, kReliable, 0, testerAddress_, false);
    manager_.networkLogInfo("Asked the tester server to connect back to port %d", port);
}

}  // namespace engine::net
