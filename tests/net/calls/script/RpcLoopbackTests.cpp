// Remote calls between a server and two clients over loopback peers in one
// process, each peer with its own copy of a networked entity whose fixture
// script logs which copy ran a call: who runs a call of each target, the call
// for one player passed on by the server, buffered calls reaching a player
// who joins later, and a payload that ends after its mode.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CallProbe.h"
#include "CallTestSupport.h"
#include "ScriptManagerTestSupport.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "net/ScriptNetworking.h"
#include "net/calls/NetInstantiate.h"
#include "net/calls/RemoteCalls.h"
#include "net/peer/BitStream.h"
#include "net/peer/Peer.h"
#include "net/session/NetSessionManager.h"
#include "net/sync/NetSyncComponent.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "script/bindings/NetworkingSlot.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using namespace engine::test::calls;

using namespace engine::net;

// The lambda runs while this file's globals are initialised, before any test body; the constant
// only carries that side effect.
const bool kSyncClassAdded = [] {
    addClassRegistrationFunction(&net::registerNetSyncComponentClass);
    // The scripts' services find the session manager in its slot by its class.
    addClassRegistrationFunction(&net::registerNetSessionManagerClass);
    return true;
}();

ScriptMethodRef fixture(const char* className, const char* name) { return probeFixture(className, name); }
ScriptArray* args(const char* kind) { return probeArguments(kind); }

// The log's entries, sorted: the order of arrival between peers is not fixed.
std::vector<std::string> takeEntries(bool sorted = true) {
    // Take answers the whole log as one string with ';' between entries. The tests count on it
    // emptying the log as well: after a call for all from A, the first reading gives "A hit 7" and
    // the next one only what ran since.
    ScriptCall call(fixture("Probe", "Take"));
    ScriptObject* exception = nullptr;
    ScriptObject* text = call.invoke(&exception);
    std::vector<std::string> entries;
    // No text counts as an empty log.
    if (text == nullptr) return entries;
    std::stringstream all(convertScriptStringToUtf8(reinterpret_cast<ScriptString*>(text)).c_str());
    std::string entry;
    // Splits at each ';' and drops empty pieces, so a separator at the end or two in a row add no
    // entry.
    while (std::getline(all, entry, ';'))
        if (!entry.empty()) entries.push_back(entry);
    // Plain byte order puts capitals before small letters, which is why the expected lists name
    // "A" and "B" ahead of "server".
    if (sorted) std::sort(entries.begin(), entries.end());
    return entries;
}

// One peer's copy of the networked entity. Both pointers are borrowed: each test destroys the
// entity itself, and `sync` is a component of it, so neither is used after that.
struct Copy {
    GameEntity* entity = nullptr;
    NetSyncComponent* sync = nullptr;
};

// Builds one peer's copy: an entity with the fixture script and a sync component, known to
// `manager` under `id`. Calling it with the same id for several managers makes the copies
// counterparts, so a call sent from one finds the others.
Copy networkedCopy(NetSessionManager& manager, const char* tag, const NetworkViewId& id) {
    Copy made;
    // The typed null pointer ends the list of class names.
    made.entity = createEntityWithFlags(tag, true, 0, "TransformComponent", "ScriptComponent", "NetSyncComponent",
                                        static_cast<const char*>(nullptr));
    auto* script = static_cast<ScriptComponent*>(made.entity->queryComponent(*ScriptComponent::staticDescriptor()));
    made.sync = static_cast<NetSyncComponent*>(made.entity->queryComponent(*NetSyncComponent::staticDescriptor()));
    EXPECT_TRUE(script->setScriptClass(findScriptClassByName("Game.dll", "CallFixtures", "Caller"), nullptr));
    // All peers share one process and one log, so the tag is the only thing that tells the copies
    // apart: tag "A" makes the entry "A hit 7". This has to follow setScriptClass, because the tag
    // is stored through the script instance.
    ScriptCall call(fixture("Caller", "SetTag"));
    call.addObjectArg(script->scriptInstance());
    call.addStringArg(tag);
    ScriptObject* exception = nullptr;
    call.invoke(&exception);
    made.sync->setSyncMode(0);
    // The view is linked to the manager passed in. Several managers live side by side here, and
    // each must know only its own copy under the id.
    manager.linkView(*made.sync);
    made.sync->linkForSync();
    made.sync->setViewId(id);
    return made;
}

