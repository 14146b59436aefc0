// A peer of the remote-call process tests: the object model, the managed
// runtime with the call fixtures (CallFixtures.cs) and a session manager, in
// a process of its own on 127.0.0.1.
//
//     engine_net_calls_peer server [without-prefab]   prints "listening PORT"; without the
//                                          prefab in its table when asked
//     engine_net_calls_peer client PORT [N]   prints "joined PLAYER" once the server took
//                                          it; with N its networked copy (see "copy")
//                                          exists before it connects
//
// Then it runs a frame loop (the session's update and the scheduled calls) and
// takes one command a line from its standard input:
//
//     copy N             a networked entity whose script is the fixture's Caller,
//                        its sync component on the allocated view id N
//     allocate           takes an allocated id: "allocated N PENDING"
//     call METHOD MODE ARGS   sendRpc on the copy, ARGS a fixture argument list
//                        ("none", "int"); "called" once it returned
//     toplayer PLAYER    sendRpcToPlayer("Hit", PLAYER, 7)
//     short              the copy receives a payload that ends after its mode
//     capture 0|1        sends are printed instead of sent:
//                        "send TO mode M relay R [target T] view N" (TO: a player id)
//     buffered           "buffered COUNT"
//     remove PLAYER      removeRpcs(PLAYER, zero id, every group)
//     instantiate        the prefab (two sync components) at (1, 2, 3), turned
//                        (0, 0, 0.6, 0.8): "local IDS at X Y Z"
//     destroy N          destroyView of the allocated id N
//     quit               leaves the session and exits 0
//
// Each line the fixture scripts log is printed as "event TEXT"; a new copy of
// the prefab as "copy IDS at X Y Z ROTATION"; an entity that went away as
// "gone N" (N its first view id); a change of the pending batch requests as
// "pending COUNT". It ends itself after 20 s whatever happens (exit 3).

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CallProbe.h"
#include "files/vfs/FileSystem.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "net/NetClasses.h"
#include "net/calls/NetInstantiate.h"
#include "net/calls/RemoteCalls.h"
#include "net/calls/RpcArguments.h"
#include "net/peer/BitStream.h"
#include "net/peer/Peer.h"
#include "net/session/NetSessionManager.h"
#include "net/session/NetView.h"
#include "net/sync/NetSyncComponent.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/entities/ScheduledCallManager.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "platform/mono/MonoScriptRuntime.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptAsset.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptRuntime.h"
#include "script/runtime/ScriptRuntimeRecord.h"
#include "script/runtime/StringPairAsset.h"

