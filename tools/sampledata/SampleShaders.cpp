/*
 * Builds the stored form of the sample data's shaders from GLSL sources held as strings. A builder
 * fills in the name, properties and pass state, describes the two programs in blobs and turns the
 * result into bytes or adds it to an object file. The blobs restate by hand what the GLSL
 * declares, so uniform locations, texture bindings and vertex input slots must be changed in both
 * places. The vertex blob comes first and the fragment blob second, because addPass points its
 * stages at blobs 0 and 1. The functions share no mutable state and can be called in any order.
 */
#include "sampledata/SampleShaders.h"

#include <string>
#include <vector>

#include "gfx/device/DeviceTypes.h"
#include "gfx/device/VertexLayoutDesc.h"
#include "gfx/device/shaders/CompiledProgramBlob.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "gi/debug/GIDebugDrawing.h"
#include "lighting/effects/TextureBlitting.h"
#include "loading/BuiltinResourceNames.h"
#include "objectfiles/ObjectFileWriter.h"
#include "objects/model/ClassIds.h"
#include "render/ScreenTextureDrawing.h"
#include "sampledata/SampleShaderParts.h"
#include "shaders/StoredShaderWriter.h"
#include "shell/splash/SplashScreen.h"

namespace engine::tools {

using namespace sample_shaders;

namespace {

// The local ids of BuiltinResources.inc.
constexpr int64_t kFallbackShaderLocalId = 17;
constexpr int64_t kClearQuadShaderLocalId = 68;

// The second matrix sits at location 4 because the first fills 0 to 3. The blob in
// addFallbackShader repeats both numbers.
constexpr const char kFallbackVertex[] = R"(#version 450
layout(location = 0) in vec4 inPosition;
layout(location = 0) uniform mat4 engObjectToWorld;
layout(location = 4) uniform mat4 engMatrixViewProjection;
out gl_PerVertex { vec4 gl_Position; };
void main() { gl_Position = engMatrixViewProjection * (engObjectToWorld * inPosition); }
)";

// Constant opaque magenta, with no uniform or texture to supply, so the output does not depend on
// what the material holds.
constexpr const char kFallbackFragment[] = R"(#version 450
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(1.0, 0.0, 1.0, 1.0); }
)";

// The clear quad comes over the unit square of the caller's projection; it
// lands on the far plane, so a pass that writes depth leaves 1 there.
constexpr const char kQuadVertex[] = R"(#version 450
layout(location = 0) in vec4 inPosition;
layout(location = 2) in vec4 inColor;
layout(location = 4) uniform mat4 engMatrixViewProjection;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec4 color;
void main() {
    color = inColor;
    vec4 position = engMatrixViewProjection * vec4(inPosition.xyz, 1.0);
    gl_Position = vec4(position.xy, position.w, position.w);
}
)";

// Writes the interpolated colour as it is; which targets it reaches is decided by the pass state
// set in clearQuadBytes.
constexpr const char kQuadFragment[] = R"(#version 450
layout(location = 0) in vec4 color;
layout(location = 0) out vec4 outColor;
void main() { outColor = color; }
)";

// The screen quads: the colour arrives halved, so it is doubled here.
constexpr const char kScreenQuadVertex[] = R"(#version 450
layout(location = 0) in vec4 inPosition;
layout(location = 2) in vec4 inColor;
layout(location = 3) in vec2 inUv;
layout(location = 4) uniform mat4 engMatrixViewProjection;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec4 color;
layout(location = 1) out vec2 uv;
void main() {
    color = inColor * 2.0;
    uv = inUv;
    gl_Position = engMatrixViewProjection * vec4(inPosition.xyz, 1.0);
}
)";

// With the doubling in the vertex stage, a vertex colour of 0.5 multiplies the texel by 1 and
// leaves it unchanged, while 1.0 doubles it.
constexpr const char kScreenQuadFragment[] = R"(#version 450
layout(location = 0) in vec4 color;
layout(location = 1) in vec2 uv;
layout(binding = 0) uniform sampler2D _MainTex;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(_MainTex, uv) * color; }
)";

