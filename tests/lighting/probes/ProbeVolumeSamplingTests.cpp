/*
 * Checks how a probe lighting volume is sampled into its 3D texture, both directly and through the
 * per-frame update. A fake evaluator writes the sample position and the walk's current cell into
 * the coefficients, so each texel tells where it was sampled and how many samples its job had done
 * before. makeVolume() builds a volume with known sample points and expectTexels() recomputes
 * every texel from the same formula. Every test runs with several worker counts, including no
 * scheduler at all, and must give the same texels.
 */
#include "lighting/probes/ProbeVolumeSampling.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/settings/SceneTextureSettings.h"
#include "core/threads/JobScheduler.h"
#include "gfx/textures/VolumeTexture.h"
#include "lighting/probes/BakedProbeSet.h"
#include "lighting/probes/ProbeVolumeTestHelpers.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Not zero, so a job that ignored the renderer's start cell and began at 0 would give different
// constants.
constexpr int32_t kRendererHint = 100;

// Coefficients that name the position and the cell the walk started from:
// C0 = a code of the position, C6 = minus the start cell, so the packed
// constant term C0 - C6 is code + start cell; C3, C1, C2 mark the channel;
// the dropped coefficients are large. The walk moves one cell per sample.
float positionCode(const Vector3& p) { return p.x + 64.0f * p.y + 4096.0f * p.z; }

// Stands in for the real evaluator and reads no probe data, so the set needs no cells.
void fakeEvaluate(const CameraRenderParams&, const Vector3& position, int32_t& cell, SphericalHarmonicsL2& out) {
    for (int32_t c = 0; c < 3; ++c) {
        float* k = out.coefficients + 9 * c;
        // Slots 4, 5, 7 and 8 keep this value in each channel, so a texel that takes in one of
        // them is far off.
        for (int32_t i = 0; i < 9; ++i) k[i] = 1.0e6f;
        k[0] = positionCode(position);
        k[6] = -static_cast<float>(cell);
        k[3] = 10.0f + c;
        k[1] = 20.0f + c;
        k[2] = 30.0f + c;
    }
    // The cell is passed by reference and carries over to the job's next sample, which makes the
    // order of the samples visible in the constants.
    ++cell;
}

// The parameter is the worker count; at 0 no scheduler is created and sampling has to work without
// one.
class ProbeVolumeSamplingTest : public ProbeVolumeFixture, public ::testing::WithParamInterface<int32_t> {
protected:
    void SetUp() override {
        ProbeVolumeFixture::SetUp();
        if (GetParam() > 0) createJobScheduler(nullptr, "Probe Volume Test", GetParam());
    }
    void TearDown() override {
        // Emptied before the fixture's own teardown, so the next test does not find this test's
        // settings and probes through the table.
        setGlobalManager(kSceneTextureSettingsSlot, nullptr);
        if (GetParam() > 0) destroyJobScheduler();
        ProbeVolumeFixture::TearDown();
    }

    // A custom box of one unit per cell around the origin, cell-centred, so
    // that cell (x, y, z) samples at (x + 1/2 - rx/2, ...); a volume-lit
    // renderer holds the start cell.
    ProbeLightingVolume* makeVolume(uint32_t rx, uint32_t ry, uint32_t rz) {
        TransformComponent* root = node("volume");
        build(root);
        RigidMeshRenderer* renderer = addRenderer(root, AABB{Vector3::zero(), Vector3(1, 1, 1)});
        renderer->renderData.probeTetrahedronHint = kRendererHint;
        ProbeLightingVolume* volume = addVolume(root);
        volume->setBoundsMode(kVolumeBoundsCustom);
        volume->setCustomBoundsSize(Vector3(float(rx), float(ry), float(rz)));
        volume->setResolutionMode(1);
        volume->setCustomResolution(rx, ry, rz);
        volume->setCellCentredSamples(true);
        // Done by hand because the packing test samples directly, without the frame update that
        // otherwise brings bounds and resolution up to date.
        volume->updateBounds();
        volume->updateResolution();
        return volume;
    }

