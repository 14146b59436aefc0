#pragma once
// What the session manager asks of the reachability services above it: the
// connection tester, which the manager creates on first use and advances once
// per frame, and the host directory client, which gets the packets the
// session peer receives from its directory server and withdraws its row when
// the session ends. The higher library installs both at start-up; until then
// `testConnection` has no tester and every packet goes to the dispatcher.

#include <cstdint>
#include <memory>

#include "net/peer/Peer.h"

namespace engine::net {

class NetSessionManager;

// The codes of a connection test.
constexpr int32_t kTestError = -2;
constexpr int32_t kTestUndetermined = -1;

class SessionConnectionTester {
public:
    virtual ~SessionConnectionTester() = default;
    // Starts a test or reports the running or recent one: a test code.
    virtual int32_t run(bool forceNatTest) = 0;
    // Once per frame: the current code.
    virtual int32_t update() = 0;
    // The tester server connected to the session peer.
    virtual void markReachable() = 0;
    // A new tester server: the status undetermined, idle, the tester's peer shut down.
    virtual void setServer(const SystemAddress& address) = 0;
};
using ConnectionTesterFactory = std::unique_ptr<SessionConnectionTester> (*)(NetSessionManager& manager);
void setConnectionTesterFactory(ConnectionTesterFactory factory);

class SessionDirectoryLink {
public:
    virtual ~SessionDirectoryLink() = default;
    // The sender is the directory server this client speaks to.
    virtual bool isDirectoryServer(const SystemAddress& sender) const = 0;
    virtual void handleDirectoryPacket(Packet& packet) = 0;
    // The session of `manager` ends: when it is the client's session manager,
    // withdraw the registration and close the own connection.
    virtual void onSessionDisconnect(NetSessionManager& manager) = 0;
};
// The directory client in its global slot, or null.
using DirectoryLinkLookup = SessionDirectoryLink* (*)();
void setDirectoryLinkLookup(DirectoryLinkLookup lookup);

}  // namespace engine::net
