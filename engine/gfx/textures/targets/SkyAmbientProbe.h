#pragma once
// The ambient light of the sky as order-2 spherical harmonics: the sky
// material is drawn into the six faces of a small cube, each face is read
// back to memory and its texels are projected onto the basis, weighted by the
// solid angle each covers (and decoded from gamma to linear first when the
// rendered values are gamma encoded).
//
// Threads: the thread that owns the current graphics device (the main
// thread). Memory: the read-back image uses label 8; everything made is
// released before the calls return.

#include <cstdint>
#include <functional>

#include "math/SphericalHarmonics.h"
#include "math/Vector3.h"

namespace engine {

class Material;
struct ImageRef;

// The face size computeSkyAmbientProbe renders.
constexpr int32_t kSkyProbeFaceSize = 64;

// The axes {right, up, back} of cube face 0-5 (+X, -X, +Y, -Y, +Z, -Z): the
// face's view looks along -back; texel column i runs along right, row j (top
// row first) along up.
struct SkyProbeFace {
    Vector3 right, up, back;
};
const SkyProbeFace& skyProbeFace(int32_t face);

// Clears the coefficients, then adds the sky of the material (nothing for null).
void computeSkyAmbientProbe(Material* skyMaterial, SphericalHarmonicsL2* coefficients);
// Adds the sky's projection at faceSize² texels a face. *usedFloat (when
// given) tells whether the float read-back was used. False, the coefficients
// untouched, when the device cannot render or no render target could be had.
bool renderAmbientProbe(Material* skyMaterial, int32_t faceSize, SphericalHarmonicsL2* coefficients,
                        bool* usedFloat);

// Draws the sky of the material into each cube face (0-5, the axes above)
// of a faceSize² temporary target, a 90-degree view each, the sun point
// (0, 0, sunPointDepth) turned by the sun light in the built-in light
// direction, and hands every face read back (format 6 when the device renders
// four floats, else 5; rows top first) to `sink` with whether its values are
// gamma encoded. False when the device cannot render or no target could be had.
using SkyFaceSink = std::function<void(int32_t face, const ImageRef& image, bool gammaEncoded)>;
bool renderSkyFaces(Material* skyMaterial, int32_t faceSize, float sunPointDepth, bool* usedFloat,
                    const SkyFaceSink& sink);
// One face read back in texture format 6 (four floats A, R, G, B) or 5 (four
// bytes), rows top first, added to the coefficients; other formats add nothing.
void projectFaceToShFloat(const ImageRef& image, const Vector3& right, const Vector3& up, const Vector3& centre,
                          float colorScale, bool gammaDecode, SphericalHarmonicsL2* coefficients);
void projectFaceToShBytes(const ImageRef& image, const Vector3& right, const Vector3& up, const Vector3& centre,
                          float colorScale, bool gammaDecode, SphericalHarmonicsL2* coefficients);

}  // namespace engine
