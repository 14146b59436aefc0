/*
 * Tests the host directory client against a fake directory: registering a game, refreshing and
 * removing its row, fetching the host list and following redirects. A game that runs a server
 * talks to the directory through the session's peer, while a game without a session uses a peer of
 * the client's own. The fixture connects client and session in both directions, and step() gives
 * session, joined players, client and directory one turn each. Intervals are crossed by moving
 * fakeNow(). Tests on single messages call handlePacket directly and pump nothing.
 */
#include "net/reach/HostDirectoryClient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/peer/BitStream.h"
#include "net/reach/ReachTestSupport.h"
#include "net/sockets/AddressHelpers.h"
#include "net/support/FakeHostDirectory.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using namespace engine::net;

// The lookup installed by the fixture captures nothing, so it finds the client through this
// function. Tests can switch the session to another client by assigning to it.
HostDirectoryClient*& linkedClient() {
    static HostDirectoryClient* client = nullptr;
    return client;
}

// Four attempts 100 ms apart, so an attempt that cannot succeed ends quickly.
HostDirectoryClient::Settings shortClientSettings() {
    HostDirectoryClient::Settings settings;
    settings.connectAttempts = 4;
    settings.attemptIntervalMs = 100;
    return settings;
}

std::string addressBlock(const std::vector<std::string>& slots, size_t length) {
    std::string block(length, '\0');
    for (size_t i = 0; i < slots.size(); ++i) std::memcpy(&block[i * 16], slots[i].data(), slots[i].size());
    return block;
}

// A reply row of a listed host, in the directory's column order.
DatabaseRow hostRow(uint32_t rowId, const std::string& block) {
    DatabaseRow row;
    row.rowId = rowId;
    // The values are chosen to expose a mix-up of columns: there are two port-like numbers, 4000
    // and 25000, and only the second is the game's port. The player count of 3.9 shows whether it
    // is truncated or rounded.
    row.cells = {
        {DatabaseCellKind::numeric, double(rowId), {}}, {DatabaseCellKind::text, 0, "127.0.0.1"},
        {DatabaseCellKind::numeric, 4000, {}},          {DatabaseCellKind::numeric, 0, {}},
        {DatabaseCellKind::numeric, 1, {}},             {DatabaseCellKind::text, 0, "Arena"},
        {DatabaseCellKind::numeric, 3.9, {}},           {DatabaseCellKind::numeric, 9, {}},
        {DatabaseCellKind::numeric, 1, {}},             {DatabaseCellKind::binary, 0, block},
        {DatabaseCellKind::numeric, 25000, {}},         {DatabaseCellKind::text, 0, "listed"},
        {DatabaseCellKind::text, 0, "come in"},
    };
    return row;
}

// Holds one session, one client linked to it and one fake directory, plus any players a test lets
// join. Most tests turn the session into a server first; those that do not exercise the client's
// own peer.
class DirectoryTest : public ReachTest {
protected:
    void SetUp() override {
        ReachTest::SetUp();
        ASSERT_TRUE(directory.started());
        client = std::make_unique<HostDirectoryClient>(shortClientSettings());
        client->setSessionManager(&session);
        ASSERT_TRUE(client->setDirectoryAddress("127.0.0.1"));
        client->setDirectoryPort(directory.port());
        linkedClient() = client.get();
        setDirectoryLinkLookup([]() -> SessionDirectoryLink* { return linkedClient(); });
    }
    void TearDown() override {
        // The lookup goes first, then the pointer, then the client. The session outlives this
        // function and must not find a destroyed client when it closes.
        setDirectoryLinkLookup(nullptr);
        linkedClient() = nullptr;
        client.reset();
        ReachTest::TearDown();
    }
    // The client's update comes after the session's, so it sees the players that joined in the
    // same turn.
    void step() {
        session.update(seconds());
        for (NetSessionManager* player : players) player->update(seconds());
        client->update();
        directory.service();
    }
    bool pump(const std::function<bool()>& done) { return pumpUntil([this] { step(); }, done); }
    // For checks that nothing is sent: it pumps for a fixed time with no condition, so a wrong
    // message has the chance to arrive.
    void settle() { pumpFor([this] { step(); }, 300000); }
    // Players joining the session's server.
    void join(int count, const char* password = "") {
        for (int i = 0; i < count; ++i) {
            // playerStore owns the managers and players holds plain pointers for step(). Anyone
            // clearing them must clear players first.
            playerStore.push_back(std::make_unique<NetSessionManager>(shortSettings()));
            NetSessionManager* player = playerStore.back().get();
            players.push_back(player);
            ASSERT_EQ(player->connect("127.0.0.1", session.getListenPort(), 0, password), 0);
            // A result of 0 from connect only means that the attempt has begun, so each player is
            // pumped until it is really in before the next one starts.
            ASSERT_TRUE(pump([&] { return player->isClient(); }));
        }
        // Compared with all players that ever joined through here, not just this call's count. The
        // session's count does not include the server itself.
        ASSERT_TRUE(pump([&] { return session.getPlayerCount() == static_cast<int32_t>(players.size()); }));
    }
    // The client's own peer's connection at the directory.
    SystemAddress ownPeerAtDirectory() const { return directory.connected.back(); }

