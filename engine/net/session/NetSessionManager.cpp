#include "net/session/NetSessionManager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/log/Report.h"
#include "net/sockets/PingRequest.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/MessageDescriptor.h"
#include "objects/model/GlobalManagerTable.h"
#include "platform/Clock.h"

namespace engine::net {

namespace {

// Default hosts of the outside services: names under the reserved domain that
// never resolves, so nothing leaves the machine unless a project sets them.
constexpr const char kDefaultFacilitatorHost[] = "facilitator.invalid";
constexpr const char kDefaultRelayHost[] = "relay.invalid";

void broadcastToEntities(const MessageDescriptor& message, bool hasArgument, int32_t argument) {
    MessageArgument value = hasArgument ? MessageArgument{message.argumentClass,
                                                          static_cast<uintptr_t>(static_cast<intptr_t>(argument)), 0}
                                        : MessageArgument::none();
    broadcastMessageToActiveEntities(message, value);
}

SessionMessageSink gSink = &broadcastToEntities;

void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    reportError(text, 0, __FILE__, __LINE__, kReportError, 0);
}

void logAt(int32_t level, int32_t needed, uint32_t flags, const char* format, va_list args) {
    if (level < needed) return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    reportError(text, 0, __FILE__, __LINE__, flags, 0);
}

// The message id of a packet: its first byte, or past a leading time stamp the byte at offset 9.
uint8_t messageIdOf(const uint8_t* data, uint32_t length) {
    if (length == 0) return 0;
    if (data[0] == kIdTimestamp && length > 9) return data[9];
    return data[0];
}

}  // namespace

void setSessionMessageSink(SessionMessageSink sink) { gSink = sink != nullptr ? sink : &broadcastToEntities; }

void broadcastNetworkMessage(const MessageDescriptor& message, bool hasArgument, int32_t argument) {
    gSink(message, hasArgument, argument);
}

void writeJoinRequest(BitStream& out) {
    out.Write(kIdJoinRequest);
    out.Write(int32_t{1});
}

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

double peerTimeToSeconds(uint64_t peerTime) { return static_cast<double>(peerTime) / 1000000.0; }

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
    disconnect(0, true);
    facilitatorAddress_ = SystemAddress{0, kFacilitatorPort, 0xFFFF};
    testerAddress_ = SystemAddress{0, kTesterPort, 0xFFFF};
    relayAddress_ = SystemAddress{0, kRelayPort, 0xFFFF};
}

NetSessionManager::~NetSessionManager() { prepareForDestruction(); }

void NetSessionManager::prepareForDestruction() {
    if (peer_->isActive()) peer_->shutdown(0);
    peer_->detachPlugin(&natPlugin_);
    natEnabled_ = false;
    pingThread_.join(true);
    for (PingRequest* request : pendingPings_) request->release();
    pendingPings_.clear();
    unregisterGlobalManager(this);
}

namespace {

uint32_t runPing(void* request) {
    pingThreadMain(static_cast<PingRequest*>(request));
    return 0;
}

}  // namespace

void NetSessionManager::startPing(PingRequest* request) {
    pingThread_.join(false);
    // The thread's reference goes with the request; it is released at the end of the ping.
    if (!pingThread_.start(&runPing, request)) request->release();
}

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
    if (port < 0 || port > 0xFFFF) {
        report("Cannot start the network peer: port %d lies outside 0 to 65535", port);
        return false;
    }
    SocketDescriptor socket;
    socket.port = static_cast<uint16_t>(port);
    const int32_t slots = connections < 1 ? 1 : (connections > 0xFFFF ? 0xFFFF : connections);
    if (!peer_->startup(static_cast<uint16_t>(slots), 1, &socket, 1, -99999)) {
        report("Cannot start the network peer on port %d", port);
        return false;
    }
    if (settings_.timeoutMs != 0) peer_->setTimeoutTime(settings_.timeoutMs);
    return true;
}

bool NetSessionManager::connectPeer(const SystemAddress& address, const char* password) {
    const std::string host = address.toString(false);
    const int32_t length = password != nullptr ? static_cast<int32_t>(std::strlen(password)) : 0;
    return peer_->connect(host.c_str(), address.port, password, length);
}

