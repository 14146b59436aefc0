/*
 * Answers the script side's networking calls by passing them to the session manager, the host
 * directory client, a sync component, a ping or a delta stream, converting ids, addresses and
 * strings on the way. One static object serves all callers and keeps just two passwords; other
 * state lives in the objects it forwards to. Component arguments are checked for their class
 * before use, while stream and ping pointers are cast unchecked, so the caller must hand back the
 * right kind. No call here takes a lock of its own.
 */
#include "net/ScriptNetworking.h"

#include <cstdlib>
#include <string>

#include "core/log/Report.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "net/calls/NetInstantiate.h"
#include "net/reach/HostDirectoryClient.h"
#include "net/session/NetSessionManager.h"
#include "net/sockets/AddressHelpers.h"
#include "net/sockets/PingRequest.h"
#include "net/state/DeltaWriter.h"
#include "net/sync/NetSyncComponent.h"
#include "objects/model/ReflectedObject.h"

namespace engine::net {
namespace {

// The length goes along, so text with a zero byte inside is not cut short.
StdString text(const std::string& value) { return StdString(value.c_str(), value.size()); }

// This and valueOf fill the fields by position, so the order levelPrefix, number, kind has to fit
// both types; an id then survives the way to the engine and back unchanged.
NetworkViewId viewOf(const NetViewIdValue& value) { return NetworkViewId{value.levelPrefix, value.number, value.kind}; }
NetViewIdValue valueOf(const NetworkViewId& id) { return NetViewIdValue{id.levelPrefix, id.number, id.kind}; }

// The address text parsed into the record; an address that does not resolve leaves it.
SystemAddress parsed(const SystemAddress& current, const char* address) {
    // The edit happens on a copy, so nothing changes in the manager until the caller hands the
    // result to a setter.
    SystemAddress result = current;
    result.setBinaryAddress(address);
    return result;
}

// The cast cannot detect a wrong pointer: null or an object of another type is undefined
// behaviour. The same holds for pingOf.
DeltaWriter& writer(void* stream) { return *static_cast<DeltaWriter*>(stream); }
// Valid for sync components only; each use below comes after isSyncComponent has accepted the
// object.
NetSyncComponent& sync(ReflectedObject& object) { return static_cast<NetSyncComponent&>(object); }
PingRequest& pingOf(void* ping) { return *static_cast<PingRequest*>(ping); }

// The session manager's and the host directory's operations; each call finds
// the manager in its slot, and answers its none value while the slot is empty.
class SessionServices final : public NetworkingServices {
public:
    // Methods ask for the manager again on each use instead of storing it, so a replaced manager
    // is picked up by the next call. One method may read the slot several times, testing it only
    // at first, so the slot must not be emptied by another thread meanwhile.
    static NetSessionManager* session() { return getNetSessionManager(); }
    static HostDirectoryClient* directory() { return getHostDirectoryClient(); }