class RpcLoopbackTest : public ScriptManagerTest {
protected:
    void SetUp() override {
        ScriptManagerTest::SetUp();
        // Static, so the internal call is added once per process, however many tests run on this
        // fixture or on the one derived from it.
        static bool registered = false;
        if (!registered) {
            scriptApi().addInternalCall("CallFixtures.Probe::InfoText", reinterpret_cast<const void*>(&probeInfoText));
            registered = true;
        }
        installRemoteCalls();
        for (const char* name : {"Hit", "HitInfo", "TakeNothing"}) registerRpcName(name);
        // Throws away whatever an earlier test left in the log, so that a test's first reading
        // holds only its own calls.
        takeEntries();
    }
};

using Entries = std::vector<std::string>;

// Sends the same call from different peers with different modes and reads the log twice per row,
// before and after packets move, which separates the local run from the remote ones.
TEST_F(RpcLoopbackTest, EachTargetRunsOnItsPeersAndACallForAllRunsOnTheCallerFirst) {
    ReportCapture quiet;
    NetSessionManager server(shortSettings()), a(shortSettings()), b(shortSettings());
    ASSERT_EQ(server.initializeServer(8, 0, false), 0);
    ASSERT_TRUE(join(server, a, 1));
    ASSERT_TRUE(join(server, b, 2));
    // The id comes from A's allocation, which makes A the owner of the view; the server and B take
    // the same id for their copies.
    const NetworkViewId id = a.viewIds().allocate();
    Copy onServer = networkedCopy(server, "server", id);
    Copy onA = networkedCopy(a, "A", id);
    Copy onB = networkedCopy(b, "B", id);
    const std::vector<NetSessionManager*> all{&server, &a, &b};

    struct Row {
        const char* name;
        Copy* caller;
        int32_t mode;
        Entries atOnce;  // ran before any packet moved
        Entries later;
    };
    // The modes in use are 0 for the server, 1 for the others and 2 for all; adding 4 also buffers
    // the call, so 6 = 4 + 2 is a buffered call for all. The entries in each list stand in sorted
    // order, because takeEntries sorts the log before the comparison.
    Row rows[] = {
        {"A, all", &onA, 2, {"A hit 7"}, {"B hit 7", "server hit 7"}},
        {"A, others", &onA, 1, {}, {"B hit 7", "server hit 7"}},
        {"A, server", &onA, 0, {}, {"server hit 7"}},
        {"server, all", &onServer, 2, {"server hit 7"}, {"A hit 7", "B hit 7"}},
        {"server, others", &onServer, 1, {}, {"A hit 7", "B hit 7"}},
        {"server, server: runs there only", &onServer, 0, {"server hit 7"}, {}},
        {"B, all and buffered", &onB, 6, {"B hit 7"}, {"A hit 7", "server hit 7"}},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.caller->sync->sendRpc("Hit", row.mode, args("int"));
        // Nothing has been pumped yet, so an entry found here was logged inside sendRpc itself.
        // For "A, all" that is "A hit 7"; for "A, others" the log must still be empty.
        EXPECT_EQ(takeEntries(), row.atOnce);
        settle(all);
        // Since the first reading emptied the log, a caller that ran its own call a second time,
        // or a peer that got it twice, would show up here as an extra entry.
        EXPECT_EQ(takeEntries(), row.later) << "each peer once";
    }
    destroyEntityHierarchy(onServer.entity);
    destroyEntityHierarchy(onA.entity);
    destroyEntityHierarchy(onB.entity);
    disconnectAll({&a, &b, &server});
}