bool NetSessionManager::sendScratch(const SystemAddress& target) {
    return peer_->send(&scratch_, kHighPriority, kReliableOrdered, 0, target, false);
}

int32_t NetSessionManager::initializeServer(int32_t maxConnections, int32_t listenPort, bool useNat) {
    disconnect(200, false);
    maxConnections_ = maxConnections;
    setNatEnabled(useNat);
    if (!startPeer(maxConnections + 2, listenPort)) return -2;
    peer_->setMaximumIncomingConnections(static_cast<uint16_t>(maxConnections < 0 ? 0 : maxConnections));
    ownPlayerId_ = 0;
    lastPlayerId_ = 0;
    viewIdAllocator_.configure(50, minimumViewIds_, 0, -1);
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

int32_t NetSessionManager::connectToHost(const char* host, int32_t remotePort, const char* password) {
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
        serverAddress_ = server;
        if (password != nullptr && password[0] != 0) serverPassword_ = password;
        networkLogInfo("Joining %s through the relay server %s", serverAddress_.toString().c_str(),
                       relayAddress_.toString().c_str());
    }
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
    if (password != nullptr && password[0] != 0) serverPassword_ = password;
    natTargetGuid_ = guid;
    connecting_ = true;
    return 0;
}

void NetSessionManager::switchFacilitator(const SystemAddress& address) {
    const bool wasConnected = peer_->getConnectionState(facilitatorAddress_) == ConnectionState::connected;
    peer_->closeConnection(facilitatorAddress_, true, 0);
    previousFacilitatorAddress_ = facilitatorAddress_;
    facilitatorAddress_ = address;
    if (wasConnected && !connectPeer(facilitatorAddress_, ""))
        report("Cannot connect to the facilitator at %s", facilitatorAddress_.toString().c_str());
}

void NetSessionManager::setNatEnabled(bool enabled) {
    if (enabled == natEnabled_) return;
    natEnabled_ = enabled;
    if (enabled) peer_->attachPlugin(&natPlugin_);
    else peer_->detachPlugin(&natPlugin_);
}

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
    if (password != nullptr && password[0] != 0) serverPassword_ = password;
    for (const std::string& host : hosts) {
        if (host.empty()) continue;
        if (!peer_->isActive() && !startPeer(2, localPort)) return -2;
        if (!peer_->pingUnconnected(host.c_str(), static_cast<uint16_t>(remotePort)))
            networkLogError("Cannot ping %s:%d", host.c_str(), remotePort);
    }
    awaitingPong_ = true;
    connecting_ = true;
    pongWaitStart_ = static_cast<int64_t>(platform::wallClockSeconds());
    return 0;
}

void NetSessionManager::disconnect(uint32_t blockDurationMs, bool resetSecurity) {
    if (peer_->isActive()) peer_->shutdown(blockDurationMs, 0);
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
}

void NetSessionManager::closeConnection(int32_t playerId, bool sendNotification) {
    const PlayerRecord* record = findPlayer(playerId);
    if (record == nullptr) {
        report("closeConnection: no player has the id %d", playerId);
        return;
    }
    peer_->closeConnection(record->address, sendNotification, 0);
}

void NetSessionManager::update(float now) {
    Packet* packet = receiveEnabled_ ? peer_->receive() : nullptr;
    if (awaitingPong_ &&
        static_cast<int64_t>(platform::wallClockSeconds()) - pongWaitStart_ > settings_.firstResponderWaitSeconds) {
        awaitingPong_ = false;
        networkLogError("No host answered within %lld seconds", static_cast<long long>(settings_.firstResponderWaitSeconds));
        failed(-5);
    }
    if (!pendingPings_.empty() && !pingThread_.isRunning()) {
        PingRequest* next = pendingPings_.front();
        pendingPings_.pop_front();
        startPing(next);
    }
    while (packet != nullptr) {
        dispatchPacket(*packet);
        peer_->deallocatePacket(packet);
        packet = receiveEnabled_ ? peer_->receive() : nullptr;
    }
    if (!peer_->isActive()) return;
    // A rate of 0 makes the interval infinite: nothing is sent.
    if (static_cast<double>(now) > static_cast<double>(lastSendTime_) + 1.0 / static_cast<double>(sendRate_) &&
        !players_.empty()) {
        // The synchronised views send their state here; none exist until the sync component arrives.
        lastSendTime_ = now;
    }
    Peer::sleep(0);
}

