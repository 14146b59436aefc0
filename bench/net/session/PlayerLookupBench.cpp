// The player id for a sender's address with 1,000 players: the session
// manager's answer (the first record with the address) beside std::unordered_map
// lookups of the same addresses. Both look up the same sequence of addresses,
// every one of them a player's.

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/log/Log.h"
#include "net/peer/Peer.h"
#include "net/session/NetSessionManager.h"

namespace {

using namespace engine::net;

constexpr int kPlayers = 1000;

bool swallow(int32_t, const char*, va_list) { return true; }
void ignoreMessage(const engine::MessageDescriptor&, bool, int32_t) {}

SystemAddress playerAddress(int i) {
    SystemAddress address;
    address.binaryAddress = 0x0100007Fu + (static_cast<uint32_t>(i / 100) << 24);  // 127.0.0.1, 127.0.0.2, ...
    address.port = static_cast<uint16_t>(20000 + i);
    return address;
}

// The lookup order: a fixed shuffle of the players.
std::vector<SystemAddress> lookups() {
    std::vector<SystemAddress> order;
    uint32_t x = 12345;
    for (int i = 0; i < 4096; ++i) {
        x = x * 1664525u + 1013904223u;
        order.push_back(playerAddress(static_cast<int>(x % kPlayers)));
    }
    return order;
}

void BM_PlayerIdForAddress1000_NetSessionManager(benchmark::State& state) {
    // The players join as the server sees them: join requests from their addresses
    // (the replies cannot be sent to addresses nobody listens on; those reports are kept quiet).
    const engine::PrintHook previous = engine::setPrintHook(&swallow);
    setSessionMessageSink(&ignoreMessage);
    NetSessionManager server;
    server.setLogLevel(-1);
    if (server.initializeServer(kPlayers, 0, false) != 0) {
        state.SkipWithError("the server does not start");
        return;
    }
    std::vector<uint8_t> request{kIdJoinRequest, 0, 0, 0, 1};
    for (int i = 0; i < kPlayers; ++i) {
        Packet packet;
        packet.data = request.data();
        packet.length = static_cast<uint32_t>(request.size());
        packet.systemAddress = playerAddress(i);
        server.dispatchPacket(packet);
    }
    engine::setPrintHook(previous);
    if (server.getPlayerCount() != kPlayers) {
        state.SkipWithError("the players did not join");
        return;
    }
    const std::vector<SystemAddress> order = lookups();
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(server.getPlayerIdForAddress(order[next]));
        next = (next + 1) & (order.size() - 1);
    }
    server.disconnect(0, true);
    setSessionMessageSink(nullptr);
}
BENCHMARK(BM_PlayerIdForAddress1000_NetSessionManager);

struct AddressHash {
    size_t operator()(const SystemAddress& a) const {
        return std::hash<uint64_t>()(uint64_t{a.binaryAddress} << 16 | a.port);
    }
};

void BM_PlayerIdForAddress1000_UnorderedMap(benchmark::State& state) {
    std::unordered_map<SystemAddress, int32_t, AddressHash> ids;
    for (int i = 0; i < kPlayers; ++i) ids.emplace(playerAddress(i), i + 1);
    const std::vector<SystemAddress> order = lookups();
    size_t next = 0;
    for (auto _ : state) {
        const auto found = ids.find(order[next]);
        benchmark::DoNotOptimize(found != ids.end() ? found->second : -1);
        next = (next + 1) & (order.size() - 1);
    }
}
BENCHMARK(BM_PlayerIdForAddress1000_UnorderedMap);

}  // namespace
