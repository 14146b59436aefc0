// The session manager's remote calls: routing a call between the players
// (a client sends every call to the server, which forwards it and keeps the
// buffered ones for players that join later), the view-id batches, and the
// destruction of network views on every peer.
//
// A server guards what clients may ask of it: a destroy only from the view's
// owner, at most `maxBatchesPerPlayer` view-id batches per player, and at most
// `maxBufferedRpcsPerPlayer` calls or `maxBufferedRpcBytesPerPlayer` bytes of
// buffered arguments per player (a call beyond them is still routed, only no
// longer kept).

#include <algorithm>
#include <string>
#include <vector>

#include "core/log/Report.h"
#include "net/session/NetSessionManager.h"
#include "net/session/SessionInternal.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine::net {

using session_detail::report;

namespace {

// Sends named calls through deliverRpc, which hands them to the peer or, while rpcCapture_ is set,
// records them instead. Static handlers receive calls and use this list of live managers to get
// from the receiving peer to its manager, so registerOwnRpcs must run before they can act for a
// manager, and unregisterOwnRpcs takes it out again. bufferRpc stores calls in bufferedRpcs_, from
// which sendBufferedRpcs replays and removeRpcs deletes. View ids come from viewIdAllocator_,
// which a client refills through a request call and a grant call; destroys travel as calls
// carrying just the view id.
std::vector<NetSessionManager*>& liveManagers() {
    static std::vector<NetSessionManager*> managers;
    return managers;
}

// One handler shared by all managers; while it is null, onInstantiateRpc logs an error and drops
// the call.
InstantiateRpcHandler gInstantiateHandler = nullptr;

// A handler meant for all managers, remembered so that managers registered later get it too. The
// name is a string of its own, so the entry does not depend on the caller's pointer staying valid.
struct NamedHandler {
    std::string name;
    RemoteCallHandler handler;
};
std::vector<NamedHandler>& namedHandlers() {
    static std::vector<NamedHandler> handlers;
    return handlers;
}

// Rounds up to whole bytes: 0 bits need 0 bytes, 8 bits need (8 + 7) / 8 = 1, and 9 bits need (9 +
// 7) / 8 = 2.
uint32_t bytesOfBits(uint32_t bits) { return (bits + 7u) / 8u; }

}  // namespace

void setInstantiateRpcHandler(InstantiateRpcHandler handler) { gInstantiateHandler = handler; }

// Static handlers get no manager, only the peer that received the call, so the peer's pointer is
// matched against each live manager's own. A peer that belongs to no listed manager gives null,
// which the handlers check for.
NetSessionManager* NetSessionManager::managerOfPeer(const Peer* peer) {
    for (NetSessionManager* manager : liveManagers())
        if (manager->peer_.get() == peer) return manager;
    return nullptr;
}

// Must be paired with unregisterOwnRpcs before the manager is destroyed, because the live list
// holds plain pointers and does not own them. The shared handlers are registered last, after the
// manager's own four.
void NetSessionManager::registerOwnRpcs() {
    liveManagers().push_back(this);
    registerRpc(kRpcNameViewIdBatchRequest, &NetSessionManager::onViewIdBatchRequest);
    registerRpc(kRpcNameViewIdBatchGrant, &NetSessionManager::onViewIdBatchGranted);
    registerRpc(kRpcNameDestroyView, &NetSessionManager::onDestroyViewRpc);
    registerRpc(kRpcNameInstantiate, &NetSessionManager::onInstantiateRpc);
    for (const NamedHandler& named : namedHandlers()) registerRpc(named.name.c_str(), named.handler);
}

// Covers both present and future managers: the name goes into the shared list, which
// registerOwnRpcs reads for each new manager, and is then registered with those already live. A
// known name gets its handler replaced rather than a second entry.
void NetSessionManager::registerRpcWithAllManagers(const char* name, RemoteCallHandler handler) {
    std::vector<NamedHandler>& handlers = namedHandlers();
    bool known = false;
    for (NamedHandler& named : handlers) {
        if (named.name != name) continue;
        named.handler = handler;
        known = true;
    }
    if (!known) handlers.push_back({name, handler});
    for (NetSessionManager* manager : liveManagers()) manager->registerRpc(name, handler);
}

void NetSessionManager::unregisterOwnRpcs() {
    std::vector<NetSessionManager*>& managers = liveManagers();
    // Removing by value does nothing if the manager is not listed, so a second call is harmless.
    managers.erase(std::remove(managers.begin(), managers.end(), this), managers.end());
    bufferedRpcs_.clear();
}