// Follows one call along its two hops, first by capturing what A sends, then by capturing what the
// server passes on, and at last lets it through to see who runs it.
TEST_F(RpcLoopbackTest, ACallForOnePlayerGoesThroughTheServerWithTheRelayFlagAndReachesOnlyThatPlayer) {
    ReportCapture quiet;
    NetSessionManager server(shortSettings()), a(shortSettings()), b(shortSettings());
    ASSERT_EQ(server.initializeServer(8, 0, false), 0);
    ASSERT_TRUE(join(server, a, 1));
    ASSERT_TRUE(join(server, b, 2));
    const NetworkViewId id = a.viewIds().allocate();
    Copy onServer = networkedCopy(server, "server", id);
    Copy onA = networkedCopy(a, "A", id);
    Copy onB = networkedCopy(b, "B", id);
    const std::vector<NetSessionManager*> all{&server, &a, &b};

    // What A sends: to the server, relay flag 1 and B's id.
    std::vector<RpcSendRecord> fromA;
    // While a capture is set, calls are recorded instead of delivered. The check further down
    // relies on this: it expects exactly one "B hit 7" although the call is sent three times.
    a.captureRpcSends(&fromA);
    onA.sync->sendRpcToPlayer("Hit", b.getOwnPlayerId(), args("int"));
    a.captureRpcSends(nullptr);
    ASSERT_EQ(fromA.size(), 1u);
    EXPECT_EQ(fromA[0].target, a.getServerAddress());
    BitStream sent(fromA[0].payload.data(), uint32_t(fromA[0].payload.size()), false);
    NetworkViewId readId;
    uint64_t mode = 0;
    bool relay = false;
    int32_t target = -1, value = 0;
    // The fields have to be read in the order they were written: view id, three bits of mode,
    // relay flag, the target player, then the argument. Three bits hold 0 to 7, enough for the
    // largest mode used here, 6. The chain stops at the first read that fails.
    ASSERT_TRUE(readId.read(sent) && sent.readBitsOfWord(3, &mode) && sent.Read(relay) && sent.Read(target) &&
                sent.Read(value));
    EXPECT_EQ(readId, id);
    EXPECT_EQ(mode, 3u);
    EXPECT_TRUE(relay);
    EXPECT_EQ(target, b.getOwnPlayerId());
    EXPECT_EQ(value, 7);
    // The read offset now stands behind the argument, so equality means that the payload carries
    // nothing after it.
    EXPECT_EQ(fromA[0].payloadBits, sent.GetReadOffset());

    // What the server passes on: to B, relay flag 0, the same view id.
    std::vector<RpcSendRecord> fromServer;
    server.captureRpcSends(&fromServer);
    // Sent again, because the first one ended in A's capture and did not reach the server.
    onA.sync->sendRpcToPlayer("Hit", b.getOwnPlayerId(), args("int"));
    ASSERT_TRUE(pumpUntil(all, [&] { return !fromServer.empty(); }));
    server.captureRpcSends(nullptr);
    EXPECT_EQ(fromServer[0].target, server.getPlayerAddress(b.getOwnPlayerId()));
    BitStream passed(fromServer[0].payload.data(), uint32_t(fromServer[0].payload.size()), false);
    // With the relay flag off no target player follows, so the argument comes directly after the
    // flag. Reading a target here would take the value 7 for the player id.
    ASSERT_TRUE(readId.read(passed) && passed.readBitsOfWord(3, &mode) && passed.Read(relay) && passed.Read(value));
    EXPECT_EQ(readId, id);
    EXPECT_EQ(mode, 3u);
    EXPECT_FALSE(relay);
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(takeEntries().empty()) << "the relaying server does not run it";

    // Sent for real, only B runs it; to the server directly (a known record) only the server.
    onA.sync->sendRpcToPlayer("Hit", b.getOwnPlayerId(), args("int"));
    settle(all);
    EXPECT_EQ(takeEntries(), (Entries{"B hit 7"}));
    // Player 0 is the server. The call ends there and is not passed on, so B logs nothing.
    onA.sync->sendRpcToPlayer("Hit", 0, args("int"));
    settle(all);
    EXPECT_EQ(takeEntries(), (Entries{"server hit 7"}));

    // A payload that ends right after its mode is for its receiver.
    receiveCallEndingAfterItsMode(b, id);
    // No settle comes before this reading: the call ran on B inside the helper, without a packet
    // moving.
    EXPECT_EQ(takeEntries(), (Entries{"nothing"}));
    destroyEntityHierarchy(onServer.entity);
    destroyEntityHierarchy(onA.entity);
    destroyEntityHierarchy(onB.entity);
    disconnectAll({&a, &b, &server});
}

