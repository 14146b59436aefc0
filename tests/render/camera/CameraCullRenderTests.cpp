// The camera's cull and render entries: their guards, the parameters the cull
// fills, the flags of the frame's requests and the render's order of steps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RendererRegistry.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "lighting/lights/LightComponent.h"
#include "lighting/lights/LightConstants.h"
#include "render/DrawnObject.h"
#include "render/commands/CameraEventCommandLists.h"
#include "render/commands/RenderCommandList.h"
#include "render/camera/CameraFrameTestHelpers.h"
#include "render/culling/CameraRenderState.h"
#include "render/culling/CullingResults.h"
#include "render/paths/CameraRenderContext.h"
#include "render/paths/CameraRenderPaths.h"
#include "render/paths/RenderPathData.h"

namespace engine::test {
namespace {

using Names = std::vector<std::string>;

class CameraCullRenderTest : public CameraFrameFixture {
protected:
    // The results go first because their render state points at a camera made by the fixture. A
    // test may have released them already, or may never have called init, so release has to bear
    // both.
    void TearDown() override {
        results.release();
        CameraFrameFixture::TearDown();
    }
    // A reset directional light on an active entity of its own; not yet set up.
    LightComponent* makeSun() {
        TransformComponent* at = node("sun");
        build(at);
        auto* sun = make<LightComponent>(*LightComponent::staticDescriptor());
        sun->resetToDefaults();
        // The component is added without further steps, so the entity's interest bits are
        // refreshed by hand right after it.
        at->getEntity()->addComponentRaw(sun);
        at->getEntity()->refreshInterestBits();
        sun->setLightType(kLightDirectional);
        return sun;
    }
    // The sun running, casting hard shadows.
    LightComponent* makeShadowedSun() {
        LightComponent* sun = makeSun();
        sun->setShadowType(1);
        sun->finishSetup(0);
        return sun;
    }
    // Compares whole lines, so "pre-cull cam" matches only that exact text. The log keeps earlier
    // entries until a test clears it, so a true answer may stem from any cull or render so far.
    bool logged(const std::string& line) const {
        const auto& m = frameLog().messages;
        return std::find(m.begin(), m.end(), line) != m.end();
    }
    // Shared by the culls and renders of one test. The tests call init before the first cull and
    // again after each release.
    CullingResults results;
};

TEST_F(CameraCullRenderTest, ACullReEnteredFromAPreCullHandlerReportsAndTheOuterCullCompletes) {
    CameraComponent* camera = makeRunningCamera("cam");
    results.init();
    int inner = 0;
    frameLog().onPreCull = [&](CameraComponent* c) {
        // Ends the recursion at one level: the outer cull runs the handler with 0 and nests.
        // Should the nested cull wrongly send its message too, the handler sees 1 and returns, so
        // the test fails instead of recursing without end.
        if (inner++ > 0) return;
        // The nested cull gets results of its own, so that its culled flag speaks for it alone and
        // the outer results are not disturbed.
        CullingResults nested;
        nested.init();
        c->cullForFrame(nested, 0);
        EXPECT_EQ(nested.culled, 0) << "the nested cull did nothing";
        nested.release();
    };
    ReportCapture capture;
    camera->cullForFrame(results, 0);
    // Exactly one error: the refused inner cull reports, the outer one does not. The next check
    // wants the camera's name in the report.
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_TRUE(capture.contains("cam"));
    EXPECT_EQ(results.culled, 1);
    // The flag that marks a cull in progress has to be down again, or each later cull of this
    // camera would count as re-entered.
    EXPECT_EQ(camera->isCulling, 0);
}

TEST_F(CameraCullRenderTest, AnInvalidFrustumOrAnInactiveCameraLeavesTheResultsUntouched) {
    CameraComponent* camera = makeRunningCamera("cam");
    results.init();
    ReportCapture capture;
    // A near plane beyond the far plane makes the frustum invalid whatever far distance the
    // fixture chose.
    camera->nearClip = camera->farClip + 1;
    camera->cullForFrame(results, 0);
    EXPECT_EQ(results.culled, 0);
    // This has to be checked before the next cull, which does send the message and would leave it
    // in the log.
    EXPECT_FALSE(logged("pre-cull cam")) << "no message before the frustum test";
    // The camera has to have a valid frustum again after this call, since the next cull must get
    // as far as its pre-cull message.
    camera->finishLoad();

    camera->deactivate(0);
    camera->cullForFrame(results, 0);
    // The order of the guards shows here: an invalid frustum stops the cull before the message, an
    // inactive camera only after it.
    EXPECT_TRUE(logged("pre-cull cam"));
    EXPECT_EQ(results.culled, 0) << "not running";
    camera->cullForFrame(results, kCameraCullEvenWhenInactive);
    EXPECT_EQ(results.culled, 1) << "flag 1 culls it anyway";
    // Both refusals are silent, unlike the re-entered cull, which reports an error.
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(CameraCullRenderTest, TheFramesCullWantsShadowsAndBuildsTheRenderState) {
    CameraComponent* camera = makeRunningCamera("cam");
    results.init();
    camera->cullForFrame(results, 0);
    // The test adds no light, so the 1 is a wish that the frame's cull states itself and not a
    // finding about the scene.
    EXPECT_EQ(results.parameters.shadowsWanted, 1);
    EXPECT_NE(results.renderState, nullptr);
    EXPECT_EQ(results.parameters.cameraKind, camera->cameraKind);
    EXPECT_EQ(results.parameters.planeCount, 6);
}

// Results culled again without a release in between, and results used for
// one cull after another: each cull's render state and detail-level sets are
// its own, made of the camera as that cull saw it.
TEST_F(CameraCullRenderTest, ResultsCulledAgainHoldTheStateOfTheLatestCull) {
    CameraComponent* camera = makeRunningCamera("cam");
    results.init();
    // The two masks, 0x0f and 0xf0, share no bit, so a state left over from the first cull cannot
    // pass for the second.
    camera->cullingMask = 0x0fu;
    camera->cullForFrame(results, 0);
    ASSERT_NE(results.renderState, nullptr);
    EXPECT_EQ(results.renderState->cullingMask, 0x0fu);
    // Only the address is kept, to show further down that the second cull reuses the same state
    // object.
    const CameraRenderState* first = results.renderState;

    camera->cullingMask = 0xf0u;
    camera->getEntity()->getTransform()->setLocalPosition(Vector3(3, 0, -4));
    camera->cullForFrame(results, 0);
    ASSERT_NE(results.renderState, nullptr);
    EXPECT_EQ(results.renderState->cullingMask, 0xf0u);
    EXPECT_EQ(results.renderState->position.x, 3.0f);
    // The state points back into the results that hold it, so it has to name these very parameters
    // after each cull.
    EXPECT_EQ(results.renderState->cullingParameters, &results.parameters);
    EXPECT_EQ(results.renderState, first) << "the second cull's state replaces the first in place";
    ASSERT_NE(results.parameters.detailLevels, nullptr);
    // The parameters hold a bare pointer and a count into the results' array. A cull that refills
    // the array may move it, so both have to be set anew each time.
    EXPECT_EQ(results.parameters.detailLevels->sets, results.detailLevelSets.data());
    EXPECT_EQ(results.parameters.detailLevels->setCount, results.detailLevelSets.size());
    // Release drops the state and empties the sets, so pointers taken from the results before this
    // call must not be used afterwards.
    results.release();
    EXPECT_EQ(results.renderState, nullptr);
    EXPECT_EQ(results.detailLevelSets.size(), 0);

    results.init();
    // The same results now serve a cull through a different entry. The camera has not moved since
    // the second cull, so its z is still -4.
    camera->cullWithReplacement(nullptr, "", results);
    ASSERT_NE(results.renderState, nullptr);
    EXPECT_EQ(results.renderState->position.z, -4.0f);
    EXPECT_EQ(results.parameters.detailLevels->sets, results.detailLevelSets.data());
}

// The shadow-caster part of the render state (plane sets, culling matrices)
// is filled only when a shadow-casting light asks for it, and then equals the
// full snapshot.
TEST_F(CameraCullRenderTest, TheRenderStatesCasterPartIsFilledOnlyForAShadowCastingLight) {
    CameraComponent* camera = makeRunningCamera("cam");
    camera->getEntity()->getTransform()->setLocalPosition(Vector3(1, 2, 9));
    results.init();
    camera->cullForFrame(results, 0);
    ASSERT_NE(results.renderState, nullptr);
    EXPECT_EQ(results.renderState->casterPartFilled, 0) << "no lights";
    // Fields outside the caster part, such as the camera pointer, are filled even when no light
    // asks for shadows.
    EXPECT_EQ(results.renderState->camera, camera);
    results.release();

    LightComponent* sun = makeSun();
    // One light serves both turns: it starts running without shadows, then gets shadow type 1
    // while it runs. The second cull has to notice the change without another setup.
    for (const int32_t shadowType : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "shadow type " << shadowType);
        sun->setShadowType(shadowType);
        if (!sun->running()) sun->finishSetup(0);
        results.init();
        camera->cullForFrame(results, 0);
        ASSERT_NE(results.renderState, nullptr);
        EXPECT_EQ(results.renderState->casterPartFilled, shadowType != 0 ? 1 : 0);
        // There is one record per shadow-casting light, so the sun adds none with type 0 and one
        // with type 1.
        EXPECT_EQ(results.casterRecords.size(), shadowType != 0 ? 1 : 0);
        if (shadowType != 0) {
            CameraRenderState full;
            // The reference is filled straight from the same camera and parameters. Nothing has
            // moved since the cull, so the two must agree to the last bit and the checks use exact
            // equality.
            fillCameraRenderState(*camera, ReplacementPair{}, results.parameters, full);
            const CameraRenderState& lazy = *results.renderState;
            EXPECT_EQ(lazy.wholePixelHeight, full.wholePixelHeight);
            EXPECT_EQ(lazy.shadowBaseDistance, full.shadowBaseDistance);
            for (int32_t p = 0; p < 6; ++p) {
                EXPECT_EQ(lazy.shadowPlanes[p].distance, full.shadowPlanes[p].distance) << p;
                EXPECT_EQ(lazy.farClipPlanes[p].distance, full.farClipPlanes[p].distance) << p;
            }
            for (int32_t i = 0; i < 16; ++i) {
                EXPECT_EQ(lazy.cullingViewProjection.m[i], full.cullingViewProjection.m[i]) << i;
                EXPECT_EQ(lazy.inverseCullingViewProjection.m[i], full.inverseCullingViewProjection.m[i]) << i;
                EXPECT_EQ(lazy.projection.m[i], full.projection.m[i]) << i;
            }
        }
        results.release();
    }
}

TEST_F(CameraCullRenderTest, LayerDistancesAreRadialCopiesOrPlanarDistancesFromTheBase) {
    CameraComponent* camera = makeRunningCamera("cam");
    camera->getEntity()->getTransform()->setLocalPosition(Vector3(1, 2, 9));
    camera->farClip = 500;
    // Layer 3 alone gets a distance of its own; layer 0 keeps its 0 and shows what an unset layer
    // turns into in each mode.
    camera->layerFarDistances[3] = 40;
    CullingParameters parameters;
    camera->layerFarDistancesRadial = 1;
    camera->fillCullingParameters(parameters);
    EXPECT_EQ(parameters.layerDistanceMode, kLayerDistanceRadial);
    EXPECT_FLOAT_EQ(parameters.layerCullDistances[3], 40);
    EXPECT_FLOAT_EQ(parameters.layerCullDistances[0], 0) << "0 stays 0 from the camera";

    // The same parameters are filled again, so the planar mode and distances have to overwrite the
    // radial ones.
    camera->layerFarDistancesRadial = 0;
    camera->fillCullingParameters(parameters);
    const Vector4 axis = camera->getCameraToWorldMatrix().getColumn(2);
    const Vector3 forward = normalizeSafe(Vector3(axis.x, axis.y, axis.z));
    // The base is the offset that the camera's position adds to a distance measured along the view
    // axis. It is worked out here from the position and the matrix, apart from the code under
    // test.
    const float base = -dot(Vector3(1, 2, 9), forward);
    EXPECT_EQ(parameters.layerDistanceMode, kLayerDistancePlanes);
    // In planar mode an unset layer takes the far clip distance, so layer 0 ends at the same 500 +
    // base as the far plane. Layer 3 ends at 40 + base, which is 460 nearer whatever the base is.
    EXPECT_NEAR(parameters.layerCullDistances[0], 500 + base, 1e-3f);
    EXPECT_NEAR(parameters.layerCullDistances[3], 40 + base, 1e-3f);
    EXPECT_NEAR(parameters.planes[kCullingFarPlane].distance, 500 + base, 1e-3f);
}

// The planes, their blocks and the layer distances as a camera that never
// culled before would fill them.
struct FreshCullingPlanes {
    Plane planes[6] = {};
    PlaneBlock blocks[kCullingPlaneBlocks] = {};
    float layerDistances[kCullingLayerCount] = {};
    // The starting mode stands for no layer distances; the filling below always replaces it with
    // the radial or the planar mode.
    int32_t mode = kLayerDistanceNone;
};

// Works the expected values out from the camera's present inputs into local arrays, bypassing
// fillCullingParameters and so whatever the camera keeps between culls.
FreshCullingPlanes freshCullingPlanes(CameraComponent& camera) {
    FreshCullingPlanes fresh;
    // computeCullingPlanes writes the six planes and returns the base that the planar layer
    // distances need, so it has to run before the loop.
    const float base = camera.computeCullingPlanes(fresh.planes, camera.getCullingMatrix(), camera.farClip, false);
    planesToBlocks(fresh.planes, 6, fresh.blocks);
    for (int32_t i = 0; i < kCullingLayerCount; ++i) {
        const float own = camera.layerFarDistances[i];
        // Radial distances are copied as they are, zeros too. Planar ones replace 0 by the far
        // clip and add the base: with a far clip of 500 and 40 on layer 5, layer 5 gives 40 + base
        // and an unset layer 500 + base.
        fresh.layerDistances[i] = camera.layerFarDistancesRadial ? own : (own != 0.0f ? own : camera.farClip) + base;
    }
    fresh.mode = camera.layerFarDistancesRadial ? kLayerDistanceRadial : kLayerDistancePlanes;
    return fresh;
}

// A camera keeps its planes from one cull to the next while nothing they are
// made of changes; each input changed between two culls must show.
TEST_F(CameraCullRenderTest, EveryInputOfTheCullingPlanesChangedBetweenTwoCullsReachesTheParameters) {
    struct Change {
        const char* what;
        // A plain function pointer is enough, as the table's lambdas capture nothing and work only
        // on the camera they are given.
        void (*apply)(CameraComponent&);
    };
    const Change changes[] = {
        {"position", [](CameraComponent& c) { c.getEntity()->getTransform()->setLocalPosition(Vector3(4, -2, 7)); }},
        {"rotation",
         [](CameraComponent& c) {
             c.getEntity()->getTransform()->setLocalRotation(axisAngleToQuaternion(Vector3(0, 1, 0), 0.7f));
         }},
        {"far clip", [](CameraComponent& c) { c.farClip = 321.0f; }},
        {"near clip", [](CameraComponent& c) { c.nearClip = 2.5f; }},
        {"field of view", [](CameraComponent& c) { c.setFieldOfView(35.0f); }},
        {"orthographic", [](CameraComponent& c) { c.setOrthographic(true); }},
        {"culling matrix",
         [](CameraComponent& c) {
             // Starting from the camera's present matrix and nudging one translation element keeps
             // the frustum usable while making it differ from the one already kept.
             Matrix4x4 m = c.getWorldToClipMatrix();
             m.m[12] += 0.5f;
             c.setCullingMatrix(m);
         }},
        {"own view matrix",
         [](CameraComponent& c) {
             Matrix4x4 view = c.getWorldToCameraMatrix();
             // Element 14 is the z translation, so the view shifts by 3 along its own depth axis
             // while the camera's transform stays where it was.
             view.m[14] -= 3.0f;
             c.setWorldToCameraMatrix(view);
         }},
        {"layer distance", [](CameraComponent& c) { c.layerFarDistances[5] = 60.0f; }},
        {"radial layers", [](CameraComponent& c) { c.layerFarDistancesRadial = 1; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // Each row gets a new camera, since a matrix or mode set by one row would otherwise still
        // be in force in the next.
        CameraComponent* camera = makeRunningCamera(change.what);
        camera->getEntity()->getTransform()->setLocalPosition(Vector3(1, 2, 9));
        camera->farClip = 500.0f;
        camera->layerFarDistances[5] = 40.0f;
        CullingParameters parameters;
        // The first fill gives the camera something to keep. Without it the second fill would
        // compute everything anyway and a missed change would go unnoticed.
        camera->fillCullingParameters(parameters);
        // A copy is needed because the second fill writes into the same parameters.
        const CullingParameters before = parameters;
        change.apply(*camera);
        camera->fillCullingParameters(parameters);
        const FreshCullingPlanes fresh = freshCullingPlanes(*camera);
        EXPECT_EQ(parameters.planeCount, 6);
        for (int32_t p = 0; p < 6; ++p) {
            // Exact comparison is intended: kept or computed anew, the planes come from the same
            // inputs through the same steps, so a tolerance would only hide a stale plane.
            EXPECT_EQ(parameters.planes[p].normal.x, fresh.planes[p].normal.x) << p;
            EXPECT_EQ(parameters.planes[p].normal.y, fresh.planes[p].normal.y) << p;
            EXPECT_EQ(parameters.planes[p].normal.z, fresh.planes[p].normal.z) << p;
            EXPECT_EQ(parameters.planes[p].distance, fresh.planes[p].distance) << p;
        }
        // The blocks hold the same planes in another layout, filled separately, so they could be
        // stale even when the planes above are right.
        EXPECT_EQ(std::memcmp(parameters.planeBlocks, fresh.blocks, sizeof(fresh.blocks)), 0) << "plane blocks";
        for (int32_t i = 0; i < kCullingLayerCount; ++i) EXPECT_EQ(parameters.layerCullDistances[i], fresh.layerDistances[i]) << i;
        EXPECT_EQ(parameters.layerDistanceMode, fresh.mode);
        // Guards the table itself: a row whose change had no effect would match the fresh planes
        // even if the camera ignored it. Rows such as "layer distance" show only in the second
        // comparison.
        const bool changed =
            std::memcmp(before.planes, parameters.planes, sizeof(parameters.planes)) != 0 ||
            std::memcmp(before.layerCullDistances, parameters.layerCullDistances, sizeof(parameters.layerCullDistances)) != 0;
        EXPECT_TRUE(changed) << "the change moves a plane or a layer distance";
    }
}

// What the shadow pass does with each shadow-casting light's lists: events 0
// and 1 prepared, then executed (the map drawn between them).
int32_t gTargetsInUseDuringShadowPass = 0;
void runShadowLightEvents(RenderPathData*, int32_t, CullingResults& results, IntermediateTargetCache*, int32_t) {
    ShaderPassContext& context = *getShaderPassContext();
    for (const LightCasterRecord& record : results.casterRecords) {
        // A record names its light by index into the lights of the same results, so this works
        // only while those results are held.
        CameraEventCommandLists* events = results.lights.lights[record.lightIndex].light->eventCommandLists;
        // Each light gets a queue of its own, shared by the preparing and the executing of both
        // its events.
        RenderItemQueue queue(kMemRenderRecords);
        events->prepareEvent(0, context, queue);
        events->prepareEvent(1, context, queue);
        events->executeEvent(0, context, queue);
        events->executeEvent(1, context, queue);
    }
    // Counted before returning to the camera's render, while the temporaries taken by the lists
    // are still out.
    gTargetsInUseDuringShadowPass = getTemporaryRenderTargetPool()->inUseCount();
}

// A shadowed sun whose lists take a temporary target before its shadow map:
// the camera's render gives it back, frame after frame.
TEST_F(CameraCullRenderTest, AVisibleLightsListsGiveTheirTemporariesBackAtTheEndOfEachRender) {
    // The command list needs the property names, the shader pass context and the target pool, so
    // they are made before it and destroyed in the reverse order at the end.
    createPropertyNameRegistry();
    createShaderPassContext();
    createRenderTargetPool();
    TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
    CameraComponent* camera = makeRunningCamera("cam");
    LightComponent* sun = makeShadowedSun();
    CameraEventCommandLists* events = sun->sharedDataPointer()->eventCommandLists;
    ASSERT_NE(events, nullptr);
    RenderCommandList* list = RenderCommandList::create(kMemScriptCommandLists);
    // The list takes an 8 by 8 target and holds no command that releases it, so only the end of
    // the camera's render can give it back.
    list->getTemporaryRenderTexture(propertyIdOf("_BeforeShadows"), 8, 8, 0, 0, 0, 0, 1);
    events->add(0, list);
    // The light's event lists keep their own reference from add, so the list lives on for all five
    // frames after the test drops its own.
    list->releaseReference();
    const RenderCameraFunction previous = setRenderCameraFunction(&runShadowLightEvents);

    const int32_t before = pool->inUseCount();
    for (int32_t frame = 0; frame < 5; ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        // Reset each frame so that a render which never reaches the shadow function fails: before
        // + 1 is at least 1, and a count from the previous frame would hide the miss.
        gTargetsInUseDuringShadowPass = 0;
        results.init();
        camera->cullForFrame(results, 0);
        ASSERT_EQ(results.casterRecords.size(), 1);
        camera->renderForFrame(results, nullptr, kCameraRenderSetTarget);
        EXPECT_EQ(gTargetsInUseDuringShadowPass, before + 1) << "the list took its temporary";
        // A leak of one target per frame would show here in the first frame; the later ones show
        // that the count also holds when the same list runs again.
        EXPECT_EQ(pool->inUseCount(), before);
        results.release();
    }
    // The render function is shared by all cameras, so the previous one is put back for the tests
    // that follow.
    setRenderCameraFunction(previous);
    releaseAllRenderTargets();
    destroyRenderTargetPool();
    destroyShaderPassContext();
    destroyPropertyNameRegistry();
}

TEST_F(CameraCullRenderTest, RenderDrawsOnlyCulledResultsAndBeginsADeviceFrameWhenNoneIsOpen) {
    CameraComponent* camera = makeRunningCamera("cam");
    results.init();
    // The results are initialised but not yet culled; the render returns without drawing and
    // without needing a cull first.
    camera->renderForFrame(results, nullptr, kCameraRenderSetTarget);
    EXPECT_EQ(drawn(), Names{}) << "not culled";
    camera->cullForFrame(results, 0);
    // Makes sure the open frame found below was begun by the second render and not left by the
    // refused one.
    ASSERT_FALSE(device->insideFrame());
    camera->renderForFrame(results, nullptr, kCameraRenderSetTarget);
    EXPECT_EQ(drawn(), (Names{"cam"}));
    // The render leaves the device frame it began open, and the camera stays the current one after
    // it has finished.
    EXPECT_TRUE(device->insideFrame());
    EXPECT_EQ(getCameraManager()->getCurrentCamera(), camera);
    EXPECT_EQ(camera->isRendering(), false);
    EXPECT_TRUE(logged("pre-render cam"));
    EXPECT_TRUE(logged("post-render cam"));
}

TEST_F(CameraCullRenderTest, ARenderReEnteredFromItsPreRenderHandlerWarnsAndDrawsOnce) {
    CameraComponent* camera = makeRunningCamera("cam");
    results.init();
    camera->cullForFrame(results, 0);
    // The handler renders again each time it runs. The inner render therefore has to stop before
    // it sends its own pre-render message, or the two would call each other without end.
    frameLog().onPreRender = [&](CameraComponent* c) { c->renderForFrame(results, nullptr, kCameraRenderSetTarget); };
    ReportCapture capture;
    camera->renderForFrame(results, nullptr, kCameraRenderSetTarget);
    EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 1u);
    // One name and not two: the inner render draws nothing and the outer one carries on after its
    // handler returns.
    EXPECT_EQ(drawn(), (Names{"cam"}));
}

TEST_F(CameraCullRenderTest, AFrustumItsHandlersMadeInvalidWarnsAndALaterValidFrameRenders) {
    CameraComponent* camera = makeRunningCamera("cam");
    results.init();
    camera->cullForFrame(results, 0);
    const float far = camera->farClip;
    // The cull has already succeeded with a valid frustum; only the handler breaks it. The render
    // therefore has to test the frustum again after its handlers have run.
    frameLog().onPreRender = [&](CameraComponent* c) { c->nearClip = far + 10; };
    ReportCapture capture;
    camera->renderForFrame(results, nullptr, kCameraRenderSetTarget);
    EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 1u);
    EXPECT_TRUE(capture.contains("cam"));
    EXPECT_EQ(drawn(), Names{});
    // The early exit also has to clear the rendering state, or the valid frame below would be
    // refused as re-entered.
    EXPECT_FALSE(camera->isRendering());

    // Without this the handler would push the near plane out again and the second frame would fail
    // like the first.
    frameLog().onPreRender = nullptr;
    camera->nearClip = 0.3f;
    results.release();
    results.init();
    camera->cullForFrame(results, 0);
    camera->renderForFrame(results, nullptr, kCameraRenderSetTarget);
    // A single name in the list shows that the second frame drew and the first added nothing.
    EXPECT_EQ(drawn(), (Names{"cam"}));
}

TEST_F(CameraCullRenderTest, NoCallbacksSkipsTheMessagesAndThePostRenderCallbacks) {
    CameraComponent* camera = makeRunningCamera("cam");
    // Static, because the callback is a function without captures; it is set to 0 separately so
    // that a repeated run of the test starts afresh.
    static int callbacks;
    callbacks = 0;
    camera->addPostRenderCallback([](CameraComponent*, void*) { ++callbacks; }, nullptr);
    // The quiet render comes first because the counter is not reset between turns: it has to be 0
    // after the first and 1 after the second.
    for (uint32_t flags : {kCameraRenderSetTarget | kCameraRenderNoCallbacks, kCameraRenderSetTarget}) {
        SCOPED_TRACE(flags);
        // The log is emptied each turn so that a message from one render cannot answer for the
        // other. The list of drawn cameras is left to grow and is checked after the loop.
        frameLog().messages.clear();
        results.release();
        results.init();
        camera->cullForFrame(results, 0);
        camera->renderForFrame(results, nullptr, flags);
        const bool quiet = (flags & kCameraRenderNoCallbacks) != 0;
        EXPECT_EQ(logged("pre-render cam"), !quiet);
        EXPECT_EQ(logged("post-render cam"), !quiet);
        EXPECT_EQ(callbacks, quiet ? 0 : 1);
    }
    EXPECT_EQ(drawn(), (Names{"cam", "cam"})) << "both draw";
}

// The object flags carry 0x40 while the pre-render handlers run; a value that
// had it already keeps it (an addition would carry it out of the 7-bit field).
TEST_F(CameraCullRenderTest, TheRenderingObjectFlagIsSetWhileHandlersRunAndTheOldValueKept) {
    struct Row {
        uint32_t before;
        uint32_t during;
        uint32_t after;
    };
    // The flag is ORed in and the old value put back: 0x05 becomes 0x45 and returns to 0x05. With
    // 0x41, adding 0x40 would give 0x81, which needs an eighth bit, and clearing the flag
    // afterwards would leave 0x01 instead of 0x41.
    const Row rows[] = {{0x00, 0x40, 0x00}, {0x05, 0x45, 0x05}, {0x40, 0x40, 0x40}, {0x41, 0x41, 0x41},
                        {0x7f, 0x7f, 0x7f}};
    CameraComponent* camera = makeRunningCamera("cam");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.before);
        camera->setAuxFlags(row.before);
        // This value does not fit the 7-bit field, so it stays visible if the handler never runs.
        uint32_t seen = 0xffff;
        frameLog().onPreRender = [&](CameraComponent* c) { seen = c->getAuxFlags(); };
        results.release();
        results.init();
        camera->cullForFrame(results, 0);
        camera->renderForFrame(results, nullptr, kCameraRenderSetTarget);
        EXPECT_EQ(seen, row.during);
        EXPECT_EQ(camera->getAuxFlags(), row.after);
    }
}