    int32_t startServer(int32_t connections, int32_t port, bool natHelp) override {
        // The answer -2 stands for a missing manager here, in the three connecting calls and in
        // testConnection; other results come from the manager.
        return session() != nullptr ? session()->initializeServer(connections, port, natHelp) : -2;
    }
    int32_t connectToAddress(const char* address, int32_t remotePort, int32_t localPort,
                             const char* password) override {
        return session() != nullptr ? session()->connect(address, remotePort, localPort, password) : -2;
    }
    int32_t connectToAddressList(const std::vector<StdString>& addresses, int32_t remotePort, int32_t localPort,
                                 const char* password) override {
        // The manager takes std::string, a different type from StdString, so the addresses are
        // rebuilt one by one, in the same order. An empty list is passed on as it is.
        std::vector<std::string> hosts;
        for (const StdString& address : addresses)
            hosts.emplace_back(address.c_str(), address.size());
        return session() != nullptr ? session()->connectToFirstResponder(hosts, remotePort, localPort, password) : -2;
    }
    int32_t connectToGuid(const char* guid, const char* password) override {
        PeerGuid id;
        // Reads the leading decimal digits: "12ab" gives 12, text without digits gives 0, and a
        // number too large gives the largest unsigned long long. The text must not be null.
        id.value = std::strtoull(guid, nullptr, 10);
        return session() != nullptr ? session()->connectByGuid(id, -1, password) : -2;
    }
    void disconnect(int32_t timeout) override {
        // Negative timeouts become 0 before the cast; without that, -1 would turn into 4294967295.
        if (session() != nullptr) session()->disconnect(uint32_t(timeout > 0 ? timeout : 0), true);
    }
    void closeConnection(int32_t player, bool notify) override {
        if (session() != nullptr) session()->closeConnection(player, notify);
    }
    void initializeSecurity() override {
        if (session() != nullptr) session()->initializeSecurity();
    }
    // The role's number reaches scripts as it is, so renumbering SessionRole would change what
    // they see. Without a manager the answer is 0.
    int32_t peerType() override { return session() != nullptr ? int32_t(session()->getRole()) : 0; }
    int32_t maxConnections() override { return session() != nullptr ? session()->getMaxConnections() : 0; }
    void setMaxConnections(int32_t limit) override {
        if (session() != nullptr) session()->setMaxConnections(limit);
    }
    int32_t connectionCount() override { return session() != nullptr ? session()->getPlayerCount() : 0; }
    void copyConnectionPlayers(int32_t* players, int32_t capacity) override {
        // Without a manager the array is left untouched, which agrees with connectionCount
        // answering 0 then.
        if (session() != nullptr) session()->copyPlayerIds(players, capacity);
    }
    int32_t logLevel() override { return session() != nullptr ? session()->getLogLevel() : 0; }
    void setLogLevel(int32_t level) override {
        if (session() != nullptr) session()->setLogLevel(level);
    }
    // Needs both a manager and its receive flag, so false can also mean that there is no manager.
    bool messageQueueRunning() override { return session() != nullptr && session()->isReceiveEnabled(); }
    void setMessageQueueRunning(bool running) override {
        if (session() != nullptr) session()->setReceiveEnabled(running);
    }
    float sendRate() override { return session() != nullptr ? session()->getSendRate() : 0.0f; }
    void setSendRate(float rate) override {
        if (session() != nullptr) session()->setSendRate(rate);
    }
    void setLevelPrefix(int32_t prefix) override {
        if (session() != nullptr) session()->setLevelPrefix(prefix);
    }
    // The reserve is the allocator's minimum of available ids.
    int32_t viewIdReserve() override { return session() != nullptr ? session()->viewIds().minimumAvailable() : 0; }
    // Configuring the allocator drops its batches: only while no session runs.
    void setViewIdReserve(int32_t reserve) override {
        if (session() == nullptr) return;
        if (session()->getRole() != SessionRole::none) {
            reportError("The view-id reserve can change only while disconnected", 0, __FILE__, __LINE__, kReportError,
                        0);
            return;
        }
        NetworkViewIdAllocator& ids = session()->viewIds();
        // The batch size and both player ids are read back from the allocator and passed in again,
        // so that the reserve is the one setting that changes.
        ids.configure(ids.batchSize(), reserve, ids.serverPlayerId(), ids.ownPlayerId());
    }
    double networkTime() override { return session() != nullptr ? peerTimeToSeconds(session()->getPeerTime()) : 0.0; }
    // Yields the own player id, the same one isOwnPlayer compares with, or -1 without a manager.
    int32_t sessionQuery() override { return session() != nullptr ? session()->getOwnPlayerId() : -1; }
    int32_t moduleQuery() override { return networkingAvailable() ? 1 : 0; }

