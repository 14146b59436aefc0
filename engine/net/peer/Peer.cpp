/*
 * Runs a connection-based UDP peer on one network thread. Caller methods append commands to a
 * queue; runNetworkTurn swaps that queue out, runs it, then services the host and feeds its events
 * to handleEvent, which pushes packets that receive hands to plugins and then to the caller.
 * mutex_ guards the connections and settings, queueMutex_ the waiting commands, packetMutex_ the
 * received packets and the pool. Where locks nest, mutex_ is taken first and one of the other two
 * inside it. startup must succeed before connect or send does anything, and shutdown joins the
 * thread before it tears the host down.
 */
#include "net/peer/Peer.h"

#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>
#include <type_traits>

#include "core/log/Report.h"
#include "net/peer/PeerWire.h"
#include "platform/Clock.h"
#include "platform/PacketCrypto.h"
#include "platform/Random.h"
#include "platform/UdpHost.h"

namespace engine::net {

namespace {

// Channels 0..kUserChannels-1 carry the caller's messages; the last one the peer's own.
constexpr uint8_t kUserChannels = 32;
// Channel 32, which queueSend refuses to callers, so handshake records cannot be mixed up with
// messages.
constexpr uint8_t kControlChannel = kUserChannels;
constexpr size_t kChannels = kUserChannels + 1;
// Given with every connect: a host of another program is refused with
// kIdOtherProtocol, one that disagrees on security with kIdSecurityFailed.
constexpr uint32_t kProtocolWord = 0x45504E31u;
constexpr uint32_t kSecureProtocolWord = 0x45504E53u;
void report(const char* text) { reportError(text, 0, __FILE__, __LINE__, kReportError, 0); }
// Freed packets of up to kLargestPooledPacket bytes wait for reuse, in
// classes of powers of two from kSmallestPooledPacket, up to kPooledBytes in all.
constexpr uint32_t kSmallestPooledPacket = 64;
// Both bounds must be powers of two: takePacketLocked and deallocatePacket derive the class from
// the position of the capacity's single set bit.
constexpr uint32_t kLargestPooledPacket = 4096;
constexpr uint32_t kPooledBytes = 1u << 20;
// A batch that grew past these for a burst gives its memory back after the turn.
constexpr size_t kKeptBatchBytes = size_t(1) << 20;
// Checked against the capacity, not the size, at the end of the command phase in runNetworkTurn.
constexpr size_t kKeptBatchCommands = 16384;

SystemAddress toSystemAddress(const platform::UdpAddress& address) {
    SystemAddress out;
    out.binaryAddress = address.ipv4;
    out.port = address.port;
    return out;
}

platform::UdpAddress toUdpAddress(const SystemAddress& address) {
    platform::UdpAddress out;
    out.ipv4 = address.binaryAddress;
    out.port = address.port;
    return out;
}

}  // namespace

const SystemAddress kNoSystemAddress{};

// The include expands to one case per table entry, so two entries with the same number would not
// compile. An id outside the table gives nullptr, which callers must expect.
const char* peerMessageName(uint8_t id) {
    switch (id) {
#define ENGINE_PEER_MESSAGE(constant, number, text) \
    case number:                                   \
        return text;
#include "net/peer/MessageIds.inc"
#undef ENGINE_PEER_MESSAGE
        default: return nullptr;
    }
}

std::string SystemAddress::toString(bool withPort) const {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&binaryAddress);
    char text[32];
    if (withPort) std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3], port);
    else std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

// Tells whether the last label of a host name is "invalid", ignoring ASCII case and one trailing
// dot. For "host.invalid." the length drops from 13 to 12, the last 7 characters match and the
// character before them is a dot, so it is true; "notinvalid" has a 't' there and is false. Null
// is false.
bool isReservedInvalidName(const char* name) {
    if (name == nullptr) return false;
    size_t length = std::strlen(name);
    if (length > 0 && name[length - 1] == '.') --length;  // the root's dot
    static constexpr char kLabel[] = "invalid";
    constexpr size_t kLabelLength = sizeof kLabel - 1;
    if (length < kLabelLength) return false;
    for (size_t i = 0; i < kLabelLength; ++i) {
        const char c = name[length - kLabelLength + i];
        if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != kLabel[i]) return false;
    }
    return length == kLabelLength || name[length - kLabelLength - 1] == '.';
}

// Changes the address alone; the port stays as it was, and on failure both do. A reserved name
// fails here before the resolver is asked.
bool SystemAddress::setBinaryAddress(const char* text) {
    if (isReservedInvalidName(text)) return false;
    platform::UdpAddress address;
    if (!platform::resolveUdpAddress(text, port, &address)) return false;
    binaryAddress = address.ipv4;
    return true;
}

std::string PeerGuid::toString() const {
    char text[24];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
    return text;
}

std::string domainNameToIp(const char* name) {
    SystemAddress address;
    if (name == nullptr || !address.setBinaryAddress(name)) return std::string();
    return address.toString(false);
}

// Six bytes: the address with its bits inverted, then the port. readSystemAddress inverts again,
// so the two must change together.
void writeSystemAddress(BitStream& stream, const SystemAddress& address) {
    const uint32_t inverted = ~address.binaryAddress;
    stream.Write(reinterpret_cast<const char*>(&inverted), 4);
    stream.Write(address.port);
}

bool readSystemAddress(BitStream& stream, SystemAddress* address) {
    uint32_t inverted = 0;
    uint16_t port = 0;
    // Both parts are read before either is stored, so a short stream leaves the caller's address
    // untouched, though the read position may have moved.
    if (!stream.Read(reinterpret_cast<char*>(&inverted), 4) || !stream.Read(port)) return false;
    address->binaryAddress = ~inverted;
    address->port = port;
    return true;
}