    FakeHostDirectory directory;
    NetSessionManager session{shortSettings()};
    std::vector<std::unique_ptr<NetSessionManager>> playerStore;
    std::vector<NetSessionManager*> players;
    std::unique_ptr<HostDirectoryClient> client;
};

TEST_F(DirectoryTest, ARegistrationSendsTheEightCellsAndTheRowIdComesBack) {
    ReportCapture quiet;
    ASSERT_EQ(session.initializeServer(8, 0, true), 0);
    session.setIncomingPassword("secret");
    join(3, "secret");
    struct Row {
        bool dedicated;
        int32_t players;
        int32_t limit;
    };
    // Three players join a server with a limit of 8. A server that is not dedicated also plays, so
    // it reports 3 + 1 = 4 players and a limit of 8 + 1 = 9; a dedicated one reports 3 and 8.
    const Row rows[] = {{false, 4, 9}, {true, 3, 8}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dedicated ? "dedicated" : "not dedicated");
        directory.updates.clear();
        events().clear();
        // Takes the second registration past the two seconds within which a repeat is ignored.
        fakeNow() += 3;
        client->setDedicatedServer(row.dedicated);
        client->registerHost("deathmatch", "Arena", "come in");
        ASSERT_TRUE(pump([&] { return countEvents({"HostDirectoryEventMessage", kDirectoryRegistered}) == 1; }));
        ASSERT_EQ(directory.updates.size(), 1u);
        const DatabaseUpdateRequest& sent = directory.updates[0];
        EXPECT_EQ(sent.options, (DatabaseRequestOptions{2, false}));
        EXPECT_EQ(sent.table, "deathmatch");
        EXPECT_EQ(sent.mode, kDatabaseUpdateOrAdd);
        // Holds for the second row too, although the client already has a row id by then: a new
        // registration does not reuse the old one.
        EXPECT_FALSE(sent.hasRowId);
        ASSERT_EQ(sent.cells.size(), 8u);
        for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(sent.cells[size_t(i)].column, HostDirectoryClient::kColumnNames[i]);
        EXPECT_EQ(sent.cells[0].cell, (DatabaseCell{DatabaseCellKind::numeric, 1, {}})) << "NAT on";
        EXPECT_EQ(sent.cells[1].cell, (DatabaseCell{DatabaseCellKind::text, 0, "Arena"}));
        EXPECT_EQ(sent.cells[2].cell.number, row.players);
        EXPECT_EQ(sent.cells[3].cell.number, row.limit);
        EXPECT_EQ(sent.cells[4].cell.number, 1) << "a password";
        char local[kMaxLocalAddresses][kAddressTextSize];
        const int32_t count = getLocalAddresses(local);
        // The addresses travel as one binary cell of 16-byte slots, one for each local address,
        // without a count of their own.
        EXPECT_EQ(sent.cells[5].cell,
                  (DatabaseCell{DatabaseCellKind::binary, 0,
                                std::string(reinterpret_cast<const char*>(local), size_t(count) * 16)}));
        EXPECT_EQ(sent.cells[6].cell.number, session.getListenPort());
        EXPECT_EQ(sent.cells[7].cell, (DatabaseCell{DatabaseCellKind::text, 0, "come in"}));
        EXPECT_EQ(client->getRowId(), 1u);
        EXPECT_TRUE(client->isRegistered());
    }
}

