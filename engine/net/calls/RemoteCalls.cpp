/*
 * Sends script method calls to other peers and runs those that arrive. A call is a bit stream of
 * view id, mode and packed arguments; a call for one player has a relay flag before the arguments,
 * followed by a player id if the flag is set. Both senders share sendingManager's checks and
 * writeHeader, and receiveRpc reads the fields back in the same order, so the layout must change
 * on both sides at once. Method names reach the session managers through registerRpcName, which
 * ties each to receiveRpc.
 */
#include "net/calls/RemoteCalls.h"

#include <cstdio>
#include <vector>

#include "core/log/Report.h"
#include "net/calls/NetInstantiate.h"
#include "net/calls/RpcArguments.h"
#include "net/peer/BitStream.h"
#include "net/session/NetSessionManager.h"
#include "net/sync/NetSyncComponent.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectRegistry.h"
#include "script/runtime/ScriptClassBinding.h"

namespace engine::net {

namespace {

void reportFor(int32_t instanceId, const char* text) {
    reportError(text, 0, __FILE__, __LINE__, kReportError, instanceId);
}

// The view's own manager comes first and the global one is the fallback; the result can still be
// null, which sendingManager checks.
NetSessionManager* managerFor(const NetView& view) {
    return view.viewManager() != nullptr ? view.viewManager() : getNetSessionManager();
}

void writeHeader(BitStream& stream, const NetworkViewId& viewId, int32_t mode) {
    viewId.write(stream);
    // The mask keeps the low three bits of the mode, so 12 would be sent as 4.
    stream.writeBitsOfWord(static_cast<uint32_t>(mode) & 7u, kRpcModeBits);
}

// The checks both sends make first: a role, and the group enabled for sending.
NetSessionManager* sendingManager(const NetSyncComponent& component, const char* name) {
    NetSessionManager* manager = managerFor(component);
    if (manager == nullptr || manager->getRole() == SessionRole::none) {
        char text[320];
        std::snprintf(text, sizeof text, "The remote call %s is not sent: there is no session", name);
        // The finished text is passed as an argument, not as the format, so a percent sign in a
        // call's name is not taken for a conversion. Without a manager the report carries the
        // component's instance id instead.
        if (manager != nullptr) manager->networkLogError("%s", text);
        else reportFor(component.getInstanceId(), text);
        return nullptr;
    }
    if (!manager->isSendGroupEnabled(component.getGroup())) {
        manager->networkLogInfo("The remote call %s is not sent: sending group %d is off", name,
                                component.getGroup());
        return nullptr;
    }
    return manager;
}

void observeRemoteCallable(ScriptClass*, const char* methodName) { registerRpcName(methodName); }

}  // namespace

void NetSyncComponent::sendRpc(const char* name, int32_t mode, ScriptArray* arguments) {
    NetSessionManager* manager = sendingManager(*this, name);
    GameEntity* entity = getEntity();
    if (manager == nullptr || entity == nullptr) return;
    BitStream stream;
    writeHeader(stream, viewId_, mode);
    // Marks where the arguments begin, so that a local run can read them from the same stream that
    // is sent.
    const uint32_t headerEnd = stream.GetNumberOfBitsUsed();
    // When packing fails, the call neither runs here nor goes out.
    if (!packRpcForEntity(*entity, name, stream, arguments, this)) return;
    const RpcTarget target = rpcTargetOf(mode);
    // A call for all runs here first; a server's call for the server runs only here.
    if (target == RpcTarget::all || (target == RpcTarget::server && manager->isServer())) {
        stream.SetReadOffset(headerEnd);
        SystemAddress own;
        manager->getOwnAddress(&own);
        const NetworkViewId id = viewId_;
        setRpcReceivingSession(manager);
        invokeRpcOnEntity(*entity, name, stream, own, manager->getPeerTime(), id, getInstanceId());
        setRpcReceivingSession(nullptr);
    }
    manager->sendRpc(name, mode, stream, viewId_, group_);
}

void NetSyncComponent::sendRpcToPlayer(const char* name, int32_t playerId, ScriptArray* arguments) {
    NetSessionManager* manager = sendingManager(*this, name);
    GameEntity* entity = getEntity();
    if (manager == nullptr || entity == nullptr) return;
    BitStream stream;
    writeHeader(stream, viewId_, static_cast<int32_t>(RpcTarget::onePlayer));
    PlayerRecord target;
    if (const PlayerRecord* record = manager->findPlayer(playerId)) {
        // A clear flag means the receiver is the target itself. It is written before the arguments
        // because receiveRpc looks for it directly after the header.
        stream.Write0();
        target = *record;
    } else if (!manager->isClient()) {
        manager->networkLogError("The remote call %s is for player %d, whom this peer does not know", name,
                                 playerId);
        return;
    } else {
        // A client that does not know the player sends the call through the server, player 0. For
        // player 3 the stream holds the header, a 1, the number 3 and the arguments; the server
        // sends it on as header, 0 and arguments.
        stream.Write1();
        stream.Write(playerId);
        const PlayerRecord* server = manager->findPlayer(0);
        if (server == nullptr) {
            manager->networkLogError("The remote call %s for player %d finds no server to pass it on", name,
                                     playerId);
            return;
        }
        target = *server;
    }
    if (!packRpcForEntity(*entity, name, stream, arguments, this)) return;
    manager->sendRpcToPlayerRecord(name, target, stream, group_);
}

void receiveRpc(RemoteCallParameters* parameters) {
    NetSessionManager* manager = NetSessionManager::managerOfPeer(parameters->recipient);
    if (manager == nullptr) manager = getNetSessionManager();
    if (manager == nullptr) return;
    const char* name = parameters->name != nullptr ? parameters->name : "";
    // The stream below is sized in whole bytes and can hold up to seven padding bits after the
    // message. The checks and the copy loop compare with this exact count so that padding is not
    // taken for data.
    const uint32_t totalBits = parameters->numberOfBitsOfData;
    BitStream stream(parameters->input, (totalBits + 7u) / 8u, false);
    NetworkViewId viewId;
    uint64_t modeBits = 0;
    if (parameters->input == nullptr || !viewId.read(stream) || !stream.readBitsOfWord(kRpcModeBits, &modeBits)) {
        manager->networkLogError("The remote call %s from %s has no header; dropped", name,
                                 parameters->sender.toString().c_str());
        return;
    }
    const int32_t mode = static_cast<int32_t>(modeBits);
    const RpcTarget target = rpcTargetOf(mode);
    manager->networkLogDebug("The remote call %s for target %d from %s", name, static_cast<int32_t>(target),
                             parameters->sender.toString().c_str());
    bool relay = false;
    // With no bits left after the header the flag keeps its false value, and the call is treated
    // as meant for this peer.
    if (target == RpcTarget::onePlayer && stream.GetReadOffset() < totalBits) stream.Read(relay);
    if (relay) {
        int32_t playerId = 0;
        if (totalBits - stream.GetReadOffset() < 32 || !stream.Read(playerId)) {
            manager->networkLogError("The remote call %s from %s to pass on names no player; dropped", name,
                                     parameters->sender.toString().c_str());
            return;
        }
        manager->networkLogDebug("The remote call %s goes on to player %d", name, playerId);
        if (!manager->isServer()) {
            manager->networkLogError("The remote call %s to pass on to player %d reached a peer that is no server",
                                     name, playerId);
            return;
        }
        // The header is written anew with the flag cleared, so the target runs the call instead of
        // passing it on again.
        BitStream forward;
        writeHeader(forward, viewId, mode);
        forward.Write0();
        // The arguments can start at any bit, so they are copied one bit at a time: from offset 52
        // of 77 bits, 25 bits are copied.
        for (uint32_t at = stream.GetReadOffset(); at < totalBits; ++at) {
            bool bit = false;
            stream.Read(bit);
            forward.Write(bit);
        }
        manager->sendRpcToPlayerId(name, forward, playerId);
        return;
    }
    NetView* view = manager->findView(viewId);
    if (view == nullptr) {
        manager->networkLogError("The remote call %s is for the view %s, which is not here", name,
                                 viewId.toString().c_str());
        return;
    }
    // The group is not part of the message; it comes from this peer's own view, so the view must
    // be found before the group can be tested.
    const int32_t group = view->getGroup();
    if (!manager->isReceiving(parameters->sender, group)) {
        manager->networkLogInfo("The remote call %s in group %d from %s is not received", name, group,
                                parameters->sender.toString().c_str());
        return;
    }
    // Routing gets the stream too and may move its read position, so the start of the arguments is
    // kept to return to before the local run.
    const uint32_t argumentsStart = stream.GetReadOffset();
    manager->routeReceivedRpc(name, mode, viewId, group, parameters->remoteTimestamp, parameters->sender, stream);
    // Routing may have run scripts elsewhere; the view is looked up again.
    view = manager->findView(viewId);
    // The call has been routed by now; a view that has gone only means that it does not run here.
    if (view == nullptr) return;
    ReflectedObject* object = resolveInstanceId(view->viewEntityInstanceId());
    if (object == nullptr || !object->isDerivedFrom(*GameEntity::staticDescriptor())) return;
    stream.SetReadOffset(argumentsStart);
    setRpcReceivingSession(manager);
    invokeRpcOnEntity(static_cast<GameEntity&>(*object), name, stream, parameters->sender,
                      parameters->remoteTimestamp, viewId, view->viewInstanceId());
    setRpcReceivingSession(nullptr);
}

// Null and empty names are ignored; any other name is registered with all managers under the one
// handler, which gets the name back in the call's parameters.
void registerRpcName(const char* name) {
    if (name == nullptr || name[0] == '\0') return;
    NetSessionManager::registerRpcWithAllManagers(name, &receiveRpc);
}

// Connects both entry points: observed script method names lead to receiveRpc, and instantiate
// calls go to onInstantiateCall. Until this has run, observeRemoteCallable is not called and
// registers no names.
void installRemoteCalls() {
    setMethodNameObserver(&observeRemoteCallable);
    setInstantiateRpcHandler(&onInstantiateCall);
}

}  // namespace engine::net
