/*
 * Stands in for the networking services behind the script bindings, so a test can check what a
 * binding passed on and control what it gets back. Actions such as connecting or sending a remote
 * call append a text line through note, while plain settings just read and write public fields
 * without a line. Stream calls work on a RecordedStream that the test owns and passes as an opaque
 * handle. Ping handles point to PingRecords owned by this object. Nothing touches a real network.
 */
#pragma once
// Networking services for tests: a session, sync components, streams, a host
// directory and pings kept as plain fields; every call is appended to a log
// of call names (with the arguments that matter), so a test sees what the
// bindings asked. Streams are RecordedStream records; pings PingRecords.

#include <cstdint>
#include <string>
#include <vector>

#include "script/bindings/NetworkingSlot.h"

namespace engine::test {

// There is one set of state for the whole fake: the component methods ignore which object they are
// given, so two components share a single view ID, group and observed object.
class RecordingNetworking final : public NetworkingServices {
public:
    // The test fills toRead with bare values, but written entries carry a type word in front, as
    // in "int 5". Output therefore cannot be fed back as input without stripping that word.
    struct RecordedStream {
        bool reading = false;
        std::vector<std::string> written;  // what a writing stream received
        std::vector<std::string> toRead;   // what a reading stream hands out, in order
        std::string next() {
            // Needed because front() on an empty vector is undefined. Past the end, reads keep
            // getting this answer.
            if (toRead.empty()) return "";
            // Copied before the erase, which destroys the element. Values are consumed strictly in
            // order, so toRead must list them in the order the script serializes them.
            std::string value = toRead.front();
            toRead.erase(toRead.begin());
            return value;
        }
    };
    // The defaults describe a finished ping, so code that polls for completion ends at once. Clear
    // done to test the waiting path.
    struct PingRecord {
        std::string host;
        int32_t references = 1;
        bool done = true;
        int32_t time = 12;
    };

    // The line's exact text is what tests compare, so changing the spacing or order in a caller
    // breaks them. Booleans print as 0 or 1: startServer with 32, 25000 and true gives
    // "startServer 32 25000 1".
    void note(std::string call) { calls.push_back(std::move(call)); }

    int32_t startServer(int32_t c, int32_t p, bool nat) override {
        note("startServer " + std::to_string(c) + " " + std::to_string(p) + " " + std::to_string(nat));
        return 0;
    }
    int32_t connectToAddress(const char* a, int32_t r, int32_t l, const char* password) override {
        note(std::string("connect ") + a + " " + std::to_string(r) + " " + std::to_string(l));
        // The password is kept out of the log line and stored here. The address-list and GUID
        // variants ignore theirs and leave this field as it was.
        lastPassword = password;
        return 0;
    }
    int32_t connectToAddressList(const std::vector<StdString>& list, int32_t, int32_t, const char*) override {
        // Each address is put in brackets, so entries stay distinguishable: two hosts give
        // "connectList [a] [b]", and an empty list gives the bare word.
        std::string joined = "connectList";
        for (const StdString& a : list)
            joined += " [" + std::string(a.c_str()) + "]";
        note(joined);
        return 0;
    }
    int32_t connectToGuid(const char* g, const char*) override {
        note(std::string("connectGuid ") + g);
        return 0;
    }
    void disconnect(int32_t t) override { note("disconnect " + std::to_string(t)); }
    void closeConnection(int32_t p, bool n) override { note("close " + std::to_string(p) + " " + std::to_string(n)); }
    void initializeSecurity() override { note("security"); }
    int32_t peerType() override { return role; }
    int32_t maxConnections() override { return limit; }
    void setMaxConnections(int32_t l) override { limit = l; }
    // Derived from players, so a test adds connections by filling that vector, and this count and
    // the copy below stay in step.
    int32_t connectionCount() override { return int32_t(players.size()); }
    void copyConnectionPlayers(int32_t* out, int32_t capacity) override {
        // Stops at the smaller of the two sizes: with three players and a capacity of 2, the first
        // two are written. Slots beyond the player count are left untouched, and no count is
        // returned.
        for (int32_t i = 0; i < capacity && i < int32_t(players.size()); ++i)
            out[i] = players[size_t(i)];
    }
    int32_t logLevel() override { return level; }
    void setLogLevel(int32_t l) override { level = l; }
    bool messageQueueRunning() override { return queueRunning; }
    void setMessageQueueRunning(bool r) override { queueRunning = r; }
    float sendRate() override { return rate; }
    void setSendRate(float r) override { rate = r; }
    void setLevelPrefix(int32_t p) override { note("prefix " + std::to_string(p)); }
    int32_t viewIdReserve() override { return reserve; }
    void setViewIdReserve(int32_t r) override { reserve = r; }
    double networkTime() override { return 12.5; }
    // Fixed and different from moduleQuery's answer, so a binding that swaps the two queries is
    // noticed.
    int32_t sessionQuery() override { return 3; }
    int32_t moduleQuery() override { return 4; }

