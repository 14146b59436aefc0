// The forward path's entry walk in chunks on the job workers: the same
// sub-shaders, set-ups, entry records, draw records, sort keys and shadow
// receivers as the walk on the calling thread alone, on the engine's own
// allocators as the player runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/memory/GlobalAllocator.h"
#include "core/memory/Memory.h"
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

    // What the scene adds to its runs of lights.
    enum class Variant {
        // Runs alone.
        kRuns,
        // The first 500 objects (past the first chunk) have a main light that
        // casts no shadows and a casting point light among their extra
        // lights, which later objects have as their main light; a casting
        // point light beyond the shadow distance is every object's extra light.
        kExtraLightBeforeTheMainShadowLight,
        // Every eleventh node is lightmapped and every ninth probe lit (they
        // lose their dynamic-lighting flag), and one object near the end has
        // a pass that reads the screen, which only the render thread takes.
        kBakedNodesAndAGrab,
        // One receiving object past the first chunk has bounds that are not
        // finite: the chunks' boxes grow as the serial walk's do.
        kBoundsThatAreNotFinite,
        // Every drawn node has the first shader.
        kOneShader,
        // Only nodes of the last third draw with the second shader: the
        // first chunks' drawn entries use one shader.
        kSecondShaderLate,
        // Objects 400 to 799 (the second chunk and some of the third) have
        // eight extra pixel lights and harmonics of their own: their set-ups
        // outgrow the block's reserve of three lights an entry.
        kSetupsPastTheReserve,
    };

    // Runs of seven nodes share their lights (a run boundary falls inside
    // the chunks and between them); every thirteenth entry has no
    // sub-shader, every fifth draws with a second shader, every seventeenth
    // node's builder writes nothing; even nodes receive shadows from a
    // casting sun or, in every third run, from a casting point light.
    void buildScene(int32_t count, Variant variant = Variant::kRuns) {
        scene.resize(count);
        const int32_t sun = scene.addLight(kCasterLightSun, true);
        const int32_t point = scene.addLight(kCasterLightPoint, true, 0.0f, 4.0f, 20.0f);
        const int32_t spot = scene.addLight(kCasterLightSpot, false);
        const int32_t far = scene.addLight(kCasterLightPoint, true, 0.0f, -400.0f, 10.0f);
        none.chosen = -1;
        none.fallback = -1;
        none.passes = {passOf(kPassLightAlways, 7)};
        other.passes = {passOf(kPassLightForwardBase, 3), passOf(kPassLightForwardAdd, 4)};
        grabbing.passes = {passOf(kPassLightForwardBase, 5), passOf(kPassLightAlways, 6, kShaderPassGrab)};
        for (int32_t n = 0; n < count; ++n) {
            const int32_t run = n / 7;
            FakeLightSetup& setup = scene.setups[static_cast<size_t>(n)];
            setup = FakeLightSetup{};
            setup.mainLight = run % 3 == 2 ? point : sun;
            if (run % 2 == 1) setup.pixelLights = {spot};
            if (variant == Variant::kExtraLightBeforeTheMainShadowLight) {
                setup.mainLight = n < 500 ? spot : point;
                setup.pixelLights = n < 500 ? std::vector<int32_t>{far, point} : std::vector<int32_t>{point, far, sun};
            }
            setup.harmonic = n % 17 == 16 ? -1.0f : 0.125f * static_cast<float>(run % 5);
            if (variant == Variant::kSetupsPastTheReserve && n >= 400 && n < 800) {
                setup.pixelLights.assign(8, spot);
                setup.harmonic = 1.0f + 0.001f * static_cast<float>(n);
            }
            setup.lastFade = 0.5f;
            RenderNode& node = scene.nodes[static_cast<size_t>(n)];
            node.renderData.renderFlags &= ~(kRenderFlagReceivesShadows | kRenderFlagLightProbeMask);
            node.renderData.lightmapIndexWord = 0xFFFFFFFFu;
            if (n % 2 == 0) node.renderData.renderFlags |= kRenderFlagReceivesShadows;
            node.renderData.worldBounds =
                AABB{Vector3(static_cast<float>(n % 50), 0.0f, 5.0f + static_cast<float>(n / 50)), Vector3(1, 1, 1)};
            if (variant == Variant::kBoundsThatAreNotFinite && n == 1000)
                node.renderData.worldBounds.center.x = std::numeric_limits<float>::quiet_NaN();
            if (variant == Variant::kBakedNodesAndAGrab && n % 11 == 10) node.renderData.lightmapIndexWord = 0xFFFF0002u;
            if (variant == Variant::kBakedNodesAndAGrab && n % 9 == 8) node.renderData.renderFlags |= kRenderFlagLightProbeMask;
            const bool second = n % 5 == 4 && variant != Variant::kOneShader &&
                                (variant != Variant::kSecondShaderLate || n >= 2 * count / 3);
            FakeShader& shader = n % 13 == 12 ? none : (second ? other : lit);
            const bool grabs = variant == Variant::kBakedNodesAndAGrab && n == count - 20;
            queue.push_back(scene.entry(n, grabs ? grabbing : shader));
            queue.back().distanceKey = static_cast<float>((n * 37) % 101);
        }
        in = scene.inputs();
        in.shadowsEnabled = true;
        in.shadowDistance = 100.0f;
        in.extraLightShadowsBuilt = true;
        in.params.probeFlags = kCameraParamsHasTetrahedra | kCameraParamsHasProbes;
        if (variant == Variant::kSetupsPastTheReserve) in.pixelLightCount = 8;
    }

    // Walks the queue with every node's dynamic-lighting flag set; the flags
    // the walk leaves are in `flagsAfter`. On the workers the walk copies the
    // queue's entries itself, as the path's walk does; on the calling thread
    // the pass holds them first.
    void walk(ForwardRenderPass& pass, bool onWorkers, bool opaque = true) {
        for (RenderNode& node : scene.nodes) node.nodeFlags |= kNodeDrawFlagDynamicLighting;
        services = scene.services();
        services.buildLightSetup = buildSetupReadOnly;
        services.walkOnWorkers = onWorkers;
        pass.inputs = in;
        pass.services = &walkServices[onWorkers ? 1 : 0];
        walkServices[onWorkers ? 1 : 0] = services;
        pass.opaque = opaque;
        pass.passFlags = kForwardPassShadows;
        if (onWorkers) {
            prepareForwardEntries(pass, queue.data(), static_cast<int32_t>(queue.size()));
        } else {
            assignEntryRange(pass.entries, queue.data(), queue.data() + queue.size());
            prepareForwardEntries(pass);
        }
        flagsAfter.clear();
        for (const RenderNode& node : scene.nodes) flagsAfter.push_back(node.nodeFlags);
    }

    FakeShader none;
    FakeShader other;
    FakeShader grabbing;
    std::vector<uint32_t> flagsAfter;
    std::vector<RenderQueueEntry> queue;
    ForwardPathServices walkServices[2];
};