TEST_F(CameraCullRenderTest, OverrideSlotsTakeTheirUserDataOrTheRenderNodesAndEmptySlotsRenderTheCamera) {
    CameraComponent* camera = makeRunningCamera("cam");
    results.init();
    camera->cullForFrame(results, 0);
    static std::vector<void*> seen;
    seen.clear();
    const CameraPassOverride record = [](CameraComponent*, RenderPathData*, void* data) { seen.push_back(data); };
    int marker = 0;
    // The slots cover an override with user data, an empty one that renders the camera itself, and
    // an override without user data.
    const CameraPassOverride functions[3] = {record, nullptr, record};
    void* const userData[3] = {&marker, nullptr, nullptr};
    camera->renderWithPathOverrides(results, functions, userData, 3);
    // Two calls for three slots; the count has to be certain before the elements are read.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], &marker);
    EXPECT_EQ(seen[1], getRenderNodeData(results)) << "no user data: the render nodes";
    EXPECT_EQ(drawn(), (Names{"cam"})) << "the empty slot";
}

// The render-node data is built by the first pass that draws from it: a
// render whose slot draws nothing builds none, the paths attach it to the
// context they draw through.
TEST_F(CameraCullRenderTest, TheRenderNodeDataIsBuiltOnlyByAPassThatDrawsFromIt) {
    CameraComponent* camera = makeRunningCamera("cam");
    results.init();
    camera->cullForFrame(results, 0);
    camera->renderForFrame(results, nullptr, kCameraRenderSetTarget);
    EXPECT_EQ(drawn(), (Names{"cam"}));
    EXPECT_EQ(results.renderNodeData, nullptr) << "the recording slot draws nothing";

    static RenderNodeData* seen = nullptr;
    seen = nullptr;
    // Wraps the real path renderer and looks at the context right after it, before the camera's
    // render can go on. The pointer is static since the lambda may not capture.
    const RenderCameraFunction throughPaths = [](RenderPathData* pathData, int32_t path, CullingResults& culled,
                                                 IntermediateTargetCache* cache, int32_t flags) {
        renderCameraWithPaths(pathData, path, culled, cache, flags);
        seen = pathData->currentContext != nullptr ? pathData->currentContext->renderNodeData : nullptr;
    };
    const RenderCameraFunction previous = setRenderCameraFunction(throughPaths);
    // Separate results, so that the null found in the first ones cannot be confused with the data
    // the paths build in these.
    CullingResults second;
    second.init();
    camera->cullForFrame(second, 0);
    camera->renderForFrame(second, nullptr, kCameraRenderSetTarget);
    setRenderCameraFunction(previous);
    EXPECT_NE(second.renderNodeData, nullptr);
    EXPECT_EQ(seen, second.renderNodeData) << "the context draws from the results' data";
    second.release();
}