    StdString playerAddress(int32_t p) override { return StdString(("10.0.0." + std::to_string(p)).c_str()); }
    // Player answers are computed from the index, so a test can tell which player was asked:
    // player 3 gives port 25003, GUID "guid3" and round trip 30. No entry in players is needed.
    int32_t playerPort(int32_t p) override { return 25000 + p; }
    StdString playerGuid(int32_t p) override { return StdString(("guid" + std::to_string(p)).c_str()); }
    int32_t playerRoundTrip(int32_t p) override { return 10 * p; }
    bool isOwnPlayer(const NetPlayerIdentity& id) override { return id.words[0] == 0; }
    // The sum shows that both words arrived: words 2 and 5 give 7. An identity whose first word is
    // 0 counts as the own player.
    int32_t playerIndex(const NetPlayerIdentity& id) override { return id.words[0] + id.words[1]; }
    StdString ownAddress() override { return "192.168.1.2"; }
    int32_t ownPort() override { return 25000; }
    int32_t externalPort() override { return 26000; }
    StdString ownGuid() override { return "ownguid"; }
    StdString localAddress() override { return "127.0.0.1"; }
    bool hasPublicAddress() override { return false; }

    void setPlayerReceiveGroup(int32_t p, int32_t g, bool e) override {
        note("receive " + std::to_string(p) + " " + std::to_string(g) + " " + std::to_string(e));
    }
    void setSendGroup(int32_t g, bool e) override { note("send " + std::to_string(g) + " " + std::to_string(e)); }
    void setPlayerSendGroup(int32_t p, int32_t g, bool e) override {
        note("sendTo " + std::to_string(p) + " " + std::to_string(g) + " " + std::to_string(e));
    }
    // The counter is raised before use, so the first ID carries 1, the next 2, and none repeats
    // while allocated is left alone.
    NetViewIdValue allocateViewId() override { return NetViewIdValue{0, ++allocated, 0}; }
    void destroyView(const NetViewIdValue& v) override { note("destroyView " + std::to_string(v.number)); }
    void destroyPlayerObjects(int32_t p) override { note("destroyPlayer " + std::to_string(p)); }
    int32_t removeRemoteCalls(int32_t p, const NetViewIdValue& v, int32_t g) override {
        note("removeCalls " + std::to_string(p) + " " + std::to_string(v.number) + " " + std::to_string(g));
        // A constant, not a count of anything removed; it lets a test check that the binding
        // passes the result through.
        return 2;
    }
    ReflectedObject* findSyncComponent(const NetViewIdValue&) override { return nullptr; }
    ReflectedObject* instantiate(ReflectedObject&, const float*, const float*, int32_t) override { return nullptr; }
    StdString viewIdText(const NetViewIdValue& v) override {
        // Kind 1 with number 5 gives "SceneID: 5"; any other kind gives "AllocatedID: 5".
        return StdString((v.kind == 1 ? "SceneID: " : "AllocatedID: ") + std::to_string(v.number));
    }