void NetSessionManager::dispatchPacket(Packet& packet) {
    currentPacket_ = &packet;
    handlePacket(messageIdOf(packet.data, packet.length));
    currentPacket_ = nullptr;
}

void NetSessionManager::handlePacket(uint8_t messageId) {
    if (currentPacket_ == nullptr) return;
    const std::string from = sender().toString();
    switch (messageId) {
        case 1: return;
        case kIdRemoteCall: {
            const int32_t result = peer_->handleRemoteCallPacket(currentPacket_->data, currentPacket_->length, sender());
            if (result != 0) networkLogError("A remote call from %s failed (%d)", from.c_str(), result);
            return;
        }
        case kIdConnectionAccepted: onConnectionAccepted(); return;
        case kIdConnectionAttemptFailed:
            report("Could not connect to %s: no answer", from.c_str());
            failed(kIdConnectionAttemptFailed);
            return;
        case kIdAlreadyConnected:
            networkLogError("Already connected to %s", from.c_str());
            failed(kIdAlreadyConnected);
            return;
        case kIdNewIncomingConnection:
            if (sender() == testerAddress_) return;  // no connection tester exists
            if (isServer()) {
                networkLogInfo("A new connection from %s", from.c_str());
            } else {
                peer_->closeConnection(sender(), true, 0);
                networkLogError("A connection from %s to a peer that is not a server was closed", from.c_str());
            }
            return;
        case kIdNoFreeIncomingConnections:
            report("The server at %s is full", from.c_str());
            failed(kIdNoFreeIncomingConnections);
            return;
        case kIdDisconnectionNotification:
        case kIdConnectionLost: onConnectionGone(messageId); return;
        case kIdSecurityFailed:
            report("The connection to %s failed its security", from.c_str());
            failed(kIdSecurityFailed);
            return;
        case kIdConnectionBanned:
            report("%s refused the connection: this peer is banned", from.c_str());
            failed(kIdConnectionBanned);
            return;
        case kIdInvalidPassword:
            if (sender() == relayAddress_) report("The relay server at %s refused its password", from.c_str());
            else report("%s refused the password", from.c_str());
            failed(kIdInvalidPassword);
            return;
        case kIdOtherProtocol: report("%s speaks another protocol", from.c_str()); return;
        case kIdPong:
            networkLogInfo("%s answered the ping", from.c_str());
            if (awaitingPong_) {
                awaitingPong_ = false;
                connectToHost(sender().toString(false).c_str(), sender().port, serverPassword_.c_str());
            }
            return;
        case kIdNatTargetNotConnected:
        case kIdNatTargetUnresponsive: {
            BitStream body(currentPacket_->data, currentPacket_->length, false);
            body.IgnoreBits(8);
            uint64_t guid = 0;
            if (!body.Read(guid)) {
                networkLogError("A short punch-through result %u from %s", messageId, from.c_str());
                return;
            }
            report("The punch-through to %s failed: %s", PeerGuid{guid}.toString().c_str(),
                   messageId == kIdNatTargetNotConnected ? "the target is not at the facilitator"
                                                         : "the target did not answer");
            failed(messageId);
            return;
        }
        case kIdNatConnectionToTargetLost: {
            BitStream body(currentPacket_->data, currentPacket_->length, false);
            body.IgnoreBits(8);
            bool fatal = false;
            if (!body.Read(fatal)) {
                networkLogError("A short punch-through result %u from %s", messageId, from.c_str());
                return;
            }
            report("The punch-through lost its connection to the target");
            if (fatal) failed(kIdNatConnectionToTargetLost);
            return;
        }
        case kIdNatPunchthroughSucceeded: {
            if (currentPacket_->length < 2) {
                networkLogError("A short punch-through result from %s", from.c_str());
                return;
            }
            if (currentPacket_->data[1] == 0) {
                networkLogInfo("%s punched through to this peer", from.c_str());
                return;
            }
            networkLogInfo("Punched through to %s", from.c_str());
            serverAddress_ = sender();
            if (!connectPeer(sender(), serverPassword_.c_str())) report("Cannot connect to %s", from.c_str());
            return;
        }
        case kIdStateUpdateDelta:
        case kIdStateUpdateFull: receiveStateUpdate(sender(), 0); return;
        case kIdJoinReply: onJoinAccepted(); return;
        case kIdRemoveRpcs: onRemoveRpcsRequest(); return;
        case kIdJoinRequest:
            if (!isServer()) {
                networkLogError("A join request from %s reached a peer that is not a server", from.c_str());
                return;
            }
            acceptPlayer(kNoSystemAddress);
            return;
        case kIdRelayedMessage: onRelayedMessage(); return;
        case kIdRelayRegistration: onRelayRegistrationAnswer(); return;
        default:
            networkLogError("Unexpected message %u from %s", messageId, from.c_str());
            return;
    }
}

