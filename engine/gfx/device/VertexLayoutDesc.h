#pragma once
// The vertex layout a device turns into a vertex declaration: eight channel
// records of {stream, offset, format, dimension}, 32 bytes, with the channel
// and component-format codes they use. The meshes build it
// (gfx/meshes/VertexLayout.h holds the rest of the vocabulary); the device
// only reads it.

#include <cstdint>

namespace engine {

constexpr int32_t kVertexChannelCount = 8;

enum VertexChannel : int32_t {
    kChannelPosition = 0,
    kChannelNormal = 1,
    kChannelColor = 2,
    kChannelUV0 = 3,
    kChannelUV1 = 4,
    kChannelUV2 = 5,
    kChannelUV3 = 6,
    kChannelTangent = 7,
};
constexpr int32_t kVertexStreamCount = 4;
constexpr uint32_t kAllChannelsMask = 0xFFu;

constexpr uint32_t channelBit(int32_t channel) { return 1u << channel; }

enum VertexFormat : uint8_t {
    kVertexFormatFloat32 = 0,
    kVertexFormatFloat16 = 1,
    kVertexFormatUNorm8 = 2,
    kVertexFormatSNorm8 = 3,
};
constexpr int32_t kVertexFormatCount = 4;

// {stream, offset inside one vertex of the stream, format, dimension}.
struct ChannelInfo {
    uint8_t stream = 0;
    uint8_t offset = 0;
    uint8_t format = 0;
    uint8_t dimension = 0;
};
static_assert(sizeof(ChannelInfo) == 4, "a channel record is four bytes in files and declarations");

struct VertexLayout {
    ChannelInfo channels[kVertexChannelCount];
};
static_assert(sizeof(VertexLayout) == 32);

}  // namespace engine
