/*
 * Builds the whole scene in the constructor of one class, then lets a test or benchmark draw it
 * either through the forward render path or by direct device calls that should give the same
 * picture. Shader text, pass states and program blobs are assembled in memory first, and the
 * materials made from them are tied to render nodes, queue entries, light lists and kept
 * per-object light set-ups. Both ways of drawing read those same members, so their images can be
 * compared. The order of use is construct, check valid(), beginFrame(), one of the draw calls,
 * then read().
 */
#pragma once
// The forward-lit fixture scene on the OpenGL device, shared by its golden
// test and its frame-time benchmark: a cube and a sphere on a plane lit by
// a directional main light (the base pass) and a point light (one additive
// pass under its scissor), then a transparent sphere through the transparent
// queue. The fixture shaders light each face flat (the normal from the
// derivatives of the world position) with the device's light values: the
// base pass reads the main light's direction and colour and the ambient
// colour, the additive pass the point light's position, colour and light
// matrix (which scales its range to 1).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "drawing/nodes/RenderNode.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/shaders/CompiledProgramBlob.h"
#include "gfx/gl/GlDrawing.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/gl/GlBlitFixture.h"
#include "lighting/gl/GlFixtureShaders.h"
#include "lighting/lights/ActiveLightSet.h"
#include "lighting/lights/LightConstants.h"
#include "lighting/lights/LightRenderData.h"
#include "lighting/lights/LightSharedData.h"
#include "lighting/lights/ObjectLightSetup.h"
#include "render/culling/ObjectLightLists.h"
#include "render/paths/ForwardLightServices.h"
#include "render/paths/ForwardRenderPath.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"

namespace engine::forwardgl {

constexpr int32_t kScreen = 96;
// The eye serves the view matrix, the queue entries' distances, the light rectangles and, through
// fragment(), the shader text itself, so these agree only while they share this constant.
inline const Vector3 kCameraEye{0.0f, 4.0f, 7.0f};
inline const Vector3 kCameraTarget{0.0f, 0.5f, 0.0f};
// The pass state's depth comparison "less or equal" and blend factors.
constexpr float kLessOrEqual = 4.0f;
constexpr float kBlendOne = 1.0f;
constexpr float kBlendSourceAlpha = 5.0f;
constexpr float kBlendOneMinusSourceAlpha = 10.0f;

// The uniform locations 0 and 1 are repeated by hand in addPass, which tells the device where to
// write each value. The output `world` at location 0 feeds the input of the same location in both
// fragment bodies.
inline constexpr const char kVertex[] = R"(#version 450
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

// The face normal, turned towards the camera.
constexpr const char kNormal[] = R"(
vec3 faceNormal(vec3 world) {
    vec3 n = normalize(cross(dFdx(world), dFdy(world)));
    return dot(n, cameraPosition - world) < 0.0 ? -n : n;
}
)";

// Serves the opaque base pass and the transparent pass alike, which is why it hands on the
// colour's alpha. The main light's xyz is used as a direction towards the light, with no position
// subtracted.
constexpr const char kBaseBody[] = R"(
layout(location = 0) in vec3 world;
layout(location = 2) uniform vec4 engMainLightWorldPosition;
layout(location = 3) uniform vec4 engMainLightColor;
layout(location = 4) uniform vec4 engAmbientColor;
layout(location = 5) uniform vec4 color;
layout(location = 0) out vec4 result;
void main() {
    vec3 n = faceNormal(world);
    float diffuse = max(dot(n, normalize(engMainLightWorldPosition.xyz)), 0.0);
    result = vec4(color.rgb * (engAmbientColor.rgb + engMainLightColor.rgb * diffuse), color.a);
}
)";

