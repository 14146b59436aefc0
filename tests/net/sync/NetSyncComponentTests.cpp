// The sync component: its state message bits for each kind in both modes,
// applying received states (whole, cut short, out of order), its setters, and
// the session manager's view lists.

#include "net/sync/NetSyncComponent.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "net/state/StateBaseline.h"
#include "net/sync/SyncTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using net::BitStream;
using net::NetSyncComponent;
using net::NetworkViewId;
using net::StateBaseline;
using net::StateMessageInfo;

// makeScene takes only the number, so the level prefix is set afterwards.
NetworkViewId sceneId(int32_t prefix, int32_t number) {
    NetworkViewId id = NetworkViewId::makeScene(number);
    id.setLevelPrefix(prefix);
    return id;
}

// Scene id 15/1023 has the 16-bit compact form 0011111111111111.
const NetworkViewId kViewId = sceneId(15, 1023);
constexpr const char* kViewIdBits = "0011111111111111";
// 27, 64 bits of time, the message id and the view id.
constexpr uint32_t kHeaderBits = 8 + 64 + 8 + 16;

// The header's bits as the sender must write them (the time copied from the stream).
std::string headerBits(const BitStream& stream, uint8_t messageId) {
    // The time differs from run to run, so its 64 bits are copied from the stream under test,
    // starting after the eight bits of the 27. A comparison with this text therefore checks where
    // the time stands, not its value. The message id and the view id are written out from what the
    // test expects.
    Bits bits;
    bits.byte(27);
    bits.bits(bitsOf(stream, 8).substr(0, 64).c_str());
    bits.byte(messageId).bits(kViewIdBits);
    return bits.text();
}

// A received message's stream, standing past its view id as the manager leaves it.
struct Received {
    // Takes the first byteCount bytes only, which lets a test cut a message short. bytes is
    // declared before stream and so is initialised first, as the stream is built over its data.
    // The reads must follow the header's order: 27, time, message id, view id. A count below the
    // 12 header bytes would leave id or the view id unread.
    explicit Received(const BitStream& sent, uint32_t byteCount)
        : bytes(sent.GetData(), sent.GetData() + byteCount), stream(bytes.data(), byteCount, false) {
        stream.IgnoreBits(8);
        uint64_t time = 0;
        stream.Read(time);
        stream.Read(id);
        NetworkViewId read;
        read.read(stream);
    }
    std::vector<uint8_t> bytes;
    BitStream stream;
    uint8_t id = 0;
};

// The receiver is named by the caller, and the view id in the message is read past without being
// looked up. That is how a sender and a receiver with different ids can stand in one session.
void deliver(NetSyncComponent& receiver, const BitStream& sent) {
    Received message(sent, sent.GetNumberOfBytesUsed());
    receiver.applyStateMessage(message.stream, StateMessageInfo{}, message.id);
}

class SyncComponentTest : public SyncFixture {
protected:
    TransformComponent* placed(const char* name, Vector3 position, Quaternion rotation, Vector3 scale) {
        TransformComponent* transform = moving(name);
        transform->setLocalPositionRotationScale(position, rotation, scale);
        return transform;
    }
    TestRigidBody* rigidBody(TransformComponent* on) {
        auto* body = make<TestRigidBody>(gTestRigidBodyDescriptor);
        on->getEntity()->addComponentRaw(body);
        return body;
    }
    TestAnimation* animated(TransformComponent* on) {
        auto* component = make<TestAnimation>(gTestAnimationDescriptor);
        on->getEntity()->addComponentRaw(component);
        return component;
    }
};

