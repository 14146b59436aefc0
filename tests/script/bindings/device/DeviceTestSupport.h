#pragma once
// The graphics-device, property-block and drawing binding tests' frame: the
// rendering binding tests' process (fixture scripts in namespace
// DeviceTests) on a recording device that also records what these modules
// ask of a device: immediate-mode begins and texture coordinates, render
// target set-ups, random-write bindings and the integer setting. Its
// invalidate forgets the matrices, as a real device forgets its cached state.

#include <cstdint>
#include <string>
#include <vector>

#include "RenderingTestSupport.h"

namespace engine::test {

class DrawRecordingDevice final : public RecordingDevice {
public:
    void immediateBegin(int32_t kind, const uint32_t* channelMask) override {
        begunKinds.push_back(kind);
        RecordingDevice::immediateBegin(kind, channelMask);
    }
    void immediateTexCoord(float u, float v, float w) override {
        texCoords.push_back({-1.0f, u, v, w});
        allUnits_ = true;
        RecordingDevice::immediateTexCoord(u, v, w);
        allUnits_ = false;
    }
    void immediateMultiTexCoord(int32_t unit, float u, float v, float w) override {
        if (!allUnits_) texCoords.push_back({float(unit), u, v, w});
        RecordingDevice::immediateMultiTexCoord(unit, u, v, w);
    }
    void invalidateState() override {
        const Matrix4x4 zero{};
        setWorldMatrix(&zero);
        setViewMatrix(&zero);
        setProjectionMatrix(&zero);
        ++invalidations;
    }
    void applyRenderTargetSetupToBackend(const RenderTargetSetup* setup) override {
        setups.push_back(*setup);
        RecordingDevice::applyRenderTargetSetupToBackend(setup);
    }
    void setRandomWriteTexture(int32_t index, TextureId texture) override {
        randomWrites.push_back({index, int32_t(texture)});
    }
    void setClampedLevelForScript(int32_t value) override { integerSettings.push_back(value); }
    void clear(uint32_t flags, const float color[4], float depth, int32_t stencil) override {
        clears.push_back({float(flags), color[0], color[1], color[2], color[3], depth, float(stencil)});
        RecordingDevice::clear(flags, color, depth, stencil);
    }
    void setRandomWriteBuffer(int32_t index, BufferId buffer) override {
        randomWriteBuffers.push_back({index, int32_t(buffer)});
    }
    void setBufferCounter(BufferId buffer, int32_t value) override { counterResets.push_back({int32_t(buffer), value}); }

    std::vector<int32_t> begunKinds;
    // {unit (-1: all units), u, v, w}
    std::vector<std::vector<float>> texCoords;
    int32_t invalidations = 0;
    std::vector<RenderTargetSetup> setups;
    std::vector<std::vector<int32_t>> randomWrites;
    std::vector<int32_t> integerSettings;
    // {flags, r, g, b, a, depth, stencil}
    std::vector<std::vector<float>> clears;
    std::vector<std::vector<int32_t>> randomWriteBuffers;
    std::vector<std::vector<int32_t>> counterResets;

private:
    // Inside immediateTexCoord, which sets every unit through immediateMultiTexCoord.
    bool allUnits_ = false;
};

class DeviceBindingTest : public RenderingBindingTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A script-made render texture of the size with its surfaces created;
    // destroyed with the test.
    ScriptObject* makeTexture(int32_t size = 32);
    static std::string addressOf(const void* pointer);

    DrawRecordingDevice* recorder = nullptr;
    std::vector<InstanceId> textures;
};

}  // namespace engine::test
