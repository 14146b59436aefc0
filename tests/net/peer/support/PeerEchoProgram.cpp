// The other process of the peer tests: listens on loopback with the password
// and security it is given, prints "listening PORT", answers every message led
// by 200 with the same bytes, and exits 0 when its visitor closes the
// connection with notice, 1 at its deadline or when it cannot start.
//
//     engine_net_peer_echo PASSWORD on|off

#include <cstdio>
#include <cstring>

#include "net/peer/Peer.h"

int main(int argc, char** argv) {
    using namespace engine::net;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PASSWORD on|off\n", argv[0]);
        return 1;
    }
    constexpr uint64_t kDeadlineMicroseconds = 8000000;
    Peer peer(4, 100);
    SocketDescriptor socket;
    std::strcpy(socket.hostAddress, "127.0.0.1");
    peer.initializeSecurity(std::strcmp(argv[2], "on") == 0);
    if (!peer.startup(2, 2, &socket, 1)) return 1;
    peer.setMaximumIncomingConnections(1);
    peer.setIncomingPassword(argv[1], static_cast<int32_t>(std::strlen(argv[1])));
    std::printf("listening %u\n", peer.getInternalId().port);
    std::fflush(stdout);
    const uint64_t end = Peer::getTime() + kDeadlineMicroseconds;
    int result = 1;
    while (Peer::getTime() < end && result != 0) {
        Packet* packet = peer.receive();
        if (packet == nullptr) {
            Peer::sleep(1);
            continue;
        }
        if (packet->length > 0 && packet->data[0] == 200) {
            peer.send(packet->data, packet->length, kHighPriority, kReliableOrdered, 0, packet->systemAddress, false);
        } else if (packet->length > 0 && packet->data[0] == kIdDisconnectionNotification) {
            result = 0;
        }
        peer.deallocatePacket(packet);
    }
    peer.shutdown(100);
    return result;
}