void NetSessionManager::onConnectionAccepted() {
    const bool fromFacilitator = sender() == facilitatorAddress_;
    const bool fromRelay = sender() == relayAddress_;
    if (natEnabled_ && fromFacilitator && !isServer()) {
        networkLogInfo("Connected to the facilitator %s; punching through to %s", facilitatorAddress_.toString().c_str(),
                       natTargetGuid_.toString().c_str());
        natPlugin_.openNat(natTargetGuid_, facilitatorAddress_);
        return;
    }
    if (fromFacilitator && isServer()) {
        networkLogInfo("Connected to the facilitator %s", facilitatorAddress_.toString().c_str());
        return;
    }
    if (fromRelay && isServer()) {
        if (!useRelay_) {
            report("The relay server %s accepted a connection this server did not ask for", sender().toString().c_str());
            return;
        }
        scratch_.Reset();
        writeRelayRegistration(scratch_);
        if (!sendScratch(relayAddress_)) report("Cannot register with the relay server %s", relayAddress_.toString().c_str());
        else networkLogInfo("Registering with the relay server %s", relayAddress_.toString().c_str());
        return;
    }
    if (isServer()) {
        networkLogError("%s accepted a connection from this server", sender().toString().c_str());
        return;
    }
    scratch_.Reset();
    SystemAddress destination;
    if (useRelay_) {
        writeRelayJoinRequest(scratch_, serverAddress_, serverPassword_, natEnabled_);
        if (!serverPassword_.empty() && !peer_->isSecurityOn())
            reportError("The server password goes to the relay server without connection security: turn "
                        "security on to keep it from eavesdroppers",
                        0, __FILE__, __LINE__, kReportWarning, 0);
        destination = relayAddress_;
        networkLogInfo("Joining %s through the relay", serverAddress_.toString().c_str());
    } else {
        writeJoinRequest(scratch_);
        serverAddress_ = sender();
        destination = sender();
    }
    if (!sendScratch(destination)) report("Cannot send the join request to %s", destination.toString().c_str());
    networkLogInfo("Connection to %s accepted", sender().toString().c_str());
}

void NetSessionManager::acceptPlayer(const SystemAddress& source) {
    const SystemAddress address = source.isNone() ? sender() : source;
    if (findPlayerByAddress(address) != nullptr) {
        networkLogError("A second join request from %s was ignored", address.toString().c_str());
        return;
    }
    lastPlayerId_ += 1;
    PlayerRecord record;
    record.playerId = lastPlayerId_;
    record.slotIndex = allocatePlayerSlot();
    record.guidText = currentPacket_->guid.toString();
    scratch_.Reset();
    if (!source.isNone()) {
        record.address = source;
        record.viaRelay = true;
        networkLogInfo("Player %d joins through the relay from %s", record.playerId, source.toString().c_str());
        scratch_.Write(kIdRelayToClient);
        writeSystemAddress(scratch_, source);
    } else {
        record.address = sender();
    }
    players_.push_back(record);
    playersChanged();
    const int32_t newId = record.playerId;
    const int32_t count = (minimumViewIds_ - 1) / viewIdAllocator_.batchSize() + 1;
    std::vector<int32_t> batches(static_cast<size_t>(count));
    for (int32_t& batch : batches) batch = viewIdAllocator_.addBatchOwner(newId);
    writeJoinReply(scratch_, ownPlayerId_, newId, viewIdAllocator_.batchSize(), batches);
    networkLogDebug("Join reply for player %d with %d view-id batches", newId, count);
    if (!sendScratch(sender())) report("Cannot send the join reply to %s", sender().toString().c_str());
    else networkLogInfo("Player %d accepted", newId);
    broadcastNetworkMessage(messages::PlayerConnectedMessage, true, newId);
}

