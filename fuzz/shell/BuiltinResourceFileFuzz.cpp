// Arbitrary bytes as the data folder's built-in resource file, used as the
// start-up uses it: mapped under its fixed name, the table registered, the
// start-up check of the file, every built-in resource asked for by its class
// and name (each loaded from the file on first use), the fallback shader
// taken as the engine draws with it, then everything released as the
// shut-down releases it. Whatever the bytes: no crash, no read past the
// file, and no object of the file outlives the release.
//
// Seeds: the sample data's built-in resource file as its writer writes it,
// that file cut short and with a format version this runtime does not know.

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "files/AsyncFileRequest.h"
#include "files/vfs/FileSystem.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "loading/BuiltinResourceTable.h"
#include "objectfiles/ObjectFileWriter.h"
#include "objects/files/ObjectFileManagerBase.h"
#include "objects/model/ObjectRegistry.h"
#include "platform/Environment.h"
#include "sampledata/SampleData.h"
#include "shell/DataFolder.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

// The file the fuzzer's bytes are written to, one per process (libFuzzer's
// jobs run side by side), removed when the process ends.
struct InputFile {
    std::string path;
    InputFile() {
        char folder[4096];
        if (platform::temporaryFolder(folder, sizeof(folder)) == 0) std::snprintf(folder, sizeof(folder), "/tmp");
        path = std::string(folder) + "/engine-builtin-fuzz-" + std::to_string(std::random_device{}()) + ".objects";
    }
    ~InputFile() { std::remove(path.c_str()); }
};

const std::string& inputPath() {
    static const InputFile file;
    return file.path;
}

ObjectFileRegistry* setUpOnce() {
    static ObjectFileRegistry* files = [] {
        tools::startSampleDataClasses();
        if (vfs::getFileSystem() == nullptr) vfs::createFileSystem();
        startFileRequestThread();
        resetNullDevicePreset();
        setCurrentGraphicsDevice(createNullDevice(0));
        ObjectFileRegistry* registry = createObjectFileManager();
        registry->setPathAlias(kBuiltinResourceAlias, inputPath().c_str());
        createBuiltinResourceTable();
        return registry;
    }();
    return files;
}

int32_t countLiveObjects() {
    DynamicArray<ReflectedObject*> live(kMemDefault);
    collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
    return live.size();
}

void saveSeed(const char* name, const tools::Bytes& bytes) { fuzz::addSeed(name, bytes.data(), bytes.size()); }

}  // namespace

void writeFuzzSeeds() {
    setUpOnce();
    const tools::Bytes file = tools::buildBuiltinResourceFile();
    saveSeed("sample-builtins", file);
    saveSeed("sample-builtins-cut", tools::Bytes(file.begin(), file.begin() + file.size() / 3));
    tools::Bytes versionless = file;
    versionless[11] = 0xee;  // the format version's low byte
    saveSeed("sample-builtins-unknown-version", versionless);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ObjectFileRegistry* files = setUpOnce();
    const int32_t before = countLiveObjects();
    if (!tools::writeBytesToFile(tools::Bytes(data, data + size), inputPath())) return 0;
    BuiltinResourceTable* table = getBuiltinResourceTable();
    registerBuiltinResources(table);
    files->lock();
    const EngineString unopened = files->describeOpenFailure(kBuiltinResourceAlias);
    files->unlock();
    const DynamicArray<BuiltinResourceEntry> entries = table->entries();
    for (const BuiltinResourceEntry& entry : entries) table->find(entry.type, entry.name);
    if (const ShaderAsset* fallback = getFallbackShader()) {
        const ShaderRuntime* runtime = fallback->runtimeData();
        if (runtime != nullptr) (void)runtime->subShaderCount();
    }
    ENGINE_FUZZ_CHECK(unopened.empty() || countLiveObjects() == before);
    releaseFallbackRuntimeData();
    clearShaderQueues();
    table->releaseAll();
    files->closeFile(kBuiltinResourceAlias, true);
    files->forgetFileIds(kBuiltinResourceAlias);
    ENGINE_FUZZ_CHECK(countLiveObjects() == before);
    return 0;
}
