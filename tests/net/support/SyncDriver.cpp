// The network driver of the sync tests: the object model and the net managers
// without rendering, in a process of their own, with one entity whose sync
// component observes its transform (scene view id 3).
//
//     engine_net_sync_driver server MODE        prints "listening PORT"; once a player
//                                               joined it leaves the transform for 0.4 s,
//                                               moves it within the tolerance (x 0.0005),
//                                               at 0.8 s beyond it (x 0.5), and at 1.3 s
//                                               prints "done" and exits 0
//     engine_net_sync_driver client PORT MODE   joins the server on 127.0.0.1 and prints
//                                               "applied ID X" for every state it applies;
//                                               exits 0 when the server leaves
//
// Both end themselves after 12 s whatever happens (exit 1).

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log/Log.h"
#include "net/NetClasses.h"
#include "net/peer/Peer.h"
#include "net/session/NetSessionManager.h"
#include "net/sync/NetSyncComponent.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDescriptor.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/transform/TransformComponent.h"

namespace {

using namespace engine;

bool gJoined = false;
bool gServerGone = false;
bool gPlayerConnected = false;
TransformComponent* gTransform = nullptr;
net::NetSessionManager* gManager = nullptr;
int32_t gMode = 1;
net::NetSyncComponent* makeView(net::NetSessionManager& manager, int32_t mode);

void onMessage(const MessageDescriptor& message, bool, int32_t) {
    // The client's view comes with the join, before any state that follows it is dispatched.
    if (&message == &messages::ConnectedToServerMessage && !gJoined) {
        gJoined = true;
        makeView(*gManager, gMode);
    }
    if (&message == &messages::DisconnectedFromServerMessage) gServerGone = true;
    if (&message == &messages::PlayerConnectedMessage) gPlayerConnected = true;
}

// The component's debug line after each applied state.
void onReport(const char* text, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, int32_t) {
    const char* applied = std::strstr(text, "Applied ");
    const char* open = applied != nullptr ? std::strchr(applied, '(') : nullptr;
    if (open == nullptr || gTransform == nullptr) return;
    std::printf("applied %d %.4f\n", std::atoi(open + 1), static_cast<double>(gTransform->getLocalPosition().x));
    std::fflush(stdout);
}

template <typename T>
T* create(const ClassDescriptor* type) {
    return static_cast<T*>(createObjectOfClass(type, 0, kMemObjectCreation, kCreateRegisterLocked));
}

net::NetSyncComponent* makeView(net::NetSessionManager& manager, int32_t mode) {
    GameEntity* entity = create<GameEntity>(GameEntity::staticDescriptor());
    gTransform = create<TransformComponent>(TransformComponent::staticDescriptor());
    gTransform->resetToDefaults();
    entity->addComponentRaw(gTransform);
    gTransform->rebuildHierarchy();
    auto* sync = create<net::NetSyncComponent>(net::NetSyncComponent::staticDescriptor());
    entity->addComponentRaw(sync);
    sync->setSyncMode(mode);
    sync->setObserved(gTransform);
    manager.linkView(*sync);
    sync->linkForSync();
    sync->setViewId(net::NetworkViewId::makeScene(3));
    return sync;
}

void moveTo(float x) { gTransform->setLocalPositionRotationScale(Vector3(x, 0, 0), Quaternion(0, 0, 0, 1), Vector3(1, 1, 1)); }

}  // namespace

int main(int argc, char** argv) {
    using namespace engine::net;
    const bool server = argc == 3 && std::strcmp(argv[1], "server") == 0;
    const bool client = argc == 4 && std::strcmp(argv[1], "client") == 0;
    if (!server && !client) {
        std::fprintf(stderr, "usage: %s server MODE | client PORT MODE\n", argv[0]);
        return 1;
    }
    const int32_t mode = std::atoi(argv[server ? 2 : 3]);
    gMode = mode;
    addNetClassRegistrations();
    initObjectRegistry();
    registerAllClasses();
    getTypeRegistry()->finalize();
    initGlobalManagerTable();
    getMessageDispatchTable().initialize(getTypeRegistry(), ReflectedObject::staticDescriptor());
    runStartupHooks();
    buildMessageHandlerBits();
    setSessionMessageSink(&onMessage);

    constexpr uint64_t kDeadlineMicroseconds = 12000000;
    NetSessionManager::Settings settings;
    settings.connectAttempts = 4;
    settings.attemptIntervalMs = 100;
    settings.timeoutMs = 600;
    NetSessionManager manager(settings);
    gManager = &manager;
    if (server) {
        if (manager.initializeServer(8, 0, false) != 0) return 1;
        makeView(manager, mode);
        std::printf("listening %u\n", manager.getListenPort());
    } else {
        if (manager.connect("127.0.0.1", std::atoi(argv[2]), 0, "") != 0) return 1;
        manager.setLogLevel(2);
        setReportCompleteHook(&onReport);
    }
    std::fflush(stdout);
    const uint64_t end = Peer::getTime() + kDeadlineMicroseconds;
    uint64_t joinedAt = 0;
    int step = 0;
    while (Peer::getTime() < end) {
        const uint64_t now = Peer::getTime();
        manager.update(static_cast<float>(now / 1000000.0));
        if (client && gServerGone) return 0;
        if (server && gPlayerConnected) {
            if (joinedAt == 0) joinedAt = now;
            const uint64_t since = now - joinedAt;
            if (step == 0 && since > 400000) moveTo(0.0005f), step = 1;
            if (step == 1 && since > 800000) moveTo(0.5f), step = 2;
            if (step == 2 && since > 1300000) {
                std::printf("done\n");
                std::fflush(stdout);
                manager.disconnect(200, true);
                return 0;
            }
        }
        Peer::sleep(1);
    }
    return 1;
}
