#pragma once
// The peer of a fake outside server in the network tests: started on
// 127.0.0.1 at a port the system chooses, taking up to eight connections,
// with short connection attempts. `service` hands its packets to the fake.
//
// Threads: the test's thread; the peer has its own network thread.

#include <cstring>

#include "net/peer/Peer.h"

namespace engine::test {

class LoopbackServer {
public:
    LoopbackServer() : peer_(4, 100) {
        net::SocketDescriptor socket;
        std::strcpy(socket.hostAddress, "127.0.0.1");
        started_ = peer_.startup(8, 1, &socket, 1);
        peer_.setMaximumIncomingConnections(8);
    }
    virtual ~LoopbackServer() { peer_.shutdown(0); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool started() const { return started_; }
    uint16_t port() const { return peer_.getInternalId().port; }
    net::SystemAddress address() const {
        net::SystemAddress a;
        a.setBinaryAddress("127.0.0.1");
        a.port = port();
        return a;
    }
    net::Peer& peer() { return peer_; }
    // Hands every waiting packet to `handle`.
    void service() {
        while (net::Packet* packet = peer_.receive()) {
            handle(*packet);
            peer_.deallocatePacket(packet);
        }
    }

protected:
    virtual void handle(const net::Packet& packet) = 0;

    net::Peer peer_;

private:
    bool started_ = false;
};

}  // namespace engine::test
