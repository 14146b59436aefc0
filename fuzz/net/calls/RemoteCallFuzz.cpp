// Random payloads of a remote call received by name against the method table
// of the remote-call tests' fixture scripts: first through the receiving
// handler (the view id, the mode, the relay flag and target of a call for one
// player), then the arguments unpacked and invoked on an entity with the
// fixture script. Whatever the bytes, nothing crashes, reads outside the
// payload or creates an array or string the payload could not pay for.
//
// Input: byte 0 picks the fixture method (mod the table's size), the rest is
// the payload (the call's header, then its arguments).
// Seeds: the packer's arguments for every method of the table, behind a header.
// The managed runtime is started once, on the first input or seed request.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/vfs/FileSystem.h"
#include "net/NetClasses.h"
#include "net/calls/RemoteCalls.h"
#include "net/calls/RpcArguments.h"
#include "net/peer/BitStream.h"
#include "net/session/NetSessionManager.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "platform/mono/MonoScriptRuntime.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "script/runtime/ScriptRuntime.h"
#include "script/runtime/ScriptRuntimeRecord.h"
#include "script/runtime/StringPairAsset.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

ScriptRuntimeApi gApi;

// The fixture methods and the argument lists the seeds pack for them.
struct Method {
    const char* name;
    const char* arguments;
};
constexpr Method kMethods[] = {
    {"TakeNothing", "none"},  {"TakeInt", "int"},          {"TakeIntInfo", "int"},   {"TakeFloat", "float"},
    {"TakeBool", "bool"},     {"TakeString", "string"},    {"TakeVector", "vector"}, {"TakeQuaternion", "quaternion"},
    {"TakePlayer", "player"}, {"TakeViewId", "view id"},   {"TakeFloats", "floats"}, {"TakeBytes", "bytes"},
    {"TakeVectors", "vectors"}, {"TakeStrings", "floats"}, {"TakeMixed", "mixed"},   {"TakeLong", "int"},
};
constexpr size_t kMethodCount = sizeof kMethods / sizeof kMethods[0];

ScriptString* infoText(ScriptObject*) { return newScriptStringUtf8("info"); }

void copyFile(const char* from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

struct Target {
    GameEntity* entity = nullptr;
    net::NetSessionManager* session = nullptr;
};

Target& target() {
    static Target* ready = [] {
        const std::string folder =
            (std::filesystem::temp_directory_path() / ("engine-calls-fuzz-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(folder + "/Scripts");
        copyFile(ENGINE_FUZZ_ENGINE_ASSEMBLY, folder + "/Scripts/Engine.dll");
        copyFile(ENGINE_FUZZ_GAME_ASSEMBLY, folder + "/Scripts/Game.dll");
        vfs::createFileSystem()->setBaseFolder(folder.c_str());
        addScriptRuntimeClassRegistrations();
        addNetClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        installScriptRuntime();
        createScriptMethodLookupCache();
        createClassIntegrationOrderTable();
        platform::fillMonoScriptRuntimeApi(&gApi);
        installScriptApi(&gApi);
        StringList folders;
        folders.push_back(StdString(gApi.runtimeAssemblyFolder()));
        folders.push_back(StdString((folder + "/Scripts").c_str()));
        if (!setupScriptRuntime(folders, gApi.runtimeConfigurationFolder(), "", nullptr))
            fuzz::failCheck("the managed runtime starts", __FILE__, __LINE__);
        scriptApi().addInternalCall("CallFixtures.Probe::InfoText", reinterpret_cast<const void*>(&infoText));
        auto* manager = static_cast<ScriptManager*>(
            createObjectOfClass(ScriptManager::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        manager->assemblyNames().push_back(StdString(kEngineAssemblyName));
        manager->assemblyNames().push_back(StdString());
        manager->assemblyNames().push_back(StdString("Game.dll"));
        if (reloadScriptAssemblies(*manager) != 0) fuzz::failCheck("the assemblies load", __FILE__, __LINE__);
        auto* state = new Target;
        state->entity = createEntityWithFlags("Fuzzed", true, 0, "TransformComponent", "ScriptComponent",
                                              static_cast<const char*>(nullptr));
        for (int32_t i = 0; i < state->entity->componentCount(); ++i) {
            EntityComponent* component = state->entity->componentAt(i);
            if (!component->isDerivedFrom(*ScriptComponent::staticDescriptor())) continue;
            ScriptClass* caller = findScriptClassByName("Game.dll", "CallFixtures", "Caller");
            if (!static_cast<ScriptComponent*>(component)->setScriptClass(caller, nullptr))
                fuzz::failCheck("the fixture script binds", __FILE__, __LINE__);
        }
        state->session = new net::NetSessionManager();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return state;
    }();
    return *ready;
}

ScriptArray* argumentsFor(const char* kind) {
    ScriptCall call(findScriptMethodSilent("Game.dll", "CallFixtures", "Probe", "Args"));
    call.addStringArg(kind);
    ScriptObject* exception = nullptr;
    return reinterpret_cast<ScriptArray*>(call.invoke(&exception));
}

}  // namespace

void writeFuzzSeeds() {
    Target& state = target();
    for (size_t i = 0; i < kMethodCount; ++i) {
        for (int32_t mode : {2, 3}) {
            net::BitStream stream;
            net::NetworkViewId::makeScene(5).write(stream);
            stream.writeBitsOfWord(static_cast<uint32_t>(mode), net::kRpcModeBits);
            if (mode == 3) stream.Write0();
            net::packRpcForEntity(*state.entity, kMethods[i].name, stream, argumentsFor(kMethods[i].arguments),
                                  nullptr);
            std::string seed(1, char(i));
            seed.append(reinterpret_cast<const char*>(stream.GetData()), stream.GetNumberOfBytesUsed());
            fuzz::addSeed((std::string(kMethods[i].name) + "-mode-" + std::to_string(mode)).c_str(), seed);
        }
    }
}

// The managed runtime keeps blocks of its own that only its collected heap
// (mapped memory the leak checker does not scan) points to; they are the
// runtime's, reported at exit as leaks. Our own allocations stay checked.
extern "C" const char* __lsan_default_suppressions() { return "leak:libmonosgen-2.0.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Target& state = target();
    const Method& method = kMethods[data[0] % kMethodCount];
    const uint8_t* payload = data + 1;
    const uint32_t length = static_cast<uint32_t>(size - 1);

    net::RemoteCallParameters call;
    call.name = method.name;
    call.input = payload;
    call.numberOfBitsOfData = length * 8;
    call.recipient = &state.session->peer();
    net::receiveRpc(&call);

    // The arguments past a header, as the receiver reads them.
    net::BitStream stream(payload, length, false);
    net::NetworkViewId id;
    uint64_t mode = 0;
    if (!id.read(stream) || !stream.readBitsOfWord(net::kRpcModeBits, &mode)) return 0;
    net::invokeRpcOnEntity(*state.entity, method.name, stream, call.sender, 0, id, 0);
    return 0;
}