// Attempts and interval are raised to at least 1 because connect multiplies them into a deadline.
// The GUID is chosen once here and goes out in each handshake; the clock stands in when the random
// source fails.
Peer::Peer(int32_t connectAttempts, int32_t attemptIntervalMs)
    : connectAttempts_(connectAttempts > 0 ? connectAttempts : 1),
      attemptIntervalMs_(attemptIntervalMs > 0 ? attemptIntervalMs : 1) {
    thread_.setName("network peer");
    if (!platform::fillRandomBytes(&guid_.value, sizeof guid_.value)) guid_.value = getTime() ^ 0x9E3779B97F4A7C15ull;
}

Peer::~Peer() {
    shutdown(0);
    // shutdown returns early on a peer that is not running and so would not empty the pool, which
    // can also have refilled from packets given back after an earlier shutdown.
    freePooledPackets();
}

uint64_t Peer::getTime() {
    const int64_t counter = platform::performanceCounter();
    const int64_t frequency = platform::performanceFrequency();
    // Whole seconds and the remainder are scaled apart so that the product does not overflow on a
    // large counter. With a frequency of 10,000,000 a counter of 25,000,000 gives 2,000,000 +
    // 500,000 = 2,500,000 microseconds.
    return static_cast<uint64_t>((counter / frequency) * 1000000 + (counter % frequency) * 1000000 / frequency);
}

void Peer::sleep(uint32_t milliseconds) {
    if (milliseconds == 0) std::this_thread::yield();
    else std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Opens the UDP library, then the host, then the thread; a failing step undoes the earlier ones in
// reverse. Only the first socket descriptor is used. False also when the peer is already running,
// in which case nothing is changed.
bool Peer::startup(uint16_t maxConnections, int32_t threadSleepMs, const SocketDescriptor* socket,
                   uint32_t socketCount, int32_t threadPriority) {
    (void)threadPriority;
    if (active_.load()) return false;
    if (maxConnections == 0 || socket == nullptr || socketCount == 0) {
        report("peer start-up: no connections or no socket asked for");
        return false;
    }
    if (!platform::startUdpLibrary()) {
        report("peer start-up: the UDP library did not start");
        return false;
    }
    // One slot more than asked, so a full peer can still answer with its refusal.
    host_ = platform::createUdpHost(socket->hostAddress, socket->port, maxConnections + 1u, kChannels);
    if (host_ == nullptr) {
        char text[96];
        std::snprintf(text, sizeof text, "peer start-up: cannot bind UDP port %u", socket->port);
        report(text);
        platform::stopUdpLibrary();
        return false;
    }
    boundPort_ = platform::udpHostPort(host_);
    platform::UdpAddress bound;
    // An empty host address is recorded as the loopback address, and one that does not resolve as
    // 0. Only getInternalId reports this value; the host was bound above with the address as
    // given.
    boundAddress_ = platform::resolveUdpAddress(socket->hostAddress[0] ? socket->hostAddress : "127.0.0.1", 0, &bound)
                        ? bound.ipv4 : 0;
    platform::setUdpIntercept(host_, &Peer::interceptDatagram, this);
    maxConnections_ = maxConnections;
    sleepMs_ = threadSleepMs < 0 ? 0 : threadSleepMs;
    // Set before the thread starts and taken back if it does not. The fields the network turn
    // reads are filled in above this point, since the thread may run at once.
    active_.store(true);
    if (!thread_.start(&Peer::threadMain, this)) {
        active_.store(false);
        platform::destroyUdpHost(host_);
        host_ = nullptr;
        platform::stopUdpLibrary();
        return false;
    }
    return true;
}

// With a blocking time, connections are first closed with a notification and given up to that long
// to leave; with 0 they are cut at once. Afterwards the queues, received packets and pool are
// emptied, so the peer can be started again. Packets the caller still holds are not touched and
// remain its own to give back.
void Peer::shutdown(uint32_t blockMs, uint8_t orderingChannel) {
    (void)orderingChannel;
    if (!active_.load()) return;
    if (blockMs > 0) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const Connection& connection : connections_) {
                Command command;
                command.kind = Command::close;
                command.target = connection.address;
                command.notify = true;
                queueCommand(command);
            }
        }
        // mutex_ has been released by here: the network thread needs it to run the close commands,
        // and numberOfConnections takes it too. Entries that are disconnecting no longer count, so
        // the wait can end before their links are gone.
        const uint64_t end = getTime() + blockMs * 1000ull;
        while (getTime() < end && numberOfConnections() > 0) sleep(1);
    }
    // The network thread uses host_ and running_ without a lock, so it has to be gone before
    // either is cleared or destroyed below.
    thread_.join(true);
    active_.store(false);
    std::lock_guard<std::mutex> lock(mutex_);
    for (Connection& connection : connections_) {
        if (connection.link != nullptr) platform::disconnectUdp(connection.link, false, 0);
    }
    connections_.clear();
    {
        std::lock_guard<std::mutex> queueLock(queueMutex_);
        // Commands that were not yet run are discarded, sends among them.
        queued_ = CommandBatch{};
    }
    running_ = CommandBatch{};
    platform::destroyUdpHost(host_);
    host_ = nullptr;
    platform::stopUdpLibrary();
    // The list is moved out first because deallocatePacket takes packetMutex_ itself, and a
    // std::mutex cannot be locked twice by one thread.
    std::deque<Packet*> received;
    {
        std::lock_guard<std::mutex> packetLock(packetMutex_);
        received.swap(received_);
    }
    for (Packet* packet : received) deallocatePacket(packet);
    freePooledPackets();
}

// Read when a new connection arrives, so lowering it refuses later ones and leaves present ones
// alone.
void Peer::setMaximumIncomingConnections(uint16_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    maxIncoming_ = count;
}

uint16_t Peer::getMaximumIncomingConnections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return maxIncoming_;
}

// Cut to 256 bytes exactly as connect cuts its password, so the same 300-byte password given on
// both sides still matches. Null or a length of 0 or less clears it, after which a caller that
// sends a non-empty password is refused.
void Peer::setIncomingPassword(const char* password, int32_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (password == nullptr || length <= 0) incomingPassword_.clear();
    else incomingPassword_.assign(password, static_cast<size_t>(length < 256 ? length : 256));
}

