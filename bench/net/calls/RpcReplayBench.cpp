// Replaying 1,000 buffered calls to a player who joins (the manager walks its
// buffer and hands each call to its peer) beside sending the same 1,000
// payloads through the same peer to the same player in a plain loop. Both send
// to a client that joined over loopback; between iterations, outside the
// timing, the client drains what arrived. Items/s counts calls sent.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "net/peer/BitStream.h"
#include "net/peer/Peer.h"
#include "net/session/NetSessionManager.h"

namespace engine {
namespace {

using namespace engine::net;

constexpr int32_t kCalls = 1000;

void ignoreCall(RemoteCallParameters*) {}

struct Session {
    Session() {
        NetSessionManager::registerRpcWithAllManagers("Bench", &ignoreCall);
        NetSessionManager::Settings settings;
        settings.connectAttempts = 4;
        settings.attemptIntervalMs = 100;
        settings.maxBufferedRpcsPerPlayer = kCalls;
        server = std::make_unique<NetSessionManager>(settings);
        client = std::make_unique<NetSessionManager>(settings);
        server->initializeServer(4, 0, false);
        client->connect("127.0.0.1", server->getListenPort(), 0, "");
        const uint64_t end = Peer::getTime() + 5000000;
        while (Peer::getTime() < end && !(client->isClient() && server->getPlayerCount() == 1)) {
            server->update(1.0f);
            client->update(1.0f);
            Peer::sleep(1);
        }
        for (int32_t i = 0; i < kCalls; ++i) {
            BitStream payload;
            payload.Write(i);
            payload.Write(float(i) * 0.5f);
            payloads.push_back(std::vector<uint8_t>(payload.GetData(), payload.GetData() + payload.GetNumberOfBytesUsed()));
            server->bufferRpc("Bench", 1, NetworkViewId::makeAllocated(i), 0, payload);
        }
    }
    ~Session() {
        client->disconnect(0, true);
        server->disconnect(0, true);
    }
    void drain() {
        for (int i = 0; i < 3; ++i) {
            server->update(1.0f);
            client->update(1.0f);
        }
    }
    std::unique_ptr<NetSessionManager> server;
    std::unique_ptr<NetSessionManager> client;
    std::vector<std::vector<uint8_t>> payloads;
};

Session& session() {
    static Session instance;
    return instance;
}

void BM_ReplayBufferedCallsToANewPlayer(benchmark::State& state) {
    Session& s = session();
    const PlayerRecord* record = s.server->findPlayer(s.client->getOwnPlayerId());
    if (record == nullptr || s.server->bufferedRpcs().size() != size_t(kCalls)) {
        state.SkipWithError("the client did not join");
        return;
    }
    const PlayerRecord player = *record;
    for (auto _ : state) {
        s.server->sendBufferedRpcs(player);
        state.PauseTiming();
        s.drain();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_ReplayBufferedCallsToANewPlayer)->Unit(benchmark::kMicrosecond);

void BM_SendTheSamePayloadsThroughThePeerInALoop(benchmark::State& state) {
    Session& s = session();
    const PlayerRecord* record = s.server->findPlayer(s.client->getOwnPlayerId());
    if (record == nullptr) {
        state.SkipWithError("the client did not join");
        return;
    }
    const SystemAddress address = record->address;
    // The payloads as the buffer holds them: copied bit streams.
    std::vector<std::unique_ptr<BitStream>> streams;
    for (const std::vector<uint8_t>& bytes : s.payloads)
        streams.push_back(std::make_unique<BitStream>(bytes.data(), uint32_t(bytes.size()), true));
    for (auto _ : state) {
        const uint64_t now = Peer::getTime();
        for (const std::unique_ptr<BitStream>& stream : streams)
            s.server->peer().rpc("Bench", stream.get(), kHighPriority, kReliableOrdered, 0, address, false, now);
        state.PauseTiming();
        s.drain();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_SendTheSamePayloadsThroughThePeerInALoop)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace engine