    // The volume hands out instance ids, not pointers, and switches between two textures, so this
    // has to be called again after each sampling.
    VolumeTexture* current(const ProbeLightingVolume& volume) {
        return static_cast<VolumeTexture*>(resolveInstanceId(volume.volumeTexture(volume.currentTexture())));
    }

    // Every cell's three texels hold its packed coefficients; the fourth
    // quarter of every row keeps the texture's fill.
    void expectTexels(const ProbeLightingVolume& volume, bool constantLast) {
        const uint32_t rx = volume.resolution()[0], ry = volume.resolution()[1], rz = volume.resolution()[2];
        VolumeTexture* texture = current(volume);
        ASSERT_NE(texture, nullptr);
        // Each row holds four runs of rx texels: red, green, blue and one that stays unused.
        ASSERT_EQ(texture->getWidth(), int32_t(4 * rx));
        ASSERT_EQ(texture->getHeight(), int32_t(ry));
        ASSERT_EQ(texture->getDepthOrSliceCount(), int32_t(rz));
        const float* texels = reinterpret_cast<const float*>(texture->mipImage(0).pixels);
        ASSERT_NE(texels, nullptr);
        int32_t failures = 0;
        for (uint32_t z = 0; z < rz; ++z) {
            for (uint32_t y = 0; y < ry; ++y) {
                const uint32_t row = z * ry + y;
                for (uint32_t x = 0; x < rx; ++x) {
                    const uint32_t n = (z * ry + y) * rx + x;
                    // Each job starts again from the renderer's hint and moves on one cell per
                    // sample. With 64 samples per job, cell 70 is the seventh of the second job
                    // and expects 100 + 6 = 106.
                    const float start = float(kRendererHint + int32_t(n % kProbeSamplesPerJob));
                    // For rx = 2 the two samples lie at -0.5 and 0.5, the centres of unit cells in
                    // a box around the origin.
                    const Vector3 p(x + 0.5f - rx * 0.5f, y + 0.5f - ry * 0.5f, z + 0.5f - rz * 0.5f);
                    for (uint32_t c = 0; c < 3; ++c) {
                        // For a 2 x 2 x 2 volume, cell (1, 0, 1) in blue is in row 2, so its texel
                        // is 2 * 8 + 2 * 2 + 1 = 21 and its first float is 84.
                        const float* t = texels + 4 * (row * 4 * rx + c * rx + x);
                        const float constant = positionCode(p) + start;
                        const float want[4] = {constant, 10.0f + c, 20.0f + c, 30.0f + c};
                        const float wantLast[4] = {10.0f + c, 20.0f + c, 30.0f + c, constant};
                        const float* w = constantLast ? wantLast : want;
                        for (int32_t i = 0; i < 4; ++i) {
                            // An exact comparison works because the values are multiples of one
                            // half and small enough for a float to hold exactly. Every mismatch is
                            // counted, but only the first four are printed, as a large volume
                            // could give thousands.
                            if (t[i] != w[i] && ++failures < 5)
                                ADD_FAILURE() << "cell " << x << "," << y << "," << z << " channel " << c << " ["
                                              << i << "] " << t[i] << " != " << w[i];
                        }
                    }
                    const uint8_t* unused = reinterpret_cast<const uint8_t*>(texels + 4 * (row * 4 * rx + 3 * rx + x));
                    // One texel of four floats is 16 bytes; comparing bytes also catches a write
                    // that stores zeros.
                    for (int32_t b = 0; b < 16; ++b) {
                        if (unused[b] != 0xCD && ++failures < 5) ADD_FAILURE() << "the last quarter was written";
                    }
                }
            }
        }
        EXPECT_EQ(failures, 0);
    }

    void enableProbes() {
        auto* set = make<BakedProbeSet>(*BakedProbeSet::staticDescriptor());
        // One probe is enough for the frame update to see the scene as having probes; the fake
        // evaluator never looks at it.
        set->positions().push_back(Vector3(0, 0, 0));
        auto* settings = make<SceneTextureSettings>(*SceneTextureSettings::staticDescriptor());
        settings->setProbeSet(set);
        setGlobalManager(kSceneTextureSettingsSlot, settings);
    }
};