    bool natEnabled() override { return nat; }
    void setNatEnabled(bool e) override { nat = e; }
    // Derived from the text rather than a separate flag, so it turns true after either
    // resolveDefaultFacilitator or setFacilitatorAddress with a non-empty name.
    bool facilitatorAddressSet() override { return !facilitator.empty(); }
    void resolveDefaultFacilitator() override {
        note("resolveDefault");
        facilitator = "default.facilitator";
        facilitatorPortValue = 50005;
    }
    StdString facilitatorAddress() override { return StdString(facilitator.c_str()); }
    int32_t facilitatorPort() override { return facilitatorPortValue; }
    void setFacilitatorAddress(const char* a) override { facilitator = a; }
    void setFacilitatorPort(int32_t p) override { facilitatorPortValue = p; }
    int32_t testConnection(int32_t kind, bool force) override {
        note("test " + std::to_string(kind) + " " + std::to_string(force));
        // A result is reused until force is set. The run counter is shared by both kinds: testing
        // kind 0, then 1, then 0 again gives 1, 2, 1, and forcing kind 0 then gives 3. The kind
        // must be 0 or 1, as it indexes a two-element array.
        if (force || cachedTest[kind] == -99) cachedTest[kind] = ++testRuns;
        return cachedTest[kind];
    }
    StdString testerAddress() override { return StdString(tester.c_str()); }
    int32_t testerPort() override { return testerPortValue; }
    void setConnectionTester(const char* a, int32_t p) override {
        tester = a;
        testerPortValue = p;
        note("tester " + tester + " " + std::to_string(p));
    }
    StdString proxyAddress() override { return StdString(proxy.c_str()); }
    void setProxyAddress(const char* a) override { proxy = a; }
    int32_t proxyPort() override { return proxyPortValue; }
    void setProxyPort(int32_t p) override { proxyPortValue = p; }
    bool useProxy() override { return proxyOn; }
    void setUseProxy(bool u) override { proxyOn = u; }
    StdString proxyPassword() override { return StdString(proxySecret.c_str()); }
    void setProxyPassword(const char* p) override { proxySecret = p; }
    StdString incomingPassword() override { return StdString(incomingSecret.c_str()); }
    void setIncomingPassword(const char* p) override { incomingSecret = p; }

    void* startPing(const char* host) override {
        // Only the host is given, so the other members keep their defaults, including one
        // reference. The pointer returned below serves as the script's handle.
        pings.push_back(new PingRecord{host});
        return pings.back();
    }
    void releasePing(void* ping) override {
        auto* record = static_cast<PingRecord*>(ping);
        // Lowers the count without deleting, so a test can still check the record for 0
        // references, and the host can be read for the log line.
        --record->references;
        note("releasePing " + record->host);
    }
    bool pingDone(void* ping) override { return static_cast<PingRecord*>(ping)->done; }
    int32_t pingTime(void* ping) override { return static_cast<PingRecord*>(ping)->time; }
    StdString pingHost(void* ping) override { return StdString(static_cast<PingRecord*>(ping)->host.c_str()); }

    bool isSyncComponent(ReflectedObject&) override { return true; }
    NetViewIdValue componentViewId(ReflectedObject&) override { return componentView; }
    void setComponentViewId(ReflectedObject&, const NetViewIdValue& v) override { componentView = v; }
    int32_t componentGroup(ReflectedObject&) override { return group; }
    void setComponentGroup(ReflectedObject&, int32_t g) override {
        // Groups above 31 are ignored and the previous one stays: 31 is stored, 32 is not. Nothing
        // is logged, so check the group field.
        if (g <= 31) group = g;
    }
    void setSyncSetting(ReflectedObject&, int32_t) override {}
    ReflectedObject* observed(ReflectedObject&) override { return observedObject; }
    void setObserved(ReflectedObject&, ReflectedObject* o) override { observedObject = o; }
    void sendRemoteCall(ReflectedObject&, const char* m, int32_t mode, ScriptArray*) override {
        note(std::string("rpc ") + m + " " + std::to_string(mode));
    }
    void sendRemoteCallToPlayer(ReflectedObject&, const char* m, int32_t p, ScriptArray*) override {
        note(std::string("rpcTo ") + m + " " + std::to_string(p));
    }
    // Echoes its last argument, which shows that the flag reached this call.
    bool setPlayerScope(ReflectedObject&, int32_t, bool r) override { return r; }