// The falloff is one minus the squared distance in light space, where the range is 1: at 2 units
// from a light of range 4 the squared length is 0.25 and the falloff 0.75. Beyond the range the
// clamp gives 0. Alpha is written as 0 so that the one-plus-one blend leaves the target's alpha as
// the base pass left it.
constexpr const char kAddBody[] = R"(
layout(location = 0) in vec3 world;
layout(location = 2) uniform vec4 engMainLightWorldPosition;
layout(location = 3) uniform vec4 engMainLightColor;
layout(location = 6) uniform mat4 engMatrixWorldToLight;
layout(location = 5) uniform vec4 color;
layout(location = 0) out vec4 result;
void main() {
    vec3 n = faceNormal(world);
    vec3 toLight = engMainLightWorldPosition.xyz - world;
    vec3 inLight = (engMatrixWorldToLight * vec4(world, 1.0)).xyz;
    float falloff = clamp(1.0 - dot(inLight, inLight), 0.0, 1.0);
    float diffuse = max(dot(n, normalize(toLight)), 0.0) * falloff;
    result = vec4(color.rgb * engMainLightColor.rgb * diffuse, 0.0);
}
)";

// Puts the pieces together in the order GLSL needs: the version line first, then the camera
// constant, then faceNormal, which reads that constant, and last the body that calls faceNormal.
inline std::string fragment(const char* body) {
    char camera[128];
    // Nine significant digits are enough to bring a float back exactly, so the shader's eye equals
    // kCameraEye.
    std::snprintf(camera, sizeof(camera), "#version 450\nconst vec3 cameraPosition = vec3(%.9g, %.9g, %.9g);\n",
                  double(kCameraEye.x), double(kCameraEye.y), double(kCameraEye.z));
    return std::string(camera) + kNormal + body;
}

inline BlobMember member(const char* name, int32_t location, bool matrix) {
    return blitgl::blobMember(name, location, matrix);
}

// Chooses the mode tag, depth writing, blending and fragment body in addPass. Transparent differs
// from Base only in its state: it has the same tag and the same programs.
enum class PassKind { Base, Add, Transparent };

// Appends one pass to the sub-shader and its two programs to `blobs`, vertex then fragment. The
// pass refers to its programs by index, so the blobs must stay in the order in which they were
// added.
inline void addPass(SubShaderRecord& subShader, PassKind kind, std::vector<std::vector<uint8_t>>& blobs) {
    PassRecord& pass = subShader.passes.emplace_back();
    // The transparent pass carries the base tag too, so the forward path can treat it as the
    // object's base pass.
    pass.stateBlock.tags.set(kTagMode, tagNameToId(kind == PassKind::Add ? "LitAdditive" : "LitBase"));
    pass.stateBlock.cullMode = {0, kNoPropertyId};
    // The additive pass draws the same surface again at the depth the base pass wrote, so equal
    // depths have to pass or the point light would add nothing.
    pass.stateBlock.depthCompare = {kLessOrEqual, kNoPropertyId};
    // Only the base pass writes depth; the additive pass finds it already there, and the
    // transparent sphere must leave the opaque depth as it is.
    pass.stateBlock.depthWrite = {kind == PassKind::Base ? 1.0f : 0.0f, kNoPropertyId};
    BlendTargetState& blend = pass.stateBlock.blendTargets[0];
    if (kind == PassKind::Add) {
        blend.srcColorFactor = blend.dstColorFactor = {kBlendOne, kNoPropertyId};
        blend.srcAlphaFactor = blend.dstAlphaFactor = {kBlendOne, kNoPropertyId};
    } else if (kind == PassKind::Transparent) {
        // Ordinary alpha blending, on the alpha channel as well: the glass's alpha of 0.5 over a
        // target alpha of 1 leaves 0.5 x 0.5 + 1 x 0.5 = 0.75.
        blend.srcColorFactor = blend.srcAlphaFactor = {kBlendSourceAlpha, kNoPropertyId};
        blend.dstColorFactor = blend.dstAlphaFactor = {kBlendOneMinusSourceAlpha, kNoPropertyId};
    }
    // Taken before this pass's blobs are pushed at the end, so it is the index its vertex program
    // will get. For a base and an additive pass the pairs are 0, 1 and 2, 3.
    const int32_t first = static_cast<int32_t>(blobs.size());
    addGlslStage(pass, 1, kGlslVertexProgramType, first);
    addGlslStage(pass, 2, kGlslFragmentProgramType, first + 1);
    CompiledProgramBlobFields vertexFields;
    vertexFields.programType = kGlslVertexProgramType;
    vertexFields.channelBindings.push_back({kChannelPosition, 0});
    vertexFields.constantBuffers.push_back(
        BlobConstantBuffer{"", 0, {member("engObjectToClip", 0, true), member("engObjectToWorld", 1, true)}});
    CompiledProgramBlobFields fragmentFields;
    fragmentFields.programType = kGlslFragmentProgramType;
    // The locations must equal those in the layout lines of the fragment bodies. Each body gets
    // three shared values and one of its own: the light matrix at 6 for the additive pass, the
    // ambient colour at 4 for the others.
    std::vector<BlobMember> values = {member("engMainLightWorldPosition", 2, false),
                                      member("engMainLightColor", 3, false), member("color", 5, false)};
    if (kind == PassKind::Add) {
        values.push_back(member("engMatrixWorldToLight", 6, true));
    } else {
        values.push_back(member("engAmbientColor", 4, false));
    }
    fragmentFields.constantBuffers.push_back(BlobConstantBuffer{"", 0, values});
    blobs.push_back(glslProgramBlob(vertexFields, kVertex));
    blobs.push_back(glslProgramBlob(fragmentFields, fragment(kind == PassKind::Add ? kAddBody : kBaseBody).c_str()));
}

