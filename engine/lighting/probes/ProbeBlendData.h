#pragma once
// What a renderer samples of the reflection probes: two probes, each with its
// box for box projection, and the weight of the first (the second gets one
// minus it). A plain value; the render paths copy it per render node and
// their draw jobs write it to the device when it changes.

#include <cstdint>
#include <cstring>

namespace engine {

struct ProbeBlendEntry {
    float boxCentre[3];
    float boxExtents[3];
    int32_t textureId;
    float decode[4];
    float position[3];
    // 1 with box projection, else 0.
    float boxProjection;
};

struct ProbeBlendData {
    ProbeBlendEntry entries[2];
    float blendFactor;

    void copy(const ProbeBlendData& other) { std::memcpy(this, &other, sizeof(*this)); }
    void clear() { std::memset(this, 0, sizeof(*this)); }
};

}  // namespace engine