// The common exit for calls. A relayId of 0 means a direct send to target, and finalRecipient then
// plays no part in the send; otherwise target is the relay and finalRecipient the peer the relay
// passes the call on to. The result reports whether the peer accepted the call.
bool NetSessionManager::deliverRpc(const char* name, const BitStream& arguments, const SystemAddress& target,
                                   uint8_t relayId, const SystemAddress& finalRecipient, uint64_t timestamp) {
    // While capturing, nothing reaches the peer, and true is returned so that callers carry on as
    // after a successful send.
    if (rpcCapture_ != nullptr) {
        RpcSendRecord record;
        record.name = name;
        record.target = target;
        record.relayId = relayId;
        record.finalRecipient = finalRecipient;
        record.timestamp = timestamp;
        // The exact bit count is kept beside the payload because the payload is copied in whole
        // bytes: 9 bits fill 2 bytes, and the bytes alone would not tell where the call ends.
        record.payloadBits = arguments.GetNumberOfBitsUsed();
        record.payload.assign(arguments.GetData(), arguments.GetData() + arguments.GetNumberOfBytesUsed());
        rpcCapture_->push_back(std::move(record));
        return true;
    }
    if (relayId != 0)
        return peer_->rpcRelayed(name, &arguments, kHighPriority, kReliableOrdered, 0, target, relayId,
                                 finalRecipient, timestamp);
    return peer_->rpc(name, &arguments, kHighPriority, kReliableOrdered, 0, target, false, timestamp);
}

// A client does not look at the mode, since the server does the routing and buffering. A server
// sends the call to the players and may buffer it under its own player id. A manager that is
// neither does nothing.
void NetSessionManager::sendRpc(const char* name, int32_t mode, const BitStream& arguments,
                                const NetworkViewId& viewId, int32_t group) {
    const uint64_t now = getPeerTime();
    if (isClient()) {
        bool sent = false;
        if (useRelay_) {
            // A clear send bit for the group means no call, as for every other record.
            if (!isSending(serverAddress_, group)) {
                networkLogInfo("The call %s in group %d is not sent: the server's record does not send the group",
                               name, group);
                return;
            }
            networkLogDebug("The call %s goes to the server through the relay", name);
            sent = deliverRpc(name, arguments, relayAddress_, kIdRelayToServer, serverAddress_, now);
        } else {
            sent = deliverRpc(name, arguments, serverAddress_, 0, kNoSystemAddress, now);
        }
        if (!sent) networkLogError("Cannot send the call %s to the server", name);
        return;
    }
    if (!isServer()) return;
    const RpcTarget target = rpcTargetOf(mode);
    // A server's own call for the server runs here only (its caller runs it).
    if (target == RpcTarget::server) return;
    if (target == RpcTarget::others || target == RpcTarget::all) {
        // No address is excluded here, because the server itself is the caller; a forwarded call
        // excludes its sender instead.
        sendRpcToAll(name, arguments, kHighPriority, kNoSystemAddress, now, group);
        networkLogInfo("The call %s went to the players", name);
    }
    if (rpcModeIsBuffered(mode)) bufferRpc(name, ownPlayerId_, viewId, group, arguments);
}

// Only a server acts beyond the log line. It passes the call on with the sender left out, so the
// caller does not get its own call back, and with the original remoteTime, so receivers see when
// the call was made rather than when it was forwarded.
void NetSessionManager::routeReceivedRpc(const char* name, int32_t mode, const NetworkViewId& viewId, int32_t group,
                                         uint64_t remoteTime, const SystemAddress& sender,
                                         const BitStream& arguments) {
    const RpcTarget target = rpcTargetOf(mode);
    networkLogDebug("The call %s for target %d from %s", name, static_cast<int32_t>(target),
                    sender.toString().c_str());
    if (!isServer()) return;
    if (target == RpcTarget::others || target == RpcTarget::all)
        sendRpcToAll(name, arguments, kHighPriority, sender, remoteTime, group);
    // Buffered under the sender's player id, not the server's, so the limits in bufferRpc count
    // against the caller and removeRpcs can pick the call out by that player.
    if (rpcModeIsBuffered(mode)) bufferRpc(name, getPlayerIdForAddress(sender), viewId, group, arguments);
}

