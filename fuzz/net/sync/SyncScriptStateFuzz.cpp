// Received state messages applied to a sync component that observes a script
// component: the game script's serialise callback (a bool, an int and a float
// through the message stream) reads them, in delta mode (1) and unreliable
// mode (2), with or without a full state first. The managed runtime is
// started once, on the first input or seed request, with the sync tests'
// fixture scripts as the game assembly.
//
// Input: one selector byte (bit 0 unreliable mode; bit 1 a whole full state
// first; bit 2 the message is a full state, 128, else an update, 127), then
// the state bits as they follow the view id.
//
// Checks: an update before the first full state (mode 1) changes nothing; a
// message that changes the script's fields in mode 1 was applied whole (its
// baseline kept, of exactly the three fields); in mode 2 a message too short
// for the three values leaves the fields as they were.
//
// Seeds: full states and updates buildStateMessage writes in both modes.

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/vfs/FileSystem.h"
#include "net/NetClasses.h"
#include "net/peer/BitStream.h"
#include "net/sync/NetSyncComponent.h"
#include "net/sync/ScriptStateStream.h"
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
#include "script/runtime/ScriptWrappers.h"
#include "support/FuzzSeeds.h"

using namespace engine;
using engine::net::NetSyncComponent;

#define FUZZ_CHECK(condition) \
    if (!(condition)) engine::fuzz::failCheck(#condition, __FILE__, __LINE__)

namespace {

ScriptRuntimeApi gApi;
constexpr uint32_t kHeaderBits = 8 + 64 + 8 + 16;  // 27, the time, the id and a small scene id

void copyFile(const char* from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

struct ScriptTarget {
    ScriptClass* scriptClass = nullptr;
    ScriptMethodRef set;
};

// The runtime, a script manager with the fixtures as the game assembly and
// the fixture class.
ScriptTarget& target() {
    static ScriptTarget* ready = [] {
        const std::string folder =
            (std::filesystem::temp_directory_path() / ("engine-sync-script-fuzz-" + std::to_string(getpid())))
                .string();
        std::filesystem::create_directories(folder + "/Scripts");
        copyFile(ENGINE_FUZZ_ENGINE_ASSEMBLY, folder + "/Scripts/Engine.dll");
        copyFile(ENGINE_FUZZ_GAME_ASSEMBLY, folder + "/Scripts/Game.dll");
        vfs::createFileSystem()->setBaseFolder(folder.c_str());
        addClassRegistrationFunction(&net::registerNetSyncComponentClass);
        addScriptRuntimeClassRegistrations();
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
        auto* manager = static_cast<ScriptManager*>(
            createObjectOfClass(ScriptManager::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        manager->assemblyNames().push_back(StdString(kEngineAssemblyName));
        manager->assemblyNames().push_back(StdString());
        manager->assemblyNames().push_back(StdString("Game.dll"));
        if (reloadScriptAssemblies(*manager) != 0) fuzz::failCheck("the assemblies load", __FILE__, __LINE__);
        net::registerScriptStateStreamCalls();
        auto* state = new ScriptTarget;
        state->scriptClass = findScriptClassByName("Game.dll", "SyncFixtures", "StateScript");
        state->set = findScriptMethodSilent("Game.dll", "SyncFixtures", "StateScript", "Set");
        if (state->scriptClass == nullptr || state->set.method == nullptr)
            fuzz::failCheck("the fixture class is found", __FILE__, __LINE__);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return state;
    }();
    return *ready;
}

struct Networked {
    GameEntity* entity = nullptr;
    ScriptComponent* script = nullptr;
    NetSyncComponent* sync = nullptr;
};

Networked networked(int32_t mode) {
    ScriptTarget& state = target();
    Networked made;
    made.entity = createEntityWithFlags("Networked", true, 0, "TransformComponent", "ScriptComponent",
                                        "NetSyncComponent", static_cast<const char*>(nullptr));
    made.script = static_cast<ScriptComponent*>(made.entity->queryComponent(*ScriptComponent::staticDescriptor()));
    made.sync = static_cast<NetSyncComponent*>(made.entity->queryComponent(*NetSyncComponent::staticDescriptor()));
    if (!made.script->setScriptClass(state.scriptClass, nullptr))
        fuzz::failCheck("the script class is set", __FILE__, __LINE__);
    made.sync->setObserved(made.script);
    made.sync->setSyncMode(mode);
    made.sync->setViewId(net::NetworkViewId::makeScene(3));
    return made;
}

void setState(const Networked& networked, bool flag, int32_t count, float speed) {
    ScriptCall call(target().set);
    call.addObjectArg(networked.script->scriptInstance());
    call.addBoolArg(flag);
    call.addIntArg(count);
    call.addFloatArg(speed);
    ScriptObject* exception = nullptr;
    call.invoke(&exception);
}

// The script's three state fields as bytes.
std::vector<uint8_t> fieldsOf(const Networked& networked) {
    ScriptObject* object = networked.script->scriptInstance();
    std::vector<uint8_t> out;
    for (const char* name : {"flag", "count", "speed"}) {
        void* iterator = nullptr;
        while (ScriptField* field = scriptApi().classNextField(target().scriptClass, &iterator)) {
            if (std::strcmp(getScriptFieldName(field), name) != 0) continue;
            const uint8_t* at = reinterpret_cast<const uint8_t*>(object) + getScriptFieldOffset(field);
            out.insert(out.end(), at, at + (name[0] == 'f' && name[1] == 'l' ? 1 : 4));
        }
    }
    return out;
}

// A message of the sender's, as its state bits after the view id.
std::vector<uint8_t> stateBits(NetSyncComponent& sender, uint8_t id, net::StateBaseline* next,
                               const net::StateBaseline* old) {
    net::BitStream stream;
    sender.buildStateMessage(stream, next, old != nullptr ? old->data() : nullptr,
                             old != nullptr ? int32_t(old->size()) : 0, id);
    net::BitStream out;
    stream.SetReadOffset(kHeaderBits);
    out.Write(stream);
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetNumberOfBytesUsed());
}

}  // namespace

void writeFuzzSeeds() {
    for (int unreliable = 0; unreliable < 2; ++unreliable) {
        Networked sender = networked(unreliable ? 2 : 1);
        setState(sender, true, 7, 2.5f);
        net::StateBaseline first, second;
        for (int withFull = 0; withFull < 2; ++withFull) {
            std::vector<uint8_t> seed{uint8_t(unreliable | withFull << 1 | 1 << 2)};
            const std::vector<uint8_t> full = stateBits(*sender.sync, 128, unreliable ? nullptr : &first, nullptr);
            seed.insert(seed.end(), full.begin(), full.end());
            fuzz::addSeed(("script-full-state-mode" + std::to_string(unreliable + 1) + (withFull ? "-after-full" : ""))
                              .c_str(),
                          seed.data(), seed.size());
        }
        setState(sender, false, -8, 4.0f);
        std::vector<uint8_t> seed{uint8_t(unreliable | 1 << 1)};
        const std::vector<uint8_t> update =
            stateBits(*sender.sync, 127, unreliable ? nullptr : &second, unreliable ? nullptr : &first);
        seed.insert(seed.end(), update.begin(), update.end());
        fuzz::addSeed(("script-update-mode" + std::to_string(unreliable + 1)).c_str(), seed.data(), seed.size());
        destroyEntityHierarchy(sender.entity);
    }
}

// The managed runtime keeps blocks of its own that only its collected heap
// (mapped memory the leak checker does not scan) points to; they are the
// runtime's, reported at exit as leaks. Our own allocations stay checked.
extern "C" const char* __lsan_default_suppressions() { return "leak:libmonosgen-2.0.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    const int32_t mode = (selector & 1) != 0 ? 2 : 1;
    const bool fullFirst = (selector & 2) != 0;
    const uint8_t id = (selector & 4) != 0 ? 128 : 127;
    Networked sender = networked(mode);
    Networked receiver = networked(mode);
    setState(sender, true, 7, 2.5f);
    setState(receiver, false, 99, 9.0f);
    net::StateBaseline whole;
    const std::vector<uint8_t> full = stateBits(*sender.sync, 128, mode == 1 ? &whole : nullptr, nullptr);
    if (fullFirst) {
        net::BitStream stream(const_cast<uint8_t*>(full.data()), uint32_t(full.size()), false);
        receiver.sync->applyStateMessage(stream, net::StateMessageInfo{}, 128);
        FUZZ_CHECK(receiver.sync->initialStateReceived());
    }
    const std::vector<uint8_t> fieldsBefore = fieldsOf(receiver);
    const std::vector<uint8_t> baselineBefore = receiver.sync->receivedBaseline().bytes();
    const bool wasReceived = receiver.sync->initialStateReceived();
    net::BitStream stream(const_cast<uint8_t*>(data + 1), uint32_t(size - 1), false);
    receiver.sync->applyStateMessage(stream, net::StateMessageInfo{}, id);
    const bool fieldsChanged = fieldsOf(receiver) != fieldsBefore;
    const bool baselineChanged = receiver.sync->receivedBaseline().bytes() != baselineBefore;
    if (mode == 1 && id == 127 && !wasReceived) FUZZ_CHECK(!fieldsChanged && !baselineChanged);
    // Fewer bits than the three values take in mode 2 (a bool and two 32-bit numbers) is a short message.
    if (mode == 2 && (size - 1) * 8 < 65) FUZZ_CHECK(!fieldsChanged);
    if (mode == 1 && fieldsChanged) {
        // Applied whole: the message's baseline replaced the old one and holds all three fields.
        FUZZ_CHECK(receiver.sync->receivedBaseline().size() == whole.size());
        FUZZ_CHECK(receiver.sync->initialStateReceived());
    }
    destroyEntityHierarchy(sender.entity);
    destroyEntityHierarchy(receiver.entity);
    return 0;
}
