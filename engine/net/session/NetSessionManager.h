#pragma once
// The session manager: one peer playing one role at a time (none, server or
// client), the table of connected players and their slots, the view-id
// allocator, and the reactions to every packet the peer receives. Once per
// frame `update` drains the peer's packets into `handlePacket` and, at the
// send rate, has the synchronised views send their state. Session events reach
// the scripts as engine messages broadcast to every active entity.
//
// Connections complete asynchronously: the calls that start them return at
// once (0, or a negative code, reported) and their outcome arrives later as a
// packet. Only `disconnect` waits, at most its block duration.
//
// Every message body is read whole before a handler acts on it; a message that
// does not read, or that comes from a sender or in a role that may not send it
// (a join reply only while connecting and only from the server or relay this
// peer connected to, a join request only on a server, relay traffic only from
// the configured relay), is dropped with a network log error.
//
// The manager is also the project-wide setting of class NetSessionManager in
// global manager slot 13: it stores its log level, its send rate and the table
// of asset identifiers to prefabs; the frame calls `update` and the quit
// sequence `onApplicationQuit`.
//
// Threads: the main thread only; the peer runs its own network thread.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/containers/DynamicBitset.h"
#include "core/threads/Thread.h"
#include "net/peer/BitStream.h"
#include "net/peer/NatPunchthroughClient.h"
#include "net/peer/Peer.h"
#include "net/session/AddressIndex.h"
#include "net/session/NetView.h"
#include "net/session/ReachLinks.h"
#include "net/session/ViewIndex.h"
#include "net/state/NetworkViewId.h"
#include "objects/entities/ManagerBase.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {
struct MessageDescriptor;
}

