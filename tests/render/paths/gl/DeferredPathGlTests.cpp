// The deferred shading path on the OpenGL device against golden images of
// the deferred fixture scene (DeferredLitScene.h): a point and a spot light.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "drawing/nodes/CameraRenderParams.h"
#include "gfx/device/GpuCaps.h"
#include "lighting/gl/GlWorldTest.h"
#include "lighting/probes/ProbeSetBuilder.h"
#include "render/paths/ForwardPassHelpers.h"
#include "render/paths/ForwardRenderPath.h"
#include "render/paths/gl/DeferredLitScene.h"
#include "renderers/RendererClasses.h"

namespace engine {
namespace {

// The blit world with the mesh classes, for the light volumes.
class GlDeferredPathTest : public test::GlWorldTest {
protected:
    void SetUp() override {
        addRendererClassRegistrations();
        GlWorldTest::SetUp();
    }
};

const std::vector<deferredgl::FixtureLight> kPointAndSpot = {
    {kLightPoint, {1.5f, 1.5f, 1.0f}, {0.0f, 0.0f, 1.0f}, {0.2f, 0.6f, 1.0f, 1.0f}, 4.0f},
    {kLightSpot, {-1.5f, 3.0f, 1.5f}, {0.2f, -1.0f, -0.3f}, {1.0f, 0.8f, 0.4f, 1.0f}, 8.0f},
};

// The fixture camera's ray through the middle of pixel (x, y), y up from the bottom.
Vector3 pixelRay(int32_t x, int32_t y) {
    const Vector3 forward = normalizeSafe(deferredgl::kCameraTarget - deferredgl::kCameraEye);
    const Vector3 right = normalizeSafe(cross(forward, Vector3{0.0f, 1.0f, 0.0f}));
    const Vector3 up = cross(right, forward);
    const float t = std::tan(25.0f * 3.14159265f / 180.0f);
    const float nx = (float(x) + 0.5f) / deferredgl::kScreen * 2.0f - 1.0f;
    const float ny = (float(y) + 0.5f) / deferredgl::kScreen * 2.0f - 1.0f;
    return forward + right * (nx * t) + up * (ny * t);
}

// The read-back's colour at pixel (x, y), y up from the bottom (row kScreen - 1 - y).
std::array<int32_t, 3> rgbAt(const golden::Image& image, std::pair<int32_t, int32_t> pixel) {
    const size_t at = (size_t(deferredgl::kScreen - 1 - pixel.second) * deferredgl::kScreen + size_t(pixel.first)) * 4;
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2]};
}

// The fixture's lighting of a surface of albedo 0.8 at a point, worked out
// here: ambient 0.15 plus each light's diffuse term, falloff and spot edge (a
// light the point is shadowed from adds nothing).
std::array<int32_t, 3> surfaceReference(const Vector3& point, const Vector3& normal,
                                        const std::vector<deferredgl::FixtureLight>& lights, bool shadowed) {
    float light[3] = {0.15f, 0.15f, 0.15f};
    const float cosine = std::cos(deferredgl::kSpotAngle * 0.5f * 3.14159265f / 180.0f);
    for (const deferredgl::FixtureLight& source : shadowed ? std::vector<deferredgl::FixtureLight>{} : lights) {
        const Vector3 toLight = source.position - point;
        const float d2 = dot(toLight, toLight);
        const float falloff = std::clamp(1.0f - d2 / (source.range * source.range), 0.0f, 1.0f);
        float lit = std::max(dot(normal, toLight) / std::sqrt(d2), 0.0f) * falloff;
        if (source.type == kLightSpot) {
            const float c = dot(normalizeSafe(toLight) * -1.0f, normalizeSafe(source.forward));
            const float e = std::clamp((c - cosine) / 0.05f, 0.0f, 1.0f);
            lit *= e * e * (3.0f - 2.0f * e);
        }
        light[0] += source.color.r * lit;
        light[1] += source.color.g * lit;
        light[2] += source.color.b * lit;
    }
    std::array<int32_t, 3> out;
    for (int32_t c = 0; c < 3; ++c) out[c] = int32_t(std::lround(std::min(0.8f * light[c], 1.0f) * 255.0f));
    return out;
}

