#pragma once
// The vertex layout a device turns into a vertex declaration: eight channel
// records of {stream, offset, format, dimension}, 32 bytes. The meshes build
// it (gfx/meshes/VertexLayout.h holds the channel and format vocabulary); the
// device only reads it.

#include <cstdint>

namespace engine {

constexpr int32_t kVertexChannelCount = 8;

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