void NetSessionManager::onJoinAccepted() {
    const bool fromServer = useRelay_ ? sender() == relayAddress_ : sender() == serverAddress_;
    if (role_ != SessionRole::none || !connecting_ || !fromServer) {
        networkLogError("A join reply from %s was ignored: this peer is not joining it", sender().toString().c_str());
        return;
    }
    scratch_.Reset();
    scratch_.Write(reinterpret_cast<const char*>(currentPacket_->data), currentPacket_->length);
    scratch_.IgnoreBits(8);
    int32_t one = 0, serverId = 0, ownId = 0, batchSize = 0, count = 0;
    if (!scratch_.Read(one) || !scratch_.Read(serverId) || !scratch_.Read(ownId) || !scratch_.Read(batchSize) ||
        !scratch_.Read(count) || batchSize <= 0 || count < 0 ||
        static_cast<uint64_t>(count) * 32u > scratch_.GetNumberOfUnreadBits()) {
        networkLogError("A malformed join reply from %s was dropped", sender().toString().c_str());
        return;
    }
    std::vector<int32_t> batches(static_cast<size_t>(count));
    for (int32_t& batch : batches) scratch_.Read(batch);
    for (int32_t batch : batches) {
        if (!NetworkViewIdAllocator::batchInRange(batch, batchSize)) {
            networkLogError("A join reply from %s granting view-id batch %d of %d ids was dropped",
                            sender().toString().c_str(), batch, batchSize);
            return;
        }
    }
    ownPlayerId_ = ownId;
    viewIdAllocator_.configure(batchSize, minimumViewIds_, serverId, ownPlayerId_);
    for (int32_t batch : batches) viewIdAllocator_.addGrantedBatch(batch);
    PlayerRecord server;
    server.playerId = serverId;
    server.slotIndex = 0;
    server.address = sender();
    players_.push_back(server);
    playersChanged();
    role_ = SessionRole::client;
    connecting_ = false;
    sendGroupMask_ = 0xFFFFFFFFu;
    if (useRelay_) serverAddress_ = relayAddress_;
    broadcastNetworkMessage(messages::ConnectedToServerMessage, false, 0);
    networkLogInfo("Joined as player %d", ownPlayerId_);
}

void NetSessionManager::onConnectionGone(uint8_t id) {
    const SystemAddress& from = sender();
    if (isServer() && (from == previousDirectoryAddress_ || from == previousFacilitatorAddress_)) return;
    if (from == testerAddress_) return;
    if (isServer() && from == facilitatorAddress_) {
        if (connectPeer(facilitatorAddress_, "")) networkLogInfo("Reconnecting to the facilitator");
        else report("Cannot reconnect to the facilitator at %s", from.toString().c_str());
        return;
    }
    if (from == relayAddress_) {
        networkLogDebug("The relay server %s went away (%u)", from.toString().c_str(), id);
        if (isClient()) broadcastNetworkMessage(messages::DisconnectedFromServerMessage, true, id);
        return;
    }
    if (!isServer()) {
        networkLogInfo("The connection to %s ended (%u)", from.toString().c_str(), id);
        onLostServer(id);
        return;
    }
    networkLogInfo("Player %d at %s left", getPlayerIdForAddress(from), from.toString().c_str());
    removePlayer(from);
}