int32_t NetSessionManager::sendRpcToAll(const char* name, const BitStream& arguments, PacketPriority,
                                        const SystemAddress& excluded, uint64_t timestamp, int32_t group) {
    // The records are copied: a send never changes them, but the copy keeps
    // the walk independent of the table.
    const std::vector<SendTarget> targets = sendTargets_;
    for (size_t i = 0; i < targets.size(); ++i) {
        const SendTarget& target = targets[i];
        if (target.address == excluded || !target.sends(group)) continue;
        // Send targets and player records are matched by index, so both tables have to keep the
        // same order. A target beyond the end of players_ has no leaving flag to check and is
        // still sent to.
        if (i < players_.size() && players_[i].isLeaving) continue;
        const bool sent = target.viaRelay
                              ? deliverRpc(name, arguments, relayAddress_, kIdRelayToClient, target.address, timestamp)
                              : deliverRpc(name, arguments, target.address, 0, kNoSystemAddress, timestamp);
        if (!sent) networkLogError("Cannot send the call %s to player %d", name, target.playerId);
    }
    // The number of player records, not of sends: excluded, leaving and failed targets are counted
    // as well.
    return static_cast<int32_t>(players_.size());
}

void NetSessionManager::sendRpcToPlayerRecord(const char* name, const PlayerRecord& record,
                                              const BitStream& arguments, int32_t group) {
    const uint64_t now = getPeerTime();
    // The mask has one bit per group, and the & 31 keeps the shift within 32 bits. With a mask of
    // 5 (bits 0 and 2), group 2 is sent and group 1 is silently skipped; group 34 uses bit 2 as
    // well.
    if (((record.sendGroupMask >> (group & 31)) & 1u) == 0) return;
    bool sent = false;
    // The relay marker depends on the direction: a client's call is marked as going to the server
    // and a server's as going to a client. Clients decide by their own useRelay_, servers by the
    // player's record.
    if (isClient() && useRelay_) {
        networkLogDebug("The call %s goes to player %d through the relay", name, record.playerId);
        sent = deliverRpc(name, arguments, relayAddress_, kIdRelayToServer, record.address, now);
    } else if (isServer() && record.viaRelay) {
        networkLogDebug("The call %s goes to player %d through the relay", name, record.playerId);
        sent = deliverRpc(name, arguments, relayAddress_, kIdRelayToClient, record.address, now);
    } else {
        sent = deliverRpc(name, arguments, record.address, 0, kNoSystemAddress, now);
    }
    if (!sent) networkLogError("Cannot send the call %s to player %d", name, record.playerId);
}

// Goes to the player whatever its send group mask says, unlike sendRpcToPlayerRecord. The relayed
// form is marked as going to a client, so it suits calls made by a server.
void NetSessionManager::sendRpcToPlayerId(const char* name, const BitStream& arguments, int32_t playerId) {
    const uint64_t now = getPeerTime();
    const PlayerRecord* record = findPlayer(playerId);
    if (record == nullptr) {
        networkLogError("The call %s is for player %d, whom no record has; not sent", name, playerId);
        return;
    }
    const bool sent = record->viaRelay
                          ? deliverRpc(name, arguments, relayAddress_, kIdRelayToClient, record->address, now)
                          : deliverRpc(name, arguments, record->address, 0, kNoSystemAddress, now);
    if (!sent) networkLogError("Cannot send the call %s to player %d", name, playerId);
}

// Totals what this sender already has in the buffer before adding to it. The totals are counted
// afresh on each call, so calls deleted by removeRpcs free their share with no counter to keep in
// step.
void NetSessionManager::bufferRpc(const char* name, int32_t senderPlayerId, const NetworkViewId& viewId,
                                  int32_t group, const BitStream& arguments) {
    const uint32_t bytes = bytesOfBits(arguments.GetNumberOfBitsUsed());
    int32_t count = 0;
    int64_t held = 0;
    for (const BufferedRpc& entry : bufferedRpcs_) {
        if (entry.senderPlayerId != senderPlayerId) continue;
        ++count;
        held += entry.payload->GetNumberOfBytesUsed();
    }
    // Reaching the byte limit exactly is allowed, passing it is not: with a limit of 1000 and 900
    // bytes held, a call of 100 bytes is kept and one of 101 is not. The count is tested before
    // adding, so it stops at the maximum.
    if (count >= settings_.maxBufferedRpcsPerPlayer || held + bytes > settings_.maxBufferedRpcBytesPerPlayer) {
        report("Player %d holds %d buffered calls of %lld bytes, the most it may: the call %s is not buffered",
               senderPlayerId, count, static_cast<long long>(held), name);
        return;
    }
    BufferedRpc entry;
    entry.name = name;
    entry.viewId = viewId;
    entry.senderPlayerId = senderPlayerId;
    entry.group = group;
    // The entry outlives the caller's stream, so it takes its own copy of the bytes. The length is
    // in whole bytes, so a call of 9 bits is kept, and later replayed, as 16.
    entry.payload = std::make_unique<BitStream>(arguments.GetData(), bytes, true);
    bufferedRpcs_.push_back(std::move(entry));
    networkLogInfo("The call %s is buffered", name);
}

