/*
 * Checks how a system's albedo and emission are rendered in a meta pass, read back, reordered and
 * handed to the GI library. A null device stands under the passes, and a script supplies the
 * texels that each read-back returns, so expected bytes can be worked out by hand. The tests climb
 * in layers: the bare render functions first, then renderSystemInputs into a system's input
 * buffers, then the manager's update, which uploads them. Fixtures build on each other, and the
 * scripted device must be current while textures and render targets are made. The script of the
 * system fixture relies on albedo being read before emission.
 */
#include "gi/inputs/GIInputs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "gfx/device/ShaderRuntime.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/TextureIdTable.h"
#include "gi/data/GISystemRuntime.h"
#include "gi/inputs/GIMetaPass.h"
#include "gi/GIManagerFixture.h"
#include "math/ColorSpace.h"
#include "renderers/RendererClasses.h"
#include "renderers/RigidMeshRenderer.h"

namespace engine::gi {
namespace {

using namespace engine::gi::test;

// A null device of a drawing kind (the albedo pass refuses the null kind)
// whose read-backs a test scripts: the script fills the ARGB texels the
// target would hold; without one the clear colour comes back.
class ScriptedReadDevice : public NullDevice {
public:
    static constexpr int32_t kDrawingKind = 2;
    ScriptedReadDevice() : NullDevice(0, kDrawingKind) {}
    // The base class writes the clear colour first and the script then overwrites it, so a script
    // may touch just the texels it needs. A failed read skips the script but still counts.
    bool readPixels(const DeviceImage& destination, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                    int32_t destinationX, int32_t destinationY) override {
        ++readCount;
        const bool read =
            NullDevice::readPixels(destination, sourceX, sourceY, width, height, destinationX, destinationY);
        if (read && script) script(static_cast<uint8_t*>(destination.pixels), width, height);
        return read;
    }
    // May be left empty. It gets tightly packed rows of 4-byte texels.
    std::function<void(uint8_t* argb, int32_t width, int32_t height)> script;
    int32_t readCount = 0;
};

class GIInputTest : public GIManagerTest {
protected:
    void SetUp() override {
        GIManagerTest::SetUp();
        scripted = std::make_unique<ScriptedReadDevice>();
        // Made current before the pool and before any scene is loaded, so that render targets and
        // output textures are made on this device.
        setCurrentGraphicsDevice(scripted.get());
        createPropertyNameRegistry();
        createShaderPassContext();
        createTextureIdTable();
        createRenderTargetPool();
        // The services are shared by the whole process, so the ones in place are kept here and put
        // back in TearDown.
        saved = getGIInputServices();
        installGIInputServices();
    }
    void TearDown() override {
        setGIInputServices(saved);
        // Render targets and the manager's textures go while the scripted device is still current.
        // The base fixture then tears down on its own device, and after that the scripted one can
        // be freed.
        getTemporaryRenderTargetPool()->destroyAll();
        destroyRenderTargetPool();
        manager.reset();  // its output textures were made on the scripted device
        setCurrentGraphicsDevice(device.get());
        GIManagerTest::TearDown();
        scripted.reset();
        destroyTextureIdTable();
        destroyShaderPassContext();
        destroyPropertyNameRegistry();
    }
    std::unique_ptr<ScriptedReadDevice> scripted;
    GIInputServices saved;
};

std::vector<uint8_t> filled(size_t bytes, uint8_t value) { return std::vector<uint8_t>(bytes, value); }

TEST_F(GIInputTest, AnEmptyEntryListStillClearsAndReadsBackZeros) {
    DynamicArray<GIMetaEntry> none(kMemScratch);
    for (const bool albedo : {true, false}) {
        // 0xEE marks bytes that were not written, so the zeros expected below must have come from
        // the read-back of a cleared target.
        std::vector<uint8_t> out = filled(4 * 4 * 4, 0xEE);
        const bool done = albedo ? renderGIAlbedo(4, 4, none, out.data(), 0, 0, kGIMetaAlbedo, false, nullptr)
                                 : renderGIEmission(4, 4, none, out.data(), 0, 0, kGIMetaRealtimeEmission, false,
                                                    nullptr);
        ASSERT_TRUE(done) << (albedo ? "albedo" : "emission");
        EXPECT_EQ(out, filled(out.size(), 0)) << (albedo ? "albedo" : "emission");
    }
}

TEST_F(GIInputTest, TheReadBackIsReorderedFromArgbToRgbaAndPostProcessed) {
    // One covered texel at (1, 1) of a 4 x 4 target, ARGB (255, 10, 20, 30).
    scripted->script = [](uint8_t* argb, int32_t width, int32_t) {
        // Row 1, column 1 of a target 4 wide is texel 5, so its bytes start at 20. The check on
        // `full` reads from the same offset.
        uint8_t* texel = argb + (1 * width + 1) * 4;
        texel[0] = 255, texel[1] = 10, texel[2] = 20, texel[3] = 30;
    };
    DynamicArray<GIMetaEntry> none(kMemScratch);
    std::vector<uint8_t> full = filled(64, 0xEE);
    ASSERT_TRUE(renderGIAlbedo(4, 4, none, full.data(), 0, 0, kGIMetaAlbedo, false, nullptr));
    const std::vector<uint8_t> texel(full.begin() + 20, full.begin() + 24);
    EXPECT_EQ(texel, (std::vector<uint8_t>{10, 20, 30, 255}));

    // One dilation pass fills the top-left 3 x 3 block, then the 2 x 2 halving.
    std::vector<uint8_t> half = filled(16, 0xEE);
    ASSERT_TRUE(renderGIAlbedo(4, 4, none, half.data(), 1, 1, kGIMetaAlbedo, true, nullptr));
    // After dilation the block x 0..2, y 0..2 is covered. Each output texel averages a 2 x 2
    // square and rounds down: the first has four covered texels and keeps its value, the next two
    // have two, so 255 * 2 / 4 = 127, and the last has one, giving 10 / 4 = 2, 30 / 4 = 7 and 255
    // / 4 = 63.
    EXPECT_EQ(half, (std::vector<uint8_t>{10, 20, 30, 255, 5, 10, 15, 127, 5, 10, 15, 127, 2, 5, 7, 63}));
}

TEST_F(GIInputTest, AlbedoRefusesTheNullKindAndTargetsAboveTheDeviceLimit) {
    DynamicArray<GIMetaEntry> none(kMemScratch);
    std::vector<uint8_t> out = filled(64, 0);
    {
        engine::test::ReportCapture capture;
        const int32_t largest = getGpuCaps()->maxRenderTextureSize;
        // One call exceeds the limit in width and the other in height, so both dimensions are
        // covered. Each refusal makes one report.
        EXPECT_FALSE(renderGIEmission(largest + 2, 2, none, out.data(), 1, 0, kGIMetaRealtimeEmission, true, nullptr));
        EXPECT_FALSE(renderGIAlbedo(2, largest * 2, none, out.data(), 1, 0, kGIMetaAlbedo, true, nullptr));
        EXPECT_EQ(capture.count(), 2u);
    }
    // The null kind draws nothing: no albedo comes of it.
    NullDevice nullKind(4);
    // A device made without the drawing kind, in contrast to the scripted one.
    setCurrentGraphicsDevice(&nullKind);
    {
        engine::test::ReportCapture capture;
        EXPECT_FALSE(renderGIAlbedo(4, 4, none, out.data(), 0, 0, kGIMetaAlbedo, false, nullptr));
        EXPECT_EQ(capture.count(), 1u);
    }
    // The local device is about to go out of scope, and TearDown expects the scripted one to be
    // current.
    setCurrentGraphicsDevice(scripted.get());
}

// System 1 (an 8 x 4 atlas, rendered at 16 x 8) with one object, loaded;
// the read-backs give every texel the albedo, then the emission (ARGB).
class GISystemInputTest : public GIInputTest {
protected:
    void SetUp() override {
        addRendererClassRegistrations();  // renderers to set emission colours on
        GIInputTest::SetUp();
        RendererPlacement placement;
        placement.renderer.instanceId = 101;
        // The object's record and the system's count of it are in the description before the load,
        // so that object 101 leads to system 1.
        description().rendererPlacements.push_back(placement);
        addSystem({.n = 1});
        description().systems.back().placementCount = 1;
        manager->loadSceneData(root.c_str());
        data = manager->dataRegistry.findSystemData(dataHash(1));
        ASSERT_NE(data, nullptr);
        // Even reads give albedo and odd ones emission, counted over the whole test, so a render
        // that skips emission shifts what the next read returns. The colours are read through
        // `this` at each call, so a test may change them after SetUp.
        scripted->script = [this](uint8_t* argb, int32_t width, int32_t height) {
            const uint8_t* colour = reads++ % 2 == 0 ? albedo : emission;
            for (int32_t i = 0; i < width * height; ++i) std::memcpy(argb + 4 * i, colour, 4);
        };
    }
    // Copies one whole input buffer: 8 x 4 texels of 4 bytes, 128 bytes.
    std::vector<uint8_t> buffer(void* texels) const {
        const uint8_t* bytes = static_cast<const uint8_t*>(texels);
        return std::vector<uint8_t>(bytes, bytes + 8 * 4 * 4);
    }
    // Repeats one RGBA texel over the atlas, for comparison with buffer().
    static std::vector<uint8_t> texels(std::vector<uint8_t> rgba) {
        std::vector<uint8_t> out;
        for (int32_t i = 0; i < 8 * 4; ++i) out.insert(out.end(), rgba.begin(), rgba.end());
        return out;
    }