namespace engine::net {

class PingRequest;

enum class SessionRole : int32_t { none = 0, server = 1, client = 2 };

struct PlayerRecord {
    int32_t playerId = -1;
    uint32_t slotIndex = 0;
    SystemAddress address;
    uint32_t receiveGroupMask = 0xFFFFFFFFu;
    uint32_t sendGroupMask = 0xFFFFFFFFu;
    bool isLeaving = false;
    bool viaRelay = false;
    std::string guidText;
};

// Where the session's engine messages go: every active entity, unless a test
// puts its own listener here. `hasArgument` is false for the messages that
// carry none.
using SessionMessageSink = void (*)(const MessageDescriptor& message, bool hasArgument, int32_t argument);
void setSessionMessageSink(SessionMessageSink sink);
void broadcastNetworkMessage(const MessageDescriptor& message, bool hasArgument, int32_t argument);

// Writers of the session's own messages, each from its id byte on: what the
// manager sends, and what tests and seeds build.
void writeJoinRequest(BitStream& out);
void writeJoinReply(BitStream& out, int32_t serverPlayerId, int32_t newPlayerId, int32_t batchSize,
                    const std::vector<int32_t>& batches);
void writeRelayJoinRequest(BitStream& out, const SystemAddress& server, const std::string& password, bool natEnabled);
void writeRelayRegistration(BitStream& out);
void writeRemoveRpcsRequest(BitStream& out, int32_t playerId, const NetworkViewId& viewId, int32_t groupMask);
// What the relay server sends: a message from `source` wrapped in 135, and its answer to 136.
void writeRelayedMessage(BitStream& out, const SystemAddress& source, const uint8_t* wrapped, uint32_t length);
void writeRelayRegistrationAnswer(BitStream& out, int32_t word, uint16_t publicPort);

// An asset identifier: four words, ordered word 0 first, each unsigned.
struct AssetId {
    uint32_t words[4] = {0, 0, 0, 0};
    friend bool operator==(const AssetId&, const AssetId&) = default;
};
bool assetIdLess(const AssetId& a, const AssetId& b);
struct AssetIdOrder {
    bool operator()(const AssetId& a, const AssetId& b) const { return assetIdLess(a, b); }
};
using AssetPrefabMap = std::map<AssetId, ObjectReference, AssetIdOrder>;
using PrefabAssetMap = std::map<InstanceId, AssetId>;

// A remote call kept by a server for the players that join later.
struct BufferedRpc {
    std::string name;
    NetworkViewId viewId;
    int32_t senderPlayerId = -1;
    int32_t group = 0;
    std::unique_ptr<BitStream> payload;
};

// The low two bits of a remote call's mode name its receivers; bit 2 keeps
// the call for players that join later.
enum class RpcTarget : int32_t { server = 0, others = 1, all = 2, onePlayer = 3 };
constexpr int32_t kRpcModeBuffered = 4;
constexpr int32_t kRpcModeBits = 3;
inline RpcTarget rpcTargetOf(int32_t mode) { return static_cast<RpcTarget>(mode & 3); }
inline bool rpcModeIsBuffered(int32_t mode) { return (mode & kRpcModeBuffered) != 0; }

// One remote call as it leaves the peer: what tests capture instead of sending.
// `relayId` is 0 for a direct send, else the relay message id towards `target`
// (the relay server) with `finalRecipient`.
struct RpcSendRecord {
    std::string name;
    SystemAddress target;
    uint8_t relayId = 0;
    SystemAddress finalRecipient;
    uint64_t timestamp = 0;
    std::vector<uint8_t> payload;
    uint32_t payloadBits = 0;
};

// The registered names of the manager's own remote calls.
inline constexpr const char kRpcNameViewIdBatchRequest[] = "__RequestViewIdBatch";
inline constexpr const char kRpcNameViewIdBatchGrant[] = "__GrantViewIdBatch";
inline constexpr const char kRpcNameDestroyView[] = "__DestroyView";
inline constexpr const char kRpcNameInstantiate[] = "__Instantiate";
// How long after a network destroy the entity goes.
constexpr float kNetworkDestroyDelaySeconds = 0.0f;

class NetSessionManager;
// What runs a received instantiate call (the layer that creates the copies
// installs it); without one the call is logged and dropped.
using InstantiateRpcHandler = void (*)(NetSessionManager& manager, RemoteCallParameters& parameters);
void setInstantiateRpcHandler(InstantiateRpcHandler handler);

// The peer clock (microseconds) as seconds.
double peerTimeToSeconds(uint64_t peerTime);
inline bool networkingAvailable() { return true; }

class NetSessionManager : public GlobalManagerBase {
public:
    // Default ports of the outside services.
    static constexpr uint16_t kFacilitatorPort = 50005;
    static constexpr uint16_t kRelayPort = 10746;
    static constexpr uint16_t kTesterPort = 10737;
    static constexpr float kDefaultSendRate = 15.0f;
    // What `disconnect` stores as the last send time: the first state send follows at once.
    static constexpr float kSendTimeReset = 0.0f;
    // Seconds `connectToFirstResponder` waits for an answer.
    static constexpr int64_t kFirstResponderWaitSeconds = 5;

    struct Settings {
        int32_t connectAttempts = 12;
        int32_t attemptIntervalMs = 500;
        uint32_t timeoutMs = 0;  // 0: the peer's own
        int64_t firstResponderWaitSeconds = kFirstResponderWaitSeconds;
        // What one player may hold on a server: view-id batches (beyond them
        // its requests are refused) and buffered calls (beyond them its calls
        // are still routed but no longer kept for later players).
        int32_t maxBatchesPerPlayer = 1000;
        int32_t maxBufferedRpcsPerPlayer = 4096;
        int64_t maxBufferedRpcBytesPerPlayer = 4 * 1024 * 1024;
    };
    // The registered factory's constructor; the settings loader puts the
    // object into its slot.
    NetSessionManager(MemoryLabel label, int32_t mode) : NetSessionManager(Settings{}, label, mode) {}
    // Tests shorten the peer's attempts and time-outs here.
    NetSessionManager() : NetSessionManager(Settings{}) {}
    explicit NetSessionManager(const Settings& settings, MemoryLabel label = kMemDefault, int32_t mode = 0);
    ~NetSessionManager() override;
    NetSessionManager(const NetSessionManager&) = delete;
    NetSessionManager& operator=(const NetSessionManager&) = delete;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // Stored: logLevel, sendRate, then the asset prefab table (its count, per
    // pair the four words and the reference). NetSessionManagerStorage.cpp.
    void resetToDefaults() override;
    // After a load: rebuildPrefabLookup.
    void finishSetup(int32_t mode) override;
    // Stops the peer and leaves the global manager table.
    void prepareForDestruction() override;
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;

