#pragma once
// The vocabulary of vertex buffers: eight channels (position, normal, colour,
// four texture coordinates, tangent) of one of four component formats with one
// to four components, laid out over up to four streams. A VertexLayout is the
// eight channel records, 32 bytes compared byte by byte; it keys the
// vertex-declaration cache.
//
// Threads: free functions and tables only; the tables are constant.

#include <cstdint>

#include "gfx/device/VertexLayoutDesc.h"

namespace engine {

// {format, dimension}; dimension 0 means absent.
struct ChannelFormat {
    uint8_t format = kVertexFormatFloat32;
    uint8_t dimension = 0;
};
static_assert(sizeof(ChannelFormat) == 2);



// Every byte but the three fields is zero, and takes part in comparisons.
struct StreamInfo {
    uint32_t channelMask = 0;
    uint32_t offset = 0;
    uint8_t stride = 0;
    uint8_t padding[3] = {};
};
static_assert(sizeof(StreamInfo) == 12);

// Bytes of one component; 0 for an unknown code.
uint32_t vertexFormatSize(uint32_t format);

// The formats the typed accessors expect: Position and Normal F32x3, Color
// UN8x4, UV0-UV3 F32x2, Tangent F32x4.
extern const ChannelFormat defaultChannelFormats[kVertexChannelCount];
// Everything in stream 0.
extern const uint32_t defaultStreamMasks[kVertexStreamCount];

// Position, Normal and Tangent absent or Float32, and UV0-UV3 together a
// multiple of 4 bytes per vertex.
bool isVertexLayoutBatchable(const VertexLayout& layout);

// The channels of the mask in ascending order, packed from offset 0 in stream
// 0 with the given formats; other records are left alone. Returns the stride.
uint32_t computeChannelOffsets(uint32_t mask, const ChannelFormat formats[kVertexChannelCount], VertexLayout& out);
// The same over the union; a channel takes its format from A when it is in A.
uint32_t computeChannelOffsetsMerged(uint32_t maskA, const ChannelFormat formatsA[kVertexChannelCount], uint32_t maskB,
                                     const ChannelFormat formatsB[kVertexChannelCount], VertexLayout& out);
// The same packing; writes only the offsets of the mask's channels (when given).
uint32_t computeInterleavedOffsets(uint32_t mask, const ChannelFormat formats[kVertexChannelCount],
                                   uint32_t offsets[kVertexChannelCount]);
void copyVertexLayout(VertexLayout& destination, const VertexLayout& source);
// True when a's 32 bytes come before b's as unsigned bytes in memory order.
bool compareVertexLayouts(const VertexLayout& a, const VertexLayout& b);

// Clamped to -1..1, times 127, rounded half up; NaN gives 0.
int8_t floatToSNorm8(float value);
constexpr float kSNorm8ReadScale = 1.0f / 127.0f;
constexpr float kSNorm8WriteScale = 127.0f;

}  // namespace engine