// The single pass serves any mesh with a position channel. The length given with the name is its
// exact character count, so the two must change together.
void addFallbackShader(ObjectFileWriter& writer) {
    StoredShaderForm form;
    form.parsedForm.name.assign("Engine/Fallback", 15);
    addPass(form.parsedForm.subShaders.emplace_back(), "Fallback");
    // addPass leaves the depth state alone, so the test and the writes are set here: fallback
    // objects hide one another by depth like other opaque geometry.
    form.parsedForm.subShaders[0].passes[0].stateBlock.depthCompare = {kCompareLessEqual, kNoPropertyId};
    form.parsedForm.subShaders[0].passes[0].stateBlock.depthWrite = {1, kNoPropertyId};
    // The helper blob() suffices because the vertex program reads nothing but position, at slot 0.
    // The fragment program has no uniforms, hence its empty member list.
    ProgramSetBlobs set{kGlslProgramSetType,
                       {blob(kGlslVertexProgramType, kFallbackVertex,
                             {matrix("engObjectToWorld", 0), matrix("engMatrixViewProjection", 4)}),
                        blob(kGlslFragmentProgramType, kFallbackFragment, {})}};
    form.dependenciesComplete = true;
    addShaderObject(writer, kFallbackShaderLocalId, kBuiltinFallbackShaderName, form, {set});
}

// Makes one pass for each combination of colour, depth and stencil clearing, so that a caller
// selects what to clear by pass index alone. The result feeds both the object file and
// clearQuadShaderBytes.
std::vector<uint8_t> clearQuadBytes() {
    StoredShaderForm form;
    form.parsedForm.name.assign("Engine/Clear Quad", 17);
    SubShaderRecord& subShader = form.parsedForm.subShaders.emplace_back();
    const PropertyNameId stencilReference = propertyIdOf("_StencilRef");
    // The index is a bit set: 1 writes colour, 2 writes depth, 4 writes stencil. Pass 5, for
    // example, is 4 + 1: its colour mask is 15, depth writes are off and the stencil is replaced.
    // Pass 0 writes none of them. The order of the passes is therefore part of the contract and
    // must not change.
    for (int32_t index = 0; index < 8; ++index) {
        const std::string name = "Clear" + std::to_string(index);
        StateBlockRecord& state = addPass(subShader, name.c_str()).stateBlock;
        state.cullMode = {kCullOff, kNoPropertyId};
        // The quad has to replace whatever is stored, so no earlier depth value may reject it.
        state.depthCompare = {kCompareAlways, kNoPropertyId};
        // 15 has the bits of all four colour channels set; 0 keeps the target's colour while depth
        // or stencil is still written.
        state.blendTargets[0].writeMask = {(index & 1) != 0 ? 15.0f : 0.0f, kNoPropertyId};
        state.depthWrite = {(index & 2) != 0 ? 1.0f : 0.0f, kNoPropertyId};
        // An always-passing compare with replace puts the reference value into every covered
        // pixel, and the masks of 255 let all eight bits through. Passes 0 to 3 keep the record's
        // default stencil state.
        if ((index & 4) != 0) {
            state.stencilBothFaces.compare = {kCompareAlways, kNoPropertyId};
            state.stencilBothFaces.passOp = {kStencilReplace, kNoPropertyId};
            state.stencilWriteMask = {255, kNoPropertyId};
            state.stencilReadMask = {255, kNoPropertyId};
            // The one state value here tied to a property: the reference comes from _StencilRef
            // rather than from a stored constant, so a single pass can clear to different stencil
            // values.
            state.stencilReference = {0, stencilReference};
        }
    }
    // Filled in by hand because blob() binds only the position, and this program also reads the
    // colour at input location 2.
    CompiledProgramBlobFields vertexFields;
    vertexFields.programType = kGlslVertexProgramType;
    vertexFields.channelBindings = {{kChannelPosition, 0}, {kChannelColor, 2}};
    vertexFields.constantBuffers.emplace_back().members = {matrix("engMatrixViewProjection", 4)};
    // One pair of programs serves all eight passes, which differ only in their render state.
    ProgramSetBlobs set{kGlslProgramSetType,
                       {glslProgramBlob(vertexFields, kQuadVertex), blob(kGlslFragmentProgramType, kQuadFragment, {})}};
    form.dependenciesComplete = true;
    return storedShaderBytes(kBuiltinClearQuadShaderName, form, {set});
}

// Stores the same bytes that clearQuadShaderBytes returns, under the fixed local id.
void addClearQuadShader(ObjectFileWriter& writer) {
    writer.addObject(kClearQuadShaderLocalId, writer.addType(kClassIdShaderAsset), clearQuadBytes());
}

}  // namespace