// What each kind writes: the fields of the kind's table in order, in full
// mode (mode 2: values only) and in delta mode (mode 1) against an empty
// baseline (128) and then against the first message's baseline after a change (127).
TEST_F(SyncComponentTest, StateMessagesCarryEachKindsFieldsInOrder) {
    // One observed kind with the bits expected from three builds in a row. make returns the object
    // to observe on the given transform's entity, and change alters it between the first full
    // state and the update.
    struct Row {
        const char* name;
        // Makes the observed object; `change` alters it between the two messages.
        std::function<ReflectedObject*(TransformComponent*)> make;
        std::function<void(ReflectedObject*)> change;
        Bits fullMode;   // mode 2, 128
        Bits firstFull;  // mode 1, 128 against nothing
        Bits update;     // mode 1, 127 after the change
    };
    const float half = 0.5f;
    std::vector<Row> rows;
    // Ten values: three of position, four of rotation, three of scale. In full mode 0.0005 is
    // written as it is. In delta mode it is within the tolerance of the empty baseline's 0 and
    // goes out as unchanged. The change then moves only the first value (1 to 1.5) and the last (1
    // to 2), so the update carries two floats among eight unchanged marks.
    rows.push_back({"transform",
                    [](TransformComponent* t) { return t; },
                    [](ReflectedObject* o) {
                        auto* t = static_cast<TransformComponent*>(o);
                        t->setLocalPositionRotationScale(Vector3(1.5f, 0.0f, 0.0005f), Quaternion(0, 0, 0, 1),
                                                         Vector3(1, 1, 2));
                    },
                    Bits().real(1).real(0).real(0.0005f).real(0).real(0).real(0).real(1).real(1).real(1).real(1),
                    // position 1, 0, 0.0005 (within the tolerance of 0), identity rotation, unit scale
                    Bits().changed(1).same().same().same().same().same().changed(1).changed(1).changed(1).changed(1),
                    Bits().changed(1.5f).same().same().same().same().same().same().same().same().changed(2)});
    // Thirteen floats in the order of the state array. Against an empty baseline the five that are
    // not zero go out: 1, 2, 3, the 1 at index 6 and the 0.5 at index 10. The change sets index 8,
    // so the update holds one value, in ninth place.
    rows.push_back({"rigid body",
                    [this](TransformComponent* t) {
                        TestRigidBody* body = rigidBody(t);
                        const float state[13] = {1, 2, 3, 0, 0, 0, 1, 0, 0, 0, 0.5f, 0, 0};
                        std::memcpy(body->state, state, sizeof state);
                        return body;
                    },
                    [](ReflectedObject* o) { static_cast<TestRigidBody*>(o)->state[8] = 4.0f; },
                    Bits().real(1).real(2).real(3).real(0).real(0).real(0).real(1).real(0).real(0).real(0).real(half)
                        .real(0).real(0),
                    Bits().changed(1).changed(2).changed(3).same().same().same().changed(1).same().same().same()
                        .changed(half).same().same(),
                    Bits().same().same().same().same().same().same().same().same().changed(4).same().same().same()
                        .same()});
    // Each state is a flag bit followed by two floats. The flag has no changed mark before it and
    // is written in every message, while the floats follow the same rule as for the other kinds.
    // With two states the pattern repeats once.
    rows.push_back({"animation",
                    [this](TransformComponent* t) {
                        TestAnimation* a = animated(t);
                        a->states = {AnimationStateRecord{1, {}, 0.25f, 0.0f}, AnimationStateRecord{0, {}, 0.0f, 2.0f}};
                        return a;
                    },
                    // A flag alone changes: its bit goes out, no float does.
                    [](ReflectedObject* o) { static_cast<TestAnimation*>(o)->states[0].flag = 0; },
                    Bits().bit(1).real(0.25f).real(0).bit(0).real(0).real(2),
                    Bits().bit(1).changed(0.25f).same().bit(0).same().changed(2),
                    Bits().bit(0).same().same().bit(0).same().same()});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TransformComponent* transform = placed("sender", Vector3(1, 0, 0.0005f), Quaternion(0, 0, 0, 1), Vector3(1, 1, 1));
        ReflectedObject* observed = row.make(transform);
        // The view starts in mode 2, where no baseline is given or kept, and is switched to mode 1
        // below. The observed object is the same throughout, so the messages differ only by mode
        // and baseline.
        NetSyncComponent* sync = view(transform, observed, 2, kViewId);
        BitStream stream;
        // One stream serves all the builds of a row without being reset here. The comparisons take
        // the stream from its first bit, so they also require a build to start the stream over.
        EXPECT_TRUE(sync->buildStateMessage(stream, nullptr, nullptr, 0, 128));
        EXPECT_EQ(bitsOf(stream), headerBits(stream, 128) + row.fullMode.text()) << "full mode";

        sync->setSyncMode(1);
        StateBaseline first;
        // The previous baseline is null with size 0, which stands for nothing sent yet: values are
        // compared with zero.
        EXPECT_TRUE(sync->buildStateMessage(stream, &first, nullptr, 0, 128));
        EXPECT_EQ(bitsOf(stream), headerBits(stream, 128) + row.firstFull.text()) << "the first full state";

        StateBaseline unchanged;
        // False tells the caller there is nothing to send. The baseline is filled in all the same
        // and equals the one it was compared with.
        EXPECT_FALSE(sync->buildStateMessage(stream, &unchanged, first.data(), int32_t(first.size()), 127))
            << "nothing changed";
        EXPECT_EQ(unchanged, first);

        row.change(observed);
        StateBaseline second;
        // Built against the first message's baseline, so the update holds the difference from what
        // a receiver of that message has.
        EXPECT_TRUE(sync->buildStateMessage(stream, &second, first.data(), int32_t(first.size()), 127));
        EXPECT_EQ(bitsOf(stream), headerBits(stream, 127) + row.update.text()) << "the update";
    }
}