namespace {

using namespace engine;
using namespace engine::net;

constexpr AssetId kPrefabAsset{{1, 2, 3, 4}};
constexpr unsigned kLifetimeSeconds = 20;

ScriptRuntimeApi gApi;
std::string gFolder;
NetSessionManager* gManager = nullptr;
GameEntity* gPrefab = nullptr;
NetSyncComponent* gCopy = nullptr;
std::vector<RpcSendRecord> gSends;
// The entities this peer watches, by their first view id's number.
std::map<int32_t, InstanceId> gWatched;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

ScriptMethodRef fixture(const char* className, const char* name) { return test::calls::probeFixture(className, name); }

std::vector<std::string> takeLog() {
    ScriptCall call(fixture("Probe", "Take"));
    ScriptObject* exception = nullptr;
    ScriptObject* text = call.invoke(&exception);
    std::vector<std::string> entries;
    if (text == nullptr) return entries;
    std::stringstream all(convertScriptStringToUtf8(reinterpret_cast<ScriptString*>(text)).c_str());
    for (std::string entry; std::getline(all, entry, ';');) {
        const size_t start = entry.find_first_not_of(' ');
        if (start != std::string::npos) entries.push_back(entry.substr(start));
    }
    return entries;
}

void copyFile(const char* from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

bool startRuntime() {
    gFolder = (std::filesystem::temp_directory_path() / ("engine-call-peer-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(gFolder + "/Scripts");
    if (chdir(gFolder.c_str()) != 0) return false;
    copyFile(ENGINE_TEST_ENGINE_ASSEMBLY, gFolder + "/Scripts/Engine.dll");
    copyFile(ENGINE_TEST_GAME_V1, gFolder + "/Scripts/Game.dll");
    vfs::createFileSystem()->setBaseFolder(gFolder.c_str());
    addNetClassRegistrations();
    addScriptRuntimeClassRegistrations();
    initObjectRegistry();
    registerAllClasses();
    getTypeRegistry()->finalize();
    initGlobalManagerTable();
    getMessageDispatchTable().initialize(getTypeRegistry(), ReflectedObject::staticDescriptor());
    runStartupHooks();
    buildMessageHandlerBits();
    installScriptRuntime();
    createScriptMethodLookupCache();
    createClassIntegrationOrderTable();
    platform::fillMonoScriptRuntimeApi(&gApi);
    installScriptApi(&gApi);
    StringList folders;
    folders.push_back(StdString(gApi.runtimeAssemblyFolder()));
    folders.push_back(StdString((gFolder + "/Scripts").c_str()));
    if (!setupScriptRuntime(folders, gApi.runtimeConfigurationFolder(), "", nullptr)) return false;
    auto* manager = static_cast<ScriptManager*>(
        createObjectOfClass(ScriptManager::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    manager->assemblyNames().push_back(StdString(kEngineAssemblyName));
    manager->assemblyNames().push_back(StdString());
    manager->assemblyNames().push_back(StdString("Game.dll"));
    if (reloadScriptAssemblies(*manager) != 0) return false;
    if (getScheduledCallManager() == nullptr) {
        setGlobalManager(kScheduledCallManagerSlot,
                         createObjectOfClass(ScheduledCallManager::staticDescriptor(), 0, kMemObjectCreation,
                                             kCreateRegisterLocked));
    }
    scriptApi().addInternalCall("CallFixtures.Probe::InfoText", reinterpret_cast<const void*>(&test::calls::probeInfoText));
    installRemoteCalls();
    for (const char* name : {"Hit", "HitInfo", "TakeNothing"}) registerRpcName(name);
    // The fixture scripts are assets, as the engine's loaded data has them, so
    // that copies of an entity get script instances of their own.
    createScriptAssetForClass(findScriptClassByName("Game.dll", "CallFixtures", "Caller"));
    return true;
}

GameEntity* entityWithCaller(const char* name, int32_t syncComponents) {
    GameEntity* entity =
        syncComponents == 2
            ? createEntityWithFlags(name, true, 0, "TransformComponent", "ScriptComponent", "NetSyncComponent",
                                    "NetSyncComponent", static_cast<const char*>(nullptr))
            : createEntityWithFlags(name, true, 0, "TransformComponent", "ScriptComponent", "NetSyncComponent",
                                    static_cast<const char*>(nullptr));
    auto* script = static_cast<ScriptComponent*>(entity->queryComponent(*ScriptComponent::staticDescriptor()));
    script->setScriptClass(findScriptClassByName("Game.dll", "CallFixtures", "Caller"), nullptr);
    return entity;
}

std::vector<NetworkViewId> viewIdsOf(GameEntity& entity) {
    std::vector<NetworkViewId> ids;
    for (int32_t i = 0; i < entity.componentCount(); ++i) {
        EntityComponent* component = entity.componentAt(i);
        if (component->isDerivedFrom(*NetSyncComponent::staticDescriptor()))
            ids.push_back(static_cast<NetSyncComponent*>(component)->getViewId());
    }
    return ids;
}

std::string describe(GameEntity& entity) {
    std::string text;
    for (const NetworkViewId& id : viewIdsOf(entity)) text += std::to_string(id.number) + " ";
    const Vector3 p = entity.getTransform()->getWorldPosition();
    const Quaternion q = entity.getTransform()->getWorldRotation();
    char pose[160];
    std::snprintf(pose, sizeof pose, "at %g %g %g %.3f %.3f %.3f %.3f", double(p.x), double(p.y), double(p.z),
                  double(q.x), double(q.y), double(q.z), double(q.w));
    return text + pose;
}

void watch(GameEntity& entity) {
    const std::vector<NetworkViewId> ids = viewIdsOf(entity);
    if (!ids.empty()) gWatched[ids[0].number] = entity.getInstanceId();
}

// Copies of the prefab this peer did not know yet.
void reportNewCopies() {
    DynamicArray<ReflectedObject*> syncs(kMemDefault);
    collectObjectsOfType(NetSyncComponent::staticDescriptor(), syncs, true);
    std::set<InstanceId> seen;
    for (ReflectedObject* object : syncs) {
        GameEntity* entity = static_cast<NetSyncComponent*>(object)->getEntity();
        if (entity == nullptr || entity == gPrefab || !seen.insert(entity->getInstanceId()).second) continue;
        const std::vector<NetworkViewId> ids = viewIdsOf(*entity);
        if (ids.size() != 2 || gWatched.count(ids[0].number) != 0) continue;
        watch(*entity);
        say("copy " + describe(*entity));
    }
}

void reportSends() {
    for (const RpcSendRecord& sent : gSends) {
        BitStream bits(const_cast<uint8_t*>(sent.payload.data()), uint32_t(sent.payload.size()), false);
        NetworkViewId id;
        uint64_t mode = 0;
        bool relay = false;
        int32_t target = -1;
        const std::string to = gManager->isClient() && sent.target == gManager->getServerAddress()
                                   ? std::string("server")
                                   : std::to_string(gManager->getPlayerIdForAddress(sent.target));
        std::string line = "send " + to + " " + sent.name;
        if (id.read(bits) && bits.readBitsOfWord(kRpcModeBits, &mode) && bits.Read(relay)) {
            line += " mode " + std::to_string(mode) + " relay " + std::to_string(int(relay));
            if (relay && bits.Read(target)) line += " target " + std::to_string(target);
            line += " view " + std::to_string(id.number);
        }
        say(line);
    }
    gSends.clear();
}

void reportGone() {
    for (auto it = gWatched.begin(); it != gWatched.end();) {
        if (resolveInstanceId(it->second) == nullptr) {
            say("gone " + std::to_string(it->first));
            it = gWatched.erase(it);
        } else {
            ++it;
        }
    }
}

void reportEvents() {
    bool instantiated = false;
    for (const std::string& entry : takeLog()) {
        say("event " + entry);
        instantiated = instantiated || entry.find("instantiated") != std::string::npos;
    }
    if (instantiated) reportNewCopies();
}

bool runCommand(const std::string& line) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    NetSessionManager& manager = *gManager;
    if (command == "quit") return false;
    if (command == "copy") {
        int32_t number = 0;
        words >> number;
        GameEntity* entity = entityWithCaller("networked", 1);
        gCopy = static_cast<NetSyncComponent*>(entity->queryComponent(*NetSyncComponent::staticDescriptor()));
        gCopy->setSyncMode(0);
        manager.linkView(*gCopy);
        gCopy->linkForSync();
        gCopy->setViewId(NetworkViewId::makeAllocated(number));
        watch(*entity);
        say("ready");
    } else if (command == "allocate") {
        const NetworkViewId id = manager.allocateViewId();
        say("allocated " + std::to_string(id.number) + " " + std::to_string(manager.viewIds().pendingBatchRequests()));
    } else if (command == "call" && gCopy != nullptr) {
        std::string method, kind;
        int32_t mode = 0;
        words >> method >> mode >> kind;
        gCopy->sendRpc(method.c_str(), mode, test::calls::probeArguments(kind.c_str()));
        reportEvents();
        say("called");
    } else if (command == "toplayer" && gCopy != nullptr) {
        int32_t player = 0;
        words >> player;
        gCopy->sendRpcToPlayer("Hit", player, test::calls::probeArguments("int"));
        reportEvents();
        say("called");
    } else if (command == "short" && gCopy != nullptr) {
        test::calls::receiveCallEndingAfterItsMode(manager, gCopy->getViewId());
        reportEvents();
        say("called");
    } else if (command == "capture") {
        int32_t on = 0;
        words >> on;
        manager.captureRpcSends(on != 0 ? &gSends : nullptr);
    } else if (command == "buffered") {
        say("buffered " + std::to_string(manager.bufferedRpcs().size()));
    } else if (command == "remove") {
        int32_t player = -1;
        words >> player;
        manager.removeRpcs(player, NetworkViewId{}, -1);
    } else if (command == "instantiate") {
        ReflectedObject* made = instantiate(manager, gPrefab, Vector3(1, 2, 3), Quaternion(0, 0, 0.6f, 0.8f), 0);
        if (made == nullptr || !made->isDerivedFrom(*GameEntity::staticDescriptor())) {
            say("local none");
        } else {
            watch(static_cast<GameEntity&>(*made));
            say("local " + describe(static_cast<GameEntity&>(*made)));
        }
        reportEvents();
    } else if (command == "destroy") {
        int32_t number = 0;
        words >> number;
        manager.destroyView(NetworkViewId::makeAllocated(number));
    } else {
        say("unknown " + line);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool server = (argc == 2 || (argc == 3 && std::strcmp(argv[2], "without-prefab") == 0)) &&
                        std::strcmp(argv[1], "server") == 0;
    const bool client = (argc == 3 || argc == 4) && std::strcmp(argv[1], "client") == 0;
    if (!server && !client) {
        std::fprintf(stderr, "usage: %s server [without-prefab] | client PORT [VIEW]\n", argv[0]);
        return 1;
    }
    // The default action of the alarm ends the process: no peer outlives its test.
    alarm(kLifetimeSeconds);
    if (!startRuntime()) {
        say("no runtime");
        return 1;
    }
    setGlobalModeFlag(1);
    // The process's session manager, made and placed as the engine's: the
    // sync components of copies link themselves to it when they are set up.
    auto* made = static_cast<NetSessionManager*>(
        createObjectOfClass(NetSessionManager::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    setGlobalManager(kNetSessionManagerSlot, made);
    NetSessionManager& manager = *made;
    gManager = made;
    gPrefab = entityWithCaller("Prefab", 2);
    if (argc != 3 || !server) manager.assetPrefabs()[kPrefabAsset] = ObjectReference{gPrefab->getInstanceId()};
    manager.rebuildPrefabLookup();
    if (client && argc == 4) runCommand(std::string("copy ") + argv[3]);
    if (server) {
        if (manager.initializeServer(8, 0, false) != 0) return 1;
        say("listening " + std::to_string(manager.getListenPort()));
    } else if (manager.connect("127.0.0.1", std::atoi(argv[2]), 0, "") != 0) {
        return 1;
    }
    bool joined = false;
    int32_t pending = 0;
    std::string input;
    for (bool running = true; running;) {
        manager.update(static_cast<float>(Peer::getTime() / 1000000.0));
        if (ScheduledCallManager* calls = getScheduledCallManager()) calls->runDueCalls(kCallFrame | kCallFixedStep);
        if (client && !joined && manager.isClient() && manager.getOwnPlayerId() > 0) {
            joined = true;
            say("joined " + std::to_string(manager.getOwnPlayerId()));
        }
        reportEvents();
        reportSends();
        reportGone();
        if (manager.viewIds().pendingBatchRequests() != pending) {
            pending = manager.viewIds().pendingBatchRequests();
            say("pending " + std::to_string(pending));
        }
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (poll(&in, 1, 1) > 0) {
            char chunk[512];
            const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
            if (got <= 0) break;
            input.append(chunk, size_t(got));
            for (size_t end; running && (end = input.find('\n')) != std::string::npos;) {
                const std::string line = input.substr(0, end);
                input.erase(0, end + 1);
                running = runCommand(line);
            }
        }
    }
    manager.disconnect(200, true);
    std::error_code ignored;
    std::filesystem::remove_all(gFolder, ignored);
    say("bye");
    // The managed runtime stays up to the end of the process, as in the player.
    _exit(0);
}
