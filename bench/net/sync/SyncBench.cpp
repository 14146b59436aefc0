// The sync component's two hot paths, each beside a hand-written loop doing
// the same work the same way:
//
// - One send tick of 1,000 transform views to 32 players in reliable delta
//   mode with 10 % of the views moved: the session manager's state sends (its
//   update once the send interval has passed) beside a
//   loop that reads the same transforms, packs the same fields into the same
//   bytes (against baselines of its own) and hands the same messages to the
//   same peer for the same players. The players are bare peers on loopback,
//   drained outside the timing.
// - 1,000 received updates: the manager's dispatch (view lookup, decode,
//   apply) beside the same decode and apply through direct view pointers.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

#include "core/log/Log.h"
#include "net/NetClasses.h"
#include "net/peer/Peer.h"
#include "net/session/NetSessionManager.h"
#include "net/sync/NetSyncComponent.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/transform/TransformComponent.h"

namespace {

using namespace engine;
using namespace engine::net;

constexpr int kViews = 1000;
constexpr int kPlayers = 32;
constexpr int kChangedEvery = 10;  // every tenth view moves each tick

bool swallow(int32_t, const char*, va_list) { return true; }
void ignoreMessage(const MessageDescriptor&, bool, int32_t) {}

void prepare() {
    static const bool ready = [] {
        setPrintHook(&swallow);
        setSessionMessageSink(&ignoreMessage);
        addNetClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        getMessageDispatchTable().initialize(getTypeRegistry(), ReflectedObject::staticDescriptor());
        runStartupHooks();
        buildMessageHandlerBits();
        return true;
    }();
    (void)ready;
}

template <typename T>
T* create(const ClassDescriptor* type) {
    return static_cast<T*>(createObjectOfClass(type, 0, kMemObjectCreation, kCreateRegisterLocked));
}

struct Views {
    std::vector<TransformComponent*> transforms;
    std::vector<NetSyncComponent*> syncs;
    std::vector<GameEntity*> entities;
    // Each object goes by itself: an entity's destruction leaves its components.
    ~Views() {
        for (NetSyncComponent* sync : syncs)
            destroyObjectIgnoringFiles(sync);
        for (TransformComponent* transform : transforms)
            destroyObjectIgnoringFiles(transform);
        for (GameEntity* entity : entities)
            destroyObjectIgnoringFiles(entity);
    }
};

void makeViews(Views& views, NetSessionManager& manager, int firstNumber) {
    for (int i = 0; i < kViews; ++i) {
        GameEntity* entity = create<GameEntity>(GameEntity::staticDescriptor());
        auto* transform = create<TransformComponent>(TransformComponent::staticDescriptor());
        transform->resetToDefaults();
        entity->addComponentRaw(transform);
        transform->rebuildHierarchy();
        transform->setLocalPositionRotationScale(Vector3(float(i), 1, 2), Quaternion(0, 0, 0, 1), Vector3(1, 1, 1));
        auto* sync = create<NetSyncComponent>(NetSyncComponent::staticDescriptor());
        entity->addComponentRaw(sync);
        sync->setObserved(transform);
        manager.linkView(*sync);
        sync->linkForSync();
        sync->setViewId(NetworkViewId::makeScene(firstNumber + i));
        views.entities.push_back(entity);
        views.transforms.push_back(transform);
        views.syncs.push_back(sync);
    }
}

// Players on loopback that joined the server; their packets are thrown away.
class Players {
public:
    explicit Players(NetSessionManager& server) {
        for (int i = 0; i < kPlayers; ++i) {
            auto peer = std::make_unique<Peer>(4, 100);
            SocketDescriptor socket;
            std::strcpy(socket.hostAddress, "127.0.0.1");
            peer->startup(2, 1, &socket, 1);
            peer->connect("127.0.0.1", server.getListenPort(), nullptr, 0);
            peers_.push_back(std::move(peer));
        }
        const uint64_t end = Peer::getTime() + 20000000;
        while (server.getPlayerCount() < kPlayers && Peer::getTime() < end) {
            server.update(0.0f);
            drain(true);
            Peer::sleep(1);
        }
    }
    ~Players() {
        for (auto& peer : peers_)
            peer->shutdown(0);
    }
    void drain(bool join = false) {
        for (auto& peer : peers_) {
            while (Packet* packet = peer->receive()) {
                if (join && packet->data[0] == kIdConnectionAccepted) {
                    const uint8_t request[] = {kIdJoinRequest, 0, 0, 0, 1};
                    peer->send(request, sizeof request, kHighPriority, kReliableOrdered, 0, packet->systemAddress,
                               false);
                }
                peer->deallocatePacket(packet);
            }
        }
    }
    bool ready(const NetSessionManager& server) const { return server.getPlayerCount() == kPlayers; }
    // Lets the peers' threads deliver what is in flight, so that a timed tick
    // does not share the processors with the previous one's traffic.
    void settle(uint32_t milliseconds) {
        const uint64_t end = Peer::getTime() + uint64_t(milliseconds) * 1000;
        while (Peer::getTime() < end) {
            drain();
            Peer::sleep(1);
        }
    }

private:
    std::vector<std::unique_ptr<Peer>> peers_;
};

void move(Views& views, int tick) {
    for (int i = 0; i < kViews; i += kChangedEvery)
        views.transforms[static_cast<size_t>(i)]->setLocalPositionRotationScale(
            Vector3(float(i), 1 + float(tick % 2), 2), Quaternion(0, 0, 0, 1), Vector3(1, 1, 1));
}

// A server with its views, silent until the benchmark sends, and its players.
struct Sending {
    NetSessionManager server;
    Views views;
    std::unique_ptr<Players> players;
    bool ready = false;
    Sending() {
        prepare();
        server.setLogLevel(-1);
        if (server.initializeServer(kPlayers + 2, 0, false) != 0) return;
        server.setSendRate(0.0f);
        makeViews(views, server, 1);
        players = std::make_unique<Players>(server);
        ready = players->ready(server);
    }
    ~Sending() { server.disconnect(0, true); }
};

void BM_SendTick1000Views32Players_NetSessionManager(benchmark::State& state) {
    Sending setup;
    if (!setup.ready) return state.SkipWithError("the server did not start or the players did not join");
    NetSessionManager& server = setup.server;
    Views& views = setup.views;
    Players& players = *setup.players;
    server.sendViewStates();  // every player gets the full states
    players.settle(2000);
    int tick = 0;
    for (auto _ : state) {
        state.PauseTiming();
        players.settle(3);
        move(views, ++tick);
        state.ResumeTiming();
        server.sendViewStates();
    }
    // An update of one moved view: 12 header bytes and 42 bits of fields.
    BitStream message;
    StateBaseline next;
    const StateBaseline& sent = views.syncs[0]->sentBaseline();
    move(views, ++tick);
    views.syncs[0]->buildStateMessage(message, &next, sent.data(), int32_t(sent.size()), kIdStateUpdateDelta);
    state.counters["bytes_per_changed_view"] = double(message.GetNumberOfBytesUsed());
}

// The same tick written by hand: per view the same three local values against
// a baseline of its own, the same bits, and the update to every player.
void BM_SendTick1000Views32Players_HandWritten(benchmark::State& state) {
    Sending setup;
    if (!setup.ready) return state.SkipWithError("the server did not start or the players did not join");
    NetSessionManager& server = setup.server;
    Views& views = setup.views;
    Players& players = *setup.players;
    std::vector<SystemAddress> addresses;
    for (const PlayerRecord& record : server.copyPlayers())
        addresses.push_back(record.address);
    std::vector<float> baselines(size_t(kViews) * 10, 0.0f);
    BitStream message;
    Peer& peer = server.peer();
    int tick = 0;
    size_t bytes = 0;
    auto sendTick = [&] {
        for (int v = 0; v < kViews; ++v) {
            TransformComponent* t = views.transforms[size_t(v)];
            const Vector3 p = t->getLocalPosition();
            const Quaternion r = t->getLocalRotation();
            const Vector3 s = t->getLocalScale();
            const float values[10] = {p.x, p.y, p.z, r.x, r.y, r.z, r.w, s.x, s.y, s.z};
            const float tolerances[10] = {kSyncVectorTolerance,   kSyncVectorTolerance,   kSyncVectorTolerance,
                                          kSyncRotationTolerance, kSyncRotationTolerance, kSyncRotationTolerance,
                                          kSyncRotationTolerance, kSyncVectorTolerance,   kSyncVectorTolerance,
                                          kSyncVectorTolerance};
            float* base = &baselines[size_t(v) * 10];
            message.Reset();
            message.Write(kIdTimestamp);
            message.Write(Peer::getTime());
            message.Write(kIdStateUpdateDelta);
            NetworkViewId::makeScene(1 + v).write(message);
            bool changed = false;
            for (int f = 0; f < 10; ++f) {
                const float d = std::fabs(static_cast<float>(double(values[f]) - double(base[f])));
                if (double(tolerances[f]) >= double(d)) {
                    message.Write0();
                } else {
                    message.Write1();
                    message.Write(values[f]);
                    base[f] = values[f];
                    changed = true;
                }
            }
            if (!changed) continue;
            bytes = message.GetNumberOfBytesUsed();
            for (const SystemAddress& address : addresses)
                peer.send(&message, kHighPriority, kReliableOrdered, 0, address, false);
        }
    };
    sendTick();  // the baselines start from the first state, as the players' full states do
    players.settle(2000);
    for (auto _ : state) {
        state.PauseTiming();
        players.settle(3);
        move(views, ++tick);
        state.ResumeTiming();
        sendTick();
    }
    state.counters["bytes_per_changed_view"] = double(bytes);
}

// 1,000 received updates on a client whose server sent them.
struct Receiving {
    NetSessionManager client;
    SystemAddress serverAddress;
    Views senders, receivers;
    std::vector<std::vector<uint8_t>> updates;
    NetSessionManager sendingSide;
    bool ready = false;