namespace {

// One blended pass over what is there, no depth, no culling.
std::vector<uint8_t> screenQuadBytes(const char* name) {
    // Shared by the splash and GUI texture shaders, which differ only in the name given here. The
    // name goes both into the parsed form and into the stored object.
    StoredShaderForm form;
    form.parsedForm.name.assign(name, std::char_traits<char>::length(name));
    // The property, the sampler in the GLSL and the resource entry below are matched by the name
    // _MainTex, so renaming one means renaming all three.
    PropertyDescriptionRecord& texture = form.parsedForm.properties.emplace_back();
    texture.name.assign("_MainTex", 8);
    texture.type = kTextureProperty;
    texture.defaultTextureDimension = kTextureDimension2D;
    StateBlockRecord& state = addPass(form.parsedForm.subShaders.emplace_back(), "Quad").stateBlock;
    state.cullMode = {kCullOff, kNoPropertyId};
    // The test is less-or-equal while writes are off: a quad can be hidden by nearer depth already
    // in the target, but it leaves no depth behind for later draws.
    state.depthCompare = {kCompareLessEqual, kNoPropertyId};
    state.depthWrite = {0, kNoPropertyId};
    // Ordinary alpha blending. A source alpha of 0.25 gives a quarter of the quad's colour plus
    // three quarters of the target's. The alpha channel uses the same factors, so over an opaque
    // target it becomes 0.25 x 0.25 + 0.75 x 1 = 0.8125, not 1.
    state.blendTargets[0].srcColorFactor = {kBlendSourceAlpha, kNoPropertyId};
    state.blendTargets[0].dstColorFactor = {kBlendOneMinusSourceAlpha, kNoPropertyId};
    state.blendTargets[0].srcAlphaFactor = {kBlendSourceAlpha, kNoPropertyId};
    state.blendTargets[0].dstAlphaFactor = {kBlendOneMinusSourceAlpha, kNoPropertyId};

    CompiledProgramBlobFields vertexFields;
    vertexFields.programType = kGlslVertexProgramType;
    // Each pair is a mesh channel and the input location it feeds; the numbers must equal the
    // layout locations in kScreenQuadVertex.
    vertexFields.channelBindings = {{kChannelPosition, 0}, {kChannelColor, 2}, {kChannelUV0, 3}};
    vertexFields.constantBuffers.emplace_back().members = {matrix("engMatrixViewProjection", 4)};
    CompiledProgramBlobFields fragmentFields;
    fragmentFields.programType = kGlslFragmentProgramType;
    // An empty default block: the fragment program's only input from outside is the texture.
    fragmentFields.constantBuffers.emplace_back();
    // The 0 is the texture's binding, the same as layout(binding = 0) in the fragment source.
    fragmentFields.resources.push_back(
        {"_MainTex", kProgramResourceTexture, 0, blobTextureWord(-1, kTextureDimension2D)});
    ProgramSetBlobs set{kGlslProgramSetType, {glslProgramBlob(vertexFields, kScreenQuadVertex),
                                             glslProgramBlob(fragmentFields, kScreenQuadFragment)}};
    form.dependenciesComplete = true;
    return storedShaderBytes(name, form, {set});
}

}  // namespace

namespace {

// The copy blits: the source texture over the unit quad the blit draws. The
// quad's third texture coordinate is the slice the array copy reads (0 for a
// plain blit); the flat copy ignores it.
constexpr const char kCopyVertex[] = R"(#version 450
layout(location = 0) in vec3 inPosition;
layout(location = 3) in vec3 inUv;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec3 uv;
void main() {
    uv = inUv;
    gl_Position = vec4(inPosition.xy * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Takes all three coordinates although it uses two, because the vertex stage it shares with the
// array copy outputs a vec3 and the interfaces of the two stages must match.
constexpr const char kCopyFragment[] = R"(#version 450
layout(location = 0) in vec3 uv;
layout(binding = 0) uniform sampler2D engMainTexture;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(engMainTexture, uv.xy); }
)";

// The third coordinate of an array sampler is a layer number, not a 0..1 fraction: 2.0 reads slice
// 2. Values are rounded to the nearest layer and clamped to the existing ones.
constexpr const char kCopyArrayFragment[] = R"(#version 450
layout(location = 0) in vec3 uv;
layout(binding = 0) uniform sampler2DArray engMainTexture;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(engMainTexture, uv); }
)";

