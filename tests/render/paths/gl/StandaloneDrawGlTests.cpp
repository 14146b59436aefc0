// One-frame mesh draws seen through two cameras on the OpenGL device
// (fixture GLSL: a flat colour per material): a red cube queued for the left
// camera only and a blue cube in the frame's transient group. Each camera is
// culled for real and its render nodes drawn into its half of the target, so
// the left half shows both cubes and the right half the blue one alone.
// A reflection probe in a room of six coloured walls (one-frame draws seen by
// every camera) is captured through the probe manager's hidden capture
// camera into a cube render texture, whose faces are read back side by side,
// and by a card looking down at the floor into a flat one; a mirror sphere
// then reflects the live probe with its direction corrected by the room's box.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RendererRegistry.h"
#include "gfx/cubemaps/gl/CubeFaceReadback.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/CompiledProgramBlob.h"
#include "gfx/gl/GlDrawing.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/gl/GlBlitFixture.h"
#include "lighting/gl/GlFixtureShaders.h"
#include "lighting/probes/CubemapCaptureProbe.h"
#include "lighting/probes/CubemapCaptureProbeManager.h"
#include "objects/entities/GameEntity.h"
#include "objects/transform/TransformComponent.h"
#include "render/RenderClasses.h"
#include "render/StandaloneMeshDraw.h"
#include "render/camera/CameraComponent.h"
#include "render/camera/CameraRenderEntry.h"
#include "render/camera/ReflectionProbeCapture.h"
#include "render/culling/CullingResults.h"
#include "render/paths/gl/DeferredLitScene.h"
#include "renderers/RendererClasses.h"
#include "support/CubeLookupDirection.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"

namespace engine {
namespace {

constexpr int32_t kSize = 64;

constexpr const char kVertex[] = R"(#version 450
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) in vec3 position;
layout(location = 0) uniform mat4 engObjectToClip;
layout(location = 1) uniform mat4 engObjectToWorld;
layout(location = 0) out vec3 world;
void main() {
    world = (engObjectToWorld * vec4(position, 1.0)).xyz;
    gl_Position = engObjectToClip * vec4(position, 1.0);
}
)";

// The material's colour, shaded by the face's normal so that the faces part.
constexpr const char kFragment[] = R"(#version 450
layout(location = 0) in vec3 world;
layout(location = 2) uniform vec4 color;
layout(location = 0) out vec4 result;
void main() {
    vec3 n = abs(normalize(cross(dFdx(world), dFdy(world))));
    result = vec4(color.rgb * (0.45 + 0.25 * n.x + 0.3 * n.y + 0.15 * n.z), 1.0);
}
)";

ShaderAsset* colourShader() {
    return blitgl::loadOnePassShader(
        {"Tests/One Frame Colour",
         kVertex,
         kFragment,
         {blitgl::blobMember("engObjectToClip", 0, true), blitgl::blobMember("engObjectToWorld", 1, true)},
         {blitgl::blobMember("color", 2, false)},
         nullptr,
         "color"});
}

class GlStandaloneDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        addRendererClassRegistrations();
        addRenderClassRegistrations();
        device_ = test::startGlTestDevice();
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        blitgl::startBlitWorld(device_);
    }
    void TearDown() override {
        if (device_ == nullptr) return;
        for (CameraComponent* camera : cameras_)
            camera->clearQueuedDraws(0);
        if (RendererRegistry* registry = getRendererRegistry()) registry->clearTransientGroup();
        destroyStandaloneDrawPools();
        releaseRendererRegistry();
        blitgl::stopBlitWorld(device_);
        test::stopGlTestDevice(device_);
    }

    // A running camera at a point looking along +z (its default direction).
    CameraComponent* camera(const Vector3& at) {
        GameEntity* entity = blitgl::makeRootTransform(at)->getEntity();
        auto* made = static_cast<CameraComponent*>(
            createObjectOfClass(CameraComponent::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        made->resetToDefaults();
        entity->addComponentRaw(made);
        entity->refreshInterestBits();
        made->finishSetup(kSetupActivated);
        EXPECT_TRUE(made->isRunning());
        cameras_.push_back(made);
        return made;
    }

    // A unit cube mesh: eight corners, twelve triangles.
    MeshAsset* cubeMesh() {
        auto* mesh = static_cast<MeshAsset*>(
            createObjectOfClass(MeshAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        std::vector<Vector3> corners;
        for (int32_t i = 0; i < 8; ++i) {
            corners.emplace_back((i & 1) != 0 ? 0.5f : -0.5f, (i & 2) != 0 ? 0.5f : -0.5f, (i & 4) != 0 ? 0.5f : -0.5f);
        }
        mesh->setVertices(corners.data(), 8);
        const uint16_t triangles[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                        2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
        mesh->setIndices16(triangles, 36, 0, kTopologyTriangles, true);
        return mesh;
    }

    // The camera culled, its render nodes drawn into the half of the target
    // from column x; each node with the material whose cube lies at its centre.
    void renderHalf(CameraComponent* from, int32_t x, const std::vector<std::pair<float, MaterialAsset*>>& materials,
                    std::vector<std::string>& drawn) {
        CullingResults results;
        results.init();
        from->cullForFrame(results, 0);
        ASSERT_EQ(results.culled, 1);
        RenderNodeData* nodes = getRenderNodeData(results);
        ASSERT_NE(nodes, nullptr);
        const int32_t viewport[4] = {x, 0, kSize / 2, kSize};
        device_->setViewport(viewport);
        Matrix4x4 projection;
        projection.setPerspective(60.0f, 0.5f, 0.3f, 50.0f);
        device_->setProjectionMatrix(&projection);
        const Matrix4x4 view =
            test::lookAt(from->getPosition(), from->getPosition() + Vector3(0, -0.35f, 1.0f), {0.0f, 1.0f, 0.0f});
        device_->setViewMatrix(&view);
        ShaderPassContext& context = *getShaderPassContext();
        for (int32_t i = 0; i < nodes->queue.nodeCount(); ++i) {
            const RenderNode& node = nodes->queue.node(i);
            MaterialAsset* material = nullptr;
            for (const auto& [centreX, candidate] : materials) {
                if (node.renderData.worldBounds.center.x == centreX) material = candidate;
            }
            ASSERT_NE(material, nullptr);
            drawn.push_back(material == materials[0].second ? "red" : "blue");
            setDeviceWorldMatrix(node.renderData.localToWorld, node.renderData.transformTypeFlags);
            const uint32_t* channels = material->applyPass(0, context, 0, true);
            ASSERT_NE(channels, nullptr);
            node.drawCallback(nodes->queue.nodes(), i, channels, 0);
        }
        results.release();
    }

    GlDevice* device_ = nullptr;
    std::vector<CameraComponent*> cameras_;
};

// The walls' materials by the x, y and z of their centres, for the capture
// camera's stand-in render below.
struct WallMaterial {
    Vector3 centre;
    MaterialAsset* material;
};
std::vector<WallMaterial>& wallMaterials() {
    static std::vector<WallMaterial> list;
    return list;
}

// What the capture camera renders each face with: its clear, then every
// culled node with the material of the wall at its centre, in the view and
// projection the cube render set for the face.
void drawCulledWalls(RenderPathData*, int32_t, CullingResults& results, IntermediateTargetCache*, int32_t) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    CameraComponent* camera = getProbeCaptureCamera();
    RenderNodeData* nodes = getRenderNodeData(results);
    if (device == nullptr || camera == nullptr || nodes == nullptr) return;
    const float clear[4] = {camera->clearColor.r, camera->clearColor.g, camera->clearColor.b, 1.0f};
    device->clear(kClearAll, clear, kClearDepthFar, 0);
    ShaderPassContext& context = *getShaderPassContext();
    for (int32_t i = 0; i < nodes->queue.nodeCount(); ++i) {
        const RenderNode& node = nodes->queue.node(i);
        MaterialAsset* material = nullptr;
        for (const WallMaterial& wall : wallMaterials()) {
            const Vector3 d = node.renderData.worldBounds.center - wall.centre;
            if (d.x * d.x + d.y * d.y + d.z * d.z < 1e-6f) material = wall.material;
        }
        EXPECT_NE(material, nullptr);
        if (material == nullptr) continue;
        setDeviceWorldMatrix(node.renderData.localToWorld, node.renderData.transformTypeFlags);
        const uint32_t* channels = material->applyPass(0, context, 0, true);
        if (channels != nullptr) node.drawCallback(nodes->queue.nodes(), i, channels, 0);
    }
}

TEST_F(GlStandaloneDrawTest, AMeshQueuedForOneOfTwoCamerasIsDrawnByThatCameraOnly) {
    ShaderAsset* shader = colourShader();
    ASSERT_TRUE(shader->isSupported());
    MaterialAsset* red = MaterialAsset::createForShader(shader, kEngineMaterialFlags);
    red->setVector(propertyIdOf("color"), Vector4(0.9f, 0.2f, 0.15f, 1.0f));
    MaterialAsset* blue = MaterialAsset::createForShader(shader, kEngineMaterialFlags);
    blue->setVector(propertyIdOf("color"), Vector4(0.2f, 0.4f, 0.95f, 1.0f));
    CameraComponent* left = camera({0.0f, 1.5f, -6.5f});
    CameraComponent* right = camera({0.0f, 1.5f, -6.5f});
    MeshAsset* cube = cubeMesh();

    Matrix4x4 at = Matrix4x4::identity();
    at.m[12] = -0.8f;
    ASSERT_NE(drawMeshStandalone(at, cube, red->getInstanceId(), 0, 0, false, 0, left), nullptr);
    at.m[12] = 0.8f;
    at.m[13] = 0.2f;
    ASSERT_NE(drawMeshStandalone(at, cube, blue->getInstanceId(), 0, 0, false, 0, nullptr), nullptr);

    RenderTargetTexture* target =
        getTemporaryRenderTargetPool()->getTemporary(kSize, kSize, kDepth24Stencil, kRenderFormatDefault, 0, 0, 0, 1);
    ASSERT_NE(target, nullptr);
    setActiveRenderTarget(target, 0, -1, 0, 0);
    const float clear[4] = {0.1f, 0.1f, 0.12f, 1.0f};
    device_->clear(kClearAll, clear, kClearDepthFar, 0);
    const std::vector<std::pair<float, MaterialAsset*>> materials = {{-0.8f, red}, {0.8f, blue}};
    std::vector<std::string> leftDrawn, rightDrawn;
    renderHalf(left, 0, materials, leftDrawn);
    renderHalf(right, kSize / 2, materials, rightDrawn);
    EXPECT_EQ(leftDrawn, (std::vector<std::string>{"blue", "red"}));
    EXPECT_EQ(rightDrawn, (std::vector<std::string>{"blue"}));

    const golden::Image image = test::readSquare(*device_, kSize);
    // Flat faces: a unit or two of rasteriser rounding; a missing cube changes whole faces.
    golden::expectMatchesGolden(image, "gl-one-frame-mesh-two-cameras", 3);
    setActiveRenderTarget(nullptr, 0, -1, 0, 0);
    getTemporaryRenderTargetPool()->release(target);
}

// A room 4 wide, 3 high and 5 deep around the origin, each wall (a unit cube
// scaled and moved) its own colour, with a small yellow block on the floor to
// one side: what the capture camera renders and what the CPU traces below.
struct RoomWall {
    Vector3 centre, size;
    Vector4 colour;
};
constexpr RoomWall kRoomWalls[] = {
    {{2.05f, 0, 0}, {0.1f, 3.2f, 5.2f}, {0.9f, 0.15f, 0.15f, 1}},        // +x red
    {{-2.05f, 0, 0}, {0.1f, 3.2f, 5.2f}, {0.15f, 0.8f, 0.8f, 1}},        // -x cyan
    {{0, 1.55f, 0}, {4.2f, 0.1f, 5.2f}, {0.95f, 0.95f, 0.95f, 1}},       // ceiling white
    {{0, -1.55f, 0}, {4.2f, 0.1f, 5.2f}, {0.2f, 0.75f, 0.2f, 1}},        // floor green
    {{0, 0, 2.55f}, {4.2f, 3.2f, 0.1f}, {0.2f, 0.3f, 0.95f, 1}},         // +z blue
    {{0, 0, -2.55f}, {4.2f, 3.2f, 0.1f}, {0.85f, 0.2f, 0.85f, 1}},       // -z magenta
    {{1.0f, -1.2f, 1.0f}, {0.6f, 0.6f, 0.6f}, {0.95f, 0.85f, 0.1f, 1}},  // yellow block
};
// The room's inside, the box a box-projected probe in it corrects by.
constexpr Vector3 kRoomInsideMin{-2.0f, -1.5f, -2.5f};
constexpr Vector3 kRoomInsideMax{2.0f, 1.5f, 2.5f};

// The wall a ray from `from` meets first (its index) and the face it enters
// through (0-2: x, y, z); none when it meets none.
struct RoomHit {
    int32_t wall;
    int32_t axis;
};
std::optional<RoomHit> traceRoom(const Vector3& from, const Vector3& direction) {
    std::optional<RoomHit> best;
    float bestDistance = 0.0f;
    for (int32_t w = 0; w < int32_t(std::size(kRoomWalls)); ++w) {
        const RoomWall& wall = kRoomWalls[w];
        float enter = -1e30f, leave = 1e30f;
        int32_t axis = -1;
        bool misses = false;
        for (int32_t i = 0; i < 3; ++i) {
            const float low = wall.centre[i] - wall.size[i] * 0.5f - from[i];
            const float high = wall.centre[i] + wall.size[i] * 0.5f - from[i];
            if (std::fabs(direction[i]) < 1e-9f) {
                misses = misses || low > 0.0f || high < 0.0f;
                continue;
            }
            const float a = std::min(low / direction[i], high / direction[i]);
            const float b = std::max(low / direction[i], high / direction[i]);
            if (a > enter) {
                enter = a;
                axis = i;
            }
            leave = std::min(leave, b);
        }
        if (misses || enter > leave || enter <= 0.0f || (best && enter >= bestDistance)) continue;
        best = RoomHit{w, axis};
        bestDistance = enter;
    }
    return best;
}

// Where the live cube probes stand in the room.
constexpr Vector3 kProbePosition{0.4f, 0.2f, -0.3f};

// The colour the fixture's colour shader gives a wall seen through the face
// of the axis it was entered by, in bytes.
std::array<int32_t, 3> shadedWall(const RoomHit& hit) {
    constexpr float kAxisShade[3] = {0.25f, 0.3f, 0.15f};
    const float shade = 0.45f + kAxisShade[hit.axis];
    const Vector4& colour = kRoomWalls[hit.wall].colour;
    return {int32_t(std::lround(colour.x * shade * 255.0f)), int32_t(std::lround(colour.y * shade * 255.0f)),
            int32_t(std::lround(colour.z * shade * 255.0f))};
}

// Probe captures in that room, rendered by the capture camera through
// drawCulledWalls.
class GlProbeCaptureTest : public GlStandaloneDrawTest {
protected:
    void SetUp() override {
        GlStandaloneDrawTest::SetUp();
        if (device_ == nullptr) return;
        createCubemapCaptureProbeManager();
        previous_ = setRenderCameraFunction(&drawCulledWalls);
        buildRoom();
    }
    void TearDown() override {
        if (device_ != nullptr) {
            setActiveRenderTarget(nullptr, 0, -1, 0, 0);
            setRenderCameraFunction(previous_);
            wallMaterials().clear();
            for (RenderTargetTexture* texture : targets_) texture->release();
            destroyCubemapCaptureProbeManager();
        }
        GlStandaloneDrawTest::TearDown();
    }

    void buildRoom() {
        ShaderAsset* shader = colourShader();
        ASSERT_TRUE(shader->isSupported());
        MeshAsset* cube = cubeMesh();
        wallMaterials().clear();
        for (const RoomWall& wall : kRoomWalls) {
            MaterialAsset* material = MaterialAsset::createForShader(shader, kEngineMaterialFlags);
            material->setVector(propertyIdOf("color"), wall.colour);
            wallMaterials().push_back({wall.centre, material});
            Matrix4x4 at = Matrix4x4::identity();
            at.m[0] = wall.size.x;
            at.m[5] = wall.size.y;
            at.m[10] = wall.size.z;
            at.m[12] = wall.centre.x;
            at.m[13] = wall.centre.y;
            at.m[14] = wall.centre.z;
            ASSERT_NE(drawMeshStandalone(at, cube, material->getInstanceId(), 0, 0, false, 0, nullptr), nullptr);
        }
    }

    CubemapCaptureProbe* probeAt(TransformComponent* place) {
        auto* probe = static_cast<CubemapCaptureProbe*>(
            createObjectOfClass(CubemapCaptureProbe::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        probe->resetToDefaults();
        place->getEntity()->addComponentRaw(probe);
        probe->setClipPlanes(0.1f, 20.0f);
        probe->setClearColor(ColorRGBAf(0.1f, 0.1f, 0.12f, 1.0f));
        return probe;
    }

    RenderTargetTexture* target(int32_t size, int32_t dimension) {
        auto* texture = static_cast<RenderTargetTexture*>(
            createObjectOfClass(RenderTargetTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        texture->resetToDefaults();
        texture->setWidth(size);
        texture->setHeight(size);
        texture->setDimension(dimension);
        texture->setMipChainEnabled(false);
        texture->finishSetup(kSetupEntityByCode);
        EXPECT_TRUE(texture->ensureCreated());
        targets_.push_back(texture);
        return texture;
    }

    // A live cube probe at kProbePosition captured on all six faces into a
    // cube render texture of `face` squared.
    RenderTargetTexture* captureLiveProbe(int32_t face) {
        CubemapCaptureProbe* probe = probeAt(blitgl::makeRootTransform(kProbePosition));
        RenderTargetTexture* cube = target(face, kTextureDimensionCube);
        renderCaptureProbeFace(*probe, *cube, 63, false);
        return cube;
    }

    RenderCameraFunction previous_ = nullptr;
    std::vector<RenderTargetTexture*> targets_;
};

// The faces in the device's cube layout (the one the sampler and the filter
// chain's corner directions use): a face turned or mirrored changes whole
// squares of the picture.
TEST_F(GlProbeCaptureTest, ACubeProbeCapturesTheColouredWallsAroundItOnEveryFace) {
    constexpr int32_t kFace = 32;
    RenderTargetTexture* cube = captureLiveProbe(kFace);

    golden::Image image;
    image.width = kFace * 6;
    image.height = kFace;
    image.rgba.assign(size_t(image.width) * kFace * 4, 0);
    cubegl::readCubeFaces(*device_, cube, 0, kFace, 0, image);
    // Texels away from a wall's edge hold the wall the CPU traces from the
    // probe along the texel's lookup direction.
    int32_t checked = 0;
    for (int32_t face = 0; face < 6; ++face) {
        for (int32_t t = 1; t < kFace; t += 3) {
            for (int32_t s = 1; s < kFace; s += 3) {
                std::optional<RoomHit> settled;
                bool agree = true;
                for (const float step : {0.0f, 0.7f, -0.7f}) {
                    for (const bool alongS : {true, false}) {
                        const float u = (float(s) + 0.5f + (alongS ? step : 0.0f)) / kFace * 2.0f - 1.0f;
                        const float v = (float(t) + 0.5f + (alongS ? 0.0f : step)) / kFace * 2.0f - 1.0f;
                        const std::optional<RoomHit> hit =
                            traceRoom(kProbePosition, test::cubeLookupDirection(face, u, v));
                        if (!settled) settled = hit;
                        agree = agree && hit && settled && hit->wall == settled->wall && hit->axis == settled->axis;
                    }
                }
                if (!agree) continue;
                ++checked;
                const std::array<int32_t, 3> expected = shadedWall(*settled);
                const uint8_t* got = image.rgba.data() + (size_t(t) * image.width + size_t(face * kFace + s)) * 4;
                for (int32_t c = 0; c < 3; ++c)
                    EXPECT_NEAR(got[c], expected[size_t(c)], 3) << "face " << face << " texel " << s << ", " << t;
            }
        }
    }
    EXPECT_GT(checked, 400) << "most sampled texels see one settled wall";
    // Flat walls: a unit or two of rasteriser rounding; a wrong face turns whole squares.
    golden::expectMatchesGolden(image, "gl-probe-capture-coloured-walls", 3);
}

// A mirror sphere seen orthographically along +z, drawn as one pass over the
// viewport: each pixel's ray meets the sphere, reflects, runs on to the probe's
// box (the room's inside) and samples the live cube from the probe towards
// that point.
constexpr int32_t kMirrorSize = 64;
constexpr Vector3 kSphereCentre{-0.5f, -0.4f, 0.6f};
constexpr float kSphereRadius = 0.8f;
constexpr float kMirrorHalfWidth = 0.9f;

constexpr const char kMirrorFragment[] = R"(#version 450
layout(binding = 0) uniform samplerCube engCube;
layout(location = 0) out vec4 result;
const vec3 probe = vec3(0.4, 0.2, -0.3);
const vec3 boxMin = vec3(-2.0, -1.5, -2.5);
const vec3 boxMax = vec3(2.0, 1.5, 2.5);
const vec3 centre = vec3(-0.5, -0.4, 0.6);
const float radius = 0.8;
void main() {
    vec2 q = (gl_FragCoord.xy / 64.0 * 2.0 - 1.0) * 0.9;
    float r2 = radius * radius - dot(q, q);
    if (r2 <= 0.0) {
        result = vec4(0.1, 0.1, 0.12, 1.0);
        return;
    }
    vec3 surface = vec3(centre.xy + q, centre.z - sqrt(r2));
    vec3 bounced = reflect(vec3(0.0, 0.0, 1.0), (surface - centre) / radius);
    vec3 far = max((boxMax - surface) / bounced, (boxMin - surface) / bounced);
    vec3 hit = surface + bounced * min(min(far.x, far.y), far.z);
    result = vec4(texture(engCube, hit - probe).rgb, 1.0);
}
)";

// What the CPU expects at a mirror pixel: the same ray, reflection and box
// correction, then the wall the probe sees along the corrected direction;
// none off the sphere or where a small step of the pixel or of the direction
// (about two texels of the cube) lands on another wall or face.
std::optional<std::array<int32_t, 3>> mirrorReference(float px, float py) {
    std::optional<RoomHit> first;
    const float steps[5][2] = {{0, 0}, {0.5f, 0}, {-0.5f, 0}, {0, 0.5f}, {0, -0.5f}};
    for (const auto& step : steps) {
        const float qx = ((px + step[0]) / kMirrorSize * 2.0f - 1.0f) * kMirrorHalfWidth;
        const float qy = ((py + step[1]) / kMirrorSize * 2.0f - 1.0f) * kMirrorHalfWidth;
        const float r2 = kSphereRadius * kSphereRadius - qx * qx - qy * qy;
        if (r2 <= 0.0f) return std::nullopt;
        const Vector3 surface(kSphereCentre.x + qx, kSphereCentre.y + qy, kSphereCentre.z - std::sqrt(r2));
        const Vector3 normal = (surface - kSphereCentre) * (1.0f / kSphereRadius);
        const Vector3 view(0.0f, 0.0f, 1.0f);
        const Vector3 bounced = view - normal * (2.0f * dot(view, normal));
        float far = 1e30f;
        for (int32_t i = 0; i < 3; ++i) {
            if (std::fabs(bounced[i]) < 1e-9f) continue;
            far = std::min(far, std::max((kRoomInsideMax[i] - surface[i]) / bounced[i],
                                         (kRoomInsideMin[i] - surface[i]) / bounced[i]));
        }
        const Vector3 corrected = surface + bounced * far - kProbePosition;
        const float reach = 0.08f * std::sqrt(dot(corrected, corrected));
        for (const Vector3& nudge : {Vector3(0, 0, 0), Vector3(reach, 0, 0), Vector3(-reach, 0, 0),
                                     Vector3(0, reach, 0), Vector3(0, -reach, 0), Vector3(0, 0, reach),
                                     Vector3(0, 0, -reach)}) {
            const std::optional<RoomHit> hit = traceRoom(kProbePosition, corrected + nudge);
            if (!hit) return std::nullopt;
            if (!first) first = hit;
            if (hit->wall != first->wall || hit->axis != first->axis) return std::nullopt;
        }
    }
    return shadedWall(*first);
}

TEST_F(GlProbeCaptureTest, ABoxProjectedMirrorSphereReflectsTheLiveProbeOfTheRoom) {
    constexpr int32_t kFace = 32;
    RenderTargetTexture* cube = captureLiveProbe(kFace);

    deferredgl::FixturePass pass;
    pass.depthTest = false;
    pass.channels = {};
    pass.textures = {"engCube"};
    pass.dimensions = {kTextureDimensionCube};
    pass.vertex = cubegl::kViewportVertex;
    pass.fragment = kMirrorFragment;
    ShaderAsset* shader = deferredgl::fixtureShader("Tests/BoxProjectedMirror", {pass}, {});
    ASSERT_TRUE(shader->isSupported());
    MaterialAsset* mirror = MaterialAsset::createForShader(shader, kEngineMaterialFlags);
    mirror->setTexture(propertyIdOf("engCube"), cube);
    RenderTargetTexture* flat = target(kMirrorSize, kTextureDimension2D);
    setActiveRenderTarget(flat, 0, -1, 0, 0);
    ASSERT_NE(mirror->applyPass(0, *getShaderPassContext(), 0, false), nullptr);
    device_->drawProcedural(0, 6, 1);
    const golden::Image image = blitgl::readSquareTarget(*device_, kMirrorSize);
    ASSERT_FALSE(image.rgba.empty());

    // Pixels whose reflection is settled on one wall carry that wall's shade
    // (rows count up from the bottom, as gl_FragCoord does).
    int32_t checked = 0;
    for (int32_t y = 2; y < kMirrorSize; y += 5) {
        for (int32_t x = 2; x < kMirrorSize; x += 5) {
            const std::optional<std::array<int32_t, 3>> expected = mirrorReference(float(x) + 0.5f, float(y) + 0.5f);
            if (!expected) continue;
            ++checked;
            const uint8_t* got = image.rgba.data() + (size_t(y) * kMirrorSize + size_t(x)) * 4;
            for (int32_t c = 0; c < 3; ++c)
                EXPECT_NEAR(got[c], (*expected)[size_t(c)], 3) << "pixel " << x << ", " << y << " channel " << c;
        }
    }
    EXPECT_GT(checked, 50) << "most sampled pixels on the sphere see one settled wall";
    golden::expectMatchesGolden(image, "gl-probe-box-projected-mirror-sphere", 3);
}

// A card looking straight down from above the floor, 5 x 5 in the world
// (its scale), seen orthographically into a flat target.
TEST_F(GlProbeCaptureTest, ACardProbeSeesTheFloorFlatFromAbove) {
    constexpr int32_t kCard = 48;
    TransformComponent* place = blitgl::makeRootTransform({0.4f, 0.2f, -0.3f});
    // The card's z points up: its camera looks down, with the card's -y (+z in the world) up.
    place->setWorldRotation(axisAngleToQuaternion(Vector3(1, 0, 0), -1.5707963f));
    place->setLocalScale(Vector3(2.5f, 2.5f, 1.0f));
    CubemapCaptureProbe* probe = probeAt(place);
    probe->setType(probeTypeCard);
    RenderTargetTexture* card = target(kCard, kTextureDimension2D);
    renderCaptureProbeCard(*probe, *card, 0, false);

    setActiveRenderTarget(card, 0, -1, 0, 0);
    const golden::Image image = blitgl::readSquareTarget(*device_, kCard);
    golden::expectMatchesGolden(image, "gl-probe-capture-card", 3);
}

}  // namespace
}  // namespace engine