// A receiver applies each kind through its target and keeps the baseline equal to the sender's.
TEST_F(SyncComponentTest, AReceiverAppliesWholeStatesAndKeepsTheSendersBaseline) {
    TransformComponent* from = placed("sender", Vector3(1, 2, 3), Quaternion(0, 0, 0, 1), Vector3(1, 1, 1));
    TransformComponent* to = placed("receiver", Vector3(0, 0, 0), Quaternion(0, 0, 0, 1), Vector3(1, 1, 1));
    NetSyncComponent* sender = view(from, from, 1, kViewId);
    // The two views need different ids because they are in the same session, although deliver does
    // not use the id to choose.
    NetSyncComponent* receiver = view(to, to, 1, sceneId(15, 1022));
    BitStream stream;
    StateBaseline sent;
    sender->buildStateMessage(stream, &sent, nullptr, 0, 128);
    deliver(*receiver, stream);
    EXPECT_TRUE(receiver->initialStateReceived());
    EXPECT_EQ(to->getLocalPosition(), Vector3(1, 2, 3));
    // The next update is built against sent but applied on top of the receiver's baseline. If the
    // two differed, a value marked unchanged would come out differently on each side.
    EXPECT_EQ(receiver->receivedBaseline(), sent);

    // Only y and the scale change. The receiver must take x 1 and z 3 from its baseline to arrive
    // at (1, 5, 3).
    from->setLocalPositionRotationScale(Vector3(1, 5, 3), Quaternion(0, 0, 0, 1), Vector3(2, 2, 2));
    StateBaseline next;
    ASSERT_TRUE(sender->buildStateMessage(stream, &next, sent.data(), int32_t(sent.size()), 127));
    deliver(*receiver, stream);
    EXPECT_EQ(to->getLocalPosition(), Vector3(1, 5, 3));
    EXPECT_EQ(to->getLocalScale(), Vector3(2, 2, 2));
    EXPECT_EQ(receiver->receivedBaseline(), next);

    // Rigid body and animation through their services.
    TestRigidBody* bodyFrom = rigidBody(from);
    TestRigidBody* bodyTo = rigidBody(to);
    // Thirteen different values from 0 to 3 in steps of 0.25, so a swapped or skipped field shows.
    // Floats hold these steps exactly, which allows the byte comparison below.
    for (int i = 0; i < 13; ++i) bodyFrom->state[i] = float(i) * 0.25f;
    NetSyncComponent* bodySender = view(from, bodyFrom, 2, sceneId(0, 7));
    NetSyncComponent* bodyReceiver = view(to, bodyTo, 2, sceneId(0, 8));
    // Sent as 127 with no full state before it, which mode 2 must accept.
    bodySender->buildStateMessage(stream, nullptr, nullptr, 0, 127);
    deliver(*bodyReceiver, stream);
    EXPECT_EQ(bodyTo->applied, 1) << "unreliable mode applies a 127 at once";
    EXPECT_EQ(std::memcmp(bodyTo->state, bodyFrom->state, sizeof bodyTo->state), 0);

    TestAnimation* animFrom = animated(from);
    TestAnimation* animTo = animated(to);
    animFrom->states = {AnimationStateRecord{1, {}, 0.5f, 1.5f}};
    // The receiver has one state of its own, as the sender does, with every value different from
    // the one to come.
    animTo->states = {AnimationStateRecord{0, {}, 0.0f, 0.0f}};
    NetSyncComponent* animSender = view(from, animFrom, 1, sceneId(0, 9));
    NetSyncComponent* animReceiver = view(to, animTo, 1, sceneId(0, 10));
    StateBaseline animBase;
    animSender->buildStateMessage(stream, &animBase, nullptr, 0, 128);
    deliver(*animReceiver, stream);
    // Stops the test if nothing was applied, since the checks after it read the applied state.
    ASSERT_EQ(animTo->applied, 1);
    EXPECT_EQ(animTo->states[0].flag, 1);
    EXPECT_EQ(animTo->states[0].first, 0.5f);
    EXPECT_EQ(animTo->states[0].second, 1.5f);
}

