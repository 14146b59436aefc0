#pragma once
// The host directory client: a running game server registers itself with a
// host directory server (a lightweight database: one table per game type, one
// row of eight cells per host) and keeps its row current, and any game, with
// or without a session, fetches the hosts of its game type.
//
// Registration goes through the session manager's peer, so the directory sees
// the address players must reach; packets the session peer receives from the
// directory come here through the session manager's update. Host-list
// queries go through a peer of the client's own, started on demand and shut
// down kOwnPeerIdleSeconds after the last query unless a registration is
// pending or sent.
//
// The directory is trusted by its address only: the replies and the
// directory's own messages (row id, redirect, notice) are taken only from the
// directory address this client connected to, and dropped with a log line
// from anyone else. A query reply is read within its bytes: counts that the
// packet cannot hold fail the read before anything is sized, and a row
// shorter than the cells read is skipped with a report.
//
// Cell 5 of the registered row publishes the host's local IPv4 addresses to
// the directory, so that players on the same network can reach it.
//
// Outcomes reach the scripts as engine messages (FailedToConnectToHostDirectory,
// DisconnectedFromServer for the directory's connection, HostDirectoryEvent).
//
// Also the project-wide setting of class HostDirectoryClient in global
// manager slot 14, which stores no fields.
//
// Threads: the main thread; both peers run their own network threads.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/peer/DatabaseClient.h"
#include "net/peer/Peer.h"
#include "net/session/ReachLinks.h"
#include "objects/entities/ManagerBase.h"

namespace engine::net {

class NetSessionManager;

struct HostListEntry {
    int32_t natEnabled = 0;
    std::string gameType;
    std::string gameName;
    int32_t connectedPlayers = 0;
    int32_t playerLimit = 0;
    std::vector<std::string> addresses;
    int32_t port = 0;
    bool passwordProtected = false;
    std::string directoryText;
    std::string comment;
    bool operator==(const HostListEntry&) const = default;
};

// hostDirectoryEvent arguments.
enum HostDirectoryEvent : int32_t {
    kDirectoryNoGameType = 0,
    kDirectoryNoGameName = 1,
    kDirectoryNotListening = 2,
    kDirectoryRegistered = 3,
    kDirectoryHostListArrived = 4,
};

class HostDirectoryClient : public GlobalManagerBase, public SessionDirectoryLink {
public:
    static constexpr uint16_t kDefaultDirectoryPort = 23466;
    static constexpr int64_t kRegistrationGapSeconds = 2;
    static constexpr int64_t kOwnPeerIdleSeconds = 20;
    static constexpr int32_t kDefaultUpdateInterval = 10;
    static constexpr uint32_t kNoRowId = 0xFFFFFFFFu;
    static constexpr int32_t kCellCount = 8;
    // The columns of the registered row, in cell order; the directory server's table has them.
    static const char* const kColumnNames[kCellCount];
    // Where a reply row holds each value: the directory's own columns come first.
    enum ReplyCell : int32_t {
        kReplyNat = 4, kReplyName = 5, kReplyPlayers = 6, kReplyLimit = 7, kReplyPassword = 8,
        kReplyAddresses = 9, kReplyPort = 10, kReplyDirectoryText = 11, kReplyComment = 12, kReplyCellCount = 13,
    };

    struct Settings {
        int32_t connectAttempts = 12;
        int32_t attemptIntervalMs = 500;
    };
    HostDirectoryClient(MemoryLabel label, int32_t mode) : HostDirectoryClient(Settings{}, label, mode) {}
    HostDirectoryClient() : HostDirectoryClient(Settings{}) {}
    explicit HostDirectoryClient(const Settings& settings, MemoryLabel label = kMemDefault, int32_t mode = 0);
    ~HostDirectoryClient() override;
    HostDirectoryClient(const HostDirectoryClient&) = delete;
    HostDirectoryClient& operator=(const HostDirectoryClient&) = delete;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    void resetToDefaults() override;
    // Stops the own peer and leaves the global manager table.
    void prepareForDestruction() override;
    void releasePeer();

    void registerHost(const std::string& gameType, const std::string& gameName, const std::string& comment);
    void requestHostList(const std::string& gameType);
    void unregisterHost();
    std::vector<HostListEntry> copyHostList() const { return hostList_; }
    const std::vector<HostListEntry>& hostList() const { return hostList_; }
    void clearHostList() { hostList_.clear(); }
    void closeOwnConnection();
    void update() override;
    void handlePacket(Packet& packet);

