#pragma once
// The multiplayer peer: connections to other peers over UDP with passwords,
// reliable-ordered and unreliable-sequenced messages on numbered channels,
// unconnected pings answered by any running peer, and remote calls by
// registered name. A network thread per peer services the connections; the
// caller sends from any thread and polls received packets (`receive`, then
// `deallocatePacket`), whose first byte is a message id of MessageIds.inc or
// the caller's own.
//
// Connection results arrive as packets: kIdConnectionAccepted on the caller's
// side and kIdNewIncomingConnection on the other; a refusal as
// kIdInvalidPassword, kIdNoFreeIncomingConnections or kIdOtherProtocol; a
// connect to an address already connected or connecting as kIdAlreadyConnected;
// no answer within the attempts as kIdConnectionAttemptFailed; a close with
// notice as kIdDisconnectionNotification and a time-out as kIdConnectionLost.
// With security on (both sides must agree, else kIdSecurityFailed) every
// record and message of a connection, the password included, is sealed with
// keys made for that connection (SecureSession.h); a sealed packet that fails
// its check is dropped.
//
// Threads: every call from any thread; handlers of remote calls run on the
// thread that hands the call packet back.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/threads/Thread.h"
#include "net/peer/BitStream.h"
#include "net/peer/SecureSession.h"

namespace platform {
struct UdpHost;
struct UdpConnection;
struct UdpAddress;
struct UdpEvent;
}

namespace engine::net {

#define ENGINE_PEER_MESSAGE(constant, number, text) constexpr uint8_t constant = number;
#include "net/peer/MessageIds.inc"
#undef ENGINE_PEER_MESSAGE
// The name of a peer message id, or null for an id the peer does not use.
const char* peerMessageName(uint8_t id);

struct SystemAddress {
    uint32_t binaryAddress = 0xFFFFFFFFu;  // IPv4 as the socket layer keeps it
    uint16_t port = 0xFFFF;
    uint16_t systemIndex = 0xFFFF;  // 0xFFFF: none

    bool operator==(const SystemAddress& other) const { return binaryAddress == other.binaryAddress && port == other.port; }
    bool operator!=(const SystemAddress& other) const { return !(*this == other); }
    bool isNone() const { return binaryAddress == 0xFFFFFFFFu && port == 0xFFFF; }
    // "a.b.c.d" or "a.b.c.d:port".
    std::string toString(bool withPort = true) const;
    // A numeric or resolved IPv4 text; false (and no change) when it does not resolve.
    bool setBinaryAddress(const char* text);
};
extern const SystemAddress kNoSystemAddress;

struct PeerGuid {
    uint64_t value = 0;
    bool operator==(const PeerGuid& other) const { return value == other.value; }
    std::string toString() const;
};

struct Packet {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t bitSize = 0;
    SystemAddress systemAddress;
    PeerGuid guid;
};

struct SocketDescriptor {
    uint16_t port = 0;
    char hostAddress[32] = {};
};

enum PacketPriority { kSystemPriority, kHighPriority, kMediumPriority, kLowPriority };
enum PacketReliability { kUnreliable = 0, kUnreliableSequenced = 1, kReliable = 2, kReliableOrdered = 3 };
enum class ConnectionState { notConnected, pending, connected, disconnecting };

// What a remote-call handler receives.
struct RemoteCallParameters {
    const char* name = nullptr;
    const uint8_t* input = nullptr;
    uint32_t numberOfBitsOfData = 0;
    SystemAddress sender;
    uint64_t remoteTimestamp = 0;  // microseconds on the caller's clock
    class Peer* recipient = nullptr;
};
using RemoteCallHandler = void (*)(RemoteCallParameters* parameters);

// Writes an address as messages carry it: the bitwise complement of the IPv4
// word, then the port as uint16.
void writeSystemAddress(BitStream& stream, const SystemAddress& address);
// A name under the reserved top-level domain that never resolves ("x.invalid",
// any case, with or without the root's dot): answered as unresolvable without
// asking the resolver, so default hosts of that domain send no query.
bool isReservedInvalidName(const char* name);
// The IPv4 text of a name through the socket layer, or "" when it does not resolve.
std::string domainNameToIp(const char* name);
bool readSystemAddress(BitStream& stream, SystemAddress* address);

// Something attached to a peer that sees every received packet before the
// caller does, on the caller's thread (inside `receive`). It may rewrite the
// packet in place (its bytes no longer than they were) or take it.
class PeerPlugin {
public:
    virtual ~PeerPlugin() = default;
    virtual void onAttach(class Peer& peer) = 0;
    virtual void onDetach() = 0;
    // True: the plugin took the packet, which the caller never sees.
    virtual bool onReceive(Packet& packet) = 0;
};

class Peer {
public:
    // attempts x interval bounds a connect; tests shorten them.
    explicit Peer(int32_t connectAttempts = 12, int32_t attemptIntervalMs = 500);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Binds the socket and starts the network thread, which waits up to
    // threadSleepMs for traffic per turn. False (reported) when it cannot.
    bool startup(uint16_t maxConnections, int32_t threadSleepMs, const SocketDescriptor* socket,
                 uint32_t socketCount, int32_t threadPriority = 0);
    // Closes every connection (with notice when blockMs > 0, waiting that long) and stops the thread.
    void shutdown(uint32_t blockMs, uint8_t orderingChannel = 0);
    bool isActive() const { return active_.load(); }

