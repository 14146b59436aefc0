#pragma once
// Fixtures of the program tests: a device that records what program creation
// asks of it and compiles into fake device programs (invalid for bytecode that
// starts with kFailingBytecode), a shader source with embedded blobs, and the
// registries the programs need.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/log/Report.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/ProgramTypes.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/KeywordRegistry.h"
#include "gfx/device/shaders/ProgramSource.h"
#include "gfx/device/shaders/ShaderPropertyLookup.h"
#include "shaders/CompiledProgramBlobWriter.h"

namespace engine::test {

constexpr uint8_t kFailingBytecode = 0xBD;

class FakeDeviceProgram final : public DeviceProgram {};

// Programs still alive when the device goes are freed with it (a test's
// programs may outlive the device they were created on).
class RecordingProgramDevice : public NullDevice {
public:
    explicit RecordingProgramDevice(int32_t kind) : NullDevice(0, kind) {}
    ~RecordingProgramDevice() override {
        for (FakeDeviceProgram* program : live) delete program;
    }

    DeviceProgram* compileGpuProgram(int32_t type, const void* code, ParameterBuilder*) override {
        compiles.fetch_add(1);
        FakeDeviceProgram* program = new FakeDeviceProgram();
        program->programType = type;
        if (code != nullptr && *static_cast<const uint8_t*>(code) == kFailingBytecode) program->state = 1;
        std::lock_guard<std::mutex> lock(mutex);
        live.insert(program);
        return program;
    }
    void releaseProgramSet(DeviceProgram* program) override {
        if (program == nullptr) return;
        releases.fetch_add(1);
        std::lock_guard<std::mutex> lock(mutex);
        live.erase(static_cast<FakeDeviceProgram*>(program));
        delete static_cast<FakeDeviceProgram*>(program);
    }
    void setProgramDebugName(DeviceProgram*, const char* name) override {
        std::lock_guard<std::mutex> lock(mutex);
        debugNames.push_back(name);
    }
    void registerConstantBuffer(int32_t nameId, int32_t size, int32_t) override {
        registered.emplace_back(nameId, size);
    }
    void setTextureBindings(int32_t stage, int32_t count, const TextureBinding* bindings) override {
        textureCalls.push_back({stage, std::vector<TextureBinding>(bindings, bindings + count)});
    }

    struct TextureCall {
        int32_t stage;
        std::vector<TextureBinding> bindings;
    };
    std::set<FakeDeviceProgram*> live;
    std::atomic<int32_t> compiles{0};
    std::atomic<int32_t> releases{0};
    std::mutex mutex;
    std::vector<std::string> debugNames;
    std::vector<std::pair<int32_t, int32_t>> registered;
    std::vector<TextureCall> textureCalls;
};

// Makes a recording device of the kind current for one test.
class ProgramDeviceScope {
public:
    explicit ProgramDeviceScope(int32_t kind = kNullRendererKind) : device_(new RecordingProgramDevice(kind)) {
        previous_ = getCurrentGraphicsDevice();
        setCurrentGraphicsDevice(device_);
    }
    ~ProgramDeviceScope() {
        setCurrentGraphicsDevice(previous_);
        delete device_;
        getGpuCaps()->resetToDefaults();
    }
    RecordingProgramDevice* operator->() { return device_; }
    RecordingProgramDevice* get() { return device_; }

private:
    RecordingProgramDevice* device_;
    GraphicsDevice* previous_;
};

class FakeProgramSource final : public ProgramSource {
public:
    const char* programSourceName() const override { return "Tests/Shader"; }
    int32_t programSourceInstanceId() const override { return 4242; }
    bool getEmbeddedBlob(int32_t index, const uint8_t** begin, uint32_t* length) const override {
        if (index < 0 || index >= static_cast<int32_t>(blobs.size())) return false;
        *begin = blobs[index].data();
        *length = static_cast<uint32_t>(blobs[index].size());
        return true;
    }
    std::vector<std::vector<uint8_t>> blobs;
};

// The registries programs use, created for each test and destroyed after it.
class ProgramRegistriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        createPropertyNameRegistry();
        initKeywordRegistry();
        clearReportOnce();
    }
    void TearDown() override {
        for (int32_t d = 0; d <= kTextureDimensionCubeArray; ++d) setDefaultTextureForDimension(d, 0);
        destroyKeywordRegistry();
        destroyPropertyNameRegistry();
        getGpuCaps()->resetToDefaults();
    }
};

inline std::vector<uint8_t> bytesOf(const DynamicArray<uint8_t>& array) {
    return std::vector<uint8_t>(array.begin(), array.end());
}

// Little-endian words and floats written out by hand.
struct WordBytes {
    std::vector<uint8_t> bytes;
    WordBytes& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    WordBytes& f32(float v) {
        uint32_t w;
        std::memcpy(&w, &v, 4);
        return u32(w);
    }
};

}  // namespace engine::test