TEST_F(DirectoryTest, AChangedRowIsSentAgainAfterTheIntervalWithItsRowId) {
    struct Row {
        const char* name;
        int32_t interval;
        const char* gameName;
        size_t expectedUpdates;
    };
    // Only the first row ever refreshes. An interval of 0 turns refreshing off, and so does a game
    // name of a single character, whatever the interval.
    const Row rows[] = {
        {"interval 10", 10, "Arena", 2},
        {"interval 0 never refreshes", 0, "Arena", 1},
        {"a one-character name never refreshes", 10, "A", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReportCapture quiet;
        directory.updates.clear();
        events().clear();
        fakeNow() += 100;
        ASSERT_EQ(session.initializeServer(8, 0, false), 0);
        client->setUpdateInterval(row.interval);
        client->registerHost("deathmatch", row.gameName, "c");
        ASSERT_TRUE(pump([&] { return client->getRowId() != HostDirectoryClient::kNoRowId; }));
        const uint32_t rowId = client->getRowId();
        // The new player changes the row from one player to two. Without a change there would be
        // nothing to refresh.
        join(1);
        fakeNow() += 5;
        settle();
        EXPECT_EQ(directory.updates.size(), 1u) << "not before the interval";
        // 5 + 6 = 11 seconds have now passed since the registration, more than the interval of 10.
        fakeNow() += 6;
        if (row.expectedUpdates == 2) {
            ASSERT_TRUE(pump([&] { return directory.updates.size() == 2; }));
            EXPECT_TRUE(directory.updates[1].hasRowId);
            EXPECT_EQ(directory.updates[1].rowId, rowId);
            EXPECT_EQ(directory.updates[1].cells[2].cell.number, 2) << "the server and one player";
            // The interval passes once more, but nothing has changed since the last update, so
            // time alone must not cause another.
            fakeNow() += 11;
            settle();
            EXPECT_EQ(directory.updates.size(), 2u) << "an unchanged row is not sent";
        } else {
            settle();
            EXPECT_EQ(directory.updates.size(), row.expectedUpdates);
        }
        for (NetSessionManager* player : players) player->disconnect(0, true);
        // The plain pointers go before their owners, so that step() cannot reach a destroyed
        // player.
        players.clear();
        playerStore.clear();
        // Also withdraws the registration and resets the row id. Otherwise the next row's wait for
        // an id would end at once with the old one.
        session.disconnect(0, true);
    }
}

TEST_F(DirectoryTest, RegistrationsCloserThanTwoSecondsSendOne) {
    ReportCapture quiet;
    ASSERT_EQ(session.initializeServer(8, 0, false), 0);
    client->registerHost("deathmatch", "Arena", "c");
    ASSERT_TRUE(pump([&] { return directory.updates.size() == 1; }));
    struct Row {
        int64_t gap;
        size_t expected;
    };
    // The second call comes 1 s after the first and is ignored. The third comes 2 s after the
    // first and is sent, which shows that exactly two seconds is enough and that an ignored call
    // does not start the wait again.
    const Row rows[] = {{1, 1}, {1, 2}, {2, 3}};  // 1 s, then 2 s past the first, then 2 s more
    for (const Row& row : rows) {
        SCOPED_TRACE(row.gap);
        fakeNow() += row.gap;
        client->registerHost("deathmatch", "Arena", "c");
        settle();
        EXPECT_EQ(directory.updates.size(), row.expected);
    }
}

TEST_F(DirectoryTest, RefusedRegistrationsReportAnEventAndSendNothing) {
    struct Row {
        const char* name;
        bool listening;
        const char* gameType;
        const char* gameName;
        int32_t event;
    };
    const Row rows[] = {
        {"no game type", true, "", "Arena", kDirectoryNoGameType},
        {"no game name", true, "deathmatch", "", kDirectoryNoGameName},
        {"not listening", false, "deathmatch", "Arena", kDirectoryNotListening},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReportCapture capture;
        if (row.listening) ASSERT_EQ(session.initializeServer(8, 0, false), 0);
        else session.disconnect(0, true);
        events().clear();
        client->registerHost(row.gameType, row.gameName, "c");
        // Compared as a whole list and before any pumping: there is exactly one event, and it is
        // raised within registerHost.
        EXPECT_EQ(events(), (std::vector<Event>{{"HostDirectoryEventMessage", row.event}}));
        settle();
        EXPECT_TRUE(directory.updates.empty());
        EXPECT_TRUE(directory.connected.empty()) << "nothing asked the directory";
        EXPECT_FALSE(client->isRegistrationPending());
        EXPECT_GT(capture.count(), 0u) << "an error is reported";
    }
}

// Before the mend a request that could not be sent still left the
// registration pending, and every later registerHost did nothing.
TEST_F(DirectoryTest, ARegistrationWhoseConnectionCouldNotBeAskedIsNotLeftPending) {
    ReportCapture quiet;
    ASSERT_EQ(session.initializeServer(8, 0, false), 0);
    HostDirectoryClient unresolved(shortClientSettings());  // the default host, under the reserved domain
    unresolved.setSessionManager(&session);
    unresolved.registerHost("deathmatch", "Arena", "c");
    EXPECT_EQ(countEvents({"FailedToConnectToHostDirectoryMessage", -5}), 1);
    EXPECT_FALSE(unresolved.isRegistrationPending());
    ASSERT_TRUE(unresolved.setDirectoryAddress("127.0.0.1"));
    unresolved.setDirectoryPort(directory.port());
    // The clock has not moved since the failed try, so a registration that could not be sent must
    // not count towards the two-second limit.
    unresolved.registerHost("deathmatch", "Arena", "c");
    EXPECT_TRUE(unresolved.isRegistrationPending());
    // The session's directory packets now go to this client. step() still updates only the
    // fixture's client, so this one gets its registration out on packets alone.
    linkedClient() = &unresolved;
    ASSERT_TRUE(pump([&] { return directory.updates.size() == 1; }));
    // Put back before the local client goes out of scope, as the lookup would otherwise return a
    // dead object.
    linkedClient() = client.get();
}

TEST_F(DirectoryTest, AGameWithoutASessionFetchesTheHostList) {
    ReportCapture quiet;
    const std::string twoAddresses = addressBlock({"10.0.0.7", "192.168.1.20"}, 48);
    // The table has to exist even though it is empty, since asking for an unknown table is
    // answered with a different message.
    directory.tables["deathmatch"] = {};
    client->requestHostList("deathmatch");
    EXPECT_TRUE(client->isHostListPending());
    ASSERT_TRUE(pump([&] { return countEvents({"HostDirectoryEventMessage", kDirectoryHostListArrived}) == 1; }));
    ASSERT_EQ(directory.queries.size(), 1u);
    EXPECT_EQ(directory.queries[0].table, "deathmatch");
    EXPECT_EQ(directory.queries[0].options, (DatabaseRequestOptions{2, false}));
    EXPECT_TRUE(client->hostList().empty()) << "an empty table";
    EXPECT_FALSE(session.peer().isActive()) << "the client's own peer asked";

    struct Row {
        const char* name;
        std::vector<DatabaseRow> rows;
        size_t hosts;
        std::vector<std::string> addresses;
    };
    DatabaseRow shortRow = hostRow(3, twoAddresses);
    // Leaves 12 of the 13 cells. The row must be skipped without reading the missing one, and the
    // complete row after it must still be taken.
    shortRow.cells.pop_back();
    DatabaseRow noPort = hostRow(4, twoAddresses);
    // A host with port 0 cannot be joined, so it is left out of the list. The same goes for one
    // whose name cell holds no text.
    noPort.cells[HostDirectoryClient::kReplyPort].number = 0;
    DatabaseRow noName = hostRow(5, twoAddresses);
    noName.cells[HostDirectoryClient::kReplyName] = DatabaseCell{};
    // Damage to the address block costs only the addresses, not the host. A block of 20 bytes is
    // one slot and 4 bytes over, so none of it is used. A slot filled with 16 characters has no
    // room for a terminator and must be read by its length.
    const Row rows[] = {
        {"two addresses and an empty slot", {hostRow(1, twoAddresses)}, 1, {"10.0.0.7", "192.168.1.20"}},
        {"a block not a multiple of 16", {hostRow(2, addressBlock({"10.0.0.7"}, 20))}, 1, {}},
        {"a full slot without a terminator", {hostRow(6, std::string(16, '7'))}, 1, {std::string(16, '7')}},
        {"a row shorter than the cells read", {shortRow, hostRow(1, twoAddresses)}, 1, {"10.0.0.7", "192.168.1.20"}},
        {"no port, no name", {noPort, noName}, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        events().clear();
        BitStream reply;
        HostDirectoryClient::writeQueryReply(reply, DatabaseTable{{}, row.rows});
        // Goes to the newest connection at the directory, which is the client's own peer here
        // because nothing else has connected. No request comes before these replies.
        directory.sendTo(ownPeerAtDirectory(), reply);
        ASSERT_TRUE(pump([&] { return countEvents({"HostDirectoryEventMessage", kDirectoryHostListArrived}) == 1; }));
        ASSERT_EQ(client->hostList().size(), row.hosts);
        if (row.hosts == 0) continue;
        const HostListEntry& host = client->hostList()[0];
        EXPECT_EQ(host.addresses, row.addresses);
        // The reply does not carry the game type; it is the one from the last requestHostList.
        EXPECT_EQ(host.gameType, "deathmatch");
        EXPECT_EQ(host.gameName, "Arena");
        EXPECT_EQ(host.natEnabled, 1);
        EXPECT_EQ(host.connectedPlayers, 3) << "truncated";
        EXPECT_EQ(host.playerLimit, 9);
        EXPECT_TRUE(host.passwordProtected);
        EXPECT_EQ(host.port, 25000);
        EXPECT_EQ(host.directoryText, "listed");
        EXPECT_EQ(host.comment, "come in");
    }

    // An unreadable reply empties the list and still ends with the event.
    events().clear();
    // The id followed by four 0xFF bytes and nothing more, so no table can be read from it. The
    // bytes are sent raw because the writer only produces readable replies.
    const uint8_t unreadable[] = {kIdDatabaseQueryReply, 0xFF, 0xFF, 0xFF, 0xFF};
    directory.peer().send(unreadable, sizeof unreadable, kHighPriority, kReliableOrdered, 0, ownPeerAtDirectory(), false);
    ASSERT_TRUE(pump([&] { return countEvents({"HostDirectoryEventMessage", kDirectoryHostListArrived}) == 1; }));
    EXPECT_TRUE(client->hostList().empty());
}

TEST_F(DirectoryTest, TheOwnPeerShutsDownMoreThanTwentySecondsAfterTheLastRequest) {
    ReportCapture quiet;
    client->requestHostList("deathmatch");
    ASSERT_TRUE(pump([&] { return directory.queries.size() == 1; }));
    fakeNow() += 15;
    client->requestHostList("deathmatch");  // connected now: sent at once
    ASSERT_TRUE(pump([&] { return directory.queries.size() == 2; }));
    struct Row {
        int64_t advance;
        bool active;
    };
    // The time counts from the second request, not the first. After 20 more seconds the peer is
    // still up, although 35 have passed since the first request; at 21 it is shut down.
    const Row rows[] = {{20, true}, {1, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.advance);
        fakeNow() += row.advance;
        // Only the client is updated, so no traffic can affect the result.
        client->update();
        EXPECT_EQ(client->ownPeer().isActive(), row.active);
    }
}

TEST_F(DirectoryTest, ARedirectOnAClientAsksTheNewDirectory) {
    ReportCapture quiet;
    FakeHostDirectory moved;
    ASSERT_TRUE(moved.started());
    client->requestHostList("deathmatch");
    ASSERT_TRUE(pump([&] { return directory.queries.size() == 1; }));
    // Nothing listens at this address. It is only a value that has to end up in the session.
    SystemAddress facilitator;
    facilitator.setBinaryAddress("127.0.0.1");
    facilitator.port = 4321;
    BitStream redirect;
    HostDirectoryClient::writeRedirect(redirect, moved.address(), facilitator);
    directory.sendTo(ownPeerAtDirectory(), redirect);
    // step() services the old directory only, so the new one needs its own turn in the loop.
    ASSERT_TRUE(pumpUntil([&] { step(); moved.service(); }, [&] { return moved.queries.size() == 1; }));
    EXPECT_EQ(moved.queries[0].table, "deathmatch");
    EXPECT_EQ(client->getDirectoryAddress(), moved.address());
    EXPECT_EQ(session.getFacilitatorAddress(), facilitator);
    // The query was repeated at the new directory without another requestHostList, and the old one
    // was not asked again.
    EXPECT_EQ(directory.queries.size(), 1u);
}

TEST_F(DirectoryTest, ARedirectOnAServerRegistersAtTheNewDirectory) {
    ReportCapture quiet;
    FakeHostDirectory moved;
    ASSERT_TRUE(moved.started());
    ASSERT_EQ(session.initializeServer(8, 0, false), 0);
    client->registerHost("deathmatch", "Arena", "c");
    ASSERT_TRUE(pump([&] { return client->getRowId() != HostDirectoryClient::kNoRowId; }));
    // The redirect makes the client register again. Within two seconds of the first registration
    // that would be ignored as a repeat.
    fakeNow() += 3;
    SystemAddress facilitator;
    facilitator.setBinaryAddress("127.0.0.1");
    facilitator.port = 4321;
    BitStream redirect;
    HostDirectoryClient::writeRedirect(redirect, moved.address(), facilitator);
    // The newest connection here belongs to the session's peer, because a server registers through
    // that one.
    directory.sendTo(directory.connected.back(), redirect);
    ASSERT_TRUE(pumpUntil([&] { step(); moved.service(); }, [&] { return moved.updates.size() == 1; }));
    EXPECT_EQ(moved.updates[0].table, "deathmatch");
    EXPECT_EQ(moved.updates[0].cells[1].cell.bytes, "Arena");
    EXPECT_EQ(client->getDirectoryAddress(), moved.address());
    EXPECT_TRUE(pump([&] {
        return session.peer().getConnectionState(directory.address()) == ConnectionState::notConnected;
    })) << "the old directory's connection is closed";
    // Losing the directory looks like any other lost connection at the session's peer. It must not
    // end the game that runs on the same peer.
    EXPECT_TRUE(session.isServer()) << "its disconnection is ignored";
    EXPECT_EQ(session.getFacilitatorAddress(), facilitator);
}

TEST_F(DirectoryTest, UnregisteringRemovesTheRowAndDisconnectUnregistersFirst) {
    ReportCapture quiet;
    struct Row {
        const char* name;
        bool byDisconnect;
    };
    for (const Row& row : {Row{"unregisterHost", false}, Row{"disconnect", true}}) {
        SCOPED_TRACE(row.name);
        fakeNow() += 10;
        directory.removals.clear();
        ASSERT_EQ(session.initializeServer(8, 0, false), 0);
        client->registerHost("deathmatch", "Arena", "c");
        ASSERT_TRUE(pump([&] { return client->getRowId() != HostDirectoryClient::kNoRowId; }));
        // Kept now, because unregistering resets the client's id and the removal has to be checked
        // against the old one.
        const uint32_t rowId = client->getRowId();
        // On the disconnect row the removal has to go out before the peer closes, so a time of 200
        // is given here and not 0.
        if (row.byDisconnect) session.disconnect(200, true);
        else client->unregisterHost();
        // The client forgets its registration at once, before the directory has received the
        // removal.
        EXPECT_EQ(client->getRowId(), HostDirectoryClient::kNoRowId);
        EXPECT_EQ(client->getGameType(), "");
        EXPECT_EQ(client->getGameName(), "");
        EXPECT_EQ(client->getComment(), "");
        EXPECT_FALSE(client->isRegistered());
        ASSERT_TRUE(pump([&] { return directory.removals.size() == 1; }));
        EXPECT_EQ(directory.removals[0].rowId, rowId);
        EXPECT_EQ(directory.removals[0].table, "deathmatch");
        EXPECT_TRUE(directory.tables["deathmatch"].empty());
        // On the second row the session is already closed, so disconnecting twice has to be
        // harmless.
        session.disconnect(0, true);
    }
}

// The directory's messages, hand-written, from the directory and from anyone
// else: only the directory this client connected to is heard.
TEST_F(DirectoryTest, DirectoryMessagesAreTakenOnlyFromTheDirectory) {
    SystemAddress stranger;
    stranger.setBinaryAddress("127.0.0.1");
    // The same host with the next port, so a check of the host alone would let the stranger
    // through.
    stranger.port = static_cast<uint16_t>(directory.port() + 1);
    const SystemAddress fromDirectory = client->getDirectoryAddress();
    using Bytes = std::vector<uint8_t>;
    struct Row {
        const char* name;
        Bytes bytes;
        bool fromTheDirectory;
        uint32_t rowId;  // after the packet
        int events;
        const char* logged;  // in a report, or null
    };
    // The row id is four bytes with the highest first: 0, 0, 1, 2 gives 0x102, or 258. A notice
    // carries a four-byte length before its text, so a length of 9 with only two characters behind
    // it has to be refused and not read past the end.
    const Row rows[] = {
        {"row id", {kIdDirectoryRowId, 0x00, 0x00, 0x01, 0x02}, true, 0x102, 1, nullptr},
        {"row id from a stranger", {kIdDirectoryRowId, 0x00, 0x00, 0x01, 0x02}, false, HostDirectoryClient::kNoRowId, 0,
         "not the host directory"},
        {"short row id", {kIdDirectoryRowId, 0x00, 0x01}, true, HostDirectoryClient::kNoRowId, 0, "short"},
        {"notice", {kIdDirectoryNotice, 0, 0, 0, 2, 'h', 'i'}, true, HostDirectoryClient::kNoRowId, 0,
         "Host directory: hi"},
        {"notice longer than its bytes", {kIdDirectoryNotice, 0, 0, 0, 9, 'h', 'i'}, true,
         HostDirectoryClient::kNoRowId, 0, "does not fit"},
        {"notice from a stranger", {kIdDirectoryNotice, 0, 0, 0, 2, 'h', 'i'}, false, HostDirectoryClient::kNoRowId,
         0, "not the host directory"},
        {"redirect from a stranger", {kIdDirectoryRedirect, 0x80, 0xFF, 0xFF, 0xFE, 0x10, 0x00, 0x80, 0xFF, 0xFF, 0xFE,
                                      0x10, 0x01}, false, HostDirectoryClient::kNoRowId, 0, "not the host directory"},
        {"query reply from a stranger", {kIdDatabaseQueryReply, 0, 0, 0, 0, 0, 0, 0, 0}, false,
         HostDirectoryClient::kNoRowId, 0, "not the host directory"},
        {"unknown table", {kIdDatabaseUnknownTable}, true, HostDirectoryClient::kNoRowId, 0, "no table"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReportCapture capture;
        events().clear();
        // Sets the row id back to kNoRowId. Without it the 0x102 from the first row would still be
        // there in the rows that expect no id.
        client->unregisterHost();
        Bytes bytes = row.bytes;
        Packet packet;
        packet.data = bytes.data();
        packet.length = static_cast<uint32_t>(bytes.size());
        packet.systemAddress = row.fromTheDirectory ? fromDirectory : stranger;
        client->handlePacket(packet);
        EXPECT_EQ(client->getRowId(), row.rowId);
        // Only an accepted row id raises an event. The other messages show up in the report log,
        // which the last check of the loop searches.
        EXPECT_EQ(static_cast<int>(events().size()), row.events);
        EXPECT_EQ(client->getDirectoryAddress(), fromDirectory) << "no redirect taken";
        if (row.logged != nullptr) {
            EXPECT_TRUE(capture.contains(row.logged)) << row.logged;
        }
    }
}

// The library's connection events on a client: each reaches the scripts with
// its id, and those that end the connection drop a pending host-list query.
TEST_F(DirectoryTest, ConnectionEventsOnAClientReachTheScriptsAndDropAPendingQuery) {
    struct Row {
        uint8_t id;
        const char* message;
        bool dropsQuery;
    };
    // A failed attempt and a ban leave the query pending, while the other three drop it. The
    // message alone does not tell them apart, as three of the ids share one, so both are checked
    // for each id.
    const Row rows[] = {
        {kIdConnectionAttemptFailed, "FailedToConnectToHostDirectoryMessage", false},
        {kIdAlreadyConnected, "FailedToConnectToHostDirectoryMessage", true},
        {kIdDisconnectionNotification, "DisconnectedFromServerMessage", true},
        {kIdConnectionLost, "DisconnectedFromServerMessage", true},
        {kIdConnectionBanned, "FailedToConnectToHostDirectoryMessage", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.id));
        ReportCapture quiet;
        // Each row needs a client with a query still pending, and some rows drop it, so none is
        // shared.
        HostDirectoryClient fresh(shortClientSettings());
        fresh.setSessionManager(&session);
        ASSERT_TRUE(fresh.setDirectoryAddress("127.0.0.1"));
        fresh.setDirectoryPort(directory.port());
        // Nothing is pumped after this, so the connection never completes and the query stays
        // pending until the packet below arrives.
        fresh.requestHostList("deathmatch");
        ASSERT_TRUE(fresh.isHostListPending());
        events().clear();
        uint8_t bytes[] = {row.id};
        Packet packet;
        packet.data = bytes;
        packet.length = 1;
        packet.systemAddress = fresh.getDirectoryAddress();
        fresh.handlePacket(packet);
        // The scripts get the packet's own id as the value, which lets them tell apart the causes
        // that share a message.
        EXPECT_EQ(events(), (std::vector<Event>{{row.message, row.id}}));
        EXPECT_EQ(fresh.isHostListPending(), !row.dropsQuery);
    }
}

// Converting a double to int32_t is undefined in C++ when the value does not fit, and these
// numbers come from the network. Values that are too large or too small go to the nearest limit.
TEST(HostDirectoryClientRows, ReplyNumbersOutsideInt32AreClampedNotUndefined) {
    ReportCapture quiet;
    DatabaseRow row = hostRow(1, addressBlock({"10.0.0.7"}, 16));
    row.cells[HostDirectoryClient::kReplyPlayers].number = 1e300;
    row.cells[HostDirectoryClient::kReplyLimit].number = -1e300;
    // NaN compares false with both limits, so clamping alone would not catch it; it has to become
    // 0 by a rule of its own.
    row.cells[HostDirectoryClient::kReplyNat].number = std::nan("");
    HostListEntry entry;
    // The port and the name are still good, so the row is accepted despite the three extreme
    // cells.
    ASSERT_TRUE(HostDirectoryClient::readHostRow(row, "t", &entry));
    EXPECT_EQ(entry.connectedPlayers, INT32_MAX);
    EXPECT_EQ(entry.playerLimit, INT32_MIN);
    EXPECT_EQ(entry.natEnabled, 0);
}

}  // namespace
}  // namespace engine::test