TEST_F(SyncComponentTest, WithoutAnAnimationServiceNothingIsTransferred) {
    TransformComponent* t = placed("a", Vector3(0, 0, 0), Quaternion(0, 0, 0, 1), Vector3(1, 1, 1));
    TestAnimation* a = animated(t);
    a->states = {AnimationStateRecord{1, {}, 0.5f, 1.5f}};
    NetSyncComponent* sync = view(t, a, 2, kViewId);
    // Taken away after the view was set up, so the object is still observed but there is no
    // service left to read its states.
    setAnimationService(nullptr);
    ReportCapture capture;
    BitStream stream;
    EXPECT_FALSE(sync->buildStateMessage(stream, nullptr, nullptr, 0, 128));
    // An upper bound, so the test does not settle whether the header is written before the service
    // is found missing.
    EXPECT_LE(stream.GetNumberOfBitsUsed(), kHeaderBits) << "no state bits";
}

// A message cut at any byte applies nothing and leaves the baseline as it was.
TEST_F(SyncComponentTest, AStateCutAtAnyByteChangesNothing) {
    // receivedFullFirst picks the starting point: a receiver that has nothing, or one that holds
    // the full state and is cut off in the middle of an update.
    struct Row {
        const char* name;
        uint8_t id;
        bool receivedFullFirst;
    };
    const Row rows[] = {{"a full state", 128, false}, {"an update", 127, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // 0.6 and 0.8 make a unit quaternion (0.36 + 0.64 = 1). Position, rotation and scale all
        // differ from the receiver's, so a partly applied state would show in position or scale.
        TransformComponent* from = placed("sender", Vector3(1, 2, 3), Quaternion(0, 0.6f, 0, 0.8f), Vector3(2, 2, 2));
        TransformComponent* to = placed("receiver", Vector3(9, 9, 9), Quaternion(0, 0, 0, 1), Vector3(1, 1, 1));
        NetSyncComponent* sender = view(from, from, 1, kViewId);
        NetSyncComponent* receiver = view(to, to, 1, sceneId(1, 1));
        BitStream stream;
        StateBaseline sent;
        sender->buildStateMessage(stream, &sent, nullptr, 0, 128);
        if (row.receivedFullFirst) {
            deliver(*receiver, stream);
            from->setLocalPositionRotationScale(Vector3(4, 5, 6), Quaternion(0, 0, 0, 1), Vector3(3, 3, 3));
            StateBaseline next;
            // From here the stream holds the update instead of the full state, so the loop below
            // cuts whichever message the row is about.
            ASSERT_TRUE(sender->buildStateMessage(stream, &next, sent.data(), int32_t(sent.size()), 127));
        }
        // Taken after the optional full state, so "nothing changed" means compared with what the
        // receiver held just before the first cut.
        const Vector3 before = to->getLocalPosition();
        const Vector3 scaleBefore = to->getLocalScale();
        const std::vector<uint8_t> baselineBefore = receiver->receivedBaseline().bytes();
        const uint32_t whole = stream.GetNumberOfBytesUsed();
        // Starts at 12 bytes (96 header bits), because Received has to read the message id and
        // view id, and stops one byte short of the whole. At the first cut the state is missing
        // altogether; at the last only its final byte is.
        for (uint32_t cut = kHeaderBits / 8; cut < whole; ++cut) {
            SCOPED_TRACE(cut);
            ReportCapture capture;
            // Made anew for each cut, as a stream that has been read no longer stands at the
            // state.
            Received message(stream, cut);
            receiver->applyStateMessage(message.stream, StateMessageInfo{}, message.id);
            EXPECT_EQ(to->getLocalPosition(), before);
            EXPECT_EQ(to->getLocalScale(), scaleBefore);
            EXPECT_EQ(receiver->receivedBaseline().bytes(), baselineBefore);
            // A cut full state must not count as received, or later updates would be applied to a
            // baseline that was never filled.
            EXPECT_EQ(receiver->initialStateReceived(), row.receivedFullFirst);
            EXPECT_TRUE(capture.contains("damaged")) << "reported";
        }
        // Run after all the failed cuts, on the same receiver, so it also shows that they left
        // nothing behind that blocks or distorts a good message.
        deliver(*receiver, stream);
        EXPECT_EQ(to->getLocalScale(), row.receivedFullFirst ? Vector3(3, 3, 3) : Vector3(2, 2, 2))
            << "the whole message still applies";
    }
}

// In delta mode a 127 holds differences from a full state, so without one it has nothing to build
// on. In mode 2 it holds the values themselves and can be applied alone.
TEST_F(SyncComponentTest, UpdatesBeforeTheFirstFullStateAreRefusedInDeltaModeOnly) {
    struct Row {
        int32_t mode;
        bool applied;
    };
    for (const Row& row : {Row{1, false}, Row{2, true}}) {
        SCOPED_TRACE(row.mode);
        TransformComponent* from = placed("sender", Vector3(1, 2, 3), Quaternion(0, 0, 0, 1), Vector3(1, 1, 1));
        TransformComponent* to = placed("receiver", Vector3(7, 7, 7), Quaternion(0, 0, 0, 1), Vector3(1, 1, 1));
        NetSyncComponent* sender = view(from, from, row.mode, kViewId);
        NetSyncComponent* receiver = view(to, to, row.mode, sceneId(1, 2));
        BitStream stream;
        StateBaseline baseline;
        // A baseline is handed over only in mode 1. The previous one is null in both modes, so the
        // bits are complete and a refusal comes from the message id, not from missing data.
        sender->buildStateMessage(stream, row.mode == 1 ? &baseline : nullptr, nullptr, 0, 127);
        ReportCapture capture;
        deliver(*receiver, stream);
        EXPECT_EQ(to->getLocalPosition() == Vector3(1, 2, 3), row.applied);
        EXPECT_EQ(capture.contains("before its full state"), !row.applied);
        // Also false after the accepted mode 2 update: applying a 127 does not count as having
        // received the initial state.
        EXPECT_FALSE(receiver->initialStateReceived());
    }
}

TEST_F(SyncComponentTest, GroupsOutsideZeroToThirtyOneAreRefused) {
    TransformComponent* t = moving("a");
    NetSyncComponent* sync = view(t, t, 1, kViewId);
    // 31 is the highest group allowed and differs from the default 0, so a refused call that fell
    // back to the default would be noticed.
    sync->setGroup(31);
    for (int32_t bad : {32, -1, 1000}) {
        ReportCapture capture;
        sync->setGroup(bad);
        EXPECT_EQ(sync->getGroup(), 31) << bad;
        EXPECT_EQ(capture.count(), 1u) << bad;
    }
}

TEST_F(SyncComponentTest, ADeletedObservedObjectOnAnEntityWithoutTransformSendsNothing) {
    // Built by hand rather than with moving, because the entity must have no transform that could
    // be observed instead.
    GameEntity* entity = make<GameEntity>(*GameEntity::staticDescriptor());
    entity->setActiveFlag(true);
    auto* body = make<TestRigidBody>(gTestRigidBodyDescriptor);
    entity->addComponentRaw(body);
    auto* sync = make<NetSyncComponent>(*NetSyncComponent::staticDescriptor());
    entity->addComponentRaw(sync);
    sync->setObserved(body);
    sync->setViewId(kViewId);
    destroyObjectIgnoringFiles(body);
    // With the body gone and no transform to fall back on, the stale reference has to end up null
    // instead of pointing at the destroyed object.
    sync->ensureObserved();
    EXPECT_EQ(sync->getObserved(), nullptr);
    EXPECT_EQ(sync->observedKind(), net::ObservedKind::none);
    BitStream stream;
    // With kind none there is no state to write, so the caller is told not to send.
    EXPECT_FALSE(sync->buildStateMessage(stream, nullptr, nullptr, 0, 128));

    // With a transform on the entity, the transform is observed.
    TransformComponent* t = moving("b");
    auto* other = make<NetSyncComponent>(*NetSyncComponent::staticDescriptor());
    t->getEntity()->addComponentRaw(other);
    other->ensureObserved();
    EXPECT_EQ(other->getObserved(), t);
}

// The observed object's kind is asked again whenever what it depends on
// changed since the last answer: the observed id, a service slot, an object
// leaving the registry.
TEST_F(SyncComponentTest, TheObservedKindFollowsEveryChangeSinceTheLastAnswer) {
    // The entity has no transform, so when the body is destroyed at the end there is nothing else
    // to observe. The transform used in between belongs to another entity.
    GameEntity* entity = make<GameEntity>(*GameEntity::staticDescriptor());
    entity->setActiveFlag(true);
    auto* body = make<TestRigidBody>(gTestRigidBodyDescriptor);
    entity->addComponentRaw(body);
    auto* sync = make<NetSyncComponent>(*NetSyncComponent::staticDescriptor());
    entity->addComponentRaw(sync);
    sync->setObserved(body);
    sync->setViewId(kViewId);
    EXPECT_EQ(sync->observedKind(), net::ObservedKind::rigidBody);
    // Only the service slot changes here; the component itself is not touched. An answer
    // remembered from the line before must not be given again.
    setPhysicsModuleInterface(nullptr);
    EXPECT_EQ(sync->observedKind(), net::ObservedKind::unsupported) << "the physics service went away";
    BitStream stream;
    EXPECT_FALSE(sync->buildStateMessage(stream, nullptr, nullptr, 0, 128));
    // Put back to the fixture's own service, since the rigid body is observed again further down.
    setPhysicsModuleInterface(&physics);
    EXPECT_EQ(sync->observedKind(), net::ObservedKind::rigidBody);
    TransformComponent* t = moving("c");
    sync->setObserved(t);
    EXPECT_EQ(sync->observedKind(), net::ObservedKind::transform) << "another object is observed";
    EXPECT_TRUE(sync->buildStateMessage(stream, nullptr, nullptr, 0, 128));
    sync->setObserved(body);
    EXPECT_EQ(sync->observedKind(), net::ObservedKind::rigidBody);
    // No setter and no ensureObserved follows the destruction, so observedKind has to notice by
    // itself that the object has left the registry.
    destroyObjectIgnoringFiles(body);
    EXPECT_EQ(sync->observedKind(), net::ObservedKind::none) << "the observed object is gone";
    EXPECT_FALSE(sync->buildStateMessage(stream, nullptr, nullptr, 0, 128));
}

// Scope and initial-state bits per slot.
TEST_F(SyncComponentTest, ScopeAndInitialStateBitsGrowAndClear) {
    TransformComponent* t = moving("a");
    NetSyncComponent* sync = view(t, t, 1, kViewId);
    // Slots count from 0, so setting slot 3 makes the set four bits long. Clearing it afterwards
    // changes the bit, and the new bits below it must start clear.
    sync->setScope(3, true);
    EXPECT_EQ(sync->scopeBits().size(), 4u);
    EXPECT_TRUE(sync->scopeBits().test(3));
    EXPECT_FALSE(sync->scopeBits().test(2)) << "grown bits are clear";
    sync->setScope(3, false);
    EXPECT_FALSE(sync->scopeBits().test(3));

    // Clearing a slot the set does not reach leaves the size at 0, since a missing bit already
    // reads as not sent. Setting the same slot grows the set to 6.
    sync->setInitialStateSent(5, false);
    EXPECT_EQ(sync->initialStateBits().size(), 0u) << "clearing beyond the set does not grow it";
    sync->setInitialStateSent(5, true);
    EXPECT_EQ(sync->initialStateBits().size(), 6u);
    EXPECT_TRUE(sync->initialStateBits().test(5));
    // Drops the initial-state bits altogether, so the size goes back to 0 instead of the bits
    // merely being cleared.
    sync->resetNetworkState();
    EXPECT_EQ(sync->initialStateBits().size(), 0u);
    EXPECT_FALSE(sync->hasOwner());

    ReportCapture capture;
    // Unlike setScope, this checks that the player exists: for slot 4, which no one holds, it
    // reports once and returns false.
    EXPECT_FALSE(sync->setScopeForPlayer(4, true)) << "no such player";
    EXPECT_EQ(capture.count(), 1u);
}

// The manager's view lists: the index by id keeps the first match, scene ids.
TEST_F(SyncComponentTest, TheManagerFindsViewsByIdAndHandsOutSceneIds) {
    TransformComponent* a = moving("a");
    TransformComponent* b = moving("b");
    TransformComponent* c = moving("c");
    // Mode 1 puts a view in the synchronised list and mode 0 in the other. Two views share scene
    // id 4 on purpose, to show which of them a lookup prefers.
    NetSyncComponent* synced = view(a, a, 1, sceneId(0, 4));
    NetSyncComponent* unsynced = view(b, b, 0, sceneId(0, 4));
    NetSyncComponent* other = view(c, c, 0, sceneId(0, 9));
    EXPECT_TRUE(session->syncedViews().contains(synced->syncNode()));
    EXPECT_TRUE(session->unsyncedViews().contains(unsynced->syncNode()));
    EXPECT_EQ(session->findView(sceneId(0, 4)), synced) << "the synchronised list first";
    EXPECT_EQ(session->findView(sceneId(0, 9)), other);
    other->setViewId(sceneId(0, 12));
    EXPECT_EQ(session->findView(sceneId(0, 12)), other) << "an id change reaches the index";
    {
        // The capture has its own scope, so its count covers just this lookup of the id that was
        // given up. An unknown id is reported once and gives null.
        ReportCapture capture;
        EXPECT_EQ(session->findView(sceneId(0, 9)), nullptr);
        EXPECT_EQ(capture.count(), 1u);
    }
    // Once the preferred view is unlinked, the same id must lead to the other holder, so the index
    // cannot go on answering with the view it found before.
    synced->unlinkFromSync();
    EXPECT_EQ(session->findView(sceneId(0, 4)), unsynced);
    // One past the highest scene number in use, which is the 12 set above. The gaps between 4 and
    // 12 are not filled.
    EXPECT_EQ(session->nextSceneViewId(), sceneId(0, 13));

    // A wanted id another view has, or no scene id, gets the next one.
    ReportCapture capture;
    // Four requests for one view. Number 4 belongs to another view, an allocated id is not a scene
    // id, and number 0 stands for no id, so these three get 13. Its own 12 is no conflict and is
    // returned as it is.
    EXPECT_EQ(session->registerSceneViewId(*other, sceneId(0, 4)), sceneId(0, 13));
    EXPECT_EQ(session->registerSceneViewId(*other, sceneId(0, 12)), sceneId(0, 12)) << "its own id stays";
    EXPECT_EQ(session->registerSceneViewId(*other, NetworkViewId::makeAllocated(3)), sceneId(0, 13));
    EXPECT_EQ(session->registerSceneViewId(*other, sceneId(0, 0)), sceneId(0, 13));
    destroyObjectIgnoringFiles(other);
    EXPECT_EQ(session->allViews().contains(unsynced->viewNode()), true);
    // With the 12 gone the highest number left is 4, so the next id drops back to 5. A number can
    // therefore be handed out again after its view is destroyed.
    EXPECT_EQ(session->nextSceneViewId(), sceneId(0, 5)) << "a destroyed view leaves the lists";
}

}  // namespace
}  // namespace engine::test
