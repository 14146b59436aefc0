// The probe manager frame by frame: the request queue and the immediate
// list, stamps, pooled capture contexts and the tables, with fake capture,
// filter and copy hooks.

#include "lighting/probes/CubemapCaptureProbeManager.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/settings/QualitySettings.h"
#include "core/log/CallbackHub.h"
#include "gfx/textures/BuiltinTextures.h"
#include "lighting/probes/ProbeCaptureTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using ProbeManagerTest = ProbeFixture;

// Follows one time-sliced capture from request to finish. While a request is pending, a further
// one without force joins it and returns the same stamp.
TEST_F(ProbeManagerTest, TwoRequestsInOneFrameShareAStampAndOneCapture) {
    CubemapCaptureProbe* p = makeLiveProbe("probe", refreshByCall, sliceFacesTogether);
    EXPECT_TRUE(manager->queuedRequests().empty());
    const int32_t first = p->renderFaces(sliceFacesTogether, nullptr, false);
    // Advances the frame number by hand without running the manager, so the first request is still
    // pending when the second is made.
    ++frames.frame;
    const int32_t second = p->renderFaces(sliceFacesTogether, nullptr, false);
    EXPECT_EQ(first, second);
    EXPECT_EQ(manager->queuedRequests().size(), 3) << "faces, first level, remaining levels";
    EXPECT_FALSE(p->isFinishedRendering(first));
    // One queued request per frame: faces, filter, filter and store.
    runFrame();
    EXPECT_EQ(countCalls(ProbeHookCall::Faces, p), 1);
    // 63 is 0b111111, one bit for each of the six cube faces in a single request.
    EXPECT_EQ(probeHookCalls().back().faceMask, 63);
    runFrame();
    EXPECT_FALSE(p->isFinishedRendering(first));
    runFrame();
    EXPECT_TRUE(p->isFinishedRendering(first));
    // The capture counts as finished in the frame that ran its last step, not in the one that
    // rendered the faces.
    EXPECT_EQ(p->lastFinishedFrame(), frames.frame);
    EXPECT_FALSE(p->renderPending());
    EXPECT_EQ(countCalls(ProbeHookCall::Faces, p), 1);
    EXPECT_EQ(countCalls(ProbeHookCall::Filter), 2);
    EXPECT_EQ(countCalls(ProbeHookCall::Copy), 1);
    // The two filter steps: level 1 alone, then the rest with the final chain.
    std::vector<ProbeHookCall> filters;
    // Keeps the filter calls in the order they were made, because the checks below depend on which
    // came first.
    for (const ProbeHookCall& call : probeHookCalls())
        if (call.kind == ProbeHookCall::Filter) filters.push_back(call);
    EXPECT_EQ(filters[0].firstLevel, 1);
    EXPECT_EQ(filters[0].lastLevel, 1);
    EXPECT_FALSE(filters[0].final);
    EXPECT_EQ(filters[1].firstLevel, 2);
    EXPECT_TRUE(filters[1].final);
    // force queues again even while pending.
    p->renderFaces(sliceFacesTogether, nullptr, false);
    p->renderFaces(sliceFacesTogether, nullptr, true);
    // The call without force joins nothing and queues three steps, as the earlier capture is done.
    // The forced one adds three more although those are pending: 3 + 3 = 6.
    EXPECT_EQ(manager->queuedRequests().size(), 6);
}

// Rendering one face per frame takes six requests, and the two filter steps bring it to eight.
TEST_F(ProbeManagerTest, FaceByFaceTakesEightFramesAndAStopDropsTheRest) {
    CubemapCaptureProbe* p = makeLiveProbe("probe", refreshByCall, sliceFaceByFace);
    const int32_t stamp = p->renderFaces(sliceFaceByFace, nullptr, false);
    ASSERT_EQ(manager->queuedRequests().size(), 8);
    // Each request carries a single bit: 1, 2, 4, 8, 16 and 32 for faces 0 to 5.
    for (int32_t face = 0; face < 6; ++face) EXPECT_EQ(manager->queuedRequests()[face].faceMask, 1 << face);
    for (int32_t frame = 1; frame <= 8; ++frame) {
        SCOPED_TRACE(frame);
        // Checked before the frame runs, so the capture must still be unfinished after seven
        // frames and be done only after the eighth.
        EXPECT_FALSE(p->isFinishedRendering(stamp));
        runFrame();
    }
    EXPECT_TRUE(p->isFinishedRendering(stamp));
    EXPECT_EQ(countCalls(ProbeHookCall::Faces, p), 6);

    CubemapCaptureProbe* other = makeLiveProbe("other", refreshByCall, sliceFaceByFace);
    other->renderFaces(sliceFaceByFace, nullptr, false);
    p->renderFaces(sliceFaceByFace, nullptr, true);
    // The other probe was queued first, so these two frames render two of its faces and give it a
    // context. Of the 16 requests 14 remain: six of its own and eight of p.
    runFrame();
    runFrame();
    ASSERT_NE(other->renderContext(), nullptr);
    // Keeps the context's address before the stop, since the probe gives the context up when it is
    // disabled.
    ProbeRenderContext* held = other->renderContext();
    other->setEnabled(0);
    EXPECT_EQ(held->free, 1) << "the stopped probe's context goes back to the pool";
    ASSERT_EQ(manager->queuedRequests().size(), 8);
    for (const ProbeRenderRequest& request : manager->queuedRequests()) EXPECT_EQ(request.probe, p);
}