// Covers the buffer from filling to clearing: which calls are kept, in what order a late player
// gets them and whom that player sees as the sender.
TEST_F(RpcLoopbackTest, BufferedCallsRunOnALateJoinerAndTheMessageInfoNamesTheSender) {
    ReportCapture quiet;
    NetSessionManager server(shortSettings()), a(shortSettings()), c(shortSettings());
    ASSERT_EQ(server.initializeServer(8, 0, false), 0);
    ASSERT_TRUE(join(server, a, 1));
    const NetworkViewId id = a.viewIds().allocate();
    Copy onServer = networkedCopy(server, "server", id);
    Copy onA = networkedCopy(a, "A", id);
    // C's copy is made before C joins. The buffered calls are replayed on joining and need a view
    // with this id to run on.
    Copy onC = networkedCopy(c, "C", id);
    // The first two modes include the buffering 4 (6 = 4 + 2 and 5 = 4 + 1), the third does not.
    // The buffer therefore holds two of the three calls.
    onA.sync->sendRpc("Hit", 6, args("int"));
    onA.sync->sendRpc("HitInfo", 5, args("none"));
    onA.sync->sendRpc("Hit", 2, args("int"));
    settle({&server, &a});
    // Drops what the server and A have logged so far, so that the reading after C joins shows the
    // replay alone.
    takeEntries();
    ASSERT_EQ(server.bufferedRpcs().size(), 2u);

    ASSERT_TRUE(join(server, c, 2));
    settle({&server, &a, &c});
    // Read unsorted, since the order is what is tested; with one sender and one receiver it is
    // fixed. In "info 0" the 0 is the sender's player id: C sees the server there, although A made
    // the call. The text after it is the view id.
    EXPECT_EQ(takeEntries(false), (Entries{"C hit 7", "C info 0 " + std::string(id.toString().c_str())}))
        << "in the order buffered; the replay comes from the server";

    // Removing the buffer: the next player gets nothing.
    server.removeRpcs(-1, NetworkViewId{}, -1);
    // The two -1 and the zero id narrow nothing down, so both kept calls go, whatever their sender
    // or view.
    EXPECT_TRUE(server.bufferedRpcs().empty());
    destroyEntityHierarchy(onServer.entity);
    destroyEntityHierarchy(onA.entity);
    destroyEntityHierarchy(onC.entity);
    disconnectAll({&a, &c, &server});
}


// The copies of a prefab by the id of their first sync component: each
// copy's entity and its two ids.
struct CopyOnPeer {
    GameEntity* entity;
    std::vector<NetworkViewId> ids;
};
// Looks through the sync components of the whole process, and so finds the copies of all peers at
// once: the size of the result is the number of peers that have the object. The prefab lives in
// the same process and is left out. The result is a finished list, which lets callers destroy the
// entities while they walk it.
std::vector<CopyOnPeer> copiesWithFirstId(const NetworkViewId& first, const GameEntity* prefab) {
    DynamicArray<ReflectedObject*> syncs(kMemDefault);
    collectObjectsOfType(NetSyncComponent::staticDescriptor(), syncs, true);
    std::vector<CopyOnPeer> copies;
    for (ReflectedObject* object : syncs) {
        auto* sync = static_cast<NetSyncComponent*>(object);
        if (sync->getViewId() != first || sync->getEntity() == prefab) continue;
        CopyOnPeer copy{sync->getEntity(), {}};
        // Goes by component index, so the ids stand in component order and the lists of two peers
        // can be compared as they are.
        for (int32_t i = 0; i < copy.entity->componentCount(); ++i) {
            EntityComponent* component = copy.entity->componentAt(i);
            if (component->isDerivedFrom(*NetSyncComponent::staticDescriptor()))
                copy.ids.push_back(static_cast<NetSyncComponent*>(component)->getViewId());
        }
        copies.push_back(copy);
    }
    return copies;
}

// Adds two live entities that serve as prefabs for all managers: one with two sync components, so
// that each copy needs two ids, and one with none, whose copies need no id.
class InstantiateTest : public RpcLoopbackTest {
protected:
    void SetUp() override {
        RpcLoopbackTest::SetUp();
        prefab = createEntityWithFlags("Prefab", true, 0, "TransformComponent", "ScriptComponent", "NetSyncComponent",
                                       "NetSyncComponent", static_cast<const char*>(nullptr));
        auto* script = static_cast<ScriptComponent*>(prefab->queryComponent(*ScriptComponent::staticDescriptor()));
        EXPECT_TRUE(script->setScriptClass(findScriptClassByName("Game.dll", "CallFixtures", "Caller"), nullptr));
        plain = createEntityWithFlags("Plain", true, 0, "TransformComponent", static_cast<const char*>(nullptr));
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the prefabs go first, while what the base fixture set up still
        // stands.
        destroyEntityHierarchy(prefab);
        destroyEntityHierarchy(plain);
        RpcLoopbackTest::TearDown();
    }
    // Gives a manager both prefabs under their asset ids, held by instance id. The map is edited
    // directly, so the lookup has to be rebuilt after each change; the test that erases an asset
    // does the same.
    void registerPrefabs(NetSessionManager& manager) {
        manager.assetPrefabs()[kPrefabAsset] = ObjectReference{prefab->getInstanceId()};
        manager.assetPrefabs()[kPlainAsset] = ObjectReference{plain->getInstanceId()};
        manager.rebuildPrefabLookup();
    }
    static constexpr AssetId kPrefabAsset{{1, 2, 3, 4}};
    static constexpr AssetId kPlainAsset{{5, 6, 7, 8}};
    GameEntity* prefab = nullptr;
    GameEntity* plain = nullptr;
};

