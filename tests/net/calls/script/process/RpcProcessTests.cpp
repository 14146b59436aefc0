// Remote calls and network instantiation between a server and clients that
// each run in a process of their own (peer/CallPeer.cpp) on 127.0.0.1: the
// server takes a free port and prints it, the clients join it. Every test ends
// within 20 s; the peers still running then are killed.

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "PeerProcess.h"

namespace engine::test::calls {
namespace {

using namespace std::chrono_literals;

const bool kNoBrokenPipeSignal = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

// A test's processes: the server first, then its clients.
class Session {
public:
    Session() : deadline(20s) {}
    ~Session() { peers.clear(); }

    PeerProcess* startServer(const std::vector<std::string>& options = {}) {
        std::vector<std::string> arguments{"server"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        PeerProcess* server = add("server", arguments);
        const int line = server->findLine("listening ");
        if (line < 0) return nullptr;
        port = server->lines()[size_t(line)].substr(10);
        return server;
    }
    // A client that joined; its player id in `*player`. With a view number,
    // its networked copy exists before it connects.
    PeerProcess* startClient(const std::string& name, int* player, const std::string& view = "") {
        std::vector<std::string> arguments{"client", port};
        if (!view.empty()) arguments.push_back(view);
        PeerProcess* client = add(name, arguments);
        const int line = client->findLine("joined ");
        if (line < 0) return nullptr;
        *player = std::stoi(client->lines()[size_t(line)].substr(7));
        return client;
    }
    // The server and two clients A and B.
    bool startServerAndTwoClients(PeerProcess** server, PeerProcess** a, int* idA, PeerProcess** b, int* idB) {
        *server = startServer();
        *a = *server != nullptr ? startClient("A", idA) : nullptr;
        *b = *a != nullptr ? startClient("B", idB) : nullptr;
        return *b != nullptr;
    }
    std::string logs() const {
        std::string text;
        for (const auto& peer : peers) text += peer->log();
        return text;
    }
    // Every peer leaves; the clients first.
    void end() {
        for (size_t i = peers.size(); i-- > 0;) EXPECT_EQ(peers[i]->quit(), 0) << logs();
    }

    Deadline deadline;
    std::string port;
    std::vector<std::unique_ptr<PeerProcess>> peers;

private:
    PeerProcess* add(const std::string& name, const std::vector<std::string>& arguments) {
        peers.push_back(std::make_unique<PeerProcess>(name, arguments, deadline));
        return peers.back()->started() ? peers.back().get() : nullptr;
    }
};

// The number of an allocated view id the peer took.
int allocate(PeerProcess& peer) {
    const size_t from = peer.mark();
    peer.send("allocate");
    const int line = peer.findLine("allocated ", from);
    return line < 0 ? -1 : std::stoi(peer.lines()[size_t(line)].substr(10));
}

// Each peer's networked copy on the view id.
bool makeCopies(const std::vector<PeerProcess*>& peers, int view) {
    for (PeerProcess* peer : peers) {
        const size_t from = peer->mark();
        peer->send("copy " + std::to_string(view));
        if (peer->findLine("ready", from) < 0) return false;
    }
    return true;
}

using Lines = std::vector<std::string>;

TEST(RpcProcessTest, EachTargetRunsOnItsPeersOnceAndACallForAllRunsOnTheCallerFirst) {
    Session session;
    PeerProcess *server = nullptr, *a = nullptr, *b = nullptr;
    int idA = 0, idB = 0;
    ASSERT_TRUE(session.startServerAndTwoClients(&server, &a, &idA, &b, &idB)) << session.logs();
    const int view = allocate(*a);
    ASSERT_GT(view, 0) << session.logs();
    ASSERT_TRUE(makeCopies({server, a, b}, view)) << session.logs();

    struct Row {
        const char* name;
        PeerProcess* caller;
        int mode;
        bool callerRuns;  // before the call returns
        std::vector<PeerProcess*> receivers;
    };
    const Row rows[] = {
        {"A, all", a, 2, true, {server, b}},
        {"A, others", a, 1, false, {server, b}},
        {"A, server", a, 0, false, {server}},
        {"server, all", server, 2, true, {a, b}},
        {"server, others", server, 1, false, {a, b}},
        {"server, server: there only", server, 0, true, {}},
        {"B, all and buffered", b, 6, true, {server, a}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t marks[] = {server->mark(), a->mark(), b->mark()};
        PeerProcess* peers[] = {server, a, b};
        row.caller->send("call Hit " + std::to_string(row.mode) + " int");
        const size_t callerMark = row.caller->mark();
        const int called = row.caller->findLine("called", callerMark);
        ASSERT_GE(called, 0) << session.logs();
        const int ranAtOnce = row.caller->findLine("event hit 7", callerMark, 0ms);
        EXPECT_EQ(ranAtOnce >= 0 && ranAtOnce < called, row.callerRuns) << session.logs();
        for (PeerProcess* receiver : row.receivers)
            EXPECT_GE(receiver->findLine("event hit 7", receiver == server ? marks[0] : receiver == a ? marks[1] : marks[2]),
                      0)
                << session.logs();
        // Anything more that arrives in a while: a second run would show.
        server->readFor(300ms);
        for (PeerProcess* peer : peers) peer->readFor(20ms);
        for (int i = 0; i < 3; ++i) {
            const bool receives = std::find(row.receivers.begin(), row.receivers.end(), peers[i]) != row.receivers.end();
            const size_t expected = receives || (peers[i] == row.caller && row.callerRuns) ? 1u : 0u;
            EXPECT_EQ(peers[i]->linesFrom(marks[i], "event").size(), expected) << "each peer once\n" << session.logs();
        }
    }

    // The message info names the player a call came from: the caller's own
    // player on its own copy, the caller on the server, the server that passed
    // it on for B.
    const size_t marks[] = {server->mark(), a->mark(), b->mark()};
    a->send("call HitInfo 2 none");
    const std::string info = " allocated id " + std::to_string(view);
    EXPECT_GE(a->findLine("event info " + std::to_string(idA) + info, marks[1]), 0) << session.logs();
    EXPECT_GE(server->findLine("event info " + std::to_string(idA) + info, marks[0]), 0) << session.logs();
    EXPECT_GE(b->findLine("event info 0" + info, marks[2]), 0) << session.logs();
    session.end();
}

TEST(RpcProcessTest, ACallForOnePlayerGoesThroughTheServerWithTheRelayFlagAndReachesOnlyThatPlayer) {
    Session session;
    PeerProcess *server = nullptr, *a = nullptr, *b = nullptr;
    int idA = 0, idB = 0;
    ASSERT_TRUE(session.startServerAndTwoClients(&server, &a, &idA, &b, &idB)) << session.logs();
    const int view = allocate(*a);
    ASSERT_TRUE(makeCopies({server, a, b}, view)) << session.logs();
    const std::string toB = "toplayer " + std::to_string(idB);
    const std::string viewText = " view " + std::to_string(view);

    // What A sends: to the server, relay flag 1 and B's id.
    size_t from = a->mark();
    a->send("capture 1");
    a->send(toB);
    a->send("capture 0");
    int line = a->findLine("send ", from);
    ASSERT_GE(line, 0) << session.logs();
    EXPECT_EQ(a->lines()[size_t(line)], "send server Hit mode 3 relay 1 target " + std::to_string(idB) + viewText);

    // What the server passes on: to B, relay flag 0, the same view id; it does not run it.
    from = server->mark();
    server->send("capture 1");
    server->readFor(100ms);
    a->send(toB);
    line = server->findLine("send ", from);
    ASSERT_GE(line, 0) << session.logs();
    EXPECT_EQ(server->lines()[size_t(line)], "send " + std::to_string(idB) + " Hit mode 3 relay 0" + viewText);
    server->send("capture 0");
    server->readFor(100ms);

    // Sent for real: only B runs it; to the server's player id, only the server.
    const size_t marks[] = {server->mark(), a->mark(), b->mark()};
    a->send(toB);
    EXPECT_GE(b->findLine("event hit 7", marks[2]), 0) << session.logs();
    a->send("toplayer 0");
    EXPECT_GE(server->findLine("event hit 7", marks[0]), 0) << session.logs();
    for (PeerProcess* peer : {server, a, b}) peer->readFor(300ms);
    EXPECT_EQ(server->linesFrom(marks[0], "event"), (Lines{"event hit 7"})) << session.logs();
    EXPECT_EQ(a->linesFrom(marks[1], "event"), Lines{}) << session.logs();
    EXPECT_EQ(b->linesFrom(marks[2], "event"), (Lines{"event hit 7"})) << session.logs();

    // A payload that ends right after its mode is for its receiver.
    from = b->mark();
    b->send("short");
    ASSERT_GE(b->findLine("called", from), 0) << session.logs();
    EXPECT_EQ(b->linesFrom(from, "event"), (Lines{"event nothing"})) << session.logs();
    session.end();
}

TEST(RpcProcessTest, BufferedCallsReplayToALateJoinerInOrderAndAClientRemovesOnlyItsOwn) {
    Session session;
    PeerProcess *server = nullptr, *a = nullptr, *b = nullptr;
    int idA = 0, idB = 0, idC = 0, idD = 0;
    ASSERT_TRUE(session.startServerAndTwoClients(&server, &a, &idA, &b, &idB)) << session.logs();
    const int view = allocate(*a);
    ASSERT_TRUE(makeCopies({server, a, b}, view)) << session.logs();

    for (const auto& [peer, call] : {std::pair{a, "call Hit 6 int"}, {a, "call HitInfo 4 none"}, {b, "call Hit 6 int"}}) {
        const size_t from = peer->mark();
        peer->send(call);
        ASSERT_GE(peer->findLine("called", from), 0) << session.logs();
    }
    auto buffered = [&] {
        server->readFor(300ms);
        const size_t from = server->mark();
        server->send("buffered");
        const int line = server->findLine("buffered ", from);
        return line < 0 ? -1 : std::stoi(server->lines()[size_t(line)].substr(9));
    };
    EXPECT_EQ(buffered(), 3) << session.logs();
    // B's request removes B's call only.
    b->send("remove " + std::to_string(idB));
    EXPECT_EQ(buffered(), 2) << session.logs();

    PeerProcess* c = session.startClient("C", &idC, std::to_string(view));
    ASSERT_NE(c, nullptr) << session.logs();
    ASSERT_GE(c->findLine("event info"), 0) << session.logs();
    c->readFor(300ms);
    EXPECT_EQ(c->linesFrom(0, "event"),
              (Lines{"event hit 7", "event info 0 allocated id " + std::to_string(view)}))
        << "A's calls in the order buffered, replayed by the server\n" << session.logs();

    // Once the server emptied its buffer, the next player gets nothing.
    server->send("remove -1");
    EXPECT_EQ(buffered(), 0) << session.logs();
    PeerProcess* d = session.startClient("D", &idD, std::to_string(view));
    ASSERT_NE(d, nullptr) << session.logs();
    d->readFor(500ms);
    EXPECT_EQ(d->linesFrom(0, "event"), Lines{}) << session.logs();
    session.end();
}

TEST(RpcProcessTest, AClientBelowItsMinimumAsksForBatchesAndTheServerGrantsThem) {
    Session session;
    ASSERT_NE(session.startServer(), nullptr) << session.logs();
    int idA = 0;
    PeerProcess* a = session.startClient("A", &idA);
    ASSERT_NE(a, nullptr) << session.logs();
    // The first id leaves it at its minimum, the second below it.
    size_t from = a->mark();
    a->send("allocate");
    int line = a->findLine("allocated ", from);
    ASSERT_GE(line, 0) << session.logs();
    EXPECT_EQ(a->lines()[size_t(line)].substr(a->lines()[size_t(line)].rfind(' ')), " 0");
    from = a->mark();
    a->send("allocate");
    line = a->findLine("allocated ", from);
    ASSERT_GE(line, 0) << session.logs();
    EXPECT_EQ(a->lines()[size_t(line)].substr(a->lines()[size_t(line)].rfind(' ')), " 1") << "one request pending";
    EXPECT_GE(a->findLine("pending 0", size_t(line)), 0) << "the grant arrived\n" << session.logs();
    session.end();
}

// The prefab's copies on each peer: "copy IDS at X Y Z ROTATION".
TEST(RpcProcessTest, APrefabAppearsOnEveryPeerWithTheSameIdsAndPoseAndItsScriptIsToldWithTheMessageInfo) {
    Session session;
    PeerProcess *server = nullptr, *a = nullptr, *b = nullptr;
    int idA = 0, idB = 0, idC = 0;
    ASSERT_TRUE(session.startServerAndTwoClients(&server, &a, &idA, &b, &idB)) << session.logs();

    a->send("instantiate");
    const int local = a->findLine("local ");
    ASSERT_GE(local, 0) << session.logs();
    const std::string copy = a->lines()[size_t(local)].substr(6);
    const int first = std::stoi(copy);
    EXPECT_NE(copy.find(" at 1 2 3 0.000 0.000 0.600 0.800"), std::string::npos) << copy;
    EXPECT_EQ(copy.find(' '), copy.find(std::to_string(first + 1) + " at") - 1) << "two ids: " << copy;
    // The copy's script is told with the message info: its sender, and the zero view id.
    auto told = [](int sender) { return "event instantiated " + std::to_string(sender) + " allocated id 0"; };
    EXPECT_GE(a->findLine(told(idA)), 0) << "A's own copy, from A\n" << session.logs();

    // The server has it from A; B and the late joiner C from the server, which
    // forwards it and keeps it for later players.
    PeerProcess* c = nullptr;
    for (int round = 0; round < 2; ++round) {
        for (PeerProcess* peer : round == 0 ? std::vector<PeerProcess*>{server, b} : std::vector<PeerProcess*>{c}) {
            const int event = peer->findLine(told(peer == server ? idA : 0));
            EXPECT_GE(event, 0) << "the copy's own script instance ran the callback\n" << session.logs();
            const int made = peer->findLine("copy ");
            ASSERT_GE(made, 0) << session.logs();
            EXPECT_EQ(peer->lines()[size_t(made)], "copy " + copy) << "the same ids and pose";
        }
        if (round == 0) {
            c = session.startClient("C", &idC);
            ASSERT_NE(c, nullptr) << session.logs();
        }
    }

    // Only the owner's destroy counts; then the entity goes on every peer.
    const std::string gone = "gone " + std::to_string(first);
    b->send("destroy " + std::to_string(first));
    for (PeerProcess* peer : {server, a, b, c}) peer->readFor(300ms);
    EXPECT_LT(server->findLine(gone, 0, 0ms), 0) << session.logs();
    EXPECT_LT(a->findLine(gone, 0, 0ms), 0) << session.logs();
    a->send("destroy " + std::to_string(first));
    for (PeerProcess* peer : {server, a, b, c}) EXPECT_GE(peer->findLine(gone), 0) << session.logs();
    for (PeerProcess* peer : {server, a, b, c})
        EXPECT_EQ(peer->linesFrom(0, "A script of the network copy"), Lines{}) << "every copy had its instance";
    session.end();
}

TEST(RpcProcessTest, AServerWithoutThePrefabCreatesNothingYetForwardsAndKeepsTheInstantiation) {
    Session session;
    PeerProcess* server = session.startServer({"without-prefab"});
    ASSERT_NE(server, nullptr) << session.logs();
    int idA = 0, idB = 0, idC = 0;
    PeerProcess* a = session.startClient("A", &idA);
    ASSERT_NE(a, nullptr) << session.logs();
    PeerProcess* b = session.startClient("B", &idB);
    ASSERT_NE(b, nullptr) << session.logs();
    a->send("instantiate");
    const int local = a->findLine("local ");
    ASSERT_GE(local, 0) << session.logs();
    const std::string copy = "copy " + a->lines()[size_t(local)].substr(6);
    EXPECT_GE(b->findLine(copy), 0) << "forwarded\n" << session.logs();
    EXPECT_GE(server->findLine("The prefab "), 0) << session.logs();
    const size_t from = server->mark();
    server->send("buffered");
    ASSERT_GE(server->findLine("buffered 1", from), 0) << "kept\n" << session.logs();
    EXPECT_EQ(server->linesFrom(0, "copy"), Lines{}) << session.logs();
    PeerProcess* c = session.startClient("C", &idC);
    ASSERT_NE(c, nullptr) << session.logs();
    EXPECT_GE(c->findLine(copy), 0) << "replayed\n" << session.logs();
    session.end();
}

}  // namespace
}  // namespace engine::test::calls
