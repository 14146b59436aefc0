// Two peers on loopback (no security), each with its network thread: a 64-byte
// reliable-ordered echo (round trip per iteration) and bursts of 100-byte
// unreliable-sequenced messages (messages received per second). Beside them,
// bare ENet doing what the peer must: a service thread per host with the same
// wait, sends handed to it and received packets handed back through locked
// queues, the caller polling.

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../support/BareEnetHost.h"
#include "net/peer/Peer.h"

namespace {

using namespace engine::net;
using engine::bench::BareHost;

constexpr int32_t kServiceWaitMs = 1;
constexpr int kBurst = 100;

// ---- The peer ----

struct PeerPair {
    std::unique_ptr<Peer> server = std::make_unique<Peer>();
    std::unique_ptr<Peer> client = std::make_unique<Peer>();
    // The server as the client sees it, taken from the packet that accepted the connection; the
    // client sends to it.
    SystemAddress serverAddress;
    // The client as the server sees it, taken from the server's new-connection packet; replies go
    // to it.
    SystemAddress clientAddress;
    bool ready = false;

    // The server starts first because the client needs the port it ended up on, which is read back
    // through getInternalId().
    PeerPair() {
        SocketDescriptor socket;
        std::strcpy(socket.hostAddress, "127.0.0.1");
        server->startup(4, kServiceWaitMs, &socket, 1);
        server->setMaximumIncomingConnections(4);
        client->startup(4, kServiceWaitMs, &socket, 1);
        client->connect("127.0.0.1", server->getInternalId().port, nullptr, 0);
        // Both sides must report the connection, as each report supplies one of the addresses. If
        // the first wait fails the second is not tried, and clientAddress stays unset. Callers
        // have to check ready before sending.
        ready = waitFor(*client, kIdConnectionAccepted, &serverAddress) && waitFor(*server, kIdNewIncomingConnection, &clientAddress);
    }
    // Polls without sleeping until a packet starting with id arrives or the deadline passes.
    // Packets with another first byte are dropped. Each packet overwrites *from, matching or not,
    // so the address only means something when the result is true.
    static bool waitFor(Peer& peer, uint8_t id, SystemAddress* from) {
        const uint64_t end = Peer::getTime() + 3000000;
        while (Peer::getTime() < end) {
            Packet* packet = peer.receive();
            if (packet == nullptr) continue;
            const bool match = packet->length > 0 && packet->data[0] == id;
            if (from != nullptr) *from = packet->systemAddress;
            // The packet belongs to the caller once received and must be given back. The match and
            // the address are taken first because the packet can't be read afterwards.
            peer.deallocatePacket(packet);
            if (match) return true;
        }
        return false;
    }
};

void BM_ReliableEcho64_Peer(benchmark::State& state) {
    PeerPair pair;
    if (!pair.ready) {
        state.SkipWithError("the peers did not connect");
        return;
    }
    // Only the first byte is 200, the rest are zero. That byte is the message id that waitFor
    // compares.
    uint8_t message[64] = {200};
    for (auto _ : state) {
        pair.client->send(message, 64, kHighPriority, kReliableOrdered, 0, pair.serverAddress, false);
        if (!PeerPair::waitFor(*pair.server, 200, nullptr)) {
            state.SkipWithError("no echo");
            break;
        }
        // The server sends from the same local array rather than from the packet it received,
        // which waitFor has already given back. Only one message is under way at a time, so an
        // iteration measures one full round trip.
        pair.server->send(message, 64, kHighPriority, kReliableOrdered, 0, pair.clientAddress, false);
        if (!PeerPair::waitFor(*pair.client, 200, nullptr)) {
            state.SkipWithError("no echo");
            break;
        }
    }
}
BENCHMARK(BM_ReliableEcho64_Peer)->UseRealTime();

void BM_SequencedMessages100_Peer(benchmark::State& state) {
    PeerPair pair;
    if (!pair.ready) {
        state.SkipWithError("the peers did not connect");
        return;
    }
    uint8_t message[100] = {201};
    int64_t received = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i) pair.client->send(message, 100, kHighPriority, kUnreliableSequenced, 0, pair.serverAddress, false);
        int got = 0;
        // Unreliable messages can be lost, so a full burst may not arrive; without the deadline
        // the loop could spin forever. A message arriving late can still be counted in the next
        // iteration's burst.
        const uint64_t end = Peer::getTime() + 50000;
        while (got < kBurst && Peer::getTime() < end) {
            Packet* packet = pair.server->receive();
            if (packet == nullptr) continue;
            // Packets with another id are given back but not counted.
            got += packet->data[0] == 201 ? 1 : 0;
            pair.server->deallocatePacket(packet);
        }
        received += got;
    }
    // kIsRate divides the total by the elapsed time, wall-clock here. If ten bursts delivered 97
    // messages each in half a second, the 970 received would show as 1940 per second, so lost
    // messages lower the figure.
    state.counters["messages_per_second"] = benchmark::Counter(static_cast<double>(received), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SequencedMessages100_Peer)->UseRealTime();

// ---- Bare ENet ----

struct BarePair {
    BareHost server{true};
    BareHost client{false};
    bool ready = false;
    BarePair() {
        enet_initialize();
        client.connect(server.port());
        const uint64_t end = Peer::getTime() + 3000000;
        while (Peer::getTime() < end && !(client.connected() && server.connected())) std::this_thread::yield();
        // Checked again because the wait above can also end by running out of time.
        ready = client.connected() && server.connected();
    }
    // Unlike PeerPair::waitFor, this accepts any message without looking at its first byte, and
    // drops the contents.
    static bool waitFor(BareHost& host) {
        std::vector<uint8_t> bytes;
        const uint64_t end = Peer::getTime() + 3000000;
        while (Peer::getTime() < end) {
            if (host.receive(&bytes)) return true;
        }
        return false;
    }
};

void BM_ReliableEcho64_BareEnet(benchmark::State& state) {
    BarePair pair;
    if (!pair.ready) {
        state.SkipWithError("the hosts did not connect");
        return;
    }
    uint8_t message[64] = {200};
    for (auto _ : state) {
        pair.client.send(message, 64, true);
        if (!BarePair::waitFor(pair.server)) break;
        pair.server.send(message, 64, true);
        if (!BarePair::waitFor(pair.client)) break;
    }
}
BENCHMARK(BM_ReliableEcho64_BareEnet)->UseRealTime();

void BM_SequencedMessages100_BareEnet(benchmark::State& state) {
    BarePair pair;
    if (!pair.ready) {
        state.SkipWithError("the hosts did not connect");
        return;
    }
    uint8_t message[100] = {201};
    int64_t received = 0;
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        // The same burst size, message length and collection deadline as the peer's benchmark, so
        // the two messages_per_second counters can be compared.
        for (int i = 0; i < kBurst; ++i) pair.client.send(message, 100, false);
        int got = 0;
        const uint64_t end = Peer::getTime() + 50000;
        while (got < kBurst && Peer::getTime() < end) got += pair.server.receive(&bytes) ? 1 : 0;
        received += got;
    }
    state.counters["messages_per_second"] = benchmark::Counter(static_cast<double>(received), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SequencedMessages100_BareEnet)->UseRealTime();

}  // namespace