    GISystemData* data = nullptr;
    uint8_t albedo[4] = {255, 100, 150, 200};
    uint8_t emission[4] = {255, 40, 80, 120};
    int32_t reads = 0;
};

TEST_F(GISystemInputTest, WithEmissionExcludedTheEmissionBufferIsClearedBeforeEncoding) {
    // Stale bytes, which would still be there if the buffer were merely left alone when emission
    // is excluded.
    std::memset(data->emissionInputBuffer(), 0xAB, 8 * 4 * 4);
    ASSERT_TRUE(renderSystemInputs(*manager, systemHash(1), false, false));
    EXPECT_EQ(reads, 1) << "the albedo target only";
    // The script's ARGB {255, 100, 150, 200} arrives as RGBA, with alpha moved to the end.
    EXPECT_EQ(buffer(data->albedoInputBuffer()), texels({100, 150, 200, 255}));
    EXPECT_EQ(buffer(data->emissionInputBuffer()), texels({0, 0, 0, 0}));
}

TEST_F(GISystemInputTest, EmissionIsRenderedWhenIncluded) {
    ASSERT_TRUE(renderSystemInputs(*manager, systemHash(1), true, false));
    EXPECT_EQ(buffer(data->albedoInputBuffer()), texels({100, 150, 200, 255}));
    EXPECT_EQ(buffer(data->emissionInputBuffer()), texels({40, 80, 120, 255}));
    EXPECT_FALSE(renderSystemInputs(*manager, systemHash(9), true, false)) << "no such system";
}

TEST_F(GISystemInputTest, TheEmissionReachesTheOutputTexelsThroughTheNextUpdate) {
    // Black albedo: whatever light arrives, the output is the emission (scale 1).
    albedo[1] = albedo[2] = albedo[3] = 0;
    // Loading has already queued system 1, and this request joins it: the single update below
    // still makes one upload.
    EXPECT_TRUE(manager->refreshObjectInputs(101));
    manager->update();
    EXPECT_EQ(manager->inputUpdateCount, 1);
    FlatTexture* output = manager->findOutputTexture(dataHash(1), 0);
    ASSERT_NE(output, nullptr);
    const uint8_t* pixels = output->imageData()->mipData(0, 0);
    // The stride comes from the data width, which is kept apart from the 8 texels being checked.
    const int32_t pitch = output->getDataWidth() * 4;
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            const uint8_t* texel = pixels + y * pitch + x * 4;
            // Just the three colour channels are compared; alpha is left open.
            EXPECT_EQ(std::vector<uint8_t>(texel, texel + 3), (std::vector<uint8_t>{40, 80, 120}))
                << "texel (" << x << ", " << y << ")";
        }
    }
}

