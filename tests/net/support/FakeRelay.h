#pragma once
// A relay server on loopback for the session tests, doing what the session
// expects of the real one: it accepts connections with its password, answers a
// server's registration (136) with a public port, turns a client's join
// request through the relay (132) into a join request (131) inside a relayed
// message (135) to the server, hands the server's messages for a client (134)
// to that client without their header, hands a client's relay wrappers (133)
// to the server inside 135, and reports a client's disconnection to the server
// as 19 inside 135.
//
// Threads: `service` on the test's thread; the peer has its own network thread.

#include <cstring>
#include <vector>

#include "net/peer/BitStream.h"
#include "net/peer/Peer.h"
#include "net/session/NetSessionManager.h"

namespace engine::test {

class FakeRelay {
public:
    FakeRelay(uint16_t publicPort, const char* password) : peer_(4, 100), publicPort_(publicPort) {
        net::SocketDescriptor socket;
        std::strcpy(socket.hostAddress, "127.0.0.1");
        started_ = peer_.startup(8, 1, &socket, 1);
        peer_.setMaximumIncomingConnections(8);
        peer_.setIncomingPassword(password, static_cast<int32_t>(std::strlen(password)));
        peer_.setTimeoutTime(600);
    }
    ~FakeRelay() { peer_.shutdown(0); }

    bool started() const { return started_; }
    uint16_t port() const { return peer_.getInternalId().port; }
    int joinRequestsRelayed() const { return joinRequestsRelayed_; }
    int repliesForwarded() const { return repliesForwarded_; }
    // The password bytes of the last join request through the relay.
    const std::vector<uint8_t>& lastServerPassword() const { return lastPassword_; }

    // Handles every packet waiting.
    void service() {
        while (net::Packet* packet = peer_.receive()) {
            handle(*packet);
            peer_.deallocatePacket(packet);
        }
    }

private:
    void sendTo(const net::BitStream& stream, const net::SystemAddress& target) {
        peer_.send(&stream, net::kHighPriority, net::kReliableOrdered, 0, target, false);
    }
    void handle(const net::Packet& packet) {
        if (packet.length == 0) return;
        net::BitStream in(packet.data, packet.length, false);
        in.IgnoreBits(8);
        net::BitStream out;
        switch (packet.data[0]) {
            case net::kIdRelayRegistration:
                server_ = packet.systemAddress;
                net::writeRelayRegistrationAnswer(out, 1, publicPort_);
                sendTo(out, server_);
                return;
            case net::kIdRelayJoinRequest: {
                int32_t one = 0;
                net::SystemAddress target;
                bool hasPassword = false;
                if (!in.Read(one) || !net::readSystemAddress(in, &target) || !in.Read(hasPassword)) return;
                lastPassword_.clear();
                if (hasPassword) {
                    int32_t length = 0;
                    if (!in.Read(length) || length < 0 || length > 256) return;
                    lastPassword_.resize(static_cast<size_t>(length));
                    if (length > 0 && !in.Read(reinterpret_cast<char*>(lastPassword_.data()), static_cast<uint32_t>(length)))
                        return;
                }
                net::BitStream join;
                net::writeJoinRequest(join);
                net::writeRelayedMessage(out, packet.systemAddress, join.GetData(), join.GetNumberOfBytesUsed());
                sendTo(out, server_);
                ++joinRequestsRelayed_;
                return;
            }
            case net::kIdRelayToClient: {
                net::SystemAddress client;
                if (packet.length < 7 || !net::readSystemAddress(in, &client)) return;
                peer_.send(packet.data + 7, packet.length - 7, net::kHighPriority, net::kReliableOrdered, 0, client,
                           false);
                ++repliesForwarded_;
                return;
            }
            case net::kIdRelayToServer:
                if (packet.length < 7) return;
                net::writeRelayedMessage(out, packet.systemAddress, packet.data + 7, packet.length - 7);
                sendTo(out, server_);
                return;
            case net::kIdDisconnectionNotification:
            case net::kIdConnectionLost: {
                if (packet.systemAddress == server_) return;
                const uint8_t gone[] = {net::kIdDisconnectionNotification};
                net::writeRelayedMessage(out, packet.systemAddress, gone, 1);
                sendTo(out, server_);
                return;
            }
            default: return;
        }
    }

    net::Peer peer_;
    uint16_t publicPort_;
    bool started_ = false;
    net::SystemAddress server_;
    int joinRequestsRelayed_ = 0;
    int repliesForwarded_ = 0;
    std::vector<uint8_t> lastPassword_;
};

}  // namespace engine::test