    void deliver(std::vector<uint8_t>& bytes) {
        Packet packet;
        packet.data = bytes.data();
        packet.length = uint32_t(bytes.size());
        packet.bitSize = packet.length * 8;
        packet.systemAddress = serverAddress;
        client.dispatchPacket(packet);
    }

    Receiving() {
        prepare();
        client.setLogLevel(-1);
        serverAddress.setBinaryAddress("127.0.0.1");
        serverAddress.port = 40001;
        // A client joined to a server that is not there: the connection's acceptance and the join reply delivered by
        // hand.
        if (client.connect("127.0.0.1", serverAddress.port, 0, "") != 0) return;
        std::vector<uint8_t> accepted{kIdConnectionAccepted};
        deliver(accepted);
        BitStream reply;
        writeJoinReply(reply, 0, 1, 50, {1, 2});
        std::vector<uint8_t> replyBytes(reply.GetData(), reply.GetData() + reply.GetNumberOfBytesUsed());
        deliver(replyBytes);
        if (!client.isClient()) return;
        makeViews(senders, sendingSide, 1);
        makeViews(receivers, client, 1);
        // Every view first gets its full state, then the update that follows a move.
        for (int i = 0; i < kViews; ++i) {
            NetSyncComponent* sender = senders.syncs[size_t(i)];
            BitStream full;
            StateBaseline first;
            sender->buildStateMessage(full, &first, nullptr, 0, kIdStateUpdateFull);
            std::vector<uint8_t> fullBytes(full.GetData(), full.GetData() + full.GetNumberOfBytesUsed());
            deliver(fullBytes);
            senders.transforms[size_t(i)]->setLocalPositionRotationScale(Vector3(float(i), 5, 2),
                                                                         Quaternion(0, 0, 0, 1), Vector3(1, 1, 1));
            BitStream update;
            StateBaseline second;
            sender->buildStateMessage(update, &second, first.data(), int32_t(first.size()), kIdStateUpdateDelta);
            updates.emplace_back(update.GetData(), update.GetData() + update.GetNumberOfBytesUsed());
        }
        ready = receivers.syncs[0]->initialStateReceived();
    }
    ~Receiving() { client.disconnect(0, true); }
};

void BM_Receive1000Updates_NetSessionManager(benchmark::State& state) {
    Receiving setup;
    if (!setup.ready) return state.SkipWithError("the client did not join");
    for (auto _ : state) {
        for (std::vector<uint8_t>& bytes : setup.updates)
            setup.deliver(bytes);
    }
    if (setup.receivers.transforms[5]->getLocalPosition().y != 5.0f) state.SkipWithError("not applied");
}

void BM_Receive1000Updates_DirectViewPointers(benchmark::State& state) {
    Receiving setup;
    if (!setup.ready) return state.SkipWithError("the client did not join");
    for (auto _ : state) {
        for (size_t i = 0; i < setup.updates.size(); ++i) {
            std::vector<uint8_t>& bytes = setup.updates[i];
            BitStream stream(bytes.data(), uint32_t(bytes.size()), false);
            uint8_t id = 0;
            uint64_t time = 0;
            NetworkViewId viewId;
            stream.Read(id);
            stream.Read(time);
            stream.Read(id);
            viewId.read(stream);
            setup.receivers.syncs[i]->applyStateMessage(stream, StateMessageInfo{peerTimeToSeconds(time), 0, viewId},
                                                        id);
        }
    }
    if (setup.receivers.transforms[5]->getLocalPosition().y != 5.0f) state.SkipWithError("not applied");
}

BENCHMARK(BM_SendTick1000Views32Players_NetSessionManager)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_SendTick1000Views32Players_HandWritten)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_Receive1000Updates_NetSessionManager)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Receive1000Updates_DirectViewPointers)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