// An immediate capture repeats all its faces within one frame, once per bounce. With zero bounces
// the request is still taken off the list, but nothing is rendered and the stamp never becomes
// finished.
TEST_F(ProbeManagerTest, BouncesRepeatAnImmediateCaptureWithinTheFrame) {
    for (int32_t bounces : {0, 1, 3}) {
        SCOPED_TRACE(bounces);
        // The call log is shared between rows, so it is emptied before the next count.
        probeHookCalls().clear();
        fakeBounces() = bounces;
        CubemapCaptureProbe* p = makeLiveProbe("probe", refreshByCall, sliceNone);
        const int32_t stamp = p->renderFaces(sliceNone, nullptr, false);
        EXPECT_EQ(manager->immediateRequests().size(), 1);
        runFrame();
        EXPECT_TRUE(manager->immediateRequests().empty());
        EXPECT_EQ(countCalls(ProbeHookCall::Faces, p), bounces);
        EXPECT_EQ(p->isFinishedRendering(stamp), bounces > 0);
        // Stops the probe so that it takes no part in the rows that follow.
        p->setEnabled(0);
    }
}

TEST_F(ProbeManagerTest, WhileGlobalIlluminationIsNotReadyOnlyStartProbesWait) {
    fakeGiReady() = false;
    // A probe that refreshes on start makes its own request when it goes live, so the list holds
    // two entries after one explicit call.
    CubemapCaptureProbe* onStart = makeLiveProbe("start", refreshOnStart, sliceNone);
    CubemapCaptureProbe* byCall = makeLiveProbe("call", refreshByCall, sliceNone);
    byCall->renderFaces(sliceNone, nullptr, false);
    ASSERT_EQ(manager->immediateRequests().size(), 2);
    runFrame();
    EXPECT_EQ(countCalls(ProbeHookCall::Faces, byCall), 1);
    EXPECT_EQ(countCalls(ProbeHookCall::Faces, onStart), 0);
    // The waiting request stays in the list rather than being dropped, and it is served in the
    // first frame after global illumination is ready.
    ASSERT_EQ(manager->immediateRequests().size(), 1);
    fakeGiReady() = true;
    runFrame();
    EXPECT_EQ(countCalls(ProbeHookCall::Faces, onStart), 1);
}

// Turning realtime probes off pauses both lists without losing a request; work resumes where it
// stopped once the setting is back on.
TEST_F(ProbeManagerTest, AQualityLevelWithoutRealtimeProbesHoldsEveryRequest) {
    QualityLevelManager quality(kMemManagers, 0);
    quality.resetToDefaults();
    quality.setRealtimeCaptureProbesEnabled(false);
    // The slot receives the address of a local object, so it has to be cleared before the test
    // returns.
    setGlobalManager(kQualityLevelManagerSlot, &quality);
    CubemapCaptureProbe* p = makeLiveProbe("probe", refreshByCall, sliceFacesTogether);
    p->renderFaces(sliceFacesTogether, nullptr, false);
    // Force is needed because the sliced request above is still pending. Without slicing the
    // request goes to the immediate list, which leaves three in the queue and one here.
    p->renderFaces(sliceNone, nullptr, true);
    runFrame();
    runFrame();
    EXPECT_TRUE(probeHookCalls().empty());
    EXPECT_EQ(manager->queuedRequests().size(), 3);
    EXPECT_EQ(manager->immediateRequests().size(), 1);
    quality.setRealtimeCaptureProbesEnabled(true);
    runFrame();
    EXPECT_EQ(countCalls(ProbeHookCall::Faces, p), 2) << "the immediate capture and the front of the queue";
    // Takes the local manager out of the global slot before it is destroyed, or the slot would be
    // left dangling.
    setGlobalManager(kQualityLevelManagerSlot, nullptr);
}