// The render extension sees the camera's parameters before the scene is
// culled (only with a culling mask) and its results once their scene part is filled.
TEST_F(CameraCullRenderTest, TheRenderExtensionCullsWithANonZeroMaskAndAddsItsPerCameraData) {
    struct Extension final : RenderExtensionInterface {
        void onRendererIndicesShifted(int32_t, int32_t, int32_t, int32_t) override {}
        void onAddedRenderersShifted(LoadIntegrationQueue*, int32_t, int32_t) override {}
        void cullForCamera(const void* camera, void* parameters) override {
            calls.push_back("cull");
            EXPECT_EQ(camera, expected);
            // The plane count proves the order: it is 6 only if the camera filled its part of the
            // parameters before calling the extension.
            planeCount = static_cast<CullingParameters*>(parameters)->planeCount;
        }
        void addCameraData(const void* camera, void* results) override {
            calls.push_back("data");
            EXPECT_EQ(camera, expected);
            EXPECT_EQ(static_cast<CullingResults*>(results)->culled, 0) << "before the scene culling";
            sawResults = results;
        }
        const void* expected = nullptr;
        std::vector<std::string> calls;
        int32_t planeCount = 0;
        void* sawResults = nullptr;
    } extension;
    CameraComponent* camera = makeRunningCamera("cam");
    extension.expected = camera;
    setRenderExtensionInterface(&extension);
    results.init();
    camera->cullForFrame(results, 0);
    EXPECT_EQ(extension.calls, (Names{"cull", "data"}));
    EXPECT_EQ(extension.planeCount, 6) << "the camera's part is filled first";
    EXPECT_EQ(extension.sawResults, &results);
    results.release();

    extension.calls.clear();
    // With an empty mask no layer can be seen, so the extension's cull is skipped, yet its
    // per-camera data is still asked for.
    camera->setCullingMask(0);
    results.init();
    camera->cullForFrame(results, 0);
    EXPECT_EQ(extension.calls, (Names{"data"})) << "no per-camera cull without a mask";
    // The extension is a local object, so it has to be unregistered before the test returns and
    // its pointer goes stale.
    setRenderExtensionInterface(nullptr);
}