TEST_P(ProbeVolumeSamplingTest, EveryCellIsPackedIntoItsThreeTexelsByJobsOf64) {
    // The sizes cover 8 cells, less than one job of 64, then 128, 512 and 32768 cells, which are
    // 2, 8 and 512 full jobs. Both orders of the constant are used.
    struct Case {
        uint32_t rx, ry, rz;
        bool constantLast;
    } cases[] = {{2, 2, 2, false}, {8, 4, 4, true}, {4, 8, 16, false}, {32, 32, 32, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rx << "x" << c.ry << "x" << c.rz);
        ProbeLightingVolume* volume = makeVolume(c.rx, c.ry, c.rz);
        // Direct sampling skips the frame update, so the textures have to be created first.
        volume->ensureTextures();
        const int32_t before = volume->currentTexture();
        sampleProbeLightingVolume(*volume, &fakeEvaluate, c.constantLast);
        EXPECT_NE(volume->currentTexture(), before) << "the other texture is written and becomes current";
        expectTexels(*volume, c.constantLast);
    }
}

TEST_P(ProbeVolumeSamplingTest, PackingPutsTheConstantTermWhereTheDeviceWantsIt) {
    SphericalHarmonicsL2 sh;
    // Each coefficient is its index plus one, so a wrong pick shows which slot was read: green
    // starts at index 9, and its C3 is index 12, value 13.
    for (int32_t i = 0; i < 27; ++i) sh.coefficients[i] = float(i + 1);
    // The constant is C0 - C6 = 16777216 + 2. Floats of this size step by 2, so the sum is still
    // exact, and a flipped sign would give 16777214.
    sh.coefficients[0] = 16777216.0f;
    sh.coefficients[6] = -2.0f;
    float out[12];
    packSHForShader(sh, true, out);
    EXPECT_EQ(out[0], 4.0f);
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_EQ(out[2], 3.0f);
    EXPECT_EQ(out[3], 16777218.0f);
    EXPECT_EQ(out[4], 13.0f);   // green C3
    EXPECT_EQ(out[7], 10.0f - 16.0f);
    // With the constant first, the other three move up by one: blue begins at out[8] with 19 - 25,
    // followed by its C3, 22.
    packSHForShader(sh, false, out);
    EXPECT_EQ(out[1], 4.0f);
    EXPECT_EQ(out[2], 2.0f);
    EXPECT_EQ(out[3], 3.0f);
    EXPECT_EQ(out[8], 19.0f - 25.0f);
    EXPECT_EQ(out[9], 22.0f);
}