// A full-screen pass's shader: one texture property (white by default) and
// one pass without culling, depth test or depth writes.
StoredShaderForm screenPassForm(const char* name, const char* texture, const char* pass,
                                int32_t dimension = kTextureDimension2D) {
    // Returns the form without programs and without dependenciesComplete set; the caller adds the
    // blobs, sets the flag and then stores it. Used for the two blit copies and the screen shadow
    // mask.
    StoredShaderForm form;
    form.parsedForm.name.assign(name, std::char_traits<char>::length(name));
    // The property must carry the name of the sampler in the caller's fragment source. The white
    // default is what the material shows when it is given no texture of its own.
    PropertyDescriptionRecord& source = form.parsedForm.properties.emplace_back();
    source.name.assign(texture, std::char_traits<char>::length(texture));
    source.type = kTextureProperty;
    source.defaultTextureName.assign("white", 5);
    source.defaultTextureDimension = dimension;
    // The pass covers the screen regardless of earlier depth, so the test always passes, and with
    // writes off the target's depth stays as it was.
    StateBlockRecord& state = addPass(form.parsedForm.subShaders.emplace_back(), pass).stateBlock;
    state.cullMode = {kCullOff, kNoPropertyId};
    state.depthCompare = {kCompareAlways, kNoPropertyId};
    state.depthWrite = {0, kNoPropertyId};
    return form;
}

}  // namespace

namespace {

// One of the blits' copy shaders, stored: the source texture of the given
// dimension as engMainTexture over the unit quad.
std::vector<uint8_t> copyShaderBytes(const char* name, int32_t dimension, const char* fragment) {
    // The dimension goes into the property here and into the resource entry below. Both must fit
    // the sampler type in the fragment source: 2D for sampler2D, 2D array for sampler2DArray.
    StoredShaderForm form = screenPassForm(name, "engMainTexture", "Copy", dimension);
    // No constant block is needed: kCopyVertex maps the unit quad straight to clip space, 0.25 for
    // instance to 0.25 x 2 - 1 = -0.5, without a matrix.
    CompiledProgramBlobFields vertexFields;
    vertexFields.programType = kGlslVertexProgramType;
    vertexFields.channelBindings = {{kChannelPosition, 0}, {kChannelUV0, 3}};
    CompiledProgramBlobFields fragmentFields;
    fragmentFields.programType = kGlslFragmentProgramType;
    fragmentFields.resources.push_back({"engMainTexture", kProgramResourceTexture, 0, blobTextureWord(-1, dimension)});
    ProgramSetBlobs set{kGlslProgramSetType,
                        {glslProgramBlob(vertexFields, kCopyVertex), glslProgramBlob(fragmentFields, fragment)}};
    form.dependenciesComplete = true;
    return storedShaderBytes(name, form, {set});
}

}  // namespace

// The caller chooses the local id, which must be free in the file being written.
void addBlitCopyShader(ObjectFileWriter& writer, int64_t localId) {
    writer.addObject(localId, writer.addType(kClassIdShaderAsset),
                     copyShaderBytes(kBlitCopyShaderName, kTextureDimension2D, kCopyFragment));
}

// Goes through the public bytes function, so the shader in the file and the one built in memory
// cannot differ.
void addBlitCopyArrayShader(ObjectFileWriter& writer, int64_t localId) {
    writer.addObject(localId, writer.addType(kClassIdShaderAsset), blitCopyArrayShaderBytes());
}

std::vector<uint8_t> blitCopyArrayShaderBytes() {
    return copyShaderBytes(kBlitCopyArrayShaderName, kTextureDimension2DArray, kCopyArrayFragment);
}

namespace {

// The screen-space shadow mask of the main directional light: each pixel's
// camera depth, along the quad's view ray (its normal, z the far distance),
// gives the world position, which the cascade whose sphere holds it maps into
// the shadow map for one hardware comparison. 1 is lit, 0 in shadow; beyond
// the last cascade everything is lit. The camera-to-world and world-to-shadow
// maps are affine and the quad is flat on the screen, so the ray is carried
// into world and shadow space per corner: a pixel only scales the ray by its
// eye depth and adds the camera's own position in that space.

// What the vertex stage hands the fragment stage (PASSED is out, then in).
constexpr const char kScreenShadowPassed[] = R"(
layout(location = 0) PASSED vec2 uv;
layout(location = 1) PASSED vec3 worldRay;
layout(location = 2) PASSED vec3 shadowRay0;
layout(location = 3) PASSED vec3 shadowRay1;
layout(location = 4) flat PASSED vec3 eye;
layout(location = 5) flat PASSED vec3 shadowEye0;
layout(location = 6) flat PASSED vec3 shadowEye1;
)";