// A one-frame drawable a unit cube wide at a point; counts its destroys.
struct OneFrameDrawn final : DrawnObjectBase {
    explicit OneFrameDrawn(const Vector3& at, int32_t layer = 0, int32_t shadowCastingMode = 0) {
        Matrix4x4 matrix = Matrix4x4::identity();
        matrix.m[12] = at.x;
        matrix.m[13] = at.y;
        matrix.m[14] = at.z;
        // The box has half extents of 0.5 around its own origin and the matrix only translates, so
        // the world bounds are centred on the given point.
        setup(matrix, AABB{Vector3::zero(), Vector3(0.5f, 0.5f, 0.5f)}, 0, layer, shadowCastingMode, false, ~0u);
    }
    // Only counts. The tests hold these objects themselves, so a destroy must not free them.
    void destroy() override { ++destroyed; }
    int32_t destroyed = 0;
};

// The camera's queued one-frame draws reach its cull and its render nodes
// only; the registry's transient group reaches every camera's. Both are
// culled like the scene (frustum, culling mask).
TEST_F(CameraCullRenderTest, QueuedDrawsReachOnlyTheirCameraAndTheTransientGroupEveryCamera) {
    CameraComponent* first = makeRunningCamera("first");
    CameraComponent* second = makeRunningCamera("second");
    RendererRegistry* registry = getRendererRegistry();
    ASSERT_NE(registry, nullptr);
    // The cameras sit at the origin looking along +z.
    OneFrameDrawn mine(Vector3(0, 0, 5));
    OneFrameDrawn behind(Vector3(0, 0, -5));
    // Lies within the view on layer 7, so the culling mask alone can remove it.
    OneFrameDrawn masked(Vector3(1, 0, 5), 7);
    OneFrameDrawn everyone(Vector3(-1, 0, 6));
    // Clears bit 7 and leaves the other 31 layers on.
    first->setCullingMask(~(1u << 7));
    first->queueDraw(0, &mine);
    first->queueDraw(0, &behind);
    first->queueDraw(0, &masked);
    registry->appendTransient(&everyone, everyone.renderData.worldBounds, nullptr);

    struct Row {
        CameraComponent* camera;
        int32_t transient, queued;
    };
    for (const Row& row : {Row{first, 1, 1}, Row{second, 1, 0}}) {
        SCOPED_TRACE(row.camera->getEntity()->getName());
        results.init();
        row.camera->cullForFrame(results, 0);
        // The inputs hold everything queued, before any test: 3 for the first camera, of which one
        // passes.
        EXPECT_EQ(results.parameters.inputs[kCullingCameraTransientList].count, row.camera == first ? 3 : 0);
        EXPECT_EQ(results.visible[kCullingTransientList].count, row.transient);
        EXPECT_EQ(results.visible[kCullingCameraTransientList].count, row.queued)
            << "behind the camera and on a masked layer: culled";
        RenderNodeData* nodes = getRenderNodeData(results);
        ASSERT_NE(nodes, nullptr);
        // The render nodes take only what passed the cull: 1 + 1 for the first camera, 1 + 0 for
        // the second.
        ASSERT_EQ(nodes->queue.nodeCount(), row.transient + row.queued);
        std::vector<float> depths;
        for (int32_t i = 0; i < nodes->queue.nodeCount(); ++i) {
            depths.push_back(nodes->queue.node(i).renderData.worldBounds.center.z);
        }
        // The order counts: the transient group's drawable at z 6 comes before the camera's own at
        // z 5.
        const std::vector<float> want = row.camera == first ? std::vector<float>{6, 5} : std::vector<float>{6};
        EXPECT_EQ(depths, want);
        results.release();
    }
    // A draw requested while the results are held does not move their copies.
    results.init();
    first->cullForFrame(results, 0);
    const RegistryEntry* copied = results.parameters.inputs[kCullingTransientList].nodes;
    // Held by pointer so that each drawable keeps its address, which the registry stores, while
    // the vector grows.
    std::vector<std::unique_ptr<OneFrameDrawn>> more;
    // Enough additions to make a growing list move its storage; had the results pointed into the
    // registry's own list, their pointer would go stale here.
    for (int32_t i = 0; i < 64; ++i) {
        more.push_back(std::make_unique<OneFrameDrawn>(Vector3(0, 0, 3)));
        registry->appendTransient(more.back().get(), more.back()->renderData.worldBounds, nullptr);
    }
    EXPECT_EQ(results.parameters.inputs[kCullingTransientList].nodes, copied);
    EXPECT_EQ(results.parameters.inputs[kCullingTransientList].nodes[0].drawInfo, &everyone);
    // The nodes are first built here, after the 64 additions, and still number two, so they are
    // made from the held copies and not from the registry's present list.
    EXPECT_EQ(getRenderNodeData(results)->queue.nodeCount(), 2);
    results.release();

    // The registry holds pointers to drawables local to this test, so its group is emptied before
    // they go out of scope.
    registry->clearTransientGroup();
    first->clearQueuedDraws(0);
    EXPECT_EQ(mine.destroyed + behind.destroyed + masked.destroyed, 3) << "the camera destroys its draws";
}