    // The cast is unchecked, so a handle passed to the serialize calls must point to a
    // RecordedStream.
    static RecordedStream& stream(void* s) { return *static_cast<RecordedStream*>(s); }
    bool isReading(void* s) override { return stream(s).reading; }
    void serializeBool(void* s, uint8_t* v) override {
        if (stream(s).reading) {
            *v = uint8_t(std::stoi(stream(s).next()));
        } else {
            stream(s).written.push_back("bool " + std::to_string(int(*v)));
        }
    }
    void serializeChar(void* s, int8_t* v) override { serializeNumber(s, v, "char"); }
    void serializeShort(void* s, int16_t* v) override { serializeNumber(s, v, "short"); }
    void serializeInt(void* s, int32_t* v) override { serializeNumber(s, v, "int"); }
    void serializeFloat(void* s, float* v, float) override { serializeNumber(s, v, "float"); }
    // Rotations, vectors and view IDs leave the value as it is and neither write an entry nor
    // consume one, so leave them out of toRead.
    void serializeRotation(void*, float*, float) override {}
    void serializeVector(void*, float*, float) override {}
    void serializeViewId(void*, NetViewIdValue*) override {}
    void serializeText(void* s, StdString* v) override {
        if (stream(s).reading) {
            *v = StdString(stream(s).next().c_str());
        } else {
            stream(s).written.push_back(std::string("text ") + v->c_str());
        }
    }

    StdString directoryAddress() override { return StdString(directory.c_str()); }
    void setDirectoryAddress(const char* a) override { directory = a; }
    int32_t directoryPort() override { return directoryPortValue; }
    void setDirectoryPort(int32_t p) override { directoryPortValue = p; }
    int32_t updateValue() override { return update; }
    void setUpdateValue(int32_t v) override { update = v; }
    bool dedicatedServer() override { return dedicated; }
    void setDedicatedServer(bool d) override { dedicated = d; }
    // Only logs the request. The host list does not change, so a test that expects results fills
    // hosts itself; registerHost does not add to it either.
    void requestHostList(const char* t) override { note(std::string("request ") + t); }
    void registerHost(const char* t, const char* n, const char* c) override {
        note(std::string("register ") + t + " " + n + " " + c);
    }
    void unregisterHost() override { note("unregister"); }
    void clearHostList() override { hosts.clear(); }
    // Replaces whatever the output vector held with a copy, so later changes to hosts do not reach
    // the caller.
    void copyHostList(std::vector<NetHostRecord>* out) override { *out = hosts; }

    ~RecordingNetworking() override {
        // Deletes all records whatever their reference count, so ping handles are invalid once
        // this object is gone.
        for (PingRecord* ping : pings)
            delete ping;
    }

    std::vector<std::string> calls;
    std::vector<int32_t> players;
    std::vector<NetHostRecord> hosts;
    std::vector<PingRecord*> pings;
    int32_t role = 0, limit = 8, level = 0, reserve = 10, allocated = 0, group = 0;
    bool queueRunning = true, nat = false, proxyOn = false, dedicated = false;
    float rate = 15.0f;
    std::string facilitator, tester = "tester.host", proxy, proxySecret, incomingSecret, lastPassword, directory;
    int32_t facilitatorPortValue = 0, testerPortValue = 10737, proxyPortValue = 0, directoryPortValue = 23466,
            update = 0;
    // -99 marks a kind not yet tested. Results count up from 1, so they do not collide with it; a
    // test may also store its own value here to play a cached result.
    int32_t cachedTest[2] = {-99, -99};
    int32_t testRuns = 0;
    NetViewIdValue componentView;
    // Borrowed, not owned: the destructor does not delete it, and the test must keep the object
    // alive while it may be read.
    ReflectedObject* observedObject = nullptr;

private:
    template <typename Value>
    void serializeNumber(void* s, Value* v, const char* kind) {
        // Numbers are parsed as double and then cast, so "3.9" read as an int gives 3. A double
        // holds every int32_t value exactly, so integers survive the detour.
        if (stream(s).reading) {
            *v = Value(std::stod(stream(s).next()));
        } else {
            // std::to_string prints a char as a number and a float with six decimals: an int8_t of
            // 65 gives "char 65", and 1.5 gives "float 1.500000".
            stream(s).written.push_back(std::string(kind) + " " + std::to_string(*v));
        }
    }
};

}  // namespace engine::test
