#pragma once
// The change hashes of the GI inputs (chains of 128-bit hashes from the zero
// hash, each step seeded with the value so far) and the environment cube the
// GI library takes: 6 faces (+X, -X, +Y, -Y, +Z, -Z) of face x face texels,
// four linear floats each, rows top to bottom.
//
// Ambient modes: 0 from the sky material, 1 three colours (sky, equator,
// ground), any other value one colour (the sky colour). Mode 0 with a live
// sky material draws the sky into the cube through the device (six small
// renders and read-backs); without a device frame or render target building
// fails, and the GI manager then clears the library's environment.
//
// Main thread.

#include <cstdint>

#include "core/hash/Hash128.h"

namespace engine {
class MaterialAsset;
class SceneEnvironmentSettings;
}  // namespace engine

namespace engine::gi {

// Quantisation of positions and directions: value x scale + offset, truncated toward zero.
inline constexpr double kGIQuantizeScale = 1024.0;
inline constexpr double kGIQuantizeOffset = 0.0;
// The distance of the sun point the sky hash turns with the sun.
inline constexpr float kGISunPointDistance = 1000.0f;
inline constexpr uint32_t kGIEnvironmentHashConstant = 0x0C02D526u;

// One chain step over `bytes`.
void giChainHash(Hash128& hash, const void* bytes, size_t length);

Hash128 hashQuantizedVector3(const float vector[3]);
Hash128 hashQuantizedMatrix(const float matrix[16]);
Hash128 hashFlatAmbient(const SceneEnvironmentSettings& environment);
Hash128 hashTriAmbient(const SceneEnvironmentSettings& environment);
// Independent of the order of the material's saved properties; textures count by scale and offset only.
Hash128 hashMaterialProperties(MaterialAsset* material);
Hash128 hashSkyAmbient(const SceneEnvironmentSettings& environment, MaterialAsset* sky);
// The active scene's; zero without environment settings.
Hash128 hashEnvironmentLighting();

// Builds the cube of the active scene's ambient settings into `texels`.
bool buildEnvironmentCube(int32_t faceSize, float* texels);
bool fillFlatEnvironment(const SceneEnvironmentSettings& environment, int32_t faceSize, float* texels);
bool buildAmbientCubemap(const SceneEnvironmentSettings& environment, int32_t faceSize, float* texels);
// The sky drawn into each face, read back and converted with the ambient
// intensity (convertColorGrid for float read-backs, convertColorGridBytes
// with 1/255 for byte ones); *outFloat tells which was used.
bool renderSkyToCubemap(MaterialAsset* sky, int32_t faceSize, float* texels, float intensity, bool* outFloat);

// Converts an n x n grid (n = width) into face `face` of the cube. Byte grids
// are four 8-bit channels a, r, g, b; float grids four floats a, r, g, b. The
// first channel is not read; alpha comes out 1. Gamma input gives
// gammaToLinear(c x s1 x s2), linear input gammaToLinear(linearToGamma(c x s1) x s2):
// s1 makes a colour of the stored value, s2 (the intensity) applies in gamma space.
void convertColorGridBytes(const uint8_t* pixels, int32_t width, int32_t rowBytes, int32_t face, float* texels,
                           float s1, float s2, bool gammaInput);
void convertColorGrid(const float* pixels, int32_t width, int32_t rowFloats, int32_t face, float* texels, float s1,
                      float s2, bool gammaInput);

}  // namespace engine::gi
