/*
 * Builds the object system, a counting device and two shaders around each material test, and takes
 * them down again in an order that respects who uses whom. The fallback shader is registered as a
 * built-in resource and finished before the fixture shader. The device hands out pass states that
 * report their creation, replay and destruction to counters inside the device, so no state may
 * outlive it. Tests switch the device's behaviour through `recording` and `threaded`, and read
 * back the counters and the lists of draws.
 */
#pragma once
// The materials' fixture: the object registry with the device's classes, a
// fallback shader and a fixture shader of four properties (a colour, a float,
// a texture and a float the pass's cull state reads), and a device that
// records pass states when asked, as a device with a pass-state cache does.

#include <gtest/gtest.h>

#include <atomic>

#include "gfx/device/DeviceClasses.h"
#include "gfx/device/RecordedPassState.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/materials/MaterialFixtureShader.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderPassTestSupport.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "loading/BuiltinResourceNames.h"
#include "loading/BuiltinResourceTable.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"

namespace engine::test {

// Atomic because passes may be applied from several threads at once. `made` also supplies the
// serial of the next state.
struct RecordedStateCounters {
    std::atomic<int32_t> made{0};
    std::atomic<int32_t> replayed{0};
    std::atomic<int32_t> destroyed{0};
};

// Sets nothing on the device and only counts what happens to it, so a test can tell a replay from
// a full pass application and compare states made with states destroyed. It refers to the counters
// without owning them.
class CountingPassState final : public RecordedPassState {
public:
    CountingPassState(RecordedStateCounters& counters, int32_t serial) : counters_(counters), serial(serial) {
        counters_.made.fetch_add(1);
    }
    ~CountingPassState() override { counters_.destroyed.fetch_add(1); }
    void apply(const PropertyTable*) override { counters_.replayed.fetch_add(1); }

    RecordedStateCounters& counters_;
    const int32_t serial;
};

// The state is built by placement new in a block from memAllocate, so releasing it takes a
// destructor call and a return of the block to that allocator.
inline CountingPassState* makeCountingState(RecordedStateCounters& counters) {
    void* block =
        memAllocate(sizeof(CountingPassState), alignof(CountingPassState), kMemDeviceObjects, 0, ENGINE_MEM_SITE);
    // `made` is read before the constructor raises it, so the first state gets serial 0 and leaves
    // the count at 1.
    return new (block) CountingPassState(counters, counters.made.load());
}

// Records a state after every pass application while `recording` is set.
class PassCacheDevice : public ApplyRecordingDevice {
public:
    PassCacheDevice() : ApplyRecordingDevice(kNullRendererKind) {}
    // Asked anew on each call, so a test can turn recording on or off between two applications.
    bool canUsePassStateCache() override { return recording; }
    bool findCachedPassState(RecordedPassState** out, const PropertyTable*) override {
        *out = makeCountingState(counters);
        return true;
    }
    // Threaded: the calls are not recorded (several threads apply at once).
    void prepareForPassApply() override {
        if (!threaded) ApplyRecordingDevice::prepareForPassApply();
    }
    void setGpuPrograms(const GpuProgramStages* stages, PropertyTable* a, PropertyTable* b) override {
        if (!threaded) ApplyRecordingDevice::setGpuPrograms(stages, a, b);
    }
    void setBlendState(BlendStateHandle state) override {
        if (!threaded) ApplyRecordingDevice::setBlendState(state);
    }
    void setDepthState(DepthStateHandle state) override {
        if (!threaded) ApplyRecordingDevice::setDepthState(state);
    }
    void setRasterState(RasterStateHandle state) override {
        if (!threaded) ApplyRecordingDevice::setRasterState(state);
    }
    void setStencilState(StencilStateHandle state, int32_t reference) override {
        if (!threaded) ApplyRecordingDevice::setStencilState(state, reference);
    }
    void setStencilReference(int32_t reference) override {
        if (!threaded) ApplyRecordingDevice::setStencilReference(reference);
    }

    // Each draw's instance count (0 = not instanced) and the override table it drew with.
    void drawBuffers(DeviceBuffer*, const DrawStreamBindings::Stream*, int32_t, const DrawRange* ranges, int32_t,
                     DeviceVertexDeclaration*, const uint32_t*) override {
        // Only the first range is looked at, so a draw must pass at least one. Both lists grow by
        // one entry per draw, so the same index in each describes the same draw.
        drawnInstances.push_back(ranges[0].reserved[kRangeInstanceCount]);
        drawnOverrides.push_back(overrides_);
    }
    // Stays in force for later draws until the next call. Only the pointer is kept, so a recorded
    // table can be compared by address after its life has ended but not read.
    void setPropertyOverrides(PropertyTable* table) override { overrides_ = table; }