// Replays in the order the calls were buffered, since entries are appended at the end and
// deletions keep the order. The calls carry the time of the replay, not of the original call, and
// a failed send does not stop the rest.
void NetSessionManager::sendBufferedRpcs(const PlayerRecord& record) {
    const uint64_t now = getPeerTime();
    for (const BufferedRpc& entry : bufferedRpcs_) {
        const bool sent =
            record.viaRelay
                ? deliverRpc(entry.name.c_str(), *entry.payload, relayAddress_, kIdRelayToClient, record.address, now)
                : deliverRpc(entry.name.c_str(), *entry.payload, record.address, 0, kNoSystemAddress, now);
        if (!sent) report("Cannot replay the buffered call %s to player %d", entry.name.c_str(), record.playerId);
    }
}

// A zero view id matches any view and a playerId of -1 any player, while groupMask always applies:
// 5 picks groups 0 and 2, -1 picks all. A client only asks the server to do it and returns 0,
// which says nothing about how many calls the server removes.
int32_t NetSessionManager::removeRpcs(int32_t playerId, const NetworkViewId& viewId, int32_t groupMask) {
    if (isClient()) {
        scratch_.Reset();
        writeRemoveRpcsRequest(scratch_, playerId, viewId, groupMask);
        if (peer_->send(&scratch_, kHighPriority, kReliableOrdered, 0, serverAddress_, false))
            networkLogInfo("Asked the server to remove the buffered calls of player %d", playerId);
        else
            networkLogError("Cannot ask the server to remove the buffered calls of player %d", playerId);
        return 0;
    }
    int32_t removed = 0;
    // The index advances only when an entry stays, because erasing moves the next entry into the
    // current slot.
    for (size_t i = 0; i < bufferedRpcs_.size();) {
        const BufferedRpc& entry = bufferedRpcs_[i];
        const bool inMask = ((static_cast<uint32_t>(groupMask) >> (entry.group & 31)) & 1u) != 0;
        if (inMask && (viewId.isZero() || entry.viewId == viewId) &&
            (playerId == -1 || entry.senderPlayerId == playerId)) {
            // Logged before the erase, because entry refers to the slot that the erase overwrites
            // or destroys.
            networkLogInfo("Removed the buffered call %s of view %s, player %d, group %d", entry.name.c_str(),
                           entry.viewId.toString().c_str(), entry.senderPlayerId, entry.group);
            bufferedRpcs_.erase(bufferedRpcs_.begin() + static_cast<std::ptrdiff_t>(i));
            ++removed;
        } else {
            ++i;
        }
    }
    networkLogInfo("Removed %d buffered calls", removed);
    return removed;
}

// ---- View-id batches ----

NetworkViewId NetSessionManager::allocateViewId() {
    // Asked before allocating, so that a server can add the batches it lacks and use them in the
    // same call.
    const int32_t need = viewIdAllocator_.batchesNeeded();
    if (need > 0) {
        if (isServer()) {
            for (int32_t i = 0; i < need; ++i)
                viewIdAllocator_.addOwnBatch(viewIdAllocator_.addBatchOwner(ownPlayerId_));
        } else if (isClient()) {
            // Raised by the number of requests about to go out; onBatchGrantFrom lowers it by one
            // for each grant accepted. The grants arrive later, so the allocation below works with
            // the batches the client already has.
            viewIdAllocator_.setPendingBatchRequests(viewIdAllocator_.pendingBatchRequests() + need);
            const BitStream empty;
            for (int32_t i = 0; i < need; ++i) {
                if (!deliverRpc(kRpcNameViewIdBatchRequest, empty, serverAddress_, 0, kNoSystemAddress, 0))
                    report("Cannot ask the server for a view-id batch");
            }
        }
    }
    const NetworkViewId id = viewIdAllocator_.allocate();
    // Callers must be ready for a zero id, which is also what a client gets when it runs out
    // before a grant arrives.
    if (id.isZero()) {
        report("No view id is left; the view gets the zero id");
        return id;
    }
    networkLogInfo("Allocated the view id %s", id.toString().c_str());
    return id;
}

