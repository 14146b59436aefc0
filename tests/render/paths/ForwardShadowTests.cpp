// The forward path's shadows: maps rendered once and reused by later passes
// of the render, the targets they bind, cached maps and masks, and a stereo
// camera's mono matrices for its maps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/paths/ForwardRenderPathFixture.h"

namespace engine::test {
namespace {

// Carries no data of its own; the path only needs a counted object to pass from one hook to the
// next. The release hooks in both fixtures delete it through this type, so a fake
// computeShadowData must return one made with new.
struct FakeShadowData : RefCountedData {};

// Runs the forward path with fake shadow hooks and a real target cache. The hooks sit in a table
// reached by reference and shared by all tests, so the fixture saves the table, replaces it and
// puts it back. The cache stays the same between renders of one test unless freshCache is called,
// which is what lets a second render find a map drawn by the first.
class ForwardShadowTest : public ForwardRenderPathTest {
protected:
    void SetUp() override {
        ForwardRenderPathTest::SetUp();
        ForwardShadowServices& shadow = forwardShadowServices();
        saved = shadow;
        // Starts from a default table after the copy is taken, so a hook left by another test
        // cannot take part. A test that needs another behaviour overwrites single hooks after
        // this.
        shadow = ForwardShadowServices{};
        shadow.computeShadowData = [](void*, const ForwardPathInputs*, const ActiveLight&,
                                      const CornerBox&) -> RefCountedData* {
            logLine("shadow data");
            return new FakeShadowData;
        };
        // The map is a made-up address, good only for comparing and for describeMap. It must never
        // be dereferenced.
        shadow.renderShadowMap = [](void*, RefCountedData*, ShadowMapRecord*) {
            logLine("render shadow map");
            return reinterpret_cast<RenderTargetTexture*>(uintptr_t{0x4000});
        };
        // Derives the texture id from the fake address, so different maps get different ids:
        // 0x4000 gives 0x40, and 0x8000 gives 0x80. Tests that expect a certain id rely on this
        // shift.
        shadow.describeMap = [](RenderTargetTexture* map, TextureId* id, int32_t* w, int32_t* h) {
            *id = static_cast<TextureId>(reinterpret_cast<uintptr_t>(map) >> 8);
            *w = 256;
            *h = 256;
        };
        shadow.releaseShadowData = [](RefCountedData* data) { delete static_cast<FakeShadowData*>(data); };
        cache = IntermediateTargetCache::create();
        in.targetCache = cache;
        in.shadowsEnabled = true;
        in.shadowDistance = 50.0f;
    }
    void TearDown() override {
        // The cache goes while the fake hooks are still installed; only then does the saved table
        // return.
        IntermediateTargetCache::destroy(cache);
        forwardShadowServices() = saved;
        ForwardRenderPathTest::TearDown();
    }
    // A shadow-casting sun lighting the first node, which receives shadows.
    void addShadowedSun() {
        // Each call adds one more light to the scene and points the first node's set-up at the
        // newest one. Nothing takes it away again, so later renders of the same test stay lit by a
        // shadowed sun.
        const int32_t sun = scene.addLight(kCasterLightSun, true);
        scene.setups[0] = FakeLightSetup{sun, {}, 0.0f, 1.0f};
        scene.nodes[0].renderData.renderFlags |= kRenderFlagReceivesShadows;
    }
    // An empty camera cache in place of the one held.
    void freshCache() {
        IntermediateTargetCache::destroy(cache);
        cache = IntermediateTargetCache::create();
        // The inputs hold a plain pointer to the cache, so they must be pointed at the new one
        // before the next render.
        in.targetCache = cache;
    }
    ForwardShadowServices saved;
    IntermediateTargetCache* cache = nullptr;
};

// Two nodes share one sun and are rendered twice, which gives four chances to draw the map. The
// counts of one show that neither the second node nor the second render starts the shadow work
// again.
TEST_F(ForwardShadowTest, AMapIsRenderedOnceAndReusedByLaterPassesOfTheRender) {
    const int32_t sun = scene.addLight(kCasterLightSun, true);
    for (int32_t i = 0; i < 2; ++i) {
        scene.setups[i] = FakeLightSetup{sun, {}, 0.0f, 1.0f};
        scene.nodes[i].renderData.renderFlags |= kRenderFlagReceivesShadows;
    }
    render({scene.entry(0, lit), scene.entry(1, lit)});
    render({scene.entry(0, lit), scene.entry(1, lit)});
    EXPECT_EQ(linesStartingWith("render shadow map").size(), 1u);
    EXPECT_EQ(linesStartingWith("shadow data").size(), 1u);
    EXPECT_EQ(cache->size(), 1);
    // The cache is searched by the light's owner instance id. The scene numbers its lights from
    // 100, so the first light added is found under 100.
    EXPECT_NE(IntermediateTargetCache::find(cache, 100), nullptr);
}

// A map binds its own target, viewport and matrices; the pass draws into
// what was bound before it.
TEST_F(ForwardShadowTest, DrawsGoToTheTargetBoundBeforeTheShadowMaps) {
    // This fake changes the viewport and both matrices on purpose, as drawing a real map would.
    // Its 256 by 256 viewport differs from the 200 by 100 one checked below, so a pass that failed
    // to put the old viewport back would show up.
    forwardShadowServices().renderShadowMap = [](void*, RefCountedData*, ShadowMapRecord*) {
        GraphicsDevice* current = getCurrentGraphicsDevice();
        const int32_t mapViewport[4] = {0, 0, 256, 256};
        current->setViewport(mapViewport);
        Matrix4x4 lightView;
        lightView.setTranslate(Vector3(5.0f, 6.0f, 7.0f));
        current->setViewMatrix(&lightView);
        current->setProjectionMatrix(&lightView);
        return reinterpret_cast<RenderTargetTexture*>(uintptr_t{0x4000});
    };
    addShadowedSun();
    render({scene.entry(0, lit)});
    int32_t viewport[4];
    device.getViewport(viewport);
    EXPECT_EQ(viewport[2], 200);
    EXPECT_EQ(viewport[3], 100);
    EXPECT_EQ(getActiveRenderTargetTexture(0), nullptr) << "the back buffer, as before";
}

// Only a pass that renders a map binds the target it draws into again; a pass
// without one leaves the bound target, viewport and matrices as they were.
TEST_F(ForwardShadowTest, OnlyAPassThatRendersAMapBindsItsTargetAgain) {
    struct Case {
        const char* name;
        bool shadowedSun, opaque;
        bool emptyQueue;
        int32_t binds;
    };
    // The rows without a shadowed sun must come first, because addShadowedSun changes the scene
    // for good. The third row keeps the sun but draws a transparent queue, so it shows that the
    // kind of pass alone is enough to prevent a map.
    const Case cases[] = {
        {"empty opaque queue", false, true, true, 0},
        {"opaque queue, no shadowed light", false, true, false, 0},
        {"transparent queue of a shadowed sun", true, false, false, 0},
        {"opaque queue of a shadowed sun", true, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshCache();
        if (c.shadowedSun) addShadowedSun();
        // Zeroed right before the render, so that binds made by the set-up or by an earlier row
        // are not counted.
        device.targetBinds = 0;
        forwardLog().clear();
        std::vector<RenderQueueEntry> queue;
        if (!c.emptyQueue) queue.push_back(scene.entry(0, lit));
        render(queue, c.opaque);
        EXPECT_EQ(device.targetBinds, c.binds);
        // The expected bind count doubles as the expected map count: the one row that draws a map
        // binds the target once, and the others do neither.
        EXPECT_EQ(linesStartingWith("render shadow map").size(), static_cast<size_t>(c.binds));
        int32_t viewport[4];
        device.getViewport(viewport);
        EXPECT_EQ(viewport[2], 200);
        EXPECT_EQ(viewport[3], 100);
    }
}

TEST_F(ForwardShadowTest, ShadowsOnlyInAnOpaquePassWithADistance) {
    addShadowedSun();
    struct Case {
        const char* name;
        bool opaque;
        float distance;
        int32_t path;
    };
    // Each row breaks one condition and keeps the other two: the opaque pass, the distance of 50
    // or rendering path 1. A row that fails therefore names the condition that was ignored.
    const Case cases[] = {{"transparent", false, 50.0f, 1}, {"no distance", true, 0.0f, 1}, {"vertex lit", true, 50.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forwardLog().clear();
        in.shadowDistance = c.distance;
        in.renderingPath = c.path;
        render({scene.entry(0, lit)}, c.opaque);
        // Looks for the data rather than the map, because the data is handed to renderShadowMap
        // and so exists earlier. This also catches shadow work that was begun and then dropped.
        EXPECT_TRUE(linesStartingWith("shadow data").empty());
    }
}

// A mono mask takes the directional map back to the pool whether it was made
// or not: the cache keeps the mask, or nothing (never a map the pool may hand
// out again), and a later pass then draws a map of its own.
RenderTargetTexture* gFakeMask = nullptr;

// Each row renders twice with the same cache, once to fill it and once to see what was kept. The
// hook captures nothing, so the row's mask reaches it through gFakeMask.
TEST_F(ForwardShadowTest, AMonoMaskReplacesTheMapInTheCacheAndAFailedOneLeavesItOut) {
    forwardShadowServices().collectScreenSpaceShadow = [](void*, const ForwardPathInputs*, const ActiveLight&,
                                                          RefCountedData*, RenderTargetTexture*) {
        logLine("collect mask");
        return gFakeMask;
    };
    in.directionalShadowMasks = true;
    addShadowedSun();
    struct Case {
        const char* name;
        uintptr_t mask;
        size_t mapsDrawn;
        int32_t cached;
        // What the draws bind: the mask's id, or nothing (the map went back).
        TextureId bound;
    };
    // With a mask at 0x8000, the first render draws a map, caches the mask and binds id 0x80; the
    // second finds the mask, so one map is drawn in all. With a null mask nothing is cached or
    // bound, so both renders draw a map and the count is two.
    const Case cases[] = {{"mask made", 0x8000, 1, 1, 0x80}, {"no mask", 0, 2, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forwardLog().clear();
        freshCache();
        gFakeMask = reinterpret_cast<RenderTargetTexture*>(c.mask);
        // Cleared before each row, since the first row leaves 0x80 bound and the second expects 0.
        // Without this the second row could not tell a stale id from a new one.
        device.builtinValues().textures[kBuiltinTextureShadowMapTexture].textureId = 0;
        render({scene.entry(0, lit)});
        EXPECT_EQ(device.builtinValues().textures[kBuiltinTextureShadowMapTexture].textureId, c.bound);
        render({scene.entry(0, lit)});
        EXPECT_EQ(linesStartingWith("render shadow map").size(), c.mapsDrawn);
        EXPECT_EQ(linesStartingWith("collect mask").size(), c.mapsDrawn) << "only a fresh mono map is collected";
        ASSERT_EQ(cache->size(), c.cached);
        if (c.cached != 0) {
            const ShadowMapRecord* kept = IntermediateTargetCache::find(cache, 100);
            ASSERT_NE(kept, nullptr);
            EXPECT_EQ(kept->texture, gFakeMask);
        }
    }
    // The global outlives the test, so it goes back to null for whatever runs next.
    gFakeMask = nullptr;
}

// A directional map found in the camera's cache sets the cascades it was
// drawn with, not whatever the last mask left.
TEST_F(ForwardShadowTest, ACachedDirectionalMapSetsItsOwnCascades) {
    // Static so that the hook can count without a capture. It keeps its value between runs of the
    // test in one process, hence the reset that follows.
    static int32_t maps = 0;
    maps = 0;
    ForwardShadowServices& shadow = forwardShadowServices();
    // Writes recognisable values into the record: 2 cascades, a split of 7 and a translation of
    // 30. They come back as "cascades 2 split 7 matrix 30" only if the cached record keeps them
    // along with the texture.
    shadow.renderShadowMap = [](void*, RefCountedData*, ShadowMapRecord* record) {
        ++maps;
        record->cascadeCount = 2;
        record->splitDistances[1] = 7.0f;
        record->shadowMatrices[1].m[12] = 30.0f;
        return reinterpret_cast<RenderTargetTexture*>(uintptr_t{0x4000});
    };
    shadow.collectScreenSpaceShadow = [](void*, const ForwardPathInputs*, const ActiveLight&, RefCountedData*,
                                         RenderTargetTexture*) {
        return reinterpret_cast<RenderTargetTexture*>(uintptr_t{0x8000});
    };
    shadow.applyCascades = [](const ShadowMapRecord& record, ShaderPassContext&) {
        char text[64];
        std::snprintf(text, sizeof(text), "cascades %d split %.0f matrix %.0f", record.cascadeCount,
                      double(record.splitDistances[1]), double(record.shadowMatrices[1].m[12]));
        logLine(text);
    };
    addShadowedSun();
    // Runs both ways because a mask replaces the texture in the cached record, while the cascade
    // values beside it must survive that change.
    for (const bool masks : {false, true}) {
        SCOPED_TRACE(masks ? "with masks" : "without masks");
        freshCache();
        in.directionalShadowMasks = masks;
        maps = 0;
        for (int32_t pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass);
            forwardLog().clear();
            render({scene.entry(0, lit)});
            // Compares the whole list, so the cascades must be applied exactly once in each pass,
            // whether the map is fresh or cached.
            EXPECT_EQ(linesStartingWith("cascades"), Lines{"cascades 2 split 7 matrix 30"});
        }
        EXPECT_EQ(maps, 1) << "the second pass takes the cached map";
    }
}

// Each draw logs the shadow map and matrix it samples with.
bool logShadowedDraw(const RenderNode*, int32_t index, const uint32_t*, int32_t) {
    // Reads the device's values at the moment of the draw, so the line shows what this draw would
    // sample with, not what a later light binds.
    const BuiltinValueBlock& builtins = getCurrentGraphicsDevice()->builtinValues();
    char text[96];
    std::snprintf(text, sizeof(text), "draw %d map %u matrix %.0f", index,
                  static_cast<unsigned>(builtins.textures[kBuiltinTextureShadowMapTexture].textureId),
                  double(builtins.matrices[kBuiltinMatrixWorldToShadow0][12]));
    logLine(text);
    return true;
}

// A spot or point light's map found in the camera's cache is bound with the
// matrix it was drawn with, as in the pass that drew it.
TEST_F(ForwardShadowTest, CachedMapsOfLocalLightsKeepTheirShadowMatrices) {
    static int32_t maps = 0;
    maps = 0;
    forwardShadowServices().renderShadowMap = [](void*, RefCountedData*, ShadowMapRecord* record) {
        ++maps;
        // Map n at 0x1000 * n, drawn with a matrix translated by 10 * n.
        Matrix4x4 matrix = Matrix4x4::identity();
        matrix.m[12] = 10.0f * static_cast<float>(maps);
        record->shadowMatrices[0] = matrix;
        return reinterpret_cast<RenderTargetTexture*>(uintptr_t{0x1000} * static_cast<uintptr_t>(maps));
    };
    in.extraLightShadowsBuilt = true;
    // The sun casts no shadow, so the spot and the point are the only lights that draw maps. That
    // keeps the map numbers at 1 for the spot and 2 for the point, with ids 0x1000 >> 8 = 16 and
    // 0x2000 >> 8 = 32.
    const int32_t sun = scene.addLight(kCasterLightSun, false);
    const int32_t spot = scene.addLight(kCasterLightSpot, true, 1.0f, 2.0f);
    const int32_t point = scene.addLight(kCasterLightPoint, true, -1.0f, 2.0f);
    scene.setups[0] = FakeLightSetup{sun, {spot, point}, 0.0f, 1.0f};
    scene.nodes[0].renderData.renderFlags |= kRenderFlagReceivesShadows;
    scene.nodes[0].drawCallback = logShadowedDraw;
    // Lines are copied out of the log after each render, because the log is cleared before the
    // next. The first entry comes from freshly drawn maps and the second from cached ones, and
    // both must match the same list.
    Lines passes[2];
    for (Lines& drawn : passes) {
        forwardLog().clear();
        render({scene.entry(0, lit)});
        drawn = linesStartingWith("draw");
    }
    EXPECT_EQ(maps, 2) << "one map per light, drawn by the first pass only";
    // The base pass, then the spot's map 1 and the point's map 2.
    const Lines additive = {"draw 0 map 16 matrix 10", "draw 0 map 32 matrix 20"};
    for (const Lines& drawn : passes) {
        // Must stop the test on a mismatch, since the next line skips the first draw with begin()
        // + 1 and needs at least one element.
        ASSERT_EQ(drawn.size(), 3u);
        EXPECT_EQ(Lines(drawn.begin() + 1, drawn.end()), additive);
    }
}

// A stereo camera's shadow maps are fitted and drawn with the camera's mono
// matrices; the eye's are back for the draws.
CameraComponent* gStereoCamera = nullptr;
// Formats the camera's current view translation and projection scale, rounded to whole numbers. It
// reads gStereoCamera, which must be set before a hook calls it. Values checked through it have to
// differ after rounding.
std::string viewLine(const char* what) {
    Matrix4x4 view = gStereoCamera->getWorldToCameraMatrix();
    Matrix4x4 projection = gStereoCamera->getProjectionMatrix();
    char text[96];
    std::snprintf(text, sizeof(text), "%s view %.0f projection %.0f", what, double(view.m[12]),
                  double(projection.m[0]));
    return text;
}

// Records which camera matrices are in force at each stage: the hooks log them when the shadow
// data is computed and when the map is drawn. As in the other fixture, the shared hook table is
// saved and put back.
class ForwardStereoCameraTest : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        forwardLog().clear();
        camera = makeCamera();
        // The hooks capture nothing and find the camera through this global, so it is set before
        // they are installed.
        gStereoCamera = camera;
        saved = forwardShadowServices();
        ForwardShadowServices& shadow = forwardShadowServices();
        shadow = ForwardShadowServices{};
        shadow.computeShadowData = [](void*, const ForwardPathInputs*, const ActiveLight&,
                                      const CornerBox&) -> RefCountedData* {
            logLine(viewLine("data"));
            return new FakeShadowData;
        };
        shadow.renderShadowMap = [](void*, RefCountedData*, ShadowMapRecord*) {
            logLine(viewLine("map"));
            return reinterpret_cast<RenderTargetTexture*>(uintptr_t{0x4000});
        };
        shadow.describeMap = [](RenderTargetTexture*, TextureId* id, int32_t* w, int32_t* h) {
            *id = 9;
            *w = 64;
            *h = 64;
        };
        shadow.releaseShadowData = [](RefCountedData* data) { delete static_cast<FakeShadowData*>(data); };
    }
    void TearDown() override {
        forwardShadowServices() = saved;
        forwardLog().clear();
        CameraFixture::TearDown();
    }

    ForwardRecordingDevice recorder;
    CameraComponent* camera = nullptr;
    ForwardShadowServices saved;
};

TEST_F(ForwardStereoCameraTest, ShadowMapsUseTheMonoMatricesAndTheEyesComeBack) {
    FakeShader lit;
    lit.passes = {passOf(kPassLightForwardBase, 1)};
    ForwardScene scene(1);
    const int32_t sun = scene.addLight(kCasterLightSun, true);
    scene.setups[0] = FakeLightSetup{sun, {}, 0.0f, 1.0f};
    scene.nodes[0].renderData.renderFlags |= kRenderFlagReceivesShadows;
    Matrix4x4 eye = Matrix4x4::identity();
    eye.m[12] = 7.0f;
    camera->setWorldToCameraMatrix(eye);
    const float eyeProjection = camera->getProjectionMatrix().m[0];
    // The log rounds to whole numbers and the mono projection is 5. An eye projection above 4.5
    // would also print as 5, and the two could no longer be told apart.
    ASSERT_LT(eyeProjection, 4.5f);
    struct Case {
        const char* name;
        bool stereo;
        float view, projection;
    };
    // A mono camera must use its own matrices for the shadows, with view 7. A stereo camera must
    // use the mono pair, with view 3 and projection 5.
    const Case cases[] = {{"mono camera", false, 7.0f, eyeProjection}, {"stereo camera", true, 3.0f, 5.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forwardLog().clear();
        ForwardPathInputs in = scene.inputs();
        in.camera = camera;
        in.shadowsEnabled = true;
        in.shadowDistance = 50.0f;
        in.stereoActive = c.stereo;
        // The mono matrices are filled in for both rows, so the mono camera's row also shows that
        // they are ignored while stereoActive is false.
        in.monoWorldToCamera = Matrix4x4::identity();
        in.monoWorldToCamera.m[12] = 3.0f;
        in.monoProjection = Matrix4x4::identity();
        in.monoProjection.m[0] = 5.0f;
        ForwardPathServices services = scene.services();
        // Replaces the scene's own hook to log the matrices as the base lights are applied, after
        // the shadow work. By then the eye's matrices must be back.
        services.applyBaseLights = [](void*, GraphicsDevice&, ShaderPassContext&, const ObjectLightSetup&) {
            logLine(viewLine("lit"));
        };
        const RenderQueueEntry queue[1] = {scene.entry(0, lit)};
        renderForwardPath(in, queue, 1, true, false, true, 0, services);
        char expected[2][96];
        std::snprintf(expected[0], sizeof(expected[0]), "data view %.0f projection %.0f", double(c.view),
                      double(c.projection));
        std::snprintf(expected[1], sizeof(expected[1]), "map view %.0f projection %.0f", double(c.view),
                      double(c.projection));
        EXPECT_EQ(linesStartingWith("data"), Lines{expected[0]});
        EXPECT_EQ(linesStartingWith("map"), Lines{expected[1]});
        char drawn[96];
        // The same line is expected in both rows, because the draws use view 7 and the eye's
        // projection whatever the maps were drawn with.
        std::snprintf(drawn, sizeof(drawn), "lit view 7 projection %.0f", double(eyeProjection));
        EXPECT_EQ(linesStartingWith("lit"), Lines{drawn});
    }
}

}  // namespace
}  // namespace engine::test
