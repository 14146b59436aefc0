#pragma once
// The component that puts an entity on the network (class 148). It names one
// observed component of its entity (a transform, a rigid body or an animation
// component), carries the entity's view id, its owner and its network group,
// and at the session manager's send rate sends the observed component's state
// to the other peers, or applies the state they send.
//
// Sync modes: 0 off, 1 reliable with deltas (the first message to a player is
// the full state, 128; later ones, 127, carry the fields that changed against
// the last state sent, and nothing goes out while nothing changed), any other
// value unreliable (every message carries the full state).
//
// A received state is decoded into scratch values and a scratch baseline and
// applied, and the baseline kept, only when the whole message read: a short or
// damaged message is reported and changes nothing.
//
// Stored after the toggleable component's fields: syncMode, observed, then the
// view id's number and kind.
//
// Threads: the main thread only (the manager's frame update and script calls).

#include <cstdint>
#include <vector>

#include "core/containers/DynamicBitset.h"
#include "net/peer/BitStream.h"
#include "net/session/NetSessionManager.h"
#include "net/session/NetView.h"
#include "net/state/StateBaseline.h"
#include "objects/entities/ToggleableComponent.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {
class ScriptArray;
}

namespace engine::net {

class DeltaWriter;
class NetSessionManager;

// The tolerances of the state fields: a float that moved by no more than its
// tolerance since the last state sent does not go out.
constexpr float kSyncVectorTolerance = 0.001f;
constexpr float kSyncRotationTolerance = 0.0001f;
constexpr float kSyncAnimationTolerance = 0.001f;

// What the observed object is, in the order the kinds are tested.
enum class ObservedKind { none, rigidBody, transform, animation, script, unsupported };

class NetSyncComponent final : public ToggleableComponent, public NetView {
public:
    NetSyncComponent(MemoryLabel label, int32_t mode);
    ~NetSyncComponent() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    void resetToDefaults() override;
    // Joins the manager's list of all views and takes a view id (the level
    // prefix too when bit 0 of `mode` is set); then links for sync.
    void finishSetup(int32_t mode) override;
    void startRunning() override;
    void stopRunning() override;
    void prepareForDestruction() override;

    // Writes the whole state message into `stream`; true when anything went
    // out as a change. `newBaseline` null selects full mode.
    bool buildStateMessage(BitStream& stream, StateBaseline* newBaseline, const uint8_t* oldBaselineData,
                           int32_t oldBaselineSize, uint8_t messageId);
    void applyStateMessage(BitStream& stream, const StateMessageInfo& info, uint8_t messageId) override;
    void sendState(const SystemAddress& target, bool exceptTarget) override;
    void prefetchSendState() const override;

    void ensureViewId();
    void setViewId(const NetworkViewId& id);
    // Values above 31 (negative ones too) are reported and change nothing.
    void setGroup(int32_t group);
    void setSyncMode(int32_t mode) { syncMode_ = mode; }
    ReflectedObject* getObserved() const;
    void setObserved(const ReflectedObject* object);
    ObservedKind observedKind() const;

    void setScope(uint32_t slot, bool inScope) override;
    // False, reported, for a player id no record has or a player without a slot.
    bool setScopeForPlayer(int32_t playerId, bool inScope);
    void setInitialStateSent(uint32_t slot, bool value) override;
    void resetNetworkState() override;
    int32_t viewInstanceId() const override { return getInstanceId(); }
    int32_t viewEntityInstanceId() const override;

    // Remote calls by method name on the peers the mode selects (target in
    // the low two bits, bit 2 buffered), or on one player's copy; the
    // arguments are a script object array (null for none). Defined with the
    // remote calls (net/calls/).
    void sendRpc(const char* name, int32_t mode, ScriptArray* arguments);
    void sendRpcToPlayer(const char* name, int32_t playerId, ScriptArray* arguments);

    void linkForSync();
    void unlinkFromSync();
    void unlinkAll();
    // An observed object that is gone becomes the entity's transform (none without one).
    void ensureObserved();

    const DynamicBitset& scopeBits() const { return inScope_; }
    const DynamicBitset& initialStateBits() const { return initialStateSent_; }
    const StateBaseline& sentBaseline() const { return sentBaseline_; }
    const StateBaseline& receivedBaseline() const { return receivedBaseline_; }
    bool initialStateReceived() const { return initialStateReceived_ != 0; }

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;

private:
    template <typename Kind>
    void transferFields(Kind& kind);
    NetSessionManager* manager() const;
    ObservedKind classify(ReflectedObject* object) const;
    // The observed object and its kind. Resolved and classified again only
    // when the observed id changed, an object left the registry or a service
    // slot changed since the last answer; a missing object is never kept.
    ReflectedObject* resolveObserved(ObservedKind& kind) const;
    // Transfers the observed kind's state in the writer's direction; when
    // reading, applies it only when the writer read the whole state.
    void transferState(DeltaWriter& writer, ObservedKind kind, ReflectedObject* object, const StateMessageInfo& info);
    void sendTo(const BitStream& message, const std::vector<uint32_t>& players, PacketReliability reliability);
    // The players a send gives an update and the full state (updateList_, fullList_).
    void chooseSendLists(const std::vector<NetSessionManager::SendTarget>& targets, const SystemAddress& target,
                         bool exceptTarget, bool client);

    // What the send lists were chosen for. While all of it holds and the
    // last choice changed no scope or initial-state bit, a send reuses them
    // (every selected player then gets updates and none the full state).
    struct SendListKey {
        const NetSessionManager* session = nullptr;
        uint32_t targetsVersion = 0;
        SystemAddress target;
        bool exceptTarget = false;
        bool client = false;
        int32_t group = 0;
        bool operator==(const SendListKey&) const = default;
    };
    struct ObservedLookup {
        int32_t instanceId = 0;
        uint32_t unregistrations = 0;
        const void* physics = nullptr;
        const void* animation = nullptr;
        ReflectedObject* object = nullptr;  // null: nothing kept
        ObservedKind kind = ObservedKind::none;
    };

    // What every send reads comes first and together.
    ObjectReference observed_;
    mutable ObservedLookup observedLookup_;
    SendListKey sendListKey_;
    bool sendListsValid_ = false;
    // The last buildStateMessage wrote a whole message (changed or not).
    bool messageWritten_ = false;
    uint8_t initialStateReceived_ = 0;
    std::vector<uint32_t> updateList_;
    std::vector<uint32_t> fullList_;
    StateBaseline sentBaseline_;
    // Reused by every send and receive.
    StateBaseline scratchBaseline_;
    StateBaseline receivedBaseline_;
    DynamicBitset initialStateSent_;
    DynamicBitset inScope_;
};

void registerNetSyncComponentClass();

}  // namespace engine::net
