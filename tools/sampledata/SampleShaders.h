#pragma once
// The built-in shaders the sample data ships in its built-in resource file,
// as GLSL programs of the OpenGL back end (program set 4):
//   fallback    what broken shaders render as: one pass drawing one colour
//   clear quad  8 passes chosen by a 3-bit index: bit 0 writes colour (the
//               vertex colour), bit 1 depth (1, the far plane), bit 2 stencil
//               (the _StencilRef property, 0); the quad comes through the
//               view-projection matrix
// and, for the sample scene's file, the lit and sky shaders below.
//
// Tool code: single thread; needs the tag, keyword and property-name registries.

#include <cstdint>
#include <vector>

namespace engine::tools {

class ObjectFileWriter;

// The fallback and clear-quad shaders at their built-in local ids.
void addBuiltinShaders(ObjectFileWriter& writer);

// The screen shaders the engine finds by name through the shader-name list,
// at the given local ids: the splash quad (texture x vertex colour x 2,
// blended over what is there) and the GUI texture quad (the same, positions
// in GUI vertices). Both take positions through the view-projection matrix.
void addSplashShader(ObjectFileWriter& writer, int64_t localId);
void addGuiTextureShader(ObjectFileWriter& writer, int64_t localId);
// The texture copy the blits find by name (kBlitCopyShaderName): the source
// texture (engMainTexture) over the blit's unit quad, no depth, no culling.
void addBlitCopyShader(ObjectFileWriter& writer, int64_t localId);
// The copy the blits use for texture-array sources (kBlitCopyArrayShaderName):
// the slice named by the quad's third texture coordinate, otherwise as above.
void addBlitCopyArrayShader(ObjectFileWriter& writer, int64_t localId);

// The screen-space shadow mask the forward path draws for a directional
// light with hard shadows (the built-in shader table's kind 3): the camera's
// depth texture against the light's cascaded shadow map, 1 where lit.
constexpr const char kSampleScreenShadowShaderName[] = "Internal/Screen Space Shadows";
void addScreenShadowShader(ObjectFileWriter& writer, int64_t localId);

// The stored bytes of the clear-quad, GUI texture and array copy shaders,
// for tests that load one without a file.
std::vector<uint8_t> clearQuadShaderBytes();
std::vector<uint8_t> guiTextureShaderBytes();
std::vector<uint8_t> blitCopyArrayShaderBytes();

}  // namespace engine::tools

namespace engine::tools {

// The sample scene's lit shaders (positions in slot 0, normals in slot 1): a
// base pass (pass mode LitBase) lighting by the main light and the gradient
// ambient, an additive pass (LitAdditive) adding one more light, point lights
// fading out at their range, and for the opaque ones a shadow caster. They
// colour by _Color; the transparent one draws in the transparent queue
// blended by _Color's alpha, without depth writes; the textured one is the
// opaque one multiplied by the texture _MainTex at UV0 (slot 3).
constexpr const char kSampleLitShaderName[] = "Engine/Sample Lit";
constexpr const char kSampleLitTransparentShaderName[] = "Engine/Sample Lit Transparent";
constexpr const char kSampleLitTexturedShaderName[] = "Engine/Sample Lit Textured";
constexpr const char kSampleColorPropertyName[] = "_Color";
constexpr const char kSampleMainTexturePropertyName[] = "_MainTex";
void addSampleLitShader(ObjectFileWriter& writer, int64_t localId, bool transparent);
void addSampleLitTexturedShader(ObjectFileWriter& writer, int64_t localId);

// The GI sample's lit shader: the opaque lit shader whose base pass takes its
// indirect light from the real-time lightmap (engDynamicLightmap at UV0
// through the renderer's real-time lightmap scale-offset) in place of the
// gradient ambient, and a meta pass (pass mode BakeInput) writing _Color for
// the albedo and _EmissionColor for the emission.
constexpr const char kSampleLitGIShaderName[] = "Engine/Sample Lit GI";
constexpr const char kSampleEmissionColorPropertyName[] = "_EmissionColor";
void addSampleLitGIShader(ObjectFileWriter& writer, int64_t localId);
// Its stored bytes, for tests that load it without a file.
std::vector<uint8_t> sampleLitGIShaderBytes();

// The GI debug view's three shaders (found by name through the shader-name
// list): the texture panel (engMainTexture at the quad's UV placed by the
// lightmap scale-offset, times engGIDebugValue's x; engGIDebugMode 1 shows
// the alpha, engGIDebugGamma 1 converts linear data for a gamma screen), the
// solid colour (engColor) and the UV overlay (the mesh's UV0 placed by the
// lightmap scale-offset, in engColor). Their stored bytes.
enum class GIDebugShader : int32_t { Texture, Colour, Overlay };
std::vector<uint8_t> giDebugShaderBytes(GIDebugShader which);

// The sample sky, drawn on the sky sphere: a gradient from a pale horizon up
// to a deep blue, darker below the horizon.
constexpr const char kSampleSkyShaderName[] = "Engine/Sample Sky";
void addSampleSkyShader(ObjectFileWriter& writer, int64_t localId);

}  // namespace engine::tools