// The walk's draw records in queue order: the draws, or the runs' records
// where the walk left them there for the sort's merge.
std::vector<ForwardDrawRecord> walkRecords(const ForwardRenderPass& pass) {
    if (!pass.drawsInRuns) return {pass.draws.begin(), pass.draws.end()};
    std::vector<ForwardDrawRecord> records;
    for (int32_t c = 0; c < pass.drawRuns.size(); ++c)
        records.insert(records.end(), pass.drawRunRecords[c].begin(), pass.drawRunRecords[c].end());
    EXPECT_EQ(static_cast<int32_t>(records.size()), pass.draws.size());
    return records;
}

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
    const struct {
        Variant variant;
        int32_t count;
        const char* name;
    } cases[] = {
        {Variant::kRuns, 512, "runs, 512 entries: two chunks"},
        {Variant::kRuns, 600, "runs, 600 entries"},
        {Variant::kRuns, 3001, "runs, 3001 entries"},
        {Variant::kExtraLightBeforeTheMainShadowLight, 3001, "an extra shadow light before the main one"},
        {Variant::kBakedNodesAndAGrab, 3001, "baked nodes and a grab"},
        {Variant::kBoundsThatAreNotFinite, 3001, "bounds that are not finite"},
        {Variant::kSetupsPastTheReserve, 3001, "set-ups past the block's reserve"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t count = c.count;
        queue.clear();
        buildScene(count, c.variant);
        ForwardRenderPass serial(kMemFrame);
        ForwardRenderPass chunked(kMemFrame);
        forwardLog().clear();
        walk(serial, false);
        const std::vector<uint32_t> serialFlags = flagsAfter;
        const std::vector<std::string> serialGrabs = linesStartingWith("grab");
        forwardLog().clear();
        walk(chunked, true);
        EXPECT_EQ(flagsAfter, serialFlags);
        EXPECT_EQ(linesStartingWith("grab"), serialGrabs);
        EXPECT_EQ(chunked.passFlags, serial.passFlags);
        if (c.variant == Variant::kExtraLightBeforeTheMainShadowLight) {
            // The point light receives as an extra light first, then becomes
            // the main shadow light; the far one is beyond the distance.
            ASSERT_NE(serial.mainShadowRecord.light, nullptr);
            EXPECT_EQ(serial.mainShadowRecord.light->lightType, kCasterLightPoint);
            ASSERT_EQ(serial.extraShadowRecords.size(), 2);
            EXPECT_EQ(serial.extraShadowRecords[0].light, serial.mainShadowRecord.light);
            EXPECT_EQ(serial.extraShadowRecords[1].light->lightType, kCasterLightSun);
        }
        if (c.variant == Variant::kBakedNodesAndAGrab) {
            EXPECT_EQ(serialGrabs.size(), 1u);
            EXPECT_NE(std::count(serialFlags.begin(), serialFlags.end(), 0u), 0);
        }
        // Set-ups are shared only within a chunk: the chunked block holds
        // more copies, which shows it ran in chunks.
        EXPECT_GT(chunked.lightBlock.size(), serial.lightBlock.size());
        // The chunks' reserves lie one after the other; set-ups that outgrew
        // theirs were moved past them.
        const int32_t reserve = std::max(kLightSetupReserveBytes, lightSetupBytes(kForwardReservedSetupLights));
        if (c.variant == Variant::kSetupsPastTheReserve) {
            EXPECT_GT(chunked.lightBlock.size(), count * reserve);
        }
        ASSERT_EQ(chunked.entries.size(), serial.entries.size());
        ASSERT_EQ(chunked.lightOffsets.size(), count);
        ASSERT_EQ(chunked.entryDraws.size(), count);
        for (int32_t e = 0; e < count; ++e) {
            SCOPED_TRACE("entry " + std::to_string(e));
            EXPECT_EQ(std::memcmp(&chunked.entries[e], &serial.entries[e], sizeof(RenderQueueEntry)), 0);
            EXPECT_EQ(chunked.lightOffsets[e] % static_cast<int32_t>(alignof(ObjectLightSetup)), 0);
            if (e % 13 == 12) continue;  // no sub-shader: no set-up, no entry record
            expectSameSetup(serial, chunked, e);
            expectSameEntryDraw(serial.entryDraws[e], chunked.entryDraws[e]);
            EXPECT_EQ(chunked.entryDraws[e].setupOffset, chunked.lightOffsets[e]);
            for (int32_t w = 0; w < kForwardEntrySortWords; ++w)
                EXPECT_EQ(chunked.entrySortKeys[e * kForwardEntrySortWords + w],
                          serial.entrySortKeys[e * kForwardEntrySortWords + w]);
        }
        EXPECT_FALSE(serial.drawsInRuns);
        const std::vector<ForwardDrawRecord> records = walkRecords(chunked);
        ASSERT_EQ(static_cast<int32_t>(records.size()), serial.draws.size());
        for (int32_t d = 0; d < serial.draws.size(); ++d) {
            EXPECT_EQ(records[d].pass, serial.draws[d].pass);
            EXPECT_EQ(records[d].entryIndex, serial.draws[d].entryIndex);
            EXPECT_EQ(records[d].drawKey, serial.draws[d].drawKey);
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

// The chunks' draw records, each chunk's sorted where it was walked and the
// runs merged on the workers, in the order the comparator's stable sort
// gives the serial walk's: below the merge's minimum of records the calling
// thread sorts them, from it the runs are merged, by the sort itself and by
// the sort's job (a pass that renders shadows); the records the runs hold
// until then are joined in order for a sort the runs do not serve.
// Distances of 101 values and two shaders make ties across the chunks'
// boundaries. Chunks of one shader beside chunks of two take the shader's id
// at the join, their runs sorted without it.
TEST_F(ForwardEntryWalkOnWorkersTest, ChunksSortedRunsMergeToTheSerialSortsOrder) {
    const struct {
        int32_t count;
        Variant variant;
        bool opaque;
        bool merged;
        const char* name;
    } cases[] = {
        {753, Variant::kRuns, true, false, "opaque, below the merge's minimum"},
        {755, Variant::kRuns, true, true, "opaque, at the merge's minimum"},
        {3001, Variant::kRuns, true, true, "opaque, 3001 entries"},
        {3001, Variant::kRuns, false, true, "transparent, 3001 entries"},
        {3001, Variant::kOneShader, true, true, "one shader"},
        {3001, Variant::kSecondShaderLate, true, true, "chunks of one shader and of two"},
        {753, Variant::kSecondShaderLate, true, false, "chunks of one shader and of two, below the minimum"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        queue.clear();
        buildScene(c.count, c.variant);
        ForwardRenderPass serial(kMemFrame);
        walk(serial, false, c.opaque);
        const bool flag = c.opaque && forwardDistanceSortFlag(in.opaqueSortRule, in.distanceSortUnneeded);
        EXPECT_EQ(serial.draws.size() >= kForwardSplitSortMinimum, c.merged) << serial.draws.size();
        const auto sorted = [&](bool distanceFlag) {
            const ForwardRecordOrder order{serial.entries.data(), scene.nodes.data(),
                                           static_cast<uint8_t>(distanceFlag)};
            std::vector<ForwardDrawRecord> records(serial.draws.begin(), serial.draws.end());
            std::stable_sort(records.begin(), records.end(), [&](const ForwardDrawRecord& a, const ForwardDrawRecord& b) {
                return c.opaque ? compareForwardOpaqueRecords(order, a, b)
                                : compareForwardTransparentRecords(order, a, b);
            });
            return records;
        };
        // The third sort is of the other distance order, whose keys the walk
        // did not pack: the runs do not serve, and the sort sorts the draws
        // joined from them.
        for (int32_t asJob = 0; asJob < 3; ++asJob) {
            SCOPED_TRACE(asJob == 2 ? "the other order's sort" : (asJob != 0 ? "the sort's job" : "the sort"));
            const std::vector<ForwardDrawRecord> expected = sorted(asJob == 2 ? !flag : flag);
            ForwardRenderPass chunked(kMemFrame);
            walk(chunked, true, c.opaque);
            ASSERT_GT(chunked.drawRuns.size(), 1);
            // Below the merge's minimum the walk joins the draws itself.
            EXPECT_EQ(chunked.drawsInRuns, c.merged);
            for (const ForwardSortRun& run : chunked.drawRuns) EXPECT_NE(run.sortedKeys, nullptr);
            if (asJob == 2) {
                sortForwardDraws(chunked, !flag);
            } else if (asJob != 0) {
                chunked.mainShadow = &scene.lights[0];
                JobFence sorted;
                scheduleForwardSort(chunked, flag, sorted);
                waitForJobAndClear(sorted);
                chunked.mainShadow = nullptr;
            } else {
                sortForwardDraws(chunked, flag);
            }
            EXPECT_EQ(chunked.drawRuns.size(), 0);
            EXPECT_FALSE(chunked.drawsInRuns);
            ASSERT_EQ(chunked.draws.size(), static_cast<int32_t>(expected.size()));
            for (size_t d = 0; d < expected.size(); ++d) {
                ASSERT_EQ(chunked.draws[d].entryIndex, expected[d].entryIndex) << d;
                ASSERT_EQ(chunked.draws[d].drawKey, expected[d].drawKey) << d;
                ASSERT_EQ(chunked.draws[d].pass, expected[d].pass) << d;
            }
        }
    }
}

// The merge's range 1 on, held back where they are merged: the draw job
// catches up with the merge at range 1's first draw and waits there.
std::atomic<int32_t> gHeldRanges{0};
void holdRangesPastTheFirst(int32_t range) {
    if (range == 0) return;
    gHeldRanges.fetch_add(1, std::memory_order_relaxed);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Frame memory the next pass may take, scribbled over: draws the merge has
// not written yet read as garbage, not as an earlier pass's records.
void scribbleFrameMemory() {
    constexpr size_t kBytes = 1 << 20;
    void* block = memAllocate(kBytes, 16, kMemFrame, 0, ENGINE_MEM_SITE);
    std::memset(block, 0xA5, kBytes);
    memFree(block, kMemFrame);
}

// The whole pass, its sort's merge left running while the pass sets up and
// draws (the draws read each range once it is written), draws what the pass
// draws on the calling thread alone: on 1, 3 and 7 workers, below and at the
// merge's minimum of draws, with the merge's later ranges held back.
TEST_F(ForwardEntryWalkOnWorkersTest, DrawsFollowingTheMergeDrawWhatTheSerialPassDraws) {
    const struct {
        int32_t count;
        bool opaque;
        bool merged;
        const char* name;
    } cases[] = {
        {753, true, false, "opaque, below the merge's minimum"},
        {755, true, true, "opaque, at the merge's minimum"},
        {3001, true, true, "opaque, 3001 entries"},
        {3001, false, true, "transparent, 3001 entries"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        queue.clear();
        buildScene(c.count);
        const auto render = [&](bool onWorkers) {
            forwardLog().clear();
            scribbleFrameMemory();
            services = scene.services();
            services.buildLightSetup = buildSetupReadOnly;
            services.walkOnWorkers = onWorkers;
            renderForwardPath(in, queue.data(), static_cast<int32_t>(queue.size()), c.opaque, false, true, 0,
                              services);
            return forwardLog();
        };
        destroyJobScheduler();
        const Lines serial = render(false);
        ASSERT_GT(serial.size(), static_cast<size_t>(c.count));
        for (const int32_t workers : {1, 3, 7}) {
            SCOPED_TRACE(std::to_string(workers) + " workers");
            createJobScheduler(nullptr, "Forward Merge Test", workers);
            for (const bool held : {false, true}) {
                SCOPED_TRACE(held ? "later ranges held back" : "ranges as they come");
                gHeldRanges.store(0, std::memory_order_relaxed);
                setForwardRunMergeRangeHook(held ? holdRangesPastTheFirst : nullptr);
                const Lines drawn = render(true);
                setForwardRunMergeRangeHook(nullptr);
                // One worker keeps the walk's runs unsorted: no merge.
                if (held) {
                    EXPECT_EQ(gHeldRanges.load(std::memory_order_relaxed) > 0, c.merged && workers > 1);
                }
                ASSERT_EQ(drawn.size(), serial.size());
                for (size_t i = 0; i < serial.size(); ++i) ASSERT_EQ(drawn[i], serial[i]) << i;
            }
            destroyJobScheduler();
        }
        createJobScheduler(nullptr, "Forward Walk Test", 3);
    }
}

// A walk too short for two chunks runs on the calling thread: the block is
// the serial walk's byte for byte, and the entries it copied are the queue's.
TEST_F(ForwardEntryWalkOnWorkersTest, ShortWalkStaysOnTheCallingThread) {
    for (const int32_t count : {300, 511}) {
        SCOPED_TRACE(count);
        queue.clear();
        buildScene(count);
        ForwardRenderPass serial(kMemFrame);
        ForwardRenderPass chunked(kMemFrame);
        walk(serial, false);
        walk(chunked, true);
        ASSERT_EQ(chunked.lightBlock.size(), serial.lightBlock.size());
        EXPECT_EQ(std::memcmp(chunked.lightBlock.data(), serial.lightBlock.data(), serial.lightBlock.size()), 0);
        ASSERT_EQ(chunked.entries.size(), count);
        for (int32_t e = 0; e < count; ++e) {
            EXPECT_EQ(chunked.lightOffsets[e], serial.lightOffsets[e]);
            EXPECT_EQ(std::memcmp(&chunked.entries[e], &serial.entries[e], sizeof(RenderQueueEntry)), 0);
        }
    }
}

}  // namespace
}  // namespace engine::test