    AssetPrefabMap& assetPrefabs() { return assetPrefabs_; }
    const PrefabAssetMap& prefabAssets() const { return prefabAssets_; }
    // The reverse table, prefab instance id to asset identifier, from assetPrefabs.
    void rebuildPrefabLookup();

    // The frame's update: `update(now)` at the time keeper's seconds since start (0 without one).
    void update() override;
    // Only when the input manager's quit flags say the quit goes on: the
    // session ends, the punch-through client leaves the peer, the ping thread
    // stops and the outside services go back to their default hosts.
    void onApplicationQuit() override;

    // Session control: 0 = started, negative = failed (reported).
    int32_t initializeServer(int32_t maxConnections, int32_t listenPort, bool useNat);
    int32_t connect(const char* host, int32_t remotePort, int32_t localPort, const char* password);
    int32_t connectToHost(const char* host, int32_t remotePort, const char* password);
    // Through the facilitator's punch-through to the server with that GUID.
    int32_t connectByGuid(PeerGuid guid, int32_t localPort, const char* password);
    int32_t connectToFirstResponder(const std::vector<std::string>& hosts, int32_t remotePort, int32_t localPort,
                                    const char* password);
    void disconnect(uint32_t blockDurationMs, bool resetSecurity);
    void closeConnection(int32_t playerId, bool sendNotification);
    // Pings on the ping thread, one at a time in the order queued; the manager
    // holds a reference on each request until its ping has run.
    void queuePing(PingRequest* request);

    // What `update()` does, at a time the caller gives: packets, time-outs,
    // state sends. `now` is in the time keeper's seconds since start.
    void update(float now);
    // Dispatches one packet as `update` does (the id past a leading time stamp).
    void dispatchPacket(Packet& packet);
    void handlePacket(uint8_t messageId);

    // Accessors.
    SessionRole getRole() const { return role_; }
    bool isServer() const { return role_ == SessionRole::server; }
    bool isClient() const { return role_ == SessionRole::client; }
    int32_t getLogLevel() const { return logLevel_; }
    void setLogLevel(int32_t level) { logLevel_ = level; }
    void setReceiveEnabled(bool enabled) { receiveEnabled_ = enabled; }
    bool isReceiveEnabled() const { return receiveEnabled_; }
    void setSendGroupEnabled(int32_t group, bool enabled);
    bool isSendGroupEnabled(int32_t group) const { return (sendGroupMask_ >> (group & 31)) & 1u; }
    uint32_t getSendGroupMask() const { return sendGroupMask_; }
    void setLevelPrefix(int32_t prefix) { levelPrefix_ = prefix; }
    int32_t getLevelPrefix() const { return levelPrefix_; }
    int32_t getMaxConnections() const { return maxConnections_; }
    // -1 uses the number of player records.
    void setMaxConnections(int32_t count);
    bool isNatEnabled() const { return natEnabled_; }
    // Attaches the punch-through client to the peer (true) or detaches it; the same value again does nothing.
    void setNatEnabled(bool enabled);
    bool hasIncomingPassword() const;
    void setIncomingPassword(const char* password);
    uint16_t getListenPort() const;
    uint16_t getExternalPort() const;
    void getOwnAddress(SystemAddress* out) const;
    void registerRpc(const char* name, RemoteCallHandler handler);
    int32_t viewIdOwner(const NetworkViewId& id) const { return viewIdAllocator_.ownerOf(id); }
    void initializeSecurity();
    float getSendRate() const { return sendRate_; }
    void setSendRate(float rate) { sendRate_ = rate; }
    float getLastSendTime() const { return lastSendTime_; }
    int32_t getOwnPlayerId() const { return ownPlayerId_; }
    const SystemAddress& getServerAddress() const { return serverAddress_; }
    uint16_t getRelayPort() const { return relayPort_; }
    // The relay server: its host (resolved when used) and port, and its password.
    void setRelay(const char* host, uint16_t port, const char* password, bool useRelay);
    bool isUsingRelay() const { return useRelay_; }
    const SystemAddress& getRelayAddress() const { return relayAddress_; }
    void setFacilitatorAddress(const SystemAddress& address) { facilitatorAddress_ = address; }
    const SystemAddress& getFacilitatorAddress() const { return facilitatorAddress_; }
    // Leaves the current facilitator (its later disconnect notices are ignored
    // by a server) for another, connecting to it when the current one was connected.
    void switchFacilitator(const SystemAddress& address);
    // The connection tester server; the tester (created when missing) starts over: -1, idle, its peer down.
    void setTesterAddress(const SystemAddress& address);
    const SystemAddress& getTesterAddress() const { return testerAddress_; }
    // The last test's code while it is not -1 and no new test is forced; else
    // the tester (created on first use) runs a test. NetSessionReach.cpp.
    int32_t testConnection(bool forceNatTest, bool forceNewTest);
    int32_t getLastTestResult() const { return lastTestResult_; }
    bool hasTester() const { return tester_ != nullptr; }
    // A replaced directory server, whose disconnection notices a server ignores.
    void setPreviousDirectoryAddress(const SystemAddress& address) { previousDirectoryAddress_ = address; }
    NetworkViewIdAllocator& viewIds() { return viewIdAllocator_; }
    Peer& peer() { return *peer_; }

