#pragma once
// The frame update of the probe-lighting volumes: before the cameras render,
// every listed volume recomputes its bounds and resolution; a volume that
// needs it is resampled: the probe lighting at the centre of every grid cell,
// packed for the shaders, goes into the volume texture renderers did not read
// last frame, which then becomes current. Each volume then writes its render
// record. Sampling runs as jobs of 64 cells.
//
// Texture layout for the resolution (rx, ry, rz): 4rx x ry x rz texels of four
// 32-bit floats; the cell (x, y, z) with row = z ry + y has its red, green and
// blue texels at row x 4rx + x, + rx and + 2rx; the last quarter of each row
// is never written.
//
// Threads: the update runs on the main thread; the evaluation function is
// called from the job workers at once and may only read shared data.

#include <cstdint>

#include "drawing/nodes/CameraRenderParams.h"
#include "math/SphericalHarmonics.h"
#include "math/Vector3.h"

namespace engine {

class ProbeLightingVolume;
class ProbeLightingVolumeList;
class VolumeTexture;

constexpr int32_t kProbeSamplesPerJob = 64;
constexpr const char* kProbeVolumeTextureName = "Probe Volume Texture";

// The probe lighting at a world position: the walk starts at `cell` and
// leaves the cell it ended in there; `out` is the blend of that cell's probes
// (the scene's ambient harmonics without probe data).
using ProbeVolumeEvaluateFunction = void (*)(const CameraRenderParams& params, const Vector3& position,
                                             int32_t& cell, SphericalHarmonicsL2& out);

// Shader level above 39, volume textures, and texture format 6 or 20.
bool areProbeVolumesSupported();

// Per channel (red, green, blue) four floats: (C3, C1, C2, C0 - C6) when the
// device takes format 6 (constantLast), else (C0 - C6, C3, C1, C2); the
// difference is taken in double.
void packSHForShader(const SphericalHarmonicsL2& coefficients, bool constantLast, float out[12]);

// The per-frame update. Without listed volumes nothing changes (records and
// `enabled` keep their values). `enabled` = the scene has probes and the
// device supports volumes; only then are volumes sampled.
void updateProbeLightingVolumes(ProbeLightingVolumeList& list, ProbeVolumeEvaluateFunction evaluate);

// Flips the volume's textures and fills the now-current one. A texture
// without pixel storage gets nothing written.
void sampleProbeLightingVolume(ProbeLightingVolume& volume, ProbeVolumeEvaluateFunction evaluate,
                               bool constantLast);

// A hidden 4rx x ry x rz format-6 texture with one mip, bilinear, no
// anisotropy, clamped; null when the object cannot be made. Its pixel storage
// is made only for sides that are powers of two.
VolumeTexture* createProbeVolumeTexture(const ProbeLightingVolume& volume, const char* name);

}  // namespace engine