void NetSessionManager::onViewIdBatchRequest(RemoteCallParameters* parameters) {
    NetSessionManager* manager = managerOfPeer(parameters->recipient);
    if (manager != nullptr) manager->onBatchRequestFrom(parameters->sender);
}

void NetSessionManager::onBatchRequestFrom(const SystemAddress& from) {
    const int32_t playerId = getPlayerIdForAddress(from);
    // A playerId of -1 means the address belongs to no player, so there is nobody to record as the
    // batch's owner.
    if (!isServer() || playerId == -1) {
        networkLogError("A view-id batch request from %s, which is no player of this server, was refused",
                        from.toString().c_str());
        return;
    }
    // Tested before addBatchOwner, so a refused request uses up no batch number.
    if (viewIdAllocator_.batchCountOf(playerId) >= settings_.maxBatchesPerPlayer) {
        report("Player %d already holds %d view-id batches, the most it may: its request was refused", playerId,
               settings_.maxBatchesPerPlayer);
        return;
    }
    const int32_t batch = viewIdAllocator_.addBatchOwner(playerId);
    BitStream grant;
    // The grant carries just the batch number as an int32_t, which onBatchGrantFrom reads back in
    // the same form.
    grant.Write(batch);
    const PlayerRecord* record = findPlayer(playerId);
    const bool sent = record != nullptr && record->viaRelay
                          ? deliverRpc(kRpcNameViewIdBatchGrant, grant, relayAddress_, kIdRelayToClient, from, 0)
                          : deliverRpc(kRpcNameViewIdBatchGrant, grant, from, 0, kNoSystemAddress, 0);
    if (sent)
        networkLogDebug("Granted view-id batch %d to player %d", batch, playerId);
    else
        networkLogError("Cannot grant view-id batch %d to player %d", batch, playerId);
}

void NetSessionManager::onViewIdBatchGranted(RemoteCallParameters* parameters) {
    NetSessionManager* manager = managerOfPeer(parameters->recipient);
    if (manager == nullptr) return;
    // The stream only views the received bytes without copying them, so it must not be used after
    // the handler returns.
    BitStream bits(parameters->input, bytesOfBits(parameters->numberOfBitsOfData), false);
    manager->onBatchGrantFrom(parameters->sender, bits);
}

void NetSessionManager::onBatchGrantFrom(const SystemAddress& from, BitStream& bits) {
    int32_t batch = 0;
    // The read comes first so that a grant too short to hold a number is dropped too. Beyond that,
    // only a client accepts grants, and only from its server.
    if (!bits.Read(batch) || !isClient() || from != serverAddress_) {
        networkLogError("A view-id batch grant from %s, which is not the server, was ignored",
                        from.toString().c_str());
        return;
    }
    if (!viewIdAllocator_.addGrantedBatch(batch)) {
        networkLogError("The server granted view-id batch %d, which is out of range; ignored", batch);
        return;
    }
    // Held at zero, so a grant that was not asked for cannot turn the count negative: with 0
    // pending, max(0, 0 - 1) stays 0.
    viewIdAllocator_.setPendingBatchRequests(std::max(0, viewIdAllocator_.pendingBatchRequests() - 1));
}

// ---- Destroying views ----

void NetSessionManager::destroyViewEntity(NetView& view) {
    const int32_t entity = view.viewEntityInstanceId();
    // An instance id of 0 means the view has no entity; this is logged, and the callers still pass
    // the destroy on to other peers.
    if (entity == 0) {
        networkLogError("The network view %s has no entity to destroy", view.getViewId().toString().c_str());
        return;
    }
    destroyObjectFromScript(ScriptDestroyRequest{entity, kNetworkDestroyDelaySeconds});
}