    // Players.
    int32_t getPlayerCount() const { return static_cast<int32_t>(players_.size()); }
    int32_t copyPlayerIds(int32_t* out, int32_t capacity) const;
    std::vector<PlayerRecord> copyPlayers() const { return players_; }
    const PlayerRecord* findPlayer(int32_t playerId) const;
    SystemAddress getPlayerAddress(int32_t playerId) const;
    int32_t getPlayerIdForAddress(const SystemAddress& address) const;
    std::string getPlayerAddressText(int32_t playerId) const;
    std::string getPlayerGuidText(int32_t playerId) const;
    uint16_t getPlayerPort(int32_t playerId) const;
    int32_t getPlayerPing(int32_t playerId) const;
    bool isReceiving(const SystemAddress& address, int32_t group) const;
    bool isSending(const SystemAddress& address, int32_t group) const;
    void setReceivingEnabled(int32_t playerId, int32_t group, bool on);
    void setSendingEnabled(int32_t playerId, int32_t group, bool on);
    uint32_t allocatePlayerSlot();
    void removePlayer(const SystemAddress& address);
    void onLostServer(int32_t reason);

    // Network views (NetViews.cpp). The link operations move the view's node
    // to the tail of the list, unlinking it first.
    void linkView(NetView& view);
    void linkSyncedView(NetView& view);
    void linkUnsyncedView(NetView& view);
    void unlinkFromSync(NetView& view);
    // From every list.
    void unlinkView(NetView& view);
    // The first view of the synchronised, then the unsynchronised list with
    // the id; null, reported, when none has it.
    NetView* findView(const NetworkViewId& id);
    // A scene id one above the largest scene number among all views.
    NetworkViewId nextSceneViewId();
    // The wanted id when it is a scene id with a number other than 0 that no
    // other listed view has; else (reported) the next scene id.
    NetworkViewId registerSceneViewId(const NetView& view, const NetworkViewId& wanted);
    bool isViewIdMine(const NetworkViewId& id) const { return viewIdAllocator_.ownerOf(id) == ownPlayerId_; }
    // A linked view's id changed.
    void viewIdChanged() { viewIndexDirty_ = true; }
    uint64_t getPeerTime() const { return Peer::getTime(); }
    uint32_t getPlayerSlotCount() const { return playerSlots_.size(); }
    // What a state send reads of each player record, in table order, kept
    // apart from the records (never their GUID texts) and renewed when the
    // table or a send mask changes. `sending` is isSending's answer for the
    // record's address: the send mask of the first record that has it.
    struct SendTarget {
        int32_t playerId = -1;
        uint32_t slotIndex = 0;
        SystemAddress address;
        bool viaRelay = false;
        uint32_t sending = 0;
        bool sends(int32_t group) const { return ((sending >> (group & 31)) & 1u) != 0; }
    };
    const std::vector<SendTarget>& sendTargets() const { return sendTargets_; }
    // Counts the rebuilds of sendTargets(): a view that keeps lists built
    // from the table knows them current while this stays the same.
    uint32_t sendTargetsVersion() const { return sendTargetsVersion_; }
    // The state sends of one update once the send interval has passed: the
    // synchronised views whose group this peer sends.
    void sendViewStates();
    ViewList& syncedViews() { return syncedViews_; }
    ViewList& unsyncedViews() { return unsyncedViews_; }
    ViewList& allViews() { return allViews_; }