std::string Peer::getIncomingPassword() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return incomingPassword_;
}

// Reaches the library when a link is made or accepted, so connections that already have a link
// keep their old timeout.
void Peer::setTimeoutTime(uint32_t milliseconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    timeoutMs_ = milliseconds;
}

// The caller holds mutex_. The pointer is good only until an entry is added to or erased from
// connections_.
Peer::Connection* Peer::findLocked(const SystemAddress& address) {
    for (Connection& connection : connections_) {
        if (connection.address == address) return &connection;
    }
    return nullptr;
}

const Peer::Connection* Peer::findLocked(const SystemAddress& address) const {
    for (const Connection& connection : connections_) {
        if (connection.address == address) return &connection;
    }
    return nullptr;
}

// True means that the attempt is under way or that the address is already listed; the outcome
// comes later as a packet. Name resolution runs on the caller's thread, before the lock, so a slow
// lookup does not hold up the network thread.
bool Peer::connect(const char* host, uint16_t port, const char* password, int32_t passwordLength,
                   uint32_t socketIndex) {
    (void)socketIndex;
    if (!active_.load()) {
        report("peer connect: the peer has not started");
        return false;
    }
    SystemAddress address;
    address.port = port;
    if (host == nullptr || !address.setBinaryAddress(host)) {
        char text[160];
        std::snprintf(text, sizeof text, "peer connect: '%s' does not resolve to an IPv4 address", host ? host : "");
        report(text);
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // An entry still pending or disconnecting counts here too, not just an established one.
    if (findLocked(address) != nullptr) {
        pushPacket(kIdAlreadyConnected, address, PeerGuid{});
        return true;
    }
    Connection connection;
    connection.address = address;
    connection.outgoing = true;
    if (password != nullptr && passwordLength > 0) {
        connection.password.assign(password, static_cast<size_t>(passwordLength < 256 ? passwordLength : 256));
    }
    // In microseconds, as getTime: 6 attempts of 500 ms give a deadline 3,000,000 after now. The
    // attempts only set this total; runNetworkTurn drops the entry when it passes.
    connection.deadline = getTime() + static_cast<uint64_t>(connectAttempts_) * attemptIntervalMs_ * 1000ull;
    // Fixed per connection here, so a later initializeSecurity does not alter an attempt already
    // begun.
    connection.secure = security_.load();
    // The entry must be in the list before its command can run, because runCommand ignores a
    // connect whose target it does not find.
    connections_.push_back(std::move(connection));
    Command command;
    command.kind = Command::connect;
    command.target = address;
    queueCommand(command);
    return true;
}

// Only queues the close. An address with no connection is ignored when the command runs.
void Peer::closeConnection(const SystemAddress& target, bool sendNotification, uint8_t orderingChannel) {
    (void)orderingChannel;
    Command command;
    command.kind = Command::close;
    command.target = target;
    command.notify = sendNotification;
    queueCommand(command);
}

// An address not in the list reads as notConnected, the same as one that was dropped.
ConnectionState Peer::getConnectionState(const SystemAddress& address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Connection* connection = findLocked(address);
    return connection != nullptr ? connection->state : ConnectionState::notConnected;
}

uint16_t Peer::numberOfConnections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    uint16_t count = 0;
    for (const Connection& connection : connections_) count += connection.state == ConnectionState::connected ? 1 : 0;
    return count;
}

std::vector<SystemAddress> Peer::getConnectionList() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SystemAddress> list;
    for (const Connection& connection : connections_) {
        if (connection.state == ConnectionState::connected) list.push_back(connection.address);
    }
    return list;
}

// The last round trip copied by the network turn, or -1 for an address that is not fully
// connected.
int32_t Peer::getAveragePing(const SystemAddress& address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Connection* connection = findLocked(address);
    return connection != nullptr && connection->state == ConnectionState::connected ? connection->pingMs : -1;
}

SystemAddress Peer::getInternalId() const {
    SystemAddress address;
    address.binaryAddress = boundAddress_;
    address.port = boundPort_;
    return address;
}

// Applies to connections made or accepted from now on. Both sides must agree, as handleEvent
// refuses a connection whose protocol word does not fit this setting.
bool Peer::initializeSecurity(bool on) {
    security_.store(on);
    return true;
}

// Offers the oldest packet to the plugins in the order they were attached; one that returns true
// ends its journey, and the loop goes on to the next. Nullptr means the queue is empty. The caller
// owns a returned packet and gives it back through deallocatePacket.
Packet* Peer::receive() {
    for (;;) {
        Packet* packet = nullptr;
        {
            // Held only for the removal: a plugin may send, ping or free packets, and
            // deallocatePacket needs this same mutex.
            std::lock_guard<std::mutex> lock(packetMutex_);
            if (received_.empty()) return nullptr;
            packet = received_.front();
            received_.pop_front();
        }
        bool taken = false;
        // By index: a plugin may detach itself.
        for (size_t i = 0; i < plugins_.size() && !taken; ++i) taken = plugins_[i]->onReceive(*packet);
        if (!taken) return packet;
        deallocatePacket(packet);
    }
}

// plugins_ has no lock, so attaching and detaching belong on the thread that calls receive. Null
// and a plugin already attached are ignored. The peer keeps only the pointer, so the plugin must
// outlive its attachment.
void Peer::attachPlugin(PeerPlugin* plugin) {
    if (plugin == nullptr) return;
    for (PeerPlugin* attached : plugins_)
        if (attached == plugin) return;
    plugins_.push_back(plugin);
    plugin->onAttach(*this);
}

void Peer::detachPlugin(PeerPlugin* plugin) {
    for (size_t i = 0; i < plugins_.size(); ++i) {
        if (plugins_[i] != plugin) continue;
        plugins_.erase(plugins_.begin() + static_cast<std::ptrdiff_t>(i));
        // Called after the erase, so the plugin is already out of the list when it is told.
        plugin->onDetach();
        return;
    }
}