// A instantiates, the server and B follow, and C joins afterwards and is served from the buffer.
// The second half repeats this through a component and then with a prefab that has no sync
// components.
TEST_F(InstantiateTest, APrefabAppearsOnEveryPeerWithTheSameIdsAndPoseLateJoinersIncluded) {
    ReportCapture quiet;
    NetSessionManager server(shortSettings()), a(shortSettings()), b(shortSettings()), c(shortSettings());
    for (NetSessionManager* m : {&server, &a, &b, &c}) registerPrefabs(*m);
    ASSERT_EQ(server.initializeServer(8, 0, false), 0);
    ASSERT_TRUE(join(server, a, 1));
    ASSERT_TRUE(join(server, b, 2));
    const Vector3 position(1, 2, 3);
    // Of unit length, as a rotation has to be: 0.6 squared plus 0.8 squared is 0.36 + 0.64 = 1.
    const Quaternion rotation(0, 0, 0.6f, 0.8f);
    // Returns A's own copy at once, with its ids already set; the other peers create theirs when
    // the message arrives.
    ReflectedObject* local = instantiate(a, prefab, position, rotation, 0);
    ASSERT_NE(local, nullptr);
    ASSERT_TRUE(local->isDerivedFrom(*GameEntity::staticDescriptor()));
    auto* copy = static_cast<GameEntity*>(local);
    std::vector<CopyOnPeer> mine = copiesWithFirstId(
        static_cast<NetSyncComponent*>(copy->queryComponent(*NetSyncComponent::staticDescriptor()))->getViewId(),
        prefab);
    // Nothing has been pumped, so A's copy is the only one so far. Its two sync components must
    // have two different ids, both owned by A.
    ASSERT_EQ(mine.size(), 1u);
    ASSERT_EQ(mine[0].ids.size(), 2u);
    EXPECT_NE(mine[0].ids[0], mine[0].ids[1]);
    EXPECT_EQ(a.viewIdOwner(mine[0].ids[0]), a.getOwnPlayerId());
    EXPECT_EQ(a.viewIdOwner(mine[0].ids[1]), a.getOwnPlayerId());
    const std::vector<NetworkViewId> ids = mine[0].ids;

    settle({&server, &a, &b});
    ASSERT_EQ(server.bufferedRpcs().size(), 1u) << "kept for later players";
    EXPECT_EQ(server.bufferedRpcs()[0].senderPlayerId, a.getOwnPlayerId());
    // The call creates views and is not addressed to an existing one, so it is stored under the
    // zero id.
    EXPECT_TRUE(server.bufferedRpcs()[0].viewId.isZero());
    ASSERT_TRUE(join(server, c, 3));
    settle({&server, &a, &b, &c});
    const std::vector<CopyOnPeer> copies = copiesWithFirstId(ids[0], prefab);
    EXPECT_EQ(copies.size(), 4u) << "A, the server, B and the late joiner C";
    for (const CopyOnPeer& each : copies) {
        EXPECT_EQ(each.ids, ids);
        EXPECT_EQ(each.entity->getTransform()->getWorldPosition(), position);
    }
    // Each copy's script is told, on the copy's own instance.
    size_t unscripted = 0;
    for (const std::string& message : quiet.messages())
        unscripted += message.find("has no instance") != std::string::npos;
    EXPECT_EQ(unscripted, 0u);
    size_t told = 0;
    for (const std::string& entry : takeEntries()) told += entry.find(" instantiated ") != std::string::npos;
    EXPECT_EQ(told, 4u);

    for (const CopyOnPeer& each : copies) destroyEntityHierarchy(each.entity);

    // Through a component: the copy's component of the same index.
    const int32_t index = prefab->indexOfComponent(prefab->queryComponent(*NetSyncComponent::staticDescriptor()));
    // Given a component, instantiate copies the whole entity and returns the counterpart in the
    // copy, so the result has to sit at the index of the one passed in.
    ReflectedObject* component = instantiate(a, prefab->componentAt(index), position, rotation, 0);
    ASSERT_NE(component, nullptr);
    ASSERT_TRUE(component->isDerivedFrom(*NetSyncComponent::staticDescriptor()));
    auto* owner = static_cast<EntityComponent*>(component)->getEntity();
    EXPECT_EQ(owner->indexOfComponent(static_cast<EntityComponent*>(component)), index);
    settle({&server, &a, &b, &c});
    for (const CopyOnPeer& each :
         copiesWithFirstId(static_cast<NetSyncComponent*>(component)->getViewId(), prefab))
        destroyEntityHierarchy(each.entity);

    // Without sync components: no ids, and the server keeps the call under the zero id.
    server.removeRpcs(-1, NetworkViewId{}, -1);
    // The buffer was emptied just before, so the single entry found below is this call.
    ReflectedObject* bare = instantiate(server, plain, position, rotation, 0);
    ASSERT_NE(bare, nullptr);
    ASSERT_EQ(server.bufferedRpcs().size(), 1u);
    EXPECT_TRUE(server.bufferedRpcs()[0].viewId.isZero());
    // A reference to the kept payload itself, not a copy. Reading moves its read position, so it
    // is set back to the start first.
    BitStream& message = *server.bufferedRpcs()[0].payload;
    message.ResetReadPointer();
    InstantiateMessage read;
    ASSERT_TRUE(readInstantiateMessage(message, &read));
    EXPECT_TRUE(read.ids.empty());
    // This index stands for the entity as a whole, as opposed to one of its components.
    EXPECT_EQ(read.componentIndex, kInstantiateEntityIndex);
    takeEntries();
    for (NetSessionManager* m : {&a, &b, &c}) m->disconnect(0, true);
    server.disconnect(0, true);
}