    // Remote calls (NetSessionRpc.cpp). Every call leaves with high priority,
    // reliable ordered on channel 0, to one system; `timestamp` 0 is none.
    void sendRpc(const char* name, int32_t mode, const BitStream& arguments, const NetworkViewId& viewId, int32_t group);
    void routeReceivedRpc(const char* name, int32_t mode, const NetworkViewId& viewId, int32_t group,
                          uint64_t remoteTime, const SystemAddress& sender, const BitStream& arguments);
    int32_t sendRpcToAll(const char* name, const BitStream& arguments, PacketPriority priority,
                         const SystemAddress& excluded, uint64_t timestamp, int32_t group);
    void sendRpcToPlayerRecord(const char* name, const PlayerRecord& record, const BitStream& arguments, int32_t group);
    void sendRpcToPlayerId(const char* name, const BitStream& arguments, int32_t playerId);
    void bufferRpc(const char* name, int32_t senderPlayerId, const NetworkViewId& viewId, int32_t group,
                   const BitStream& arguments);
    void sendBufferedRpcs(const PlayerRecord& record);
    // The number of buffered calls removed here; a client asks the server and answers 0.
    int32_t removeRpcs(int32_t playerId, const NetworkViewId& viewId, int32_t groupMask);
    const std::vector<BufferedRpc>& bufferedRpcs() const { return bufferedRpcs_; }
    NetworkViewId allocateViewId();
    void destroyView(const NetworkViewId& viewId);
    void destroyPlayerViews(int32_t playerId);
    // The handlers of the manager's own calls.
    static void onViewIdBatchRequest(RemoteCallParameters* parameters);
    static void onViewIdBatchGranted(RemoteCallParameters* parameters);
    static void onDestroyViewRpc(RemoteCallParameters* parameters);
    static void onInstantiateRpc(RemoteCallParameters* parameters);
    // Registers the handler for the name with every manager's peer, those
    // created later included.
    static void registerRpcWithAllManagers(const char* name, RemoteCallHandler handler);
    // The live manager whose peer received a call, or null.
    static NetSessionManager* managerOfPeer(const Peer* peer);
    // Tests: the calls go into the list instead of the peer (null sends again).
    void captureRpcSends(std::vector<RpcSendRecord>* capture) { rpcCapture_ = capture; }
    const Settings& settings() const { return settings_; }

