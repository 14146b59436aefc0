#pragma once
// What the shaders need to sample one probe-lighting volume this frame. The
// volume list holds one per registered volume, in list order; renderers find
// theirs by the volume's list index.

#include <cstdint>

#include "gfx/device/DeviceTypes.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"

namespace engine {

struct ProbeVolumeRenderRecord {
    TextureId gpuTextureId = 0;
    float texelWidth = 1.0f;  // one over the texture's width
    Vector3 samplingCentre;
    Vector3 samplingExtents;
    Matrix4x4 worldToVolume;
    uint8_t localSpace = 0;  // positions go through worldToVolume
};

// Volume textures are dimension kind 3.
constexpr int32_t kVolumeTextureDimension = 3;

// The default 3D texture, texel width 1, an unbounded box around the origin,
// the identity matrix, local space.
ProbeVolumeRenderRecord defaultProbeVolumeRecord();

}  // namespace engine
