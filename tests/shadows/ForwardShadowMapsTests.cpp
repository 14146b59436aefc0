// The forward path's shadow services from the shadow library: a light's
// shadow-map job from its culled casters, and its map rendered once per
// camera render through the camera's target cache, on the recording device.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gfx/textures/PooledTargetFixture.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/lights/ActiveLightSet.h"
#include "lighting/lights/LightConstants.h"
#include "lighting/lights/LightSharedData.h"
#include "lighting/probes/IntermediateTargetCache.h"
#include "render/culling/CullingResults.h"
#include "render/culling/ObjectLightLists.h"
#include "render/paths/ForwardLightServices.h"
#include "render/paths/ForwardTestScene.h"
#include "shadows/ForwardShadowMaps.h"
#include "shadows/ShadowJobFixtures.h"

namespace engine::test {
namespace {

int32_t gMapsRendered = 0;
// Keeps the services as they were installed. The counting replacement calls the real renderer
// through this copy; going through forwardShadowServices() it would call itself without end.
ForwardShadowServices& installedShadowServices() {
    static ForwardShadowServices services;
    return services;
}

// Sets up one directional light, three visible casters, a camera and a target cache, with a
// counter around the real map renderer. The tests add the caster records and light lists they
// need. The service table is global, so it is saved before the set-up changes it and put back at
// the end.
class ForwardShadowMapsTest : public PooledTargetFixture {
protected:
    void SetUp() override {
        PooledTargetFixture::SetUp();
        saved = forwardShadowServices();
        installForwardShadowServices();
        installedShadowServices() = forwardShadowServices();
        // Counts the maps the installed service renders.
        forwardShadowServices().renderShadowMap = [](void* user, RefCountedData* data, ShadowMapRecord* record) {
            RenderTargetTexture* map = installedShadowServices().renderShadowMap(user, data, record);
            // A render that gives no map is not counted.
            if (map != nullptr) ++gMapsRendered;
            return map;
        };
        gMapsRendered = 0;

        // The sun: record 0 of the camera's lights, the main light, casting hard shadows.
        const ShadowLightParameters sun = sunPointingDown();
        LightSharedData* data = LightSharedData::create(kMemDefault);
        data->lightType = kLightDirectional;
        // The cache files the light's map under this id, and the tests look it up with the same
        // 300.
        data->ownerInstanceId = 300;
        data->localToWorld = sun.lightToWorld;
        data->worldToLocal = sun.worldToLight;
        data->shadowSettings.shadowType = 1;
        data->gpuRecord.color = Vector4(1.0f, 1.0f, 1.0f, 1.0f);
        ActiveLight& light = lights.appendRecord();
        light.light = data;
        light.lightType = kLightDirectional;
        light.castsShadows = 1;
        light.cullingMask = ~0u;
        // The record was appended by hand, so the set's summary values have to be set to match it.
        lights.hasMainLight = 1;
        lights.directionalCount = 1;

        // Three visible casters in the dynamic list.
        for (int32_t i = 0; i < 3; ++i) entries[i].drawInfo = &drawables[i];
        results.parameters.inputs[kCullingDynamicList] = {nullptr, entries, 3};
        camera.state.shadowSphereValid = 1;
        camera.state.shadowSphereRadius = 100.0f;
        // The radius and its square are separate fields and must agree.
        camera.state.shadowSphereRadiusSquared = 100.0f * 100.0f;
        camera.state.pixelWidth = 640.0f;
        camera.state.pixelHeight = 360.0f;
        cache = IntermediateTargetCache::create();
    }
    void TearDown() override {
        // The textures go back to the pool first, while both the cache and the base fixture's pool
        // still exist.
        IntermediateTargetCache::releaseAll(cache);
        IntermediateTargetCache::destroy(cache);
        results.casterRecords.clear();
        forwardShadowServices() = saved;
        PooledTargetFixture::TearDown();
    }

    // The light's caster record, for the light of that index in the set.
    void addCasterRecord(int32_t lightIndex) {
        LightCasterRecord& record = results.casterRecords.emplace_back();
        record.lightIndex = lightIndex;
        // The indices point at the fixture's own array and select entries 0, 1 and 2, the three
        // casters.
        record.visible[kCullingDynamicList].indices = visibleIndices;
        record.visible[kCullingDynamicList].count = 3;
        record.visible[kCullingDynamicList].capacity = 3;
    }

    // The inputs hold pointers to the fixture's members and its cache, so they are good only as
    // long as the fixture is. Every test shares that cache between its passes.
    ForwardPathInputs inputsOf(ForwardScene& scene) {
        ForwardPathInputs in = scene.inputs();
        in.renderState = &camera.state;
        in.cullingResults = &results;
        in.lights = &lights;
        in.lightLists = &lists;
        in.targetCache = cache;
        in.shadowsEnabled = true;
        in.shadowDistance = 50.0f;
        return in;
    }