    // The network log, filtered by the log level.
    void networkLogError(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void networkLogInfo(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void networkLogDebug(const char* format, ...) const __attribute__((format(printf, 2, 3)));

private:
    bool startPeer(int32_t connections, int32_t port);
    void startPing(PingRequest* request);
    bool connectPeer(const SystemAddress& address, const char* password);
    bool sendScratch(const SystemAddress& target);
    void onConnectionAccepted();
    void acceptPlayer(const SystemAddress& source);
    void onJoinAccepted();
    void onConnectionGone(uint8_t id);
    void onRelayedMessage();
    void onRelayRegistrationAnswer();
    void receiveStateUpdate(const SystemAddress& sender, uint32_t startByte);
    void onRemoveRpcsRequest();
    bool deliverRpc(const char* name, const BitStream& arguments, const SystemAddress& target, uint8_t relayId,
                    const SystemAddress& finalRecipient, uint64_t timestamp);
    void registerOwnRpcs();
    void unregisterOwnRpcs();
    void onBatchRequestFrom(const SystemAddress& sender);
    void onBatchGrantFrom(const SystemAddress& sender, BitStream& bits);
    void onDestroyFrom(const SystemAddress& sender, BitStream& bits);
    void destroyViewEntity(NetView& view);
    void failed(int32_t code);
    void resetViewsNetworkState();
    void leaveViews();
    void rebuildViewIndex();
    PlayerRecord* findPlayerByAddress(const SystemAddress& address);
    void playersChanged();
    void rebuildSendTargets();
    const SystemAddress& sender() const { return currentPacket_->systemAddress; }
    bool resolveDefault(SystemAddress& address, const char* defaultHost, const char* role);
    // The reachability services (NetSessionReach.cpp).
    bool createTester();
    void updateTester();
    void onTesterConnected();
    void releaseTester();
    bool forwardToDirectory(Packet& packet);
    void notifyDirectoryOfDisconnect();

    Settings settings_;
    bool receiveEnabled_ = true;
    float sendRate_ = kDefaultSendRate;
    float lastSendTime_ = kSendTimeReset;
    SessionRole role_ = SessionRole::none;
    int32_t ownPlayerId_ = -1;
    int32_t lastPlayerId_ = 0;
    int32_t minimumViewIds_ = 100;
    std::unique_ptr<Peer> peer_;
    Packet* currentPacket_ = nullptr;
    int32_t levelPrefix_ = 0;
    BitStream scratch_;
    SystemAddress serverAddress_;
    std::string serverPassword_;
    PeerGuid natTargetGuid_;
    std::vector<PlayerRecord> players_;
    AddressIndex playerIndex_;  // rebuilt by playersChanged
    std::vector<SendTarget> sendTargets_;  // rebuilt by playersChanged
    uint32_t sendTargetsVersion_ = 0;
    int32_t logLevel_ = 0;
    NetworkViewIdAllocator viewIdAllocator_;
    uint32_t sendGroupMask_ = 0;
    bool natEnabled_ = false;
    NatPunchthroughClient natPlugin_;
    SystemAddress facilitatorAddress_;
    bool awaitingPong_ = false;
    int64_t pongWaitStart_ = 0;
    SystemAddress previousDirectoryAddress_;
    SystemAddress previousFacilitatorAddress_;
    DynamicBitset playerSlots_;
    int32_t lastTestResult_ = -1;
    std::unique_ptr<SessionConnectionTester> tester_;
    SystemAddress testerAddress_;
    int32_t maxConnections_ = 0;
    SystemAddress relayAddress_;
    bool useRelay_ = false;
    std::string relayHost_;
    std::string relayPassword_;
    uint16_t relayPort_ = 0;
    Thread pingThread_;
    std::deque<PingRequest*> pendingPings_;
    // A connection attempt, punch-through or pong wait is in flight: a join reply may come.
    bool connecting_ = false;
    AssetPrefabMap assetPrefabs_;
    PrefabAssetMap prefabAssets_;
    ViewList syncedViews_;
    ViewList unsyncedViews_;
    ViewList allViews_;
    // The first view of the synchronised, then the unsynchronised list for
    // each id; rebuilt on the next lookup after the lists or an id changed.
    ViewIndex viewIndex_;
    bool viewIndexDirty_ = true;
    std::vector<BufferedRpc> bufferedRpcs_;
    std::vector<RpcSendRecord>* rpcCapture_ = nullptr;

    template <typename Kind>
    void transferFields(Kind& kind);
};

void registerNetSessionManagerClass();
// The manager in global slot 13, or null.
NetSessionManager* getNetSessionManager();

}  // namespace engine::net
