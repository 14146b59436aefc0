// A directional light's shadow on the OpenGL device: a unit cube floating
// above the ground plane y = 0 is drawn into the light's map by
// renderShadowMap with a fixture shadow-caster pass, then renderScreenSpaceShadows
// fills the camera's mask with a fixture mask shader. The mask shader follows
// each pixel's camera ray (the quad's normals) to the plane, takes the point
// into the map with the cascade's world-to-shadow matrix and writes white where
// the map sees the point, black where the cube hides it; points outside the
// map are lit. The camera sees nothing but the plane.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "drawing/nodes/RenderNode.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/shaders/CompiledProgramBlob.h"
#include "gfx/gl/GlDrawing.h"
#include "gfx/textures/CameraQueries.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/gl/GlBlitFixture.h"
#include "lighting/lights/LightSharedData.h"
#include "render/camera/CameraComponent.h"
#include "shadows/ShadowMapRendering.h"
#include "shadows/ShadowMatrices.h"
#include "shadows/gl/HardShadowJobs.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"
#include "support/SquareCameraQueries.h"

namespace engine {
namespace {

constexpr int32_t kScreen = 64;
constexpr int32_t kMapSize = 256;
// The cube's centre; its light direction (not normalised) throws the shadow
// towards +x and +z.
const Vector3 kCubeCenter{0.0f, 1.5f, 0.0f};
const Vector3 kLightDirection{1.0f, -2.0f, 0.5f};
const Vector3 kCameraEye{0.0f, 5.0f, 6.0f};
const Vector3 kCameraTarget{0.3f, 0.0f, 0.0f};
// The pass state's depth comparison "less or equal".
constexpr float kLessOrEqual = 4.0f;

constexpr const char kCasterVertex[] = R"(#version 450
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) in vec3 position;
layout(location = 0) uniform mat4 engObjectToClip;
void main() { gl_Position = engObjectToClip * vec4(position, 1.0); }
)";

constexpr const char kCasterFragment[] = R"(#version 450
void main() {}
)";

constexpr const char kMaskVertex[] = R"(#version 450
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 0) out vec3 ray;
void main() {
    ray = normal;
    gl_Position = vec4(position.xy * 2.0 - 1.0, 0.0, 1.0);
}
)";

// cameraToWorld and worldToShadow are written in by maskFragment.
constexpr const char kMaskFragmentBody[] = R"(
layout(location = 0) in vec3 ray;
layout(binding = 0) uniform sampler2D engShadowMapTexture;
layout(location = 0) out vec4 result;
void main() {
    vec3 eye = cameraToWorld[3].xyz;
    vec3 direction = mat3(cameraToWorld) * vec3(ray.xy, -ray.z);
    if (direction.y > -1e-4) discard;
    vec3 world = eye + direction * (-eye.y / direction.y);
    vec4 shadow = worldToShadow * vec4(world, 1.0);
    vec3 p = shadow.xyz / shadow.w;
    float stored = texture(engShadowMapTexture, p.xy).r;
    // The device keeps the 0..1 clip depth of its projections in the upper
    // half of the window depth range.
    float reference = 0.5 + 0.5 * p.z;
    bool inside = all(greaterThanEqual(p, vec3(0.0))) && all(lessThanEqual(p, vec3(1.0)));
    float lit = inside && reference - 0.004 > stored ? 0.0 : 1.0;
    result = vec4(lit, lit, lit, 1.0);
}
)";

std::string glslMatrix(const char* name, const Matrix4x4& m) {
    std::string text = std::string("const mat4 ") + name + " = mat4(";
    for (int32_t i = 0; i < 16; ++i) {
        char number[32];
        std::snprintf(number, sizeof(number), "%.9g%s", double(m.m[i]), i < 15 ? ", " : ");\n");
        text += number;
    }
    return text;
}

std::string maskFragment(const Matrix4x4& cameraToWorld, const Matrix4x4& worldToShadow) {
    return std::string("#version 450\n") + glslMatrix("cameraToWorld", cameraToWorld) +
           glslMatrix("worldToShadow", worldToShadow) + kMaskFragmentBody;
}

// The caster node's draws.
int32_t gCubeDraws = 0;
bool drawUnitCube(const RenderNode*, int32_t, const uint32_t*, int32_t) {
    ++gCubeDraws;
    getCurrentGraphicsDevice()->drawImmediateShape(0.0f, 0.0f, 0.0f, 0.5f, kImmediateShapeCube);
    return true;
}

class GlShadowTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = test::startGlTestDevice();
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        blitgl::startBlitWorld(device_);
        installCameraQueries(&screen_);
        resetScreenShadowShaderCache();
        gCubeDraws = 0;
    }
    void TearDown() override {
        if (device_ == nullptr) return;
        resetScreenShadowShaderCache();
        installCameraQueries(nullptr);
        blitgl::stopBlitWorld(device_);
        test::stopGlTestDevice(device_);
    }

    // A one-pass shader of the mode, its vertex stage given the object-to-clip
    // matrix when `objectToClip`, its fragment stage the shadow map when `sampled`.
    ShaderAsset* shaderOfMode(const char* name, const char* mode, const char* vertex,
                              std::vector<std::pair<int32_t, int32_t>> channels, bool objectToClip,
                              const std::string& fragment, bool sampled, bool writesDepth) {
        StoredShaderForm form;
        if (sampled) {
            PropertyDescriptionRecord& map = form.parsedForm.properties.emplace_back();
            map.name = "engShadowMapTexture";
            map.type = 4;
            map.defaultTextureName = "white";
            map.defaultTextureDimension = kTextureDimension2D;
        }
        PassRecord& pass = form.parsedForm.subShaders.emplace_back().passes.emplace_back();
        pass.stateBlock.tags.set(kTagMode, tagNameToId(mode));
        pass.stateBlock.cullMode = {0, kNoPropertyId};
        if (writesDepth) {
            pass.stateBlock.depthCompare = {kLessOrEqual, kNoPropertyId};
            pass.stateBlock.depthWrite = {1, kNoPropertyId};
        }
        addGlslStage(pass, 1, kGlslVertexProgramType, 0);
        addGlslStage(pass, 2, kGlslFragmentProgramType, 1);
        CompiledProgramBlobFields vertexFields;
        vertexFields.programType = kGlslVertexProgramType;
        for (const auto& binding : channels) vertexFields.channelBindings.push_back(binding);
        if (objectToClip) {
            BlobMember matrix;
            matrix.name = "engObjectToClip";
            matrix.rows = 4;
            matrix.columns = 4;
            matrix.isMatrix = 1;
            matrix.location = 0;
            vertexFields.constantBuffers.push_back(BlobConstantBuffer{"", 0, {matrix}});
        }
        CompiledProgramBlobFields fragmentFields;
        fragmentFields.programType = kGlslFragmentProgramType;
        if (sampled) {
            fragmentFields.resources.push_back(
                {"engShadowMapTexture", kProgramResourceTexture, 0, blobTextureWord(-1, kTextureDimension2D)});
        }
        const ProgramSetBlobs set{kGlslProgramSetType, {glslProgramBlob(vertexFields, vertex),
                                                       glslProgramBlob(fragmentFields, fragment.c_str())}};
        auto* shader = static_cast<ShaderAsset*>(
            createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        blitgl::readShader(shader, storedShaderBytes(name, form, {set}));
        shader->finishSetup(kSetupAfterLoad);
        EXPECT_TRUE(shader->isSupported()) << name;
        return shader;
    }

    // The built-in shader table with the mask shader as its screen-space shadow entry.
    void installMaskShader(ShaderAsset* shader) {
        auto* table = static_cast<DefaultShaderTable*>(createObjectOfClass(
            DefaultShaderTable::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        setGlobalManager(6, table);
        table->entryForKind(kShadowCollection)->shader.instanceId = shader->getInstanceId();
    }

    // The job's map with a unit cube at each centre as its casters (through
    // the caster pass), then the camera's mask through `worldToShadow`, read
    // back with its rows from the bottom of the view.
    golden::Image drawMask(ShadowMapJob& job, const std::vector<Vector3>& cubes, const Matrix4x4& worldToShadow,
                           CameraComponent& camera) {
        ShaderAsset* caster = shaderOfMode("Tests/ShadowCaster", "ShadowCaster", kCasterVertex, {{kChannelPosition, 0}},
                                           true, kCasterFragment, false, true);
        MaterialAsset* casterMaterial = MaterialAsset::createForShader(caster, kEngineMaterialFlags);
        MaterialSharedData* casterShared = casterMaterial->acquireSharedData();
        EXPECT_NE(casterShared, nullptr);
        if (casterShared == nullptr) return {};
        job.casterQueue.resize(int32_t(cubes.size()));
        for (int32_t i = 0; i < int32_t(cubes.size()); ++i) {
            RenderNode& node = job.casterQueue.node(i);
            node.renderData.localToWorld.setTranslate(cubes[size_t(i)]);
            node.renderData.worldBounds = {cubes[size_t(i)], {0.5f, 0.5f, 0.5f}};
            node.renderData.renderFlags = kRendererKindRigidMesh;
            node.drawCallback = &drawUnitCube;
            test::addCaster(job, i, caster, casterShared);
        }
        ShaderPassContext pass;
        RenderTargetTexture* map = renderShadowMap(job, pass);
        casterShared->release(kMemRefCountedData);
        EXPECT_EQ(gCubeDraws, int32_t(cubes.size()));
        EXPECT_NE(map, nullptr);
        if (map == nullptr) return {};

        // The camera renders into a screen-sized target.
        RenderTargetTexture* screenTarget = getTemporaryRenderTargetPool()->getTemporary(
            kScreen, kScreen, kDepth24Stencil, kRenderFormatDefault, 0, 0, 0, 1);
        EXPECT_NE(screenTarget, nullptr);
        if (screenTarget == nullptr) return {};
        camera.setTargetTexture(screenTarget);
        installMaskShader(shaderOfMode("Tests/ScreenShadows", "Always", kMaskVertex,
                                       {{kChannelPosition, 0}, {kChannelNormal, 1}}, false,
                                       maskFragment(camera.getCameraToWorldMatrix(), worldToShadow), true, false));
        LightSharedData light(kMemDefault);
        RenderTargetTexture* mask = renderScreenSpaceShadows(camera, light, map, 1, 1, pass);
        golden::Image image;
        EXPECT_NE(mask, nullptr);
        if (mask != nullptr) {
            EXPECT_EQ(mask->getWidth(), kScreen);
            EXPECT_EQ(mask->getHeight(), kScreen);
            image = test::readSquare(*device_, kScreen);
            getTemporaryRenderTargetPool()->release(mask);
        }
        camera.setTargetTexture(nullptr);
        getTemporaryRenderTargetPool()->release(screenTarget);
        return image;
    }

    GlDevice* device_ = nullptr;
    test::SquareCameraQueries screen_{kScreen};
};

// The fixture camera, above and in front of the plane.
void setUpCamera(CameraComponent& camera) {
    camera.resetToDefaults();
    camera.setWorldToCameraMatrix(test::lookAt(kCameraEye, kCameraTarget, {0.0f, 1.0f, 0.0f}));
}

// Where a world point lands on the camera's view, 0..1 from the bottom left.
Vector3 viewportOf(CameraComponent& camera, const Vector3& point) {
    Matrix4x4 viewProjection;
    multiplyMatrix4x4(camera.getProjectionMatrix(), camera.getWorldToCameraMatrix(), viewProjection);
    const Vector4 clip = viewProjection.multiplyVector4({point.x, point.y, point.z, 1.0f});
    return {clip.x / clip.w * 0.5f + 0.5f, clip.y / clip.w * 0.5f + 0.5f, clip.w};
}

TEST_F(GlShadowTest, ACubesShadowOnAPlaneThroughTheScreenSpaceMask) {
    // The light's single cascade: an orthographic box around the cube, seen
    // from ten units back along the light.
    const Vector3 lightForward = normalizeSafe(kLightDirection);
    test::DirectionalShadowJob shadow(lightForward, kCubeCenter, kMapSize);
    CameraComponent camera(kMemDefault, 0);
    setUpCamera(camera);
    const golden::Image image = drawMask(shadow.job, {kCubeCenter}, shadow.job.cascades[0].worldToShadow, camera);
    ASSERT_EQ(image.rgba.size(), size_t(kScreen) * kScreen * 4);

    // The shadow's centre: the cube's centre carried along the light to the plane.
    const Vector3 ground = kCubeCenter + kLightDirection * (kCubeCenter.y / -kLightDirection.y);
    const Vector3 onScreen = viewportOf(camera, ground);
    const int32_t x = int32_t(onScreen.x * kScreen);
    const int32_t y = int32_t(onScreen.y * kScreen);
    ASSERT_TRUE(x >= 0 && x < kScreen && y >= 0 && y < kScreen) << x << ", " << y;
    EXPECT_EQ(image.rgba[(size_t(y) * kScreen + size_t(x)) * 4], 0) << "shadowed at " << x << ", " << y;
    // Beside the cube's foot, on the side the light comes from, the plane is lit.
    const Vector3 below = viewportOf(camera, {kCubeCenter.x - 0.6f, 0.0f, kCubeCenter.z - 0.3f});
    const size_t litPixel = size_t(int32_t(below.y * kScreen)) * kScreen + size_t(int32_t(below.x * kScreen));
    EXPECT_EQ(image.rgba[litPixel * 4], 255) << "lit beside the shadow";
    // The mask is black or white, so the tolerance only absorbs rounding: a shadow edge moved by a pixel fails.
    golden::expectMatchesGolden(image, "gl-shadow-cube-on-plane-mask", golden::kDefaultTolerance);
}

// An L of three unit cubes well off the map's centre, lit by a directional
// light (the fixture's cascade, centred away from the L) and by a spot light
// whose matrices come from computeShadowMatrices, the L off its axis. A map
// read with rows the other way round than it was drawn throws the L's shadow
// mirrored across the map's middle row, away from the L: every mask pixel the
// L surely shadows or surely leaves lit is checked against the light's ray
// worked out here.
TEST_F(GlShadowTest, AnOffCentreLsShadowFallsUnderItOnTheMaskForDirectionalAndSpotLights) {
    const std::vector<Vector3> kL = {{0.9f, 1.5f, -0.9f}, {1.9f, 1.5f, -0.9f}, {0.9f, 1.5f, 0.1f}};
    const Vector3 sunForward = normalizeSafe(kLightDirection);
    const Vector3 spotPosition{-2.0f, 5.0f, -2.5f};
    const Vector3 spotForward = normalizeSafe(Vector3{0.5f, 0.0f, 1.5f} - spotPosition);
    struct Case {
        const char* name;
        bool spot;
    };
    for (const Case& c : {Case{"directional", false}, Case{"spot", true}}) {
        SCOPED_TRACE(c.name);
        gCubeDraws = 0;
        resetScreenShadowShaderCache();
        std::unique_ptr<test::HardShadowJob> shadow;
        Matrix4x4 worldToShadow;
        if (c.spot) {
            shadow = std::make_unique<test::HardShadowJob>(kShadowLightSpot, kMapSize);
            ShadowLightParameters& light = shadow->job.light;
            Matrix4x4 towardsLight;
            towardsLight.setScale({1.0f, 1.0f, -1.0f});
            multiplyMatrix4x4(towardsLight, test::lookAt(spotPosition, spotPosition + spotForward, {0.0f, 1.0f, 0.0f}),
                              light.worldToLight);
            ASSERT_TRUE(Matrix4x4::invert(light.worldToLight, light.lightToWorld));
            light.range = light.effectiveRange = 14.0f;
            light.spotCotangent = 1.0f / std::tan(35.0f * 3.14159265f / 180.0f);
            // A caster record for computeShadowMatrices to see; drawMask puts in the real ones.
            shadow->job.casters.push_back(ShadowCasterRecord{});
            computeShadowMatrices(shadow->job);
            shadow->job.casters.clear();
            shadow->job.casterItems.clear();
            worldToShadow = shadow->job.cascadeMatrices[0];
        } else {
            auto directional = std::make_unique<test::DirectionalShadowJob>(sunForward, Vector3{-0.5f, 1.0f, 0.5f},
                                                                            kMapSize);
            worldToShadow = directional->job.cascades[0].worldToShadow;
            shadow = std::move(directional);
        }
        CameraComponent camera(kMemDefault, 0);
        setUpCamera(camera);
        const golden::Image image = drawMask(shadow->job, kL, worldToShadow, camera);
        ASSERT_EQ(image.rgba.size(), size_t(kScreen) * kScreen * 4);

        Matrix4x4 viewProjection, clipToWorld;
        multiplyMatrix4x4(camera.getProjectionMatrix(), camera.getWorldToCameraMatrix(), viewProjection);
        ASSERT_TRUE(Matrix4x4::invert(viewProjection, clipToWorld));
        auto unproject = [&](float nx, float ny, float nz) {
            const Vector4 p = clipToWorld.multiplyVector4({nx, ny, nz, 1.0f});
            return Vector3{p.x / p.w, p.y / p.w, p.z / p.w};
        };
        int32_t shadowed = 0, lit = 0;
        for (int32_t y = 0; y < kScreen; ++y) {
            for (int32_t x = 0; x < kScreen; ++x) {
                const float nx = (float(x) + 0.5f) / kScreen * 2.0f - 1.0f;
                const float ny = (float(y) + 0.5f) / kScreen * 2.0f - 1.0f;
                const Vector3 from = unproject(nx, ny, -1.0f);
                const Vector3 ray = unproject(nx, ny, 1.0f) - from;
                if (ray.y >= -1e-4f) continue;
                const Vector3 ground = from + ray * (-from.y / ray.y);
                const Vector3 toLight = c.spot ? normalizeSafe(spotPosition - ground) : sunForward * -1.0f;
                const float reach = c.spot ? magnitude(spotPosition - ground) : 100.0f;
                bool surely = false, maybe = false;
                for (const Vector3& centre : kL) {
                    const Vector3 half{0.5f, 0.5f, 0.5f};
                    surely = surely || test::rayMeetsBox(ground, toLight, reach, centre - half, centre + half, -0.08f);
                    maybe = maybe || test::rayMeetsBox(ground, toLight, reach, centre - half, centre + half, 0.08f);
                }
                if (surely != maybe) continue;  // too near the shadow's edge to say
                surely ? ++shadowed : ++lit;
                EXPECT_EQ(image.rgba[(size_t(y) * kScreen + size_t(x)) * 4], surely ? 0 : 255)
                    << "pixel " << x << ", " << y << (surely ? " (in the shadow)" : " (lit)");
            }
        }
        EXPECT_GE(shadowed, 40) << "the L's shadow covers a good patch of the mask";
        EXPECT_GE(lit, 1000);
    }
}

}  // namespace
}  // namespace engine