TEST_F(ProbeManagerTest, EachFrameProbesRequestEveryFrameAndAnUnregisteredProbeOnlyWarns) {
    CubemapCaptureProbe* sliced = makeLiveProbe("sliced", refreshEachFrame, sliceFacesTogether);
    CubemapCaptureProbe* whole = makeLiveProbe("whole", refreshEachFrame, sliceNone);
    // Six frames hold two full runs of the three-step sliced capture, which with the immediate one
    // at the start makes three face calls.
    for (int32_t frame = 0; frame < 6; ++frame) runFrame();
    EXPECT_EQ(countCalls(ProbeHookCall::Faces, whole), 6) << "captured every frame";
    EXPECT_EQ(countCalls(ProbeHookCall::Faces, sliced), 3)
        << "the immediate capture of its start, then a new capture every third frame";

    // makeProbe leaves out finishSetup, so the manager does not know this probe yet.
    CubemapCaptureProbe* idle = makeProbe("idle");
    ReportCapture capture;
    idle->renderFaces(sliceFacesTogether, nullptr, false);
    EXPECT_TRUE(capture.contains("idle"));
    // Requests of the other, running probes may still be in the queue, so the test looks for this
    // probe's entries and not for an empty queue.
    for (const ProbeRenderRequest& request : manager->queuedRequests()) EXPECT_NE(request.probe, idle);
    // Nothing was queued, so nothing is pending: once it runs, its first
    // request without force is taken.
    EXPECT_FALSE(idle->renderPending());
    // Registers the probe with the manager, after which the same call is accepted.
    idle->finishSetup(0);
    const int32_t stamp = idle->renderFaces(sliceFacesTogether, nullptr, false);
    EXPECT_EQ(manager->queuedRequests().back().probe, idle);
    EXPECT_FALSE(idle->isFinishedRendering(stamp));
}

TEST_F(ProbeManagerTest, CaptureTargetsAreClampedIntoTheSupportedSizes) {
    struct Row {
        int32_t resolution;
        int32_t want;
        bool warns;
    };
    // Sizes outside 16 to 2048 are moved to the nearer limit with a warning. The limits themselves
    // pass unchanged and without one.
    const Row rows[] = {{4096, 2048, true}, {8, 16, true}, {16, 16, false}, {2048, 2048, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.resolution);
        CubemapCaptureProbe* p = makeProbe("sized");
        p->setResolution(row.resolution);
        ReportCapture capture;
        RenderTargetTexture* texture = p->createRenderTarget(false);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getWidth(), row.want);
        EXPECT_EQ(texture->dimension(), kTextureDimensionCube);
        EXPECT_EQ(texture->getAuxFlags(), 61u);
        // Looks for the limit that would have been applied, so a warning must name the size the
        // target really gets.
        EXPECT_EQ(capture.contains(row.resolution > 2048 ? "2048" : "16"), row.warns);
    }
    // A caller's target gives the size.
    CubemapCaptureProbe* p = makeProbe("target");
    p->setResolution(4096);
    // Made by a probe with its resolution left alone, so its size differs from what clamping 4096
    // would give.
    RenderTargetTexture* small = makeProbe("other")->createRenderTarget(false);
    ReportCapture capture;
    // The probe is not running, so nothing is captured and a warning is given, yet the target is
    // remembered and decides the size below.
    p->renderFaces(sliceNone, small, false);
    EXPECT_TRUE(capture.contains("not running"));
    capture.clear();
    EXPECT_EQ(p->createRenderTarget(false)->getWidth(), small->getWidth());
    // No clamping warning appears although the resolution is 4096, because the remembered target's
    // size is used instead.
    EXPECT_EQ(capture.count(), 0u);
}

// A capture context belongs to one probe from its first faces to its store and then returns to a
// pool, where a probe with an equal key can take it.
TEST_F(ProbeManagerTest, EqualProbesShareAPooledContextInTurnAndASceneChangeDestroysFreeOnes) {
    CubemapCaptureProbe* a = makeLiveProbe("a", refreshByCall, sliceFacesTogether);
    CubemapCaptureProbe* b = makeLiveProbe("b", refreshByCall, sliceFacesTogether);
    CubemapCaptureProbe* other = makeLiveProbe("other", refreshByCall, sliceFacesTogether);
    // A different resolution gives a different key, so this probe cannot reuse the context left by
    // the other two.
    other->setResolution(64);
    a->renderFaces(sliceFacesTogether, nullptr, false);
    b->renderFaces(sliceFacesTogether, nullptr, false);
    // Three steps for each of the two probes. The queue finishes a before it starts b, which is
    // why one context is enough.
    for (int32_t frame = 0; frame < 6; ++frame) runFrame();
    EXPECT_EQ(manager->renderContexts().size(), 1) << "b took a's context after a's store";
    other->renderFaces(sliceFacesTogether, nullptr, false);
    // Runs the faces alone, so this probe still holds its context when the scene changes.
    runFrame();
    ASSERT_EQ(manager->renderContexts().size(), 2);
    EXPECT_NE(manager->renderContexts()[0]->key[0], manager->renderContexts()[1]->key[0]);
    // The id is kept instead of the pointer because the texture is about to be destroyed;
    // resolving the id then gives null.
    const InstanceId freeTexture = manager->renderContexts()[0]->captureTexture->getInstanceId();
    // Fires the scene change that makes the manager discard its free contexts. One in use must
    // survive it, or the running capture would lose its target.
    getCallbackHub().sceneEvents().invokeAll<SceneEntry*, SceneEntry*>(nullptr, nullptr);
    ASSERT_EQ(manager->renderContexts().size(), 1) << "the held context stays";
    EXPECT_EQ(manager->renderContexts()[0], other->renderContext());
    EXPECT_EQ(resolveInstanceId(freeTexture), nullptr);
}

