/*
 * Sends the state of one observed object to other peers and applies the states that arrive for it.
 * A send goes from sendState through the choice of recipients to buildStateMessage and sendTo; a
 * received message enters at applyStateMessage. Both directions run through transferState, so the
 * two ends share one field order. In sync mode 1 the sender and the receiver each keep a baseline
 * that updates are coded against, and a baseline is replaced only by swapping in a completed
 * scratch one. The remaining code ties the view to the session manager, its id, its per-slot scope
 * bits and its stored form.
 */
#include "net/sync/NetSyncComponent.h"

#include <cstring>
#include <memory>

#include "core/log/Report.h"
#include "core/services/ServiceSlots.h"
#include "core/text/Format.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "net/state/DeltaWriter.h"
#include "net/sync/ScriptStateStream.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/transform/TransformComponent.h"
#include "script/runtime/ScriptComponent.h"

namespace engine::net {

namespace {

// Both descriptor getters return this one object, and registerClass puts its address in the
// registration record.
ClassDescriptor gNetSyncComponentDescriptor{};

// The schema node of the view id carries this meta flag.
constexpr uint32_t kViewIdMetaFlags = 16;
// The time a sending side hands to a script callback.
constexpr double kSendingSideTimestamp = 0.0;
// Animation records live on the stack below this many bytes.
constexpr int32_t kAnimationStackBytes = 2000;

// The rigid-body record of the physics module: 52 bytes, four fields.
struct RigidBodyState {
    float position[3];
    float rotation[4];
    float velocity[3];
    float angularVelocity[3];
};
// The physics module fills and reads this record through its address, so the layout has to match
// exactly: 13 floats of 4 bytes, with no padding.
static_assert(sizeof(RigidBodyState) == 52);

void initializeNetSyncComponentClass() {
    getTypeRegistry()->markClass(kClassIdNetSyncComponent);
    // The remote calls' name hook joins here once scripts can make remote calls.
    // The script stream object's calls register on the first script state
    // transfer, before its callback runs (transferScriptState).
}

// The streams a send writes its message and a relay wrapper into. Views send
// one at a time on the main thread, so one pair serves them all and stays in
// the cache; a send started inside another (from a script's callback) gets
// streams of its own.
struct SendStreams {
    // The outermost send sees depth 0 and takes the shared stream; one started inside it sees 1 or
    // more and writes to its own, so the message being built outside is not overwritten.
    SendStreams() : shared_(depth_++ == 0) {}
    ~SendStreams() { --depth_; }
    // A copy would lower the depth a second time on destruction, and a later nested send could
    // then take the shared stream while it is in use.
    SendStreams(const SendStreams&) = delete;
    SendStreams& operator=(const SendStreams&) = delete;
    BitStream& message() { return shared_ ? sharedMessage_ : ownMessage_; }
    static BitStream& relay() { return sharedRelay_; }

private:
    static inline int32_t depth_ = 0;
    static inline BitStream sharedMessage_;
    static inline BitStream sharedRelay_;
    bool shared_;
    BitStream ownMessage_;
};

// The file and line passed on are those of this helper, so the text and the instance id have to
// tell which view is meant.
void report(const char* text, uint32_t flags, int32_t instanceId) {
    reportError(text, 0, __FILE__, __LINE__, flags, instanceId);
}

}  // namespace

// Both bit sets are indexed by a player's slotIndex and grow when a slot beyond their end is used.
NetSyncComponent::NetSyncComponent(MemoryLabel label, int32_t mode)
    : ToggleableComponent(label, mode), initialStateSent_(kMemBookkeeping), inScope_(kMemBookkeeping) {}

// Covers a view that is destroyed without going through prepareForDestruction.
NetSyncComponent::~NetSyncComponent() { unlinkAll(); }

ClassDescriptor* NetSyncComponent::staticDescriptor() { return &gNetSyncComponentDescriptor; }
const ClassDescriptor* NetSyncComponent::classDescriptor() const { return &gNetSyncComponentDescriptor; }

void NetSyncComponent::registerClass() {
    ClassRegistration record = makeClassRegistration(
        &gNetSyncComponentDescriptor, ToggleableComponent::staticDescriptor(), &createObjectFactory<NetSyncComponent>,
        kClassNameNetSyncComponent, kClassIdNetSyncComponent, sizeof(NetSyncComponent), false);
    // Has to be set before the record is registered below.
    record.startupHook = &initializeNetSyncComponentClass;
    registerClassRecord(record);
}

void registerNetSyncComponentClass() { NetSyncComponent::registerClass(); }

int32_t NetSyncComponent::viewEntityInstanceId() const {
    const GameEntity* entity = getEntity();
    return entity != nullptr ? entity->getInstanceId() : 0;
}

// The manager this view is linked to goes first, the global one is the fallback. The result can
// still be null, so callers test it before use, except where their own caller has done so.
NetSessionManager* NetSyncComponent::manager() const {
    NetSessionManager* linked = viewManager();
    return linked != nullptr ? linked : getNetSessionManager();
}

void NetSyncComponent::resetToDefaults() {
    ToggleableComponent::resetToDefaults();
    // Mode 1 is the baseline mode: reliable updates that carry differences. Mode 0 puts the view
    // among the unsynced ones in linkForSync.
    syncMode_ = 1;
    observed_ = ObjectReference{};
    // The zero id marks a view without an id; ensureViewId later replaces it with the next scene
    // id.
    storeViewId(NetworkViewId{});
}

void NetSyncComponent::finishSetup(int32_t mode) {
    ToggleableComponent::finishSetup(mode);
    NetSessionManager* session = manager();
    if (session == nullptr) return;
    session->linkView(*this);
    GameEntity* entity = getEntity();
    // A view on an inactive entity keeps the id it has, even a zero one.
    if (entity != nullptr && entity->isActiveWithParents()) ensureViewId();
    // The stored form has no level prefix, so a scene id gets the session's here: number 7 under
    // prefix 3 becomes prefix 3, number 7. This comes after ensureViewId so that a scene id
    // obtained there gets the prefix too.
    if ((mode & 1) != 0 && viewId_.kind == 1) {
        NetworkViewId id = viewId_;
        id.setLevelPrefix(session->getLevelPrefix());
        storeViewId(id);
    }
}

void NetSyncComponent::startRunning() {
    ToggleableComponent::startRunning();
    // Comes before the linking, so that the view already has a target, where one can be found,
    // once the manager can reach it for a send.
    ensureObserved();
    linkForSync();
}

void NetSyncComponent::stopRunning() {
    ToggleableComponent::stopRunning();
    // Leaves only the sync lists; the full unlinking waits for destruction.
    unlinkFromSync();
}

void NetSyncComponent::prepareForDestruction() {
    unlinkAll();
    ToggleableComponent::prepareForDestruction();
}

// ---- The observed object ----

ReflectedObject* NetSyncComponent::getObserved() const { return resolveInstanceId(observed_.instanceId); }

void NetSyncComponent::setObserved(const ReflectedObject* object) {
    // Keeps the instance id and not the pointer, so a destroyed target leaves nothing dangling in
    // the reference. Null is stored as 0.
    observed_.instanceId = object != nullptr ? object->getInstanceId() : 0;
}

ObservedKind NetSyncComponent::classify(ReflectedObject* object) const {
    if (object == nullptr) return ObservedKind::none;
    // The first match decides. The physics and animation classes are known only through their
    // services, so without the service such an object is not recognised as that kind.
    if (PhysicsModuleInterface* physics = getPhysicsModuleInterface()) {
        const ClassDescriptor* type = physics->rigidBodyClass();
        if (type != nullptr && object->isDerivedFrom(*type)) return ObservedKind::rigidBody;
    }
    if (object->isDerivedFrom(*TransformComponent::staticDescriptor())) return ObservedKind::transform;
    if (AnimationServiceInterface* animation = getAnimationService()) {
        const ClassDescriptor* type = animation->animationClass();
        if (type != nullptr && object->isDerivedFrom(*type)) return ObservedKind::animation;
    }
    if (object->isDerivedFrom(*ScriptComponent::staticDescriptor())) return ObservedKind::script;
    return ObservedKind::unsupported;
}

ReflectedObject* NetSyncComponent::resolveObserved(ObservedKind& kind) const {
    const uint32_t unregistrations = objectUnregistrationCount();
    const void* physics = getPhysicsModuleInterface();
    const void* animation = getAnimationService();
    ObservedLookup& kept = observedLookup_;
    // The cached pointer holds only while no object at all has been unregistered since, because
    // any of those could have been the target. The service pointers are compared as well, since
    // classify depends on them. A null result is looked up again each time, as the target may
    // appear later without any unregistration.
    if (kept.object != nullptr && kept.instanceId == observed_.instanceId && kept.unregistrations == unregistrations &&
        kept.physics == physics && kept.animation == animation) {
        kind = kept.kind;
        return kept.object;
    }
    ReflectedObject* object = getObserved();
    kind = classify(object);
    kept = ObservedLookup{observed_.instanceId, unregistrations, physics, animation, object, kind};
    return object;
}

ObservedKind NetSyncComponent::observedKind() const {
    ObservedKind kind;
    resolveObserved(kind);
    return kind;
}

void NetSyncComponent::ensureObserved() {
    // An existing target is kept. An id that no longer resolves counts as no target and is
    // replaced by the entity's own transform.
    if (getObserved() != nullptr) return;
    GameEntity* entity = getEntity();
    if (entity == nullptr) return;
    setObserved(entity->getTransform());
}

// ---- State transfer ----

void NetSyncComponent::transferState(DeltaWriter& writer, ObservedKind kind, ReflectedObject* object,
                                     const StateMessageInfo& info) {
    // Each write call below also reads: with a reading DeltaWriter it puts the decoded value into
    // the variable it is given. The order, types and tolerances of the calls are thus the wire
    // format, and changing them on one peer alone breaks decoding.
    const bool reading = writer.isReading();
    switch (kind) {
        case ObservedKind::rigidBody: {
            // Not null here: classify answers rigidBody only with the module present, and
            // resolveObserved classifies again when the module pointer changes.
            PhysicsModuleInterface* physics = getPhysicsModuleInterface();
            RigidBodyState state{};
            physics->readRigidBodyState(object, &state);
            writer.writeVector3(state.position, kSyncVectorTolerance);
            writer.writeQuaternion(state.rotation, kSyncRotationTolerance);
            writer.writeVector3(state.velocity, kSyncVectorTolerance);
            writer.writeVector3(state.angularVelocity, kSyncVectorTolerance);
            // Applied only after all four fields were read, so a truncated message cannot move the
            // body halfway.
            if (reading && writer.ok()) physics->applyRigidBodyState(object, &state);
            return;
        }
        case ObservedKind::transform: {
            // The cast relies on classify having checked the class.
            TransformComponent* transform = static_cast<TransformComponent*>(object);
            Vector3 position = transform->getLocalPosition();
            Quaternion rotation = transform->getLocalRotation();
            Vector3 scale = transform->getLocalScale();
            float p[3] = {position.x, position.y, position.z};
            float r[4] = {rotation.x, rotation.y, rotation.z, rotation.w};
            float s[3] = {scale.x, scale.y, scale.z};
            writer.writeVector3(p, kSyncVectorTolerance);
            writer.writeQuaternion(r, kSyncRotationTolerance);
            writer.writeVector3(s, kSyncVectorTolerance);
            if (reading && writer.ok())
                transform->setLocalPositionRotationScale(Vector3(p[0], p[1], p[2]), Quaternion(r[0], r[1], r[2], r[3]),
                                                         Vector3(s[0], s[1], s[2]));
            return;
        }
        case ObservedKind::animation: {
            AnimationServiceInterface* animation = getAnimationService();
            const int32_t count = animation->countStates(object);
            // The count itself is not sent. Both peers need the same number of states on their
            // objects, or the fields do not line up.
            if (count <= 0) return;
            AnimationStateRecord onStack[kAnimationStackBytes / sizeof(AnimationStateRecord)];
            std::unique_ptr<AnimationStateRecord[]> onHeap;
            AnimationStateRecord* records = onStack;
            // 166 states give 1995 and stay on the stack; 167 give 2007 and go to the heap. The 12
            // is a per-record size that has to agree with the sizeof that sets the length of the
            // stack array.
            if (static_cast<int64_t>(count) * 12 + 3 >= kAnimationStackBytes) {
                onHeap.reset(new AnimationStateRecord[static_cast<size_t>(count)]);
                records = onHeap.get();
            }
            // Filled first on both sides: a reader keeps what a short message does not carry.
            animation->fillStates(object, records, count);
            for (int32_t i = 0; i < count; ++i) {
                writer.writeBool(records[i].flag);
                writer.writeFloat(records[i].first, kSyncAnimationTolerance);
                writer.writeFloat(records[i].second, kSyncAnimationTolerance);
            }
            if (reading && writer.ok()) animation->applyStates(object, records, count);
            return;
        }
        case ObservedKind::script:
            // The script decides which fields are transferred; the info gives it the timestamp,
            // sender and view id.
            transferScriptState(writer, *static_cast<ScriptComponent*>(object), info);
            return;
        // Both callers return before the transfer for these kinds, so nothing is left to do.
        case ObservedKind::none:
        case ObservedKind::unsupported:
            return;
    }
}

bool NetSyncComponent::buildStateMessage(BitStream& stream, StateBaseline* newBaseline, const uint8_t* oldBaselineData,
                                         int32_t oldBaselineSize, uint8_t messageId) {
    // There are two results. The return value says whether a complete message holds a change,
    // which decides an update; messageWritten_ says only that it is complete, which decides a full
    // state.
    ObservedKind kind;
    ReflectedObject* object = resolveObserved(kind);
    NetSessionManager* session = manager();
    // Cleared first, so each early return below leaves it false and a full state is not sent from
    // a half-built stream.
    messageWritten_ = false;
    stream.Reset();
    if (session != nullptr && session->isClient() && session->isUsingRelay()) {
        // Towards the server through the relay: the wrapper, the final recipient, then the message.
        stream.Write(kIdRelayToServer);
        writeSystemAddress(stream, session->getServerAddress());
    }
    stream.Write(kIdTimestamp);
    stream.Write(session != nullptr ? session->getPeerTime() : Peer::getTime());
    stream.Write(messageId);
    // An id that fits no wire form has already been reported by write; the message is given up.
    if (!viewId_.write(stream)) return false;
    // The scratch baseline still holds the bytes swapped out by an earlier send or receive.
    if (newBaseline != nullptr) newBaseline->clear();
    DeltaWriter writer(&stream, newBaseline, oldBaselineData, oldBaselineSize, false);
    if (kind == ObservedKind::unsupported) {
        if (session != nullptr)
            session->networkLogError("The network view %s observes an object of a kind it cannot send",
                                     viewId_.toString().c_str());
        return false;
    }
    if (kind == ObservedKind::none) return false;
    StateMessageInfo info;
    info.timestamp = kSendingSideTimestamp;
    // The sending side has no remote sender, so a script callback gets -1.
    info.senderPlayerId = -1;
    info.viewId = viewId_;
    transferState(writer, kind, object, info);
    messageWritten_ = writer.ok();
    return writer.changed() && writer.ok();
}

void NetSyncComponent::applyStateMessage(BitStream& stream, const StateMessageInfo& info, uint8_t messageId) {
    NetSessionManager* session = manager();
    const bool full = messageId == kIdStateUpdateFull;
    // In mode 1 an update holds differences from a baseline that only a full state can start, so
    // it cannot be decoded before one has arrived. In other modes each update stands alone and is
    // accepted.
    if (!full && initialStateReceived_ == 0 && syncMode_ == 1) {
        if (session != nullptr)
            session->networkLogError("An update for the network view %s came before its full state; ignored",
                                     viewId_.toString().c_str());
        return;
    }
    ObservedKind kind;
    ReflectedObject* object = resolveObserved(kind);
    if (kind == ObservedKind::unsupported) {
        report(formatString("The network view %s observes an object of a kind it cannot apply a state to",
                            viewId_.toString().c_str())
                   .c_str(),
               kReportError, getInstanceId());
        return;
    }
    if (kind == ObservedKind::none) {
        report(formatString("The network view %s observes nothing", viewId_.toString().c_str()).c_str(), kReportMessage,
               getInstanceId());
        return;
    }
    // Decoded into a scratch baseline (and the target's values only once all
    // of it read), so a damaged message leaves the state and the baseline as they were.
    const bool delta = syncMode_ == 1;
    scratchBaseline_.clear();
    // A full state is read without old bytes, just as sendState writes it. For an update, the old
    // baseline is read while the new one is built in the scratch, so the two must be separate
    // buffers.
    const uint8_t* oldData = delta && !full ? receivedBaseline_.data() : nullptr;
    const int32_t oldSize = delta && !full ? static_cast<int32_t>(receivedBaseline_.size()) : 0;
    DeltaWriter reader(&stream, delta ? &scratchBaseline_ : nullptr, oldData, oldSize, true);
    transferState(reader, kind, object, info);
    if (!reader.ok()) {
        if (session != nullptr)
            session->networkLogError("A short or damaged state for the network view %s was dropped",
                                     viewId_.toString().c_str());
        return;
    }
    // Set only after a complete read; a damaged full state leaves the view still refusing updates
    // in mode 1.
    if (full) initialStateReceived_ = 1;
    // The new bytes become the base of the next update, and the old storage is kept as scratch for
    // later use.
    if (delta) receivedBaseline_.swap(scratchBaseline_);
    if (session != nullptr)
        if (session->getLogLevel() >= 2)
            session->networkLogDebug("Applied %s (%u) to the network view %s", full ? "a full state" : "an update",
                                     messageId, viewId_.toString().c_str());
}

// ---- Sending ----

void NetSyncComponent::sendTo(const BitStream& message, const std::vector<uint32_t>& players,
                              PacketReliability reliability) {
    // Used without a null test because sendState has made it. The player indexes refer to the
    // table that sendTargets returns, so they are good only for the table version they were chosen
    // from.
    NetSessionManager* session = manager();
    Peer& peer = session->peer();
    const std::vector<NetSessionManager::SendTarget>& targets = session->sendTargets();
    for (uint32_t index : players) {
        const NetSessionManager::SendTarget& player = targets[index];
        bool sent;
        if (player.viaRelay) {
            // Sent before the next wrapper is written, so one stream serves every send.
            BitStream& relay = SendStreams::relay();
            relay.Reset();
            relay.Write(kIdRelayToClient);
            writeSystemAddress(relay, player.address);
            // The complete message, its own header included, is copied as whole bytes behind the
            // wrapper.
            relay.Write(reinterpret_cast<const char*>(message.GetData()), message.GetNumberOfBytesUsed());
            sent = peer.send(&relay, kHighPriority, reliability, 0, session->getRelayAddress(), false);
        } else {
            sent = peer.send(&message, kHighPriority, reliability, 0, player.address, false);
        }
        // A failed send is logged and the loop goes on, so the other players still get theirs.
        if (!sent)
            session->networkLogError("Cannot send the state of %s to player %d", viewId_.toString().c_str(),
                                     player.playerId);
    }
}

void NetSyncComponent::chooseSendLists(const std::vector<NetSessionManager::SendTarget>& targets,
                                       const SystemAddress& target, bool exceptTarget, bool client) {
    // Splits the chosen players by whether they have had the full state. On the first call a new
    // player's slot joins the scope and goes to the full list, and the lists are marked unsteady;
    // the second call puts it in the update list and they stay valid; from the third call on, an
    // unchanged key lets sendState reuse them.
    NetSessionManager* session = manager();
    updateList_.clear();
    fullList_.clear();
    // Steady unless this choice changes a scope or an initial-state bit.
    sendListsValid_ = true;
    for (uint32_t i = 0; i < targets.size(); ++i) {
        const NetSessionManager::SendTarget& player = targets[i];
        // The target is either the single recipient or the single one left out.
        const bool selected = exceptTarget ? player.address != target : player.address == target;
        // A client passes over both the target and the group test and considers each entry of the
        // table.
        if (!((selected && player.sends(group_)) || client)) continue;
        const uint32_t slot = player.slotIndex;
        // A slot past the end has no scope decision yet, so its player starts in scope.
        if (slot >= inScope_.size()) {
            inScope_.resize(slot + 1, false);
            inScope_.set(slot);
            sendListsValid_ = false;
            if (session->getLogLevel() >= 1)
                session->networkLogInfo("Player %d entered the scope of %s", player.playerId,
                                        viewId_.toString().c_str());
        } else if (!inScope_.test(slot)) {
            continue;
        }
        if (slot < initialStateSent_.size() && initialStateSent_.test(slot)) {
            updateList_.push_back(i);
        } else {
            fullList_.push_back(i);
            // The same choice made again would put this player in the update list, so these lists
            // serve one send only.
            sendListsValid_ = false;
            if (slot >= initialStateSent_.size()) {
                initialStateSent_.resize(slot + 1, false);
            } else {
                if (session->getLogLevel() >= 1)
                    session->networkLogInfo("Player %d gets the full state of %s", player.playerId,
                                            viewId_.toString().c_str());
            }
            initialStateSent_.set(slot);
        }
    }
}

// The members a send reads lie together from observed_ to scratchBaseline_;
// the baselines' bytes are on the heap.
void NetSyncComponent::prefetchSendState() const {
    const char* first = reinterpret_cast<const char*>(&observed_);
    // Relies on the declaration order in the class: a member that a send reads is covered only if
    // it stands between these two.
    const char* end = reinterpret_cast<const char*>(&scratchBaseline_ + 1);
    // Steps by 64 bytes, a common cache line size. A prefetch is only a hint and does not fault,
    // so the null data of an empty baseline is allowed below.
    for (const char* line = first; line < end; line += 64) __builtin_prefetch(line);
    __builtin_prefetch(sentBaseline_.data());
    __builtin_prefetch(scratchBaseline_.data());
}

void NetSyncComponent::sendState(const SystemAddress& target, bool exceptTarget) {
    NetSessionManager* session = manager();
    if (session == nullptr) return;
    // The manager's table of what a send reads, apart from its records: sends change no player.
    const std::vector<NetSessionManager::SendTarget>& targets = session->sendTargets();
    const bool client = session->isClient();
    // Holds the inputs of chooseSendLists other than the per-slot bits, whose setters clear
    // sendListsValid_ instead. A new input has to join the key or clear the flag, or old lists are
    // reused.
    const SendListKey key{session, session->sendTargetsVersion(), target, exceptTarget, client, group_};
    if (!sendListsValid_ || !(key == sendListKey_)) {
        chooseSendLists(targets, target, exceptTarget, client);
        sendListKey_ = key;
    }
    const bool delta = syncMode_ == 1;
    SendStreams streams;
    BitStream& message = streams.message();
    // Updates go before full states, because a full state replaces sentBaseline_. In the other
    // order an update would be coded against bytes that its receivers never got.
    if (!updateList_.empty()) {
        StateBaseline* next = delta ? &scratchBaseline_ : nullptr;
        const uint8_t* oldData = delta ? sentBaseline_.data() : nullptr;
        const int32_t oldSize = delta ? static_cast<int32_t>(sentBaseline_.size()) : 0;
        // False when nothing changed or the message failed; then nothing is sent and the sent
        // baseline stays.
        if (buildStateMessage(message, next, oldData, oldSize, kIdStateUpdateDelta)) {
            // Each update in mode 1 builds on the one before, so none may be lost or swapped. In
            // other modes an update carries its whole state, and a newer one makes up for a lost
            // one.
            sendTo(message, updateList_, delta ? kReliableOrdered : kUnreliableSequenced);
            if (session->getLogLevel() >= 2)
                session->networkLogDebug("Sent an update of %s", viewId_.toString().c_str());
            if (delta) sentBaseline_.swap(scratchBaseline_);
        }
    }
    if (!fullList_.empty()) {
        StateBaseline* next = delta ? &scratchBaseline_ : nullptr;
        // A full state is written against an empty baseline, so every field goes out.
        buildStateMessage(message, next, nullptr, 0, kIdStateUpdateFull);
        // The return value is passed over because a full state has to go out even when the writer
        // saw no change.
        if (messageWritten_) {
            // Reliable in each mode: the player is already marked as served, so a later send does
            // not repeat it.
            sendTo(message, fullList_, kReliableOrdered);
            if (session->getLogLevel() >= 2)
                session->networkLogDebug("Sent the full state of %s", viewId_.toString().c_str());
            if (delta) sentBaseline_.swap(scratchBaseline_);
        }
    }
}

// ---- Ids, group, scope ----

void NetSyncComponent::ensureViewId() {
    // While the global mode flag is set, ids are left alone.
    if (getGlobalModeFlag() != 0) return;
    NetSessionManager* session = manager();
    if (session == nullptr) return;
    if (viewId_.isZero()) {
        if (session->getLogLevel() >= 1)
            report("A network view without an id gets the next scene id", kReportMessage, getInstanceId());
        storeViewId(session->nextSceneViewId());
    } else {
        // Stores the id the manager answers with, which takes the place of the one offered.
        storeViewId(session->registerSceneViewId(*this, viewId_));
    }
}

void NetSyncComponent::setViewId(const NetworkViewId& id) {
    NetSessionManager* session = manager();
    if (session != nullptr) {
        if (session->getLogLevel() >= 2)
            session->networkLogDebug("The network view %s becomes %s", viewId_.toString().c_str(),
                                     id.toString().c_str());
        // The owner follows from the new id, not the stored one. A server can look up the address
        // of another owner; on a client that address is cleared.
        if (session->isViewIdMine(id)) {
            session->getOwnAddress(&owner_);
        } else if (session->isServer()) {
            owner_ = session->getPlayerAddress(session->viewIdOwner(id));
        } else {
            owner_.binaryAddress = 0;
        }
        // Slots added by this resize start in scope. Since that can change who receives, the lists
        // have to be chosen again.
        inScope_.resize(session->getPlayerSlotCount(), true);
        sendListsValid_ = false;
    }
    storeViewId(id);
}

void NetSyncComponent::setGroup(int32_t group) {
    // The unsigned comparison also turns away negative groups: -1 becomes 4294967295.
    if (static_cast<uint32_t>(group) > 31u) {
        report(formatString("The network group %d is not between 0 and 31; the group stays %d", group, group_).c_str(),
               kReportError, getInstanceId());
        return;
    }
    // The send lists need no clearing here, because group_ is part of their key.
    group_ = group;
}

void NetSyncComponent::setScope(uint32_t slot, bool inScope) {
    // The lists were chosen from the old scope bits.
    sendListsValid_ = false;
    if (slot >= inScope_.size()) inScope_.resize(slot + 1, false);
    if (inScope)
        inScope_.set(slot);
    else
        inScope_.reset(slot);
    if (NetSessionManager* session = manager())
        if (session->getLogLevel() >= 1)
            session->networkLogInfo("Slot %u is %s the scope of %s", slot, inScope ? "in" : "out of",
                                    viewId_.toString().c_str());
}

bool NetSyncComponent::setScopeForPlayer(int32_t playerId, bool inScope) {
    NetSessionManager* session = manager();
    if (session != nullptr) {
        for (const NetSessionManager::SendTarget& player : session->sendTargets()) {
            if (player.playerId != playerId) continue;
            // This value marks a player without a slot. Passed to setScope it would make slot + 1
            // wrap to 0, so the search ends in the report.
            if (player.slotIndex == static_cast<uint32_t>(-1)) break;
            setScope(player.slotIndex, inScope);
            return true;
        }
    }
    report(formatString("No player %d with a slot for the scope of %s", playerId, viewId_.toString().c_str()).c_str(),
           kReportError, getInstanceId());
    return false;
}

void NetSyncComponent::setInitialStateSent(uint32_t slot, bool value) {
    sendListsValid_ = false;
    // A slot past the end already counts as not sent, so false needs no growth and only true
    // extends the set.
    if (slot < initialStateSent_.size()) {
        if (value)
            initialStateSent_.set(slot);
        else
            initialStateSent_.reset(slot);
        if (NetSessionManager* session = manager())
            if (session->getLogLevel() >= 1)
                session->networkLogInfo("Slot %u: the full state of %s is %s", slot, viewId_.toString().c_str(),
                                        value ? "sent" : "due");
    } else if (value) {
        initialStateSent_.resize(slot + 1, false);
        initialStateSent_.set(slot);
    }
}

void NetSyncComponent::resetNetworkState() {
    sendListsValid_ = false;
    // With no bits left, each player in scope gets a full state at the next choice. The scope bits
    // themselves are kept.
    initialStateSent_.resize(0, false);
    owner_.binaryAddress = 0;
}

void NetSyncComponent::linkForSync() {
    NetSessionManager* session = manager();
    if (session == nullptr) return;
    // The mode is read only at this moment, so a view whose mode changes has to be linked again to
    // move between the two lists.
    if (syncMode_ != 0)
        session->linkSyncedView(*this);
    else
        session->linkUnsyncedView(*this);
}

void NetSyncComponent::unlinkFromSync() {
    // Asks for the linked manager alone: falling back to the global one could unlink the view from
    // a manager it was not linked to.
    if (NetSessionManager* session = viewManager()) session->unlinkFromSync(*this);
}

void NetSyncComponent::unlinkAll() { leaveManager(); }

// ---- Stored form ----

template <typename Kind>
void NetSyncComponent::transferFields(Kind& kind) {
    // One field list serves reading, writing and the schema, so these three cannot drift apart.
    // The names and their order are the stored form.
    kind.field("syncMode", syncMode_);
    kind.field("observed", observed_);
    kind.field("viewId", viewId_, kViewIdMetaFlags);
}

void NetSyncComponent::transferSafeRead(ConvertingReader& transfer) {
    ToggleableComponent::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferFields(kind);
    // The field was written straight into viewId_; passing it through storeViewId treats it like
    // the other id changes in this class. The other two readers do the same.
    storeViewId(viewId_);
}

void NetSyncComponent::transferSchema(SchemaTreeBuilder& transfer) {
    ToggleableComponent::transferSchema(transfer);
    SchemaKind kind{transfer};
    // Only describes the fields and changes no value, so the id is not stored again.
    transferFields(kind);
}

void NetSyncComponent::transferReadSwapped(ArchiveReader& transfer) {
    ToggleableComponent::transferReadSwapped(transfer);
    // The true selects the byte-swapping reader, for data stored in the other byte order.
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
    storeViewId(viewId_);
}

void NetSyncComponent::transferRead(ArchiveReader& transfer) {
    ToggleableComponent::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
    storeViewId(viewId_);
}

void NetSyncComponent::transferWrite(ArchiveWriter& transfer) {
    ToggleableComponent::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
}

void NetSyncComponent::transferRemap(ReferenceRemapper& transfer) {
    ToggleableComponent::transferRemap(transfer);
    RemapKind kind{transfer};
    // Only the observed reference names another object; the mode and the view id hold nothing to
    // remap.
    kind.field("observed", observed_);
}

}  // namespace engine::net