    ForwardShadowServices saved;
    CameraFixture camera{{0.0f, 2.0f, 0.0f}, 0.0f};
    ActiveLightSet lights{kMemDefault};
    ObjectLightLists lists;
    CullingResults results;
    CasterDrawInfo drawables[3];
    RegistryEntry entries[3];
    int32_t visibleIndices[3] = {0, 1, 2};
    IntermediateTargetCache* cache = nullptr;
};

TEST_F(ForwardShadowMapsTest, ALightGetsAJobOnlyFromItsOwnVisibleCasters) {
    ForwardScene scene(1);
    const CornerBox receivers{{-10, -1, -50}, {10, 5, 0}};
    struct Case {
        const char* name;
        int32_t recordLight;  // -1: no record
        bool job;
    };
    // The set holds only light 0. A record for light 1 has visible casters too, but they must not
    // give light 0 a job.
    const Case cases[] = {{"no caster record", -1, false}, {"another light's record", 1, false}, {"its record", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        results.casterRecords.clear();
        if (c.recordLight >= 0) addCasterRecord(c.recordLight);
        RefCountedData* data = computeForwardShadowData(inputsOf(scene), lights.lights[0], receivers);
        EXPECT_EQ(data != nullptr, c.job);
        // The job data belongs to the caller here and is handed back through the service.
        if (data != nullptr) forwardShadowServices().releaseShadowData(data);
    }
}

TEST_F(ForwardShadowMapsTest, TheMapIsRenderedOnceAndServesTheLaterPassesOfTheRender) {
    addCasterRecord(0);
    ForwardScene scene(2);
    FakeShader lit;
    lit.flags[0] = 0;
    lit.flags[1] = 1;
    lit.passes = {passOf(kPassLightForwardBase, 1), passOf(kPassLightForwardAdd, 2)};
    // The offsets are running totals: the entries of node n lie from offsets[n] up to offsets[n +
    // 1]. Two nodes with one entry each give 0, 1, 2, and each entry names light 0.
    lists.offsets.push_back(0);
    for (int32_t node = 0; node < 2; ++node) {
        scene.nodes[node].renderData.renderFlags |= kRenderFlagReceivesShadows;
        lists.entries.push_back({0, 1.0f});
        lists.offsets.push_back(static_cast<uint32_t>(lists.entries.size()));
    }
    ForwardPathServices services = scene.services();
    installForwardLightServices(services);
    const ForwardPathInputs in = inputsOf(scene);
    const std::vector<RenderQueueEntry> queue = {scene.entry(0, lit), scene.entry(1, lit)};
    for (int32_t pass = 0; pass < 2; ++pass)
        renderForwardPath(in, queue.data(), static_cast<int32_t>(queue.size()), true, false, false, 0, services);
    // Two passes over two receiving nodes ask for the same light's map, yet it is rendered once;
    // later requests are served from the cache.
    EXPECT_EQ(gMapsRendered, 1);
    ASSERT_EQ(cache->size(), 1);
    const ShadowMapRecord* cached = IntermediateTargetCache::find(cache, 300);
    ASSERT_NE(cached, nullptr);
    EXPECT_NE(cached->texture, nullptr);
}

// The mask stand-in: a pooled screen target per call; the map goes back to
// the pool unless the camera renders stereo, as the real mask pass does.
TemporaryRenderTargetPool* gMaskPool = nullptr;
bool gMaskStereo = false;
RenderTargetTexture* gMaskedMap = nullptr;
std::vector<RenderTargetTexture*> gMasks;
// Remembers the map it was given and the masks it made, so the test can tell which of them the
// cache holds. The mask is fetched while the map is still in use, so the pool cannot hand out the
// map itself as the mask.
RenderTargetTexture* collectPooledMask(void*, const ForwardPathInputs*, const ActiveLight&, RefCountedData*,
                                       RenderTargetTexture* map) {
    gMaskedMap = map;
    RenderTargetTexture* mask = gMaskPool->getTemporary(
        64, 64, 0, getCurrentGraphicsDevice()->getDefaultRenderTargetFormat(), 0, 0, 0, 1);
    if (!gMaskStereo) gMaskPool->release(map);
    gMasks.push_back(mask);
    return mask;
}

// Two passes of one render (the eyes of a stereo camera, or a mono camera's
// opaque and later pass) with a directional light's screen-space mask.
TEST_F(ForwardShadowMapsTest, AStereoPassMakesItsOwnMaskFromTheCachedMapAndHandsItBack) {
    addCasterRecord(0);
    ForwardScene scene(1);
    FakeShader lit;
    lit.passes = {passOf(kPassLightForwardBase, 1)};
    scene.nodes[0].renderData.renderFlags |= kRenderFlagReceivesShadows;
    lists.offsets.push_back(0);
    lists.offsets.push_back(1);
    lists.entries.push_back({0, 1.0f});
    ForwardPathServices services = scene.services();
    installForwardLightServices(services);
    // Replaces only the mask step; the map is still made by the counted renderer. The fixture's
    // tear-down puts the old table back.
    forwardShadowServices().collectScreenSpaceShadow = collectPooledMask;
    gMaskPool = pool;
    struct Case {
        const char* name;
        bool stereo;
        int32_t masks;
        bool cacheKeepsMap;
    };
    // In mono the first pass makes the mask and the second reuses it, so there is one. In stereo
    // each pass makes its own from the one map, so there are two.
    const Case cases[] = {{"mono", false, 1, false}, {"stereo", true, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gMaskStereo = c.stereo;
        gMasks.clear();
        gMapsRendered = 0;
        ForwardPathInputs in = inputsOf(scene);
        in.directionalShadowMasks = true;
        in.stereoActive = c.stereo;
        const RenderQueueEntry queue[1] = {scene.entry(0, lit)};
        for (int32_t pass = 0; pass < 2; ++pass) renderForwardPath(in, queue, 1, true, false, false, 0, services);
        EXPECT_EQ(gMapsRendered, 1);
        EXPECT_EQ(static_cast<int32_t>(gMasks.size()), c.masks);
        const ShadowMapRecord* cached = IntermediateTargetCache::find(cache, 300);
        ASSERT_NE(cached, nullptr);
        // In mono the map is already back in the pool, so the record must name the mask instead.
        // In stereo the second pass still needs the map, so the record keeps it.
        EXPECT_EQ(cached->texture, c.cacheKeepsMap ? gMaskedMap : gMasks.front());
        // Only the cached texture is still out of the pool.
        EXPECT_EQ(pool->inUseCount(), 1);
        // Also prepares the next case: a record left in the cache would serve its passes, and no
        // map would be rendered.
        IntermediateTargetCache::releaseAll(cache);
        EXPECT_EQ(pool->inUseCount(), 0);
    }
}

// What the cached record keeps of a job: the matrices the receivers sample
// with (a spot light's is the first; a sun's per cascade, with its tile),
// not the cascades' untiled fits.
TEST(ForwardShadowMapRecordTest, TheRecordKeepsTheSamplingMatricesSplitsAndSpheres) {
    CameraFixture camera{{0.0f, 2.0f, 0.0f}, 0.0f};
    const CornerBox receivers{{-1, -1, -1}, {1, 1, 1}};
    ShadowLightParameters light = sunPointingDown();
    ShadowMapJob job(light, &receivers, camera.state, ShadowQualityValues{});
    // Two cascades are in use, but all the slots are filled and checked, so the record must also
    // carry over the ones past the count.
    job.cascadeCount = 2;
    for (int32_t i = 0; i < kMaxShadowCascades; ++i) {
        job.cascadeMatrices[i] = Matrix4x4::identity();
        // Element 12 is the x translation of a column-major matrix. With i + 1 in it, each
        // cascade's matrix can be told apart.
        job.cascadeMatrices[i].m[12] = static_cast<float>(i + 1);
        // The untiled fit is zeroed as a decoy: copied by mistake, it would give 0 in elements 12
        // and 15 where the test expects i + 1 and 1.
        job.cascades[i].worldToShadow.setZero();
        job.cascadeSpheres[i] = Vector4(0.0f, 0.0f, 0.0f, static_cast<float>(10 * (i + 1)));
    }
    // There is one more split distance than cascades, the far end of the last, hence the <=. The
    // last one is 0.5 * 4 = 2.
    for (int32_t i = 0; i <= kMaxShadowCascades; ++i) job.splitDistances[i] = 0.5f * static_cast<float>(i);
    // A made-up address that stands for a map; the test only compares it.
    auto* map = reinterpret_cast<RenderTargetTexture*>(uintptr_t{0x700});
    ShadowMapRecord record;
    describeRenderedShadowMap(job, map, record);
    EXPECT_EQ(record.texture, map);
    EXPECT_EQ(record.cascadeCount, 2);
    for (int32_t i = 0; i < kMaxShadowCascades; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(record.shadowMatrices[i].m[12], static_cast<float>(i + 1));
        EXPECT_EQ(record.shadowMatrices[i].m[15], 1.0f);
        EXPECT_EQ(record.cascadeSpheres[i].w, static_cast<float>(10 * (i + 1)));
    }
    EXPECT_EQ(record.splitDistances[kMaxShadowCascades], 2.0f);
}

}  // namespace
}  // namespace engine::test
