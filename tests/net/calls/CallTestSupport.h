#pragma once
// What the remote-call tests share: session managers with short connection
// attempts, pumping their updates until something holds, joining a client to
// a server over loopback, and ending the sessions.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "net/peer/Peer.h"
#include "net/session/NetSessionManager.h"

namespace engine::test::calls {

constexpr uint64_t kWaitMicroseconds = 5000000;

inline net::NetSessionManager::Settings shortSettings() {
    net::NetSessionManager::Settings settings;
    settings.connectAttempts = 4;
    settings.attemptIntervalMs = 100;
    settings.timeoutMs = 600;
    return settings;
}

// Runs the managers' updates until done holds or the wait is over; done's last answer.
inline bool pumpUntil(const std::vector<net::NetSessionManager*>& managers, const std::function<bool()>& done,
                      uint64_t waitMicroseconds = kWaitMicroseconds) {
    const uint64_t end = net::Peer::getTime() + waitMicroseconds;
    while (net::Peer::getTime() < end) {
        for (net::NetSessionManager* manager : managers) manager->update(1.0f);
        if (done()) return true;
        net::Peer::sleep(1);
    }
    return done();
}

// Delivers what is in flight for a while.
inline void settle(const std::vector<net::NetSessionManager*>& managers, uint64_t microseconds = 250000) {
    pumpUntil(managers, [] { return false; }, microseconds);
}

// The client joins the server, which then has `players` players.
inline bool join(net::NetSessionManager& server, net::NetSessionManager& client, int32_t players) {
    if (client.connect("127.0.0.1", server.getListenPort(), 0, "") != 0) return false;
    return pumpUntil({&server, &client}, [&] { return client.isClient() && server.getPlayerCount() == players; });
}

inline void disconnectAll(std::initializer_list<net::NetSessionManager*> managers) {
    for (net::NetSessionManager* manager : managers) manager->disconnect(0, true);
}

}  // namespace engine::test::calls