// Takes three instantiations from A through the server: one it cannot carry out itself, one in a
// group it does not receive, and one whose ids do not belong to the sender.
TEST_F(InstantiateTest, AServerForwardsWhatItCannotCreateAndDropsWhatItDoesNotReceiveOrDoesNotOwn) {
    ReportCapture capture;
    NetSessionManager server(shortSettings()), a(shortSettings()), b(shortSettings());
    for (NetSessionManager* m : {&server, &a, &b}) registerPrefabs(*m);
    // Only the server loses the asset. A and B keep it, so both can still create the copy.
    server.assetPrefabs().erase(kPrefabAsset);
    server.rebuildPrefabLookup();
    ASSERT_EQ(server.initializeServer(8, 0, false), 0);
    ASSERT_TRUE(join(server, a, 1));
    ASSERT_TRUE(join(server, b, 2));
    const std::vector<NetSessionManager*> all{&server, &a, &b};

    // The server lacks the asset: it creates nothing, yet forwards and buffers.
    auto* local = static_cast<GameEntity*>(instantiate(a, prefab, Vector3(), Quaternion(), 0));
    ASSERT_NE(local, nullptr);
    const NetworkViewId first =
        static_cast<NetSyncComponent*>(local->queryComponent(*NetSyncComponent::staticDescriptor()))->getViewId();
    settle(all);
    EXPECT_EQ(copiesWithFirstId(first, prefab).size(), 2u) << "A's and B's";
    EXPECT_EQ(server.bufferedRpcs().size(), 1u);
    for (const CopyOnPeer& each : copiesWithFirstId(first, prefab)) destroyEntityHierarchy(each.entity);
    registerPrefabs(server);

    // The server does not receive group 5 from A: nobody else creates it, nothing is kept.
    server.removeRpcs(-1, NetworkViewId{}, -1);
    server.setReceivingEnabled(a.getOwnPlayerId(), 5, false);
    // The last argument is the group. A's copy is made locally whatever the server receives, while
    // B can hear of it only through the server, so a call ignored there ends there.
    local = static_cast<GameEntity*>(instantiate(a, prefab, Vector3(), Quaternion(), 5));
    ASSERT_NE(local, nullptr);
    const NetworkViewId grouped =
        static_cast<NetSyncComponent*>(local->queryComponent(*NetSyncComponent::staticDescriptor()))->getViewId();
    settle(all);
    EXPECT_EQ(copiesWithFirstId(grouped, prefab).size(), 1u) << "A's own only";
    EXPECT_TRUE(server.bufferedRpcs().empty());
    destroyEntityHierarchy(local);

    // A client's instantiation with ids of the server's batches is dropped by the server.
    InstantiateMessage forged;
    forged.asset = kPrefabAsset;
    // instantiate would take the ids from A's own allocation. To get ids of the server into a
    // message from A, the message is written by hand and sent straight through A's peer.
    forged.ids = {server.allocateViewId(), server.allocateViewId()};
    BitStream bits;
    ASSERT_TRUE(writeInstantiateMessage(bits, forged));
    // Forgets earlier messages, so that the text looked for below can only come from this call.
    capture.clear();
    a.peer().rpc(kRpcNameInstantiate, &bits, kHighPriority, kReliableOrdered, 0, a.getServerAddress(), false, 0);
    settle(all);
    EXPECT_TRUE(copiesWithFirstId(forged.ids[0], prefab).empty());
    EXPECT_TRUE(server.bufferedRpcs().empty());
    EXPECT_TRUE(capture.contains("not its own"));
    takeEntries();
    disconnectAll({&a, &b, &server});
}

