// The forward path's entry walk in chunks on the job workers: the same
// sub-shaders, set-ups, entry records, draw records, sort keys and shadow
// receivers as the walk on the calling thread alone, on the engine's own
// allocators as the player runs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory/GlobalAllocator.h"
#include "core/threads/JobScheduler.h"
#include "render/paths/ForwardDrawSort.h"
#include "render/paths/ForwardRenderPathFixture.h"

namespace engine::test {
namespace {

// The scene's set-up builder without its log: it only reads, as the walk on
// workers asks of it.
void buildSetupReadOnly(void* user, const RenderNode&, int32_t nodeIndex, const ForwardLightSettings& settings,
                        DynamicArray<uint8_t>& block) {
    const ForwardScene& scene = *static_cast<const ForwardScene*>(user);
    const FakeLightSetup& fake = scene.setups[static_cast<size_t>(nodeIndex)];
    if (fake.harmonic < 0.0f) return;  // nothing built: the walk makes the empty set-up
    const int32_t pixel = std::min<int32_t>(static_cast<int32_t>(fake.pixelLights.size()), settings.pixelLightCount);
    ObjectLightSetup setup;
    setup.mainLight = fake.mainLight >= 0 ? &scene.lights[static_cast<size_t>(fake.mainLight)] : nullptr;
    setup.pixelLightCount = pixel;
    setup.pixelFade = fake.lastFade;
    for (float& h : setup.sh.coefficients) h = fake.harmonic;
    const int32_t at = block.size();
    block.resizeZeroed(at + lightSetupBytes(pixel), block.label());
    std::memcpy(block.data() + at, &setup, sizeof(setup));
    for (int32_t i = 0; i < pixel; ++i) {
        const ActiveLight* light = &scene.lights[static_cast<size_t>(fake.pixelLights[static_cast<size_t>(i)])];
        std::memcpy(block.data() + at + sizeof(setup) + i * sizeof(light), &light, sizeof(light));
    }
}

class ForwardEntryWalkOnWorkersTest : public ForwardRenderPathTest {
protected:
    static void SetUpTestSuite() {
        if (!GlobalAllocator::instance().isReady()) initMainThreadMemory();
    }
    void SetUp() override {
        ForwardRenderPathTest::SetUp();
        createJobScheduler(nullptr, "Forward Walk Test", 3);
    }
    void TearDown() override {
        destroyJobScheduler();
        ForwardRenderPathTest::TearDown();
    }

    // Runs of seven nodes share their lights (a run boundary falls inside
    // the chunks and between them); every thirteenth entry has no
    // sub-shader, every fifth draws with a second shader, every seventeenth
    // node's builder writes nothing; even nodes receive shadows from a
    // casting sun or, in every third run, from a casting point light.
    void buildScene(int32_t count) {
        scene.resize(count);
        const int32_t sun = scene.addLight(kCasterLightSun, true);
        const int32_t point = scene.addLight(kCasterLightPoint, true, 0.0f, 4.0f, 20.0f);
        const int32_t spot = scene.addLight(kCasterLightSpot, false);
        none.chosen = -1;
        none.fallback = -1;
        none.passes = {passOf(kPassLightAlways, 7)};
        other.passes = {passOf(kPassLightForwardBase, 3), passOf(kPassLightForwardAdd, 4)};
        for (int32_t n = 0; n < count; ++n) {
            const int32_t run = n / 7;
            FakeLightSetup& setup = scene.setups[static_cast<size_t>(n)];
            setup = FakeLightSetup{};
            setup.mainLight = run % 3 == 2 ? point : sun;
            if (run % 2 == 1) setup.pixelLights = {spot};
            setup.harmonic = n % 17 == 16 ? -1.0f : 0.125f * static_cast<float>(run % 5);
            setup.lastFade = 0.5f;
            if (n % 2 == 0) scene.nodes[static_cast<size_t>(n)].renderData.renderFlags |= kRenderFlagReceivesShadows;
            scene.nodes[static_cast<size_t>(n)].renderData.worldBounds =
                AABB{Vector3(static_cast<float>(n % 50), 0.0f, 5.0f + static_cast<float>(n / 50)), Vector3(1, 1, 1)};
            FakeShader& shader = n % 13 == 12 ? none : (n % 5 == 4 ? other : lit);
            queue.push_back(scene.entry(n, shader));
            queue.back().distanceKey = static_cast<float>((n * 37) % 101);
        }
        in = scene.inputs();
        in.shadowsEnabled = true;
        in.shadowDistance = 100.0f;
        in.extraLightShadowsBuilt = true;
    }

    void walk(ForwardRenderPass& pass, bool onWorkers) {
        services = scene.services();
        services.buildLightSetup = buildSetupReadOnly;
        services.walkOnWorkers = onWorkers;
        pass.inputs = in;
        pass.services = &walkServices[onWorkers ? 1 : 0];
        walkServices[onWorkers ? 1 : 0] = services;
        pass.opaque = true;
        pass.passFlags = kForwardPassShadows;
        assignEntryRange(pass.entries, queue.data(), queue.data() + queue.size());
        prepareForwardEntries(pass);
    }

