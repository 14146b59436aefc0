// A directional light's shadow on the OpenGL device: a unit cube floating
// above the ground plane y = 0 is drawn into the light's map by
// renderShadowMap with a fixture shadow-caster pass, then renderScreenSpaceShadows
// fills the camera's mask with a fixture mask shader. The mask shader follows
// each pixel's camera ray (the quad's normals) to the plane, takes the point
// into the map with the cascade's world-to-shadow matrix and writes white where
// the map sees the point, black where the cube hides it; points outside the
// map are lit. The camera sees nothing but the plane.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/shaders/CompiledProgramBlob.h"
#include "gfx/gl/GlDrawing.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/gl/GlBlitFixture.h"
#include "lighting/lights/LightSharedData.h"
#include "lighting/shadows/ShadowMapRendering.h"
#include "lighting/shadows/ShadowMatrices.h"
#include "lighting/shadows/gl/HardShadowJobs.h"
#include "render/CameraQueries.h"
#include "render/camera/CameraComponent.h"
#include "render/nodes/RenderNode.h"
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

    GlDevice* device_ = nullptr;
    test::SquareCameraQueries screen_{kScreen};
};

TEST_F(GlShadowTest, ACubesShadowOnAPlaneThroughTheScreenSpaceMask) {
    // The light's single cascade: an orthographic box around the cube, seen
    // from ten units back along the light.
    const Vector3 lightForward = normalizeSafe(kLightDirection);
    test::DirectionalShadowJob shadow(lightForward, kCubeCenter, kMapSize);
    ShadowMapJob& job = shadow.job;
    const ShadowCascadeRecord& cascade = job.cascades[0];

    // The cube: one node and one caster item with the caster pass.
    ShaderAsset* caster = shaderOfMode("Tests/ShadowCaster", "ShadowCaster", kCasterVertex, {{kChannelPosition, 0}},
                                       true, kCasterFragment, false, true);
    MaterialAsset* casterMaterial = MaterialAsset::createForShader(caster, kEngineMaterialFlags);
    job.casterQueue.resize(1);
    RenderNode& node = job.casterQueue.node(0);
    node.renderData.localToWorld.setTranslate(kCubeCenter);
    node.renderData.worldBounds = {kCubeCenter, {0.5f, 0.5f, 0.5f}};
    node.renderData.renderFlags = kRendererKindRigidMesh;
    node.drawCallback = &drawUnitCube;
    ShadowCasterRecord record;
    record.bounds = &node.renderData.worldBounds;
    record.nodeIndex = 0;
    record.cascadeMask = 1;
    record.firstItem = 0;
    record.endItem = 1;
    job.casters.push_back(record);
    MaterialSharedData* casterShared = casterMaterial->acquireSharedData();
    ASSERT_NE(casterShared, nullptr);
    job.casterItems.push_back({0, 0, caster, casterShared});

    ShaderPassContext pass;
    RenderTargetTexture* map = renderShadowMap(job, pass);
    casterShared->release(kMemRefCountedData);
    EXPECT_EQ(gCubeDraws, 1);
    ASSERT_NE(map, nullptr);

    // The camera above and in front of the plane, rendering into a screen-sized target.
    RenderTargetTexture* screenTarget =
        getTemporaryRenderTargetPool()->getTemporary(kScreen, kScreen, kDepth24Stencil, kRenderFormatDefault, 0, 0, 0, 1);
    ASSERT_NE(screenTarget, nullptr);
    CameraComponent camera(kMemDefault, 0);
    camera.resetToDefaults();
    camera.setTargetTexture(screenTarget);
    camera.setWorldToCameraMatrix(test::lookAt(kCameraEye, kCameraTarget, {0.0f, 1.0f, 0.0f}));
    installMaskShader(shaderOfMode("Tests/ScreenShadows", "Always", kMaskVertex,
                                   {{kChannelPosition, 0}, {kChannelNormal, 1}}, false,
                                   maskFragment(camera.getCameraToWorldMatrix(), cascade.worldToShadow), true, false));
    LightSharedData light(kMemDefault);
    RenderTargetTexture* mask = renderScreenSpaceShadows(camera, light, map, 1, 1, pass);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->getWidth(), kScreen);
    EXPECT_EQ(mask->getHeight(), kScreen);
    const golden::Image image = test::readSquare(*device_, kScreen);

    // The shadow's centre: the cube's centre carried along the light to the plane.
    const Vector3 ground = kCubeCenter + kLightDirection * (kCubeCenter.y / -kLightDirection.y);
    const Vector3 onScreen = camera.worldToViewportPoint(ground);
    const int32_t x = int32_t(onScreen.x * kScreen);
    const int32_t y = int32_t(onScreen.y * kScreen);
    ASSERT_TRUE(x >= 0 && x < kScreen && y >= 0 && y < kScreen) << x << ", " << y;
    EXPECT_EQ(image.rgba[(size_t(y) * kScreen + size_t(x)) * 4], 0) << "shadowed at " << x << ", " << y;
    // Beside the cube's foot, on the side the light comes from, the plane is lit.
    const Vector3 below = camera.worldToViewportPoint({kCubeCenter.x - 0.6f, 0.0f, kCubeCenter.z - 0.3f});
    const size_t litPixel = size_t(int32_t(below.y * kScreen)) * kScreen + size_t(int32_t(below.x * kScreen));
    EXPECT_EQ(image.rgba[litPixel * 4], 255) << "lit beside the shadow";
    // The mask is black or white, so the tolerance only absorbs rounding: a shadow edge moved by a pixel fails.
    golden::expectMatchesGolden(image, "gl-shadow-cube-on-plane-mask", golden::kDefaultTolerance);

    getTemporaryRenderTargetPool()->release(mask);
    camera.setTargetTexture(nullptr);
    getTemporaryRenderTargetPool()->release(screenTarget);
}

}  // namespace
}  // namespace engine