TEST_F(ProbeManagerTest, TablesFollowTheRegisteredListWithBlackStandIns) {
    // The tables are filled by the frame update, not when the manager is created.
    EXPECT_TRUE(manager->tables().cubeBounds.empty());
    runFrame();
    const ProbeBlendData& fallback = manager->tables().defaultBlendData;
    for (const ProbeBlendEntry& entry : fallback.entries) {
        // An infinite box contains any position, so the fallback applies everywhere in the scene.
        EXPECT_TRUE(std::isinf(entry.boxExtents[0]) && std::isinf(entry.boxExtents[1]) &&
                    std::isinf(entry.boxExtents[2]));
        EXPECT_EQ(entry.boxCentre[0], 0.0f);
        EXPECT_EQ(entry.textureId, getBuiltinBlackCubemapId());
        EXPECT_EQ(entry.boxProjection, 0.0f);
    }
    EXPECT_EQ(fallback.blendFactor, 0.0f);

    CubemapCaptureProbe* cube = makeProbe("cube", {1, 2, 3});
    // The box has size 2 and an offset of 1 in y. From the position (1, 2, 3) this gives a centre
    // y of 2 + 1 = 3 and half extents of 1.
    cube->setBox(Vector3(2, 2, 2), Vector3(0, 1, 0));
    cube->setBoxProjection(true);
    cube->setImportance(4);
    cube->finishSetup(0);
    CubemapCaptureProbe* card = makeProbe("card", {0, 5, 0});
    card->setType(probeTypeCard);
    card->finishSetup(0);
    CubemapCaptureProbe* second = makeProbe("second");
    second->finishSetup(0);
    runFrame();
    const ProbeTables& t = manager->tables();
    ASSERT_EQ(t.cubeBounds.size(), 2);
    ASSERT_EQ(t.cardFrames.size(), 1);
    // Slots are counted separately for cubes and cards. The second cube gets slot 1 although a
    // card was registered between them, and the card has slot 0 of its own table.
    EXPECT_EQ(cube->tableSlot(), 0);
    EXPECT_EQ(second->tableSlot(), 1);
    EXPECT_EQ(card->tableSlot(), 0);
    EXPECT_EQ(t.cubeBounds[0].centre[1], 3.0f);
    EXPECT_EQ(t.cubeBounds[0].extents[0], 1.0f);
    EXPECT_EQ(t.cubeParams[0].position[1], 2.0f) << "the position without the offset";
    EXPECT_EQ(t.cubeParams[0].boxProjection, 1.0f);
    EXPECT_EQ(t.cubeParams[0].importance, 4);
    EXPECT_EQ(t.cubeParams[0].textureId, getBuiltinBlackCubemapId());
    // With no capture yet both kinds fall back to black, but a card takes the plain texture and a
    // cube the cubemap.
    EXPECT_EQ(t.cardParams[0].textureId, getBuiltinBlackTextureId());
    EXPECT_EQ(t.cardFrames[0].position[1], 5.0f);
    EXPECT_EQ(t.cardFrames[0].zAxis[2], 1.0f);

    // Removal moves the last probe into the gap; the next rebuild follows.
    cube->setEnabled(0);
    // The slot is cleared as soon as the probe stops, before the tables are rebuilt, so it cannot
    // point at an entry that is about to belong to another probe.
    EXPECT_EQ(cube->tableSlot(), -1);
    runFrame();
    // The remaining cube moves from slot 1 to slot 0, so a slot must not be kept across frames.
    EXPECT_EQ(second->tableSlot(), 0);
    EXPECT_EQ(manager->tables().cubeBounds.size(), 1);

    ProbeTables copy;
    // The copy must take over the fallback blend data along with the arrays, which the infinite
    // extent below confirms.
    copy.assign(manager->tables());
    EXPECT_EQ(copy.cubeBounds.size(), 1);
    EXPECT_EQ(copy.cardParams.size(), 1);
    EXPECT_TRUE(std::isinf(copy.defaultBlendData.entries[1].boxExtents[2]));
}

}  // namespace
}  // namespace engine::test
