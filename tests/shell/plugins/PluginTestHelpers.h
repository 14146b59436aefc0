#pragma once
// Shared fixtures of the plug-in tests: the file system and the interface
// registry the engine has at run time, the test plug-ins built into this
// program's data folder, a device that logs the calls plug-in code makes of
// it, and crafted library headers.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "files/vfs/FileSystem.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"
#include "modules/RecordingPluginState.h"
#include "platform/DynamicLibrary.h"
#include "shell/plugins/NativePlugins.h"
#include "shell/plugins/PluginInterfaceRegistry.h"

namespace engine::test {

inline std::string pluginFolder() { return ENGINE_TEST_PLUGIN_FOLDER; }
inline std::string pluginPath(const std::string& name) { return pluginFolder() + "/" + name + ".so"; }

inline vfs::FileSystem* pluginTestFileSystem() {
    static vfs::FileSystem* fileSystem = [] {
        vfs::FileSystem* created = vfs::getFileSystem() != nullptr ? vfs::getFileSystem() : vfs::createFileSystem();
        created->acquireMemoryBackend();
        return created;
    }();
    return fileSystem;
}

inline std::vector<std::string>& deviceLog() {
    static std::vector<std::string> log;
    return log;
}

// Entry points that tests register stay in the plug-in list for the rest of
// the process; they log only while the test that made them arms them.
inline std::atomic<bool>& testEntriesArmed() {
    static std::atomic<bool> armed{false};
    return armed;
}
inline void logIfArmed(std::string entry) {
    if (testEntriesArmed().load()) deviceLog().push_back(std::move(entry));
}

// The engine's state at run time: a file system, the registry with the
// graphics interface, no device. Plug-ins loaded by one test stay loaded and
// registered for the others, so tests look at what changed.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        pluginTestFileSystem();
        ASSERT_TRUE(createPluginInterfaceRegistry());
        registerEngineGraphicsInterface();
    }
    void TearDown() override {
        testEntriesArmed() = false;
        setRealGraphicsDevice(nullptr);
        clearMainGraphicsDevice();
        setCurrentGraphicsDevice(nullptr);
    }
};

inline RecordingPluginState* recordingState(void* module) {
    auto function =
        reinterpret_cast<RecordingPluginStateFunction>(platform::findSymbol(module, kRecordingPluginStateName));
    return function != nullptr ? function() : nullptr;
}

// Loads the recording plug-in through the engine (once per process) and gives its state.
inline RecordingPluginState* loadRecordingPlugin(void** outModule = nullptr) {
    void* module = nullptr;
    findOrLoadNativePlugin("RecordingPlugin", &module);
    if (outModule != nullptr) *outModule = module;
    return module != nullptr ? recordingState(module) : nullptr;
}

// A null device posing as any renderer kind that logs the plug-in calls.
class PluginRecordingDevice : public NullDevice {
public:
    explicit PluginRecordingDevice(int32_t kind = kNullRendererKind) : NullDevice(0, kind) {}
    void invalidateState() override { deviceLog().push_back("invalidate"); }
    void beginPluginEvent() override { deviceLog().push_back("begin"); }
    void endPluginEvent() override { deviceLog().push_back("end"); }
    void acquireThreadOwnership() override { deviceLog().push_back("acquire"); }
    void releaseThreadOwnership() override { deviceLog().push_back("release"); }
    intptr_t getPluginDeviceHandle() override { return reinterpret_cast<intptr_t>(&nativeHandle); }

    int nativeHandle = 0;
};

// Bytes of crafted library headers.
using Bytes = std::vector<uint8_t>;

// An ELF identification with the byte order (1 little, 2 big) and the machine at offset 18.
inline Bytes elfHeader(uint8_t order, uint16_t machine, size_t size = 64) {
    Bytes bytes(size, 0);
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, order, 1};
    for (size_t i = 0; i < sizeof(ident) && i < size; ++i) bytes[i] = ident[i];
    if (size >= 20) {
        bytes[18] = static_cast<uint8_t>(order == 2 ? machine >> 8 : machine);
        bytes[19] = static_cast<uint8_t>(order == 2 ? machine : machine >> 8);
    }
    return bytes;
}

// A PE image: "MZ", the header offset at 60, "PE\0\0" and the machine there.
inline Bytes peHeader(uint16_t machine, uint32_t headerOffset = 0x80, size_t size = 0x100) {
    Bytes bytes(size, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    for (int i = 0; i < 4; ++i) bytes[60 + i] = static_cast<uint8_t>(headerOffset >> (8 * i));
    const uint8_t signature[] = {'P', 'E', 0, 0, static_cast<uint8_t>(machine), static_cast<uint8_t>(machine >> 8)};
    for (size_t i = 0; i < sizeof(signature); ++i) {
        if (headerOffset + i < size) bytes[headerOffset + i] = signature[i];
    }
    return bytes;
}

inline void writeBytes(const std::string& path, const Bytes& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A scratch folder of this test process, removed with it.
class ScratchPluginFolder {
public:
    explicit ScratchPluginFolder(const char* name) {
        std::random_device random;
        path_ = (std::filesystem::temp_directory_path() /
                 ("engine-plugins-" + std::string(name) + "-" + std::to_string(random()) + std::to_string(random())))
                    .string();
        std::filesystem::create_directories(path_);
    }
    ~ScratchPluginFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchPluginFolder(const ScratchPluginFolder&) = delete;
    ScratchPluginFolder& operator=(const ScratchPluginFolder&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace engine::test