// The scripts' networked instantiate and buffered-call removal reach the
// session manager in its slot: the copy comes back and appears on the other
// peer, and the removal answers how many buffered calls went.
TEST_F(InstantiateTest, TheScriptServicesInstantiateThroughTheSessionInTheSlotAndCountRemovedCalls) {
    ReportCapture quiet;
    setGlobalModeFlag(1);
    // Made as the engine makes its manager: the slot is found by the class.
    const auto makeManager = [] {
        return static_cast<NetSessionManager*>(createObjectOfClass(NetSessionManager::staticDescriptor(), 0,
                                                                   kMemObjectCreation, kCreateRegisterLocked));
    };
    // Made as engine objects and held by reference: they do not go with the scope, and the test
    // destroys both by hand at its end.
    NetSessionManager& server = *makeManager();
    NetSessionManager& a = *makeManager();
    for (NetSessionManager* m : {&server, &a}) registerPrefabs(*m);
    ASSERT_EQ(server.initializeServer(8, 0, false), 0);
    ASSERT_TRUE(join(server, a, 1));
    // Waits until none of A's requests for id batches is open, so that the instantiation below
    // starts with that exchange finished.
    ASSERT_TRUE(pumpUntil({&server, &a}, [&] { return a.viewIds().pendingBatchRequests() == 0; }));
    NetworkingServices& services = scriptNetworkingServices();
    // The slot is shared by the whole process, so its content is remembered here and put back
    // before the cleanup.
    ReflectedObject* const previous = getGlobalManager(kNetSessionManagerSlot);
    const float position[3] = {4, 5, 6};
    const float rotation[4] = {0, 0, 0, 1};

    // The services act for whichever manager is in the slot at the time of the call. Exchanging it
    // is how this test speaks first as the client and then as the server.
    setGlobalManager(kNetSessionManagerSlot, &a);
    ReflectedObject* made = services.instantiate(*prefab, position, rotation, 0);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->isDerivedFrom(*GameEntity::staticDescriptor()));
    auto* copy = static_cast<GameEntity*>(made);
    EXPECT_EQ(copy->getTransform()->getWorldPosition(), Vector3(4, 5, 6));
    const NetworkViewId first =
        static_cast<NetSyncComponent*>(copy->queryComponent(*NetSyncComponent::staticDescriptor()))->getViewId();
    EXPECT_EQ(a.viewIdOwner(first), a.getOwnPlayerId());
    settle({&server, &a});
    EXPECT_EQ(copiesWithFirstId(first, prefab).size(), 2u) << "A's own and the server's";
    ASSERT_EQ(server.bufferedRpcs().size(), 1u);
    const NetViewIdValue all{};
    EXPECT_EQ(services.removeRemoteCalls(-1, all, -1), 0) << "a client asks the server and removes nothing itself";

    setGlobalManager(kNetSessionManagerSlot, &server);
    // No pump runs after A's request, so the server has not handled it and its one kept call is
    // still there to be counted. The second removal finds the buffer empty and answers 0.
    EXPECT_EQ(services.removeRemoteCalls(-1, all, -1), 1);
    EXPECT_EQ(services.removeRemoteCalls(-1, all, -1), 0);
    setGlobalManager(kNetSessionManagerSlot, nullptr);
    EXPECT_EQ(services.instantiate(*prefab, position, rotation, 0), nullptr) << "no session, no copy";
    setGlobalManager(kNetSessionManagerSlot, previous);

    for (const CopyOnPeer& each : copiesWithFirstId(first, prefab)) destroyEntityHierarchy(each.entity);
    takeEntries();
    disconnectAll({&a, &server});
    // Comes after the disconnect, when neither manager has a session left.
    destroyObjectIgnoringFiles(&a);
    destroyObjectIgnoringFiles(&server);
}

