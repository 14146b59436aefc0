#pragma once
// What the multiplayer, synchronised-component, host-directory and ping
// calls ask of the networking library, which lies above the bindings: the
// session manager's, the sync component's, the sync stream's and the host
// directory client's operations the calls forward to. The networking side
// installs an implementation; without one each call reports once that
// networking is absent and answers its none value (0, false, "", null, an
// empty array).
//
// Passwords (the proxy's and the incoming one) pass through these calls as
// texts; the calls never write them into a report or the log.
//
// Threads: main thread.

#include <cstdint>
#include <vector>

#include "core/memory/LabelAllocator.h"

namespace engine {

class ReflectedObject;
class ScriptArray;

// A view identity as scripts pass it: {level prefix, number, kind}; kind 1 is a scene view.
struct NetViewIdValue {
    int32_t levelPrefix = 0;
    int32_t number = 0;
    int32_t kind = 0;
};
static_assert(sizeof(NetViewIdValue) == 12, "view identities travel as 12 bytes");

// A player identity as scripts pass it: 12 bytes the session manager reads.
struct NetPlayerIdentity {
    int32_t words[3] = {0, 0, 0};
};

// One host of the directory's list.
struct NetHostRecord {
    int32_t firstValue = 0;
    StdString gameType;
    StdString gameName;
    int32_t connectedPlayers = 0;
    int32_t playerLimit = 0;
    std::vector<StdString> addresses;
    int32_t port = 0;
    int32_t secondValue = 0;
    StdString comment;
    StdString guid;
};

class NetworkingServices {
public:
    virtual ~NetworkingServices() = default;

    // ---- Session ----
    virtual int32_t startServer(int32_t connections, int32_t port, bool natHelp) = 0;
    virtual int32_t connectToAddress(const char* address, int32_t remotePort, int32_t localPort,
                                     const char* password) = 0;
    virtual int32_t connectToAddressList(const std::vector<StdString>& addresses, int32_t remotePort, int32_t localPort,
                                         const char* password) = 0;
    virtual int32_t connectToGuid(const char* guid, const char* password) = 0;
    virtual void disconnect(int32_t timeoutMilliseconds) = 0;
    virtual void closeConnection(int32_t player, bool notify) = 0;
    virtual void initializeSecurity() = 0;
    // 0 disconnected, 1 server, 2 client.
    virtual int32_t peerType() = 0;
    virtual int32_t maxConnections() = 0;
    virtual void setMaxConnections(int32_t limit) = 0;
    virtual int32_t connectionCount() = 0;
    // Writes connectionCount() player numbers (at most `capacity`).
    virtual void copyConnectionPlayers(int32_t* players, int32_t capacity) = 0;
    virtual int32_t logLevel() = 0;
    virtual void setLogLevel(int32_t level) = 0;
    virtual bool messageQueueRunning() = 0;
    virtual void setMessageQueueRunning(bool running) = 0;
    virtual float sendRate() = 0;
    virtual void setSendRate(float rate) = 0;
    virtual void setLevelPrefix(int32_t prefix) = 0;
    virtual int32_t viewIdReserve() = 0;
    virtual void setViewIdReserve(int32_t reserve) = 0;
    virtual double networkTime() = 0;
    virtual int32_t sessionQuery() = 0;
    virtual int32_t moduleQuery() = 0;

    // ---- Players and addresses ----
    virtual StdString playerAddress(int32_t player) = 0;
    virtual int32_t playerPort(int32_t player) = 0;
    virtual StdString playerGuid(int32_t player) = 0;
    virtual int32_t playerRoundTrip(int32_t player) = 0;
    virtual bool isOwnPlayer(const NetPlayerIdentity& identity) = 0;
    virtual int32_t playerIndex(const NetPlayerIdentity& identity) = 0;
    virtual StdString ownAddress() = 0;
    virtual int32_t ownPort() = 0;
    virtual int32_t externalPort() = 0;
    virtual StdString ownGuid() = 0;
    virtual StdString localAddress() = 0;
    virtual bool hasPublicAddress() = 0;

    // ---- Groups, views and objects ----
    virtual void setPlayerReceiveGroup(int32_t player, int32_t group, bool enabled) = 0;
    virtual void setSendGroup(int32_t group, bool enabled) = 0;
    virtual void setPlayerSendGroup(int32_t player, int32_t group, bool enabled) = 0;
    virtual NetViewIdValue allocateViewId() = 0;
    virtual void destroyView(const NetViewIdValue& view) = 0;
    virtual void destroyPlayerObjects(int32_t player) = 0;
    virtual int32_t removeRemoteCalls(int32_t player, const NetViewIdValue& view, int32_t group) = 0;
    virtual ReflectedObject* findSyncComponent(const NetViewIdValue& view) = 0;
    virtual ReflectedObject* instantiate(ReflectedObject& prefab, const float position[3], const float rotation[4],
                                         int32_t group) = 0;
    virtual StdString viewIdText(const NetViewIdValue& view) = 0;

