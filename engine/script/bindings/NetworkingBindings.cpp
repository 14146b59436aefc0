// The multiplayer calls: the session, its players, groups, views and
// networked objects, NAT help, the connection tester, the proxy and the
// passwords (the session module); the synchronised component, view
// identities, the sync stream and the host directory (the sync module); and
// pings (a module of their own). Each forwards to the installed networking
// services; without them it reports once that networking is absent and
// answers its none value. Password texts are never logged.

#include <cstring>
#include <vector>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "script/bindings/BindingCallTable.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/NetworkingSlot.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {
namespace {

// The one piece of shared state here: it starts null, is changed by setNetworkingServices alone
// and is looked up anew on each call. Nothing in these bindings deletes the object, and access
// takes no lock.
NetworkingServices* gServices = nullptr;

constexpr const char kNoStreamMessage[] = "The sync stream is only valid inside its serialise callback";
constexpr const char kNoPingMessage[] = "The ping has been released";

// The services, or null after reporting once for this call that they are absent.
NetworkingServices* services(const char* call) {
    // Installed services are the quick way out; the report text is built only when they are
    // absent.
    if (gServices != nullptr) return gServices;
    // The call name goes into the text, as in "...: connect does nothing". Thunks that pass the
    // same name, such as the two that start a server, produce the same text.
    reportOnce(formatString("Networking is not available (no networking services are installed): %s does nothing", call)
                   .c_str(),
               kReportError, 0);
    return nullptr;
}

// The body's answer, or the none value without services.
template <typename Result, typename Body>
Result onServices(const char* call, Body&& body) {
    // The usual path of a thunk: callStatic, the services check, then the body. The body is
    // captured by reference, which is fine because it runs before this returns.
    return callStatic([&]() -> Result {
        NetworkingServices* active = services(call);
        // Value-initialised, so the none value is 0 for numbers, false for script bools, null for
        // objects and an empty record for NetViewIdValue.
        if (active == nullptr) return Result{};
        return body(*active);
    });
}

// The same path for calls without an answer: with no services the body is skipped, and so is
// whatever it would have read through a script pointer.
template <typename Body>
void onServicesVoid(const char* call, Body&& body) {
    callStatic([&] {
        if (NetworkingServices* active = services(call)) body(*active);
    });
}

// Passes the length along, so the text does not depend on a closing zero.
ScriptString* newText(const StdString& text) { return newScriptStringWithLength(text.data(), uint32_t(text.size())); }

// For the getters that take no argument: `read` names the service method to call. Without services
// the script gets an empty string, not null.
ScriptString* textOr(const char* call, StdString (NetworkingServices::*read)()) {
    return callStatic([&]() -> ScriptString* {
        NetworkingServices* active = services(call);
        return newText(active != nullptr ? (active->*read)() : StdString());
    });
}

// Gives a native copy. The thunks keep it in a local variable so that the c_str() they hand to the
// services stays valid for the whole call.
EngineString utf8(ScriptString* text) { return ScriptStringArg(text).asStdString(); }

// Players are stored as one int32 each, hence the element size of 4. Null when the class cache or
// the player class is not available.
ScriptArray* newPlayerArray(int32_t count) {
    ScriptClass* playerClass =
        getScriptClassCache() != nullptr ? getScriptClassCache()->classAt(kScriptCacheNetworkPlayerClass) : nullptr;
    return playerClass != nullptr ? newScriptArray(playerClass, int32_t(sizeof(int32_t)), count) : nullptr;
}

// Null without a script manager. newHostRecord uses it as the element class of its address array.
ScriptClass* stringClass() {
    ScriptManager* manager = getScriptManager();
    return manager != nullptr ? manager->commonClasses().stringClass : nullptr;
}

// ---- Session ----

int32_t startServerThunk(int32_t connections, int32_t port, int32_t nat) {
    return onServices<int32_t>(
        "start server", [&](NetworkingServices& s) { return s.startServer(connections, port, scriptBoolArg(nat)); });
}
// Shares the service method and the report name with startServerThunk; only the NAT flag is fixed,
// to false.
int32_t startServerPlainThunk(int32_t connections, int32_t port) {
    return onServices<int32_t>("start server",
                               [&](NetworkingServices& s) { return s.startServer(connections, port, false); });
}
int32_t connectThunk(ScriptString* address, int32_t remotePort, int32_t localPort, ScriptString* password) {
    // Address and password are converted before the services are looked up, so this work is done
    // even when networking is absent. Only the fixed word "connect" goes into the report.
    const EngineString host = utf8(address);
    const EngineString secret = utf8(password);
    return onServices<int32_t>("connect", [&](NetworkingServices& s) {
        return s.connectToAddress(host.c_str(), remotePort, localPort, secret.c_str());
    });
}
int32_t connectListThunk(ScriptArray* addresses, int32_t remotePort, int32_t localPort, ScriptString* password) {
    std::vector<StdString> list;
    // A null array counts as an empty list, which is still passed to the services for them to
    // judge.
    const int32_t count = addresses != nullptr ? getScriptArrayLengthDirect(addresses) : 0;
    for (int32_t i = 0; i < count; ++i)
        list.emplace_back(utf8(reinterpret_cast<ScriptString*>(getScriptArrayRef(addresses, i))).c_str());
    // The list and the password are locals, so both outlive the service call that borrows them.
    const EngineString secret = utf8(password);
    return onServices<int32_t>("connect", [&](NetworkingServices& s) {
        return s.connectToAddressList(list, remotePort, localPort, secret.c_str());
    });
}
int32_t connectGuidThunk(ScriptString* guid, ScriptString* password) {
    const EngineString id = utf8(guid);
    const EngineString secret = utf8(password);
    return onServices<int32_t>("connect",
                               [&](NetworkingServices& s) { return s.connectToGuid(id.c_str(), secret.c_str()); });
}
void disconnectThunk(int32_t timeout) {
    onServicesVoid("disconnect", [&](NetworkingServices& s) { s.disconnect(timeout); });
}
void closeConnectionThunk(const int32_t* player, int32_t notify) {
    // player is read inside the body, so without services the pointer is never touched.
    onServicesVoid("close connection",
                   [&](NetworkingServices& s) { s.closeConnection(*player, scriptBoolArg(notify)); });
}
void initializeSecurityThunk() {
    onServicesVoid("initialize security", [](NetworkingServices& s) { s.initializeSecurity(); });
}
// The two thunks below compare this number with 1 for a server and 2 for a client.
int32_t peerTypeThunk() {
    return onServices<int32_t>("session role", [](NetworkingServices& s) { return s.peerType(); });
}
uint8_t isServerThunk() {
    // A role of 1. Without services the answer is false here and in isClientThunk, so "not a
    // server" does not mean "client".
    return onServices<uint8_t>("is server", [](NetworkingServices& s) { return scriptBoolResult(s.peerType() == 1); });
}
uint8_t isClientThunk() {
    return onServices<uint8_t>("is client", [](NetworkingServices& s) { return scriptBoolResult(s.peerType() == 2); });
}
int32_t maxConnectionsThunk() {
    return onServices<int32_t>("connection limit", [](NetworkingServices& s) { return s.maxConnections(); });
}
// -1 sets the limit to the connections there are now.
void setMaxConnectionsThunk(int32_t limit) {
    // With 3 connections, -1 sets a limit of 3. Other numbers, 0 and further negative ones
    // included, go to the services unchanged.
    onServicesVoid("set connection limit",
                   [&](NetworkingServices& s) { s.setMaxConnections(limit == -1 ? s.connectionCount() : limit); });
}
ScriptArray* connectionsThunk() {
    return callStatic([]() -> ScriptArray* {
        NetworkingServices* active = services("connections");
        // Without services the count is 0, so the script gets an empty array and can loop over it
        // without a test for null.
        const int32_t count = active != nullptr ? active->connectionCount() : 0;
        // A negative count is raised to 0 before it becomes an array length.
        ScriptArray* array = newPlayerArray(count > 0 ? count : 0);
        // A count above 0 can only have come from the services, so active is not null here. The
        // services write straight into the script array, which holds exactly count int32 slots.
        if (array != nullptr && count > 0)
            active->copyConnectionPlayers(static_cast<int32_t*>(getScriptArrayElementAddress(array, 0, 4)), count);
        return array;
    });
}
int32_t logLevelThunk() {
    return onServices<int32_t>("log level", [](NetworkingServices& s) { return s.logLevel(); });
}
void setLogLevelThunk(int32_t level) {
    onServicesVoid("set log level", [&](NetworkingServices& s) { s.setLogLevel(level); });
}
uint8_t queueRunningThunk() {
    return onServices<uint8_t>("message queue running",
                               [](NetworkingServices& s) { return scriptBoolResult(s.messageQueueRunning()); });
}
void setQueueRunningThunk(int32_t running) {
    onServicesVoid("set message queue running",
                   [&](NetworkingServices& s) { s.setMessageQueueRunning(scriptBoolArg(running)); });
}
float sendRateThunk() {
    return onServices<float>("send rate", [](NetworkingServices& s) { return s.sendRate(); });
}
void setSendRateThunk(float rate) {
    onServicesVoid("set send rate", [&](NetworkingServices& s) { s.setSendRate(rate); });
}
void setLevelPrefixThunk(int32_t prefix) {
    onServicesVoid("set level prefix", [&](NetworkingServices& s) { s.setLevelPrefix(prefix); });
}
int32_t viewIdReserveThunk() {
    return onServices<int32_t>("view-id reserve", [](NetworkingServices& s) { return s.viewIdReserve(); });
}
void setViewIdReserveThunk(int32_t reserve) {
    onServicesVoid("set view-id reserve", [&](NetworkingServices& s) { s.setViewIdReserve(reserve); });
}
double networkTimeThunk() {
    return onServices<double>("network time", [](NetworkingServices& s) { return s.networkTime(); });
}
int32_t sessionQueryThunk() {
    return onServices<int32_t>("session query", [](NetworkingServices& s) { return s.sessionQuery(); });
}
int32_t moduleQueryThunk() {
    return onServices<int32_t>("module query", [](NetworkingServices& s) { return s.moduleQuery(); });
}
// Does not consult the services, so it answers 0 without a report whether or not networking is
// installed.
int32_t classQueryThunk() {
    return callStatic([] { return int32_t(0); });
}

// ---- Players and addresses ----

ScriptString* playerAddressThunk(int32_t player) {
    // Cannot use textOr, whose methods take no argument, but keeps its rule: no services means an
    // empty string, not null.
    return callStatic([=] {
        NetworkingServices* active = services("player address");
        return newText(active != nullptr ? active->playerAddress(player) : StdString());
    });
}
int32_t playerPortThunk(int32_t player) {
    return onServices<int32_t>("player port", [=](NetworkingServices& s) { return s.playerPort(player); });
}
ScriptString* playerGuidThunk(int32_t player) {
    return callStatic([=] {
        NetworkingServices* active = services("player identifier");
        return newText(active != nullptr ? active->playerGuid(player) : StdString());
    });
}
// The player comes by pointer here and by value in playerPortThunk. The pointer is followed only
// once the services are known to exist.
int32_t playerRoundTripThunk(const int32_t* player) {
    return onServices<int32_t>("player round-trip time",
                               [=](NetworkingServices& s) { return s.playerRoundTrip(*player); });
}
uint8_t isOwnPlayerThunk(const void* identity) {
    // The identity is copied out of script memory first, so the services work on a native record.
    const NetPlayerIdentity id = readScriptValue<NetPlayerIdentity>(identity);
    return onServices<uint8_t>("is own player",
                               [&](NetworkingServices& s) { return scriptBoolResult(s.isOwnPlayer(id)); });
}
int32_t playerIndexThunk(const void* identity, int32_t* out) {
    const NetPlayerIdentity id = readScriptValue<NetPlayerIdentity>(identity);
    // The number goes to the script twice, through out and as the result, and the two always
    // agree. Without services both are 0, which looks the same as a player number of 0.
    const int32_t index =
        onServices<int32_t>("player number", [&](NetworkingServices& s) { return s.playerIndex(id); });
    *out = index;
    return index;
}
ScriptString* ownAddressThunk() { return textOr("own address", &NetworkingServices::ownAddress); }
int32_t ownPortThunk() {
    return onServices<int32_t>("own port", [](NetworkingServices& s) { return s.ownPort(); });
}
int32_t externalPortThunk() {
    return onServices<int32_t>("external port", [](NetworkingServices& s) { return s.externalPort(); });
}
ScriptString* ownGuidThunk() { return textOr("own identifier", &NetworkingServices::ownGuid); }
ScriptString* localAddressThunk() { return textOr("local address", &NetworkingServices::localAddress); }
uint8_t hasPublicAddressThunk() {
    return onServices<uint8_t>("has public address",
                               [](NetworkingServices& s) { return scriptBoolResult(s.hasPublicAddress()); });
}

// ---- Groups, views and objects ----

void setPlayerReceiveGroupThunk(const int32_t* player, int32_t group, int32_t enabled) {
    // Sets the group for one player, named by pointer. The flag arrives as a script int and is
    // turned into a bool first.
    onServicesVoid("set receive group",
                   [&](NetworkingServices& s) { s.setPlayerReceiveGroup(*player, group, scriptBoolArg(enabled)); });
}
void setSendGroupThunk(int32_t group, int32_t enabled) {
    onServicesVoid("set send group", [&](NetworkingServices& s) { s.setSendGroup(group, scriptBoolArg(enabled)); });
}
void setPlayerSendGroupThunk(const int32_t* player, int32_t group, int32_t enabled) {
    // The per-player form of setSendGroupThunk. Both pass the same call name, so their reports
    // read alike.
    onServicesVoid("set send group",
                   [&](NetworkingServices& s) { s.setPlayerSendGroup(*player, group, scriptBoolArg(enabled)); });
}
void allocateViewIdThunk(void* out) {
    // Without services a value-initialised identity is written, the same one emptyViewIdThunk
    // gives, so out never keeps its old content.
    writeScriptValue(out, onServices<NetViewIdValue>("allocate view identity",
                                                     [](NetworkingServices& s) { return s.allocateViewId(); }));
}
void destroyViewThunk(const void* view) {
    // Read before the services check, so view must point to a valid identity even when networking
    // is absent.
    const NetViewIdValue id = readScriptValue<NetViewIdValue>(view);
    onServicesVoid("destroy view", [&](NetworkingServices& s) { s.destroyView(id); });
}
void destroyPlayerObjectsThunk(const int32_t* player) {
    onServicesVoid("destroy player objects", [&](NetworkingServices& s) { s.destroyPlayerObjects(*player); });
}
int32_t removeRemoteCallsThunk(const int32_t* player, const void* view, int32_t group) {
    const NetViewIdValue id = readScriptValue<NetViewIdValue>(view);
    // Player, view and group are handed over together; how they narrow down the calls to remove is
    // the services' decision, and their number comes back to the script.
    return onServices<int32_t>("remove remote calls",
                               [&](NetworkingServices& s) { return s.removeRemoteCalls(*player, id, group); });
}
ScriptObject* findSyncComponentThunk(const void* view) {
    const NetViewIdValue id = readScriptValue<NetViewIdValue>(view);
    return onServices<ScriptObject*>("find synchronised component", [&](NetworkingServices& s) -> ScriptObject* {
        ReflectedObject* found = s.findSyncComponent(id);
        // A search that finds nothing gives the script null. A found component gets the wrapper it
        // already has, or a new one.
        return found != nullptr ? getOrCreateScriptWrapper(found) : nullptr;
    });
}
ScriptObject* instantiateThunk(ScriptObject* prefab, const float* position, const float* rotation, int32_t group) {
    return callStatic([&]() -> ScriptObject* {
        ReflectedObject* source = scriptWrapperEngineObject(prefab);
        // Checked before the services, so a null prefab raises the exception even when networking
        // is absent.
        if (source == nullptr) {
            raiseNullReferenceError();
            return nullptr;
        }
        NetworkingServices* active = services("networked instantiate");
        if (active == nullptr) return nullptr;
        // The vectors are copied into native arrays, 12 bytes of position and 16 of rotation.
        // memcpy asks no alignment of the script's pointers, and the services never hold an
        // address in script memory.
        float where[3];
        float turn[4];
        std::memcpy(where, position, sizeof where);
        std::memcpy(turn, rotation, sizeof turn);
        ReflectedObject* made = active->instantiate(*source, where, turn, group);
        // The services may answer null; then no wrapper is made and the script gets null.
        return made != nullptr ? getOrCreateScriptWrapper(made) : nullptr;
    });
}

// ---- NAT help, tester, proxy and passwords ----

uint8_t natThunk() {
    return onServices<uint8_t>("NAT help", [](NetworkingServices& s) { return scriptBoolResult(s.natEnabled()); });
}
void setNatThunk(int32_t enabled) {
    onServicesVoid("set NAT help", [&](NetworkingServices& s) { s.setNatEnabled(scriptBoolArg(enabled)); });
}
// The getters resolve the default facilitator host while the record is unset.
void withFacilitator(NetworkingServices& s) {
    // An address that has been set is left alone. Until then each getter asks for the default
    // again, so the setters need no such step.
    if (!s.facilitatorAddressSet()) s.resolveDefaultFacilitator();
}
ScriptString* facilitatorAddressThunk() {
    return callStatic([] {
        NetworkingServices* active = services("facilitator address");
        // Returns early because the default host must be resolved between finding the services and
        // reading the address, a step textOr has no place for.
        if (active == nullptr) return newText(StdString());
        withFacilitator(*active);
        return newText(active->facilitatorAddress());
    });
}
int32_t facilitatorPortThunk() {
    return onServices<int32_t>("facilitator port", [](NetworkingServices& s) {
        // The port needs the same step as the address: reading it first could give the value of a
        // record not yet filled in.
        withFacilitator(s);
        return s.facilitatorPort();
    });
}
void setFacilitatorPortThunk(int32_t port) {
    onServicesVoid("set facilitator port", [&](NetworkingServices& s) { s.setFacilitatorPort(port); });
}
void setFacilitatorAddressThunk(ScriptString* address) {
    const EngineString text = utf8(address);
    onServicesVoid("set facilitator address", [&](NetworkingServices& s) { s.setFacilitatorAddress(text.c_str()); });
}
// The first argument of testConnection tells the two tests apart: 0 here, 1 in
// testNatConnectionThunk.
int32_t testConnectionThunk(int32_t force) {
    return onServices<int32_t>("test connection",
                               [&](NetworkingServices& s) { return s.testConnection(0, scriptBoolArg(force)); });
}
int32_t testNatConnectionThunk(int32_t force) {
    return onServices<int32_t>("test NAT connection",
                               [&](NetworkingServices& s) { return s.testConnection(1, scriptBoolArg(force)); });
}
ScriptString* testerAddressThunk() { return textOr("connection tester address", &NetworkingServices::testerAddress); }
int32_t testerPortThunk() {
    return onServices<int32_t>("connection tester port", [](NetworkingServices& s) { return s.testerPort(); });
}
void setTesterPortThunk(int32_t port) {
    // The services take address and port in one call, so the present address is read back and
    // passed along to keep it. The port is cut to its low 16 bits: 70000 becomes 4464 and -1
    // becomes 65535.
    onServicesVoid("set connection tester port",
                   [&](NetworkingServices& s) { s.setConnectionTester(s.testerAddress().c_str(), port & 0xffff); });
}
void setTesterAddressThunk(ScriptString* address) {
    const EngineString text = utf8(address);
    // The counterpart of setTesterPortThunk: a new address with the present port. Setting one half
    // must not lose the other.
    onServicesVoid("set connection tester address",
                   [&](NetworkingServices& s) { s.setConnectionTester(text.c_str(), s.testerPort()); });
}
ScriptString* proxyAddressThunk() { return textOr("proxy address", &NetworkingServices::proxyAddress); }
void setProxyAddressThunk(ScriptString* address) {
    const EngineString text = utf8(address);
    onServicesVoid("set proxy address", [&](NetworkingServices& s) { s.setProxyAddress(text.c_str()); });
}
int32_t proxyPortThunk() {
    // Masked on the way out as well as in, so a script sees a port from 0 to 65535 whatever the
    // services hold.
    return onServices<int32_t>("proxy port", [](NetworkingServices& s) { return s.proxyPort() & 0xffff; });
}
void setProxyPortThunk(int32_t port) {
    // Low 16 bits only, so 65536 is stored as 0. Out-of-range ports are wrapped, not refused.
    onServicesVoid("set proxy port", [&](NetworkingServices& s) { s.setProxyPort(port & 0xffff); });
}
uint8_t useProxyThunk() {
    return onServices<uint8_t>("use proxy", [](NetworkingServices& s) { return scriptBoolResult(s.useProxy()); });
}
void setUseProxyThunk(int32_t use) {
    onServicesVoid("set use proxy", [&](NetworkingServices& s) { s.setUseProxy(scriptBoolArg(use)); });
}
ScriptString* proxyPasswordThunk() { return textOr("proxy password", &NetworkingServices::proxyPassword); }
void setProxyPasswordThunk(ScriptString* password) {
    // The native copy of the password lives only until this call returns; the services get a
    // pointer to it for that time.
    const EngineString secret = utf8(password);
    onServicesVoid("set proxy password", [&](NetworkingServices& s) { s.setProxyPassword(secret.c_str()); });
}
ScriptString* incomingPasswordThunk() { return textOr("incoming password", &NetworkingServices::incomingPassword); }
void setIncomingPasswordThunk(ScriptString* password) {
    const EngineString secret = utf8(password);
    onServicesVoid("set incoming password", [&](NetworkingServices& s) { s.setIncomingPassword(secret.c_str()); });
}

// ---- Pings ----

void constructPingThunk(ScriptObject* wrapper, ScriptString* host) {
    const EngineString text = utf8(host);
    // Runs only with services installed, so without them a ping object is left with no native
    // ping, and a null wrapper raises nothing.
    onServicesVoid("ping", [&](NetworkingServices& s) {
        if (wrapper == nullptr) return raiseNullReferenceError();
        void* ping = s.startPing(text.c_str());
        // When no ping could be started the wrapper's field is not written. A wrapper whose field
        // is empty then counts as released in the thunks below.
        if (ping != nullptr) setScriptWrapperEngineObject(wrapper, ping);
    });
}
// The wrapper's field goes first; a second release finds nothing.
void releasePingThunk(ScriptObject* wrapper) {
    callStatic([&] {
        void* ping = scriptWrapperNativePointer(wrapper);
        if (ping == nullptr) return;
        // Cleared whether or not services are present, so later calls on this wrapper see a
        // released ping and never the old pointer. gServices is read directly here, which means no
        // report about absent networking.
        setScriptWrapperEngineObject(wrapper, nullptr);
        if (gServices != nullptr) gServices->releasePing(ping);
    });
}
uint8_t pingDoneThunk(ScriptObject* wrapper) {
    return callStatic([&] {
        void* ping = scriptWrapperNativePointer(wrapper);
        // A released ping or absent services answer false, with no exception and no report.
        // pingTimeThunk and pingHostThunk raise for a released ping instead.
        return scriptBoolResult(ping != nullptr && gServices != nullptr && gServices->pingDone(ping));
    });
}
int32_t pingTimeThunk(ScriptObject* wrapper) {
    ScriptInternalCallScope scope;
    // The native ping is opaque, so char serves only as a type to carry its address, and &ping
    // turns the reference back into that pointer. Without services the time is -1 rather than the
    // usual 0, so it cannot be taken for a measured 0.
    return callOnRecordOrRaise<char>(wrapper, kNoPingMessage,
                                     [](char& ping) { return gServices != nullptr ? gServices->pingTime(&ping) : -1; });
}
ScriptString* pingHostThunk(ScriptObject* wrapper) {
    ScriptInternalCallScope scope;
    // A released ping raises kNoPingMessage; a ping that is still held while services are absent
    // gives an empty string.
    return callOnRecordOrRaise<char>(wrapper, kNoPingMessage, [](char& ping) {
        return newText(gServices != nullptr ? gServices->pingHost(&ping) : StdString());
    });
}

// ---- The synchronised component ----

// The component's body, after the null check; none without services.
template <typename Result, typename Body>
Result onComponent(ScriptObject* wrapper, const char* call, Body&& body) {
    // The receiver is checked before the services, so a null component raises even when networking
    // is absent, and the body can rely on both references.
    return callOnReceiver<ReflectedObject>(wrapper, [&](ReflectedObject& component) -> Result {
        NetworkingServices* active = services(call);
        if (active == nullptr) return Result{};
        return body(*active, component);
    });
}

void componentViewIdThunk(ScriptObject* component, void* out) {
    // Without services the empty identity is written to out, as in allocateViewIdThunk.
    writeScriptValue(
        out, onComponent<NetViewIdValue>(component, "view identity", [](NetworkingServices& s, ReflectedObject& c) {
            return s.componentViewId(c);
        }));
}
void setComponentViewIdThunk(ScriptObject* component, const void* view) {
    const NetViewIdValue id = readScriptValue<NetViewIdValue>(view);
    // The int32_t result is a filler. onComponent has to return a value when services are absent,
    // so the setters here answer 0 and drop it.
    onComponent<int32_t>(component, "set view identity", [&](NetworkingServices& s, ReflectedObject& c) {
        s.setComponentViewId(c, id);
        return 0;
    });
}
int32_t componentGroupThunk(ScriptObject* component) {
    return onComponent<int32_t>(component, "group",
                                [](NetworkingServices& s, ReflectedObject& c) { return s.componentGroup(c); });
}
void setComponentGroupThunk(ScriptObject* component, int32_t group) {
    onComponent<int32_t>(component, "set group", [&](NetworkingServices& s, ReflectedObject& c) {
        s.setComponentGroup(c, group);
        return 0;
    });
}
void setSyncSettingThunk(ScriptObject* component, int32_t setting) {
    onComponent<int32_t>(component, "set synchronisation", [&](NetworkingServices& s, ReflectedObject& c) {
        s.setSyncSetting(c, setting);
        return 0;
    });
}
ScriptObject* observedThunk(ScriptObject* component) {
    return onComponent<ScriptObject*>(component, "observed component",
                                      [](NetworkingServices& s, ReflectedObject& c) -> ScriptObject* {
                                          // A component that observes nothing gives the script
                                          // null.
                                          ReflectedObject* seen = s.observed(c);
                                          return seen != nullptr ? getOrCreateScriptWrapper(seen) : nullptr;
                                      });
}
void setObservedThunk(ScriptObject* component, ScriptObject* observed) {
    onComponent<int32_t>(component, "set observed component", [&](NetworkingServices& s, ReflectedObject& c) {
        // Only the component itself is checked for null; observed goes to the services as
        // scriptWrapperEngineObject gives it.
        s.setObserved(c, scriptWrapperEngineObject(observed));
        return 0;
    });
}
void sendRemoteCallThunk(ScriptObject* component, ScriptString* method, int32_t mode, ScriptArray* arguments) {
    // The method name is copied to native text, while the argument array stays a script array that
    // the services read themselves.
    const EngineString name = utf8(method);
    onComponent<int32_t>(component, "send remote call", [&](NetworkingServices& s, ReflectedObject& c) {
        s.sendRemoteCall(c, name.c_str(), mode, arguments);
        return 0;
    });
}
void sendRemoteCallToPlayerThunk(ScriptObject* component, ScriptString* method, const int32_t* player,
                                 ScriptArray* arguments) {
    const EngineString name = utf8(method);
    // Differs from sendRemoteCallThunk only in its target, one player in place of a mode, and
    // reports under the same name.
    onComponent<int32_t>(component, "send remote call", [&](NetworkingServices& s, ReflectedObject& c) {
        s.sendRemoteCallToPlayer(c, name.c_str(), *player, arguments);
        return 0;
    });
}
uint8_t setPlayerScopeThunk(ScriptObject* component, const int32_t* player, int32_t relevant) {
    return onComponent<uint8_t>(component, "set player scope", [&](NetworkingServices& s, ReflectedObject& c) {
        // The answer comes from the services; without them it is false, as if the scope had not
        // been changed.
        return scriptBoolResult(s.setPlayerScope(c, *player, scriptBoolArg(relevant)));
    });
}

// ---- View identities ----

void emptyViewIdThunk(void* out) {
    // Needs no services and so works, without a report, when networking is absent.
    callStatic([&] { writeScriptValue(out, NetViewIdValue{}); });
}
uint8_t viewIdsEqualThunk(const void* a, const void* b) {
    return callStatic([&] {
        const NetViewIdValue left = readScriptValue<NetViewIdValue>(a);
        const NetViewIdValue right = readScriptValue<NetViewIdValue>(b);
        // Two identities are equal only if the three fields match: number 5 under level prefix 1
        // is not number 5 under prefix 2. The fields are compared one by one, so padding bytes in
        // the record play no part, and no services are needed.
        return scriptBoolResult(left.levelPrefix == right.levelPrefix && left.number == right.number &&
                                left.kind == right.kind);
    });
}
ScriptString* viewIdTextThunk(const void* view) {
    const NetViewIdValue id = readScriptValue<NetViewIdValue>(view);
    return callStatic([&] {
        // The text form is the services' own, so unlike the comparison above this call needs them
        // and gives an empty string otherwise.
        NetworkingServices* active = services("view identity text");
        return newText(active != nullptr ? active->viewIdText(id) : StdString());
    });
}

// ---- The sync stream ----

template <typename Body>
void onStream(ScriptObject* wrapper, Body&& body) {
    // The common path of the stream calls. A wrapper without a native stream raises
    // kNoStreamMessage before the services are looked up. As with pings, char only carries the
    // address, which is handed on as an untyped pointer.
    ScriptInternalCallScope scope;
    callOnRecordOrRaise<char>(wrapper, kNoStreamMessage, [&](char& stream) {
        // Without services the body does not run, so a script value passed for serialising keeps
        // what it had.
        if (NetworkingServices* active = services("sync stream")) body(*active, static_cast<void*>(&stream));
    });
}

// Any non-zero byte is true; it is written back as 0 or 1. One byte only:
// a script bool occupies one, and the bytes after it are not its own.
void serializeBoolThunk(ScriptObject* stream, uint8_t* value) {
    onStream(stream, [&](NetworkingServices& s, void* native) {
        // One code path serves both directions: the flag goes in as the value to send and comes
        // out as the value received. A script byte of 2 is sent as 1.
        uint8_t flag = *value != 0 ? 1 : 0;
        s.serializeBool(native, &flag);
        *value = flag != 0 ? 1 : 0;
    });
}
void serializeCharThunk(ScriptObject* stream, int8_t* value) {
    // A single byte has no alignment to respect, so the script's pointer is passed on directly.
    onStream(stream, [&](NetworkingServices& s, void* native) { s.serializeChar(native, value); });
}
void serializeShortThunk(ScriptObject* stream, int16_t* value) {
    onStream(stream, [&](NetworkingServices& s, void* native) {
        // Works on a local copy and writes it back afterwards. When sending this normally stores
        // the same number again; when receiving it is what delivers the new one, so the write must
        // not be left out.
        int16_t v = readScriptValue<int16_t>(value);
        s.serializeShort(native, &v);
        writeScriptValue(value, v);
    });
}
void serializeIntThunk(ScriptObject* stream, int32_t* value) {
    onStream(stream, [&](NetworkingServices& s, void* native) { s.serializeInt(native, value); });
}
void serializeFloatThunk(ScriptObject* stream, float* value, float tolerance) {
    onStream(stream, [&](NetworkingServices& s, void* native) { s.serializeFloat(native, value, tolerance); });
}
void serializeRotationThunk(ScriptObject* stream, float* value, float tolerance) {
    onStream(stream, [&](NetworkingServices& s, void* native) { s.serializeRotation(native, value, tolerance); });
}
void serializeVectorThunk(ScriptObject* stream, float* value, float tolerance) {
    onStream(stream, [&](NetworkingServices& s, void* native) { s.serializeVector(native, value, tolerance); });
}
void serializeViewIdThunk(ScriptObject* stream, void* value) {
    onStream(stream, [&](NetworkingServices& s, void* native) {
        // Copied in and out like the short: the services see a native record, and the script's
        // value is replaced after they are done.
        NetViewIdValue id = readScriptValue<NetViewIdValue>(value);
        s.serializeViewId(native, &id);
        writeScriptValue(value, id);
    });
}
// Writing sends the string at the pointer; reading stores a new string there.
void serializeTextThunk(ScriptObject* stream, ScriptString** value) {
    onStream(stream, [&](NetworkingServices& s, void* native) {
        // The direction is asked first because it decides both whether the old string is converted
        // and whether a new one is stored.
        const bool reading = s.isReading(native);
        // When reading, the script's present string is not looked at; the text starts empty for
        // the services to fill.
        StdString text = reading ? StdString() : StdString(convertScriptStringToUtf8(*value).c_str());
        s.serializeText(native, &text);
        // Stored through scriptStoreRef rather than by plain assignment, since the slot holds a
        // reference to a script object. When writing, the slot is left alone, so the script keeps
        // the very string it passed.
        if (reading) scriptStoreRef(value, reinterpret_cast<ScriptObject*>(newText(text)));
    });
}
uint8_t isReadingThunk(ScriptObject* stream) {
    // Stands as the answer if onStream never runs the body, so a missing stream or absent services
    // read as false.
    uint8_t result = 0;
    onStream(stream, [&](NetworkingServices& s, void* native) { result = scriptBoolResult(s.isReading(native)); });
    return result;
}
uint8_t isWritingThunk(ScriptObject* stream) {
    // Starts as false too. Without services both this and isReadingThunk answer false, so one is
    // not always the opposite of the other.
    uint8_t result = 0;
    onStream(stream, [&](NetworkingServices& s, void* native) { result = scriptBoolResult(!s.isReading(native)); });
    return result;
}

// ---- The host directory ----

ScriptString* directoryAddressThunk() { return textOr("directory address", &NetworkingServices::directoryAddress); }
void setDirectoryAddressThunk(ScriptString* address) {
    const EngineString text = utf8(address);
    onServicesVoid("set directory address", [&](NetworkingServices& s) { s.setDirectoryAddress(text.c_str()); });
}
int32_t directoryPortThunk() {
    // Cut to 16 bits in both directions, like the proxy port.
    return onServices<int32_t>("directory port", [](NetworkingServices& s) { return s.directoryPort() & 0xffff; });
}
void setDirectoryPortThunk(int32_t port) {
    onServicesVoid("set directory port", [&](NetworkingServices& s) { s.setDirectoryPort(port & 0xffff); });
}
int32_t updateValueThunk() {
    return onServices<int32_t>("update value", [](NetworkingServices& s) { return s.updateValue(); });
}
void setUpdateValueThunk(int32_t value) {
    onServicesVoid("set update value", [&](NetworkingServices& s) { s.setUpdateValue(value); });
}
uint8_t dedicatedThunk() {
    return onServices<uint8_t>("dedicated server",
                               [](NetworkingServices& s) { return scriptBoolResult(s.dedicatedServer()); });
}
void setDedicatedThunk(int32_t dedicated) {
    onServicesVoid("set dedicated server",
                   [&](NetworkingServices& s) { s.setDedicatedServer(scriptBoolArg(dedicated)); });
}
void requestHostListThunk(ScriptString* gameType) {
    const EngineString type = utf8(gameType);
    onServicesVoid("request host list", [&](NetworkingServices& s) { s.requestHostList(type.c_str()); });
}
void registerHostThunk(ScriptString* gameType, ScriptString* gameName, ScriptString* comment) {
    // Three separate native copies, because the services borrow the three texts at the same
    // moment.
    const EngineString type = utf8(gameType);
    const EngineString name = utf8(gameName);
    const EngineString note = utf8(comment);
    onServicesVoid("register host",
                   [&](NetworkingServices& s) { s.registerHost(type.c_str(), name.c_str(), note.c_str()); });
}
void unregisterHostThunk() {
    onServicesVoid("unregister host", [](NetworkingServices& s) { s.unregisterHost(); });
}
void clearHostListThunk() {
    onServicesVoid("clear host list", [](NetworkingServices& s) { s.clearHostList(); });
}

// Fills a new host-record object's fields in declaration order.
ScriptObject* newHostRecord(ScriptClass* recordClass, const NetHostRecord& host) {
    ScriptObject* object = newScriptObject(recordClass);
    // No object means no fields to fill. pollHostListThunk then stores null in that place of its
    // array.
    if (object == nullptr) return nullptr;
    char* base = reinterpret_cast<char*>(object);
    // Null makes classNextField start at the first field; after that the iterator must be passed
    // back untouched.
    void* iterator = nullptr;
    int32_t index = 0;
    // Listed in the order the 'i' letters of kKinds use them up, not in the order of the native
    // record. The five values go to fields 0, 3, 4, 6 and 7, so port lands in field 6.
    const int32_t ints[] = {host.firstValue, host.connectedPlayers, host.playerLimit, host.port, host.secondValue};
    // Used up in the same way by the 't' letters: game type and name fill fields 1 and 2, comment
    // and guid fields 8 and 9.
    const StdString* texts[] = {&host.gameType, &host.gameName, &host.comment, &host.guid};
    // Field order: int, text, text, int, int, texts, int, int, text, text.
    constexpr char kKinds[] = "ittiiaiitt";
    // Each kind has its own cursor, moved only when a field of that kind is filled. Letters and
    // lists must therefore agree: five 'i', four 't' and one 'a' make the ten fields.
    int32_t nextInt = 0;
    int32_t nextText = 0;
    while (ScriptField* field = scriptApi().classNextField(recordClass, &iterator)) {
        // kKinds describes ten fields. Further fields of the class keep their initial values, and
        // the index never runs past the letters.
        if (index >= 10) break;
        // The offset counts from the start of the object. Values are placed by position alone,
        // without a look at names or types, so reordering the fields in the script class would put
        // them in the wrong places.
        char* slot = base + scriptApi().fieldOffset(field);
        switch (kKinds[index]) {
            case 'i':
                std::memcpy(slot, &ints[nextInt++], sizeof(int32_t));
                break;
            case 't':
                scriptStoreRef(slot, reinterpret_cast<ScriptObject*>(newText(*texts[nextText++])));
                break;
            // The 'a' of field 5: a script array of strings, one for each address of the host and
            // in the same order. If the array cannot be made, the loop is skipped and null is
            // stored.
            default: {
                ScriptArray* addresses =
                    newScriptArray(stringClass(), int32_t(kScriptArrayRefSize), int32_t(host.addresses.size()));
                for (size_t i = 0; addresses != nullptr && i < host.addresses.size(); ++i)
                    scriptArraySetRef(addresses, int32_t(i),
                                      reinterpret_cast<ScriptObject*>(newText(host.addresses[i])));
                scriptStoreRef(slot, reinterpret_cast<ScriptObject*>(addresses));
            }
        }
        ++index;
    }
    return object;
}

ScriptArray* pollHostListThunk() {
    return callStatic([]() -> ScriptArray* {
        ScriptClass* recordClass =
            getScriptClassCache() != nullptr ? getScriptClassCache()->classAt(kScriptCacheHostRecordClass) : nullptr;
        // Without the record class no typed array can be made, so the answer is null and the
        // services are not even asked.
        if (recordClass == nullptr) return nullptr;
        std::vector<NetHostRecord> hosts;
        // The hosts are copied into native records first, and script objects are built from that
        // copy. Without services the list stays empty and the script gets an array of length 0.
        if (NetworkingServices* active = services("poll host list")) active->copyHostList(&hosts);
        ScriptArray* array = newScriptArray(recordClass, int32_t(kScriptArrayRefSize), int32_t(hosts.size()));
        // Elements keep the order of the host list. The test for null covers an array that could
        // not be created.
        for (size_t i = 0; array != nullptr && i < hosts.size(); ++i)
            scriptArraySetRef(array, int32_t(i), newHostRecord(recordClass, hosts[i]));
        return array;
    });
}

// These macros differ only in the class prefix they add. The cast to const void* drops the
// signature, so a thunk must be matched to the script's declaration by hand: pointers for values
// passed by reference, a byte for a bool result.
#define NET(name, function) \
    { "Engine.Networking.Network::" name, reinterpret_cast<const void*>(&function) }
#define SYNC(name, function) \
    { "Engine.Networking.NetSyncComponent::" name, reinterpret_cast<const void*>(&function) }
// The view identity class sits directly under Engine, not under Engine.Networking like the other
// five.
#define VIEW(name, function) \
    { "Engine.NetworkViewId::" name, reinterpret_cast<const void*>(&function) }
#define STREAM(name, function) \
    { "Engine.Networking.SyncStream::" name, reinterpret_cast<const void*>(&function) }
#define HOSTS(name, function) \
    { "Engine.Networking.HostDirectory::" name, reinterpret_cast<const void*>(&function) }
#define PING(name, function) \
    { "Engine.Networking.Ping::" name, reinterpret_cast<const void*>(&function) }

// Names on the left are what scripts bind to. The order of the entries carries no meaning for the
// thunks, as none refers to its place in the table.
const BindingCall kSessionCalls[] = {
    NET("StartServerInternal", startServerThunk),
    NET("StartServerWithoutNatHelp", startServerPlainThunk),
    NET("ConnectToAddress", connectThunk),
    NET("ConnectToAddressList", connectListThunk),
    NET("ConnectToGuid", connectGuidThunk),
    NET("Disconnect", disconnectThunk),
    NET("CloseConnectionInternal", closeConnectionThunk),
    NET("InitializeSecurity", initializeSecurityThunk),
    NET("GetPeerType", peerTypeThunk),
    NET("GetIsServer", isServerThunk),
    NET("GetIsClient", isClientThunk),
    NET("GetMaxConnections", maxConnectionsThunk),
    NET("SetMaxConnections", setMaxConnectionsThunk),
    NET("GetConnections", connectionsThunk),
    NET("GetLogLevel", logLevelThunk),
    NET("SetLogLevel", setLogLevelThunk),
    NET("GetMessageQueueRunning", queueRunningThunk),
    NET("SetMessageQueueRunning", setQueueRunningThunk),
    NET("GetSendRate", sendRateThunk),
    NET("SetSendRate", setSendRateThunk),
    NET("SetLevelPrefix", setLevelPrefixThunk),
    NET("GetViewIdReserve", viewIdReserveThunk),
    NET("SetViewIdReserve", setViewIdReserveThunk),
    NET("GetTime", networkTimeThunk),
    NET("SessionQuery", sessionQueryThunk),
    NET("ModuleQuery", moduleQueryThunk),
    NET("ClassQuery", classQueryThunk),
    NET("GetPlayerAddress", playerAddressThunk),
    NET("GetPlayerPort", playerPortThunk),
    NET("GetPlayerGuid", playerGuidThunk),
    NET("GetPlayerRoundTripInternal", playerRoundTripThunk),
    NET("IsOwnPlayerInternal", isOwnPlayerThunk),
    NET("GetPlayerIndexInternal", playerIndexThunk),
    NET("GetOwnAddress", ownAddressThunk),
    NET("GetOwnPort", ownPortThunk),
    NET("GetExternalPort", externalPortThunk),
    NET("GetOwnGuid", ownGuidThunk),
    NET("GetLocalAddress", localAddressThunk),
    NET("HasPublicAddress", hasPublicAddressThunk),
    NET("SetReceiveGroupInternal", setPlayerReceiveGroupThunk),
    NET("SetSendGroup", setSendGroupThunk),
    NET("SetPlayerSendGroupInternal", setPlayerSendGroupThunk),
    NET("AllocateViewIdInternal", allocateViewIdThunk),
    NET("DestroyViewInternal", destroyViewThunk),
    NET("DestroyPlayerObjectsInternal", destroyPlayerObjectsThunk),
    NET("RemoveRemoteCallsInternal", removeRemoteCallsThunk),
    NET("FindSyncComponentInternal", findSyncComponentThunk),
    NET("InstantiateInternal", instantiateThunk),
    NET("GetNatHelp", natThunk),
    NET("SetNatHelp", setNatThunk),
    NET("GetFacilitatorAddress", facilitatorAddressThunk),
    NET("GetFacilitatorPort", facilitatorPortThunk),
    NET("SetFacilitatorPort", setFacilitatorPortThunk),
    NET("SetFacilitatorAddress", setFacilitatorAddressThunk),
    NET("TestConnection", testConnectionThunk),
    NET("TestConnectionNat", testNatConnectionThunk),
    NET("GetTesterAddress", testerAddressThunk),
    NET("GetTesterPort", testerPortThunk),
    NET("SetTesterPort", setTesterPortThunk),
    NET("SetTesterAddress", setTesterAddressThunk),
    NET("GetProxyAddress", proxyAddressThunk),
    NET("SetProxyAddress", setProxyAddressThunk),
    NET("GetProxyPort", proxyPortThunk),
    NET("SetProxyPort", setProxyPortThunk),
    NET("GetUseProxy", useProxyThunk),
    NET("SetUseProxy", setUseProxyThunk),
    NET("GetProxyPassword", proxyPasswordThunk),
    NET("SetProxyPassword", setProxyPasswordThunk),
    NET("GetIncomingPassword", incomingPasswordThunk),
    NET("SetIncomingPassword", setIncomingPasswordThunk),
};

// One table for four script classes: the component, the view identity, the stream and the host
// directory. They are registered together by registerNetworkSyncBindings.
const BindingCall kSyncCalls[] = {
    SYNC("GetViewIdInternal", componentViewIdThunk),
    SYNC("SetViewIdInternal", setComponentViewIdThunk),
    SYNC("GetGroup", componentGroupThunk),
    SYNC("SetGroup", setComponentGroupThunk),
    SYNC("SetSynchronization", setSyncSettingThunk),
    SYNC("GetObserved", observedThunk),
    SYNC("SetObserved", setObservedThunk),
    SYNC("SendRemoteCall", sendRemoteCallThunk),
    SYNC("SendRemoteCallToPlayerInternal", sendRemoteCallToPlayerThunk),
    SYNC("SetScopeInternal", setPlayerScopeThunk),
    VIEW("GetEmptyInternal", emptyViewIdThunk),
    VIEW("EqualsInternal", viewIdsEqualThunk),
    VIEW("ToTextInternal", viewIdTextThunk),
    STREAM("SerializeBool", serializeBoolThunk),
    STREAM("SerializeChar", serializeCharThunk),
    STREAM("SerializeShort", serializeShortThunk),
    STREAM("SerializeInt", serializeIntThunk),
    STREAM("SerializeFloat", serializeFloatThunk),
    STREAM("SerializeRotation", serializeRotationThunk),
    STREAM("SerializeVector", serializeVectorThunk),
    STREAM("SerializeViewId", serializeViewIdThunk),
    STREAM("SerializeText", serializeTextThunk),
    STREAM("GetIsReading", isReadingThunk),
    STREAM("GetIsWriting", isWritingThunk),
    HOSTS("GetAddress", directoryAddressThunk),
    HOSTS("SetAddress", setDirectoryAddressThunk),
    HOSTS("GetPort", directoryPortThunk),
    HOSTS("SetPort", setDirectoryPortThunk),
    HOSTS("GetUpdateValue", updateValueThunk),
    HOSTS("SetUpdateValue", setUpdateValueThunk),
    HOSTS("GetDedicatedServer", dedicatedThunk),
    HOSTS("SetDedicatedServer", setDedicatedThunk),
    HOSTS("RequestHostList", requestHostListThunk),
    HOSTS("RegisterHost", registerHostThunk),
    HOSTS("UnregisterHost", unregisterHostThunk),
    HOSTS("ClearHostList", clearHostListThunk),
    HOSTS("PollHostList", pollHostListThunk),
};

// The life of a ping: Construct fills the wrapper's field, the getters read through it, and
// Release empties it.
const BindingCall kPingCalls[] = {
    PING("Construct", constructPingThunk), PING("Release", releasePingThunk), PING("GetIsDone", pingDoneThunk),
    PING("GetTime", pingTimeThunk),        PING("GetHost", pingHostThunk),
};
#undef NET
#undef SYNC
#undef VIEW
#undef STREAM
#undef HOSTS
#undef PING

}  // namespace

// Takes effect with the next call from a script; null brings back the "not available" answers. The
// caller keeps ownership. Ping and stream pointers held by script objects go to whichever services
// are installed at the time, so they must belong to those.
void setNetworkingServices(NetworkingServices* services) { gServices = services; }
// Gives null while nothing is installed, and unlike services() makes no report about it.
NetworkingServices* getNetworkingServices() { return gServices; }

// Registration does not need the services: the thunks look them up when called, so services may be
// installed before or after the three register functions run.
void registerNetworkSessionBindings() { registerBindingCalls(kSessionCalls); }
void registerNetworkSyncBindings() { registerBindingCalls(kSyncCalls); }
void registerNetworkPingBindings() { registerBindingCalls(kPingCalls); }

}  // namespace engine