TEST_P(ProbeVolumeSamplingTest, TheFrameUpdateSamplesOnlyWhenTheSceneHasProbesAndTheDeviceCan) {
    // No volumes: last frame's records stay.
    volumes().records().push_back(defaultProbeVolumeRecord());
    volumes().setEnabled(true);
    updateProbeLightingVolumes(volumes(), &fakeEvaluate);
    EXPECT_EQ(volumes().records().size(), 1);
    EXPECT_TRUE(volumes().enabled());

    ProbeLightingVolume* volume = makeVolume(2, 2, 2);
    // Registers the volume with the manager, which is why the count below is 1.
    volume->finishSetup(0);
    ASSERT_EQ(volumes().volumeCount(), 1);
    // Without probes: bounds, resolution and records, but no textures, and the request stays.
    updateProbeLightingVolumes(volumes(), &fakeEvaluate);
    // The flag was set to true by hand above, so the update must clear it when there is nothing to
    // sample with.
    EXPECT_FALSE(volumes().enabled());
    EXPECT_EQ(volume->listIndex(), 0);
    EXPECT_TRUE(volume->needsRefresh());
    EXPECT_EQ(volume->volumeTexture(0), 0);
    ASSERT_EQ(volumes().records().size(), 1);
    const ProbeVolumeRenderRecord fallback = defaultProbeVolumeRecord();
    // The volume has no texture yet, so its record carries the default record's texture.
    EXPECT_EQ(volumes().records()[0].gpuTextureId, fallback.gpuTextureId);

    enableProbes();
    GpuCaps& caps = *getGpuCaps();
    caps.shaderLevel = 39;
    updateProbeLightingVolumes(volumes(), &fakeEvaluate);
    EXPECT_FALSE(volumes().enabled()) << "shader level 39 is not enough";
    // The request from setup is still pending, so raising the level by one is enough to get the
    // volume sampled.
    caps.shaderLevel = 40;
    updateProbeLightingVolumes(volumes(), &fakeEvaluate);
    ASSERT_TRUE(volumes().enabled());
    EXPECT_FALSE(volume->needsRefresh());
    expectTexels(*volume, true);
    const ProbeVolumeRenderRecord& record = volumes().records()[0];
    EXPECT_EQ(record.gpuTextureId, current(*volume)->getTextureId());
    // The texture is four times as wide as the volume: 4 * 2 = 8 texels.
    EXPECT_FLOAT_EQ(record.texelWidth, 1.0f / 8.0f);
    EXPECT_EQ(record.localSpace, 1);

    // Automatic refresh: nothing changed, nothing resampled; every frame: flips each frame.
    const int32_t settled = volume->currentTexture();
    updateProbeLightingVolumes(volumes(), &fakeEvaluate);
    EXPECT_EQ(volume->currentTexture(), settled);
    volume->setRefreshMode(kVolumeRefreshEveryFrame);
    updateProbeLightingVolumes(volumes(), &fakeEvaluate);
    EXPECT_NE(volume->currentTexture(), settled);
    updateProbeLightingVolumes(volumes(), &fakeEvaluate);
    // There are two textures, so a second flip comes back to the first.
    EXPECT_EQ(volume->currentTexture(), settled);
    // Only the other float format is left, whose layout puts the constant first. The volume still
    // refreshes every frame, so no request is needed for the new order to show.
    caps.textureFormatSupported[kTexFormatARGBFloat] = false;
    caps.textureFormatSupported[kTexFormatRGBAFloat] = true;
    updateProbeLightingVolumes(volumes(), &fakeEvaluate);
    expectTexels(*volume, false);
}

// Three is not a power of two, so the texture object exists but has no pixel storage. The request
// must be cleared all the same, or every frame would try again.
TEST_P(ProbeVolumeSamplingTest, ATextureWithoutPixelsGetsNoTexelsAndTheRequestIsStillCleared) {
    enableProbes();
    ProbeLightingVolume* volume = makeVolume(3, 2, 2);
    volume->finishSetup(0);
    ReportCapture capture;
    updateProbeLightingVolumes(volumes(), &fakeEvaluate);
    EXPECT_TRUE(capture.contains("power-of-two"));
    EXPECT_FALSE(volume->needsRefresh());
    VolumeTexture* texture = current(*volume);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->mipImage(0).pixels, nullptr);
    // Resampling the same size keeps the refused textures instead of repeating the refusal.
    const size_t reports = capture.records().size();
    volume->requestRefresh();
    updateProbeLightingVolumes(volumes(), &fakeEvaluate);
    EXPECT_EQ(capture.records().size(), reports);
    // A size with pixel storage replaces them.
    volume->setCustomResolution(4, 2, 2);
    // The box grows with the resolution to keep one unit per cell, which the positions in
    // expectTexels() rely on.
    volume->setCustomBoundsSize(Vector3(4, 2, 2));
    updateProbeLightingVolumes(volumes(), &fakeEvaluate);
    expectTexels(*volume, true);
}

// 0 runs without a scheduler; the other counts let jobs finish in different orders, which must not
// change a texel.
INSTANTIATE_TEST_SUITE_P(Workers, ProbeVolumeSamplingTest, ::testing::Values(0, 1, 3, 7));

}  // namespace
}  // namespace engine::test
