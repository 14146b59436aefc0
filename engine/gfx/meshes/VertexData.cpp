#include "gfx/meshes/VertexData.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/log/Report.h"
#include "core/services/ProcessorFeatures.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/textures/images/HalfValue.h"
#include "math/ColorSpace.h"
#include "math/HalfFloat.h"

namespace engine {

namespace {

constexpr size_t kBlockAlignment = 32;
constexpr uint32_t kBlockSpareBytes = 16;

uint32_t channelBytes(const ChannelInfo& info) { return vertexFormatSize(info.format) * info.dimension; }

uint8_t* allocateBlock(uint32_t dataSize) {
    const size_t size = static_cast<size_t>(dataSize) + kBlockSpareBytes;
    auto* block = static_cast<uint8_t*>(memAllocate(size, kBlockAlignment, kMemMesh, 0, ENGINE_MEM_SITE));
    if (block != nullptr) std::memset(block, 0, size);
    return block;
}

float readComponent(uint32_t format, const uint8_t* at) {
    switch (format) {
        case kVertexFormatFloat32: {
            float value;
            std::memcpy(&value, at, 4);
            return value;
        }
        case kVertexFormatFloat16: {
            uint16_t half;
            std::memcpy(&half, at, 2);
            return halfTableToFloat(half);
        }
        case kVertexFormatUNorm8:
            return static_cast<float>(static_cast<double>(*at) / 255.0);
        default:
            return static_cast<float>(static_cast<int8_t>(*at)) * kSNorm8ReadScale;
    }
}

void writeComponent(uint32_t format, uint8_t* at, float value) {
    switch (format) {
        case kVertexFormatFloat32:
            std::memcpy(at, &value, 4);
            break;
        case kVertexFormatFloat16: {
            const uint16_t half = floatToHalf(value);
            std::memcpy(at, &half, 2);
            break;
        }
        case kVertexFormatUNorm8:
            *at = static_cast<uint8_t>(floatToByteRounded(value));
            break;
        default:
            *at = static_cast<uint8_t>(floatToSNorm8(value));
            break;
    }
}

// Copies `count` vertices of one channel between two layouts and blocks.
void copyChannel(uint32_t count, int32_t channel, const ChannelInfo& from, const StreamInfo& fromStream,
                 const uint8_t* fromBlock, const ChannelInfo& to, const StreamInfo& toStream, uint8_t* toBlock) {
    const uint8_t* source = fromBlock + fromStream.offset + from.offset;
    uint8_t* destination = toBlock + toStream.offset + to.offset;
    if (from.format != to.format) {
        convertChannelValues(from.format, to.format, count, source, fromStream.stride, from.dimension, destination,
                             toStream.stride, to.dimension, channel == kChannelPosition ? 1.0f : 0.0f);
        return;
    }
    const uint32_t sourceBytes = channelBytes(from);
    const uint32_t destinationBytes = channelBytes(to);
    const uint32_t copied = std::min(sourceBytes, destinationBytes);
    if (copied == destinationBytes && fromStream.stride == copied && toStream.stride == copied) {
        // Both sides packed and of one size: one block.
        std::memcpy(destination, source, static_cast<size_t>(count) * copied);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // Fixed sizes let the compiler move whole words.
        switch (copied) {
            case 4: std::memcpy(destination, source, 4); break;
            case 8: std::memcpy(destination, source, 8); break;
            case 12: std::memcpy(destination, source, 12); break;
            default: std::memcpy(destination, source, copied); break;
        }
        if (destinationBytes > copied) std::memset(destination + copied, 0, destinationBytes - copied);
        source += fromStream.stride;
        destination += toStream.stride;
    }
}

void copyChannelsBetweenLayouts(uint32_t count, uint32_t mask, const VertexLayout& fromLayout,
                                const StreamInfo* fromStreams, const uint8_t* fromBlock, const VertexLayout& toLayout,
                                const StreamInfo* toStreams, uint8_t* toBlock) {
    for (int32_t channel = 0; channel < kVertexChannelCount && channelBit(channel) <= mask; ++channel) {
        if ((mask & channelBit(channel)) == 0) continue;
        const ChannelInfo& from = fromLayout.channels[channel];
        const ChannelInfo& to = toLayout.channels[channel];
        if (from.dimension == 0 || to.dimension == 0) continue;
        copyChannel(count, channel, from, fromStreams[from.stream], fromBlock, to, toStreams[to.stream], toBlock);
    }
}

// Half floats to floats, eight at a time with the processor's conversion.
__attribute__((target("f16c,avx"))) void halvesToFloatsF16c(const uint16_t* halves, float* floats, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(halves + i));
        _mm256_storeu_ps(floats + i, _mm256_cvtph_ps(h));
    }
    for (; i < count; ++i) floats[i] = halfTableToFloat(halves[i]);
}