    bool recording = true;
    // A plain bool, so it has to be set before the applying threads start.
    bool threaded = false;
    RecordedStateCounters counters;
    std::vector<int32_t> drawnInstances;
    std::vector<const PropertyTable*> drawnOverrides;

private:
    const PropertyTable* overrides_ = nullptr;
};

// Gives each test a finished fixture shader, the ids of its four properties and the counting
// device as the current one. Materials made through it are destroyed in TearDown, not by the test.
class MaterialTest : public ShaderPassTest {
protected:
    void SetUp() override {
        ShaderPassTest::SetUp();
        // The device's classes are added before registerAllClasses runs and before the type
        // registry is finalized.
        addDeviceClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        installShaderAssetServices();
        createShaderPassContext();
        createBuiltinResourceTable();
        getBuiltinResourceTable()->beginRegistration("builtin");
        // Kept so that TearDown can put back whatever device was current before the test.
        previous_ = getCurrentGraphicsDevice();
        device_ = new PassCacheDevice();
        setCurrentGraphicsDevice(device_);
        // The shader object comes first because the table entry needs its instance id. The entry
        // is in place and sorted before either shader finishes its setup.
        fallback_ = makeShader("Internal/Fallback", false);
        getBuiltinResourceTable()->addEntry(
            {kBuiltinFallbackShaderName, ShaderAsset::staticDescriptor(), 1, fallback_->getInstanceId(), 0});
        getBuiltinResourceTable()->sortEntries();
        fallback_->finishSetup(kSetupAfterLoad);
        shader_ = makeShader("Tests/Fixture", true);
        shader_->finishSetup(kSetupAfterLoad);
        // Ids are looked up for each test because they depend on the order in which names were
        // registered.
        tint = propertyIdOf("_Tint");
        gloss = propertyIdOf("_Gloss");
        mainTex = propertyIdOf("_MainTex");
        cull = propertyIdOf("_CullValue");
    }
    void TearDown() override {
        clearShaderQueues();
        // Materials are destroyed first, while the shaders they refer to still exist.
        DynamicArray<ReflectedObject*> live(kMemDefault);
        collectObjectsOfType(MaterialAsset::staticDescriptor(), live, false);
        for (ReflectedObject* object : live)
            destroyObjectIgnoringFiles(object);
        // Comes between the two passes: the materials are gone and the fallback shader is still
        // alive.
        releaseFallbackRuntimeData();
        // The list holds pointers to the materials just destroyed, so it is emptied before it is
        // used again.
        live.clear();
        // The base descriptor takes in every kind of object left, the two shaders among them.
        collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
        for (ReflectedObject* object : live)
            destroyObjectIgnoringFiles(object);
        destroyBuiltinResourceTable();
        destroyShaderPassContext();
        shutdownObjectRegistry();
        // The old device becomes current before this one is deleted, so the current device never
        // points at freed memory.
        setCurrentGraphicsDevice(previous_);
        delete device_;
        // Capabilities changed by one test must not carry over into the next.
        getGpuCaps()->resetToDefaults();
        ShaderPassTest::TearDown();
    }

    // With properties: the fixture's four, and a cull state read from _CullValue.
    ShaderAsset* makeShader(const char* name, bool withProperties) {
        return makeMaterialFixtureShader(name, withProperties);
    }

    // Starts from an empty material and sets the shader afterwards, as code would at run time. The
    // registry keeps track of the object, and TearDown finds it there.
    MaterialAsset* makeMaterial(ShaderAsset* shader) {
        MaterialAsset* material = createMaterialObject(kSetupEntityByCode, kMemObjectCreation);
        material->setShader(shader);
        return material;
    }

    PassCacheDevice* device_ = nullptr;
    GraphicsDevice* previous_ = nullptr;
    ShaderAsset* fallback_ = nullptr;
    ShaderAsset* shader_ = nullptr;
    PropertyNameId tint = kNoPropertyId;
    PropertyNameId gloss = kNoPropertyId;
    PropertyNameId mainTex = kNoPropertyId;
    PropertyNameId cull = kNoPropertyId;
};

}  // namespace engine::test