// The source has no version line because addScreenShadowShader puts one in front. With a far
// distance of 100, a corner ray of (50, 25, 100) becomes (0.5, 0.25, 1), and eye depth 10 then
// gives (5, 2.5, 10). Taking mat3 drops the translation, which must not be scaled by depth; it
// comes back once through eye and the two shadowEye values. Those are the same at every corner and
// are therefore passed flat.
constexpr const char kScreenShadowVertex[] = R"(
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inRay;
layout(location = 3) in vec2 inUv;
layout(location = 0) uniform vec4 engProjectionParams;
layout(location = 1) uniform mat4 engMatrixCameraToWorld;
layout(location = 5) uniform mat4 engMatrixWorldToShadow0;
layout(location = 9) uniform mat4 engMatrixWorldToShadow1;
out gl_PerVertex { vec4 gl_Position; };
void main() {
    uv = inUv;
    // The ray per unit of eye depth.
    worldRay = mat3(engMatrixCameraToWorld) * (inRay / engProjectionParams.z);
    shadowRay0 = mat3(engMatrixWorldToShadow0) * worldRay;
    shadowRay1 = mat3(engMatrixWorldToShadow1) * worldRay;
    eye = engMatrixCameraToWorld[3].xyz;
    shadowEye0 = (engMatrixWorldToShadow0 * vec4(eye, 1.0)).xyz;
    shadowEye1 = (engMatrixWorldToShadow1 * vec4(eye, 1.0)).xyz;
    gl_Position = vec4(inPosition.xy * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The eye depth formula gives near at clip depth 0 and far at 1. With near 1 and far 4, a window
// depth of 0.75 is clip depth 0.5 and eye depth 1 / (1 - 0.375) = 1.6. Squared distances are
// compared with squared radii, which saves the roots. Where both spheres hold the point, the first
// cascade wins; where neither does, the second is still sampled but its result is dropped for 1.
// The 0.002 taken off the compared depth keeps a lit surface from shadowing itself.
constexpr const char kScreenShadowFragment[] = R"(
layout(binding = 0) uniform sampler2D engDepthTexture;
layout(binding = 1) uniform sampler2DShadow engShadowMapTexture;
layout(location = 0) uniform vec4 engProjectionParams;
layout(location = 13) uniform vec4 engShadowSplitSphere0;
layout(location = 14) uniform vec4 engShadowSplitSphere1;
layout(location = 15) uniform vec4 engShadowSplitRadiiSquared;
layout(location = 0) out vec4 outColor;
// The device keeps the 0..1 clip depth of its projections in the upper half
// of the window depth range, the camera's and the light's alike, and draws
// into textures with their rows top first: the camera depth's texel of (u, v)
// is at (u, 1 - v); the world-to-shadow matrices already read the map that way.
float clipDepth(float windowDepth) { return windowDepth * 2.0 - 1.0; }
void main() {
    float depth = clipDepth(texture(engDepthTexture, vec2(uv.x, 1.0 - uv.y)).r);
    float near = engProjectionParams.y;
    float far = engProjectionParams.z;
    float eyeDepth = 1.0 / (depth * (1.0 / far - 1.0 / near) + 1.0 / near);
    vec3 first = eye + worldRay * eyeDepth - engShadowSplitSphere0.xyz;
    vec3 second = eye + worldRay * eyeDepth - engShadowSplitSphere1.xyz;
    bool inFirst = dot(first, first) < engShadowSplitRadiiSquared.x;
    bool inSecond = dot(second, second) < engShadowSplitRadiiSquared.y;
    // One comparison, in the cascade that holds the point: a software
    // rasteriser would sample both sides of a branch.
    vec3 shadow = inFirst ? shadowEye0 + shadowRay0 * eyeDepth : shadowEye1 + shadowRay1 * eyeDepth;
    float visible = texture(engShadowMapTexture, vec3(shadow.xy, 0.5 + 0.5 * shadow.z - 0.002));
    outColor = vec4(inFirst || inSecond ? visible : 1.0);
}
)";

}  // namespace