TEST_F(GISystemInputTest, ARendererEmissionColourIsWrittenLinearIntoTheInputState) {
    const float colour[4] = {0.5f, 1.0f, 0.0f, 0.25f};
    ASSERT_TRUE(setSystemEmissionColor(77, data, colour));
    // In the input state, word 3 holds the key given by the caller and words 4 to 7 hold the
    // colour as four floats, hence the copy into `stored`.
    const auto* words = static_cast<const uint32_t*>(data->runtimeObject0());
    EXPECT_EQ(words[3], 77u);
    float stored[4];
    std::memcpy(stored, words + 4, sizeof(stored));
    EXPECT_FLOAT_EQ(stored[0], gammaToLinear(0.5f));
    // 0 and 1 are the same in gamma and linear space, so 0.5 is the value that shows the
    // conversion took place.
    EXPECT_NE(stored[0], 0.5f);
    EXPECT_FLOAT_EQ(stored[1], 1.0f);
    EXPECT_FLOAT_EQ(stored[2], 0.0f);
    EXPECT_FLOAT_EQ(stored[3], 0.25f) << "alpha stays as given";
    EXPECT_EQ(reads, 0) << "no meta render";
    // Without system data there is nowhere to write, and the call reports that by returning false.
    EXPECT_FALSE(setSystemEmissionColor(77, nullptr, colour));
}

