#pragma once
// Fixtures of the pass and runtime tests: a device that records the calls a
// pass application makes (over the program tests' recording device, so that
// failing bytecode gives invalid device programs), the registries passes use,
// and small builders of stored passes and state blocks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/programs/ProgramTestSupport.h"
#include "gfx/device/shaders/ProgramDescription.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/device/shaders/ShaderRuntimeServices.h"
#include "gfx/device/shaders/StoredPassRecords.h"
#include "gfx/device/shaders/TagRegistry.h"

namespace engine::test {

class ApplyRecordingDevice : public RecordingProgramDevice {
public:
    explicit ApplyRecordingDevice(int32_t kind) : RecordingProgramDevice(kind) {}

    void prepareForPassApply() override { calls.push_back("prepare"); }
    void setGpuPrograms(const GpuProgramStages* stages, PropertyTable*, PropertyTable*) override {
        calls.push_back("programs");
        if (stages != nullptr) boundPrograms = *stages;
    }
    void setBlendState(BlendStateHandle state) override {
        calls.push_back("blend");
        NullDevice::setBlendState(state);
    }
    void setDepthState(DepthStateHandle state) override {
        calls.push_back("depth");
        depth = state;
    }
    void setRasterState(RasterStateHandle state) override {
        calls.push_back("raster");
        raster = state;
    }
    void setStencilState(StencilStateHandle state, int32_t reference) override {
        calls.push_back("stencil " + std::to_string(reference));
        stencil = state;
    }
    void setStencilReference(int32_t reference) override {
        calls.push_back("reference " + std::to_string(reference));
    }

    std::vector<std::string> calls;
    GpuProgramStages boundPrograms;
    DepthStateHandle depth = nullptr;
    RasterStateHandle raster = nullptr;
    StencilStateHandle stencil = nullptr;
};

class ApplyDeviceScope {
public:
    explicit ApplyDeviceScope(int32_t kind = kNullRendererKind) : ApplyDeviceScope(new ApplyRecordingDevice(kind)) {}
    // Takes the device.
    explicit ApplyDeviceScope(ApplyRecordingDevice* device) : device_(device) {
        previous_ = getCurrentGraphicsDevice();
        setCurrentGraphicsDevice(device_);
    }
    ~ApplyDeviceScope() {
        setCurrentGraphicsDevice(previous_);
        delete device_;
        getGpuCaps()->resetToDefaults();
    }
    ApplyRecordingDevice* operator->() { return device_; }
    ApplyRecordingDevice* get() { return device_; }

private:
    ApplyRecordingDevice* device_;
    GraphicsDevice* previous_;
};

// The property-name, keyword and tag registries, and no runtime services.
class ShaderPassTest : public ProgramRegistriesTest {
protected:
    void SetUp() override {
        ProgramRegistriesTest::SetUp();
        createTagRegistry();
        setShaderRuntimeServices(nullptr);
        globalShaderLevel = kEveryShaderLevel;
    }
    void TearDown() override {
        setShaderRuntimeServices(nullptr);
        globalShaderLevel = kEveryShaderLevel;
        destroyTagRegistry();
        ProgramRegistriesTest::TearDown();
    }
};

inline StateValue constant(float value) { return StateValue{value, kNoPropertyId}; }
inline StateValue fromProperty(const char* name) { return StateValue{0.0f, propertyIdOf(name)}; }

// A variant of the keywords for one stage; failing bytecode makes its device program invalid.
inline ProgramDescription& addVariant(PassRecord& record, int32_t stage, std::initializer_list<int32_t> keywords,
                                      bool failing = false) {
    record.stageMask |= 1u << stage;
    ProgramDescription& description = record.programs[stage].variants.emplace_back();
    for (int32_t bit : keywords) description.keywords.enable(bit);
    description.bytecode.push_back(failing ? kFailingBytecode : 1);
    return description;
}

// A normal pass with one variant in stages 1 and 2, its mode tag given by text (none when null).
inline PassRecord normalPassRecord(const char* passName, const char* modeText) {
    PassRecord record;
    record.passType = kShaderPassNormal;
    record.stateBlock.name = passName;
    if (modeText != nullptr) record.stateBlock.tags.set(kTagMode, tagNameToId(modeText));
    addVariant(record, 1, {});
    addVariant(record, 2, {});
    return record;
}

}  // namespace engine::test