    StdString playerAddress(int32_t player) override {
        return session() != nullptr ? text(session()->getPlayerAddressText(player)) : StdString();
    }
    int32_t playerPort(int32_t player) override { return session() != nullptr ? session()->getPlayerPort(player) : 0; }
    StdString playerGuid(int32_t player) override {
        return session() != nullptr ? text(session()->getPlayerGuidText(player)) : StdString();
    }
    int32_t playerRoundTrip(int32_t player) override {
        // Uses -1 and not 0 for a missing manager, since 0 could be read as a very short round
        // trip.
        return session() != nullptr ? session()->getPlayerPing(player) : -1;
    }
    // The identity's first word is the player number.
    bool isOwnPlayer(const NetPlayerIdentity& identity) override {
        // The manager test matters for an identity of -1: sessionQuery answers -1 without a
        // manager, yet no identity counts as the own player then.
        return session() != nullptr && identity.words[0] == session()->getOwnPlayerId();
    }
    // Reads the identity alone, so it works without a manager and does not check that the player
    // is connected.
    int32_t playerIndex(const NetPlayerIdentity& identity) override { return identity.words[0]; }
    StdString ownAddress() override {
        if (session() == nullptr) return StdString();
        SystemAddress own;
        session()->getOwnAddress(&own);
        // A record that is still none gives empty text, so the caller never gets the printed form
        // of an unset address.
        return own.isNone() ? StdString() : text(own.toString(false));
    }
    int32_t ownPort() override { return session() != nullptr ? session()->getListenPort() : 0; }
    int32_t externalPort() override { return session() != nullptr ? session()->getExternalPort() : 0; }
    StdString ownGuid() override {
        return session() != nullptr ? text(session()->getPlayerGuidText(session()->getOwnPlayerId())) : StdString();
    }
    // This call and the next use the socket helpers, not the manager, so they answer without a
    // session too.
    StdString localAddress() override { return text(getOwnAddressByConnect()); }
    // The qualifier is essential: the bare name would find this method and recurse without end.
    bool hasPublicAddress() override { return net::hasPublicAddress(); }

    void setPlayerReceiveGroup(int32_t player, int32_t group, bool enabled) override {
        if (session() != nullptr) session()->setReceivingEnabled(player, group, enabled);
    }
    void setSendGroup(int32_t group, bool enabled) override {
        if (session() != nullptr) session()->setSendGroupEnabled(group, enabled);
    }
    void setPlayerSendGroup(int32_t player, int32_t group, bool enabled) override {
        if (session() != nullptr) session()->setSendingEnabled(player, group, enabled);
    }
    NetViewIdValue allocateViewId() override {
        // The value-initialised id given without a manager is the same one componentViewId gives
        // for an object that is no sync component.
        return session() != nullptr ? valueOf(session()->allocateViewId()) : NetViewIdValue{};
    }
    void destroyView(const NetViewIdValue& view) override {
        if (session() != nullptr) session()->destroyView(viewOf(view));
    }
    void destroyPlayerObjects(int32_t player) override {
        if (session() != nullptr) session()->destroyPlayerViews(player);
    }
    int32_t removeRemoteCalls(int32_t player, const NetViewIdValue& view, int32_t group) override {
        return session() != nullptr ? session()->removeRpcs(player, viewOf(view), group) : 0;
    }
    ReflectedObject* findSyncComponent(const NetViewIdValue& view) override {
        NetView* found = session() != nullptr ? session()->findView(viewOf(view)) : nullptr;
        // A view can be found and still not be a NetSyncComponent; the dynamic_cast then gives
        // null, the same answer as for an unknown id.
        return found != nullptr ? dynamic_cast<NetSyncComponent*>(found) : nullptr;
    }
    ReflectedObject* instantiate(ReflectedObject& prefab, const float position[3], const float rotation[4],
                                 int32_t group) override {
        // The manager is dereferenced for the call below, so this test has to come first. The
        // array parameters are really plain pointers: the compiler does not check that position
        // has three floats and rotation four. They are passed on in index order.
        if (session() == nullptr) return nullptr;
        return net::instantiate(*session(), &prefab, Vector3(position[0], position[1], position[2]),
                                Quaternion(rotation[0], rotation[1], rotation[2], rotation[3]), group);
    }
    StdString viewIdText(const NetViewIdValue& view) override {
        const EngineString written = viewOf(view).toString();
        return StdString(written.c_str(), written.size());
    }

