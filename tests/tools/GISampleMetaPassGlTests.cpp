// The GI sample's meta pass on the OpenGL device: its plane and cube, with
// the sample's GI lit shader and materials, drawn into their 16 x 16 atlas
// at twice its size, read back, dilated and downsampled as the GI inputs
// are. The albedo atlas against a golden image (default tolerance); the
// emission atlas exact, since the library adds it to the output as it is,
// and the library's output texels after a manager update on the sample's
// GI data folder; the GI debug shaders of the built-in file.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/settings/SceneTextureSettings.h"
#include "files/vfs/FileSystem.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/gl/GlBackend.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/meshes/GeometryBufferFrame.h"
#include "gfx/meshes/GeometryBufferPool.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/TextureUploadQueue.h"
#include "gi/debug/GIDebugDrawing.h"
#include "gi/inputs/GIInputs.h"
#include "gi/inputs/GIMetaPass.h"
#include "gi/library/GIUpdateManager.h"
#include "gi/manager/GIManager.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "renderers/RigidMeshRenderer.h"
#include "sampledata/SampleData.h"
#include "sampledata/SampleScene.h"
#include "sampledata/SampleShaders.h"
#include "support/GoldenImage.h"
#include "tools/SampleGlDevice.h"

namespace engine {
namespace {

constexpr int32_t kAtlas = tools::kGISampleAtlasSize;

class GISampleMetaPassGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = test::startSampleGlDevice();
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        createRenderTargetPool();

        ShaderAsset* shader = test::loadSampleShader(tools::sampleLitGIShaderBytes());
        // As the GI sample's materials: a grey ground, the light grey cube emissive in real time.
        MaterialAsset* ground = MaterialAsset::createForShader(shader, 0);
        ground->setVector(propertyIdOf(tools::kSampleColorPropertyName), Vector4(0.5f, 0.5f, 0.5f, 1.0f));
        MaterialAsset* cube = MaterialAsset::createForShader(shader, 0);
        cube->setVector(propertyIdOf(tools::kSampleColorPropertyName), Vector4(0.6f, 0.6f, 0.6f, 1.0f));
        cube->setVector(propertyIdOf(tools::kSampleEmissionColorPropertyName), tools::kGISampleEmission);
        cube->setOptionWord(tools::kGISampleEmissiveOptionWord);
        addObject(tools::buildSamplePlaneMesh(), ground, tools::kGISamplePlanePlacement);
        addObject(tools::buildSampleMesh(), cube, tools::kGISampleCubePlacement);
    }

    void TearDown() override {
        if (device_ != nullptr) {
            getTemporaryRenderTargetPool()->destroyAll();
            destroyRenderTargetPool();
        }
        test::stopSampleGlDevice(device_);
    }