// Gives a packet with room for length bytes; the caller holds packetMutex_. Lengths within the
// pooled classes are rounded up to a power of two and served from the free list if it has a block;
// larger ones get a block of exactly their length.
Packet* Peer::takePacketLocked(uint32_t length) {
    // A packet is the first member of its block, so deallocatePacket finds the block at the packet's address.
    static_assert(std::is_standard_layout_v<PacketBlock> && offsetof(PacketBlock, packet) == 0);
    // Class 0 takes 0 to 64 bytes. For 100 bytes, bit_width(99) is 7 and countr_zero(64) is 6, so
    // the class is 1 and the capacity 128; 4096 gives class 6. Subtracting 1 first keeps exact
    // powers of two in their own class.
    const uint32_t kind = length <= kSmallestPooledPacket
                              ? 0u
                              : uint32_t(std::bit_width(length - 1u)) - uint32_t(std::countr_zero(kSmallestPooledPacket));
    uint32_t capacity = length;
    PacketBlock* block = nullptr;
    if (kind < kPacketClasses) {
        capacity = kSmallestPooledPacket << kind;
        block = freePackets_[kind];
        if (block != nullptr) {
            freePackets_[kind] = block->next;
            pooledBytes_ -= capacity;
        }
    }
    if (block == nullptr) {
        // One allocation holds the block and, right behind it, the packet's bytes, so data must
        // not be freed separately.
        block = new (::operator new(sizeof(PacketBlock) + capacity)) PacketBlock;
        block->capacity = capacity;
    }
    block->next = nullptr;
    // A reused block still has its previous packet's fields. Its capacity lies outside the packet
    // and survives this reset, which deallocatePacket depends on.
    block->packet = Packet{};
    block->packet.data = reinterpret_cast<uint8_t*>(block + 1);
    return &block->packet;
}

// Takes only packets made by takePacketLocked, since it treats the address as that of the
// enclosing block. Null is ignored.
void Peer::deallocatePacket(Packet* packet) {
    if (packet == nullptr) return;
    PacketBlock* block = reinterpret_cast<PacketBlock*>(packet);
    const uint32_t capacity = block->capacity;
    if (capacity <= kLargestPooledPacket) {
        // The inverse of the class computation in takePacketLocked: a capacity of 128 gives 7 - 6
        // = 1.
        const uint32_t kind = uint32_t(std::countr_zero(capacity)) - uint32_t(std::countr_zero(kSmallestPooledPacket));
        std::lock_guard<std::mutex> lock(packetMutex_);
        // Counted by capacity across the classes together: 256 blocks of 4096 bytes fill the pool,
        // and the next block goes back to the heap.
        if (pooledBytes_ + capacity <= kPooledBytes) {
            block->next = freePackets_[kind];
            freePackets_[kind] = block;
            pooledBytes_ += capacity;
            return;
        }
    }
    block->~PacketBlock();
    ::operator delete(block);
}

// Unhooks the lists under the lock and frees the blocks after it, so that other threads do not
// wait on the heap.
void Peer::freePooledPackets() {
    PacketBlock* lists[kPacketClasses];
    {
        std::lock_guard<std::mutex> lock(packetMutex_);
        for (uint32_t kind = 0; kind < kPacketClasses; ++kind) {
            lists[kind] = freePackets_[kind];
            freePackets_[kind] = nullptr;
        }
        pooledBytes_ = 0;
    }
    for (PacketBlock* block : lists) {
        while (block != nullptr) {
            PacketBlock* next = block->next;
            block->~PacketBlock();
            ::operator delete(block);
            block = next;
        }
    }
}

// Copies the bytes, so the caller's buffer may go away on return. Takes packetMutex_, which is why
// callers may hold mutex_ but not that one.
void Peer::pushBytes(const uint8_t* bytes, uint32_t length, const SystemAddress& from, PeerGuid guid) {
    std::lock_guard<std::mutex> lock(packetMutex_);
    Packet* packet = takePacketLocked(length);
    if (length > 0) std::memcpy(packet->data, bytes, length);
    packet->length = length;
    packet->bitSize = length * 8u;
    packet->systemAddress = from;
    packet->guid = guid;
    received_.push_back(packet);
}

// Queues one of the peer's own notices: the id byte, then the extra bytes. A pong with its 8-byte
// stamp becomes a packet of 9 bytes.
void Peer::pushPacket(uint8_t id, const SystemAddress& from, PeerGuid guid, const uint8_t* extra, uint32_t extraLength) {
    std::vector<uint8_t> bytes(1u + extraLength);
    bytes[0] = id;
    if (extraLength > 0) std::memcpy(bytes.data() + 1, extra, extraLength);
    pushBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), from, guid);
}

void Peer::queueCommand(const Command& command, const uint8_t* bytes, uint32_t length) {
    std::lock_guard<std::mutex> lock(queueMutex_);
    Command& queued = queued_.commands.emplace_back(command);
    // An offset rather than a pointer, because the shared byte buffer may move as it grows. After
    // a 10-byte message, a 5-byte one is stored with offset 10 and size 5.
    queued.offset = queued_.bytes.size();
    queued.size = length;
    if (length > 0) queued_.bytes.insert(queued_.bytes.end(), bytes, bytes + length);
}

// True means queued, not delivered: runCommand later passes over a target that is not connected
// without telling the caller.
bool Peer::queueSend(const uint8_t* bytes, uint32_t length, PacketReliability reliability, uint8_t channel,
                     const SystemAddress& target, bool broadcast) {
    if (!active_.load() || length == 0) return false;
    if (channel >= kUserChannels) {
        char text[96];
        std::snprintf(text, sizeof text, "peer send: channel %u is not below %u", channel, kUserChannels);
        report(text);
        return false;
    }
    Command command;
    command.kind = Command::send;
    command.target = target;
    command.broadcast = broadcast;
    command.channel = channel;
    // The two listed reliable kinds share one flag, as messages on one reliable channel keep their
    // order anyway. Plain unreliable asks for no sequencing, and whatever remains uses the
    // library's flag-free default.
    command.flags = reliability == kReliable || reliability == kReliableOrdered ? platform::kUdpReliable
                    : reliability == kUnreliable                              ? platform::kUdpUnsequenced
                                                                              : 0u;
    queueCommand(command, bytes, length);
    return true;
}