    bool natEnabled() override { return session() != nullptr && session()->isNatEnabled(); }
    void setNatEnabled(bool enabled) override {
        if (session() != nullptr) session()->setNatEnabled(enabled);
    }
    bool facilitatorAddressSet() override {
        // Answers true without a manager, where natEnabled and useProxy answer false, so a caller
        // that reacts to an unset address has nothing to do then. With a manager, a binary address
        // of 0 counts as unset.
        return session() == nullptr || session()->getFacilitatorAddress().binaryAddress != 0;
    }
    // The manager resolves its default facilitator host when it first uses the facilitator.
    void resolveDefaultFacilitator() override {}
    StdString facilitatorAddress() override {
        return session() != nullptr ? text(session()->getFacilitatorAddress().toString(false)) : StdString();
    }
    int32_t facilitatorPort() override { return session() != nullptr ? session()->getFacilitatorAddress().port : 0; }
    void setFacilitatorAddress(const char* address) override {
        if (session() != nullptr) session()->setFacilitatorAddress(parsed(session()->getFacilitatorAddress(), address));
    }
    void setFacilitatorPort(int32_t port) override {
        if (session() == nullptr) return;
        // The manager takes a whole address, so the current one is read, given the new port and
        // stored, which keeps the host. The cast keeps the low 16 bits: 65616 would arrive as 80,
        // so callers should stay within 0 to 65535.
        SystemAddress address = session()->getFacilitatorAddress();
        address.port = uint16_t(port);
        session()->setFacilitatorAddress(address);
    }
    int32_t testConnection(int32_t kind, bool force) override {
        // Kind 1 becomes true and every other number false, so 0 and 2 ask for the same test.
        return session() != nullptr ? session()->testConnection(kind == 1, force) : -2;
    }
    StdString testerAddress() override {
        return session() != nullptr ? text(session()->getTesterAddress().toString(false)) : StdString();
    }
    int32_t testerPort() override { return session() != nullptr ? session()->getTesterAddress().port : 0; }
    void setConnectionTester(const char* address, int32_t port) override {
        if (session() == nullptr) return;
        // Host and port are stored together in one call. When the host text does not resolve, the
        // earlier host stays and the new port is still applied.
        SystemAddress tester = parsed(session()->getTesterAddress(), address);
        tester.port = uint16_t(port);
        session()->setTesterAddress(tester);
    }
    StdString proxyAddress() override {
        return session() != nullptr ? text(session()->getRelayAddress().toString(false)) : StdString();
    }
    // setRelay takes address, port, password and use flag together, so each of the four relay
    // setters sends its new value along with the other three as they stand. Three of them can be
    // read back from the manager; the password comes from relayPassword_.
    void setProxyAddress(const char* address) override {
        if (session() != nullptr)
            session()->setRelay(address, session()->getRelayPort(), relayPassword_.c_str(), session()->isUsingRelay());
    }
    int32_t proxyPort() override { return session() != nullptr ? session()->getRelayPort() : 0; }
    // The relay address is turned into text and handed back in. The temporary string lives until
    // setRelay returns, so its c_str pointer is valid during the call and not after it.
    void setProxyPort(int32_t port) override {
        if (session() != nullptr)
            session()->setRelay(session()->getRelayAddress().toString(false).c_str(), uint16_t(port),
                                relayPassword_.c_str(), session()->isUsingRelay());
    }
    bool useProxy() override { return session() != nullptr && session()->isUsingRelay(); }
    void setUseProxy(bool use) override {
        if (session() != nullptr)
            session()->setRelay(session()->getRelayAddress().toString(false).c_str(), session()->getRelayPort(),
                                relayPassword_.c_str(), use);
    }
    StdString proxyPassword() override { return relayPassword_; }
    void setProxyPassword(const char* password) override {
        // Stored before the manager is looked up, so a password set without a manager is kept; the
        // next relay setter that finds a manager sends it. The pointer must not be null.
        relayPassword_ = password;
        if (session() != nullptr)
            session()->setRelay(session()->getRelayAddress().toString(false).c_str(), session()->getRelayPort(),
                                password, session()->isUsingRelay());
    }
    StdString incomingPassword() override { return incomingPassword_; }
    void setIncomingPassword(const char* password) override {
        incomingPassword_ = password;
        if (session() != nullptr) session()->setIncomingPassword(password);
    }

