#pragma once
// A connection tester server on loopback for the tester's tests: it accepts
// connections, answers a connect-back request (kIdTesterConnectBack) by
// connecting from its own socket to the given port of the sender's address,
// or with kIdTesterAnswer, or not at all, and answers a NAT-type detection
// request with the byte the test chose.
//
// Threads: `service` on the test's thread; the peer has its own network thread.

#include "net/peer/BitStream.h"
#include "net/peer/NatTypeDetectionClient.h"
#include "net/peer/Peer.h"
#include "net/support/LoopbackServer.h"

namespace engine::test {

class FakeConnectionTester : public LoopbackServer {
public:
    enum class ConnectBack { connect, answer, silent };

    void setConnectBack(ConnectBack mode) { mode_ = mode; }
    void setNatType(uint8_t answer) { natType_ = answer; }

    int connects = 0;
    int connectBackRequests = 0;
    int32_t lastRequestedPort = -1;
    int natTypeRequests = 0;


private:
    void handle(const net::Packet& packet) override {
        if (packet.length == 0) return;
        switch (packet.data[0]) {
            case net::kIdNewIncomingConnection: ++connects; return;
            case net::kIdTesterConnectBack: {
                net::BitStream in(packet.data, packet.length, false);
                in.IgnoreBits(8);
                int32_t port = 0;
                if (!in.Read(port)) return;
                ++connectBackRequests;
                lastRequestedPort = port;
                if (mode_ == ConnectBack::connect) {
                    peer_.connect(packet.systemAddress.toString(false).c_str(), static_cast<uint16_t>(port), nullptr, 0);
                } else if (mode_ == ConnectBack::answer) {
                    const uint8_t answer = net::kIdTesterAnswer;
                    peer_.send(&answer, 1, net::kHighPriority, net::kReliableOrdered, 0, packet.systemAddress, false);
                }
                return;
            }
            case net::kIdNatTypeDetectionRequest: {
                ++natTypeRequests;
                net::BitStream answer;
                net::NatTypeDetectionClient::writeAnswer(answer, natType_);
                peer_.send(&answer, net::kHighPriority, net::kReliableOrdered, 0, packet.systemAddress, false);
                return;
            }
            default: return;
        }
    }

    ConnectBack mode_ = ConnectBack::connect;
    uint8_t natType_ = 0;
};

}  // namespace engine::test
