/*
 * Computes where each vertex channel lies within an interleaved vertex, and supplies the size,
 * ordering and rounding rules that go with it. The packing functions walk the channels in
 * ascending order and carry a running stride, which becomes the next channel's offset and finally
 * the result. They write only the channels asked for, so a layout that is to be compared or used
 * as a key must start out zeroed.
 */
#include "gfx/meshes/VertexLayout.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace engine {

namespace {

// Indexed by format code, so the order must follow the codes.
constexpr uint32_t kFormatSizes[kVertexFormatCount] = {4, 2, 1, 1};

uint32_t packChannel(int32_t channel, const ChannelFormat& format, uint32_t stride, VertexLayout& out) {
    ChannelInfo& info = out.channels[channel];
    info.stream = 0;
    // The offset has to fit in a byte. Even eight channels of four 4-byte components put the last
    // one at 112.
    info.offset = static_cast<uint8_t>(stride);
    info.format = format.format;
    info.dimension = format.dimension;
    return stride + vertexFormatSize(format.format) * format.dimension;
}

}  // namespace

const ChannelFormat defaultChannelFormats[kVertexChannelCount] = {
    {kVertexFormatFloat32, 3}, {kVertexFormatFloat32, 3}, {kVertexFormatUNorm8, 4}, {kVertexFormatFloat32, 2},
    {kVertexFormatFloat32, 2}, {kVertexFormatFloat32, 2}, {kVertexFormatFloat32, 2}, {kVertexFormatFloat32, 4},
};

const uint32_t defaultStreamMasks[kVertexStreamCount] = {kAllChannelsMask, 0, 0, 0};

uint32_t vertexFormatSize(uint32_t format) { return format < kVertexFormatCount ? kFormatSizes[format] : 0; }

bool isVertexLayoutBatchable(const VertexLayout& layout) {
    for (int32_t channel : {kChannelPosition, kChannelNormal, kChannelTangent}) {
        const ChannelInfo& info = layout.channels[channel];
        if (info.dimension != 0 && info.format != kVertexFormatFloat32) return false;
    }
    // Only the sum counts: one set of three one-byte components gives 3 and fails, while a second
    // set with a single such component brings it to 4 and passes. Absent sets add nothing.
    uint32_t uvBytes = 0;
    for (int32_t channel = kChannelUV0; channel <= kChannelUV3; ++channel) {
        const ChannelInfo& info = layout.channels[channel];
        uvBytes += vertexFormatSize(info.format) * info.dimension;
    }
    return uvBytes % 4 == 0;
}

uint32_t computeChannelOffsets(uint32_t mask, const ChannelFormat formats[kVertexChannelCount], VertexLayout& out) {
    uint32_t stride = 0;
    for (int32_t channel = 0; channel < kVertexChannelCount; ++channel) {
        if (mask & channelBit(channel)) stride = packChannel(channel, formats[channel], stride, out);
    }
    return stride;
}

uint32_t computeChannelOffsetsMerged(uint32_t maskA, const ChannelFormat formatsA[kVertexChannelCount], uint32_t maskB,
                                     const ChannelFormat formatsB[kVertexChannelCount], VertexLayout& out) {
    uint32_t stride = 0;
    for (int32_t channel = 0; channel < kVertexChannelCount; ++channel) {
        const uint32_t bit = channelBit(channel);
        // Testing A first gives it precedence, and a channel in both masks is packed once.
        if (maskA & bit) {
            stride = packChannel(channel, formatsA[channel], stride, out);
        } else if (maskB & bit) {
            stride = packChannel(channel, formatsB[channel], stride, out);
        }
    }
    return stride;
}

uint32_t computeInterleavedOffsets(uint32_t mask, const ChannelFormat formats[kVertexChannelCount],
                                   uint32_t offsets[kVertexChannelCount]) {
    uint32_t stride = 0;
    for (int32_t channel = 0; channel < kVertexChannelCount; ++channel) {
        if ((mask & channelBit(channel)) == 0) continue;
        // A null array is allowed when only the stride is wanted.
        if (offsets != nullptr) offsets[channel] = stride;
        stride += vertexFormatSize(formats[channel].format) * formats[channel].dimension;
    }
    return stride;
}

void copyVertexLayout(VertexLayout& destination, const VertexLayout& source) {
    std::memcpy(&destination, &source, sizeof(VertexLayout));
}

// Being a strict byte order, this can serve as the map's comparison; two layouts are equal when
// neither comes before the other.
bool compareVertexLayouts(const VertexLayout& a, const VertexLayout& b) {
    return std::memcmp(&a, &b, sizeof(VertexLayout)) < 0;
}

int8_t floatToSNorm8(float value) {
    // NaN would pass through the clamp, as its comparisons are all false, and converting it to an
    // integer is undefined.
    if (std::isnan(value)) return 0;
    const float clamped = value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value);
    const float scaled = clamped * kSNorm8WriteScale;
    // The cast truncates toward zero, so adding a half is enough only for sums from 0 up; negative
    // sums are first lowered by almost one. An input of 0.5 scales to 63.5 and gives 64, while
    // -0.5 scales to -63.5, sums to -63 and stays -63.
    const float sum = scaled + 0.5f;
    // The negative branch subtracts in double: in float, -63 - 0.99999994 is -64.
    return static_cast<int8_t>(sum >= 0.0f ? static_cast<int32_t>(sum)
                                           : static_cast<int32_t>(static_cast<double>(sum) - 0.99999994));
}

}  // namespace engine