void halvesToFloats(const uint16_t* halves, float* floats, size_t count) {
    if (processorFeatures().f16c && processorFeatures().avx) {
        halvesToFloatsF16c(halves, floats, count);
        return;
    }
    for (size_t i = 0; i < count; ++i) floats[i] = halfTableToFloat(halves[i]);
}

}  // namespace

bool convertChannelValues(uint32_t sourceFormat, uint32_t destinationFormat, uint32_t count, const uint8_t* source,
                          uint32_t sourceStride, uint32_t sourceDimension, uint8_t* destination,
                          uint32_t destinationStride, uint32_t destinationDimension, float wFill) {
    const bool supported = sourceFormat < kVertexFormatCount && destinationFormat < kVertexFormatCount &&
                           (sourceFormat == kVertexFormatFloat32 || destinationFormat == kVertexFormatFloat32);
    if (!supported) {
        const StdString text = formatString(
            "Vertex values of format %u cannot be converted to format %u; the channel is left as it is", sourceFormat,
            destinationFormat);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    const uint32_t sourceSize = vertexFormatSize(sourceFormat);
    const uint32_t destinationSize = vertexFormatSize(destinationFormat);
    const uint32_t common = std::min(sourceDimension, destinationDimension);
    // Packed halves into packed floats of the same dimension: one run.
    if (sourceFormat == kVertexFormatFloat16 && destinationFormat == kVertexFormatFloat32 &&
        sourceDimension == destinationDimension && sourceStride == 2 * sourceDimension &&
        destinationStride == 4 * destinationDimension) {
        halvesToFloats(reinterpret_cast<const uint16_t*>(source), reinterpret_cast<float*>(destination),
                       static_cast<size_t>(count) * sourceDimension);
        return true;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* from = source + static_cast<size_t>(i) * sourceStride;
        uint8_t* to = destination + static_cast<size_t>(i) * destinationStride;
        for (uint32_t k = 0; k < common; ++k) {
            writeComponent(destinationFormat, to + k * destinationSize, readComponent(sourceFormat, from + k * sourceSize));
        }
        for (uint32_t k = common; k < destinationDimension; ++k) {
            writeComponent(destinationFormat, to + k * destinationSize, k == 3 ? wFill : 0.0f);
        }
    }
    return true;
}

VertexData::VertexData(const VertexData& source, uint32_t channelMask) {
    ChannelFormat formats[kVertexChannelCount];
    uint32_t streamMasks[kVertexStreamCount];
    source.getChannelFormats(formats);
    source.getStreamMasks(streamMasks);
    setLayout(source.vertexCount_, channelMask & source.channelMask_, 0, streamMasks, formats);
    data_ = allocateBlock(dataSize_);
    if (data_ == nullptr || source.data_ == nullptr) return;
    if (dataSize_ == source.dataSize_) {
        std::memcpy(data_, source.data_, dataSize_);
    } else {
        copyChannelsBetweenLayouts(vertexCount_, channelMask_, source.channels_, source.streams_, source.data_,
                                   channels_, streams_, data_);
    }
}

void VertexData::freeData() {
    if (data_ != nullptr && !isView_) memFree(data_, kMemMesh);
    data_ = nullptr;
    isView_ = 0;
}

void VertexData::setLayout(uint32_t vertexCount, uint32_t addMask, uint32_t removeMask,
                           const uint32_t streamMasks[kVertexStreamCount],
                           const ChannelFormat formats[kVertexChannelCount]) {
    vertexCount_ = vertexCount;
    const uint32_t mask = (channelMask_ & ~removeMask) | addMask;
    channelMask_ = 0;
    vertexSize_ = 0;
    uint64_t running = 0;
    for (int32_t s = 0; s < kVertexStreamCount; ++s) {
        StreamInfo& stream = streams_[s];
        stream = StreamInfo{};
        const uint32_t streamMask = streamMasks[s] & mask & kAllChannelsMask;
        if (streamMask == 0) continue;
        stream.channelMask = streamMask;
        channelMask_ |= streamMask;
        uint8_t stride = 0;
        for (int32_t c = 0; c < kVertexChannelCount; ++c) {
            if ((streamMask & channelBit(c)) == 0) continue;
            ChannelInfo& info = channels_.channels[c];
            info.stream = static_cast<uint8_t>(s);
            info.offset = stride;
            if (addMask & channelBit(c)) {
                info.format = formats[c].format;
                info.dimension = formats[c].dimension;
            }
            stride = static_cast<uint8_t>(stride + channelBytes(info));
        }
        const uint64_t offset = (running + 15u) & ~uint64_t{15};
        stream.offset = static_cast<uint32_t>(offset);
        stream.stride = stride;
        vertexSize_ += stride;
        running = offset + static_cast<uint64_t>(stride) * vertexCount;
    }
    for (int32_t c = 0; c < kVertexChannelCount; ++c) {
        if ((channelMask_ & channelBit(c)) == 0) channels_.channels[c] = ChannelInfo{};
    }
    // A channel added without a dimension is absent.
    for (int32_t c = 0; c < kVertexChannelCount; ++c) {
        if (channels_.channels[c].dimension == 0 && (channelMask_ & channelBit(c))) {
            channelMask_ &= ~channelBit(c);
            streams_[channels_.channels[c].stream].channelMask &= ~channelBit(c);
            channels_.channels[c] = ChannelInfo{};
        }
    }
    dataSize_ = static_cast<uint32_t>(std::min<uint64_t>(running, UINT32_MAX));
    batchable_ = isVertexLayoutBatchable(channels_) ? 1 : 0;
}

void VertexData::initSingleChannel(void* memory, uint32_t vertexCount, int32_t channel, ChannelFormat format) {
    freeData();
    channels_ = VertexLayout{};
    for (StreamInfo& stream : streams_) stream = StreamInfo{};
    vertexCount_ = vertexCount;
    channelMask_ = channelBit(channel);
    ChannelInfo& info = channels_.channels[channel];
    info.format = format.format;
    info.dimension = format.dimension;
    streams_[0].channelMask = channelMask_;
    streams_[0].stride = static_cast<uint8_t>(channelBytes(info));
    vertexSize_ = streams_[0].stride;
    dataSize_ = vertexSize_ * vertexCount;
    batchable_ = isVertexLayoutBatchable(channels_) ? 1 : 0;
    data_ = static_cast<uint8_t*>(memory);
    isView_ = 1;
}

void VertexData::resize(uint32_t vertexCount, uint32_t addMask, uint32_t removeMask,
                        const uint32_t streamMasks[kVertexStreamCount],
                        const ChannelFormat formats[kVertexChannelCount]) {
    const VertexLayout oldChannels = channels_;
    StreamInfo oldStreams[kVertexStreamCount];
    std::memcpy(oldStreams, streams_, sizeof(oldStreams));
    const uint32_t oldCount = vertexCount_;
    const uint32_t oldMask = channelMask_;
    const uint32_t oldSize = dataSize_;
    uint8_t* oldBlock = data_;
    const bool oldOwned = !isView_;
    setLayout(vertexCount, addMask, removeMask, streamMasks, formats);
    if (vertexCount == 0) {
        data_ = oldBlock;
        freeData();
        return;
    }
    const bool sameRecords = std::memcmp(&oldChannels, &channels_, sizeof(VertexLayout)) == 0 &&
                             std::memcmp(oldStreams, streams_, sizeof(oldStreams)) == 0;
    if (oldBlock != nullptr && oldOwned && sameRecords) {
        const size_t size = static_cast<size_t>(dataSize_) + kBlockSpareBytes;
        auto* block = static_cast<uint8_t*>(memReallocate(oldBlock, size, kBlockAlignment, kMemMesh, 0, ENGINE_MEM_SITE));
        if (block == nullptr) return;
        const size_t tailFrom = std::min<size_t>(oldSize, dataSize_);
        std::memset(block + tailFrom, 0, size - tailFrom);
        data_ = block;
        return;
    }
    uint8_t* block = allocateBlock(dataSize_);
    if (block != nullptr && oldBlock != nullptr) {
        copyChannelsBetweenLayouts(std::min(oldCount, vertexCount), oldMask & channelMask_, oldChannels, oldStreams,
                                   oldBlock, channels_, streams_, block);
    }
    if (oldBlock != nullptr && oldOwned) memFree(oldBlock, kMemMesh);
    data_ = block;
    isView_ = 0;
}

void VertexData::getChannelFormats(ChannelFormat out[kVertexChannelCount]) const {
    for (int32_t c = 0; c < kVertexChannelCount; ++c) {
        out[c] = ChannelFormat{channels_.channels[c].format, channels_.channels[c].dimension};
    }
}

void VertexData::getStreamMasks(uint32_t out[kVertexStreamCount]) const {
    for (int32_t s = 0; s < kVertexStreamCount; ++s) out[s] = streams_[s].channelMask;
}

ChannelIterator VertexData::getChannelIterator(int32_t channel, uint32_t firstVertex) const {
    if (data_ == nullptr || channel < 0 || channel >= kVertexChannelCount || !hasChannel(channel)) return {};
    const ChannelInfo& info = channels_.channels[channel];
    const StreamInfo& stream = streams_[info.stream];
    return {data_ + stream.offset + info.offset + static_cast<size_t>(firstVertex) * stream.stride, stream.stride};
}

void VertexData::fillChannelDefaults(uint32_t firstVertex, uint32_t count, uint32_t channelMask) {
    for (int32_t channel = 0; channel < kVertexChannelCount && channelBit(channel) <= channelMask; ++channel) {
        if ((channelMask & channelBit(channel)) == 0) continue;
        const ChannelIterator at = getChannelIterator(channel, firstVertex);
        if (at.pointer == nullptr) continue;
        const uint32_t bytes = channelBytes(channels_.channels[channel]);
        const int value = channel == kChannelColor ? 0xFF : 0;
        for (uint32_t i = 0; i < count; ++i) std::memset(at.pointer + static_cast<size_t>(i) * at.stride, value, bytes);
    }
}

void VertexData::swapBytes() {
    if (data_ == nullptr) return;
    for (const StreamInfo& stream : streams_) {
        if (stream.stride == 0) continue;
        for (uint32_t v = 0; v < vertexCount_; ++v) {
            uint8_t* vertex = data_ + stream.offset + static_cast<size_t>(v) * stream.stride;
            uint32_t at = 0;
            for (int32_t c = 0; c < kVertexChannelCount; ++c) {
                if ((stream.channelMask & channelBit(c)) == 0) continue;
                const ChannelInfo& info = channels_.channels[c];
                const uint32_t size = vertexFormatSize(info.format);
                if (size == 4 || size == 2) {
                    for (uint32_t k = 0; k < info.dimension; ++k) std::reverse(vertex + at + k * size, vertex + at + (k + 1) * size);
                }
                at += size * info.dimension;
            }
        }
    }
}

void VertexData::swap(VertexData& other) {
    std::swap(channels_, other.channels_);
    std::swap(streams_, other.streams_);
    std::swap(vertexSize_, other.vertexSize_);
    std::swap(data_, other.data_);
    std::swap(channelMask_, other.channelMask_);
    std::swap(vertexCount_, other.vertexCount_);
    std::swap(dataSize_, other.dataSize_);
    std::swap(batchable_, other.batchable_);
    std::swap(isView_, other.isView_);
}

void VertexData::allocateZeroed() {
    freeData();
    data_ = allocateBlock(dataSize_);
}

void copyVertexChannels(uint32_t vertexCount, uint32_t channelMask, const VertexData& source, VertexData& destination) {
    if (source.data() == nullptr || destination.data() == nullptr) return;
    StreamInfo fromStreams[kVertexStreamCount];
    StreamInfo toStreams[kVertexStreamCount];
    for (int32_t s = 0; s < kVertexStreamCount; ++s) {
        fromStreams[s] = source.stream(s);
        toStreams[s] = destination.stream(s);
    }
    copyChannelsBetweenLayouts(vertexCount, channelMask, source.channels(), fromStreams, source.data(),
                               destination.channels(), toStreams, destination.data());
}

}  // namespace engine