    // Settings of the bindings.
    bool setDirectoryAddress(const char* text);
    std::string getDirectoryAddressText() const { return directoryAddress_.toString(false); }
    void setDirectoryPort(uint16_t port) { directoryAddress_.port = port; }
    uint16_t getDirectoryPort() const { return directoryAddress_.port; }
    const SystemAddress& getDirectoryAddress() const { return directoryAddress_; }
    void setUpdateInterval(int32_t seconds) { updateInterval_ = seconds; }
    int32_t getUpdateInterval() const { return updateInterval_; }
    void setDedicatedServer(bool dedicated) { dedicatedServer_ = dedicated; }
    bool isDedicatedServer() const { return dedicatedServer_; }

    // State, for the bindings' polls and the tests.
    uint32_t getRowId() const { return rowId_; }
    bool isRegistered() const { return registered_; }
    bool isRegistrationPending() const { return registrationPending_; }
    bool isHostListPending() const { return hostListPending_; }
    const std::string& getGameType() const { return gameType_; }
    const std::string& getGameName() const { return gameName_; }
    const std::string& getComment() const { return comment_; }
    const std::vector<DatabaseCellUpdate>& registrationCells() const { return cells_; }
    Peer& ownPeer() { return *ownPeer_; }

    // The session manager the client registers through: slot 13's unless a test sets one.
    void setSessionManager(NetSessionManager* manager) { sessionOverride_ = manager; }

    // SessionDirectoryLink.
    bool isDirectoryServer(const SystemAddress& sender) const override;
    void handleDirectoryPacket(Packet& packet) override { handlePacket(packet); }
    void onSessionDisconnect(NetSessionManager& manager) override;

    // A reply row into a default entry; false (reported) for a row that lacks a
    // value. The row's texts move to the entry.
    static bool readHostRow(DatabaseRow& row, const std::string& gameType, HostListEntry* entry);
    // A query reply's table, past its id byte, as hosts in the table's order;
    // false (reported, `hosts` empty) when the bytes hold no table.
    static bool readHostList(const uint8_t* data, uint32_t length, const std::string& gameType,
                             std::vector<HostListEntry>* hosts);
    // What the directory server sends, each from its id byte on.
    static void writeRowId(BitStream& out, uint32_t rowId);
    static void writeRedirect(BitStream& out, const SystemAddress& directory, const SystemAddress& facilitator);
    static void writeNotice(BitStream& out, const std::string& text);
    static void writeQueryReply(BitStream& out, const DatabaseTable& table);

private:
    NetSessionManager* session() const;
    bool resolveDirectory();
    void startOwnPeer();
    void connectSessionPeer(NetSessionManager& manager);
    bool ensureSessionConnected(NetSessionManager& manager);
    bool updateRegistrationCells(NetSessionManager& manager);
    void sendRow(NetSessionManager& manager, bool withRowId);
    void sendRegistrationIfChanged();
    void clearRegistrationFlags();
    void onQueryReply(const Packet& packet);
    void onRedirect(const Packet& packet);
    void onNotice(const Packet& packet);
    void logInfo(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void logError(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    Settings settings_;
    std::unique_ptr<Peer> ownPeer_;
    DatabaseClient queryClient_;
    std::unique_ptr<DatabaseClient> registrationClient_;
    bool registrationPending_ = false;
    bool hostListPending_ = false;
    std::string gameType_;
    std::string gameName_;
    std::string comment_;
    std::vector<HostListEntry> hostList_;
    uint32_t rowId_ = kNoRowId;
    bool registered_ = false;
    int64_t lastRegistrationTime_ = 0;
    SystemAddress directoryAddress_;
    DatabaseRequestOptions requestOptions_;
    int32_t updateInterval_ = kDefaultUpdateInterval;
    std::vector<DatabaseCellUpdate> cells_;
    bool dedicatedServer_ = false;
    int64_t lastHostListRequestTime_ = 0;
    NetSessionManager* sessionOverride_ = nullptr;
};

// Registers the class and installs the session manager's link to the client in slot 14.
void registerHostDirectoryClientClass();
// The link alone: packets from the directory go to the client in slot 14.
void installHostDirectoryLink();
// The client in global slot 14, or null.
HostDirectoryClient* getHostDirectoryClient();

}  // namespace engine::net