bool Peer::send(const uint8_t* data, uint32_t length, PacketPriority priority, PacketReliability reliability,
                uint8_t orderingChannel, const SystemAddress& target, bool broadcast) {
    (void)priority;
    if (data == nullptr || length == 0) return false;
    return queueSend(data, length, reliability, orderingChannel, target, broadcast);
}

bool Peer::send(const BitStream* stream, PacketPriority priority, PacketReliability reliability,
                uint8_t orderingChannel, const SystemAddress& target, bool broadcast) {
    if (stream == nullptr) return false;
    return send(stream->GetData(), stream->GetNumberOfBytesUsed(), priority, reliability, orderingChannel, target,
                broadcast);
}

// A second registration under the same name replaces the first.
void Peer::registerRemoteCall(const char* name, RemoteCallHandler handler) {
    if (name == nullptr || handler == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[name] = handler;
}

void Peer::unregisterRemoteCall(const char* name) {
    if (name == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_.erase(name);
}

// Layout: id, name length in one byte, the name without a terminator, timestamp, bit count, then
// that many bits. handleRemoteCallPacket reads the same order. Null parameters are written as a
// count of 0.
void Peer::writeRemoteCallPacket(BitStream& out, const char* name, const BitStream* parameters, uint64_t timestamp) {
    const size_t nameLength = name != nullptr ? std::strlen(name) : 0;
    out.Write(kIdRemoteCall);
    out.Write(static_cast<uint8_t>(nameLength < 255 ? nameLength : 255));
    out.Write(name, static_cast<uint32_t>(nameLength < 255 ? nameLength : 255));
    out.Write(timestamp);
    const uint32_t bits = parameters != nullptr ? parameters->GetNumberOfBitsUsed() : 0u;
    out.Write(bits);
    if (bits > 0) out.WriteBits(parameters->GetData(), bits, false);
}

bool Peer::rpc(const char* name, const BitStream* parameters, PacketPriority priority, PacketReliability reliability,
               uint8_t orderingChannel, const SystemAddress& target, bool broadcast, uint64_t timestamp) {
    // The length travels in one byte. Without this check a longer name would be cut to 255
    // characters by the writer and could reach a different handler.
    if (name == nullptr || name[0] == '\0' || std::strlen(name) > 255) {
        report("remote call: a name of 1 to 255 characters is needed");
        return false;
    }
    BitStream packet;
    writeRemoteCallPacket(packet, name, parameters, timestamp);
    return send(&packet, priority, reliability, orderingChannel, target, broadcast);
}

bool Peer::rpcRelayed(const char* name, const BitStream* parameters, PacketPriority priority,
                      PacketReliability reliability, uint8_t orderingChannel, const SystemAddress& relay,
                      uint8_t relayMessageId, const SystemAddress& finalRecipient, uint64_t timestamp) {
    if (name == nullptr || name[0] == '\0' || std::strlen(name) > 255) {
        report("relayed remote call: a name of 1 to 255 characters is needed");
        return false;
    }
    BitStream packet;
    // One id byte and six address bytes precede a complete remote-call packet, so everything from
    // the eighth byte on can be handled as an ordinary remote call.
    packet.Write(relayMessageId);
    writeSystemAddress(packet, finalRecipient);
    writeRemoteCallPacket(packet, name, parameters, timestamp);
    return send(&packet, priority, reliability, orderingChannel, relay, false);
}

// Decodes a remote call and runs its handler on the calling thread. Returns 0 when the handler
// ran, 1 for a malformed packet and 2 when the name has no handler.
int32_t Peer::handleRemoteCallPacket(const uint8_t* data, uint32_t length, const SystemAddress& sender) {
    BitStream in(data, length, false);
    uint8_t id = 0;
    uint8_t nameLength = 0;
    // The length byte is at most 255, so the last of the 256 zeroed characters stays as a
    // terminator.
    char name[256] = {};
    uint64_t timestamp = 0;
    uint32_t bits = 0;
    // The bit count is checked against what is left before the buffer below is sized from it, so a
    // false count cannot cause a large allocation.
    if (data == nullptr || !in.Read(id) || id != kIdRemoteCall || !in.Read(nameLength) || nameLength == 0 ||
        !in.Read(name, nameLength) || !in.Read(timestamp) || !in.Read(bits) || bits > in.GetNumberOfUnreadBits()) {
        char text[128];
        std::snprintf(text, sizeof text, "remote call from %s: the packet is malformed", sender.toString().c_str());
        report(text);
        return 1;
    }
    // Copied out under the lock and called after it, so a handler may itself use methods that take
    // mutex_, such as registerRemoteCall.
    RemoteCallHandler handler = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = handlers_.find(std::string(name, nameLength));
        if (found != handlers_.end()) handler = found->second;
    }
    if (handler == nullptr) {
        char text[384];
        std::snprintf(text, sizeof text, "remote call '%s' from %s: no handler is registered", name,
                      sender.toString().c_str());
        report(text);
        return 2;
    }
    // Rounded up to whole bytes plus a spare zero: 12 bits give 2 + 1 = 3 bytes. With 0 bits the
    // handler still gets a valid pointer.
    std::vector<uint8_t> input((bits + 7u) / 8u + 1u, 0);
    in.ReadBits(input.data(), bits, false);
    // The name and input point into this call's locals, so a handler must copy whatever it wants
    // to keep.
    RemoteCallParameters parameters;
    parameters.name = name;
    parameters.input = input.data();
    parameters.numberOfBitsOfData = bits;
    parameters.sender = sender;
    parameters.remoteTimestamp = timestamp;
    parameters.recipient = this;
    handler(&parameters);
    return 0;
}

// Sends a ping carrying the current time to an address that needs no connection. The answer, if
// one comes, is a kIdPong packet with that time echoed back. True only says the datagram was
// queued.
bool Peer::pingUnconnected(const char* host, uint16_t port) {
    if (!active_.load()) return false;
    SystemAddress address;
    address.port = port;
    if (host == nullptr || !address.setBinaryAddress(host)) {
        report("unconnected ping: the host does not resolve to an IPv4 address");
        return false;
    }
    std::vector<uint8_t> bytes = writeUnconnectedDatagram(kDatagramPing, getTime());
    // Raw datagrams leave through the host's socket on the network thread.
    Command command;
    command.kind = Command::send;
    command.target = address;
    // Marks a raw datagram for runCommand. It cannot clash with a real channel, which is at most
    // 32.
    command.channel = 0xFF;
    queueCommand(command, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return true;
}

// Sees datagrams as they arrive and returns true for those it has dealt with; other traffic gets
// false. A ping is answered with its own time value, so the sender can measure the trip with its
// own clock. Other recognized kinds are reported as a pong.
bool Peer::interceptDatagram(void* self, const platform::UdpAddress& from, const uint8_t* bytes, size_t size) {
    uint8_t kind = 0;
    uint64_t time = 0;
    if (!readUnconnectedDatagram(bytes, size, &kind, &time)) return false;
    Peer* peer = static_cast<Peer*>(self);
    if (kind == kDatagramPing) {
        const std::vector<uint8_t> answer = writeUnconnectedDatagram(kDatagramPong, time);
        platform::sendUdpDatagram(peer->host_, from, answer.data(), answer.size());
    } else {
        uint8_t stamp[8];
        // Most significant byte first: i = 0 shifts by 56, i = 7 by 0, so a time of 1 becomes
        // seven zero bytes and a 1.
        for (int i = 0; i < 8; ++i) stamp[i] = static_cast<uint8_t>(time >> (56 - 8 * i));
        // Works because runNetworkTurn services the host without holding mutex_; servicing it
        // under that lock would deadlock here.
        std::lock_guard<std::mutex> lock(peer->mutex_);
        peer->pushPacket(kIdPong, toSystemAddress(from), PeerGuid{}, stamp, 8);
    }
    return true;
}

uint32_t Peer::threadMain(void* self) {
    Peer* peer = static_cast<Peer*>(self);
    while (!peer->thread_.isStopRequested()) peer->runNetworkTurn();
    return 0;
}

// The caller holds mutex_. Erasing invalidates pointers and references to entries, so callers
// return at once or copy what they need beforehand.
void Peer::dropLocked(platform::UdpConnection* link) {
    for (size_t i = 0; i < connections_.size(); ++i) {
        if (connections_[i].link == link) {
            connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

// Carries out one queued command on the network thread, with mutex_ held by runNetworkTurn.
// Commands run in the order they were queued.
void Peer::runCommand(Command& command) {
    if (command.kind == Command::connect) {
        Connection* connection = findLocked(command.target);
        // The entry may have been closed between queueing and now, or may already have its link;
        // either way there is nothing to start.
        if (connection == nullptr || connection->link != nullptr) return;
        connection->link = platform::connectUdp(host_, toUdpAddress(command.target), kChannels,
                                                connection->secure ? kSecureProtocolWord : kProtocolWord);
        if (connection->link == nullptr) {
            pushPacket(kIdConnectionAttemptFailed, command.target, PeerGuid{});
            dropLocked(nullptr);
            return;
        }
        platform::setUdpTimeouts(connection->link, 0, timeoutMs_, timeoutMs_);
        return;
    }
    if (command.kind == Command::close) {
        Connection* connection = findLocked(command.target);
        if (connection == nullptr) return;
        // Without a link there is nobody to notify, and without notification there is nothing to
        // wait for, so the entry goes at once and the caller gets no packet.
        if (connection->link == nullptr || !command.notify) {
            if (connection->link != nullptr) platform::disconnectUdp(connection->link, false, 0);
            dropLocked(connection->link);
            return;
        }
        // The entry stays listed until the library reports the disconnect. In this state
        // handleEvent removes it silently, so a close the caller asked for does not come back as a
        // lost connection.
        connection->state = ConnectionState::disconnecting;
        platform::disconnectUdp(connection->link, true, kIdDisconnectionNotification);
        return;
    }
    // Points into running_, which the network thread alone fills and clears while it runs, so the
    // bytes stay put during the command.
    const uint8_t* bytes = running_.bytes.data() + command.offset;
    if (command.channel == 0xFF) {
        platform::sendUdpDatagram(host_, toUdpAddress(command.target), bytes, command.size);
        return;
    }
    for (Connection& connection : connections_) {
        if (connection.state != ConnectionState::connected || connection.link == nullptr) continue;
        // For a broadcast the target is the one address left out, which lets a server pass a
        // message to everyone but its sender. A target that matches no connection leaves out
        // nobody.
        const bool chosen = command.broadcast ? connection.address != command.target : connection.address == command.target;
        if (chosen) sendOn(connection, command.channel, bytes, command.size, command.flags);
    }
}

// Sends plain bytes, or seals them first on a secure connection. The channel goes into the seal
// and the receiver opens with the channel of arrival, so both must match. Without a session, or
// when sealing fails, nothing is sent.
bool Peer::sendOn(Connection& connection, uint8_t channel, const uint8_t* bytes, size_t size, uint32_t flags) {
    if (!connection.secure) return platform::sendUdp(connection.link, channel, bytes, size, flags);
    std::vector<uint8_t> sealed;
    if (connection.session == nullptr || !connection.session->seal(channel, bytes, size, &sealed)) return false;
    return platform::sendUdp(connection.link, channel, sealed.data(), sealed.size(), flags);
}

namespace {

// Why a session could not make its key pair: the crypto library's absence, if that is it.
const char* keyPairFailure() {
    const char* library = platform::packetCryptoFailure();
    return library != nullptr ? library : "no key pair could be made";
}

}  // namespace

// Reports the reason and starts the disconnect, passing kIdSecurityFailed to the other side as its
// reason. Only the connecting side's caller gets a packet, since the accepting side's caller has
// not been told of the connection yet.
void Peer::failSecurity(Connection& connection, const char* why) {
    char text[448];
    std::snprintf(text, sizeof text, "peer security with %s: %s", connection.address.toString().c_str(), why);
    report(text);
    if (connection.outgoing) pushPacket(kIdSecurityFailed, connection.address, connection.guid);
    // Set so that the later disconnect event does not push a second failure packet, and so that
    // further control records are ignored.
    connection.state = ConnectionState::disconnecting;
    platform::disconnectUdp(connection.link, true, kIdSecurityFailed);
}

// Runs the key exchange, then opens sealed control records for handleControl. The connecting side
// sends its key first, from handleEvent; the accepting side makes its session on receiving it and
// answers with its own key; the connecting side then sends its sealed connect request.
void Peer::handleSecureControl(Connection& connection, const uint8_t* bytes, size_t size) {
    if (connection.state == ConnectionState::disconnecting) return;
    // Our key has not been sent yet, so this record cannot be an answer to it.
    if (connection.outgoing && connection.session == nullptr) return;
    if (connection.session == nullptr || !connection.session->established()) {
        // The first record of each side is its public key.
        uint8_t peerKey[kKeyRecordKeySize];
        if (!readKeyRecord(bytes, size, peerKey)) {
            failSecurity(connection, "the first record is not a key record");
            return;
        }
        if (!connection.outgoing) {
            connection.session = std::make_unique<SecureSession>();
            if (!connection.session->begin()) {
                failSecurity(connection, keyPairFailure());
                return;
            }
        }
        // The flag tells the session which of the two sides it is.
        if (!connection.session->finish(peerKey, connection.outgoing)) {
            failSecurity(connection, "the other side's key gives no usable shared secret");
            return;
        }
        if (!connection.outgoing) {
            const std::vector<uint8_t> record = writeKeyRecord(connection.session->publicKey());
            // Sent directly and not through sendOn: the other side cannot open a sealed record
            // until it has this key.
            platform::sendUdp(connection.link, kControlChannel, record.data(), record.size(), platform::kUdpReliable);
            return;
        }
        const std::vector<uint8_t> request = writeConnectRequest(guid_.value, connection.password);
        // The session is complete here, so sendOn seals the request and the password does not
        // cross the network in the clear.
        sendOn(connection, kControlChannel, request.data(), request.size(), platform::kUdpReliable);
        return;
    }
    std::vector<uint8_t> plain;
    if (!connection.session->open(kControlChannel, bytes, size, &plain)) {
        // A control record is never repeated by the library, so a bad one is an attack or damage.
        if (connection.state == ConnectionState::pending) failSecurity(connection, "a sealed record failed its check");
        return;
    }
    handleControl(connection, plain.data(), plain.size());
}

// Completes the handshake on already opened bytes: the accepting side checks a connect request,
// the connecting side an accept. Once a connection has left the pending state, control messages
// are ignored.
void Peer::handleControl(Connection& connection, const uint8_t* bytes, size_t size) {
    uint64_t guid = 0;
    std::string password;
    if (!connection.outgoing && connection.state == ConnectionState::pending) {
        if (!readConnectRequest(bytes, size, &guid, &password)) {
            connection.state = ConnectionState::disconnecting;
            platform::disconnectUdp(connection.link, true, kIdOtherProtocol);
            return;
        }
        // Compared in full whatever the first difference, so the time says nothing of the password.
        uint8_t difference = incomingPassword_.size() == password.size() ? 0 : 1;
        for (size_t i = 0; i < password.size(); ++i) {
            const uint8_t expected = i < incomingPassword_.size() ? static_cast<uint8_t>(incomingPassword_[i]) : 0;
            difference |= static_cast<uint8_t>(expected ^ static_cast<uint8_t>(password[i]));
        }
        if (difference != 0) {
            connection.state = ConnectionState::disconnecting;
            platform::disconnectUdp(connection.link, true, kIdInvalidPassword);
            return;
        }
        // From here on user messages are accepted and sent on this connection, and it counts in
        // numberOfConnections.
        connection.state = ConnectionState::connected;
        connection.guid = PeerGuid{guid};
        const std::vector<uint8_t> accept = writeConnectAccept(guid_.value);
        sendOn(connection, kControlChannel, accept.data(), accept.size(), platform::kUdpReliable);
        pushPacket(kIdNewIncomingConnection, connection.address, connection.guid);
    } else if (connection.outgoing && connection.state == ConnectionState::pending &&
               readConnectAccept(bytes, size, &guid)) {
        // A message that is not a valid accept does not reach this point; the attempt then stays
        // pending until its deadline or a disconnect.
        connection.state = ConnectionState::connected;
        connection.guid = PeerGuid{guid};
        pushPacket(kIdConnectionAccepted, connection.address, connection.guid);
    }
}

// Applies one library event to the connection list; runNetworkTurn holds mutex_. Links are matched
// by pointer, and one without an entry is either a new incoming connection or one already refused
// or dropped.
void Peer::handleEvent(const platform::UdpEvent& event) {
    Connection* connection = nullptr;
    for (Connection& candidate : connections_) {
        if (candidate.link == event.connection) connection = &candidate;
    }
    const platform::UdpAddress remote = platform::udpConnectionAddress(event.connection);
    // The event comes for both directions. A link already in the list is one connect opened;
    // otherwise another host is connecting to us.
    if (event.type == platform::UdpEventType::connected) {
        if (connection != nullptr) {
            if (connection->secure) {
                // Keys first; the password goes out sealed once both sides have them.
                connection->session = std::make_unique<SecureSession>();
                if (!connection->session->begin()) {
                    failSecurity(*connection, keyPairFailure());
                    return;
                }
                const std::vector<uint8_t> record = writeKeyRecord(connection->session->publicKey());
                platform::sendUdp(event.connection, kControlChannel, record.data(), record.size(), platform::kUdpReliable);
                return;
            }
            // Ours: ask with the password.
            const std::vector<uint8_t> request = writeConnectRequest(guid_.value, connection->password);
            platform::sendUdp(event.connection, kControlChannel, request.data(), request.size(), platform::kUdpReliable);
            return;
        }
        // Counts accepted entries whatever their state, so unfinished handshakes take up places
        // too.
        uint16_t incoming = 0;
        for (const Connection& other : connections_) incoming += other.outgoing ? 0 : 1;
        uint32_t refusal = 0;
        const bool secure = security_.load();
        // The order decides the reason given: a foreign protocol word first, then disagreement on
        // security, then a lack of room.
        if (event.data != kProtocolWord && event.data != kSecureProtocolWord) refusal = kIdOtherProtocol;
        else if ((event.data == kSecureProtocolWord) != secure) refusal = kIdSecurityFailed;
        else if (incoming >= maxIncoming_ || connections_.size() >= maxConnections_) refusal = kIdNoFreeIncomingConnections;
        // A refused link is not added to the list, so its later events find no entry and are
        // ignored.
        if (refusal != 0) {
            platform::disconnectUdp(event.connection, true, refusal);
            return;
        }
        Connection added;
        added.link = event.connection;
        added.address = toSystemAddress(remote);
        added.outgoing = false;
        added.secure = secure;
        // The caller learns of this connection only when handleControl accepts its connect
        // request.
        connections_.push_back(std::move(added));
        platform::setUdpTimeouts(event.connection, 0, timeoutMs_, timeoutMs_);
        return;
    }
    if (event.type == platform::UdpEventType::received) {
        if (connection == nullptr) return;
        if (event.channel == kControlChannel) {
            if (connection->secure) handleSecureControl(*connection, event.bytes, event.size);
            else handleControl(*connection, event.bytes, event.size);
            return;
        }
        // Messages that arrive before the handshake is complete are dropped, as are empty ones,
        // which would have no id byte.
        if (connection->state != ConnectionState::connected || event.size == 0) return;
        if (!connection->secure) {
            pushBytes(event.bytes, static_cast<uint32_t>(event.size), connection->address, connection->guid);
            return;
        }
        // Damaged, forged, replayed or too old: dropped, as the network may drop any packet.
        std::vector<uint8_t> plain;
        if (connection->session->open(event.channel, event.bytes, event.size, &plain) && !plain.empty())
            pushBytes(plain.data(), static_cast<uint32_t>(plain.size()), connection->address, connection->guid);
        return;
    }
    if (event.type == platform::UdpEventType::disconnected) {
        if (connection == nullptr) return;
        // Copied first, because dropLocked erases the entry these come from.
        const SystemAddress address = connection->address;
        const PeerGuid guid = connection->guid;
        const ConnectionState state = connection->state;
        const bool outgoing = connection->outgoing;
        dropLocked(event.connection);
        // The caller of an established connection gets a single packet: the other side's
        // notification if that was the reason given, and a lost connection for other reasons.
        if (state == ConnectionState::connected) {
            pushPacket(event.data == kIdDisconnectionNotification ? kIdDisconnectionNotification : kIdConnectionLost,
                       address, guid);
        } else if (state == ConnectionState::pending && outgoing) {
            // A pending attempt of ours passes on the four refusal reasons as they are and reports
            // others as a failed attempt. An accepted side still pending ends silently, since its
            // caller was not told of it.
            const uint32_t reason = event.data;
            pushPacket(reason == kIdInvalidPassword || reason == kIdNoFreeIncomingConnections ||
                               reason == kIdOtherProtocol || reason == kIdSecurityFailed
                           ? static_cast<uint8_t>(reason)
                           : kIdConnectionAttemptFailed,
                       address, guid);
        }
    }
}

// One pass of the network thread: run the waiting commands, expire old attempts, then wait for
// events and handle them. A command queued during the wait runs on the next pass, so sleepMs_
// bounds how long a quiet peer may delay it.
void Peer::runNetworkTurn() {
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // running_ was cleared at the end of the last command phase, so callers get an empty batch
        // with its kept capacity and wait only for the swap.
        std::swap(queued_, running_);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Command& command : running_.commands) runCommand(command);
        // Connects that ran out of attempts.
        const uint64_t now = getTime();
        // The index moves on only when nothing was erased, since an erase brings the next entry to
        // the same position.
        for (size_t i = 0; i < connections_.size();) {
            Connection& connection = connections_[i];
            if (connection.outgoing && connection.state == ConnectionState::pending && now >= connection.deadline) {
                if (connection.link != nullptr) platform::disconnectUdp(connection.link, false, 0);
                pushPacket(kIdConnectionAttemptFailed, connection.address, PeerGuid{});
                connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            if (connection.link != nullptr) connection.pingMs = static_cast<int32_t>(platform::udpRoundTripMs(connection.link));
            ++i;
        }
    }
    // Clearing keeps the capacity for the next turn, while assigning a new vector releases it.
    // Both parts are emptied together because commands refer to the bytes by offset.
    if (running_.bytes.capacity() > kKeptBatchBytes) running_.bytes = std::vector<uint8_t>();
    else running_.bytes.clear();
    if (running_.commands.capacity() > kKeptBatchCommands) running_.commands = std::vector<Command>();
    else running_.commands.clear();
    platform::UdpEvent event;
    uint32_t wait = static_cast<uint32_t>(sleepMs_);
    for (;;) {
        // Only the first call may wait; after an event the wait is 0, so the loop takes what is
        // ready and ends. A result of 0 or less, nothing left or an error, ends the turn.
        const int result = platform::serviceUdpHost(host_, &event, wait);
        if (result <= 0) break;
        wait = 0;
        // Taken anew for each event, so callers' threads get a turn in between and none of them is
        // held up during the wait.
        std::lock_guard<std::mutex> lock(mutex_);
        handleEvent(event);
        // Released last: handleEvent reads the event's bytes, and pushBytes copies what the caller
        // is to keep.
        platform::releaseUdpPacket(event.packet);
    }
    platform::flushUdpHost(host_);
}

}  // namespace engine::net