    FakeShader none;
    FakeShader other;
    std::vector<RenderQueueEntry> queue;
    ForwardPathServices walkServices[2];
};

void expectSameSetup(const ForwardRenderPass& a, const ForwardRenderPass& b, int32_t entry) {
    const ObjectLightSetup& x = a.lightSetupOf(entry);
    const ObjectLightSetup& y = b.lightSetupOf(entry);
    ASSERT_EQ(x.pixelLightCount, y.pixelLightCount);
    ASSERT_EQ(x.vertexLightCount, y.vertexLightCount);
    EXPECT_EQ(std::memcmp(&x, &y, static_cast<size_t>(lightSetupBytes(x.pixelLightCount + x.vertexLightCount))), 0);
}

void expectSameEntryDraw(const ForwardEntryDraw& x, const ForwardEntryDraw& y) {
    EXPECT_EQ(x.shader, y.shader);
    EXPECT_EQ(x.material, y.material);
    EXPECT_EQ(x.passKey, y.passKey);
    EXPECT_EQ(x.lightmaps, y.lightmaps);
    EXPECT_EQ(x.lodFade, y.lodFade);
    EXPECT_EQ(x.nodeIndex, y.nodeIndex);
    EXPECT_EQ(x.renderQueue, y.renderQueue);
    EXPECT_EQ(x.subShader, y.subShader);
    EXPECT_EQ(x.subMesh, y.subMesh);
    EXPECT_EQ(x.probeVolumeIndex, y.probeVolumeIndex);
    EXPECT_EQ(x.flags, y.flags);
}

TEST_F(ForwardEntryWalkOnWorkersTest, ChunkedWalkGivesTheSerialWalksRecords) {
    for (const int32_t count : {600, 3001}) {
        SCOPED_TRACE(std::to_string(count) + " entries");
        queue.clear();
        buildScene(count);
        ForwardRenderPass serial(kMemFrame);
        ForwardRenderPass chunked(kMemFrame);
        walk(serial, false);
        walk(chunked, true);
        // Set-ups are shared only within a chunk: the chunked block holds
        // more copies, which shows it ran in chunks.
        EXPECT_GT(chunked.lightBlock.size(), serial.lightBlock.size());
        ASSERT_EQ(chunked.entries.size(), serial.entries.size());
        ASSERT_EQ(chunked.lightOffsets.size(), count);
        ASSERT_EQ(chunked.entryDraws.size(), count);
        for (int32_t e = 0; e < count; ++e) {
            SCOPED_TRACE("entry " + std::to_string(e));
            EXPECT_EQ(chunked.entries[e].subShader, serial.entries[e].subShader);
            EXPECT_EQ(chunked.lightOffsets[e] % static_cast<int32_t>(alignof(ObjectLightSetup)), 0);
            if (e % 13 == 12) continue;  // no sub-shader: no set-up, no entry record
            expectSameSetup(serial, chunked, e);
            expectSameEntryDraw(serial.entryDraws[e], chunked.entryDraws[e]);
            EXPECT_EQ(chunked.entryDraws[e].setupOffset, chunked.lightOffsets[e]);
            for (int32_t w = 0; w < kForwardEntrySortWords; ++w)
                EXPECT_EQ(chunked.entrySortKeys[e * kForwardEntrySortWords + w],
                          serial.entrySortKeys[e * kForwardEntrySortWords + w]);
        }
        ASSERT_EQ(chunked.draws.size(), serial.draws.size());
        for (int32_t d = 0; d < serial.draws.size(); ++d) {
            EXPECT_EQ(chunked.draws[d].pass, serial.draws[d].pass);
            EXPECT_EQ(chunked.draws[d].entryIndex, serial.draws[d].entryIndex);
            EXPECT_EQ(chunked.draws[d].drawKey, serial.draws[d].drawKey);
        }
        EXPECT_EQ(chunked.mainShadowRecord.light, serial.mainShadowRecord.light);
        EXPECT_EQ(std::memcmp(&chunked.mainShadowRecord.receivers, &serial.mainShadowRecord.receivers,
                              sizeof(serial.mainShadowRecord.receivers)),
                  0);
        ASSERT_EQ(chunked.extraShadowRecords.size(), serial.extraShadowRecords.size());
        ASSERT_GT(serial.extraShadowRecords.size(), 0);
        for (int32_t r = 0; r < serial.extraShadowRecords.size(); ++r) {
            EXPECT_EQ(chunked.extraShadowRecords[r].light, serial.extraShadowRecords[r].light);
            EXPECT_EQ(std::memcmp(&chunked.extraShadowRecords[r].receivers, &serial.extraShadowRecords[r].receivers,
                                  sizeof(serial.extraShadowRecords[r].receivers)),
                      0);
        }
    }
}

// A walk too short for two chunks runs on the calling thread: the block is
// the serial walk's byte for byte.
TEST_F(ForwardEntryWalkOnWorkersTest, ShortWalkStaysOnTheCallingThread) {
    buildScene(300);
    ForwardRenderPass serial(kMemFrame);
    ForwardRenderPass chunked(kMemFrame);
    walk(serial, false);
    walk(chunked, true);
    ASSERT_EQ(chunked.lightBlock.size(), serial.lightBlock.size());
    EXPECT_EQ(std::memcmp(chunked.lightBlock.data(), serial.lightBlock.data(), serial.lightBlock.size()), 0);
    for (int32_t e = 0; e < 300; ++e) EXPECT_EQ(chunked.lightOffsets[e], serial.lightOffsets[e]);
}

}  // namespace
}  // namespace engine::test
