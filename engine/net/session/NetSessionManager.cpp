/*
 * Runs the life of a network session: starts and stops the peer, opens connections directly, by
 * punch-through or through a relay, and keeps the player table. initializeServer, connect and
 * connectByGuid end the old session with disconnect, start the peer and ask for connections. The
 * answers arrive later as packets, which update receives and passes on to dispatchPacket, so the
 * addresses, password and flags stored here are what the handlers continue from. The player table,
 * its address index and the send targets are kept in step by playersChanged.
 */
#include "net/session/NetSessionManager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/log/Report.h"
#include "net/sockets/PingRequest.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/MessageDescriptor.h"
#include "objects/model/GlobalManagerTable.h"
#include "net/session/SessionInternal.h"
#include "platform/Clock.h"

namespace engine::net {

using session_detail::messageIdOf;
using session_detail::report;

namespace {

// Default hosts of the outside services: names under the reserved domain that
// never resolves, so nothing leaves the machine unless a project sets them.
constexpr const char kDefaultFacilitatorHost[] = "facilitator.invalid";
constexpr const char kDefaultRelayHost[] = "relay.invalid";

// The argument is widened with its sign before it becomes unsigned, so -2 fills the upper bits
// with ones and a receiver that casts back gets -2 again.
void broadcastToEntities(const MessageDescriptor& message, bool hasArgument, int32_t argument) {
    MessageArgument value = hasArgument ? MessageArgument{message.argumentClass,
                                                          static_cast<uintptr_t>(static_cast<intptr_t>(argument)), 0}
                                        : MessageArgument::none();
    broadcastMessageToActiveEntities(message, value);
}

// Never null: setSessionMessageSink turns a null sink into this default, and
// broadcastNetworkMessage calls it without a test.
SessionMessageSink gSink = &broadcastToEntities;

void logAt(int32_t level, int32_t needed, uint32_t flags, const char* format, va_list args) {
    if (level < needed) return;
    // Longer texts are cut to 511 characters and the terminating zero.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    reportError(text, 0, __FILE__, __LINE__, flags, 0);
}

}  // namespace

namespace session_detail {

// Unlike the networkLog functions, this does not look at the log level, so these errors are
// reported even when logging is turned down.
void report(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    reportError(text, 0, __FILE__, __LINE__, kReportError, 0);
}

}  // namespace session_detail

void setSessionMessageSink(SessionMessageSink sink) { gSink = sink != nullptr ? sink : &broadcastToEntities; }

void broadcastNetworkMessage(const MessageDescriptor& message, bool hasArgument, int32_t argument) {
    gSink(message, hasArgument, argument);
}

void writeJoinRequest(BitStream& out) {
    out.Write(kIdJoinRequest);
    out.Write(int32_t{1});
}

// Appends to `out` without resetting it, since a relayed reply already has its envelope there.
// onJoinAccepted reads the fields back in this order. The count comes before the batches because
// the reader checks it against the remaining length.
void writeJoinReply(BitStream& out, int32_t serverPlayerId, int32_t newPlayerId, int32_t batchSize,
                    const std::vector<int32_t>& batches) {
    out.Write(kIdJoinReply);
    out.Write(int32_t{1});
    out.Write(serverPlayerId);
    out.Write(newPlayerId);
    out.Write(batchSize);
    out.Write(static_cast<int32_t>(batches.size()));
    for (int32_t batch : batches) out.Write(batch);
}

void writeRelayJoinRequest(BitStream& out, const SystemAddress& server, const std::string& password, bool natEnabled) {
    out.Write(kIdRelayJoinRequest);
    out.Write(int32_t{1});
    writeSystemAddress(out, server);
    // One bit tells whether a password follows. The length goes ahead of the characters, because
    // the raw write stores no length of its own. An empty password costs just the 0 bit.
    if (!password.empty()) {
        out.Write1();
        out.Write(static_cast<int32_t>(password.size()));
        out.Write(password.data(), static_cast<uint32_t>(password.size()));
    } else {
        out.Write0();
    }
    out.Write(natEnabled);
    out.Write(int32_t{1});
}

void writeRelayRegistration(BitStream& out) {
    out.Write(kIdRelayRegistration);
    out.Write(int32_t{1});
}

void writeRemoveRpcsRequest(BitStream& out, int32_t playerId, const NetworkViewId& viewId, int32_t groupMask) {
    out.Write(kIdRemoveRpcs);
    out.Write(playerId);
    viewId.write(out);
    out.Write(groupMask);
}

// The inverse of the reading in onRelayedMessage: the wrapped message is copied unchanged behind
// the id and the address, its own id byte first.
void writeRelayedMessage(BitStream& out, const SystemAddress& source, const uint8_t* wrapped, uint32_t length) {
    out.Write(kIdRelayedMessage);
    writeSystemAddress(out, source);
    out.Write(reinterpret_cast<const char*>(wrapped), length);
}

void writeRelayRegistrationAnswer(BitStream& out, int32_t word, uint16_t publicPort) {
    out.Write(kIdRelayRegistration);
    out.Write(word);
    out.Write(publicPort);
}

// Peer time counts microseconds: 2500000 becomes 2.5 seconds.
double peerTimeToSeconds(uint64_t peerTime) { return static_cast<double>(peerTime) / 1000000.0; }

// The level decides what is shown: errors from 0, information from 1, debug text from 2. A
// negative level silences all three. The test encloses just the output, so that va_end runs on
// every path.
void NetSessionManager::networkLogError(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    if (logLevel_ >= 0) logAt(logLevel_, 0, kReportError, format, args);
    va_end(args);
}

void NetSessionManager::networkLogInfo(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    if (logLevel_ >= 0) logAt(logLevel_, 1, kReportMessage, format, args);
    va_end(args);
}

void NetSessionManager::networkLogDebug(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    if (logLevel_ >= 0) logAt(logLevel_, 2, kReportMessage, format, args);
    va_end(args);
}

NetSessionManager::NetSessionManager(const Settings& settings, MemoryLabel label, int32_t mode)
    : GlobalManagerBase(label, mode),
      settings_(settings),
      peer_(std::make_unique<Peer>(settings.connectAttempts, settings.attemptIntervalMs)),
      playerSlots_(kMemBookkeeping) {
    pingThread_.setName("network ping");
    natTargetGuid_ = PeerGuid{};
    peer_->setOccasionalPing(true);
    // Gives the session members their starting values through the same code that later ends a
    // session, so a new manager and a disconnected one look alike.
    disconnect(0, true);
    // The ports are known from the start, while a binary address of 0 marks a host that is not
    // resolved yet. resolveDefault looks for that 0 when the service is first needed.
    facilitatorAddress_ = SystemAddress{0, kFacilitatorPort, 0xFFFF};
    testerAddress_ = SystemAddress{0, kTesterPort, 0xFFFF};
    relayAddress_ = SystemAddress{0, kRelayPort, 0xFFFF};
    registerOwnRpcs();
}

NetSessionManager::~NetSessionManager() { prepareForDestruction(); }

// The destructor runs this as well, so it can run twice when it is called beforehand. The list of
// pings is cleared after the release for that reason: no request is released a second time.
void NetSessionManager::prepareForDestruction() {
    if (peer_->isActive()) peer_->shutdown(0);
    peer_->detachPlugin(&natPlugin_);
    natEnabled_ = false;
    pingThread_.join(true);
    // Each waiting request holds the reference taken in queuePing. No thread will start for it any
    // more, so the reference is given back here.
    for (PingRequest* request : pendingPings_) request->release();
    pendingPings_.clear();
    leaveViews();
    unregisterOwnRpcs();
    unregisterGlobalManager(this);
}

namespace {

uint32_t runPing(void* request) {
    pingThreadMain(static_cast<PingRequest*>(request));
    return 0;
}

}  // namespace

void NetSessionManager::startPing(PingRequest* request) {
    // The thread object is reused for one ping after another, so the previous run is joined before
    // the next start. If the start fails, no thread will release the request, and this function
    // does it.
    pingThread_.join(false);
    // The thread's reference goes with the request; it is released at the end of the ping.
    if (!pingThread_.start(&runPing, request)) request->release();
}

// Takes a reference of its own, so the caller may release the request right after the call. One
// ping runs at a time; the others wait in order until update() finds the thread idle.
void NetSessionManager::queuePing(PingRequest* request) {
    if (request == nullptr) return;
    request->addRef();
    if (pingThread_.isRunning()) pendingPings_.push_back(request);
    else startPing(request);
}

void NetSessionManager::failed(int32_t code) {
    connecting_ = false;
    broadcastNetworkMessage(messages::FailedToConnectMessage, true, code);
}

// Resolves the default host just for an address that is still 0, so one set by the project is
// kept. The work is done on a copy: the port carries over, and a failed lookup leaves the original
// unchanged for another try.
bool NetSessionManager::resolveDefault(SystemAddress& address, const char* defaultHost, const char* role) {
    if (address.binaryAddress != 0) return true;
    SystemAddress resolved = address;
    if (!resolved.setBinaryAddress(defaultHost)) {
        report("The %s host '%s' does not resolve; set the %s's address to use it", role, defaultHost, role);
        return false;
    }
    address = resolved;
    return true;
}

bool NetSessionManager::startPeer(int32_t connections, int32_t port) {
    // Tested before the cast to 16 bits, which would quietly turn 65536 into port 0.
    if (port < 0 || port > 0xFFFF) {
        report("Cannot start the network peer: port %d lies outside 0 to 65535", port);
        return false;
    }
    SocketDescriptor socket;
    socket.port = static_cast<uint16_t>(port);
    // Held between 1 and 65535 to fit the 16-bit parameter. A server asked for -5 players arrives
    // here with -3 and gets one slot.
    const int32_t slots = connections < 1 ? 1 : (connections > 0xFFFF ? 0xFFFF : connections);
    if (!peer_->startup(static_cast<uint16_t>(slots), 1, &socket, 1, -99999)) {
        report("Cannot start the network peer on port %d", port);
        return false;
    }
    // A timeout of 0 in the settings leaves the peer's own timeout in place.
    if (settings_.timeoutMs != 0) peer_->setTimeoutTime(settings_.timeoutMs);
    return true;
}

bool NetSessionManager::connectPeer(const SystemAddress& address, const char* password) {
    const std::string host = address.toString(false);
    const int32_t length = password != nullptr ? static_cast<int32_t>(std::strlen(password)) : 0;
    return peer_->connect(host.c_str(), address.port, password, length);
}

// Reliable and ordered on channel 0, so the messages of the handshake arrive, and in the order
// they were sent to that target.
bool NetSessionManager::sendScratch(const SystemAddress& target) {
    return peer_->send(&scratch_, kHighPriority, kReliableOrdered, 0, target, false);
}

// Starts this peer as a server and makes it player 0. The services are contacted after the role is
// set, because their answers are handled by role. Returns -2 if the peer does not start; an
// unreachable facilitator is reported, and the server runs without it.
int32_t NetSessionManager::initializeServer(int32_t maxConnections, int32_t listenPort, bool useNat) {
    // Security and the incoming password are kept, since a server sets both up before it starts.
    disconnect(200, false);
    maxConnections_ = maxConnections;
    setNatEnabled(useNat);
    // Two slots more than the players, because the server itself also opens connections to the
    // facilitator and the relay. The incoming limit below still holds the players to the number
    // asked for: 8 players make 10 slots and 8 incoming connections.
    if (!startPeer(maxConnections + 2, listenPort)) return -2;
    peer_->setMaximumIncomingConnections(static_cast<uint16_t>(maxConnections < 0 ? 0 : maxConnections));
    ownPlayerId_ = 0;
    lastPlayerId_ = 0;
    viewIdAllocator_.configure(50, minimumViewIds_, 0, -1);
    // The server draws its own view ids from a batch as well. The inner call enters the batch
    // under player 0, the outer one makes it available to this allocator.
    viewIdAllocator_.addOwnBatch(viewIdAllocator_.addBatchOwner(0));
    sendGroupMask_ = 0xFFFFFFFFu;
    role_ = SessionRole::server;
    networkLogInfo("Server started on port %u", getListenPort());
    if (natEnabled_ && peer_->getConnectionState(facilitatorAddress_) != ConnectionState::connected) {
        if (!resolveDefault(facilitatorAddress_, kDefaultFacilitatorHost, "facilitator") ||
            !connectPeer(facilitatorAddress_, "")) {
            report("Cannot connect to the facilitator at %s", facilitatorAddress_.toString().c_str());
        }
    }
    // Without a relay the server can be reached as soon as it listens, so it is announced now.
    // With one, the announcement waits for onRelayRegistrationAnswer, which knows whether there is
    // a public port.
    if (!useRelay_) {
        broadcastNetworkMessage(messages::ServerInitializedMessage, true, ownPlayerId_);
        return 0;
    }
    if (!resolveDefault(relayAddress_, relayHost_.empty() ? kDefaultRelayHost : relayHost_.c_str(), "relay") ||
        !connectPeer(relayAddress_, relayPassword_.c_str())) {
        report("Cannot connect to the relay server at %s", relayAddress_.toString().c_str());
    }
    return 0;
}

int32_t NetSessionManager::connect(const char* host, int32_t remotePort, int32_t localPort, const char* password) {
    disconnect(200, true);
    if (!startPeer(2, localPort)) return -2;
    return connectToHost(host, remotePort, password);
}

// Needs a started peer: connect starts one first, and a pong arrives over one that is running.
// Returning 0 means that the attempt has begun; whether it succeeds shows later in
// onConnectionAccepted, onJoinAccepted or failed. A port out of range or a refused direct attempt
// gives -3, a relay or server host that cannot be resolved or contacted gives -2.
int32_t NetSessionManager::connectToHost(const char* host, int32_t remotePort, const char* password) {
    // This way does not use the facilitator. With punch-through left on, an acceptance from it
    // would start openNat instead of a join.
    setNatEnabled(false);
    const char* text = host != nullptr ? host : "";
    if (remotePort < 0 || remotePort > 0xFFFF) {
        report("Cannot connect to %s: port %d lies outside 0 to 65535", text, remotePort);
        return -3;
    }
    if (!useRelay_) {
        const int32_t length = password != nullptr ? static_cast<int32_t>(std::strlen(password)) : 0;
        if (!peer_->connect(text, static_cast<uint16_t>(remotePort), password, length)) {
            report("Cannot connect to %s:%d", text, remotePort);
            return -3;
        }
    } else {
        if (!resolveDefault(relayAddress_, relayHost_.empty() ? kDefaultRelayHost : relayHost_.c_str(), "relay") ||
            !connectPeer(relayAddress_, relayPassword_.c_str())) {
            report("Cannot connect to the relay server at %s", relayAddress_.toString().c_str());
            return -2;
        }
        SystemAddress server;
        if (!server.setBinaryAddress(text)) {
            report("The server host '%s' does not resolve", text);
            return -2;
        }
        server.port = static_cast<uint16_t>(remotePort);
        // The connection goes to the relay, so the real server and its password are stored for the
        // join request that onConnectionAccepted writes. In the direct case the password goes out
        // with the connection attempt itself.
        serverAddress_ = server;
        if (password != nullptr && password[0] != 0) serverPassword_ = password;
        networkLogInfo("Joining %s through the relay server %s", serverAddress_.toString().c_str(),
                       relayAddress_.toString().c_str());
    }
    // Set once the attempt is under way, because onJoinAccepted ignores replies while this is
    // false.
    connecting_ = true;
    networkLogInfo("Connecting to %s:%d", text, remotePort);
    return 0;
}

int32_t NetSessionManager::connectByGuid(PeerGuid guid, int32_t localPort, const char* password) {
    setNatEnabled(true);
    disconnect(200, true);
    if (!startPeer(2, localPort)) return -2;
    if (!resolveDefault(facilitatorAddress_, kDefaultFacilitatorHost, "facilitator") ||
        !connectPeer(facilitatorAddress_, "")) {
        report("Cannot connect to the facilitator at %s", facilitatorAddress_.toString().c_str());
        return -2;
    }
    networkLogInfo("Connecting to the facilitator %s to reach %s", facilitatorAddress_.toString().c_str(),
                   guid.toString().c_str());
    // Password and target are stored after disconnect(), which clears the password. They are still
    // in time, since the facilitator's answer is not handled before the next update().
    if (password != nullptr && password[0] != 0) serverPassword_ = password;
    natTargetGuid_ = guid;
    connecting_ = true;
    return 0;
}

void NetSessionManager::switchFacilitator(const SystemAddress& address) {
    // The state is read before the connection is closed; afterwards it could no longer tell
    // whether the new facilitator has to be contacted at once.
    const bool wasConnected = peer_->getConnectionState(facilitatorAddress_) == ConnectionState::connected;
    peer_->closeConnection(facilitatorAddress_, true, 0);
    // Kept so that onConnectionGone can recognize the late notice about the old connection and
    // ignore it.
    previousFacilitatorAddress_ = facilitatorAddress_;
    facilitatorAddress_ = address;
    if (wasConnected && !connectPeer(facilitatorAddress_, ""))
        report("Cannot connect to the facilitator at %s", facilitatorAddress_.toString().c_str());
}

void NetSessionManager::setNatEnabled(bool enabled) {
    // The plugin is attached and detached on a change alone, so repeated calls do not attach it
    // twice.
    if (enabled == natEnabled_) return;
    natEnabled_ = enabled;
    if (enabled) peer_->attachPlugin(&natPlugin_);
    else peer_->detachPlugin(&natPlugin_);
}

// Pings all hosts and joins the first that answers; handlePacket does the second half when a pong
// comes in. A single host needs no race and is connected to directly.
int32_t NetSessionManager::connectToFirstResponder(const std::vector<std::string>& hosts, int32_t remotePort,
                                                   int32_t localPort, const char* password) {
    if (hosts.size() == 1) return connect(hosts[0].c_str(), remotePort, localPort, password);
    if (hosts.empty()) {
        report("connectToFirstResponder was given no host");
        return -4;
    }
    if (remotePort < 0 || remotePort > 0xFFFF) {
        report("connectToFirstResponder: port %d lies outside 0 to 65535", remotePort);
        return -3;
    }
    // The host is not chosen yet, so the password waits here until the pong handler passes it to
    // connectToHost.
    if (password != nullptr && password[0] != 0) serverPassword_ = password;
    for (const std::string& host : hosts) {
        if (host.empty()) continue;
        // The peer is started once, at the first host that is not empty, and the later pings go
        // out through the same one.
        if (!peer_->isActive() && !startPeer(2, localPort)) return -2;
        if (!peer_->pingUnconnected(host.c_str(), static_cast<uint16_t>(remotePort)))
            networkLogError("Cannot ping %s:%d", host.c_str(), remotePort);
    }
    awaitingPong_ = true;
    connecting_ = true;
    pongWaitStart_ = static_cast<int64_t>(platform::wallClockSeconds());
    return 0;
}

// Ends the session and puts its members back to their starting values. The directory is told
// first, while the session is still intact. NAT use and the relay settings are not touched, so
// they carry over to the next session.
void NetSessionManager::disconnect(uint32_t blockDurationMs, bool resetSecurity) {
    notifyDirectoryOfDisconnect();
    if (peer_->isActive()) peer_->shutdown(blockDurationMs, 0);
    // Sent before the role and the player table are reset, so receivers can still ask what the
    // session was. The role becomes none below, so a second disconnect sends nothing.
    if (role_ == SessionRole::server || role_ == SessionRole::client)
        broadcastNetworkMessage(messages::DisconnectedFromServerMessage, true, kIdDisconnectionNotification);
    if (resetSecurity) {
        peer_->initializeSecurity(false);
        peer_->setIncomingPassword("", 0);
    }
    players_.clear();
    playersChanged();
    role_ = SessionRole::none;
    receiveEnabled_ = true;
    sendGroupMask_ = 0;
    levelPrefix_ = 0;
    serverAddress_ = kNoSystemAddress;
    serverPassword_.clear();
    awaitingPong_ = false;
    connecting_ = false;
    lastPlayerId_ = 0;
    ownPlayerId_ = -1;
    lastSendTime_ = kSendTimeReset;
    playerSlots_.resize(0, false);
    resetViewsNetworkState();
}

void NetSessionManager::closeConnection(int32_t playerId, bool sendNotification) {
    const PlayerRecord* record = findPlayer(playerId);
    if (record == nullptr) {
        report("closeConnection: no player has the id %d", playerId);
        return;
    }
    peer_->closeConnection(record->address, sendNotification, 0);
}

// One step of the session, in this order: the wait for a pong, the tester, the next queued ping,
// the packets that have arrived, and last the view states, which thereby include what the packets
// changed.
void NetSessionManager::update(float now) {
    Packet* packet = receiveEnabled_ ? peer_->receive() : nullptr;
    if (awaitingPong_ &&
        static_cast<int64_t>(platform::wallClockSeconds()) - pongWaitStart_ > settings_.firstResponderWaitSeconds) {
        awaitingPong_ = false;
        networkLogError("No host answered within %lld seconds", static_cast<long long>(settings_.firstResponderWaitSeconds));
        failed(-5);
    }
    updateTester();
    if (!pendingPings_.empty() && !pingThread_.isRunning()) {
        PingRequest* next = pendingPings_.front();
        pendingPings_.pop_front();
        startPing(next);
    }
    while (packet != nullptr) {
        // The directory link sees each packet first. What it takes is not dispatched here.
        if (!forwardToDirectory(*packet)) dispatchPacket(*packet);
        peer_->deallocatePacket(packet);
        // The flag is read again for each packet, because a handler may have turned receiving off.
        // The remaining packets then stay with the peer.
        packet = receiveEnabled_ ? peer_->receive() : nullptr;
    }
    // A handler may have ended the session and shut the peer down during the loop above, in which
    // case nothing can be sent.
    if (!peer_->isActive()) return;
    // A rate of 0 makes the interval infinite: nothing is sent.
    if (static_cast<double>(now) > static_cast<double>(lastSendTime_) + 1.0 / static_cast<double>(sendRate_) &&
        !players_.empty()) {
        sendViewStates();
        // The next interval counts from now, not from the time that was due, so a long frame is
        // followed by one send and not by a burst. At a rate of 20, a send at 10.0 seconds allows
        // the next one after 10.05.
        lastSendTime_ = now;
    }
    Peer::sleep(0);
}

// Accessors.

void NetSessionManager::setSendGroupEnabled(int32_t group, bool enabled) {
    const uint32_t bit = 1u << (group & 31);
    if (enabled) sendGroupMask_ |= bit;
    else sendGroupMask_ &= ~bit;
}

void NetSessionManager::setMaxConnections(int32_t count) {
    // -1 freezes the number at the players present: with 3 players the limit becomes 3. Other
    // negative counts are stored as given but reach the peer as 0.
    maxConnections_ = count == -1 ? getPlayerCount() : count;
    peer_->setMaximumIncomingConnections(static_cast<uint16_t>(maxConnections_ < 0 ? 0 : maxConnections_));
}

bool NetSessionManager::hasIncomingPassword() const { return !peer_->getIncomingPassword().empty(); }

void NetSessionManager::setIncomingPassword(const char* password) {
    peer_->setIncomingPassword(password, password != nullptr ? static_cast<int32_t>(std::strlen(password)) : 0);
}

uint16_t NetSessionManager::getListenPort() const { return peer_->isActive() ? peer_->getInternalId().port : 0; }

uint16_t NetSessionManager::getExternalPort() const { return peer_->isActive() ? peer_->getInternalId().port : 0; }

void NetSessionManager::getOwnAddress(SystemAddress* out) const {
    if (out != nullptr) *out = peer_->isActive() ? peer_->getInternalId() : kNoSystemAddress;
}

void NetSessionManager::registerRpc(const char* name, RemoteCallHandler handler) {
    peer_->registerRemoteCall(name, handler);
}

void NetSessionManager::initializeSecurity() {
    if (peer_->isActive()) {
        report("Connection security can only be turned on before a server or client starts");
        return;
    }
    peer_->initializeSecurity(true);
}

void NetSessionManager::setRelay(const char* host, uint16_t port, const char* password, bool useRelay) {
    relayHost_ = host != nullptr ? host : "";
    // An empty host leaves the binary address at 0, and resolveDefault then falls back to the
    // default relay host when the relay is contacted.
    relayAddress_ = SystemAddress{0, port, 0xFFFF};
    if (!relayHost_.empty()) relayAddress_.setBinaryAddress(relayHost_.c_str());
    relayPassword_ = password != nullptr ? password : "";
    useRelay_ = useRelay;
}

// Players.

int32_t NetSessionManager::copyPlayerIds(int32_t* out, int32_t capacity) const {
    int32_t count = 0;
    for (const PlayerRecord& record : players_) {
        if (count >= capacity) break;
        out[count++] = record.playerId;
    }
    return count;
}

// Walks the table by id. The pointer leads into the vector, so it must not be used after a player
// has been added or removed.
const PlayerRecord* NetSessionManager::findPlayer(int32_t playerId) const {
    for (const PlayerRecord& record : players_)
        if (record.playerId == playerId) return &record;
    return nullptr;
}

PlayerRecord* NetSessionManager::findPlayerByAddress(const SystemAddress& address) {
    const int32_t at = playerIndex_.find(address);
    return at >= 0 ? &players_[static_cast<size_t>(at)] : nullptr;
}

// Has to follow every addition to or removal from players_. The index stores positions, and a
// stale one would name the wrong record or lie beyond the end of the vector.
void NetSessionManager::playersChanged() {
    playerIndex_.rebuild(static_cast<uint32_t>(players_.size()), [this](uint32_t i) { return players_[i].address; });
    rebuildSendTargets();
}

SystemAddress NetSessionManager::getPlayerAddress(int32_t playerId) const {
    const PlayerRecord* record = findPlayer(playerId);
    return record != nullptr ? record->address : kNoSystemAddress;
}

int32_t NetSessionManager::getPlayerIdForAddress(const SystemAddress& address) const {
    const int32_t at = playerIndex_.find(address);
    return at >= 0 ? players_[static_cast<size_t>(at)].playerId : -1;
}

std::string NetSessionManager::getPlayerAddressText(int32_t playerId) const {
    // On a server that uses a relay, -2 stands for its public side and not for a player, so the
    // relay's address is given.
    if (playerId == -2 && isServer() && useRelay_) return relayAddress_.toString(false);
    const PlayerRecord* record = findPlayer(playerId);
    return record != nullptr ? record->address.toString(false) : std::string();
}

std::string NetSessionManager::getPlayerGuidText(int32_t playerId) const {
    const PlayerRecord* record = findPlayer(playerId);
    return record != nullptr ? record->guidText : std::string("-");
}

uint16_t NetSessionManager::getPlayerPort(int32_t playerId) const {
    if (playerId == -2 && isServer() && useRelay_) return relayPort_;
    const PlayerRecord* record = findPlayer(playerId);
    return record != nullptr ? record->address.port : 0;
}

int32_t NetSessionManager::getPlayerPing(int32_t playerId) const {
    const PlayerRecord* record = findPlayer(playerId);
    return record != nullptr ? peer_->getAveragePing(record->address) : -1;
}

bool NetSessionManager::isReceiving(const SystemAddress& address, int32_t group) const {
    const int32_t at = playerIndex_.find(address);
    return at >= 0 && ((players_[static_cast<size_t>(at)].receiveGroupMask >> (group & 31)) & 1u) != 0;
}

bool NetSessionManager::isSending(const SystemAddress& address, int32_t group) const {
    const int32_t at = playerIndex_.find(address);
    if (at >= 0) return (players_[static_cast<size_t>(at)].sendGroupMask >> (group & 31)) & 1u;
    networkLogInfo("isSending: no player has the address %s", address.toString().c_str());
    return false;
}

void NetSessionManager::setReceivingEnabled(int32_t playerId, int32_t group, bool on) {
    for (PlayerRecord& record : players_) {
        if (record.playerId != playerId) continue;
        const uint32_t bit = 1u << (group & 31);
        // No send targets depend on this mask. receiveStateUpdate reads it from the record for
        // each message, so the change takes effect with the next one.
        record.receiveGroupMask = on ? record.receiveGroupMask | bit : record.receiveGroupMask & ~bit;
        return;
    }
    report("setReceivingEnabled: no player has the id %d", playerId);
}

void NetSessionManager::setSendingEnabled(int32_t playerId, int32_t group, bool on) {
    for (PlayerRecord& record : players_) {
        if (record.playerId != playerId) continue;
        const uint32_t bit = 1u << (group & 31);
        record.sendGroupMask = on ? record.sendGroupMask | bit : record.sendGroupMask & ~bit;
        // The send targets are built ahead from the records, so unlike the receive mask this one
        // has no effect until they are rebuilt.
        rebuildSendTargets();
        networkLogInfo("Sending of group %d to player %d %s", group & 31, playerId, on ? "on" : "off");
        return;
    }
    report("setSendingEnabled: no player has the id %d", playerId);
}

// Gives out the lowest free slot and adds one when all are taken: with slots 0, 1 and 3 in use the
// result is 2, and after that 4. The views keep state for each slot, so what the former player
// left there has to be reset before the slot is used again.
uint32_t NetSessionManager::allocatePlayerSlot() {
    for (uint32_t i = 0; i < playerSlots_.size(); ++i) {
        if (!playerSlots_.test(i)) {
            playerSlots_.set(i);
            // A reused slot: its new player first gets the full states.
            for (ViewListNode* node = allViews_.first(); node != nullptr; node = allViews_.after(node)) {
                node->view->setInitialStateSent(i, false);
                node->view->setScope(i, true);
            }
            return i;
        }
    }
    const uint32_t slot = playerSlots_.size();
    // The new bit is set as the table grows, which marks the slot as taken.
    playerSlots_.resize(slot + 1, true);
    for (ViewListNode* node = allViews_.first(); node != nullptr; node = allViews_.after(node))
        node->view->setScope(slot, true);
    return slot;
}

void NetSessionManager::removePlayer(const SystemAddress& address) {
    for (size_t i = 0; i < players_.size(); ++i) {
        if (players_[i].address != address) continue;
        players_[i].isLeaving = true;
        // Id and slot are copied before the broadcast, since its receivers may change the vector
        // and leave a reference to the record dangling. The record stays in the table during the
        // broadcast so that the leaving player can still be looked up.
        const int32_t id = players_[i].playerId;
        const uint32_t slot = players_[i].slotIndex;
        broadcastNetworkMessage(messages::PlayerDisconnectedMessage, true, id);
        // The slot is tested against the size because a receiver may have ended the session, which
        // shrinks the table to 0.
        if (slot < playerSlots_.size()) playerSlots_.reset(slot);
        // Find the record again: the broadcast may have changed the table.
        for (size_t j = 0; j < players_.size(); ++j) {
            // Both id and address have to match, so a record that a receiver has put in the same
            // position is not erased in its place.
            if (players_[j].playerId == id && players_[j].address == address) {
                players_.erase(players_.begin() + static_cast<std::ptrdiff_t>(j));
                playersChanged();
                break;
            }
        }
        return;
    }
    report("removePlayer: no player has the address %s", address.toString().c_str());
}

// The broadcast goes out while the role is still client and the server's record still exists. The
// role is none afterwards, so a later disconnect() does not announce the same loss again.
void NetSessionManager::onLostServer(int32_t reason) {
    connecting_ = false;
    broadcastNetworkMessage(messages::DisconnectedFromServerMessage, true, reason);
    role_ = SessionRole::none;
    players_.clear();
    playersChanged();
}

}  // namespace engine::net