void NetSessionManager::onRelayedMessage() {
    if (useRelay_ == false || sender() != relayAddress_) {
        networkLogError("A relayed message from %s, which is not the relay server, was dropped",
                        sender().toString().c_str());
        return;
    }
    const uint32_t length = currentPacket_->length;
    const uint8_t* data = currentPacket_->data;
    scratch_.Reset();
    scratch_.Write(reinterpret_cast<const char*>(data), length);
    scratch_.IgnoreBits(8);
    SystemAddress source;
    if (length < 8 || !readSystemAddress(scratch_, &source)) {
        networkLogError("A short relayed message from %s was dropped", sender().toString().c_str());
        return;
    }
    uint8_t wrapped = data[7];
    if (wrapped == kIdTimestamp) {
        if (length < 17) {
            networkLogError("A short relayed message from %s was dropped", sender().toString().c_str());
            return;
        }
        wrapped = data[16];
    }
    switch (wrapped) {
        case kIdRemoteCall: {
            const int32_t result = peer_->handleRemoteCallPacket(data + 7, length - 7, source);
            if (result != 0) networkLogError("A relayed remote call from %s failed (%d)", source.toString().c_str(), result);
            return;
        }
        case kIdDisconnectionNotification:
            networkLogInfo("Player %d at %s left through the relay", getPlayerIdForAddress(source),
                           source.toString().c_str());
            if (isServer()) removePlayer(source);
            return;
        case kIdStateUpdateDelta:
        case kIdStateUpdateFull:
            networkLogDebug("A relayed state update from %s", source.toString().c_str());
            receiveStateUpdate(source, 7);
            return;
        case kIdJoinRequest: {
            int32_t word = 0;
            BitStream body(data + 7, length - 7, false);
            body.IgnoreBits(8);
            if (!body.Read(word)) {
                networkLogError("A short relayed join request from %s was dropped", source.toString().c_str());
                return;
            }
            networkLogDebug("A relayed join request (%d) from %s", word, source.toString().c_str());
            if (!isServer()) {
                networkLogError("A relayed join request reached a peer that is not a server");
                return;
            }
            acceptPlayer(source);
            return;
        }
        default:
            networkLogError("Unexpected relayed message %u from the relay server %s", wrapped,
                            sender().toString().c_str());
            return;
    }
}

void NetSessionManager::onRelayRegistrationAnswer() {
    if (!useRelay_ || sender() != relayAddress_ || !isServer()) {
        networkLogError("A relay registration answer from %s, which is not the relay server, was dropped",
                        sender().toString().c_str());
        return;
    }
    BitStream body(currentPacket_->data, currentPacket_->length, false);
    body.IgnoreBits(8);
    int32_t word = 0;
    uint16_t port = 0;
    if (!body.Read(word) || !body.Read(port)) {
        networkLogError("A short relay registration answer from %s was dropped", sender().toString().c_str());
        return;
    }
    networkLogDebug("The relay server answered %d, port %u", word, port);
    if (port != 0) {
        relayPort_ = port;
        networkLogInfo("The relay server gives this server the public port %u", port);
        broadcastNetworkMessage(messages::ServerInitializedMessage, true, -2);
    } else {
        broadcastNetworkMessage(messages::ServerInitializedMessage, true, -1);
    }
}

void NetSessionManager::receiveStateUpdate(const SystemAddress& from, uint32_t startByte) {
    const uint8_t* data = currentPacket_->data + startByte;
    const uint32_t length = currentPacket_->length - startByte;
    BitStream body(data, length, false);
    uint8_t id = 0;
    double remoteTime = 0.0;
    NetworkViewId viewId;
    if (!body.Read(id)) return;
    if (id == kIdTimestamp) {
        uint64_t time = 0;
        if (!body.Read(time) || !body.Read(id)) {
            networkLogError("A short state update from %s was dropped", from.toString().c_str());
            return;
        }
        remoteTime = peerTimeToSeconds(time);
    }
    if (!viewId.read(body)) {
        networkLogError("A state update from %s without a view id was dropped", from.toString().c_str());
        return;
    }
    const int32_t senderId = getPlayerIdForAddress(from);
    if (isServer() && viewIdOwner(viewId) != senderId) {
        networkLogError("Player %d at %s sent state for a view it does not own; dropped", senderId,
                        from.toString().c_str());
        return;
    }
    if (isClient()) {
        const SystemAddress& expected = useRelay_ ? relayAddress_ : serverAddress_;
        if (sender() != expected) {
            networkLogError("A state update from %s, which is not the server, was dropped", sender().toString().c_str());
            return;
        }
    }
    (void)remoteTime;
    // No view lists yet: every view id names no view.
    networkLogError("A state update names no view (%d, %d, %d)", viewId.levelPrefix, viewId.number, viewId.kind);
}

