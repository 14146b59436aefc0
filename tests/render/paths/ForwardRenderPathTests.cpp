/*
 * Checks the forward path by comparing the log lines it leaves, and in some tests the draw records
 * it prepares, with expected lists. The log tests queue scene entries, render and filter
 * forwardLog() by line prefix. The record tests fill a ForwardRenderPass by hand and stop after
 * prepareForwardEntries, or go on to the sort alone. Some tests replace the nodes' draw callback
 * to print the device's built-in values while a draw runs. The log grows across renders, so it has
 * to be cleared before it is read for another one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "render/paths/ForwardRenderPathFixture.h"

namespace engine::test {
namespace {

// Keeps just the log lines that mark a step of the frame and compares them in order. An expected
// list must end with the opening and the closing event, because the later checks pick those two by
// position.
TEST_F(ForwardRenderPathTest, CallerCombinationsRunTheirFrameSteps) {
    struct Case {
        const char* name;
        bool opaque, afterDeferred, clear;
        uint32_t flags;
        Lines frame;
    };
    const Case cases[] = {
        {"forward opaque", true, false, true, 0, {"clear", "environment", "stereo notice", "event 10", "event 11"}},
        {"transparent queue", false, false, false, 0, {"uncleared", "environment", "event 16", "event 17"}},
        {"deferred leftovers", true, true, false, kForwardNoStereoNotice,
         {"uncleared", "environment", "event 10", "event 11"}},
    };
    // With a display installed the notice could appear in all three cases. The deferred case
    // suppresses it by its flag, and the transparent queue must go without it even with no flags.
    in.stereoDisplayInstalled = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forwardLog().clear();
        render({scene.entry(0, lit)}, c.opaque, c.afterDeferred, c.clear, c.flags);
        Lines frame;
        for (const std::string& line : forwardLog())
            if (line == "clear" || line == "uncleared" || line == "environment" || line == "stereo notice" ||
                line.compare(0, 6, "event ") == 0)
                frame.push_back(line);
        EXPECT_EQ(frame, c.frame);
        // The draws sit between the two events.
        const Lines& log = forwardLog();
        const auto draw = std::find(log.begin(), log.end(), "draw 0/0");
        // Without this stop a missing draw would leave end() here, and the first comparison below
        // would hold for any event found.
        ASSERT_NE(draw, log.end());
        EXPECT_LT(std::find(log.begin(), log.end(), c.frame[c.frame.size() - 2]), draw);
        EXPECT_GT(std::find(log.begin(), log.end(), c.frame.back()), draw);
    }
}

// The first sun is the main light and goes to the base pass; the other two lights each get an
// additive draw. In the 200 by 100 viewport the scissor 50,25,100,50 starts a quarter of the way
// in and covers half of each side. It is switched off before the second sun, which has none.
TEST_F(ForwardRenderPathTest, BasePassThenOneScissoredAdditivePassPerExtraLight) {
    const int32_t sun = scene.addLight(kCasterLightSun, false);
    const int32_t point = scene.addLight(kCasterLightPoint, false);
    const int32_t second = scene.addLight(kCasterLightSun, false);
    // The last value is the fade of the final extra light: L2 is logged with 0.25, while L1 before
    // it gets 1.00.
    scene.setups[0] = FakeLightSetup{sun, {point, second}, 0.5f, 0.25f};
    render({scene.entry(0, lit)});
    const Lines expected = {"base lights main L0", "apply 1", "draw 0/0",
                            "extra L1 fade 1.00", "scissor 50,25,100,50", "apply 2", "draw 0/0", "scissor off",
                            "extra L2 fade 0.25", "apply 2", "draw 0/0"};
    Lines drawn;
    for (const std::string& line : forwardLog())
        if (line.compare(0, 4, "base") == 0 || line.compare(0, 5, "apply") == 0 || line.compare(0, 4, "draw") == 0 ||
            line.compare(0, 5, "extra") == 0 || line.compare(0, 7, "scissor") == 0)
            drawn.push_back(line);
    EXPECT_EQ(drawn, expected);
}

// Every additive draw is scissored to its own light in the viewport bound
// then: more lights than the job keeps rectangles for, lights met again in
// another order, and a viewport that changes between lights (here set by the
// light hand-over: lights 9 and 0 switch to a large and back to the small one).
TEST_F(ForwardRenderPathTest, EachAdditiveDrawIsScissoredToItsLightInTheViewportBoundThen) {
    scene.resize(6);
    for (int32_t i = 0; i < 10; ++i) {
        const int32_t light = scene.addLight(kCasterLightPoint, false);
        // Light i covers the i-th of sixteen columns, over the middle half of the height, so its
        // number can be read back from the rectangle. Light 3 gives 30,20,10,40 in a 160 by 80
        // viewport and 60,40,20,80 in one of 320 by 160.
        scene.lights[static_cast<size_t>(light)].screenRects[0] =
            LightScreenRect{static_cast<float>(i) / 16.0f, 0.25f, 1.0f / 16.0f, 0.5f};
    }
    // Each row holds one node's extra lights by scene index. The name hides the fixture's shader,
    // hence this->lit below.
    const std::vector<std::vector<int32_t>> lit = {{1, 2, 3, 4}, {5, 6, 7, 8}, {4, 3, 2, 1},
                                                   {9, 1, 2, 3}, {0, 5, 1, 9}, {2, 3, 4, 5}};
    std::vector<RenderQueueEntry> queue;
    for (int32_t n = 0; n < 6; ++n) {
        scene.setups[static_cast<size_t>(n)] = FakeLightSetup{-1, lit[static_cast<size_t>(n)], 0.0f, 1.0f};
        queue.push_back(scene.entry(n, this->lit));
    }
    in = scene.inputs();
    services = scene.services();
    // Replaces the light hand-over, so the viewport changes after a light is handed over and
    // before its scissor is set. The lambda captures nothing and reaches the scene through user.
    services.applyExtraLight = [](void* user, GraphicsDevice& device, ShaderPassContext&, const ActiveLight& light,
                                  float) {
        const std::string name = static_cast<ForwardScene*>(user)->lightName(&light);
        logLine("extra " + name);
        const int32_t small[4] = {0, 0, 160, 80};
        const int32_t large[4] = {0, 0, 320, 160};
        if (name == "L9") device.setViewport(large);
        if (name == "L0") device.setViewport(small);
    };
    const int32_t small[4] = {0, 0, 160, 80};
    device.setViewport(small);
    // Called directly, because render() would take the scene's services again and drop the
    // callback above.
    renderForwardPath(in, queue.data(), static_cast<int32_t>(queue.size()), true, false, true, 0, services);

    // The loop replays the log and tracks the width the callback must have set by then, so the
    // check does not depend on the order the nodes were sorted into. It starts at the width of the
    // viewport set before the render.
    int32_t width = 160;
    int32_t light = -1;
    int32_t scissors = 0;
    for (const std::string& line : forwardLog()) {
        if (line.compare(0, 7, "extra L") == 0) {
            light = std::stoi(line.substr(7));
            if (light == 9) width = 320;
            if (light == 0) width = 160;
        } else if (line.compare(0, 8, "scissor ") == 0 && line != "scissor off") {
            SCOPED_TRACE("light " + std::to_string(light));
            // The viewport is half as high as it is wide, so a quarter of its height is width / 8
            // and half of it is width / 4. Light 9 in the large viewport gives scissor
            // 180,40,20,80.
            const int32_t unit = width / 16;
            EXPECT_EQ(line, "scissor " + std::to_string(light * unit) + "," + std::to_string(width / 8) + "," +
                                std::to_string(unit) + "," + std::to_string(width / 4));
            ++scissors;
        }
    }
    // Six nodes with four lights each. A draw that went without its own scissor would make the
    // count fall short.
    EXPECT_EQ(scissors, 24);
}

TEST_F(ForwardRenderPathTest, NoAdditivePassWithoutExtraPixelLights) {
    scene.setups[0] = FakeLightSetup{scene.addLight(kCasterLightSun, false), {}, 0.0f, 1.0f};
    render({scene.entry(0, lit)});
    EXPECT_EQ(linesStartingWith("draw"), (Lines{"draw 0/0"}));
    EXPECT_TRUE(linesStartingWith("extra").empty());
}

TEST_F(ForwardRenderPathTest, VertexLitPathTakesTheFallbackAndNoPixelLights) {
    FakeShader shader;
    shader.chosen = 0;
    shader.fallback = 1;
    // The numbers 3 to 6 come back in the apply lines and tell which pass was picked. Node 1 is
    // lightmapped and moves from pass 4 to pass 5 with the capability, node 0 stays on pass 3, and
    // the forward base pass 6 must not appear.
    shader.passes = {passOf(kPassLightVertex, 3), passOf(kPassLightVertexLightmapped, 4),
                     passOf(kPassLightVertexLightmappedLevel3, 5), passOf(kPassLightForwardBase, 6)};
    scene.nodes[1].renderData.setLightmapIndexHalf(0, 0);  // lightmapped
    struct Case {
        const char* name;
        bool level3;
        Lines applied;
    };
    // The lightmapped object sorts first (the smaller lightmap index word).
    const Case cases[] = {{"without the capability", false, {"apply 4", "apply 3"}},
                          {"with the capability", true, {"apply 5", "apply 3"}}};
    in.renderingPath = kRenderingPathVertexLit;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forwardLog().clear();
        // The scene gathers these across renders, so the second case would otherwise find four
        // values instead of two.
        scene.settingsSeen.clear();
        in.level3LightmapPasses = c.level3;
        render({scene.entry(0, shader), scene.entry(1, shader)});
        EXPECT_EQ(linesStartingWith("apply"), c.applied);
        EXPECT_EQ(scene.settingsSeen, (std::vector<int32_t>{0, 0}));
        EXPECT_EQ(linesStartingWith("vertex lights").size(), 2u);
    }
}

TEST_F(ForwardRenderPathTest, EntriesWithoutSubShaderOwnAnOffsetAndDrawNothing) {
    FakeShader none;
    none.chosen = -1;
    none.fallback = -1;
    none.passes = {passOf(kPassLightAlways, 7)};
    // Filled by hand to look at the records before they are sorted or drawn. Inputs, services and
    // entries have to be set before prepareForwardEntries.
    ForwardRenderPass pass(kMemFrame);
    services = scene.services();
    pass.inputs = in;
    pass.services = &services;
    const std::vector<RenderQueueEntry> queue = {scene.entry(0, none), scene.entry(1, lit), scene.entry(2, none)};
    assignEntryRange(pass.entries, queue.data(), queue.data() + queue.size());
    prepareForwardEntries(pass);
    ASSERT_EQ(pass.lightOffsets.size(), 3);
    EXPECT_EQ(pass.lightOffsets[0], 0);
    // Entry 0 stores no set-up, so entry 1 starts at the same place.
    EXPECT_EQ(pass.lightOffsets[1], 0);
    // The third entry's offset is past the second's set-up.
    EXPECT_EQ(pass.lightOffsets[2], lightSetupBytes(0));
    ASSERT_EQ(pass.draws.size(), 1);
    EXPECT_EQ(pass.draws[0].entryIndex, 1);
}

// The walk packs each drawn entry's sort keys; the sort by them gives the
// comparator's order, also where a second shader first comes after entries
// packed without shader ids, and where the sort asks for another distance
// flag than the keys were packed with.
TEST_F(ForwardRenderPathTest, SortByTheWalksKeysKeepsTheComparatorsOrder) {
    ShaderAsset first(kMemDefault, 1), second(kMemDefault, 1);
    // The shader met first has the larger id and the other a negative one. Signed id order thus
    // differs from both the order of appearance and the ids read as unsigned, so mixing them up
    // would show.
    first.setInstanceId(9);
    second.setInstanceId(-2);
    constexpr int32_t kEntries = 90;
    ForwardScene many(kEntries);
    ForwardPathServices manyServices = many.services();
    // One lit sub-shader whatever the shader: the entries carry real shaders.
    manyServices.shaders = ForwardShaderQueries{
        [](ShaderAsset*) { return 0; }, [](ShaderAsset*, bool) { return -1; },
        [](ShaderAsset*, int32_t, uint8_t out[3]) { out[0] = 1, out[1] = 0, out[2] = 0; },
        [](ShaderAsset*, int32_t) { return 2; },
        [](ShaderAsset*, int32_t, int32_t index) {
            ForwardPassInfo info;
            info.pass = fakePass(static_cast<uintptr_t>(index) + 1);
            info.lightMode = index == 0 ? kPassLightForwardBase : kPassLightForwardAdd;
            return info;
        }};
    // An extra pixel light for each node makes the additive pass accepted too, so the 90 entries
    // give 180 records.
    for (int32_t i = 0; i < kEntries; ++i) many.setups[i].pixelLights = {0};
    many.addLight(kCasterLightPoint, false);
    struct Case {
        const char* name;
        int32_t secondFrom;  // the first entry of the second shader (kEntries: none)
        bool opaque;
        int32_t sortRule;  // the inputs' opaque sort rule: 1 sorts by distance, 2 does not
        bool sortFlag;
    };
    // Rule and flag agree in the first three cases: rule 1 goes with true, rule 2 with false. The
    // fourth packs its keys under rule 2 and sorts with the flag set, so the sort has to cope with
    // keys packed for the other setting.
    const Case cases[] = {
        {"one shader", kEntries, true, 1, true},
        {"a second shader later", 40, true, 1, true},
        {"a second shader later, no buckets", 40, true, 2, false},
        {"keys of another flag", 40, true, 2, true},
        {"transparent", 40, false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RenderQueueEntry> queue;
        for (int32_t i = 0; i < kEntries; ++i) {
            RenderQueueEntry e;
            // With secondFrom at 40 the entries 40, 41, 43 and 44 take the second shader while 42
            // returns to the first, so the two interleave. With kEntries the condition is never
            // true.
            e.shader = i >= c.secondFrom && i % 3 != 0 ? &second : &first;
            e.nodeIndex = static_cast<uint32_t>(i);
            e.renderQueue = 2000;
            e.materialId = static_cast<uint32_t>(i % 4);
            // The remainder runs from 0 to 10 and repeats, which gives equal distances, and odd
            // entries are scaled up: entry 1 gets 4 * 300 = 1200, entry 2 gets 8 * 1 = 8.
            e.distanceKey = static_cast<float>((i * 37) % 11) * (i % 2 == 0 ? 1.0f : 300.0f);
            queue.push_back(e);
        }
        ForwardRenderPass pass(kMemFrame);
        pass.inputs = many.inputs();
        pass.inputs.opaqueSortRule = c.sortRule;
        pass.services = &manyServices;
        pass.opaque = c.opaque;
        assignEntryRange(pass.entries, queue.data(), queue.data() + queue.size());
        prepareForwardEntries(pass);
        ASSERT_EQ(pass.draws.size(), 2 * kEntries);
        std::vector<ForwardDrawRecord> expected(pass.draws.begin(), pass.draws.end());
        const ForwardRecordOrder order{pass.entries.data(), many.nodes.data(), static_cast<uint8_t>(c.sortFlag)};
        // A stable sort leaves records that the comparator finds equal in walk order, and the
        // checks below ask the same of sortForwardDraws. The copy was made first because that
        // function reorders pass.draws in place.
        std::stable_sort(expected.begin(), expected.end(), [&](const ForwardDrawRecord& a, const ForwardDrawRecord& b) {
            return c.opaque ? compareForwardOpaqueRecords(order, a, b) : compareForwardTransparentRecords(order, a, b);
        });
        sortForwardDraws(pass, c.sortFlag);
        for (int32_t i = 0; i < pass.draws.size(); ++i) {
            ASSERT_EQ(pass.draws[i].entryIndex, expected[i].entryIndex) << i;
            ASSERT_EQ(pass.draws[i].drawKey, expected[i].drawKey) << i;
        }
    }
}

// Entries of one sub-shader draw the passes their own lights accept: the
// additive pass only where the set-up has extra pixel lights, however the
// entries alternate.
TEST_F(ForwardRenderPathTest, EachEntryOfASubShaderDrawsThePassesItsLightsAccept) {
    const int32_t point = scene.addLight(kCasterLightPoint, false);
    scene.setups[1].pixelLights = {point};
    scene.setups[3].pixelLights = {point};
    ForwardRenderPass pass(kMemFrame);
    services = scene.services();
    pass.inputs = in;
    pass.services = &services;
    const std::vector<RenderQueueEntry> queue = {scene.entry(0, lit), scene.entry(1, lit), scene.entry(2, lit),
                                                 scene.entry(3, lit)};
    assignEntryRange(pass.entries, queue.data(), queue.data() + queue.size());
    prepareForwardEntries(pass);
    std::vector<std::pair<int32_t, uint32_t>> draws;
    for (const ForwardDrawRecord& draw : pass.draws)
        draws.push_back({draw.entryIndex, (draw.drawKey & kDrawKeyLightModeMask) >> kDrawKeyLightModeShift});
    const std::vector<std::pair<int32_t, uint32_t>> expected = {
        {0, kPassLightForwardBase}, {1, kPassLightForwardBase}, {1, kPassLightForwardAdd},
        {2, kPassLightForwardBase}, {3, kPassLightForwardBase}, {3, kPassLightForwardAdd}};
    EXPECT_EQ(draws, expected);
}

// Entries of one sub-shader whose light and lightmap switches change from one
// to the next, and come back: each entry's records are those of its own
// switches, whether the sub-shader's passes are few enough to be remembered
// or one past them (the additive pass last of ten).
TEST_F(ForwardRenderPathTest, EntriesOfOneSubShaderDrawTheRecordsOfTheirOwnSwitches) {
    const int32_t point = scene.addLight(kCasterLightPoint, false);
    scene.setups[1].pixelLights = {point};
    scene.nodes[2].renderData.setLightmapIndexHalf(0, 0);
    struct Case {
        const char* name;
        int32_t passCount;
    };
    const Case cases[] = {{"two passes", 2}, {"ten passes", 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeShader shader;
        shader.passes.push_back(passOf(kPassLightForwardBase, 1));
        // Fills the middle with passes of a deferred mode, which the forward walk does not accept.
        // For ten passes this adds eight, at indices 1 to 8, and leaves index 9 to the additive
        // pass.
        for (int32_t p = 1; p < c.passCount - 1; ++p) shader.passes.push_back(passOf(kPassLightDeferredBase, 10 + p));
        shader.passes.push_back(passOf(kPassLightForwardAdd, 2));
        const uint32_t add = static_cast<uint32_t>(c.passCount - 1);
        ForwardRenderPass pass(kMemFrame);
        services = scene.services();
        pass.inputs = in;
        pass.services = &services;
        // Entry 4 is node 1 once more. Its records must match those of entry 1, although entries 2
        // and 3 with other switches came between.
        const std::vector<RenderQueueEntry> queue = {scene.entry(0, shader), scene.entry(1, shader),
                                                     scene.entry(2, shader), scene.entry(3, shader),
                                                     scene.entry(1, shader)};
        assignEntryRange(pass.entries, queue.data(), queue.data() + queue.size());
        prepareForwardEntries(pass);
        // The low bits of a key hold the pass index and the light mode starts at bit 8: 4 for
        // forward base, 5 for forward add. With ten passes the additive key is 0x509 plus the
        // multi-pass bit, which the records of an entry carry when it draws more than one pass.
        const uint32_t base = (4u << 8) | kDrawKeyFirstPass;
        const uint32_t additive = add | (5u << 8) | kDrawKeyMultiPass;
        const std::vector<std::tuple<int32_t, uint32_t, ShaderPass*>> expected = {
            {0, base, fakePass(1)},
            {1, base | kDrawKeyMultiPass, fakePass(1)},
            {1, additive, fakePass(2)},
            {2, base | kDrawKeyBakedLighting, fakePass(1)},
            {3, base, fakePass(1)},
            {4, base | kDrawKeyMultiPass, fakePass(1)},
            {4, additive, fakePass(2)}};
        std::vector<std::tuple<int32_t, uint32_t, ShaderPass*>> draws;
        for (const ForwardDrawRecord& draw : pass.draws) draws.push_back({draw.entryIndex, draw.drawKey, draw.pass});
        EXPECT_EQ(draws, expected);
    }
}

TEST_F(ForwardRenderPathTest, DrawKeysCarryPassLightModeAndEntryBits) {
    FakeShader shader;
    shader.passes = {passOf(kPassLightAlways, 1), passOf(kPassLightDeferredBase, 2), passOf(kPassLightForwardBase, 3),
                     passOf(kPassLightAlways, 4, 0, true)};
    FakeShader single;
    single.passes = {passOf(kPassLightForwardBase, 5)};
    // The key takes just the baked-lighting bit from this; the index 3 itself does not show up in
    // it.
    scene.nodes[1].renderData.setLightmapIndexHalf(0, 3);
    ForwardRenderPass pass(kMemFrame);
    services = scene.services();
    pass.inputs = in;
    pass.services = &services;
    const std::vector<RenderQueueEntry> queue = {scene.entry(0, shader), scene.entry(1, single)};
    assignEntryRange(pass.entries, queue.data(), queue.data() + queue.size());
    prepareForwardEntries(pass);
    // Pass 1 (a deferred mode) and pass 3 (optional, switch off) are not accepted.
    ASSERT_EQ(pass.draws.size(), 3);
    // The first accepted pass of an entry carries the first-pass bit. The base pass of entry 0
    // keeps its index in the shader, 2, although it is the second one accepted. Entry 1 draws a
    // single pass and so has no multi-pass bit.
    EXPECT_EQ(pass.draws[0].drawKey, 0u | (0u << 8) | kDrawKeyFirstPass | kDrawKeyMultiPass);
    EXPECT_EQ(pass.draws[1].drawKey, 2u | (4u << 8) | kDrawKeyMultiPass);
    EXPECT_EQ(pass.draws[2].drawKey, 0u | (4u << 8) | kDrawKeyFirstPass | kDrawKeyBakedLighting);
    EXPECT_EQ(pass.draws[1].pass, fakePass(3));
}

// Both renders use the same 400 entries and seven workers and differ in grabTaken alone. The first
// shows that the queue is large enough for seven jobs, so the single job of the second is due to
// the grab.
TEST_F(ForwardRenderPathTest, AGrabTakenNowForcesOneJob) {
    FakeShader grab;
    grab.passes = {passOf(kPassLightAlways, 8, kShaderPassGrab), passOf(kPassLightForwardBase, 9)};
    in.multiThreadedCommands = true;
    in.workerCount = 7;
    scene.resize(400);
    in = scene.inputs();
    in.multiThreadedCommands = true;
    in.workerCount = 7;
    std::vector<RenderQueueEntry> queue;
    // One shader for every entry: the fake shaders are no real assets, so the
    // sort must never compare two of them by id.
    for (int32_t i = 0; i < 400; ++i) queue.push_back(scene.entry(i, grab));
    scene.grabTaken = false;
    render(queue);
    EXPECT_EQ(lastForwardJobSplit().jobs, 7);
    scene.grabTaken = true;
    render(queue);
    EXPECT_EQ(lastForwardJobSplit().jobs, 1);
    EXPECT_EQ(lastForwardJobSplit().chunks, 1);
}

TEST_F(ForwardRenderPathTest, JobCountsForZeroOneAndSevenWorkers) {
    scene.resize(1000);
    in = scene.inputs();
    std::vector<RenderQueueEntry> queue;
    for (int32_t i = 0; i < 1000; ++i) queue.push_back(scene.entry(i, lit));
    struct Case {
        int32_t workers;
        bool multiThreaded;
        ForwardJobSplit split;
    };
    // The chunk sizes fit entries / jobs + 1 in whole numbers: 1000 / 7 + 1 = 143 and 1000 / 1 + 1
    // = 1001. Seven chunks of 143 have room for 1001, so the last one is an entry short. With the
    // multi-threaded switch off, seven workers still give one job.
    const Case cases[] = {
        {0, true, {1, 1001, 1}},  // no workers still gives one job
        {1, true, {1, 1001, 1}},
        {7, true, {7, 143, 7}},
        {7, false, {1, 1001, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.workers);
        forwardLog().clear();
        in.workerCount = c.workers;
        in.multiThreadedCommands = c.multiThreaded;
        render(queue);
        const ForwardJobSplit split = lastForwardJobSplit();
        EXPECT_EQ(split.jobs, c.split.jobs);
        EXPECT_EQ(split.chunkSize, c.split.chunkSize);
        EXPECT_EQ(split.chunks, c.split.chunks);
        // An entry skipped or drawn twice where two chunks meet would change this number.
        EXPECT_EQ(linesStartingWith("draw").size(), 1000u);
    }
}

TEST_F(ForwardRenderPathTest, LightsAreWrittenOnlyWhenTheSetUpChanges) {
    const int32_t sun = scene.addLight(kCasterLightSun, false);
    const int32_t other = scene.addLight(kCasterLightSun, false);
    // Nodes 0 and 1 have equal set-ups and node 2 names the other sun, so three draws need two
    // hand-overs.
    scene.setups[0] = FakeLightSetup{sun, {}, 0.5f, 1.0f};
    scene.setups[1] = FakeLightSetup{sun, {}, 0.5f, 1.0f};
    scene.setups[2] = FakeLightSetup{other, {}, 0.5f, 1.0f};
    std::vector<RenderQueueEntry> queue = {scene.entry(0, lit), scene.entry(1, lit), scene.entry(2, lit)};
    // Equal distances keep the sort from parting the two objects with equal set-ups, which would
    // cost a third hand-over.
    for (RenderQueueEntry& entry : queue) entry.distanceKey = 1.0f;
    render(queue);
    EXPECT_EQ(linesStartingWith("base lights"), (Lines{"base lights main L0", "base lights main L1"}));
    EXPECT_EQ(linesStartingWith("draw").size(), 3u);
}

// What a draw saw bound: the static and realtime lightmaps of the device's
// built-in slots; what a pass application saw in its job's context: the two
// lightmap decode vectors.
TextureId boundTexture(uint32_t slot) {
    return getCurrentGraphicsDevice()->builtinValues().textures[lightmapSlotTableEntry(slot)].textureId;
}
// Prints the textures bound at the moment of the draw. A half equal to kNoLightmap adds nothing to
// the line, so what an earlier draw left in a slot the node does not use cannot fail the test.
bool logLightmapDraw(const RenderNode* nodes, int32_t index, const uint32_t*, int32_t) {
    const RenderNode& node = nodes[index];
    std::string line = "draw " + std::to_string(index);
    if (node.renderData.lightmapIndex() != kNoLightmap)
        line += " lightmap " + std::to_string(boundTexture(kLightmapSlotStatic));
    if (node.renderData.secondLightmapIndex() != kNoLightmap)
        line += " realtime " + std::to_string(boundTexture(kLightmapSlotRealtime));
    logLine(line);
    return true;
}
const uint32_t* decodeLoggingApplyPass(MaterialSharedData& material, ShaderPassContext& context, ShaderAsset* shader,
                                       ShaderPass* pass, int32_t index, bool cache, GrabCache* grab,
                                       GpuProgram** programs) {
    // Joins the vector tag to the built-in number to get the property's id and looks it up in the
    // context's properties. A vector missing there gives -1, which differs from the expected 2 and
    // 3.
    const auto vectorX = [&](int32_t builtin) {
        const PropertyNameId id = static_cast<PropertyNameId>(kPropertyIdVectorTag | static_cast<uint32_t>(builtin));
        const int32_t position = context.properties.findEntry(kPropertyVector, id);
        return position >= 0 ? static_cast<int>(context.properties.getVectorAt(position).x) : -1;
    };
    logLine("decode " + std::to_string(vectorX(kBuiltinVectorLightmapParams)) + " " +
            std::to_string(vectorX(kBuiltinVectorDynamicLightmapParams)));
    return fakeApplyPass(material, context, shader, pass, index, cache, grab, programs);
}

// Baked objects draw with their own lightmaps from the scene's block, in
// passes without lights and in the base pass, and every pass sees both decode
// vectors; the pass holds the block until it is released.
TEST_F(ForwardRenderPathTest, BakedObjectsBindTheirLightmapsAndEveryPassTheDecodeVectors) {
    ResolvedSceneTextures* block = ResolvedSceneTextures::create();
    ASSERT_NE(block, nullptr);
    // The nodes' lightmap indices count into these lists. Static index 1 picks the pair 21, 22 and
    // realtime index 0 the triple 31, 32, 33; the first id of each is the one expected in the
    // slot.
    block->pairTextureIds.push_back(PairTextureIds{11, 12});
    block->pairTextureIds.push_back(PairTextureIds{21, 22});
    block->realtimeTextureIds.push_back(RealtimeTextureIds{{31, 32, 33}});
    in.lightmaps.block = block;
    in.lightmaps.decode = Vector4(2.0f, 0.0f, 0.0f, 0.0f);
    in.lightmaps.realtimeDecode = Vector4(3.0f, 0.0f, 0.0f, 0.0f);
    // Node: its static and realtime lightmap (0xFFFF: none).
    const struct {
        uint16_t staticIndex, realtimeIndex;
        const char* drawn;
        const char* drawnWithout;
    } nodes[4] = {{1, kNoLightmap, "draw 0 lightmap 21", "draw 0 lightmap 0"},
                  {0, 0, "draw 1 lightmap 11 realtime 31", "draw 1 lightmap 0 realtime 0"},
                  {1, kNoLightmap, "draw 2 lightmap 21", "draw 2 lightmap 0"},
                  {kNoLightmap, 0, "draw 3 realtime 31", "draw 3 realtime 0"}};
    // One shader for all (the sort may compare shaders by id): a pass without
    // lights, then the base pass.
    FakeShader baked;
    baked.passes = {passOf(kPassLightAlways, 7), passOf(kPassLightForwardBase, 8)};
    std::vector<RenderQueueEntry> queue;
    for (int32_t i = 0; i < 4; ++i) {
        scene.nodes[i].renderData.lightmapIndexWord = 0xFFFFFFFFu;
        scene.nodes[i].renderData.setLightmapIndexHalf(0, nodes[i].staticIndex);
        scene.nodes[i].renderData.setLightmapIndexHalf(1, nodes[i].realtimeIndex);
        scene.nodes[i].drawCallback = logLightmapDraw;
        queue.push_back(scene.entry(i, baked));
    }
    services = scene.services();
    // Replaces the pass application so that the decode vectors get logged. render() would undo
    // this, hence the direct call below.
    services.batcher = NodeDrawBatcher::Services{decodeLoggingApplyPass, fakeBuildLayout};
    renderForwardPath(in, queue.data(), static_cast<int32_t>(queue.size()), true, false, true, 0, services);
    EXPECT_EQ(block->referenceCount(), 1) << "the released pass gave its reference back";
    // Gives back the test's own reference, so the block must not be used from here on.
    // in.lightmaps still points to it and has to be reset before the next render.
    releaseResolvedSceneTextures(block);

    const Lines drawn = linesStartingWith("draw");
    ASSERT_EQ(drawn.size(), 8u);
    for (const auto& node : nodes)
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), node.drawn), 2) << node.drawn;
    const Lines decodes = linesStartingWith("decode");
    ASSERT_FALSE(decodes.empty());
    for (const std::string& decode : decodes) EXPECT_EQ(decode, "decode 2 3");

    // Without the scene's lightmaps nothing is bound.
    forwardLog().clear();
    // The device still holds the ids of the first render. The nodes keep their lightmap indices
    // and so still print their slots, which must read 0 if the second render binds nothing.
    for (const uint32_t slot : {kLightmapSlotStatic, kLightmapSlotRealtime})
        getCurrentGraphicsDevice()->builtinValues().textures[lightmapSlotTableEntry(slot)].textureId = 0;
    in.lightmaps = SceneLightmapSource{};
    render(queue);
    const Lines without = linesStartingWith("draw");
    for (const auto& node : nodes)
        EXPECT_EQ(std::count(without.begin(), without.end(), node.drawnWithout), 2) << node.drawnWithout;
}

bool logHarmonicDraw(const RenderNode*, int32_t index, const uint32_t*, int32_t) {
    const BuiltinValueBlock& builtins = getCurrentGraphicsDevice()->builtinValues();
    char text[64];
    std::snprintf(text, sizeof(text), "draw %d sh %.2f", index, double(builtins.vectors[kBuiltinVectorProbeRedA][0]));
    logLine(text);
    return true;
}

// Neighbouring objects with byte-equal set-ups share one; a set-up that
// differs only in its harmonics (which the light comparison leaves out) keeps
// its own, and every base draw applies its object's harmonics.
TEST_F(ForwardRenderPathTest, EqualSetUpsAreSharedAndEachDrawKeepsItsOwnHarmonics) {
    const int32_t sun = scene.addLight(kCasterLightSun, false);
    // Entry 1 equals its neighbour and shares its set-up. Entry 3 equals entries 0 and 1 too, but
    // it follows the differing entry 2 and must not take that one's offset.
    const float harmonics[4] = {0.5f, 0.5f, 0.25f, 0.5f};
    FakeShader base;
    base.passes = {passOf(kPassLightForwardBase, 1)};
    std::vector<RenderQueueEntry> queue;
    for (int32_t i = 0; i < 4; ++i) {
        scene.setups[i] = FakeLightSetup{sun, {}, harmonics[i], 1.0f};
        scene.nodes[i].drawCallback = logHarmonicDraw;
        queue.push_back(scene.entry(i, base));
        queue.back().distanceKey = 1.0f;
    }
    ForwardRenderPass pass(kMemFrame);
    services = scene.services();
    pass.inputs = in;
    pass.services = &services;
    assignEntryRange(pass.entries, queue.data(), queue.data() + queue.size());
    prepareForwardEntries(pass);
    ASSERT_EQ(pass.lightOffsets.size(), 4);
    EXPECT_EQ(pass.lightOffsets[1], pass.lightOffsets[0]);
    EXPECT_NE(pass.lightOffsets[2], pass.lightOffsets[1]);
    EXPECT_NE(pass.lightOffsets[3], pass.lightOffsets[2]);

    render(queue);
    // Draw 2 has the same sun as draw 1, so the light comparison alone sees no change. Were the
    // harmonics skipped along with the lights, it would print 0.50.
    EXPECT_EQ(linesStartingWith("draw"),
              (Lines{"draw 0 sh 0.50", "draw 1 sh 0.50", "draw 2 sh 0.25", "draw 3 sh 0.50"}));
}

bool logDrawConstants(const RenderNode*, int32_t index, const uint32_t*, int32_t) {
    const BuiltinValueBlock& builtins = getCurrentGraphicsDevice()->builtinValues();
    char text[96];
    std::snprintf(text, sizeof(text), "draw %d lm %.2f fade %.2f sh %.2f", index,
                  double(builtins.vectors[kBuiltinVectorLightmapScaleOffset][0]),
                  double(builtins.vectors[kBuiltinVectorLodFade][0]),
                  double(builtins.vectors[kBuiltinVectorProbeRedA][0]));
    logLine(text);
    return true;
}

// The per-draw constants are handed only when they change, yet every draw
// sees its own: the lightmapped object's scale and offset give way to the
// default pair for the next object, a new fade replaces the last, and the
// additive draws of objects sharing one set-up see no harmonics after their
// base draws saw the set-up's.
TEST_F(ForwardRenderPathTest, EveryDrawSeesItsOwnLightmapPairFadeAndHarmonics) {
    const int32_t sun = scene.addLight(kCasterLightSun, false);
    const int32_t point = scene.addLight(kCasterLightPoint, false);
    // Nodes 0 and 1 have the same fade. The negative one of node 2 reaches the device's first
    // component as 0.25, without its sign.
    const float fades[3] = {0.5f, 0.5f, -0.25f};
    std::vector<RenderQueueEntry> queue;
    for (int32_t i = 0; i < 3; ++i) {
        scene.setups[i] = FakeLightSetup{sun, {point}, 0.5f, 1.0f};
        scene.nodes[i].drawCallback = logDrawConstants;
        scene.nodes[i].lodFade = fades[i];
        queue.push_back(scene.entry(i, lit));
        queue.back().distanceKey = 1.0f;
    }
    // Node 1 is lightmapped, so it sorts first.
    scene.nodes[1].renderData.setLightmapIndexHalf(0, 0);
    scene.nodes[1].renderData.lightmapScaleOffset = Vector4(2.0f, 2.0f, 0.5f, 0.5f);
    render(queue);
    // All base draws come first, in the order 1, 0, 2, then the additive ones in the same order.
    // Node 1's pair must therefore be handed over twice, since node 2 drew with the default 1.00
    // just before node 1's additive draw.
    EXPECT_EQ(linesStartingWith("draw"), (Lines{"draw 1 lm 2.00 fade 0.50 sh 0.50", "draw 0 lm 1.00 fade 0.50 sh 0.50",
                                                "draw 2 lm 1.00 fade 0.25 sh 0.50", "draw 1 lm 2.00 fade 0.50 sh 0.00",
                                                "draw 0 lm 1.00 fade 0.50 sh 0.00", "draw 2 lm 1.00 fade 0.25 sh 0.00"}));
}


// Fake probe-volume records and a reflection-probe selection that names the
// node it chose for.
int32_t gSelections = 0;
// The probes pointer is the third member of the test's ReflectionProbeContext. The copy keeps the
// blend factor 0.25 and takes a texture id from element 12 of the node's matrix, so nodes 1 and 2
// print 501 and 502.
void selectByNode(const void* probes, const RenderNode& node, ProbeBlendData& out) {
    ++gSelections;
    out.copy(*static_cast<const ProbeBlendData*>(probes));
    out.entries[0].textureId = 500 + static_cast<int32_t>(node.renderData.localToWorld.m[12]);
}

bool logProbeDraw(const RenderNode*, int32_t index, const uint32_t*, int32_t) {
    const BuiltinValueBlock& builtins = getCurrentGraphicsDevice()->builtinValues();
    char text[128];
    // A minimum below -1 is printed as -1, so a draw without a volume gives the same text whatever
    // lower number is stored. The blend factor is read from the fourth component of the probe
    // box's minimum.
    std::snprintf(text, sizeof(text), "draw %d volume %.0f min %.0f probe %d blend %.2f", index,
                  double(builtins.vectors[kBuiltinVectorProbeVolumeParams][0]),
                  std::max(-1.0, double(builtins.vectors[kBuiltinVectorProbeVolumeMin][0])),
                  static_cast<int>(builtins.textures[kBuiltinTextureReflectionCube0].textureId),
                  double(builtins.vectors[kBuiltinVectorReflectionProbeBoxMin][3]));
    logLine(text);
    return true;
}

TEST_F(ForwardRenderPathTest, EachDrawSamplesItsProbeVolumeAndReflectionBlend) {
    // The logged minimum is the centre less the extent along the first axis: 10 - 2 = 8 for record
    // 0 and 20 - 1 = 19 for record 1.
    ProbeVolumeRenderRecord volumes[2];
    volumes[0].samplingCentre = Vector3(10.0f, 0.0f, 0.0f);
    volumes[0].samplingExtents = Vector3(2.0f, 2.0f, 2.0f);
    volumes[1].samplingCentre = Vector3(20.0f, 0.0f, 0.0f);
    volumes[1].samplingExtents = Vector3(1.0f, 1.0f, 1.0f);
    ProbeBlendData defaultBlend;
    defaultBlend.clear();
    defaultBlend.entries[0].textureId = 7;
    defaultBlend.blendFactor = 1.0f;
    ProbeBlendData selected;
    selected.clear();
    selected.blendFactor = 0.25f;
    in.probeVolumesInUse = true;
    in.probeVolumes = volumes;
    in.probeVolumeCount = 2;
    // Nodes without the reflection flag take the default blend, texture 7 with factor 1.00; the
    // others go through selectByNode, which receives selected.
    in.reflectionProbes = ReflectionProbeContext{&defaultBlend, selectByNode, &selected};
    scene.resize(5);
    // Resizing may move the nodes, so pointer and count are taken again. Replacing in as a whole
    // would lose the probe settings made above.
    in.nodes = scene.nodes.data();
    in.nodeCount = 5;
    // Node: its volume (one past the records: 2), and whether it blends probes.
    const struct {
        // The values -1 and 2 lie just outside the two records on either side. Both nodes must
        // draw with volume 0 instead of reading beyond the array.
        int16_t volume;
        bool blends;
    } nodes[5] = {{0, false}, {0, true}, {1, true}, {-1, false}, {2, false}};
    FakeShader base;
    base.passes = {passOf(kPassLightForwardBase, 1)};
    std::vector<RenderQueueEntry> queue;
    for (int32_t i = 0; i < 5; ++i) {
        scene.nodes[i].probeVolumeIndex = nodes[i].volume;
        if (nodes[i].blends) scene.nodes[i].renderData.renderFlags |= 1u << kRenderFlagReflectionProbeShift;
        scene.nodes[i].drawCallback = logProbeDraw;
        queue.push_back(scene.entry(i, base));
        queue.back().distanceKey = 1.0f;
    }
    gSelections = 0;
    render(queue);
    const Lines expected = {
        "draw 0 volume 1 min 8 probe 7 blend 1.00",   "draw 1 volume 1 min 8 probe 501 blend 0.25",
        "draw 2 volume 1 min 19 probe 502 blend 0.25", "draw 3 volume 0 min -1 probe 7 blend 1.00",
        "draw 4 volume 0 min -1 probe 7 blend 1.00",
    };
    EXPECT_EQ(linesStartingWith("draw"), expected);
    EXPECT_EQ(gSelections, 2) << "only the blending nodes select";

    // Without volumes in use the nodes' indices are not read.
    forwardLog().clear();
    in.probeVolumesInUse = false;
    render(queue);
    // Node 0 has the valid index 0 and drew with volume 1 before, so a 0 here shows that the
    // switch wins over the index.
    EXPECT_EQ(linesStartingWith("draw").front(), "draw 0 volume 0 min -1 probe 7 blend 1.00");
}

}  // namespace
}  // namespace engine::test
