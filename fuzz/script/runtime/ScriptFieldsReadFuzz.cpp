// Reads arbitrary bytes as the stored fields of a script object whose class
// holds every primitive, string and primitive array kind, a nested class,
// the engine's value types, record wrappers (curves, gradients, four-integer
// records), references to engine objects, and arrays and lists of all of
// them and of nested structs, natively, byte-swapped or through the converting read against the
// class's own layout. Whatever the bytes, the read must end without a crash,
// an out-of-bounds access or an allocation the bytes could not pay for; a
// read is followed by a write of the object.
//
// Input: one selector byte (bit 0: byte-swapped; bit 1: converting), then the stream.
// Seeds: the writer's streams of a default object and of a filled one, whose
// references name a live object and an id of no object.
// The managed runtime is started once, on the first input or seed request.

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "files/vfs/FileSystem.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/SchemaTree.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "platform/mono/MonoScriptRuntime.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptClassBinding.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptRuntime.h"
#include "script/runtime/ScriptRuntimeRecord.h"
#include "script/runtime/StringPairAsset.h"
#include "script/runtime/serialization/ScriptFieldSerialization.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

ScriptRuntimeApi gApi;

void copyFile(const char* from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

struct FieldsTarget {
    ScriptClass* scriptClass = nullptr;
    ReflectedObject* referenced = nullptr;  // a live object the references can name
    ScriptClassBinding* binding = nullptr;
    SchemaTree tree{kMemSchema};
};

// The runtime, a script manager with the fixtures as the game assembly, the
// class, its binding (so the cached lists are used) and its stored layout.
FieldsTarget& target() {
    static FieldsTarget* ready = [] {
        const std::string folder =
            (std::filesystem::temp_directory_path() / ("engine-fields-fuzz-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(folder + "/Scripts");
        copyFile(ENGINE_FUZZ_ENGINE_ASSEMBLY, folder + "/Scripts/Engine.dll");
        copyFile(ENGINE_FUZZ_GAME_ASSEMBLY, folder + "/Scripts/Game.dll");
        vfs::createFileSystem()->setBaseFolder(folder.c_str());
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
        if (!setupScriptRuntime(folders, gApi.runtimeConfigurationFolder(), "", nullptr)) {
            fuzz::failCheck("the managed runtime starts", __FILE__, __LINE__);
        }
        auto* manager = static_cast<ScriptManager*>(
            createObjectOfClass(ScriptManager::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        manager->assemblyNames().push_back(StdString(kEngineAssemblyName));
        manager->assemblyNames().push_back(StdString());
        manager->assemblyNames().push_back(StdString("Game.dll"));
        if (reloadScriptAssemblies(*manager) != 0) fuzz::failCheck("the assemblies load", __FILE__, __LINE__);
        auto* state = new FieldsTarget;
        state->scriptClass = findScriptClassByName("Game.dll", "Fixtures", "EveryValueKind");
        if (state->scriptClass == nullptr) fuzz::failCheck("the fixture class is found", __FILE__, __LINE__);
        state->binding = createScriptClassBinding(state->scriptClass, nullptr, 0);
        state->referenced = createObjectOfClass(getTypeRegistry()->findByName("TransformComponent", false), 0,
                                                kMemObjectCreation, kCreateRegisterLocked);
        ScriptObject* exception = nullptr;
        ScriptObject* object = newScriptObjectConstructed(state->scriptClass, &exception);
        SchemaTreeBuilder builder(0, &state->tree, nullptr, 0);
        builder.beginNode("Base", "EveryValueKind", nullptr, 0);
        transferScriptObjectSchema(builder, object, state->scriptClass, state->binding);
        builder.endNode();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return state;
    }();
    return *ready;
}

ScriptObject* newObject() {
    ScriptObject* exception = nullptr;
    return newScriptObjectConstructed(target().scriptClass, &exception);
}

void writeObject(ScriptObject* object, DynamicArray<uint8_t>* bytes) {
    ByteArrayPageSink sink(bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    writeScriptObjectFields(writer, object, target().scriptClass, target().binding);
    writer.stream.finish();
}

void addObjectSeed(const char* name, ScriptObject* object) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    writeObject(object, &bytes);
    for (uint8_t selector = 0; selector < 3; ++selector) {
        std::string seed(1, char(selector));
        seed.append(reinterpret_cast<const char*>(bytes.data()), size_t(bytes.size()));
        fuzz::addSeed((std::string(name) + "-" + std::to_string(selector)).c_str(), seed);
    }
}

uint8_t* fieldAt(ScriptObject* object, const char* name) {
    for (ScriptClass* at = getScriptObjectClass(object); at != nullptr; at = getScriptClassParent(at)) {
        void* iterator = nullptr;
        while (ScriptField* field = scriptApi().classNextField(at, &iterator)) {
            if (std::strcmp(getScriptFieldName(field), name) == 0) {
                return reinterpret_cast<uint8_t*>(object) + getScriptFieldOffset(field);
            }
        }
    }
    fuzz::failCheck("the fixture field is found", __FILE__, __LINE__);
}

template <typename T>
void setField(ScriptObject* object, const char* name, T value) {
    std::memcpy(fieldAt(object, name), &value, sizeof value);
}

void setArrayField(ScriptObject* object, const char* name, const char* elementName, int32_t elementSize,
                   int32_t length) {
    ScriptClass* element = getScriptClassFromNameRaw(getScriptCoreImage(), "System", elementName);
    ScriptArray* array = newScriptArray(element, elementSize, length);
    std::memset(getScriptArrayElementAddress(array, 0, elementSize), 0x5A, size_t(length) * size_t(elementSize));
    scriptStoreRef(fieldAt(object, name), reinterpret_cast<ScriptObject*>(array));
}

}  // namespace

void writeFuzzSeeds() {
    addObjectSeed("default-every-kind", newObject());
    // A filled object: the stored form of every array read back from hand-made counts.
    ScriptObject* filled = newObject();
    setField<int32_t>(filled, "s32", -7);
    setField<uint16_t>(filled, "letter", 0x263A);
    scriptStoreRef(fieldAt(filled, "text"), reinterpret_cast<ScriptObject*>(newScriptStringUtf8("stored text")));
    setArrayField(filled, "bools", "Boolean", 1, 5);
    setArrayField(filled, "letters", "Char", 2, 3);
    setArrayField(filled, "shorts", "Int16", 2, 3);
    setArrayField(filled, "ints", "Int32", 4, 4);
    setArrayField(filled, "longs", "UInt64", 8, 2);
    setArrayField(filled, "floats", "Single", 4, 2);
    setArrayField(filled, "doubles", "Double", 8, 2);
    const float floats[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::memcpy(fieldAt(filled, "v3"), floats, 12);
    std::memcpy(fieldAt(filled, "matrix"), floats, 64);
    setField<uint32_t>(filled, "packed", 0x11223344u);
    setField<uint32_t>(filled, "mask", 0x80000001u);
    ScriptObject* wrapper = getOrCreateScriptWrapper(target().referenced);
    scriptStoreRef(fieldAt(filled, "target"), wrapper);
    ScriptClass* transformClass = getScriptObjectClass(wrapper);
    ScriptArray* targets = newScriptArray(transformClass, int32_t(sizeof(void*)), 2);
    scriptArraySetRef(targets, 0, wrapper);
    scriptStoreRef(fieldAt(filled, "targets"), reinterpret_cast<ScriptObject*>(targets));
    ScriptArray* names =
        newScriptArray(getScriptClassFromNameRaw(getScriptCoreImage(), "System", "String"), int32_t(sizeof(void*)), 2);
    scriptArraySetRef(names, 0, reinterpret_cast<ScriptObject*>(newScriptStringUtf8("first")));
    scriptStoreRef(fieldAt(filled, "names"), reinterpret_cast<ScriptObject*>(names));
    addObjectSeed("filled-every-kind", filled);
    // The same stream with the live object's id replaced by one of no object.
    DynamicArray<uint8_t> bytes(kMemDefault);
    writeObject(filled, &bytes);
    const InstanceId live = target().referenced->getInstanceId();
    const InstanceId missing = live + 1000003;
    for (int32_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (std::memcmp(bytes.data() + i, &live, 4) == 0) std::memcpy(bytes.data() + i, &missing, 4);
    }
    std::string seed(1, char(0));
    seed.append(reinterpret_cast<const char*>(bytes.data()), size_t(bytes.size()));
    fuzz::addSeed("missing-references", seed);
}

// The managed runtime keeps blocks of its own that only its collected heap
// (mapped memory the leak checker does not scan) points to; they are the
// runtime's, reported at exit as leaks. Our own allocations stay checked.
extern "C" const char* __lsan_default_suppressions() { return "leak:libmonosgen-2.0.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    FieldsTarget& state = target();
    const uint8_t selector = data[0];
    DynamicArray<uint8_t> bytes(kMemDefault);
    bytes.resizeZeroed(int32_t(size - 1), kMemDefault);
    if (size > 1) std::memcpy(bytes.data(), data + 1, size - 1);
    ByteArrayPageSource source(&bytes);
    const uint32_t length = uint32_t(size - 1);
    ScriptObject* object = newObject();
    const bool swapped = (selector & 1) != 0;
    if (selector & 2) {
        ConvertingReader reader;
        reader.prepare(state.tree.root(), 0, length, swapped ? kArchiveSwapped : 0, kMemDefault)
            .attach(&source, 0, length);
        if (reader.beginField("Base", "EveryValueKind", nullptr, true) != kFieldAbsent) {
            readScriptObjectFieldsConverting(reader, object, state.scriptClass, state.binding);
            reader.endField();
        }
        reader.stream.detach();
    } else {
        ArchiveReader reader(swapped ? kArchiveSwapped : 0, kMemDefault);
        reader.stream.attach(&source, 0, length);
        if (swapped) {
            readScriptObjectFieldsSwapped(reader, object, state.scriptClass, state.binding);
        } else {
            readScriptObjectFields(reader, object, state.scriptClass, state.binding);
        }
        reader.stream.detach();
    }
    DynamicArray<uint8_t> written(kMemDefault);
    writeObject(object, &written);
    return 0;
}