// Pairs the mask's two programs with a full-screen pass and describes to the device the uniforms,
// textures and vertex inputs that the sources declare.
void addScreenShadowShader(ObjectFileWriter& writer, int64_t localId) {
    // The map comes as the mask material's texture.
    StoredShaderForm form = screenPassForm(kSampleScreenShadowShaderName, "engShadowMapTexture", "Mask");
    CompiledProgramBlobFields vertexFields;
    vertexFields.programType = kGlslVertexProgramType;
    // The view ray travels in the normal channel, so the quad's mesh must store its rays there;
    // input location 1 is inRay.
    vertexFields.channelBindings = {{kChannelPosition, 0}, {kChannelNormal, 1}, {kChannelUV0, 3}};
    // The matrices start at 1, 5 and 9 because each fills four locations. Inserting a uniform
    // shifts those behind it, here and in the GLSL.
    vertexFields.constantBuffers.emplace_back().members = {
        vector4("engProjectionParams", 0), matrix("engMatrixCameraToWorld", 1), matrix("engMatrixWorldToShadow0", 5),
        matrix("engMatrixWorldToShadow1", 9)};
    CompiledProgramBlobFields fragmentFields;
    fragmentFields.programType = kGlslFragmentProgramType;
    // The depth texture is a resource of the program but not a property of the form, which
    // declares only the shadow map.
    fragmentFields.resources.push_back(
        {"engDepthTexture", kProgramResourceTexture, 0, blobTextureWord(-1, kTextureDimension2D)});
    // Binding 1 is the comparison sampler. It is described as a plain 2D texture; that lookups
    // compare depth follows from the sampler2DShadow type in the GLSL.
    fragmentFields.resources.push_back(
        {"engShadowMapTexture", kProgramResourceTexture, 1, blobTextureWord(-1, kTextureDimension2D)});
    // The cascade vectors go on at 13, after the last matrix of the vertex stage, which ends at
    // 12. engProjectionParams is listed for both stages because both read it.
    fragmentFields.constantBuffers.emplace_back().members = {
        vector4("engProjectionParams", 0), vector4("engShadowSplitSphere0", 13), vector4("engShadowSplitSphere1", 14),
        vector4("engShadowSplitRadiiSquared", 15)};
    // GLSL wants the version directive before anything else, so it leads the text and the define
    // follows. PASSED turns the shared block into outputs here and into inputs for the fragment
    // stage, so that locations, types and flat qualifiers of the two sides stay equal when the
    // block is edited.
    const std::string vertex =
        std::string("#version 450\n#define PASSED out\n") + kScreenShadowPassed + kScreenShadowVertex;
    const std::string fragment =
        std::string("#version 450\n#define PASSED in\n") + kScreenShadowPassed + kScreenShadowFragment;
    ProgramSetBlobs set{kGlslProgramSetType,
                        {glslProgramBlob(vertexFields, vertex), glslProgramBlob(fragmentFields, fragment)}};
    form.dependenciesComplete = true;
    addShaderObject(writer, localId, kSampleScreenShadowShaderName, form, {set});
}

// Has the same programs and state as the GUI texture shader; an edit to screenQuadBytes changes
// both.
void addSplashShader(ObjectFileWriter& writer, int64_t localId) {
    writer.addObject(localId, writer.addType(kClassIdShaderAsset), screenQuadBytes(kSplashShaderName));
}

void addGuiTextureShader(ObjectFileWriter& writer, int64_t localId) {
    writer.addObject(localId, writer.addType(kClassIdShaderAsset), screenQuadBytes(kGuiTextureShaderName));
}

// These two hand out the bytes for callers without an object file writer.
std::vector<uint8_t> clearQuadShaderBytes() { return clearQuadBytes(); }
std::vector<uint8_t> guiTextureShaderBytes() { return screenQuadBytes(kGuiTextureShaderName); }

// Both shaders use fixed local ids, 17 and 68, so other objects written to the same file need
// different ones.
void addBuiltinShaders(ObjectFileWriter& writer) {
    addFallbackShader(writer);
    addClearQuadShader(writer);
}

