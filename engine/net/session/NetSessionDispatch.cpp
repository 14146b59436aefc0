// The session manager's packet dispatch: each received message by its id, the
// join handshake on both sides, relayed traffic and state updates.

#include <cstring>

#include "core/log/Report.h"
#include "net/session/NetSessionManager.h"
#include "net/session/SessionInternal.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/MessageDescriptor.h"

namespace engine::net {

using session_detail::messageIdOf;
using session_detail::report;

// currentPacket_ is set just for the length of the call. The handlers read the message through it
// instead of taking a parameter, and update() frees the packet right afterwards, so the pointer
// must not outlive this function and no handler may keep it or the data behind it.
void NetSessionManager::dispatchPacket(Packet& packet) {
    currentPacket_ = &packet;
    handlePacket(messageIdOf(packet.data, packet.length));
    currentPacket_ = nullptr;
}

void NetSessionManager::handlePacket(uint8_t messageId) {
    if (currentPacket_ == nullptr) return;
    // State updates, the frequent messages, need no text of their sender.
    if (messageId == kIdStateUpdateDelta || messageId == kIdStateUpdateFull) {
        // A direct state update starts at byte 0 of the packet and is credited to the connection
        // it came from. onRelayedMessage makes the same call with the wrapped source and an offset
        // of 7.
        receiveStateUpdate(sender(), 0);
        return;
    }
    const std::string from = sender().toString();
    switch (messageId) {
        case 1:
            return;
        case kIdRemoteCall: {
            const int32_t result =
                peer_->handleRemoteCallPacket(currentPacket_->data, currentPacket_->length, sender());
            // A failed call is logged and goes no further: the connection and the player record
            // stay as they are.
            if (result != 0) networkLogError("A remote call from %s failed (%d)", from.c_str(), result);
            return;
        }
        case kIdConnectionAccepted:
            onConnectionAccepted();
            return;
        case kIdConnectionAttemptFailed:
            report("Could not connect to %s: no answer", from.c_str());
            // failed() ends the attempt by clearing connecting_ and broadcasts the message id as
            // the reason, so the receiver of the broadcast can tell a full server from a ban or a
            // wrong password.
            failed(kIdConnectionAttemptFailed);
            return;
        case kIdAlreadyConnected:
            networkLogError("Already connected to %s", from.c_str());
            failed(kIdAlreadyConnected);
            return;
        case kIdNewIncomingConnection:
            // The tester is recognized before the role is looked at. Further down, a peer that is
            // not a server would close this connection as an unwanted one.
            if (sender() == testerAddress_) {
                onTesterConnected();
                return;
            }
            if (isServer()) {
                // A new connection does not make a player yet. The record is created in
                // acceptPlayer, when the join request arrives over this connection.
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
        case kIdConnectionLost:
            onConnectionGone(messageId);
            return;
        case kIdSecurityFailed:
            report("The connection to %s failed its security", from.c_str());
            failed(kIdSecurityFailed);
            return;
        case kIdConnectionBanned:
            report("%s refused the connection: this peer is banned", from.c_str());
            failed(kIdConnectionBanned);
            return;
        case kIdInvalidPassword:
            // The relay server and the game server have separate passwords. The text names the one
            // that was refused, while the reason code is the same for both.
            if (sender() == relayAddress_)
                report("The relay server at %s refused its password", from.c_str());
            else
                report("%s refused the password", from.c_str());
            failed(kIdInvalidPassword);
            return;
        case kIdOtherProtocol:
            report("%s speaks another protocol", from.c_str());
            return;
        case kIdPong:
            networkLogInfo("%s answered the ping", from.c_str());
            if (awaitingPong_) {
                // The first host to answer wins. With the flag cleared, later pongs from the other
                // pinged hosts are merely logged, and the time limit in update() no longer
                // applies.
                awaitingPong_ = false;
                connectToHost(sender().toString(false).c_str(), sender().port, serverPassword_.c_str());
            }
            return;
        case kIdNatTargetNotConnected:
        case kIdNatTargetUnresponsive: {
            BitStream body(currentPacket_->data, currentPacket_->length, false);
            // Both results share one layout: the id byte, which is skipped, then the 64-bit guid
            // of the target. The guid serves the report; the broadcast reason is the message id
            // itself.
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
            // The flag in the message decides whether the attempt is over. When it is false, the
            // loss is reported and connecting_ stays set.
            if (fatal) failed(kIdNatConnectionToTargetLost);
            return;
        }
        case kIdNatPunchthroughSucceeded: {
            if (currentPacket_->length < 2) {
                networkLogError("A short punch-through result from %s", from.c_str());
                return;
            }
            // Byte 1 tells the two ends apart. 0 means that the other peer opened the path, so
            // this one just waits for its connection; any other value means that this peer asked
            // for the punch-through and now has to connect. The length test above makes sure the
            // byte exists.
            if (currentPacket_->data[1] == 0) {
                networkLogInfo("%s punched through to this peer", from.c_str());
                return;
            }
            networkLogInfo("Punched through to %s", from.c_str());
            // connectByGuid knows the server by its guid alone, so this is the first moment its
            // address is known. The acceptance that follows comes from this address and not from
            // the facilitator, which leads onConnectionAccepted on to the join request.
            serverAddress_ = sender();
            if (!connectPeer(sender(), serverPassword_.c_str())) report("Cannot connect to %s", from.c_str());
            return;
        }
        case kIdJoinReply:
            onJoinAccepted();
            return;
        case kIdRemoveRpcs:
            onRemoveRpcsRequest();
            return;
        case kIdJoinRequest:
            if (!isServer()) {
                networkLogError("A join request from %s reached a peer that is not a server", from.c_str());
                return;
            }
            // No source address means a direct join: acceptPlayer then takes the packet's sender
            // as the player's address.
            acceptPlayer(kNoSystemAddress);
            return;
        case kIdRelayedMessage:
            onRelayedMessage();
            return;
        case kIdRelayRegistration:
            onRelayRegistrationAnswer();
            return;
        default:
            networkLogError("Unexpected message %u from %s", messageId, from.c_str());
            return;
    }
}

// Chooses the next step of the handshake by who accepted and by the role of this peer. A client
// reached the facilitator: ask for the punch-through. A server reached the relay: register there.
// A client reached the server or the relay: send the join request. The facilitator and relay cases
// return early, because a join request sent to the facilitator would reach a host that cannot
// answer it.
void NetSessionManager::onConnectionAccepted() {
    const bool fromFacilitator = sender() == facilitatorAddress_;
    const bool fromRelay = sender() == relayAddress_;
    if (natEnabled_ && fromFacilitator && !isServer()) {
        networkLogInfo("Connected to the facilitator %s; punching through to %s",
                       facilitatorAddress_.toString().c_str(), natTargetGuid_.toString().c_str());
        // The target was stored by connectByGuid. The result comes back as one of the
        // punch-through messages in handlePacket.
        natPlugin_.openNat(natTargetGuid_, facilitatorAddress_);
        return;
    }
    if (fromFacilitator && isServer()) {
        networkLogInfo("Connected to the facilitator %s", facilitatorAddress_.toString().c_str());
        return;
    }
    if (fromRelay && isServer()) {
        if (!useRelay_) {
            report("The relay server %s accepted a connection this server did not ask for",
                   sender().toString().c_str());
            return;
        }
        // scratch_ is shared by the messages this class builds, so it is reset before each one.
        // Without that, the bytes of the previous message would go out in front of the new one.
        scratch_.Reset();
        writeRelayRegistration(scratch_);
        if (!sendScratch(relayAddress_))
            report("Cannot register with the relay server %s", relayAddress_.toString().c_str());
        else
            networkLogInfo("Registering with the relay server %s", relayAddress_.toString().c_str());
        return;
    }
    if (isServer()) {
        networkLogError("%s accepted a connection from this server", sender().toString().c_str());
        return;
    }
    scratch_.Reset();
    SystemAddress destination;
    if (useRelay_) {
        // The relay is the connected host, so the request has to name the real server.
        // serverAddress_ still holds that server here, as connectToHost left it, and becomes the
        // relay's address once the join is accepted.
        writeRelayJoinRequest(scratch_, serverAddress_, serverPassword_, natEnabled_);
        if (!serverPassword_.empty() && !peer_->isSecurityOn())
            reportError(
                "The server password goes to the relay server without connection security: turn "
                "security on to keep it from eavesdroppers",
                0, __FILE__, __LINE__, kReportWarning, 0);
        destination = relayAddress_;
        networkLogInfo("Joining %s through the relay", serverAddress_.toString().c_str());
    } else {
        writeJoinRequest(scratch_);
        // The join reply and later state updates are checked against serverAddress_, so it is set
        // to the address that really accepted before the request goes out.
        serverAddress_ = sender();
        destination = sender();
    }
    if (!sendScratch(destination)) report("Cannot send the join request to %s", destination.toString().c_str());
    networkLogInfo("Connection to %s accepted", sender().toString().c_str());
}

// Creates the record of a joining player, grants it view ids and sends the reply. `source` is none
// for a direct join; for a relayed one it is the player's address taken from the envelope, while
// sender() is the relay. The record keeps the player's own address, but the reply goes to sender()
// in both cases.
void NetSessionManager::acceptPlayer(const SystemAddress& source) {
    const SystemAddress address = source.isNone() ? sender() : source;
    // The address identifies the player, so a repeated request must not create a second record: it
    // would take another id, slot and set of batches for the same peer.
    if (findPlayerByAddress(address) != nullptr) {
        networkLogError("A second join request from %s was ignored", address.toString().c_str());
        return;
    }
    // Ids count up and are not given out again within a session, while slots are reused. The
    // server itself is player 0, so the first to join gets 1.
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
        // The envelope goes into scratch_ ahead of the reply: first the relay's message id, then
        // the address of the player the reply is meant for. writeJoinReply appends to it, so
        // scratch_ must not be reset in between.
        scratch_.Write(kIdRelayToClient);
        writeSystemAddress(scratch_, source);
    } else {
        record.address = sender();
    }
    players_.push_back(record);
    playersChanged();
    const int32_t newId = record.playerId;
    // Rounds up to whole batches. With batches of 50 ids, a minimum of 100 gives 99 / 50 + 1 = 2
    // batches and a minimum of 101 gives 100 / 50 + 1 = 3. A minimum of 0 or 1 still gives one
    // batch.
    const int32_t count = (minimumViewIds_ - 1) / viewIdAllocator_.batchSize() + 1;
    std::vector<int32_t> batches(static_cast<size_t>(count));
    // Each batch is entered under the new player's id before the reply names it.
    // receiveStateUpdate accepts a player's state just for views whose id belongs to that player.
    for (int32_t& batch : batches)
        batch = viewIdAllocator_.addBatchOwner(newId);
    writeJoinReply(scratch_, ownPlayerId_, newId, viewIdAllocator_.batchSize(), batches);
    networkLogDebug("Join reply for player %d with %d view-id batches", newId, count);
    if (!sendScratch(sender()))
        report("Cannot send the join reply to %s", sender().toString().c_str());
    else
        networkLogInfo("Player %d accepted", newId);
    // The buffered calls follow the reply, so the new player knows its ids first.
    if (const PlayerRecord* added = findPlayer(newId)) sendBufferedRpcs(*added);
    // Announced last, when the record is in the table and the address index, so that a receiver
    // can look the player up by the id it is given.
    broadcastNetworkMessage(messages::PlayerConnectedMessage, true, newId);
}

// Turns a connecting peer into a client. The whole reply is read and checked before the first
// member that describes the session changes, so a rejected reply leaves ids, role and player table
// as they were.
void NetSessionManager::onJoinAccepted() {
    const bool fromServer = useRelay_ ? sender() == relayAddress_ : sender() == serverAddress_;
    // A reply counts while this peer is joining and when it comes from the host it is joining
    // through. A second copy of a good reply fails here as well, since the first one set the role
    // and cleared connecting_.
    if (role_ != SessionRole::none || !connecting_ || !fromServer) {
        networkLogError("A join reply from %s was ignored: this peer is not joining it", sender().toString().c_str());
        return;
    }
    scratch_.Reset();
    scratch_.Write(reinterpret_cast<const char*>(currentPacket_->data), currentPacket_->length);
    scratch_.IgnoreBits(8);
    int32_t one = 0, serverId = 0, ownId = 0, batchSize = 0, count = 0;
    // The fields are read in the order writeJoinReply wrote them. The count is held against the
    // bits that are left before memory is reserved for it: a count of 1000 needs 32000 bits, and a
    // shorter message is dropped. The product is formed in 64 bits so that a large count cannot
    // wrap around, and negative counts are ruled out before the cast.
    if (!scratch_.Read(one) || !scratch_.Read(serverId) || !scratch_.Read(ownId) || !scratch_.Read(batchSize) ||
        !scratch_.Read(count) || batchSize <= 0 || count < 0 ||
        static_cast<uint64_t>(count) * 32u > scratch_.GetNumberOfUnreadBits()) {
        networkLogError("A malformed join reply from %s was dropped", sender().toString().c_str());
        return;
    }
    std::vector<int32_t> batches(static_cast<size_t>(count));
    // The results of these reads are not tested, because the check above has already made sure
    // that the message holds `count` values of 32 bits.
    for (int32_t& batch : batches)
        scratch_.Read(batch);
    // All batches are checked in a pass of their own before one is added; otherwise a bad entry at
    // the end would leave the earlier ones granted.
    for (int32_t batch : batches) {
        if (!NetworkViewIdAllocator::batchInRange(batch, batchSize)) {
            networkLogError("A join reply from %s granting view-id batch %d of %d ids was dropped",
                            sender().toString().c_str(), batch, batchSize);
            return;
        }
    }
    ownPlayerId_ = ownId;
    // The batch numbers were counted with the server's batch size, so the allocator takes over
    // that size before the batches are added.
    viewIdAllocator_.configure(batchSize, minimumViewIds_, serverId, ownPlayerId_);
    for (int32_t batch : batches)
        viewIdAllocator_.addGrantedBatch(batch);
    // A client's table holds one record, that of the server. Its address is the direct sender, the
    // relay if one is used, and receiveStateUpdate needs it to find the server's id and receive
    // mask.
    PlayerRecord server;
    server.playerId = serverId;
    server.slotIndex = 0;
    server.address = sender();
    players_.push_back(server);
    playersChanged();
    role_ = SessionRole::client;
    connecting_ = false;
    sendGroupMask_ = 0xFFFFFFFFu;
    // From here on the address stands for the host that packets come from. The real server's
    // address was needed for the relayed join request, which has been answered.
    if (useRelay_) serverAddress_ = relayAddress_;
    broadcastNetworkMessage(messages::ConnectedToServerMessage, false, 0);
    networkLogInfo("Joined as player %d", ownPlayerId_);
}

// Sorts out who went away. The outside services are handled first, since they have no player
// record: on a server, any address that gets past these tests is taken for a player and handed to
// removePlayer.
void NetSessionManager::onConnectionGone(uint8_t id) {
    const SystemAddress& from = sender();
    // switchFacilitator closes the old connection itself and remembers its address. The notice of
    // that close arrives later and must neither start a reconnection nor count as a player
    // leaving.
    if (isServer() && (from == previousDirectoryAddress_ || from == previousFacilitatorAddress_)) return;
    if (from == testerAddress_) return;
    if (isServer() && from == facilitatorAddress_) {
        if (connectPeer(facilitatorAddress_, ""))
            networkLogInfo("Reconnecting to the facilitator");
        else
            report("Cannot reconnect to the facilitator at %s", from.toString().c_str());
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
    // Logged before the removal, because the id is looked up through the record that removePlayer
    // erases.
    networkLogInfo("Player %d at %s left", getPlayerIdForAddress(from), from.toString().c_str());
    removePlayer(from);
}

// Unwraps a message the relay passed on. Byte 0 is the envelope's id, bytes 1 to 6 are the address
// and port of the original sender, and the wrapped message starts at byte 7. The handlers get that
// address in place of the relay's, so calls and state are credited to the player who sent them.
void NetSessionManager::onRelayedMessage() {
    // The source address in the envelope is taken as the identity of the player, so the relay
    // alone may supply it.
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
    // Eight bytes are the least that can be used: seven of envelope and one for the id of the
    // wrapped message, which is read next.
    if (length < 8 || !readSystemAddress(scratch_, &source)) {
        networkLogError("A short relayed message from %s was dropped", sender().toString().c_str());
        return;
    }
    uint8_t wrapped = data[7];
    // A timestamp puts its own id at byte 7 and a 64-bit time at bytes 8 to 15, so the real id is
    // at byte 16 and the message needs at least 17 bytes.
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
            if (result != 0)
                networkLogError("A relayed remote call from %s failed (%d)", source.toString().c_str(), result);
            return;
        }
        case kIdDisconnectionNotification:
            networkLogInfo("Player %d at %s left through the relay", getPlayerIdForAddress(source),
                           source.toString().c_str());
            // The server's connection to the relay stays open when a relayed player leaves, so
            // onConnectionGone does not run for that player and its record is removed here.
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
            // The number after the id is read to make sure the request is complete; beyond that it
            // is merely logged.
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
    // The broadcast argument tells how the server can be reached: -2 goes with a public port at
    // the relay, the same number that getPlayerPort and getPlayerAddressText take for it, and -1
    // means the relay gave no port. A server without a relay broadcasts its player id, 0, from
    // initializeServer.
    if (port != 0) {
        relayPort_ = port;
        networkLogInfo("The relay server gives this server the public port %u", port);
        broadcastNetworkMessage(messages::ServerInitializedMessage, true, -2);
    } else {
        broadcastNetworkMessage(messages::ServerInitializedMessage, true, -1);
    }
}

// Checks a state update and applies it to its view. `from` is the player the state is credited to,
// while sender() is the connection it came over; the two differ for relayed updates. `startByte`
// skips the envelope, and onRelayedMessage has checked that at least one byte follows it.
void NetSessionManager::receiveStateUpdate(const SystemAddress& from, uint32_t startByte) {
    const uint8_t* data = currentPacket_->data + startByte;
    const uint32_t length = currentPacket_->length - startByte;
    BitStream body(data, length, false);
    uint8_t id = 0;
    // In seconds only for a state that is applied.
    bool timed = false;
    uint64_t time = 0;
    NetworkViewId viewId;
    if (!body.Read(id)) return;
    // The timestamp is optional. When present it stands before the real id, so the id is read a
    // second time after it.
    if (id == kIdTimestamp) {
        if (!body.Read(time) || !body.Read(id)) {
            networkLogError("A short state update from %s was dropped", from.toString().c_str());
            return;
        }
        timed = true;
    }
    if (!viewId.read(body)) {
        networkLogError("A state update from %s without a view id was dropped", from.toString().c_str());
        return;
    }
    // One lookup of the sender's record serves its id and its group mask.
    const int32_t at = playerIndex_.find(from);
    const PlayerRecord* record = at >= 0 ? &players_[static_cast<size_t>(at)] : nullptr;
    const int32_t senderId = record != nullptr ? record->playerId : -1;
    // On a server a player may change only the views it owns. An address without a record has the
    // id -1 here, and the test of the record further down drops whatever it sent.
    if (isServer() && viewIdOwner(viewId) != senderId) {
        networkLogError("Player %d at %s sent state for a view it does not own; dropped", senderId,
                        from.toString().c_str());
        return;
    }
    // The index's answer straight, the report of an unknown id through findView.
    NetView* view = viewIndexDirty_ ? nullptr : viewIndex_.find(viewId);
    // Reached when the index is marked dirty or does not hold the id. If findView has no view
    // either, the update is dropped.
    if (view == nullptr) view = findView(viewId);
    if (view == nullptr) return;
    // Groups are taken modulo 32, as in setReceivingEnabled: group 33 uses bit 1. The mask also
    // keeps the shift below 32, beyond which C++ leaves the result undefined.
    if (record == nullptr || ((record->receiveGroupMask >> (view->getGroup() & 31)) & 1u) == 0) {
        networkLogInfo("A state update for %s in group %d from %s is not received", viewId.toString().c_str(),
                       view->getGroup(), from.toString().c_str());
        return;
    }
    if (isClient()) {
        // This peer is the source of state for its own views, and an incoming update would
        // overwrite it.
        if (view->hasOwner()) {
            networkLogError("A state update for this peer's own view %s was dropped", viewId.toString().c_str());
            return;
        }
        // The connection is compared here and not `from`, because a relayed update names its
        // original sender there while it arrives from the relay.
        const SystemAddress& expected = useRelay_ ? relayAddress_ : serverAddress_;
        if (sender() != expected) {
            networkLogError("A state update from %s, which is not the server, was dropped",
                            sender().toString().c_str());
            return;
        }
    }
    const double remoteTime = timed ? peerTimeToSeconds(time) : 0.0;
    // The body has been read up to the end of the view id, so the view continues at the state
    // itself. An update without a timestamp carries a remote time of 0.
    view->applyStateMessage(body, StateMessageInfo{remoteTime, senderId, viewId}, id);
}

void NetSessionManager::onRemoveRpcsRequest() {
    BitStream body(currentPacket_->data, currentPacket_->length, false);
    body.IgnoreBits(8);
    int32_t playerId = 0, groupMask = 0;
    NetworkViewId viewId;
    if (!body.Read(playerId) || !viewId.read(body) || !body.Read(groupMask)) {
        networkLogError("A malformed request to remove buffered calls from %s was dropped",
                        sender().toString().c_str());
        return;
    }
    if (isServer()) {
        const int32_t senderId = getPlayerIdForAddress(sender());
        // A player may clear just its own buffered calls, so the id in the message has to match
        // the record of the connection it came over.
        if (playerId != senderId) {
            networkLogError("Player %d asked to remove the buffered calls of player %d; refused", senderId, playerId);
            return;
        }
    }
    networkLogDebug("Remove the buffered calls of player %d", playerId);
    if (isServer()) removeRpcs(playerId, viewId, groupMask);
}

}  // namespace engine::net
