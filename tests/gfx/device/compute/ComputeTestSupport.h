/*
 * Supplies what the compute tests run on. The fixture sets up the registries before each test and
 * destroys every remaining object after it. Inside a test, a scope object installs a recording
 * device and puts the former one back at its end. The device does no GPU work: it turns most calls
 * into short texts and keeps uploads and bindings in lists of their own, which the tests read
 * afterwards. Objects are expected to outlive the scope, because the fixture removes them only
 * once the test body is over.
 */
#pragma once
// A device that records the buffer and compute calls it receives, and a
// fixture with the class registry, the name registry and that device current.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/device/DeviceClasses.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/compute/ComputeProgram.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"

namespace engine::test {

class RecordingComputeDevice final : public NullDevice {
public:
    explicit RecordingComputeDevice(int32_t kind) : NullDevice(0, kind) {}

    // Ids count up from 1, so 0 is never handed out. The id is returned both through the pointer
    // and as that pointer.
    int32_t* allocateBufferId(int32_t* out) override {
        *out = ++lastBufferId;
        calls.push_back("allocate " + std::to_string(*out));
        return out;
    }
    void releaseBufferId(BufferId id) override { calls.push_back("release " + std::to_string(id)); }
    void createGpuBuffer(BufferId id, int32_t count, int32_t stride, uint32_t flags) override {
        calls.push_back("create " + std::to_string(id) + " " + std::to_string(count) + " " + std::to_string(stride) +
                        " " + std::to_string(flags));
    }
    void destroyGpuBuffer(BufferId id) override { calls.push_back("destroy " + std::to_string(id)); }
    // Only the size is recorded; the data itself is ignored, and the matching read leaves the
    // caller's memory as it was.
    void setBufferData(BufferId id, const void*, int32_t bytes) override {
        calls.push_back("set " + std::to_string(id) + " " + std::to_string(bytes));
    }
    void getBufferData(BufferId id, void*, int32_t bytes) override {
        calls.push_back("get " + std::to_string(id) + " " + std::to_string(bytes));
    }
    void setBufferCounter(BufferId id, int32_t value) override {
        calls.push_back("counter " + std::to_string(id) + " " + std::to_string(value));
    }
    void copyBufferCounter(BufferId source, BufferId destination, int32_t offset) override {
        calls.push_back("copy " + std::to_string(source) + " " + std::to_string(destination) + " " +
                        std::to_string(offset));
    }

    ComputeKernelHandle createComputeProgram(const void*, int32_t size) override {
        ++kernelsCreated;
        // The first handle is 1001 and none is 0, the value that stands for a kernel without a
        // device program. The size adds nothing, so a kernel with empty code gets a handle too.
        return static_cast<ComputeKernelHandle>(1000 + kernelsCreated + size * 0);
    }
    void releaseComputeProgram(ComputeKernelHandle* state) override {
        // A handle that is already 0 is not counted, and clearing it keeps a second release from
        // being counted again.
        if (*state != 0) ++kernelsReleased;
        *state = 0;
    }
    // One device parameter per name in deviceParameterNames.
    void setupComputeKernelParameters(ComputeKernelHandle, const ComputeKernelDescription*,
                                      const DynamicArray<ComputeConstantBuffer>*, ComputeParameterList* out,
                                      int32_t) override {
        out->entrySize = 8;
        // Every kernel receives the same list, and a name given twice gives two parameters.
        for (const char* name : deviceParameterNames) out->append()->nameId = propertyIdOf(name);
    }
    void setComputeConstant(ComputeKernelHandle kernel, const ComputeDeviceParameter* parameter, int32_t bytes,
                            const void*) override {
        calls.push_back("constant " + std::to_string(kernel) + " " + propertyIdToName(parameter->nameId) + " " +
                        std::to_string(bytes));
    }
    // Kept apart from the call texts, so the last text after a dispatch is the dispatch itself.
    void updateComputeConstantBuffers(const ComputeConstantUpload& upload) override { uploads.push_back(upload); }
    void bindComputeResources(const ComputeResourceBindings& resources) override {
        // Copies the values out for later comparison. Each call replaces those of the one before.
        lastRandomWriteSlots.assign(resources.randomWriteSlots, resources.randomWriteSlots + resources.randomWriteCount);
        lastBufferIds.assign(resources.bufferIds, resources.bufferIds + resources.bufferCount);
    }
    void dispatchCompute(ComputeKernelHandle kernel, int32_t x, int32_t y, int32_t z) override {
        calls.push_back("dispatch " + std::to_string(kernel) + " " + std::to_string(x) + " " + std::to_string(y) +
                        " " + std::to_string(z));
    }

    int32_t lastBufferId = 0;
    int32_t kernelsCreated = 0;
    int32_t kernelsReleased = 0;
    // Holds bare pointers, so the names must stay alive as long as the device; the tests use
    // string literals.
    std::vector<const char*> deviceParameterNames;
    std::vector<std::string> calls;
    std::vector<ComputeConstantUpload> uploads;
    std::vector<int32_t> lastRandomWriteSlots;
    std::vector<int32_t> lastBufferIds;
};

class ComputeDeviceScope {
public:
    explicit ComputeDeviceScope(int32_t kind = kNullRendererKind) : device_(new RecordingComputeDevice(kind)) {
        // The former devices are read before they are replaced, which lets scopes be nested as
        // long as they end in reverse order.
        previousCurrent_ = getCurrentGraphicsDevice();
        previousReal_ = getRealGraphicsDevice();
        setCurrentGraphicsDevice(device_);
        // Both pointers are set, so code that asks for either one reaches the recorder.
        setRealGraphicsDevice(device_);
    }
    ~ComputeDeviceScope() {
        // The pointers are restored before the deletion, so neither global refers to a deleted
        // device.
        setCurrentGraphicsDevice(previousCurrent_);
        setRealGraphicsDevice(previousReal_);
        delete device_;
        // Undoes the capability changes of the test, which are global and would otherwise carry
        // over to the next scope.
        getGpuCaps()->resetToDefaults();
    }
    RecordingComputeDevice* operator->() { return device_; }
    RecordingComputeDevice* get() { return device_; }

private:
    RecordingComputeDevice* device_;
    GraphicsDevice* previousCurrent_;
    GraphicsDevice* previousReal_;
};

class ComputeObjectsTest : public ::testing::Test {
protected:
    // The registrations are added before the classes are registered, and the type registry is
    // finalized after both. The name registry must exist before a test asks for a property id.
    void SetUp() override {
        addDeviceClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        createPropertyNameRegistry();
    }
    void TearDown() override {
        DynamicArray<ReflectedObject*> live(kMemDefault);
        // The live objects are gathered into a separate list first, because destroying them while
        // walking the registry would change it underway.
        collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
        for (ReflectedObject* object : live) destroyObjectIgnoringFiles(object);
        // The registries go last, since objects are still looked up and destroyed through them
        // above.
        shutdownObjectRegistry();
        destroyPropertyNameRegistry();
        getGpuCaps()->resetToDefaults();
    }
    // The object registry keeps the new program, so a test does not delete it; TearDown finds and
    // destroys it.
    ComputeProgram* makeProgram() {
        return static_cast<ComputeProgram*>(createObjectOfClass(ComputeProgram::staticDescriptor(), 0,
                                                                kMemObjectCreation, kCreateRegisterLocked));
    }
};

}  // namespace engine::test