    void* startPing(const char* host) override {
        // The pointer is the handle for pingDone, pingTime and pingHost. It is returned even when
        // no manager is there to queue the ping, so the caller has to give it to releasePing in
        // either case.
        auto* ping = new PingRequest(host);
        if (session() != nullptr) session()->queuePing(ping);
        return ping;
    }
    // Ends the caller's use of the handle: the other ping calls must not get this pointer
    // afterwards, as the request may be gone.
    void releasePing(void* ping) override { pingOf(ping).release(); }
    bool pingDone(void* ping) override { return pingOf(ping).isDone(); }
    int32_t pingTime(void* ping) override { return pingOf(ping).getTime(); }
    StdString pingHost(void* ping) override { return text(pingOf(ping).getHost()); }

    bool isSyncComponent(ReflectedObject& object) override {
        // Guards the component methods below and accepts derived classes too. For other objects
        // the setters and senders do nothing, and the getters answer an empty id, 0, null or
        // false.
        return object.isDerivedFrom(*NetSyncComponent::staticDescriptor());
    }
    NetViewIdValue componentViewId(ReflectedObject& component) override {
        return isSyncComponent(component) ? valueOf(sync(component).getViewId()) : NetViewIdValue{};
    }
    void setComponentViewId(ReflectedObject& component, const NetViewIdValue& view) override {
        if (isSyncComponent(component)) sync(component).setViewId(viewOf(view));
    }
    int32_t componentGroup(ReflectedObject& component) override {
        return isSyncComponent(component) ? sync(component).getGroup() : 0;
    }
    void setComponentGroup(ReflectedObject& component, int32_t group) override {
        if (isSyncComponent(component)) sync(component).setGroup(group);
    }
    void setSyncSetting(ReflectedObject& component, int32_t setting) override {
        if (isSyncComponent(component)) sync(component).setSyncMode(setting);
    }
    ReflectedObject* observed(ReflectedObject& component) override {
        return isSyncComponent(component) ? sync(component).getObserved() : nullptr;
    }
    void setObserved(ReflectedObject& component, ReflectedObject* observed) override {
        if (isSyncComponent(component)) sync(component).setObserved(observed);
    }
    void sendRemoteCall(ReflectedObject& component, const char* method, int32_t mode, ScriptArray* arguments) override {
        if (isSyncComponent(component)) sync(component).sendRpc(method, mode, arguments);
    }
    void sendRemoteCallToPlayer(ReflectedObject& component, const char* method, int32_t player,
                                ScriptArray* arguments) override {
        if (isSyncComponent(component)) sync(component).sendRpcToPlayer(method, player, arguments);
    }
    bool setPlayerScope(ReflectedObject& component, int32_t player, bool relevant) override {
        // False covers two cases: the object is no sync component, or the component itself
        // answered false.
        return isSyncComponent(component) && sync(component).setScopeForPlayer(player, relevant);
    }

    // A stream is the delta writer of one state transfer.
    bool isReading(void* stream) override { return writer(stream).isReading(); }
    // One call serves both directions: the writer gets the value by reference, so a stream that is
    // reading can replace it. Methods whose type differs from the writer's go through a local and
    // copy it back.
    void serializeBool(void* stream, uint8_t* value) override { writer(stream).writeBool(*value); }
    void serializeChar(void* stream, int8_t* value) override {
        // The writer handles unsigned bytes, so -1 goes in as 255 and is turned back into -1
        // afterwards.
        uint8_t byte = uint8_t(*value);
        writer(stream).writeByte(byte);
        *value = int8_t(byte);
    }
    void serializeShort(void* stream, int16_t* value) override { writer(stream).writeShort(*value); }
    void serializeInt(void* stream, int32_t* value) override { writer(stream).writeInt(*value); }
    void serializeFloat(void* stream, float* value, float tolerance) override {
        writer(stream).writeFloat(*value, tolerance);
    }
    void serializeRotation(void* stream, float value[4], float tolerance) override {
        // The array is a pointer to the caller's four floats, so the writer works on them directly
        // and nothing is copied back; serializeVector does the same with three.
        writer(stream).writeQuaternion(value, tolerance);
    }
    void serializeVector(void* stream, float value[3], float tolerance) override {
        writer(stream).writeVector3(value, tolerance);
    }
    void serializeViewId(void* stream, NetViewIdValue* value) override {
        // The local holds the current id on entry and whatever the writer left in it on return, so
        // the copy back is needed for a read to reach the script.
        NetworkViewId id = viewOf(*value);
        writer(stream).writeViewId(id);
        *value = valueOf(id);
    }
    void serializeText(void* stream, StdString* value) override {
        // Starts with the script's current text and its full length; the result then replaces that
        // text in both directions.
        std::string transferred(value->c_str(), value->size());
        writer(stream).writeString(transferred);
        *value = text(transferred);
    }