void NetSessionManager::onRemoveRpcsRequest() {
    BitStream body(currentPacket_->data, currentPacket_->length, false);
    body.IgnoreBits(8);
    int32_t playerId = 0, groupMask = 0;
    NetworkViewId viewId;
    if (!body.Read(playerId) || !viewId.read(body) || !body.Read(groupMask)) {
        networkLogError("A malformed request to remove buffered calls from %s was dropped", sender().toString().c_str());
        return;
    }
    if (isServer()) {
        const int32_t senderId = getPlayerIdForAddress(sender());
        if (playerId != senderId) {
            networkLogError("Player %d asked to remove the buffered calls of player %d; refused", senderId, playerId);
            return;
        }
    }
    networkLogDebug("Remove the buffered calls of player %d", playerId);
}

// Accessors.

void NetSessionManager::setSendGroupEnabled(int32_t group, bool enabled) {
    const uint32_t bit = 1u << (group & 31);
    if (enabled) sendGroupMask_ |= bit;
    else sendGroupMask_ &= ~bit;
}

void NetSessionManager::setMaxConnections(int32_t count) {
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

const PlayerRecord* NetSessionManager::findPlayer(int32_t playerId) const {
    for (const PlayerRecord& record : players_)
        if (record.playerId == playerId) return &record;
    return nullptr;
}

PlayerRecord* NetSessionManager::findPlayerByAddress(const SystemAddress& address) {
    const int32_t at = playerIndex_.find(address);
    return at >= 0 ? &players_[static_cast<size_t>(at)] : nullptr;
}

void NetSessionManager::playersChanged() {
    playerIndex_.rebuild(static_cast<uint32_t>(players_.size()), [this](uint32_t i) { return players_[i].address; });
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
    for (const PlayerRecord& record : players_)
        if (record.address == address) return (record.receiveGroupMask >> (group & 31)) & 1u;
    return false;
}

bool NetSessionManager::isSending(const SystemAddress& address, int32_t group) const {
    for (const PlayerRecord& record : players_)
        if (record.address == address) return (record.sendGroupMask >> (group & 31)) & 1u;
    networkLogInfo("isSending: no player has the address %s", address.toString().c_str());
    return false;
}

void NetSessionManager::setReceivingEnabled(int32_t playerId, int32_t group, bool on) {
    for (PlayerRecord& record : players_) {
        if (record.playerId != playerId) continue;
        const uint32_t bit = 1u << (group & 31);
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
        networkLogInfo("Sending of group %d to player %d %s", group & 31, playerId, on ? "on" : "off");
        return;
    }
    report("setSendingEnabled: no player has the id %d", playerId);
}

uint32_t NetSessionManager::allocatePlayerSlot() {
    for (uint32_t i = 0; i < playerSlots_.size(); ++i) {
        if (!playerSlots_.test(i)) {
            playerSlots_.set(i);
            return i;
        }
    }
    const uint32_t slot = playerSlots_.size();
    playerSlots_.resize(slot + 1, true);
    return slot;
}

void NetSessionManager::removePlayer(const SystemAddress& address) {
    for (size_t i = 0; i < players_.size(); ++i) {
        if (players_[i].address != address) continue;
        players_[i].isLeaving = true;
        const int32_t id = players_[i].playerId;
        const uint32_t slot = players_[i].slotIndex;
        broadcastNetworkMessage(messages::PlayerDisconnectedMessage, true, id);
        if (slot < playerSlots_.size()) playerSlots_.reset(slot);
        // Find the record again: the broadcast may have changed the table.
        for (size_t j = 0; j < players_.size(); ++j) {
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

void NetSessionManager::onLostServer(int32_t reason) {
    connecting_ = false;
    broadcastNetworkMessage(messages::DisconnectedFromServerMessage, true, reason);
    role_ = SessionRole::none;
    players_.clear();
    playersChanged();
}

}  // namespace engine::net