namespace {

// The GI debug view's shaders. The panel and the wire box come through the
// object-to-clip matrix (the panel's unit square under its orthographic
// projection); the texture is read at the quad's UV placed by the rect
// vector in the lightmap scale-offset. The UV overlay draws the object's UV0
// (its atlas UVs) placed the same way, as a wireframe over the panel.
constexpr const char kGIDebugQuadVertex[] = R"(#version 450
layout(location = 0) in vec3 inPosition;
layout(location = 3) in vec2 inUv;
layout(location = 0) uniform mat4 engObjectToClip;
layout(location = 4) uniform vec4 engLightmapScaleOffset;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 uv;
void main() {
    uv = inUv * engLightmapScaleOffset.xy + engLightmapScaleOffset.zw;
    gl_Position = engObjectToClip * vec4(inPosition, 1.0);
}
)";

// The texel times the value vector's x; mode 1 shows its alpha as grey;
// gamma 1 converts linear data for a gamma-space screen.
constexpr const char kGIDebugTextureFragment[] = R"(#version 450
layout(location = 0) in vec2 uv;
layout(binding = 0) uniform sampler2D engMainTexture;
layout(location = 0) uniform vec4 engGIDebugValue;
layout(location = 1) uniform float engGIDebugMode;
layout(location = 2) uniform float engGIDebugGamma;
layout(location = 0) out vec4 outColor;
void main() {
    vec4 texel = texture(engMainTexture, uv);
    vec3 colour = engGIDebugMode > 0.5 ? vec3(texel.a) : texel.rgb * engGIDebugValue.x;
    if (engGIDebugGamma > 0.5) colour = pow(max(colour, vec3(0.0)), vec3(1.0 / 2.2));
    outColor = vec4(colour, 1.0);
}
)";

// Reads position only, so it can draw a mesh without UVs. Colour is left entirely to the fragment
// stage.
constexpr const char kGIDebugColourVertex[] = R"(#version 450
layout(location = 0) in vec3 inPosition;
layout(location = 0) uniform mat4 engObjectToClip;
out gl_PerVertex { vec4 gl_Position; };
void main() { gl_Position = engObjectToClip * vec4(inPosition, 1.0); }
)";

// Shared by the colour and the overlay shader, so both describe engColor at location 1. The vertex
// matrix starts at 0 and covers that number too: in these sources, locations are counted
// separately for each stage.
constexpr const char kGIDebugColourFragment[] = R"(#version 450
layout(location = 1) uniform vec4 engColor;
layout(location = 0) out vec4 outColor;
void main() { outColor = engColor; }
)";

// There is no position input: the placed UV itself becomes the point, at z = 0 in the panel's unit
// square. With scale 0.5 and offset 0.25, UV (1, 0) lands at (0.75, 0.25). This is the same
// placement as in the quad's vertex stage, so the wires follow the texture's layout.
constexpr const char kGIDebugOverlayVertex[] = R"(#version 450
layout(location = 3) in vec2 inUv;
layout(location = 0) uniform mat4 engObjectToClip;
layout(location = 4) uniform vec4 engLightmapScaleOffset;
out gl_PerVertex { vec4 gl_Position; };
void main() {
    vec2 placed = inUv * engLightmapScaleOffset.xy + engLightmapScaleOffset.zw;
    gl_Position = engObjectToClip * vec4(placed, 0.0, 1.0);
}
)";

constexpr int32_t kFloatProperty = 2;

// The default dimension is set for textures only; for other types it keeps the record's own
// default.
void addProperty(StoredShaderForm& form, const char* name, int32_t type) {
    PropertyDescriptionRecord& property = form.parsedForm.properties.emplace_back();
    property.name.assign(name, std::char_traits<char>::length(name));
    property.type = type;
    if (type == kTextureProperty) property.defaultTextureDimension = kTextureDimension2D;
}

