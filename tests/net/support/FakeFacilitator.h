#pragma once
// A punch-through facilitator on loopback for the session tests: it accepts
// connections and answers every punch-through request with the outcome the
// test chose, naming the target the test gave it.
//
// Threads: `service` on the test's thread; the peer has its own network thread.

#include <cstring>
#include <vector>

#include "net/peer/BitStream.h"
#include "net/peer/NatPunchthroughClient.h"
#include "net/peer/Peer.h"

namespace engine::test {

class FakeFacilitator {
public:
    FakeFacilitator() : peer_(4, 100) {
        net::SocketDescriptor socket;
        std::strcpy(socket.hostAddress, "127.0.0.1");
        started_ = peer_.startup(8, 1, &socket, 1);
        peer_.setMaximumIncomingConnections(8);
    }
    ~FakeFacilitator() { peer_.shutdown(0); }

    bool started() const { return started_; }
    net::SystemAddress address() const {
        net::SystemAddress a;
        a.setBinaryAddress("127.0.0.1");
        a.port = peer_.getInternalId().port;
        return a;
    }
    // What every request is answered with.
    void answerWith(uint8_t outcome, const net::SystemAddress& target, std::vector<uint8_t> body) {
        outcome_ = outcome;
        target_ = target;
        body_ = std::move(body);
    }
    uint64_t lastRequestedGuid() const { return lastGuid_; }

    void service() {
        while (net::Packet* packet = peer_.receive()) {
            if (packet->length > 0 && packet->data[0] == net::kIdNatPunchthroughRequest) {
                net::BitStream in(packet->data, packet->length, false);
                in.IgnoreBits(8);
                in.Read(lastGuid_);
                net::BitStream out;
                net::NatPunchthroughClient::writeAnswer(out, outcome_, target_, body_.data(),
                                                        static_cast<uint32_t>(body_.size()));
                peer_.send(&out, net::kHighPriority, net::kReliableOrdered, 0, packet->systemAddress, false);
            }
            peer_.deallocatePacket(packet);
        }
    }

private:
    net::Peer peer_;
    bool started_ = false;
    uint8_t outcome_ = net::kIdNatPunchthroughSucceeded;
    net::SystemAddress target_;
    std::vector<uint8_t> body_{1};
    uint64_t lastGuid_ = 0;
};

}  // namespace engine::test
