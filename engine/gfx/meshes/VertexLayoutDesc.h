#pragma once
// The description of a vertex layout that a device turns into a declaration:
// the channels present, as a mask over the vertex channels, and the stride.

#include <cstdint>

namespace engine {

enum VertexChannelBit : uint32_t {
    kVertexChannelPosition = 1u << 0,
    kVertexChannelNormal = 1u << 1,
    kVertexChannelColor = 1u << 2,
    kVertexChannelTexCoord0 = 1u << 3,
};

class VertexLayoutDesc {
public:
    uint32_t channelMask = 0;
    int32_t stride = 0;
};

}  // namespace engine