// One pass drawn over everything: no culling, no depth test or writes.
std::vector<uint8_t> giDebugShader(const char* name, std::initializer_list<const char*> vectors,
                                   std::initializer_list<const char*> floats, bool texture,
                                   std::vector<std::pair<int32_t, int32_t>> channels,
                                   std::vector<BlobMember> vertexUniforms, const char* vertex,
                                   std::vector<BlobMember> fragmentUniforms, const char* fragment) {
    // The caller describes each shader as data: its properties, channels and uniforms next to the
    // two sources. A uniform that a material is to set has to be listed twice, as a property and
    // as a blob member, under the same name.
    StoredShaderForm form;
    form.parsedForm.name.assign(name, std::char_traits<char>::length(name));
    // The flag adds the property here and the resource entry further down, so a shader has either
    // both or neither. The name is fixed and must match the sampler in the source.
    if (texture) addProperty(form, "engMainTexture", kTextureProperty);
    // Four-float values are declared with the colour property type, even when they are plain
    // numbers such as engGIDebugValue.
    for (const char* vector : vectors)
        addProperty(form, vector, kColourProperty);
    for (const char* value : floats)
        addProperty(form, value, kFloatProperty);
    StateBlockRecord& state = addPass(form.parsedForm.subShaders.emplace_back(), "Debug").stateBlock;
    state.cullMode = {kCullOff, kNoPropertyId};
    // The debug view must stay visible on top of the scene whatever the depth buffer holds.
    state.depthCompare = {kCompareAlways, kNoPropertyId};
    state.depthWrite = {0, kNoPropertyId};
    CompiledProgramBlobFields vertexFields;
    vertexFields.programType = kGlslVertexProgramType;
    // The lists were passed by value and are moved into the fields; they are empty afterwards and
    // must not be read again below.
    vertexFields.channelBindings = std::move(channels);
    vertexFields.constantBuffers.emplace_back().members = std::move(vertexUniforms);
    CompiledProgramBlobFields fragmentFields;
    fragmentFields.programType = kGlslFragmentProgramType;
    // The block is added even for an empty list, as blob() does.
    fragmentFields.constantBuffers.emplace_back().members = std::move(fragmentUniforms);
    if (texture) {
        fragmentFields.resources.push_back(
            {"engMainTexture", kProgramResourceTexture, 0, blobTextureWord(-1, kTextureDimension2D)});
    }
    ProgramSetBlobs set{kGlslProgramSetType,
                        {glslProgramBlob(vertexFields, vertex), glslProgramBlob(fragmentFields, fragment)}};
    form.dependenciesComplete = true;
    return storedShaderBytes(name, form, {set});
}

// A vector member cut down to one column. It takes a single location, which is why the texture
// view's value, mode and gamma can sit at 0, 1 and 2.
BlobMember floatMember(const char* name, int32_t location) {
    BlobMember member = vector4(name, location);
    member.columns = 1;
    return member;
}

}  // namespace

// Builds the bytes anew on each call and keeps nothing, so a caller that needs them often should
// hold on to the result.
std::vector<uint8_t> giDebugShaderBytes(GIDebugShader which) {
    switch (which) {
        case GIDebugShader::Texture:
            // The only one of the three with a texture. The quad's vertex stage needs position and
            // UV; the rect vector follows the matrix at location 4.
            return giDebugShader(
                gi::kGIDebugTextureShaderName, {"engGIDebugValue"}, {"engGIDebugMode", "engGIDebugGamma"}, true,
                {{kChannelPosition, 0}, {kChannelUV0, 3}},
                {matrix("engObjectToClip", 0), vector4("engLightmapScaleOffset", 4)}, kGIDebugQuadVertex,
                {vector4("engGIDebugValue", 0), floatMember("engGIDebugMode", 1), floatMember("engGIDebugGamma", 2)},
                kGIDebugTextureFragment);
        case GIDebugShader::Colour:
            return giDebugShader(gi::kGIDebugColorShaderName, {"engColor"}, {}, false, {{kChannelPosition, 0}},
                                 {matrix("engObjectToClip", 0)}, kGIDebugColourVertex, {vector4("engColor", 1)},
                                 kGIDebugColourFragment);
        // Leaves the switch for the return below, which also serves any value outside the
        // enumeration, so that each path returns a shader.
        case GIDebugShader::Overlay:
            break;
    }
    // Binds UV0 alone, since kGIDebugOverlayVertex builds its points from the UVs, and takes its
    // flat colour from the colour shader's fragment source.
    return giDebugShader(gi::kGIDebugOverlayShaderName, {"engColor"}, {"engGIDebugAtlas"}, false, {{kChannelUV0, 3}},
                         {matrix("engObjectToClip", 0), vector4("engLightmapScaleOffset", 4)}, kGIDebugOverlayVertex,
                         {vector4("engColor", 1)}, kGIDebugColourFragment);
}

}  // namespace engine::tools