TEST_F(GISystemInputTest, AnAtlasWhoseDoubledSizePassesTheDevicesLargestTargetIsRefused) {
    // The 8 x 4 atlas renders at 16 x 8.
    const int32_t largest = getGpuCaps()->maxRenderTextureSize;
    // One below the 16 that the doubled width needs, the closest value that must be refused.
    getGpuCaps()->maxRenderTextureSize = 15;
    engine::test::ReportCapture capture;
    EXPECT_FALSE(renderSystemInputs(*manager, systemHash(1), true, false));
    EXPECT_EQ(capture.count(), 1u);
    // The size is checked before any rendering, so nothing was read back.
    EXPECT_EQ(reads, 0);
    // Through the update: reported once, never handed to the library.
    manager->update();
    // The capture counts across the whole test: one report from the direct call and one from the
    // update.
    EXPECT_EQ(capture.count(), 2u);
    EXPECT_EQ(manager->inputUpdateCount, 0);
    // Exactly 16 is accepted, so the limit itself is a permitted size.
    getGpuCaps()->maxRenderTextureSize = 16;
    EXPECT_TRUE(manager->refreshObjectInputs(101));
    manager->update();
    EXPECT_EQ(manager->inputUpdateCount, 1);
    // The caps are shared with other tests, so the real limit is put back.
    getGpuCaps()->maxRenderTextureSize = largest;
}

TEST_F(GISystemInputTest, ARendererEmissionReachesTheLibraryInTheNextUpdateWithoutARender) {
    // Without this first update, the render queued by the load would blur the counts taken next.
    manager->update();  // the activation's render and upload
    const int32_t readsBefore = reads;
    const int32_t uploadsBefore = manager->inputUpdateCount;
    auto* renderer = static_cast<RigidMeshRenderer*>(
        createObjectOfClass(RigidMeshRenderer::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    ASSERT_NE(renderer, nullptr);
    // The record now names a live renderer in place of 101, so the manager can get from the
    // renderer to system 1.
    description().rendererPlacements[0].renderer.instanceId = renderer->getInstanceId();
    // The key written to the input state comes from the placement hash: first byte 9, so word 3
    // reads 9 below.
    description().rendererPlacements[0].placementHash.bytes[0] = 9;
    const float colour[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    // Called through the interface the manager implements, by way of its virtual function.
    GINotificationInterface& slot = *manager;
    ASSERT_TRUE(slot.setRendererEmission(renderer, colour));
    // The system waits for an upload but not for a render: the colour has been written straight
    // into the input state, so the meta pass has nothing to add.
    EXPECT_TRUE(manager->pendingInputSystems.empty());
    EXPECT_EQ(manager->uploadSystems.size(), 1);
    manager->update();
    EXPECT_EQ(reads, readsBefore) << "no meta render";
    EXPECT_EQ(manager->inputUpdateCount, uploadsBefore + 1);
    const auto* words = static_cast<const uint32_t*>(data->runtimeObject0());
    EXPECT_EQ(words[3], 9u) << "the renderer's key";
    float red = 0.0f;
    std::memcpy(&red, words + 4, sizeof(red));
    // 1.0 is unchanged by the gamma conversion, so an exact comparison works.
    EXPECT_EQ(red, 1.0f);
    destroyObjectIgnoringFiles(renderer);
}

TEST_F(GISystemInputTest, EntriesFollowTheSystemsObjectRecordsInOrder) {
    // System 2 with three records placed in the atlas; system 1 keeps its one.
    const int32_t first = description().rendererPlacements.size();
    const float placements[3][4] = {{0.5f, 0.5f, 0.0f, 0.0f}, {0.25f, 0.5f, 0.5f, 0.0f}, {0.25f, 0.25f, 0.5f, 0.5f}};
    for (int32_t i = 0; i < 3; ++i) {
        RendererPlacement placement;
        placement.renderer.instanceId = 301 + i;
        placement.atlasScaleOffset = Vector4(placements[i][0], placements[i][1], placements[i][2], placements[i][3]);
        description().rendererPlacements.push_back(placement);
    }
    // No files are needed, since the entries are collected from the description alone.
    addSystem({.n = 2, .files = false});
    description().systems.back().firstPlacement = first;
    description().systems.back().placementCount = 3;

    DynamicArray<GIMetaEntry> entries(kMemDefault);
    collectSystemMetaEntries(systemHash(2), description(), entries);
    ASSERT_EQ(entries.size(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].instanceId, 301 + i);
        for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(entries[i].atlasScaleOffset[c], placements[i][c]) << i << " " << c;
        // The records set no texture transform, so the entries carry scale 1 and offset 0.
        EXPECT_EQ(entries[i].textureScale[0], 1.0f);
        EXPECT_EQ(entries[i].textureOffset[1], 0.0f);
    }
    // A count from data that runs past the records takes only the records there are.
    description().systems.back().placementCount = 1000000;
    // The same array is passed again and still ends up with 3 entries, so each call replaces the
    // contents instead of appending.
    collectSystemMetaEntries(systemHash(2), description(), entries);
    EXPECT_EQ(entries.size(), 3);
    collectSystemMetaEntries(systemHash(9), description(), entries);
    // The 3 entries of the call before are gone too: an unknown system leaves the list empty, not
    // stale.
    EXPECT_EQ(entries.size(), 0) << "a system the description does not know";
}

}  // namespace
}  // namespace engine::gi