    void setMaximumIncomingConnections(uint16_t count);
    uint16_t getMaximumIncomingConnections() const;
    void setIncomingPassword(const char* password, int32_t length);
    std::string getIncomingPassword() const;
    // Time without an answer before a connection counts as lost.
    void setTimeoutTime(uint32_t milliseconds);

    // Starts a connection; false (reported) for a host that does not resolve or a peer not started.
    bool connect(const char* host, uint16_t port, const char* password, int32_t passwordLength,
                 uint32_t socketIndex = 0);
    void closeConnection(const SystemAddress& target, bool sendNotification, uint8_t orderingChannel = 0);
    ConnectionState getConnectionState(const SystemAddress& address) const;
    uint16_t numberOfConnections() const;
    // The addresses of the open connections.
    std::vector<SystemAddress> getConnectionList() const;

    Packet* receive();
    void deallocatePacket(Packet* packet);

    // To one connection, or to all but `target` when broadcasting.
    bool send(const BitStream* stream, PacketPriority priority, PacketReliability reliability, uint8_t orderingChannel,
              const SystemAddress& target, bool broadcast);
    bool send(const uint8_t* data, uint32_t length, PacketPriority priority, PacketReliability reliability,
              uint8_t orderingChannel, const SystemAddress& target, bool broadcast);

    // Microseconds of the process's monotonic clock.
    static uint64_t getTime();
    static void sleep(uint32_t milliseconds);

    // Remote calls by name: the call arrives as a kIdRemoteCall packet, which
    // the caller hands back to handleRemoteCallPacket to run the handler.
    void registerRemoteCall(const char* name, RemoteCallHandler handler);
    void unregisterRemoteCall(const char* name);
    bool rpc(const char* name, const BitStream* parameters, PacketPriority priority, PacketReliability reliability,
             uint8_t orderingChannel, const SystemAddress& target, bool broadcast, uint64_t timestamp);
    // The same call wrapped for a relay: the relay id, the final recipient's address, then the whole call packet.
    bool rpcRelayed(const char* name, const BitStream* parameters, PacketPriority priority,
                    PacketReliability reliability, uint8_t orderingChannel, const SystemAddress& relay,
                    uint8_t relayMessageId, const SystemAddress& finalRecipient, uint64_t timestamp);
    // 0 when the handler ran; 1 for a malformed packet, 2 for a name without a handler (both reported).
    int32_t handleRemoteCallPacket(const uint8_t* data, uint32_t length, const SystemAddress& sender);
    // The call packet a remote call sends, for callers that wrap it themselves.
    static void writeRemoteCallPacket(BitStream& out, const char* name, const BitStream* parameters, uint64_t timestamp);

    // A datagram outside any connection; a running peer answers with kIdPong.
    bool pingUnconnected(const char* host, uint16_t port);
    void setOccasionalPing(bool on) { occasionalPing_.store(on); }
    // The last round trip in ms to a connection, or -1.
    int32_t getAveragePing(const SystemAddress& address) const;

    PeerGuid getGuid() const { return guid_; }
    // The bound address (the port is the socket's).
    SystemAddress getInternalId() const;

    // Plugins: attaching one already attached, or detaching one that is not, does nothing.
    void attachPlugin(PeerPlugin* plugin);
    void detachPlugin(PeerPlugin* plugin);
    size_t pluginCount() const { return plugins_.size(); }

