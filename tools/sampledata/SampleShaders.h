#pragma once
// The built-in shaders the sample data ships in its built-in resource file,
// as GLSL programs of the OpenGL back end (program set 4):
//   fallback    what broken shaders render as: one pass drawing one colour
//   clear quad  8 passes chosen by a 3-bit index: bit 0 writes colour (the
//               vertex colour), bit 1 depth (1, the far plane), bit 2 stencil
//               (the _StencilRef property, 0); the quad comes through the
//               view-projection matrix
// and, for the sample scene's file, an unlit textured shader: one pass
// drawing _MainTex over UV0 (vertex slot 3), positions in slot 0.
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

// The stored bytes of the clear-quad and GUI texture shaders, for tests that
// load one without a file.
std::vector<uint8_t> clearQuadShaderBytes();
std::vector<uint8_t> guiTextureShaderBytes();

constexpr const char kUnlitTexturedShaderName[] = "Engine/Unlit Textured";
constexpr const char kUnlitTexturedTextureName[] = "_MainTex";
// The unlit textured shader at the local id of the writer's file.
void addUnlitTexturedShader(ObjectFileWriter& writer, int64_t localId);

}  // namespace engine::tools
