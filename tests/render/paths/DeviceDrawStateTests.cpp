// The probe-volume constants and the lightmap matrix of a draw, the winding
// flip of mirrored geometry, and the built-in mesh look-up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <iterator>
#include <vector>

#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/shaders/ShaderPropertyLookup.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/MeshClasses.h"
#include "loading/BuiltinResourceNames.h"
#include "loading/BuiltinResourceTable.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "render/nodes/RenderNode.h"
#include "render/paths/NodeDrawBatcher.h"
#include "render/paths/ObjectDrawState.h"
#include "render/paths/RenderPassHelpers.h"
#include "support/RecordingDevice.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

int32_t gBatchCalls = 0;
const uint32_t kBatchablePass[1] = {1u};

void countBatchCall(const RenderNode*, const RenderNodeRunEntry*, int32_t, const uint32_t*) { ++gBatchCalls; }
bool drawNothing(const RenderNode*, int32_t, const uint32_t*, int32_t) { return true; }
const uint32_t* applyBatchablePass(MaterialSharedData&, ShaderPassContext&, ShaderAsset*, ShaderPass*, int32_t, bool,
                                   GrabCache*, GpuProgram**) {
    return kBatchablePass;
}
void emptyLayout(InstancedPropertyLayout& layout, const GpuProgram* const*) { layout.clear(); }

std::vector<float> vectorOf(const RecordingDevice& device, BuiltinVector index) {
    const float* v = device.builtinValues().vectors[index];
    return {v[0], v[1], v[2], v[3]};
}

// A device and a batcher holding an open batch of two draws, so a write that
// flushes shows as one batch call.
class ProbeVolumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        gBatchCalls = 0;
        nodes.resize(2);
        for (RenderNode& node : nodes) {
            node.drawCallback = drawNothing;
            node.batchDrawCallback = countBatchCall;
            node.nodeFlags = 1;
        }
        batcher.init(nullptr, nodes.data(), true, false);
        batcher.preparePass(context, &material, nullptr, nullptr, 0, {}, 0, 0, nullptr);
        cache.init({&device, &batcher});
        batcher.flushProperties();
    }
    void openBatch() {
        batcher.addDraw({0, 0});
        batcher.addDraw({1, 0});
    }

    RecordingDevice device;
    std::vector<RenderNode> nodes;
    ShaderPassContext context;
    MaterialSharedData material;
    NodeDrawBatcher batcher{NodeDrawBatcher::Services{applyBatchablePass, emptyLayout}};
    ProbeVolumeCache cache;
};

TEST_F(ProbeVolumeTest, InitWritesTheDefaultRecordDisabled) {
    const ProbeVolumeRenderRecord fallback = defaultProbeVolumeRecord();
    EXPECT_EQ(fallback.gpuTextureId, defaultTextureForDimension(kVolumeTextureDimension));
    EXPECT_EQ(fallback.texelWidth, 1.0f);
    EXPECT_EQ(fallback.samplingExtents.x, FLT_MAX);
    EXPECT_EQ(fallback.localSpace, 1);
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(fallback.worldToVolume.m[i], i % 5 == 0 ? 1.0f : 0.0f);

    EXPECT_EQ(cache.volumeIndex(), -1);
    EXPECT_EQ(cache.writeCount(), 1);
    EXPECT_FALSE(cache.lastEnabled());
    EXPECT_EQ(vectorOf(device, kBuiltinVectorProbeVolumeMin), (std::vector<float>{-FLT_MAX, -FLT_MAX, -FLT_MAX, 0}));
    EXPECT_EQ(vectorOf(device, kBuiltinVectorProbeVolumeSizeInverse), (std::vector<float>{1, 1, 1, 0}));
    EXPECT_EQ(vectorOf(device, kBuiltinVectorProbeVolumeParams), (std::vector<float>{0, 1, 1, 0}));
}

TEST_F(ProbeVolumeTest, WritesOnlyOnChangeAndFlushesTheOpenBatchFirst) {
    ProbeVolumeRenderRecord box;
    box.gpuTextureId = 77;
    box.texelWidth = 0.125f;
    box.samplingCentre = Vector3(10, 20, 30);
    box.samplingExtents = Vector3(2, 4, 0.5f);
    box.worldToVolume = Matrix4x4::identity();
    box.worldToVolume.m[12] = -10.0f;
    box.localSpace = 0;
    ProbeVolumeRenderRecord flat = box;
    flat.samplingExtents = Vector3(2, 0.0f, 0.5f);
    ProbeVolumeRenderRecord moved = box;
    moved.worldToVolume.m[13] = 1.0f;  // only the matrix differs

    struct Step {
        const char* what;
        const ProbeVolumeRenderRecord* record;
        bool enabled;
        bool written;
        std::vector<float> minimum, scale, params;
    };
    const std::vector<float> sized{0.25f, 0.125f, 1.0f, 0};
    const std::vector<float> unit{1, 1, 1, 0};
    const std::vector<float> boxMin{8, 16, 29.5f, 0};
    const Step steps[] = {
        {"enabled box", &box, true, true, boxMin, sized, {1, 0, 0.125f, 0}},
        {"same again", &box, true, false, boxMin, sized, {1, 0, 0.125f, 0}},
        {"disabled: unit scale", &box, false, true, boxMin, unit, {0, 0, 0.125f, 0}},
        {"flat extent: unit scale", &flat, true, true, {8, 20, 29.5f, 0}, unit, {1, 0, 0.125f, 0}},
        {"matrix only", &moved, true, true, boxMin, sized, {1, 0, 0.125f, 0}},
    };
    int32_t writes = cache.writeCount();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        gBatchCalls = 0;
        openBatch();
        applyProbeVolume(cache, *step.record, step.enabled);
        if (step.written) ++writes;
        EXPECT_EQ(cache.writeCount(), writes);
        // A write draws the open batch before the constants change; no write keeps it open.
        EXPECT_EQ(gBatchCalls, step.written ? 1 : 0);
        EXPECT_EQ(batcher.pendingCount(), step.written ? 0 : 2);
        EXPECT_EQ(vectorOf(device, kBuiltinVectorProbeVolumeMin), step.minimum);
        EXPECT_EQ(vectorOf(device, kBuiltinVectorProbeVolumeSizeInverse), step.scale);
        EXPECT_EQ(vectorOf(device, kBuiltinVectorProbeVolumeParams), step.params);
        EXPECT_EQ(cache.lastRecord().worldToVolume.m[13], step.record->worldToVolume.m[13]);
        EXPECT_EQ(cache.lastRecord().gpuTextureId, 77);
        batcher.flush();
        batcher.flushProperties();
    }
}