// The same for the ground plane's top (y = 0) at a pixel: the pixel's ray from the camera to the plane.
std::array<int32_t, 3> planeReference(int32_t x, int32_t y,
                                      const std::vector<deferredgl::FixtureLight>& lights = kPointAndSpot,
                                      bool shadowed = false) {
    const Vector3 ray = pixelRay(x, y);
    const Vector3 point = deferredgl::kCameraEye + ray * (-deferredgl::kCameraEye.y / ray.y);
    return surfaceReference(point, Vector3{0.0f, 1.0f, 0.0f}, lights, shadowed);
}

TEST_F(GlDeferredPathTest, APointAndASpotLightOnBothDeferredPaths) {
    struct Case {
        int32_t path;
        const char* golden;
    };
    const Case cases[] = {{3, "gl-deferred-shading-point-spot"}, {2, "gl-deferred-lighting-point-spot"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        golden::Image image;
        {
            deferredgl::DeferredLitScene scene(kPointAndSpot);
            scene.finish();
            ASSERT_TRUE(scene.valid());
            EXPECT_EQ(scene.renderDeferred(c.path), 0) << "every object has the path's passes";
            image = scene.read();
        }
        // Plane pixels lit by the point light, by the spot light's pool and by
        // neither; y counts up from the bottom of the view, which a render
        // target's read-back holds as row kScreen - 1 - y.
        for (const auto& [x, y] : {std::pair{80, 20}, std::pair{48, 20}, std::pair{80, 40}, std::pair{5, 5},
                                   std::pair{40, 40}, std::pair{30, 22}}) {
            const std::array<int32_t, 3> expected = planeReference(x, y);
            for (int32_t channel = 0; channel < 3; ++channel) {
                EXPECT_NEAR(image.rgba[(size_t(deferredgl::kScreen - 1 - y) * deferredgl::kScreen + size_t(x)) * 4 + size_t(channel)],
                            expected[size_t(channel)], 4)
                    << "pixel " << x << ", " << y << " channel " << channel;
            }
        }
        // The 10-bit G-buffer and light buffer round the two paths a little differently.
        golden::expectMatchesGolden(image, c.golden, 3);
    }
}

// A shadow-casting directional light, given as a point light far back along
// its direction with a range that leaves no falloff to speak of.
const Vector3 kSunForward = normalizeSafe(Vector3{0.6f, -1.0f, 0.3f});
const std::vector<deferredgl::FixtureLight> kShadowingSun = {
    {kLightDirectional, Vector3{0.0f, 0.5f, 0.0f} - kSunForward * 100.0f, kSunForward, {1.0f, 0.9f, 0.7f, 1.0f},
     1000.0f},
};
// A shadow-casting spot light behind and left of the cube, its pool over the
// cube's foot so that the shadow falls towards the camera.
const std::vector<deferredgl::FixtureLight> kShadowingSpot = {
    {kLightSpot, {-2.6f, 3.0f, -1.2f}, {1.5f, -3.0f, 1.6f}, {0.9f, 1.0f, 0.6f, 1.0f}, 8.0f},
};

// The same for a sphere of this radius.
bool rayMeetsSphere(const Vector3& origin, const Vector3& direction, float reach, const Vector3& center, float radius) {
    const float along = std::clamp(dot(center - origin, direction), 0.0f, reach);
    const Vector3 nearest = origin + direction * along - center;
    return dot(nearest, nearest) <= radius * radius;
}

// The fixture scene's cube and sphere (a polyhedron between these radii).
const Vector3 kCubeLow{-1.7f, 0.0f, -0.5f}, kCubeHigh{-0.7f, 1.0f, 0.5f};
const Vector3 kBallCenter{0.9f, 0.6f, -0.4f};
constexpr float kBallInner = 0.45f, kBallOuter = 0.62f;

// Whether the objects hide the point along the (unit) direction: 1 surely,
// 0 surely not, -1 too near an edge to say at this resolution.
int32_t hiddenAlong(const Vector3& point, const Vector3& direction, float reach) {
    constexpr float kMargin = 0.08f;
    const bool surely = test::rayMeetsBox(point, direction, reach, kCubeLow, kCubeHigh, -kMargin) ||
                        rayMeetsSphere(point, direction, reach, kBallCenter, kBallInner);
    const bool maybe = test::rayMeetsBox(point, direction, reach, kCubeLow, kCubeHigh, kMargin) ||
                       rayMeetsSphere(point, direction, reach, kBallCenter, kBallOuter + kMargin);
    return surely ? 1 : (maybe ? -1 : 0);
}

TEST_F(GlDeferredPathTest, ADirectionalAndASpotLightsShadowOnBothDeferredPaths) {
    struct Case {
        const std::vector<deferredgl::FixtureLight>* light;
        int32_t path;
        const char* golden;
    };
    const Case cases[] = {{&kShadowingSun, 3, "gl-deferred-shading-directional-shadow"},
                          {&kShadowingSun, 2, "gl-deferred-lighting-directional-shadow"},
                          {&kShadowingSpot, 3, "gl-deferred-shading-spot-shadow"},
                          {&kShadowingSpot, 2, "gl-deferred-lighting-spot-shadow"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        const deferredgl::FixtureLight& source = c.light->front();
        golden::Image image;
        {
            deferredgl::DeferredLitScene scene(*c.light, false, true);
            scene.finish();
            ASSERT_TRUE(scene.valid());
            EXPECT_EQ(scene.renderDeferred(c.path), 0);
            EXPECT_EQ(scene.shadowMapsDrawn, 1) << "the light's map, drawn for the light's draw";
            image = scene.read();
        }
        // Plane pixels the camera sees unhidden, lit or surely in the shadow
        // of the cube or the sphere, against the lighting worked out here
        // (the 8-bit light buffer's 2^-light rounds bright pixels by up to 5).
        int32_t shadowed = 0, lit = 0;
        for (int32_t y = 1; y < deferredgl::kScreen; y += 3) {
            for (int32_t x = 1; x < deferredgl::kScreen; x += 3) {
                const Vector3 ray = pixelRay(x, y);
                if (ray.y >= -1e-3f) continue;
                const float along = -deferredgl::kCameraEye.y / ray.y;
                const Vector3 point = deferredgl::kCameraEye + ray * along;
                if (std::fabs(point.x) > 3.8f || std::fabs(point.z) > 3.8f) continue;
                const float distance = magnitude(ray) * along;
                if (hiddenAlong(deferredgl::kCameraEye, normalizeSafe(ray), distance) != 0) continue;
                const Vector3 toLight = source.position - point;
                const int32_t hidden = hiddenAlong(point, normalizeSafe(toLight), magnitude(toLight));
                if (hidden < 0) continue;
                const std::array<int32_t, 3> expected = planeReference(x, y, *c.light, hidden != 0);
                // A shadow counts where the light would reach the point.
                if (hidden != 0 && expected != planeReference(x, y, *c.light, false)) ++shadowed;
                if (hidden == 0) ++lit;
                for (int32_t channel = 0; channel < 3; ++channel) {
                    EXPECT_NEAR(image.rgba[(size_t(deferredgl::kScreen - 1 - y) * deferredgl::kScreen + size_t(x)) * 4 +
                                           size_t(channel)],
                                expected[size_t(channel)], 6)
                        << "pixel " << x << ", " << y << (hidden != 0 ? " (in shadow)" : " (lit)") << " channel "
                        << channel;
                }
            }
        }
        EXPECT_GE(shadowed, 5) << "the shadows cover a few checked pixels";
        EXPECT_GE(lit, 20);
        golden::expectMatchesGolden(image, c.golden, 3);
    }
}

// A shadow-casting point light between the objects and a wall behind them,
// and a small box just behind and below it: the cube and the sphere shadow
// the floor towards the camera (the light's lower and side cube faces), the
// box throws its shadow on the wall (the light's back face). A face drawn
// mirrored or turned against the cube lookup moves those shadows.
const std::vector<deferredgl::FixtureLight> kShadowingPoint = {
    {kLightPoint, {0.2f, 1.8f, -1.2f}, {0.0f, 0.0f, 1.0f}, {1.0f, 0.9f, 0.8f, 1.0f}, 6.0f},
};
const Vector3 kSmallBoxLow{-0.6f, 1.25f, -2.05f}, kSmallBoxHigh{-0.2f, 1.65f, -1.65f};
constexpr float kWallZ = -3.0f, kWallHeight = 3.0f;

// hiddenAlong with the small box among the objects.
int32_t hiddenInRoom(const Vector3& point, const Vector3& direction, float reach) {
    const int32_t objects = hiddenAlong(point, direction, reach);
    if (objects == 1) return 1;
    if (test::rayMeetsBox(point, direction, reach, kSmallBoxLow, kSmallBoxHigh, -0.05f)) return 1;
    if (test::rayMeetsBox(point, direction, reach, kSmallBoxLow, kSmallBoxHigh, 0.05f)) return -1;
    return objects;
}

TEST_F(GlDeferredPathTest, APointLightsCubeShadowFallsOnTheFloorAndTheWallOnBothDeferredPaths) {
    struct Case {
        int32_t path;
        const char* golden;
    };
    const Case cases[] = {{3, "gl-deferred-shading-point-shadow"}, {2, "gl-deferred-lighting-point-shadow"}};
    const deferredgl::FixtureLight& source = kShadowingPoint.front();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        golden::Image image;
        {
            deferredgl::DeferredLitScene scene(kShadowingPoint, false, true);
            scene.addBox({0.0f, kWallHeight * 0.5f, kWallZ - 0.05f}, {8.0f, kWallHeight, 0.1f},
                         {0.8f, 0.8f, 0.8f, 1.0f}, false);
            scene.addBox((kSmallBoxLow + kSmallBoxHigh) * 0.5f, kSmallBoxHigh - kSmallBoxLow, {0.4f, 0.5f, 0.9f, 1.0f},
                         true);
            scene.finish();
            ASSERT_TRUE(scene.valid());
            EXPECT_EQ(scene.renderDeferred(c.path), 0);
            EXPECT_EQ(scene.shadowMapsDrawn, 1) << "the light's cube map, drawn for the light's draw";
            image = scene.read();
        }
        // Floor and wall pixels the camera sees unhidden, away from their
        // edges, lit or surely shadowed, against the lighting worked out here.
        int32_t shadowed[2] = {0, 0}, lit = 0;
        const Vector3 eye = deferredgl::kCameraEye;
        for (int32_t y = 1; y < deferredgl::kScreen; y += 3) {
            for (int32_t x = 1; x < deferredgl::kScreen; x += 3) {
                const Vector3 ray = pixelRay(x, y);
                // The wall's front first (it stands on the floor), then the floor before it.
                int32_t surface = -1;
                float along = 0.0f;
                if (ray.z < 0.0f) {
                    along = (kWallZ - eye.z) / ray.z;
                    const Vector3 p = eye + ray * along;
                    if (p.y >= 0.0f && p.y <= kWallHeight) surface = p.y > 0.1f && p.y < kWallHeight - 0.1f &&
                                                                              std::fabs(p.x) < 3.8f ? 1 : -2;
                }
                if (surface == -1 && ray.y < 0.0f) {
                    along = -eye.y / ray.y;
                    const Vector3 p = eye + ray * along;
                    if (std::fabs(p.x) < 3.8f && p.z < 3.8f && p.z > kWallZ + 0.1f) surface = 0;
                }
                if (surface < 0) continue;
                const Vector3 point = eye + ray * along;
                if (hiddenInRoom(eye, normalizeSafe(ray), magnitude(ray) * along) != 0) continue;
                const Vector3 toLight = source.position - point;
                const int32_t hidden = hiddenInRoom(point, normalizeSafe(toLight), magnitude(toLight));
                if (hidden < 0) continue;
                const Vector3 normal = surface == 1 ? Vector3{0.0f, 0.0f, 1.0f} : Vector3{0.0f, 1.0f, 0.0f};
                const std::array<int32_t, 3> expected = surfaceReference(point, normal, kShadowingPoint, hidden != 0);
                if (hidden != 0 && expected != surfaceReference(point, normal, kShadowingPoint, false))
                    ++shadowed[surface];
                if (hidden == 0) ++lit;
                const std::array<int32_t, 3> seen = rgbAt(image, {x, y});
                for (int32_t channel = 0; channel < 3; ++channel) {
                    EXPECT_NEAR(seen[size_t(channel)], expected[size_t(channel)], 6)
                        << (surface == 1 ? "wall" : "floor") << " pixel " << x << ", " << y
                        << (hidden != 0 ? " (in shadow)" : " (lit)") << " channel " << channel;
                }
            }
        }
        EXPECT_GE(shadowed[0], 5) << "the cube's and the sphere's shadows on the floor";
        EXPECT_GE(shadowed[1], 5) << "the small box's shadow on the wall";
        EXPECT_GE(lit, 20);
        golden::expectMatchesGolden(image, c.golden, 3);
    }
}

// Where a world point lands on the fixture camera's square view, y up from the bottom.
std::pair<int32_t, int32_t> pixelOf(const Vector3& point) {
    const Vector3 forward = normalizeSafe(deferredgl::kCameraTarget - deferredgl::kCameraEye);
    const Vector3 right = normalizeSafe(cross(forward, Vector3{0.0f, 1.0f, 0.0f}));
    const Vector3 up = cross(right, forward);
    const float t = std::tan(25.0f * 3.14159265f / 180.0f);
    const Vector3 v = point - deferredgl::kCameraEye;
    const float depth = dot(v, forward);
    const float nx = dot(v, right) / (depth * t), ny = dot(v, up) / (depth * t);
    return {int32_t((nx + 1.0f) * 0.5f * deferredgl::kScreen), int32_t((ny + 1.0f) * 0.5f * deferredgl::kScreen)};
}

// The camera's probe set as the lighting would hand it over.
const CameraRenderParams* gSceneProbes = nullptr;
void fillFixtureProbes(CameraRenderParams& out) {
    if (gSceneProbes != nullptr) out = *gSceneProbes;
}

// The whole deferred shading path with a probe set and no lights, so the
// resolved image is albedo x ambient: the probe-lit cube takes its ambient
// from the set (every probe 0.5 in red, nothing else), the plane the camera's
// ambient harmonics; without the set the cube takes those too.
TEST_F(GlDeferredPathTest, TheProbeLitCubeTakesItsAmbientFromTheCamerasProbeSet) {
    ProbeSetData data;
    test::buildProbeGrid(data, test::ProbeGridShape{});
    DynamicArray<SphericalHarmonicsL2> coefficients(kMemDefault);
    test::fillFirstCoefficients(data, 0.5f, coefficients);
    CameraRenderParams params;
    params.ambientHarmonics[0] = 0.25f;
    params.probeData = &data;
    params.probeCoefficients = &coefficients;
    CameraProbeHooks& hooks = cameraProbeHooks();
    const CameraProbeHooks saved = hooks;
    hooks.fillSceneProbes = fillFixtureProbes;
    gSceneProbes = &params;
    const auto cubeTop = pixelOf({-1.2f, 1.0f, 0.0f});
    const auto plane = pixelOf({2.0f, 0.0f, 2.0f});
    std::array<int32_t, 3> planeWithout{};
    for (bool withSet : {false, true}) {
        SCOPED_TRACE(withSet ? "with the probe set" : "without it");
        params.probeFlags = withSet ? kCameraParamsHasProbes | kCameraParamsHasTetrahedra : 0;
        golden::Image image;
        {
            deferredgl::DeferredLitScene scene({}, false, false, true);
            scene.finish();
            ASSERT_TRUE(scene.valid());
            EXPECT_EQ(scene.renderDeferred(3), 0);
            image = scene.read();
        }
        const std::array<int32_t, 3> cube = rgbAt(image, cubeTop);
        const std::array<int32_t, 3> ground = rgbAt(image, plane);
        if (!withSet) {
            planeWithout = ground;
            // The cube's albedo (0.9, 0.3, 0.2) and the plane's 0.8 under the same ambient.
            const float albedo[3] = {0.9f, 0.3f, 0.2f};
            for (int32_t c = 0; c < 3; ++c)
                EXPECT_NEAR(cube[size_t(c)], ground[size_t(c)] * albedo[c] / 0.8f, 3) << "channel " << c;
            continue;
        }
        // 0.9 x 0.5 x 255 in red; the set holds no green or blue.
        EXPECT_NEAR(cube[0], 115, 3);
        EXPECT_NEAR(cube[1], 0, 2);
        EXPECT_NEAR(cube[2], 0, 2);
        for (int32_t c = 0; c < 3; ++c)
            EXPECT_NEAR(ground[size_t(c)], planeWithout[size_t(c)], 1) << "the plane is not probe lit";
    }
    gSceneProbes = nullptr;
    hooks = saved;
}

TEST_F(GlDeferredPathTest, ABoxProjectedProbeReflectsItsCubeMapOnTheDeferredShadingPath) {
    golden::Image withProbe;
    golden::Image without;
    for (bool probe : {true, false}) {
        deferredgl::DeferredLitScene scene(kPointAndSpot, probe);
        scene.finish();
        ASSERT_TRUE(scene.valid());
        EXPECT_EQ(scene.renderDeferred(3), 0);
        (probe ? withProbe : without) = scene.read();
    }
    // On the plane the reflection adds half the face colour under the albedo
    // 0.8 (0.4 x 255 = 102). Worked out on the CPU: the view ray reflected at
    // the plane meets the box's top (the +y face, white) near the camera and
    // its far side (-z, yellow) beyond the middle; y counts up from the bottom.
    struct Case {
        int32_t x, y;
        int32_t added[3];
    };
    const Case cases[] = {{48, 5, {102, 102, 102}}, {48, 20, {102, 102, 102}}, {48, 35, {102, 102, 0}}};
    for (const Case& c : cases) {
        for (int32_t channel = 0; channel < 3; ++channel) {
            const size_t at = (size_t(deferredgl::kScreen - 1 - c.y) * deferredgl::kScreen + size_t(c.x)) * 4 +
                              size_t(channel);
            EXPECT_NEAR(withProbe.rgba[at], std::min(255, without.rgba[at] + c.added[channel]), 3)
                << "pixel " << c.x << ", " << c.y << " channel " << channel;
        }
    }
    golden::expectMatchesGolden(withProbe, "gl-deferred-reflections-box-probe", 3);
}

TEST_F(GlDeferredPathTest, FillPassesThatNeedTheDeferredPathAreGBufferPassesAndTheOthersPrepassBasePasses) {
    getGpuCaps()->updateDerivedFlags();
    struct Case {
        const char* mode;
        bool requiresDeferred;
        int32_t lightMode;
    };
    const Case cases[] = {
        {"DeferredFill", true, kPassLightDeferredShading},
        {"DeferredFill", false, kPassLightDeferredBase},
        {"DeferredLight", false, kPassLightDeferredFinal},
        // The tag changes only fill passes.
        {"DeferredLight", true, kPassLightDeferredFinal},
        {"LitBase", true, kPassLightForwardBase},
    };
    std::vector<deferredgl::FixturePass> passes;
    for (const Case& c : cases) {
        deferredgl::FixturePass pass;
        pass.mode = c.mode;
        pass.requiresDeferred = c.requiresDeferred;
        pass.vertexValues = {deferredgl::member("engObjectToClip", 0, true)};
        pass.vertex = deferredgl::kLightVertex;
        pass.fragment = deferredgl::kMarkFragment;
        passes.push_back(pass);
    }
    ShaderAsset* shader = deferredgl::fixtureShader("Tests/LightModes", passes, {});
    ASSERT_TRUE(shader->isSupported());
    const ForwardShaderQueries& queries = defaultForwardShaderQueries();
    ASSERT_EQ(queries.passCount(shader, 0), int32_t(std::size(cases)));
    for (int32_t i = 0; i < int32_t(std::size(cases)); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(queries.passInfo(shader, 0, i).lightMode, cases[i].lightMode);
    }
}

}  // namespace
}  // namespace engine