void NetSessionManager::destroyView(const NetworkViewId& viewId) {
    if (logLevel_ >= 1) networkLogInfo("Destroying the network view %s", viewId.toString().c_str());
    NetView* view = findView(viewId);
    if (view == nullptr) {
        report("There is no network view %s to destroy", viewId.toString().c_str());
        return;
    }
    // Read before the entity is destroyed, because the view may go with it and the group is still
    // needed to choose who is told.
    const int32_t group = view->getGroup();
    destroyViewEntity(*view);
    BitStream bits;
    viewId.write(bits);
    if (!isClient()) {
        sendRpcToAll(kRpcNameDestroyView, bits, kHighPriority, kNoSystemAddress, 0, group);
        return;
    }
    // A client tells only the server, whose record is player 0, and the server passes the destroy
    // on in onDestroyFrom. Without that record the destroy stays local.
    if (const PlayerRecord* server = findPlayer(0)) sendRpcToPlayerRecord(kRpcNameDestroyView, *server, bits, group);
}

void NetSessionManager::onDestroyViewRpc(RemoteCallParameters* parameters) {
    NetSessionManager* manager = managerOfPeer(parameters->recipient);
    if (manager == nullptr) return;
    BitStream bits(parameters->input, bytesOfBits(parameters->numberOfBitsOfData), false);
    manager->onDestroyFrom(parameters->sender, bits);
}

void NetSessionManager::onDestroyFrom(const SystemAddress& from, BitStream& bits) {
    NetworkViewId viewId;
    if (!viewId.read(bits)) {
        networkLogError("A network destroy from %s without a view id was dropped", from.toString().c_str());
        return;
    }
    networkLogDebug("A network destroy of %s from %s", viewId.toString().c_str(), from.toString().c_str());
    // Only a view's owner destroys it through the server.
    if (isServer() && viewIdOwner(viewId) != getPlayerIdForAddress(from)) {
        networkLogError("Player %d at %s may not destroy the view %s of player %d; refused",
                        getPlayerIdForAddress(from), from.toString().c_str(), viewId.toString().c_str(),
                        viewIdOwner(viewId));
        return;
    }
    // Stays 0 when the view is not found here; the server still forwards the destroy then, under
    // group 0, so that players who do have the view can drop it.
    int32_t group = 0;
    if (NetView* view = findView(viewId)) {
        group = view->getGroup();
        destroyViewEntity(*view);
    } else {
        networkLogError("There is no network view %s to destroy", viewId.toString().c_str());
    }
    // Reading the id moved the read position, so it goes back to the start before the same stream
    // is sent on.
    bits.ResetReadPointer();
    // The sender is left out because it has already destroyed its own copy in destroyView. Clients
    // do not forward.
    if (isServer()) sendRpcToAll(kRpcNameDestroyView, bits, kHighPriority, from, 0, group);
}

// A client may name only itself; a server may name any player. Both the synced and the unsynced
// list are walked, and each matching view goes through destroyView, so the other peers are told
// view by view.
void NetSessionManager::destroyPlayerViews(int32_t playerId) {
    if (isClient() && playerId != ownPlayerId_) {
        networkLogError("A client destroys only its own views, not those of player %d", playerId);
        return;
    }
    networkLogInfo("Destroying the network views of player %d", playerId);
    int32_t destroyed = 0;
    for (ViewList* list : {&syncedViews_, &unsyncedViews_}) {
        // The nodes wait in a list of their own and go back one at a time, so
        // a destroy that takes other views out of the lists leaves nothing to
        // visit twice or dangling.
        ViewList waiting;
        while (ViewListNode* node = list->first()) waiting.pushBack(*node);
        while (ViewListNode* node = waiting.first()) {
            // Moving the node back takes it off the waiting list, which is what lets the loop
            // reach its end. It happens for views of other players too, so they stay listed.
            list->pushBack(*node);
            const NetworkViewId id = node->view->getViewId();
            if (viewIdAllocator_.ownerOf(id) != playerId) continue;
            destroyView(id);
            // Counts the views handed to destroyView, including those whose entity turned out to
            // be missing.
            ++destroyed;
        }
    }
    if (destroyed == 0) networkLogInfo("Player %d had no network views to destroy", playerId);
}

// ---- Instantiation's call ----

void NetSessionManager::onInstantiateRpc(RemoteCallParameters* parameters) {
    NetSessionManager* manager = managerOfPeer(parameters->recipient);
    if (manager == nullptr) return;
    if (gInstantiateHandler == nullptr) {
        manager->networkLogError("An instantiate call from %s arrived, but nothing here creates copies",
                                 parameters->sender.toString().c_str());
        return;
    }
    // The handler gets the manager as well as the raw parameters, so it need not look up the peer
    // again; reading the arguments is left to it.
    gInstantiateHandler(*manager, *parameters);
}

}  // namespace engine::net
