#pragma once
// The global shader, settings, capability and compute binding tests' frame:
// the material binding tests' process (../materials/MaterialsTestSupport.h)
// with fixture classes in namespace GlobalsTests of this folder's Game.dll,
// on a recording device that keeps the bytes of its GPU buffers and lists the
// buffer calls it receives.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "MaterialsTestSupport.h"
#include "gfx/device/geometry/GeometryTestSupport.h"
#include "gfx/device/shaders/ShaderPassTestSupport.h"

namespace engine::test {

class BufferKeepingDevice final : public ApplyRecordingDevice {
public:
    // A kind that draws (the null kind skips the shader warm-up), with a recording geometry buffer.
    static constexpr int32_t kKind = 2;
    BufferKeepingDevice() : ApplyRecordingDevice(kKind) {}
    ~BufferKeepingDevice() override { releaseBaseResources(); }
    DynamicGeometryBuffer* createDynamicGeometryBuffer() override { return new RecordingGeometryBuffer(); }
    size_t geometryDraws() { return static_cast<RecordingGeometryBuffer*>(getDynamicGeometryBuffer())->draws.size(); }

    void createGpuBuffer(BufferId id, int32_t count, int32_t stride, uint32_t flags) override;
    void destroyGpuBuffer(BufferId id) override;
    void setBufferData(BufferId id, const void* data, int32_t bytes) override;
    void getBufferData(BufferId id, void* data, int32_t bytes) override;
    void setBufferCounter(BufferId id, int32_t value) override;
    void copyBufferCounter(BufferId source, BufferId destination, int32_t offset) override;
    void beginFrame() override {
        ++framesBegun;
        ApplyRecordingDevice::beginFrame();
    }
    intptr_t getNativeBufferPointer(BufferId id) override { return buffers.count(id) != 0 ? 0x1000 + id : 0; }

    std::map<BufferId, std::vector<uint8_t>> buffers;
    std::vector<std::string> bufferCalls;
    int32_t framesBegun = 0;
};

class GlobalsBindingTest : public RenderingBindingTest {
protected:
    void SetUp() override;
    GraphicsDevice* createDevice() override { return new BufferKeepingDevice; }
    BufferKeepingDevice& keeping() const { return *static_cast<BufferKeepingDevice*>(device()); }
    std::vector<float> floatsOf(ScriptObject* array);
};

}  // namespace engine::test