    void addObject(MeshAsset* mesh, MaterialAsset* material, const Vector4& placement) {
        auto* renderer = static_cast<RigidMeshRenderer*>(
            createObjectOfClass(RigidMeshRenderer::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        ObjectReference meshReference;
        meshReference.instanceId = mesh->getInstanceId();
        renderer->setMeshReference(meshReference);
        renderer->setMaterialCount(1);
        ObjectReference reference;
        reference.instanceId = material->getInstanceId();
        renderer->setMaterialAt(reference, 0);
        gi::GIMetaEntry entry;
        entry.instanceId = renderer->getInstanceId();
        entry.atlasScaleOffset[0] = placement.x;
        entry.atlasScaleOffset[1] = placement.y;
        entry.atlasScaleOffset[2] = placement.z;
        entry.atlasScaleOffset[3] = placement.w;
        entries_.push_back(entry);
        renderers_.push_back(renderer);
    }

    // As the GI inputs render them: twice the atlas size, one downsampling step, one dilation pass.
    std::vector<uint8_t> atlas(bool albedo) {
        std::vector<uint8_t> texels(size_t(kAtlas) * kAtlas * 4, 0xCD);
        const bool done = albedo ? gi::renderGIAlbedo(2 * kAtlas, 2 * kAtlas, entries_, texels.data(), 1, 1,
                                                      gi::kGIMetaAlbedo, true, nullptr)
                                 : gi::renderGIEmission(2 * kAtlas, 2 * kAtlas, entries_, texels.data(), 1, 1,
                                                        gi::kGIMetaRealtimeEmission, true, nullptr);
        EXPECT_TRUE(done);
        return texels;
    }

    GlDevice* device_ = nullptr;
    DynamicArray<gi::GIMetaEntry> entries_{kMemDefault};
    std::vector<RigidMeshRenderer*> renderers_;
};

const uint8_t* texel(const std::vector<uint8_t>& texels, int32_t x, int32_t y) { return &texels[(y * kAtlas + x) * 4]; }

// The atlas columns of the two charts: the plane's from 0, the cube's from
// its offset to the right edge, a gutter of two columns between them.
constexpr int32_t kPlaneEnd = 7;   // one past the plane's last column
constexpr int32_t kCubeStart = 9;  // the cube's first column

// The plane's chart is its grey, the cube's its light grey, every chart
// texel covered and unmixed. The meta pass draws a wireframe of each object
// over its fill: the plane's right border line falls on its own last target
// column, the cube's left one on the target column just outside its chart,
// and the dilation spreads each one target column further. So the gutter
// column next to the plane holds the plane's grey over half its target
// texels (half covered), the one next to the cube the cube's light grey,
// whole; neither holds the other chart's colour.
TEST_F(GISampleMetaPassGlTest, TheAlbedoAtlasHoldsThePlaneAndTheCubeApartWithAGutter) {
    const std::vector<uint8_t> texels = atlas(true);
    struct Columns {
        const char* what;
        int32_t first, end;
        uint8_t grey, alpha;
    };
    const Columns columns[] = {
        {"plane", 0, kPlaneEnd, 128, 255},
        {"gutter beside the plane", kPlaneEnd, kPlaneEnd + 1, 64, 127},
        {"gutter beside the cube", kCubeStart - 1, kCubeStart, 153, 255},
        {"cube", kCubeStart, kAtlas, 153, 255},
    };
    for (const Columns& span : columns) {
        for (int32_t y = 0; y < kAtlas; ++y) {
            for (int32_t x = span.first; x < span.end; ++x) {
                const uint8_t* t = texel(texels, x, y);
                for (int32_t c = 0; c < 3; ++c) {
                    EXPECT_NEAR(t[c], span.grey, 1) << span.what << " texel (" << x << ", " << y << ") channel " << c;
                }
                EXPECT_NEAR(t[3], span.alpha, 1) << span.what << " texel (" << x << ", " << y << ") coverage";
            }
        }
    }
    golden::Image image;
    image.width = kAtlas;
    image.height = kAtlas;
    image.rgba = texels;
    golden::expectMatchesGolden(image, "gi-albedo");
}

// The emission pass draws only the cube's material (the ground's emission
// word marks it black): the cube's chart, and the gutter column its border
// line and the dilation reach, hold the emission colour as bytes, exactly
// what the library adds to those output texels; the plane's chart and the
// gutter column beside it stay 0 (no glow along the plane's border).
TEST_F(GISampleMetaPassGlTest, OnlyTheEmissiveCubeReachesTheEmissionAtlasWithItsColour) {
    const std::vector<uint8_t> texels = atlas(false);
    const uint8_t emitted[3] = {64, 32, 0};  // (0.25, 0.125, 0) x 255, rounded
    for (int32_t y = 0; y < kAtlas; ++y) {
        for (int32_t x = 0; x < kAtlas; ++x) {
            const uint8_t* t = texel(texels, x, y);
            for (int32_t c = 0; c < 3; ++c) {
                const int32_t expected = x >= kCubeStart - 1 ? emitted[c] : 0;
                EXPECT_EQ(t[c], expected) << "texel (" << x << ", " << y << ") channel " << c;
            }
        }
    }
}

// The whole way on the sample's GI data: the manager activates the data
// folder the sample data writes, its update renders the system's inputs
// through the meta pass on this device, hands them to the library and steps
// it. With no light and no environment the light arriving is 0, so each
// output texel is the emission alone: the cube's chart (and the gutter
// column beside it) exactly its colour, the plane's chart and the gutter
// column beside it black.
TEST_F(GISampleMetaPassGlTest, TheCubesEmissionReachesTheLibrarysOutputTexelsExactly) {
    const std::string folder = (std::filesystem::path(ENGINE_GOLDEN_OUTPUT_DIR) / "gi-sample-meta-pass-data").string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(tools::writeGISampleDataFolder(folder));
    const std::string root = tools::giSampleDataFolder(folder);
    ASSERT_NE(vfs::createFileSystem(), nullptr);

    const gi::GIInputServices saved = gi::getGIInputServices();
    gi::installGIInputServices();
    gi::giLibraryUseAsynchronousUpdateThread(false);
    auto* settings = static_cast<SceneTextureSettings*>(
        createObjectOfClass(SceneTextureSettings::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    settings->giSettings().realtimeGIEnabled = true;
    settings->giSettings().bakedGIEnabled = false;
    RealtimeGISceneData& description = settings->realtimeGIData();
    RealtimeTextureEntry atlas;
    atlas.value = kAtlas;
    std::memcpy(atlas.entryHash.bytes, tools::giSampleHash(tools::kGISampleAtlasKey).bytes, 16);
    description.realtimeTextureEntries.push_back(atlas);
    RealtimeGISystem system;
    system.placementCount = 2;
    std::memcpy(system.sourceHash.bytes, tools::giSampleHash(tools::kGISampleSystemHash).bytes, 16);
    std::memcpy(system.systemHash.bytes, tools::giSampleHash(tools::kGISampleDataHash).bytes, 16);
    description.systems.push_back(system);
    for (size_t i = 0; i < renderers_.size(); ++i) {
        RendererPlacement placement;
        placement.renderer.instanceId = renderers_[i]->getInstanceId();
        const float* scaleOffset = entries_[static_cast<int32_t>(i)].atlasScaleOffset;
        placement.atlasScaleOffset = Vector4(scaleOffset[0], scaleOffset[1], scaleOffset[2], scaleOffset[3]);
        description.rendererPlacements.push_back(placement);
    }
    setGlobalManager(kSceneTextureSettingsSlot, settings);
    {
        auto manager = std::make_unique<gi::GIManager>(2);
        manager->loadSceneData(root.c_str());
        manager->update();
        EXPECT_EQ(manager->inputUpdateCount, 1);
        FlatTexture* output = manager->findOutputTexture(tools::giSampleHash(tools::kGISampleDataHash), 0);
        ASSERT_NE(output, nullptr);
        const uint8_t* pixels = output->imageData()->mipData(0, 0);
        const int32_t pitch = output->getDataWidth() * 4;
        const uint8_t emitted[3] = {64, 32, 0};
        for (int32_t y = 0; y < kAtlas; ++y) {
            for (int32_t x = 0; x < kAtlas; ++x) {
                const uint8_t* t = pixels + y * pitch + x * 4;
                for (int32_t c = 0; c < 3; ++c) {
                    const int32_t expected = x >= kCubeStart - 1 ? emitted[c] : 0;
                    EXPECT_EQ(t[c], expected) << "output texel (" << x << ", " << y << ") channel " << c;
                }
            }
        }
    }
    setGlobalManager(kSceneTextureSettingsSlot, nullptr);
    gi::giLibraryUseAsynchronousUpdateThread(true);
    gi::setGIInputServices(saved);
    vfs::destroyFileSystem();
    std::filesystem::remove_all(folder);
}
}  // namespace
}  // namespace engine

namespace engine {
namespace {

class GIDebugShaderGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = test::startSampleGlDevice();
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
    }
    void TearDown() override { test::stopSampleGlDevice(device_); }
    GlDevice* device_ = nullptr;
};

// The built-in file's GI debug shaders carry the names the debug drawing
// looks them up by, and their GLSL compiles and links on the device.
TEST_F(GIDebugShaderGlTest, EachDebugShaderHasItsLookupNameAndRunsHere) {
    const struct {
        tools::GIDebugShader which;
        const char* name;
    } rows[] = {
        {tools::GIDebugShader::Texture, gi::kGIDebugTextureShaderName},
        {tools::GIDebugShader::Colour, gi::kGIDebugColorShaderName},
        {tools::GIDebugShader::Overlay, gi::kGIDebugOverlayShaderName},
    };
    for (const auto& row : rows) {
        ShaderAsset* shader = test::loadSampleShader(tools::giDebugShaderBytes(row.which));
        EXPECT_EQ(std::string(shader->getName()), row.name);
        EXPECT_TRUE(shader->isSupported()) << row.name;
    }
}

}  // namespace
}  // namespace engine