// The shadows that a fully baked light (bake mode 1) throws from lightmapped
// objects are in the lightmaps already: the camera's cull leaves those casters
// out of the light's casters, and keeps them for a light that is not baked.
TEST_F(CameraCullRenderTest, AFullyBakedLightsCastersLeaveOutTheLightmappedOnes) {
    quality->setShadowMode(1);
    // The casters stand 5 units in front of the camera, well inside the shadow distance of 40, so
    // distance does not drop them.
    quality->setShadowDistance(40.0f);
    CameraComponent* camera = makeRunningCamera("cam");
    camera->renderPathSetting = 1;  // forward: its cull culls shadow casters
    LightComponent* sun = makeShadowedSun();
    RendererRegistry* registry = getRendererRegistry();
    OneFrameDrawn plain(Vector3(0, 0, 5), 0, 1);
    OneFrameDrawn lightmapped(Vector3(1, 0, 5), 0, 1);
    lightmapped.renderData.setLightmapIndexHalf(0, 3);
    // The order of adding fixes the indices expected below: the plain caster is 0, the lightmapped
    // one 1.
    registry->appendTransient(&plain, plain.renderData.worldBounds, nullptr);
    registry->appendTransient(&lightmapped, lightmapped.renderData.worldBounds, nullptr);

    struct Case {
        const char* light;
        int32_t bakeIndex;
        std::vector<int32_t> casters;
    };
    // A bake index of -1 stands for a light that is not baked and keeps both casters; index 0
    // leaves caster 1 out.
    const Case cases[] = {{"not baked", -1, {0, 1}}, {"fully baked", 0, {0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.light);
        sun->setBakeIndex(c.bakeIndex);
        // Both cases get the same bake mode in the light's data, so the bake index is the only
        // thing that differs between them.
        sun->makeSharedDataUnique()->bakeMode = kLightBakeRealtime;
        results.init();
        camera->cullForFrame(results, 0);
        ASSERT_EQ(results.casterRecords.size(), 1);
        LightCasterRecord& record = results.casterRecords[0];
        // A job fills the caster lists, so they must not be read before its fence is done. The
        // record is taken by non-const reference because the wait also clears the fence.
        waitForJobAndClear(record.fence);
        const VisibleList& casters = record.visible[kCullingTransientList];
        EXPECT_EQ(std::vector<int32_t>(casters.indices, casters.indices + casters.count), c.casters);
        results.release();
    }
    registry->clearTransientGroup();
}

// Visibility data as the registry holds it once loaded: two static slots and
// one gate. The query answers slot 0 always and slot 1 only while gate 0 is
// open, and records what the camera's cull handed it.
class GatedOcclusion final : public OcclusionServiceInterface {
public:
    // The one handle the service knows; for another it reports no renderers and gives no gate
    // bits.
    static constexpr uintptr_t kHandle = 0x5150;
    // Borrows the caller's index array and counts how much of it has been written; it owns
    // nothing.
    struct Context {
        int32_t* indices = nullptr;
        int32_t count = 0;
    };

    int32_t getStaticRendererCount(uintptr_t handle) override { return handle == kHandle ? 2 : 0; }
    // A renderer's position in the table is also its index, so the first id handed over becomes
    // slot 0.
    int32_t getStaticRendererTableIndex(uintptr_t, int32_t position) override { return position; }
    uint32_t* buildGateStateBits(uintptr_t handle) override {
        if (handle != kHandle) return nullptr;
        auto* bits = static_cast<uint32_t*>(memAllocate(4, 16, kMemOcclusion, 0, ENGINE_MEM_SITE));
        // One word of bits, one per gate, with gate 0 open from the start. The service keeps no
        // pointer to it.
        bits[0] = 1;
        return bits;
    }
    void setGateState(uintptr_t, uint32_t* bits, int32_t gate, bool open) override {
        // Opening ORs the gate's bit in, closing masks it out: for gate 0, a word of 1 closes to 0
        // and opens to 1 again. A single word limits the gate to 0 to 31.
        if (bits != nullptr) bits[0] = open ? bits[0] | (1u << gate) : bits[0] & ~(1u << gate);
    }
    void* createQueryContext(uintptr_t handle, int32_t* indices, int32_t) override {
        contextHandle = handle;
        // One member serves as the context, so a new query overwrites the last; this suits one
        // query at a time.
        context = Context{indices, 0};
        return &context;
    }
    void releaseQueryContext(void*, bool, int32_t) override {}
    int32_t runQueryPart(void* query, const void* cullingParameters, int32_t, int32_t, int32_t) override {
        const auto& parameters = *static_cast<const CullingParameters*>(cullingParameters);
        ++queries;
        seenHandle = parameters.occlusionHandle;
        seenGates = parameters.gateRuntime;
        Context& answer = *static_cast<Context*>(query);
        // Starting again from 0 means a repeated run rewrites the indices instead of appending to
        // them.
        answer.count = 0;
        answer.indices[answer.count++] = 0;
        // Missing gate bits count as a closed gate, so slot 1 stays hidden if the cull fails to
        // pass them on.
        if (seenGates != nullptr && (seenGates[0] & 1u) != 0) answer.indices[answer.count++] = 1;
        return 0;
    }
    void mergeQueryResults(void* visibleLists, uintptr_t, void* const* contexts, int32_t) override {
        // The indices were written straight into the array given at creation, so only the count
        // has to be carried over, and only from the first context.
        static_cast<OcclusionIndexList*>(visibleLists)->count = static_cast<const Context*>(contexts[0])->count;
    }

    Context context;
    uintptr_t contextHandle = 0;
    int32_t queries = 0;
    uintptr_t seenHandle = 0;
    // Kept as an address: the test checks that the cull passes the registry's own bits and not a
    // copy.
    const uint32_t* seenGates = nullptr;
};

// A drawable of the scene, owned by a component the visibility data names.
class StaticDrawable final : public RendererDrawInfo {
public:
    StaticDrawable(EntityComponent* owner, const Vector3& at) : RendererDrawInfo(kRendererKindRigidMesh), owner_(owner) {
        renderData.worldBounds = AABB{at, Vector3(0.5f, 0.5f, 0.5f)};
    }
    // The link between this drawable and the visibility data, which names renderers by the
    // instance ids of their owners.
    EntityComponent* ownerComponent() const override { return owner_; }
    // The registry may give the drawable a new index, for instance when it is rebuilt, so the
    // latest one is stored.
    void setRegistryIndex(int32_t index) override { registryIndex = index; }
    int32_t registryIndex = -1;

private:
    EntityComponent* owner_;
};

// Global because the table source is a plain function; the test has to fill both ids before it
// rebuilds the registry.
InstanceId gStaticOwners[2] = {};
bool staticTableOfTwo(OcclusionStaticTable& out) {
    out.handle = GatedOcclusion::kHandle;
    for (InstanceId id : gStaticOwners) out.rendererIds.push_back(id);
    return true;
}

// The camera's cull asks the registry's visibility data which static
// renderers it sees, with the registry's gate bits: a closed gate hides what
// lies behind it although it stands in the frustum. Without occlusion culling
// the planes alone decide.
TEST_F(CameraCullRenderTest, TheCullQueriesTheRegistrysVisibilityDataWithItsGateBits) {
    OcclusionServiceInterface* previous = getOcclusionService();
    GatedOcclusion service;
    setOcclusionService(&service);
    // The service and the table source both have to be in place before the rebuild below, which
    // reads the handle, the ids and the gate bits through them.
    setOcclusionStaticTableSource(&staticTableOfTwo);
    CameraComponent* camera = makeRunningCamera("cam");
    TransformComponent* first = node("first");
    TransformComponent* second = node("second");
    // Both drawables stand straight ahead, at depths 5 and 20, so the planes keep both and only
    // the gate can hide the second.
    StaticDrawable near(first, Vector3(0, 0, 5));
    StaticDrawable behindGate(second, Vector3(0, 0, 20));
    gStaticOwners[0] = first->getInstanceId();
    gStaticOwners[1] = second->getInstanceId();
    RendererRegistry* registry = getRendererRegistry();
    near.registryIndex = registry->add(&near);
    behindGate.registryIndex = registry->add(&behindGate);
    registry->rebuildFromOcclusionData();
    ASSERT_EQ(registry->occlusionHandle(), GatedOcclusion::kHandle);
    ASSERT_EQ(registry->getStaticCount(), 2);
    ASSERT_NE(registry->gateRuntime(), nullptr);

    struct Case {
        const char* what;
        uint8_t occlusionCulling;
        bool gateOpen;
        int32_t queries;
        int32_t visible;
    };
    // An open gate gives indices 0 and 1, so two are visible; a closed one gives index 0 alone. In
    // the last case the gate is closed as well, yet both are visible and no query runs, since the
    // planes decide.
    const Case cases[] = {{"gate open", 1, true, 1, 2}, {"gate closed", 1, false, 1, 1}, {"no occlusion", 0, false, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera->occlusionCullingOn = c.occlusionCulling;
        registry->setGateState(0, c.gateOpen);
        service.queries = 0;
        service.seenGates = nullptr;
        results.init();
        camera->cullForFrame(results, 0);
        // The culling may still be at work in jobs, so neither the service's records nor the
        // visible lists may be read before this wait.
        waitForCullingJobs(results);
        EXPECT_EQ(service.queries, c.queries);
        if (c.queries > 0) {
            EXPECT_EQ(service.contextHandle, GatedOcclusion::kHandle);
            EXPECT_EQ(service.seenHandle, GatedOcclusion::kHandle);
            EXPECT_EQ(service.seenGates, registry->gateRuntime());
            EXPECT_EQ(results.useOcclusion, 1);
        }
        const VisibleList& statics = results.visible[kCullingStaticList];
        EXPECT_EQ(statics.count, c.visible);
        results.release();
    }
    setOcclusionStaticTableSource(nullptr);
    // The registry holds pointers to the two local drawables and data made by the local service,
    // so it is released while both still exist and before the previous service returns.
    releaseRendererRegistry();
    setOcclusionService(previous);
}

}  // namespace
}  // namespace engine::test