// Builds a shader asset from a stored form made in memory. The order of `passes` becomes the pass
// index, which drawDirect relies on: 0 for the base pass, 1 for the additive one.
inline ShaderAsset* litShader(const char* name, std::vector<PassKind> passes) {
    StoredShaderForm form;
    PropertyDescriptionRecord& color = form.parsedForm.properties.emplace_back();
    // The same name as the uniform in the fragment bodies and the property addNode sets on each
    // material; a material that left it unset would be white.
    color.name = "color";
    color.type = 0;
    for (int i = 0; i < 4; ++i) color.defaultValue[i] = 1.0f;
    SubShaderRecord& subShader = form.parsedForm.subShaders.emplace_back();
    std::vector<std::vector<uint8_t>> blobs;
    for (PassKind kind : passes) addPass(subShader, kind, blobs);
    // Made after the loop, when the blobs of every pass have been collected.
    const ProgramSetBlobs set{kGlslProgramSetType, blobs};
    auto* shader = static_cast<ShaderAsset*>(
        createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    // The asset has to be read from the stored bytes before finishSetup can complete it.
    blitgl::readShader(shader, storedShaderBytes(name, form, {set}));
    shader->finishSetup(kSetupAfterLoad);
    return shader;
}

// The shape is drawn around the origin, and the world matrix set before the call scales and places
// it. The callback uses none of its arguments.
inline bool drawCube(const RenderNode*, int32_t, const uint32_t*, int32_t) {
    getCurrentGraphicsDevice()->drawImmediateShape(0.0f, 0.0f, 0.0f, 0.5f, kImmediateShapeCube);
    return true;
}
inline bool drawSphere(const RenderNode*, int32_t, const uint32_t*, int32_t) {
    getCurrentGraphicsDevice()->drawImmediateShape(0.0f, 0.0f, 0.0f, 0.5f, kImmediateShapePolyhedron);
    return true;
}

// A node of one material drawing the shape, scaled and placed.
inline void placeNode(RenderNode& node, bool (*draw)(const RenderNode*, int32_t, const uint32_t*, int32_t),
                      const Vector3& position, const Vector3& scale) {
    node.drawCallback = draw;
    node.materialCount = 1;
    // The matrix is column-major: the scale lies on the diagonal and the position in elements 12
    // to 14. There is no rotation.
    node.renderData.localToWorld.setIdentity();
    node.renderData.localToWorld.m[0] = scale.x;
    node.renderData.localToWorld.m[5] = scale.y;
    node.renderData.localToWorld.m[10] = scale.z;
    node.renderData.localToWorld.m[12] = position.x;
    node.renderData.localToWorld.m[13] = position.y;
    node.renderData.localToWorld.m[14] = position.z;
    // Centre and half size. This holds because the shapes fit a unit box around the origin and are
    // not rotated: the cube at height 0.5 with scale 1 spans 0 to 1 and so stands on the plane's
    // top at 0.
    node.renderData.worldBounds = AABB{position, scale * 0.5f};
}

// The target made active over its whole square, cleared to the sky, and the
// scene camera's projection.
inline GraphicsDevice& beginSquareFrame(RenderTargetTexture* target) {
    GraphicsDevice& device = *getCurrentGraphicsDevice();
    // The target comes first, since the viewport and the clear that follow are meant for it.
    setActiveRenderTarget(target, 0, -1, 0, 0);
    const int32_t viewport[4] = {0, 0, kScreen, kScreen};
    device.setViewport(viewport);
    const float sky[4] = {0.1f, 0.1f, 0.15f, 1.0f};
    device.clear(kClearAll, sky, kClearDepthFar, 0);
    Matrix4x4 projection;
    // The same four numbers are used in screenRectOf; if they differed, the light rectangles would
    // no longer cover the lights' boxes on screen.
    projection.setPerspective(50.0f, 1.0f, 0.5f, 50.0f);
    device.setProjectionMatrix(&projection);
    return device;
}

// A point light of the scene: position, colour and range.
// A light's local-to-world rotation whose z axis points along `forward`
// (x to the right of it, y up), without translation.
inline Matrix4x4 facingAlong(const Vector3& direction) {
    Matrix4x4 rotation;
    rotation.setIdentity();
    const Vector3 forward = normalizeSafe(direction);
    // A direction along the y axis would make this cross product zero and leave no usable right
    // axis, so callers pass a tilted one.
    const Vector3 right = normalizeSafe(cross(Vector3{0.0f, 1.0f, 0.0f}, forward));
    // Already of unit length, as the other two axes are unit vectors at right angles.
    const Vector3 up = cross(forward, right);
    const Vector3 axes[3] = {right, up, forward};
    // Each axis becomes one column, so local z maps to `forward`.
    for (int32_t c = 0; c < 3; ++c) {
        rotation.m[4 * c] = axes[c].x;
        rotation.m[4 * c + 1] = axes[c].y;
        rotation.m[4 * c + 2] = axes[c].z;
    }
    return rotation;
}

// The range is the distance at which the light fades to nothing. It is also the radius tested
// against object bounds and half the side of the box behind the screen rectangle.
struct ScenePointLight {
    Vector3 position;
    ColorRGBAf color;
    float range;
};

// The scene, its lights and light lists, its materials and a screen-sized
// target; made on a started blit world. Without a list of point lights the
// one of the golden image, with its fixed screen rectangle; with a list, each
// light's rectangle from its box and each object listing the lights that
// reach it, every one per pixel.
class ForwardLitScene {
public:
    // The list is read only during construction and need not outlive it. An empty list is not the
    // same as null: it gives a scene with the sun alone and a per-pixel limit of 0.
    explicit ForwardLitScene(const std::vector<ScenePointLight>* pointLights = nullptr) {
        lit_ = litShader("Tests/ForwardLit", {PassKind::Base, PassKind::Add});
        glass_ = litShader("Tests/ForwardTransparent", {PassKind::Transparent});

        // The sun shines down and towards -z; the point light hangs right of the cube.
        const Matrix4x4 sun = facingAlong(Vector3{-0.3f, -1.0f, -0.5f});
        // The sun must be the first light added, because the light lists below name it as index 0
        // and count the point lights from 1.
        lights_.hasMainLight = 1;
        lights_.directionalCount = 1;
        addLight(kLightDirectional, sun, ColorRGBAf{0.7f, 0.7f, 0.6f, 1.0f}, 10.0f, kLightRenderAuto);
        const std::vector<ScenePointLight> goldenLight = {{{1.5f, 1.5f, 1.0f}, {0.2f, 0.6f, 1.0f, 1.0f}, 4.0f}};
        for (const ScenePointLight& light : pointLights != nullptr ? *pointLights : goldenLight) {
            Matrix4x4 point;
            point.setIdentity();
            point.setTranslate(light.position);
            addLight(kLightPoint, point, light.color, light.range, kLightRenderImportant);
            // addLight has just given the new record the fixed rectangle of the golden image; a
            // caller's light gets one worked out from its own box instead.
            if (pointLights != nullptr) lights_.lights.back().screenRects[0] = screenRectOf(light);
        }

        // The box is 0.1 thick with its centre at -0.05, which puts the plane's top at height 0.
        addNode(drawCube, {0.0f, -0.05f, 0.0f}, {8.0f, 0.1f, 8.0f}, lit_, {0.8f, 0.8f, 0.8f, 1.0f}, 2000);
        addNode(drawCube, {-1.2f, 0.5f, 0.0f}, {1.0f, 1.0f, 1.0f}, lit_, {0.9f, 0.3f, 0.2f, 1.0f}, 2000);
        addNode(drawSphere, {0.9f, 0.6f, -0.4f}, {1.2f, 1.2f, 1.2f}, lit_, {0.3f, 0.9f, 0.3f, 1.0f}, 2000);
        // The glass sphere has to be the last node: the set-up loop below recognises it by its
        // position, and drawDirect blends it over what was drawn before.
        addNode(drawSphere, {0.0f, 0.6f, 1.8f}, {1.0f, 1.0f, 1.0f}, glass_, {0.2f, 0.3f, 1.0f, 0.5f}, 3000);
        // Sized in one go after the last node is added, since the nodes keep pointers to these
        // slots and a later growth could move them.
        slots_.resize(nodes_.size());
        for (size_t i = 0; i < nodes_.size(); ++i) {
            slots_[i].shared = shared_[i];
            nodes_[i].materials = &slots_[i];
        }
        // Every node lists both lights; the direct draws keep each node's set-up.
        ObjectLightPassSettings settings;
        // With a caller's list the limit is the list's length, so no light is dropped from the
        // per-pixel ones for want of room.
        pixelLights_ = pointLights != nullptr ? int32_t(pointLights->size()) : kPixelLights;
        settings.pixelLightLimit = pixelLights_;
        for (size_t i = 0; i < nodes_.size(); ++i) {
            const uint32_t first = static_cast<uint32_t>(lists_.entries.size());
            // Each node's entries run from its own offset to the next one. In the golden scene
            // every node has two entries, so the offsets are 0, 2, 4, 6 and a closing 8.
            lists_.offsets.push_back(first);
            // The sun leads every list without a reach test, with a larger value than the 1.0 of
            // the point lights.
            lists_.entries.push_back({0, 2.0f});
            const AABB& bounds = nodes_[i].renderData.worldBounds;
            for (int32_t l = 1; l < lights_.lights.size(); ++l) {
                const Vector4& sphere = lights_.lights[l].positionAndRange;
                if (pointLights == nullptr || reaches(sphere, bounds)) lists_.entries.push_back({uint32_t(l), 1.0f});
            }
            LitObject object;
            object.worldBounds = bounds;
            // The transparent shader has no additive pass: its lights are not per pixel.
            settings.flags = i + 1 == nodes_.size() ? kLightSetupNoPixelLights : 0u;
            // The set-ups share one byte buffer that grows with each call, so their offsets are
            // kept rather than pointers, which could go stale.
            setupOffsets_.push_back(buildObjectLightSetup(setups_, lists_.entries.data() + first,
                                                          int32_t(lists_.entries.size() - first), lights_, object,
                                                          true, settings));
        }
        // The closing offset, without which the last node's list would have no end.
        lists_.offsets.push_back(static_cast<uint32_t>(lists_.entries.size()));
        target_ = getTemporaryRenderTargetPool()->getTemporary(kScreen, kScreen, kDepth24Stencil, kRenderFormatDefault,
                                                               0, 0, 0, 1);
        installForwardLightServices(services_);
        inputs_.worldToCamera = test::lookAt(kCameraEye, kCameraTarget, {0.0f, 1.0f, 0.0f});
        // The inputs hold pointers into this object's own members, so no node may be added after
        // this point and the scene has to stay where it was made.
        inputs_.nodes = nodes_.data();
        inputs_.nodeCount = static_cast<int32_t>(nodes_.size());
        inputs_.passContext = getShaderPassContext();
        inputs_.lights = &lights_;
        inputs_.lightLists = &lists_;
        inputs_.pixelLightCount = pixelLights_;
    }
    // The target is taken off the device before it goes back to the pool, so the device is not
    // left drawing into a released one. The shared data references are those addNode acquired.
    ~ForwardLitScene() {
        setActiveRenderTarget(nullptr, 0, -1, 0, 0);
        if (target_ != nullptr) getTemporaryRenderTargetPool()->release(target_);
        for (MaterialSharedData* shared : shared_) shared->release(kMemRefCountedData);
    }
    bool valid() const { return target_ != nullptr && lit_->isSupported() && glass_->isSupported(); }

    // Target, viewport, clear, projection and the ambient colour of a frame.
    void beginFrame() {
        GraphicsDevice& device = beginSquareFrame(target_);
        float* ambient = device.builtinValues().vectors[kBuiltinVectorAmbientColor];
        // The base pass multiplies this with the surface colour: the plane's 0.8 shows as 0.16
        // where no light reaches it.
        ambient[0] = ambient[1] = ambient[2] = 0.2f;
        ambient[3] = 1.0f;
    }

    // The opaque queue alone through the forward path.
    void renderForwardOpaque() {
        renderForwardPath(inputs_, opaque_.data(), static_cast<int32_t>(opaque_.size()), true, false, false, 0,
                          services_);
    }

    // The opaque queue and the transparent queue through the forward path.
    void renderForward() {
        renderForwardPath(inputs_, opaque_.data(), static_cast<int32_t>(opaque_.size()), true, false, false, 0,
                          services_);
        // Runs second so that the glass blends over finished opaque colours and is tested against
        // their depth. The first flag is true for the opaque queue and false for this one.
        renderForwardPath(inputs_, transparent_.data(), static_cast<int32_t>(transparent_.size()), false, false,
                          false, 0, services_);
    }

    // The same draws made directly: per object its kept set-up, the base pass,
    // then the additive pass under the point light's scissor; the transparent
    // sphere last.
    void drawDirect() {
        // The reference for renderForward, using the same nodes, materials and light set-ups. It
        // sets the view matrix itself but takes the target and projection from beginFrame.
        GraphicsDevice& device = *getCurrentGraphicsDevice();
        ShaderPassContext& context = *getShaderPassContext();
        device.setViewMatrix(&inputs_.worldToCamera);
        const BindableTexture* falloff = getBuiltinAttenuationTexture();
        for (size_t i = 0; i < nodes_.size(); ++i) {
            const RenderNode& node = nodes_[i];
            const ObjectLightSetup& setup = objectLightSetupAt(setups_, setupOffsets_[i]);
            device.setWorldMatrix(&node.renderData.localToWorld);
            setupForwardBaseLights(setup, context, device, nullptr, falloff);
            if (materials_[i]->applyPass(0, context, 0, true) != nullptr)
                node.drawCallback(nodes_.data(), static_cast<int32_t>(i), nullptr, 0);
            // The glass shader has no pass 1; its set-up was built with no per-pixel lights, so
            // this loop is meant to pass it by.
            for (int32_t l = 0; l < setup.pixelLightCount; ++l) {
                const ActiveLight& light = *setup.pixelLight(l);
                setupForwardAddLight(light, 1.0f, context, device, nullptr, falloff);
                const LightScreenRect& r = light.screenRects[0];
                // Both corners rounded to the nearest pixel edge.
                const int32_t x0 = int32_t(std::lround(r.x * kScreen)), y0 = int32_t(std::lround(r.y * kScreen));
                // The size is the difference of the rounded corners, so the far edge lands where
                // its own rounding puts it. The golden rectangle starts at 24, 10 (from 9.6) and
                // ends at 96, 96, giving 72 by 86.
                const int32_t rect[4] = {x0, y0, int32_t(std::lround((r.x + r.width) * kScreen)) - x0,
                                         int32_t(std::lround((r.y + r.height) * kScreen)) - y0};
                device.setScissorRect(rect);
                if (materials_[i]->applyPass(1, context, 0, true) != nullptr)
                    node.drawCallback(nodes_.data(), static_cast<int32_t>(i), nullptr, 0);
                // Switched off after each light, or the next object's base pass would be cut to
                // this rectangle.
                device.disableScissor();
            }
        }
    }

    // The cast assumes that the current device is the OpenGL one, so the scene is read only in a
    // world started on it.
    golden::Image read() { return test::readSquare(*static_cast<GlDevice*>(getCurrentGraphicsDevice()), kScreen); }

private:
    static constexpr int32_t kPixelLights = 4;

    // Whether the light's sphere touches the box.
    static bool reaches(const Vector4& sphere, const AABB& box) {
        float d2 = 0.0f;
        const float centre[3] = {sphere.x, sphere.y, sphere.z};
        const float c[3] = {box.center.x, box.center.y, box.center.z};
        const float e[3] = {box.extent.x, box.extent.y, box.extent.z};
        for (int32_t a = 0; a < 3; ++a) {
            // The gap between the light's centre and the box along one axis, negative when the
            // centre lies within the box's span there. For the golden light and the cube the gaps
            // are 2.2, 0.5 and 0.5: a squared distance of 5.34 against 16, so the light reaches
            // it.
            const float d = std::fabs(centre[a] - c[a]) - e[a];
            if (d > 0.0f) d2 += d * d;
        }
        return d2 <= sphere.w * sphere.w;
    }
    // The screen rectangle (0..1) of the light's box, through the scene's
    // camera; the whole screen when the box reaches behind the camera.
    static LightScreenRect screenRectOf(const ScenePointLight& light) {
        Matrix4x4 projection;
        projection.setPerspective(50.0f, 1.0f, 0.5f, 50.0f);
        Matrix4x4 viewProjection;
        const Matrix4x4 view = test::lookAt(kCameraEye, kCameraTarget, {0.0f, 1.0f, 0.0f});
        multiplyMatrix4x4(projection, view, viewProjection);
        // Starting inside out lets the first corner set both ends. For a box wholly off one side
        // these starts and the clamps below leave a rectangle of no width or height.
        float lo[2] = {1.0f, 1.0f};
        float hi[2] = {0.0f, 0.0f};
        for (int32_t corner = 0; corner < 8; ++corner) {
            // The three bits of `corner` choose the sign on x, y and z; corner 5 is +x, -y, +z.
            const Vector3 p{light.position.x + ((corner & 1) ? light.range : -light.range),
                            light.position.y + ((corner & 2) ? light.range : -light.range),
                            light.position.z + ((corner & 4) ? light.range : -light.range)};
            const float* m = viewProjection.m;
            const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
            // A corner at or behind the eye has no usable projection, as dividing by w would
            // mirror it, so the light falls back to the whole screen.
            if (w <= 0.0f) return LightScreenRect{0.0f, 0.0f, 1.0f, 1.0f};
            // The last step takes -1..1 to 0..1, so -0.5 becomes 0.25.
            const float x = (m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12]) / w * 0.5f + 0.5f;
            const float y = (m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13]) / w * 0.5f + 0.5f;
            lo[0] = std::min(lo[0], x);
            lo[1] = std::min(lo[1], y);
            hi[0] = std::max(hi[0], x);
            hi[1] = std::max(hi[1], y);
        }
        lo[0] = std::clamp(lo[0], 0.0f, 1.0f);
        lo[1] = std::clamp(lo[1], 0.0f, 1.0f);
        // The low ends are clamped first because they are the lower limits here; this keeps the
        // width and height from going negative.
        hi[0] = std::clamp(hi[0], lo[0], 1.0f);
        hi[1] = std::clamp(hi[1], lo[1], 1.0f);
        return LightScreenRect{lo[0], lo[1], hi[0] - lo[0], hi[1] - lo[1]};
    }

    // A node of the shape, scaled and placed, with a material of the colour.
    void addNode(bool (*draw)(const RenderNode*, int32_t, const uint32_t*, int32_t), const Vector3& position,
                 const Vector3& scale, ShaderAsset* shader, const ColorRGBAf& color, uint16_t queue) {
        MaterialAsset* material = MaterialAsset::createForShader(shader, kEngineMaterialFlags);
        material->setVector(propertyIdOf("color"), Vector4(color.r, color.g, color.b, color.a));
        materials_.push_back(material);
        // Holds a reference that the destructor gives back.
        shared_.push_back(material->acquireSharedData());
        RenderNode& node = nodes_.emplace_back();
        placeNode(node, draw, position, scale);
        RenderQueueEntry entry;
        entry.shader = shader;
        entry.nodeIndex = static_cast<uint32_t>(nodes_.size() - 1);
        // Values above 2500 go to the transparent queue and the rest to the opaque one: 2000 and
        // 3000 in this scene.
        entry.renderQueue = queue;
        // Read after the push, so the ids start at 1 and differ for each node.
        entry.materialId = static_cast<int32_t>(shared_.size());
        // Negated, so a farther object has the smaller key; the glass sphere, about 6.21 from the
        // eye, gets -6.21.
        entry.distanceKey = -magnitude(position - kCameraEye);
        (queue > 2500 ? transparent_ : opaque_).push_back(entry);
    }

    void addLight(int32_t type, const Matrix4x4& localToWorld, const ColorRGBAf& color, float range,
                  int32_t renderMode) {
        LightSharedData* data = LightSharedData::create(kMemDefault);
        data->lightType = type;
        data->range = range;
        data->color = color;
        data->intensity = 1.0f;
        data->localToWorld = localToWorld;
        // The additive shader needs world-to-light while callers give light-to-world, so the
        // inverse is kept beside it. fillGpuRecord follows once the fields are set.
        Matrix4x4::invert(localToWorld, data->worldToLocal);
        data->fillGpuRecord();
        ActiveLight& light = lights_.appendRecord();
        light.light = data;
        light.lightType = type;
        light.renderMode = renderMode;
        // All bits set, so the mask shuts out no object layer.
        light.cullingMask = ~0u;
        // The position is the matrix's translation column, and w carries the range that reaches()
        // uses as its radius.
        light.positionAndRange = Vector4(localToWorld.m[12], localToWorld.m[13], localToWorld.m[14], range);
        // The point light's rectangle: the right part of the screen.
        light.screenRects[0] = type == kLightDirectional ? LightScreenRect{0.0f, 0.0f, 1.0f, 1.0f}
                                                         : LightScreenRect{0.25f, 0.1f, 0.75f, 0.9f};
    }

    ShaderAsset* lit_ = nullptr;
    ShaderAsset* glass_ = nullptr;
    std::vector<RenderNode> nodes_;
    // One slot for each node, which points at it; slots, materials, shared data and set-up offsets
    // all go by the node's index.
    std::vector<RenderMaterialEntry> slots_;
    std::vector<MaterialAsset*> materials_;
    std::vector<MaterialSharedData*> shared_;
    std::vector<RenderQueueEntry> opaque_;
    std::vector<RenderQueueEntry> transparent_;
    ActiveLightSet lights_{kMemDefault};
    ObjectLightLists lists_;
    DynamicArray<uint8_t> setups_{kMemDefault};
    std::vector<int32_t> setupOffsets_;
    RenderTargetTexture* target_ = nullptr;
    ForwardPathServices services_;
    ForwardPathInputs inputs_;
    int32_t pixelLights_ = kPixelLights;
};

}  // namespace engine::forwardgl