TEST(LightmapMatrix, ScaleAndOffsetOfTheNodeOrTheDefault) {
    RecordingDevice device;
    const Vector4 own(0.5f, 0.25f, 0.125f, 0.75f);
    struct Case {
        const char* what;
        uint16_t staticIndex, realtimeIndex, batchedSubmeshes;
        float sx, sy, tx, ty;
    };
    const Case cases[] = {
        {"lightmapped", 3, 0xFFFF, 0, 0.5f, 0.25f, 0.125f, 0.75f},
        {"realtime lightmap only", 0xFFFF, 2, 0, 0.5f, 0.25f, 0.125f, 0.75f},
        {"no lightmaps", 0xFFFE, 0xFFFF, 0, 1, 1, 0, 0},
        {"statically batched", 3, 0xFFFF, 4, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderNode node;
        node.renderData.setLightmapIndexHalf(0, c.staticIndex);
        node.renderData.setLightmapIndexHalf(1, c.realtimeIndex);
        node.renderData.combinedSubmeshCount = c.batchedSubmeshes;
        node.renderData.lightmapScaleOffset = own;
        std::fill(std::begin(device.builtinValues().matrices[kBuiltinMatrixTextureTransform]),
                  std::end(device.builtinValues().matrices[kBuiltinMatrixTextureTransform]), 9.0f);
        applyLightmapMatrix(node, device);
        const float* m = device.builtinValues().matrices[kBuiltinMatrixTextureTransform];
        const float expected[16] = {c.sx, 0, 0, 0, 0, c.sy, 0, 0, 0, 0, 1, 0, c.tx, c.ty, 0, 1};
        for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(m[i], expected[i]) << "element " << i;
    }
}

class WindingDevice : public RecordingDevice {
public:
    void setMirroredWorld(bool mirrored) override { mirroredCalls.push_back(mirrored); }
    std::vector<bool> mirroredCalls;
};

TEST(WindingFlip, SetsTheDeviceWindingAndAnswersTheDeviceWhenMirrored) {
    WindingDevice device;
    struct Case {
        bool mirrored;
        GraphicsDevice* answer;
    };
    const Case cases[] = {{true, &device}, {false, nullptr}, {true, &device}};
    std::vector<bool> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mirrored);
        EXPECT_EQ(setDeviceWindingFlip(&device, c.mirrored), c.answer);
        expected.push_back(c.mirrored);
        EXPECT_EQ(device.mirroredCalls, expected);
    }
    EXPECT_EQ(setDeviceWindingFlip(nullptr, true), nullptr);
}

// A ready built-in table naming one mesh, and a second mesh under another
// class and another name.
class BuiltinMeshTest : public ::testing::Test {
protected:
    void SetUp() override {
        static bool added = false;
        if (!added) addMeshClassRegistrations();
        added = true;
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        createBuiltinResourceTable();
        BuiltinResourceTable* table = getBuiltinResourceTable();
        table->beginRegistration("builtin");
        mesh = makeMesh();
        MeshAsset* other = makeMesh();
        table->addEntry({kBuiltinPrimitiveMeshNames[0], MeshAsset::staticDescriptor(), 2, mesh->getInstanceId(), 0});
        table->addEntry(
            {kBuiltinPrimitiveMeshNames[1], ReflectedObject::staticDescriptor(), 3, other->getInstanceId(), 0});
        table->sortEntries();
    }
    void TearDown() override {
        destroyBuiltinResourceTable();
        DynamicArray<ReflectedObject*> live(kMemDefault);
        collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
        for (ReflectedObject* object : live) destroyObjectIgnoringFiles(object);
        shutdownObjectRegistry();
    }
    static MeshAsset* makeMesh() {
        return static_cast<MeshAsset*>(
            createObjectOfClass(MeshAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    }

    MeshAsset* mesh = nullptr;
};

TEST_F(BuiltinMeshTest, FindsTheEntryOfClassMeshWithThatNameOnly) {
    struct Case {
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {kBuiltinPrimitiveMeshNames[0], true},
        {kBuiltinPrimitiveMeshNames[1], false},  // a mesh, but not registered as one
        {kBuiltinPrimitiveMeshNames[2], false},
        {"no-such-mesh", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        ReportCapture capture;
        EXPECT_EQ(findBuiltinMesh(c.name), c.found ? mesh : nullptr);
        EXPECT_EQ(capture.count(), c.found ? 0u : 1u);
    }
}

TEST_F(BuiltinMeshTest, WithoutATableNothingIsFound) {
    destroyBuiltinResourceTable();
    EXPECT_EQ(findBuiltinMesh(kBuiltinPrimitiveMeshNames[0]), nullptr);
}

}  // namespace
}  // namespace engine::test
