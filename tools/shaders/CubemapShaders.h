#pragma once
// The cube-map passes' three built-in shaders as stored shader bytes with
// GLSL programs (program set 4): the blend mixes two cubes by the blend
// factor, the filter averages five taps of the source level around each
// direction (spread by the texel size), the copy reads one level at a level
// of detail. Each face quad hands its corner directions in as texture
// coordinates (slot 3) and its 0..1 positions in slot 0. One pass each, no
// culling, named as the cube-map passes find them.
//
// The sample data writes them into the built-in resource file; the OpenGL
// tests and benchmarks read the same bytes.
//
// Plain data; any thread, but the tag registry must exist.

#include <cstdint>
#include <vector>

namespace engine {

enum class CubemapShaderKind : int32_t { Blend, Filter, Copy };

// The name the cube-map passes look the shader up by.
const char* cubemapShaderName(CubemapShaderKind kind);
// The asset's bytes after its object header.
std::vector<uint8_t> cubemapShaderBytes(CubemapShaderKind kind);

}  // namespace engine