    // Encrypted connections for the connects and accepts from now on; true.
    bool initializeSecurity(bool on);
    bool isSecurityOn() const { return security_.load(); }

private:
    struct Connection {
        platform::UdpConnection* link = nullptr;
        SystemAddress address;
        PeerGuid guid;
        ConnectionState state = ConnectionState::pending;
        bool outgoing = false;
        std::string password;
        uint64_t deadline = 0;
        int32_t pingMs = -1;
        bool secure = false;
        std::unique_ptr<SecureSession> session;  // when secure
    };
    struct Command {
        enum Kind { connect, send, close } kind = send;
        SystemAddress target;
        bool broadcast = false;
        bool notify = false;
        uint8_t channel = 0;
        uint32_t flags = 0;
        // A send's bytes in its batch's byte store.
        size_t offset = 0;
        uint32_t size = 0;
    };
    // The commands of one turn and their bytes. The caller's batch and the
    // network thread's trade places each turn and keep their capacity, so a
    // steady stream of sends takes nothing from the heap.
    struct CommandBatch {
        std::vector<Command> commands;
        std::vector<uint8_t> bytes;
    };
    // A received packet with its bytes behind it in one block.
    struct PacketBlock {
        Packet packet;
        PacketBlock* next = nullptr;
        uint32_t capacity = 0;
    };
    static constexpr uint32_t kPacketClasses = 7;  // 64 to 4096 bytes

    static uint32_t threadMain(void* self);
    void runNetworkTurn();
    void handleEvent(const platform::UdpEvent& event);
    void handleControl(Connection& connection, const uint8_t* bytes, size_t size);
    void handleSecureControl(Connection& connection, const uint8_t* bytes, size_t size);
    void failSecurity(Connection& connection, const char* why);
    // Sends on a connection, sealed when it is encrypted.
    bool sendOn(Connection& connection, uint8_t channel, const uint8_t* bytes, size_t size, uint32_t flags);
    void runCommand(Command& command);
    void pushPacket(uint8_t id, const SystemAddress& from, PeerGuid guid, const uint8_t* extra = nullptr,
                    uint32_t extraLength = 0);
    void pushBytes(const uint8_t* bytes, uint32_t length, const SystemAddress& from, PeerGuid guid);
    // A packet with room for length bytes, a freed one when there is one; packetMutex_ held.
    Packet* takePacketLocked(uint32_t length);
    void freePooledPackets();
    Connection* findLocked(const SystemAddress& address);
    const Connection* findLocked(const SystemAddress& address) const;
    void dropLocked(platform::UdpConnection* link);
    bool queueSend(const uint8_t* bytes, uint32_t length, PacketReliability reliability, uint8_t channel,
                   const SystemAddress& target, bool broadcast);
    void queueCommand(const Command& command, const uint8_t* bytes = nullptr, uint32_t length = 0);
    static bool interceptDatagram(void* self, const platform::UdpAddress& from, const uint8_t* bytes, size_t size);

    const int32_t connectAttempts_;
    const int32_t attemptIntervalMs_;
    // mutex_ guards the connections and the settings; queueMutex_ only the
    // queued commands, so a send never waits for a network turn to finish.
    // Taken in that order when both are held.
    mutable std::mutex mutex_;
    std::vector<Connection> connections_;
    std::mutex queueMutex_;
    CommandBatch queued_;
    CommandBatch running_;  // the network thread's
    // packetMutex_ guards the received packets and the freed ones, kept by
    // size class for the network thread to fill again; taken after mutex_
    // when both are held.
    std::mutex packetMutex_;
    std::deque<Packet*> received_;
    PacketBlock* freePackets_[kPacketClasses] = {};
    uint32_t pooledBytes_ = 0;
    std::map<std::string, RemoteCallHandler> handlers_;
    std::string incomingPassword_;
    uint16_t maxConnections_ = 0;
    uint16_t maxIncoming_ = 0;
    uint32_t timeoutMs_ = 10000;
    platform::UdpHost* host_ = nullptr;
    int32_t sleepMs_ = 10;
    Thread thread_;
    std::atomic<bool> active_{false};
    std::atomic<bool> occasionalPing_{false};
    std::vector<PeerPlugin*> plugins_;  // touched on the caller's thread only
    std::atomic<bool> security_{false};
    PeerGuid guid_;
    uint16_t boundPort_ = 0;
    uint32_t boundAddress_ = 0;
};

}  // namespace engine::net
