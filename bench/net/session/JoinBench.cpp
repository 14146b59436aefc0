// From a client's connect to the server's playerConnected, on loopback with
// security off: a fresh client manager joins a running server manager each
// iteration. Beside it, bare ENet doing the same exchanges with a service
// thread per host handing packets to the caller: the connection, the connect
// request with the GUID and password and its acceptance with the server's GUID
// (as the peer makes them), then the same join request (131) and join reply
// (129) bytes; the figure stops where the server has sent the reply, as the
// manager broadcasts playerConnected right after sending it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "../support/BareEnetHost.h"
#include "net/peer/BitStream.h"
#include "net/peer/Peer.h"
#include "net/peer/PeerWire.h"
#include "net/session/NetSessionManager.h"
#include "objects/entities/MessageDescriptor.h"

namespace {

using namespace engine::net;
using engine::bench::BareHost;

int32_t gConnected = 0;
void countJoins(const engine::MessageDescriptor& message, bool, int32_t) {
    if (&message == &engine::messages::PlayerConnectedMessage) ++gConnected;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_JoinToPlayerConnected_NetSessionManager(benchmark::State& state) {
    setSessionMessageSink(&countJoins);
    NetSessionManager server;
    if (server.initializeServer(64, 0, false) != 0) {
        state.SkipWithError("the server does not start");
        return;
    }
    const uint16_t port = server.getListenPort();
    for (auto _ : state) {
        auto client = std::make_unique<NetSessionManager>();
        const int32_t before = gConnected;
        const auto start = std::chrono::steady_clock::now();
        client->connect("127.0.0.1", port, 0, "");
        const uint64_t end = Peer::getTime() + 3000000;
        while (gConnected == before && Peer::getTime() < end) {
            client->update(0.0f);
            server.update(0.0f);
        }
        state.SetIterationTime(secondsSince(start));
        if (gConnected == before) {
            state.SkipWithError("the client did not join");
            break;
        }
        client->disconnect(50, true);
        client.reset();
        while (server.getPlayerCount() > 0 && Peer::getTime() < end + 3000000) server.update(0.0f);
    }
    server.disconnect(0, true);
    setSessionMessageSink(nullptr);
}
BENCHMARK(BM_JoinToPlayerConnected_NetSessionManager)->UseManualTime();

std::vector<uint8_t> bytesOf(const BitStream& stream) {
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

void BM_JoinToPlayerConnected_BareEnet(benchmark::State& state) {
    enet_initialize();
    BareHost server(true, 64);
    const std::vector<uint8_t> accept = writeConnectAccept(2);
    BitStream joinRequest;
    writeJoinRequest(joinRequest);
    const std::vector<uint8_t> request = bytesOf(joinRequest);
    int32_t lastPlayer = 0;
    for (auto _ : state) {
        auto client = std::make_unique<BareHost>(false);
        const auto start = std::chrono::steady_clock::now();
        client->connect(server.port());
        bool sentRequest = false, joined = false;
        std::vector<uint8_t> bytes;
        const uint64_t end = Peer::getTime() + 3000000;
        while (!joined && Peer::getTime() < end) {
            if (!sentRequest && client->connected()) {
                const std::vector<uint8_t> connectRequest = writeConnectRequest(1, "");
                client->send(connectRequest.data(), connectRequest.size(), true);
                sentRequest = true;
            }
            if (server.receive(&bytes) && !bytes.empty()) {
                if (bytes[0] == kControlRequest) {
                    server.send(accept.data(), accept.size(), true);
                } else if (bytes[0] == kIdJoinRequest) {
                    BitStream reply;
                    ++lastPlayer;
                    writeJoinReply(reply, 0, lastPlayer, 50, {2 * lastPlayer - 1, 2 * lastPlayer});
                    const std::vector<uint8_t> replyBytes = bytesOf(reply);
                    server.send(replyBytes.data(), replyBytes.size(), true);
                    joined = true;
                }
            }
            if (client->receive(&bytes) && !bytes.empty() && bytes[0] == kControlAccept)
                client->send(request.data(), request.size(), true);
        }
        state.SetIterationTime(secondsSince(start));
        if (!joined) {
            state.SkipWithError("the client did not join");
            break;
        }
        client.reset();
    }
    enet_deinitialize();
}
BENCHMARK(BM_JoinToPlayerConnected_BareEnet)->UseManualTime();

}  // namespace