// The same request is made twice, first by B and then by A, from whose allocation the id comes.
// Only the second may change anything.
TEST_F(RpcLoopbackTest, TheOwnersDestroyRemovesTheEntityEverywhereAndOnlyTheOwnerMayAsk) {
    ReportCapture capture;
    setGlobalModeFlag(1);
    NetSessionManager server(shortSettings()), a(shortSettings()), b(shortSettings());
    ASSERT_EQ(server.initializeServer(8, 0, false), 0);
    ASSERT_TRUE(join(server, a, 1));
    ASSERT_TRUE(join(server, b, 2));
    const std::vector<NetSessionManager*> all{&server, &a, &b};
    const NetworkViewId id = a.viewIds().allocate();
    Copy onServer = networkedCopy(server, "server", id);
    Copy onA = networkedCopy(a, "A", id);
    Copy onB = networkedCopy(b, "B", id);
    const InstanceId entities[] = {onServer.entity->getInstanceId(), onA.entity->getInstanceId(),
                                   onB.entity->getInstanceId()};

    // A destroyed entity's components are switched off at once; the entity
    // itself goes with the scheduled calls, which this process does not run.
    // B is not the owner: the server refuses.
    b.destroyView(id);
    // The request has to travel to the server to be refused, so the packets are moved before
    // checking that the copies are untouched.
    settle(all);
    EXPECT_TRUE(onServer.sync->isEnabled());
    EXPECT_TRUE(onA.sync->isEnabled());
    EXPECT_TRUE(capture.contains("may not destroy"));

    a.destroyView(id);
    settle(all);
    // The enabled state serves as the sign of destruction. The entities themselves still exist at
    // this point, which is why their sync components can be read.
    for (const Copy* copy : {&onServer, &onA, &onB}) EXPECT_FALSE(copy->sync->isEnabled());
    (void)entities;
    // Needed even after a successful destroy, because that has only switched the components off.
    for (const Copy* copy : {&onServer, &onA, &onB}) destroyEntityHierarchy(copy->entity);
    setGlobalModeFlag(0);
    disconnectAll({&a, &b, &server});
}

// Destroying a view changes the collections that are being walked, so the test mixes views linked
// for sync with views that are not and checks that none is skipped or visited twice.
TEST_F(RpcLoopbackTest, DestroyingAPlayersViewsVisitsEveryViewOnceWhileViewsGoAway) {
    ReportCapture capture;
    setGlobalModeFlag(1);
    NetSessionManager server(shortSettings()), a(shortSettings());
    ASSERT_EQ(server.initializeServer(8, 0, false), 0);
    ASSERT_TRUE(join(server, a, 1));
    // The server's views (allocated and scene ids), synchronised or not, and one of A's.
    std::vector<Copy> servers;
    // Each pass adds two views, one with an allocated id and one with a scene id from 40 to 43, so
    // `servers` ends with eight.
    for (int i = 0; i < 4; ++i) {
        Copy allocated = networkedCopy(server, "allocated", server.allocateViewId());
        // networkedCopy linked the view with mode 0; after the change of mode it is linked again
        // to take its place among the synchronised ones.
        allocated.sync->setSyncMode(1);
        allocated.sync->linkForSync();
        servers.push_back(allocated);
        servers.push_back(networkedCopy(server, "scene", NetworkViewId::makeScene(40 + i)));
    }
    // The copy lives on the server, but its id comes from A's allocation. Ownership goes by the
    // id, so this view must outlast the destruction of the server's.
    Copy ofA = networkedCopy(server, "A's", a.viewIds().allocate());
    std::vector<RpcSendRecord> sent;
    server.captureRpcSends(&sent);
    capture.clear();
    // Covers scene ids too: they count as the server's own, like those it allocated. With eight
    // views and one client, eight sends are expected.
    server.destroyPlayerViews(server.getOwnPlayerId());
    for (const Copy& copy : servers) EXPECT_FALSE(copy.sync->isEnabled());
    EXPECT_TRUE(ofA.sync->isEnabled()) << "another player's view stays";
    EXPECT_EQ(sent.size(), servers.size()) << "one destroy call each, to A";
    // A second visit would ask for a view that is already gone, and that is reported with this
    // text.
    EXPECT_FALSE(capture.contains("no network view")) << "no view visited twice";

    // A client destroys only its own views.
    capture.clear();
    // Asks on the client for the views of the server's player, which is refused with a message.
    a.destroyPlayerViews(server.getOwnPlayerId());
    EXPECT_TRUE(capture.contains("only its own"));
    setGlobalModeFlag(0);
    server.captureRpcSends(nullptr);
    for (const Copy& copy : servers) destroyEntityHierarchy(copy.entity);
    destroyEntityHierarchy(ofA.entity);
    disconnectAll({&a, &server});
}

}  // namespace
}  // namespace engine::test
