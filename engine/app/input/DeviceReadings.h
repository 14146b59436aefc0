#pragma once
// The fixed device readings scripts read on this platform, which has no
// motion sensors: nothing in the engine updates them.

#include <cstdint>

namespace engine {

struct StaticDeviceRecord {
    float fields[7];
};

// 32 bytes of zeros.
extern const uint8_t zeroDeviceRecord[32];
// {0, 0, 0, 1}.
extern const float identityRotation[4];
// {0, 0, 0, x, y, z, 0} with (x, y, z) the default reading vector, made on first use.
const StaticDeviceRecord& getStaticDeviceRecord();

// The default reading vector: at rest, one unit downwards.
constexpr float kDefaultDeviceVector[3] = {0.0f, -1.0f, 0.0f};

}  // namespace engine
