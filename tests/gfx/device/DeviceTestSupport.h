#pragma once
// Shared fixtures of the graphics device tests: fake settings and build
// configuration, a recording back-end factory, and a scope that owns a null device.

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "app/frame/FrameHookTable.h"
#include "app/settings/SettingsAccess.h"
#include "core/services/CommandLine.h"
#include "gfx/device/DeviceCreation.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/null/NullDevice.h"

namespace engine::test {

class FakeApplicationSettings final : public ApplicationSettingsAccess {
public:
    int32_t activeColorSpace() const override { return colorSpace; }
    bool deviceJobFenceFlag() const override { return jobFenceFlag; }
    void setDeviceJobFenceFlag(bool enabled) override { jobFenceFlag = enabled; }

    int32_t colorSpace = 0;
    bool jobFenceFlag = false;
};

class FakeBuildConfiguration final : public BuildConfigurationAccess {
public:
    int32_t graphicsDeviceKindCount() const override { return static_cast<int32_t>(kinds.size()); }
    const int32_t* graphicsDeviceKinds() const override { return kinds.data(); }

    std::vector<int32_t> kinds;
};

// Records every (kind, flags) the factory is asked for; gives a null device for
// the kinds in `accepted`, null for the others.
struct FactoryRecord {
    std::vector<std::pair<int32_t, uint32_t>> calls;
    std::vector<int32_t> accepted;
    int32_t shutdowns = 0;
    GraphicsDevice* shutdownDevice = nullptr;
};

inline FactoryRecord& factoryRecord() {
    static FactoryRecord record;
    return record;
}

inline GraphicsDevice* recordingCreate(int32_t kind, uint32_t flags) {
    FactoryRecord& record = factoryRecord();
    record.calls.emplace_back(kind, flags);
    for (int32_t accepted : record.accepted) {
        if (accepted == kind) return createNullDevice(flags);
    }
    return nullptr;
}

inline void recordingShutdown(GraphicsDevice* device) {
    ++factoryRecord().shutdowns;
    factoryRecord().shutdownDevice = device;
}

inline constexpr GraphicsBackendEntries kRecordingBackend = {&recordingCreate, &recordingShutdown};

// Sets the process command line to the given options (and a program name first).
class CommandLineScope {
public:
    explicit CommandLineScope(std::vector<const char*> options) : arguments_(std::move(options)) {
        arguments_.insert(arguments_.begin(), "engine-tests");
        setCommandLine(static_cast<int32_t>(arguments_.size()), arguments_.data());
        parseGraphicsCommandLine();
    }
    ~CommandLineScope() {
        setCommandLine(0, nullptr);
        parseGraphicsCommandLine();
    }

private:
    std::vector<const char*> arguments_;
};

// A test that creates devices: fakes installed, everything global put back afterwards.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        factoryRecord() = FactoryRecord();
        setApplicationSettingsAccess(&settings);
        setBuildConfigurationAccess(&build);
        setGraphicsBackendEntries(&kRecordingBackend);
        resetNullDevicePreset();
    }

    void TearDown() override {
        destroyMainGraphicsDevice();
        setCurrentGraphicsDevice(nullptr);
        setGraphicsBackendEntries(nullptr);
        setApplicationSettingsAccess(nullptr);
        setBuildConfigurationAccess(nullptr);
        getFrameHookTable().clearAll();
        getGpuCaps()->resetToDefaults();
        resetNullDevicePreset();
    }

    FakeApplicationSettings settings;
    FakeBuildConfiguration build;
};

// Owns a null device made current on the calling thread for one test.
class NullDeviceScope {
public:
    NullDeviceScope() : device_(static_cast<NullDevice*>(createNullDevice(0))) {
        previous_ = getCurrentGraphicsDevice();
        setCurrentGraphicsDevice(device_);
    }
    ~NullDeviceScope() {
        setCurrentGraphicsDevice(previous_);
        device_->deletingDestructor(1);
        getGpuCaps()->resetToDefaults();
    }
    NullDevice& operator*() { return *device_; }
    NullDevice* operator->() { return device_; }
    NullDevice* get() { return device_; }

private:
    NullDevice* device_;
    GraphicsDevice* previous_;
};

}  // namespace engine::test