    // ---- NAT help, connection tester, proxy and passwords ----
    virtual bool natEnabled() = 0;
    virtual void setNatEnabled(bool enabled) = 0;
    virtual bool facilitatorAddressSet() = 0;
    // Fills the facilitator record from the default facilitator host.
    virtual void resolveDefaultFacilitator() = 0;
    virtual StdString facilitatorAddress() = 0;
    virtual int32_t facilitatorPort() = 0;
    virtual void setFacilitatorAddress(const char* address) = 0;
    virtual void setFacilitatorPort(int32_t port) = 0;
    // kind 0 the connection, 1 NAT; a cached result unless forced.
    virtual int32_t testConnection(int32_t kind, bool force) = 0;
    virtual StdString testerAddress() = 0;
    virtual int32_t testerPort() = 0;
    virtual void setConnectionTester(const char* address, int32_t port) = 0;
    virtual StdString proxyAddress() = 0;
    virtual void setProxyAddress(const char* address) = 0;
    virtual int32_t proxyPort() = 0;
    virtual void setProxyPort(int32_t port) = 0;
    virtual bool useProxy() = 0;
    virtual void setUseProxy(bool use) = 0;
    virtual StdString proxyPassword() = 0;
    virtual void setProxyPassword(const char* password) = 0;
    virtual StdString incomingPassword() = 0;
    virtual void setIncomingPassword(const char* password) = 0;

    // ---- Pings: an opaque request holding one reference ----
    virtual void* startPing(const char* host) = 0;
    virtual void releasePing(void* ping) = 0;
    virtual bool pingDone(void* ping) = 0;
    virtual int32_t pingTime(void* ping) = 0;
    virtual StdString pingHost(void* ping) = 0;

    // ---- The synchronised component ----
    virtual bool isSyncComponent(ReflectedObject& object) = 0;
    virtual NetViewIdValue componentViewId(ReflectedObject& component) = 0;
    virtual void setComponentViewId(ReflectedObject& component, const NetViewIdValue& view) = 0;
    virtual int32_t componentGroup(ReflectedObject& component) = 0;
    virtual void setComponentGroup(ReflectedObject& component, int32_t group) = 0;
    virtual void setSyncSetting(ReflectedObject& component, int32_t setting) = 0;
    virtual ReflectedObject* observed(ReflectedObject& component) = 0;
    virtual void setObserved(ReflectedObject& component, ReflectedObject* observed) = 0;
    virtual void sendRemoteCall(ReflectedObject& component, const char* method, int32_t mode,
                                ScriptArray* arguments) = 0;
    virtual void sendRemoteCallToPlayer(ReflectedObject& component, const char* method, int32_t player,
                                        ScriptArray* arguments) = 0;
    virtual bool setPlayerScope(ReflectedObject& component, int32_t player, bool relevant) = 0;

    // ---- The sync stream: an opaque stream the script serialises through ----
    virtual bool isReading(void* stream) = 0;
    virtual void serializeBool(void* stream, uint8_t* value) = 0;
    virtual void serializeChar(void* stream, int8_t* value) = 0;
    virtual void serializeShort(void* stream, int16_t* value) = 0;
    virtual void serializeInt(void* stream, int32_t* value) = 0;
    virtual void serializeFloat(void* stream, float* value, float tolerance) = 0;
    virtual void serializeRotation(void* stream, float value[4], float tolerance) = 0;
    virtual void serializeVector(void* stream, float value[3], float tolerance) = 0;
    virtual void serializeViewId(void* stream, NetViewIdValue* value) = 0;
    virtual void serializeText(void* stream, StdString* value) = 0;

    // ---- The host directory client ----
    virtual StdString directoryAddress() = 0;
    virtual void setDirectoryAddress(const char* address) = 0;
    virtual int32_t directoryPort() = 0;
    virtual void setDirectoryPort(int32_t port) = 0;
    virtual int32_t updateValue() = 0;
    virtual void setUpdateValue(int32_t value) = 0;
    virtual bool dedicatedServer() = 0;
    virtual void setDedicatedServer(bool dedicated) = 0;
    virtual void requestHostList(const char* gameType) = 0;
    virtual void registerHost(const char* gameType, const char* gameName, const char* comment) = 0;
    virtual void unregisterHost() = 0;
    virtual void clearHostList() = 0;
    virtual void copyHostList(std::vector<NetHostRecord>* out) = 0;
};

// Null removes it.
void setNetworkingServices(NetworkingServices* services);
NetworkingServices* getNetworkingServices();

}  // namespace engine