    StdString directoryAddress() override {
        return directory() != nullptr ? text(directory()->getDirectoryAddressText()) : StdString();
    }
    void setDirectoryAddress(const char* address) override {
        if (directory() != nullptr) directory()->setDirectoryAddress(address);
    }
    int32_t directoryPort() override { return directory() != nullptr ? directory()->getDirectoryPort() : 0; }
    void setDirectoryPort(int32_t port) override {
        // Narrowed to 16 bits like the other ports, so 0 to 65535 is the range that arrives
        // unchanged.
        if (directory() != nullptr) directory()->setDirectoryPort(uint16_t(port));
    }
    int32_t updateValue() override { return directory() != nullptr ? directory()->getUpdateInterval() : 0; }
    void setUpdateValue(int32_t value) override {
        if (directory() != nullptr) directory()->setUpdateInterval(value);
    }
    bool dedicatedServer() override { return directory() != nullptr && directory()->isDedicatedServer(); }
    void setDedicatedServer(bool dedicated) override {
        if (directory() != nullptr) directory()->setDedicatedServer(dedicated);
    }
    void requestHostList(const char* gameType) override {
        if (directory() != nullptr) directory()->requestHostList(gameType);
    }
    void registerHost(const char* gameType, const char* gameName, const char* comment) override {
        if (directory() != nullptr) directory()->registerHost(gameType, gameName, comment);
    }
    void unregisterHost() override {
        if (directory() != nullptr) directory()->unregisterHost();
    }
    void clearHostList() override {
        if (directory() != nullptr) directory()->clearHostList();
    }
    void copyHostList(std::vector<NetHostRecord>* out) override {
        // Cleared before the directory is looked up, so without one the caller gets an empty list
        // and no rows from an earlier call.
        out->clear();
        if (directory() == nullptr) return;
        for (const HostListEntry& entry : directory()->hostList()) {
            // A new record for each entry starts with no addresses; a shared one could carry those
            // of one host over to the next.
            NetHostRecord record;
            // firstValue carries the NAT flag and secondValue, further down, the password flag as
            // 1 or 0. The guid is filled from directoryText. Keep these pairings when either
            // struct changes, since the names do not show them.
            record.firstValue = entry.natEnabled;
            record.gameType = text(entry.gameType);
            record.gameName = text(entry.gameName);
            record.connectedPlayers = entry.connectedPlayers;
            record.playerLimit = entry.playerLimit;
            for (const std::string& address : entry.addresses)
                record.addresses.push_back(text(address));
            record.port = entry.port;
            record.secondValue = entry.passwordProtected ? 1 : 0;
            record.comment = text(entry.comment);
            record.guid = text(entry.directoryText);
            // The record is not used again, so its strings and address list are moved, not copied.
            out->push_back(std::move(record));
        }
    }

private:
    // Kept for the getters; never written to a report or the stored preferences.
    StdString relayPassword_;
    // Holds the last text given to setIncomingPassword, whether or not a manager was there to
    // receive it.
    StdString incomingPassword_;
};

}  // namespace

NetworkingServices& scriptNetworkingServices() {
    // Built on the first call, which the language makes safe across threads, and kept until the
    // process exits. The two passwords therefore outlast a session and a replaced manager.
    static SessionServices services;
    return services;
}

}  // namespace engine::net
