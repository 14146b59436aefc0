#pragma once
// The connection tester: whether this machine can be reached from outside,
// found out with a connection tester server on a peer of the tester's own.
// With a public address and a running game server it asks the tester server
// to connect back to the server's port (the answer is that connection on the
// session peer, or message kIdTesterAnswer); without one, or when asked to, it
// lets the NAT-type detection classify the translation in front of the
// machine. The session manager creates it on first use and advances it once
// per frame; its result is one of the codes below.
//
//   -2  error: the peer did not start, the connection to the tester server
//       failed, was refused or lost, an unexpected detection answer, no answer
//       within kTestTimeoutSeconds; repeated for kErrorHoldSeconds
//   -1  undetermined: no test yet, or one is running
//    2  the tester server reached the game server, or no translation (NAT type 0)
//    3  the tester server answered kIdTesterAnswer
//    4  a public address, but no game server runs
//    5, 6, 7, 8  NAT types 3, 4, 1, 2
//
// Packets of the tester's peer count only from the tester server's address.
//
// Threads: the main thread; the tester's peer runs its own network thread.

#include <cstdint>

#include "net/peer/NatTypeDetectionClient.h"
#include "net/peer/Peer.h"
#include "net/session/ReachLinks.h"

namespace engine::net {

class NetSessionManager;

class ConnectionTester : public SessionConnectionTester {
public:
    static constexpr int64_t kTestTimeoutSeconds = 60;
    static constexpr int64_t kErrorHoldSeconds = 60;
    enum Phase : int32_t { idle = 0, detectingNatType = 1, reachability = 2 };

    struct Settings {
        int32_t connectAttempts = 12;
        int32_t attemptIntervalMs = 500;
    };
    ConnectionTester(NetSessionManager& manager, const Settings& settings);
    ~ConnectionTester() override;
    ConnectionTester(const ConnectionTester&) = delete;
    ConnectionTester& operator=(const ConnectionTester&) = delete;

    int32_t run(bool forceNatTest) override;
    int32_t update() override;
    void markReachable() override;
    void setServer(const SystemAddress& address) override;
    // Ends the test with `code`: idle, the peer shut down.
    void finish(int32_t code);
    // One packet of the tester's peer (what `update` does with each).
    void handlePacket(const Packet& packet);

    int32_t status() const { return status_; }
    int32_t phase() const { return phase_; }
    const SystemAddress& testerAddress() const { return testerAddress_; }
    Peer& peer() { return peer_; }

    // The request to connect back, from its id byte on.
    static void writeConnectBackRequest(BitStream& out, int32_t port);
    // The code of a NAT-type answer byte; -2 for one out of range.
    static int32_t codeForNatType(uint8_t natType);

private:
    int32_t fail(const char* why);
    bool connectToServer();
    void sendTestRequest();

    NetSessionManager& manager_;
    int32_t status_ = kTestUndetermined;
    int32_t phase_ = idle;
    Peer peer_;
    NatTypeDetectionClient natTypeDetector_;
    SystemAddress testerAddress_;
    int64_t lastTestTime_ = 0;
};

// Lets the session manager create testers (with these peer settings).
void installConnectionTester(const ConnectionTester::Settings& settings = {});

}  // namespace engine::net
