#pragma once
// The vertices of a mesh or a dynamic buffer: up to eight channels over up to
// four streams in one owned block. Within a stream the channels are packed in
// ascending order; streams follow one another, each starting at a multiple of
// 16 bytes; the block holds dataSize + 16 bytes, is 32-byte aligned, zeroed
// when made and labelled kMemMesh. A view made by initSingleChannel points at
// caller memory and is never freed.
//
// Threads: no synchronisation of its own; one thread changes a record at a
// time and readers elsewhere need it unchanged meanwhile.

#include <cstdint>

#include "gfx/meshes/VertexLayout.h"

namespace engine {

class ArchiveReader;
class ArchiveWriter;
class ConvertingReader;
class SchemaTreeBuilder;

struct ChannelIterator {
    uint8_t* pointer = nullptr;
    uint32_t stride = 1;
};

class VertexData {
public:
    VertexData() = default;
    // A new owned block with the channels of the mask that the source has.
    VertexData(const VertexData& source, uint32_t channelMask);
    ~VertexData() { freeData(); }
    VertexData(const VertexData&) = delete;
    VertexData& operator=(const VertexData&) = delete;

    void freeData();
    // Recomputes channels, streams, sizes and batchable; the block is untouched.
    void setLayout(uint32_t vertexCount, uint32_t addMask, uint32_t removeMask,
                   const uint32_t streamMasks[kVertexStreamCount], const ChannelFormat formats[kVertexChannelCount]);
    // A one-channel view over caller memory; the record must be empty.
    void initSingleChannel(void* memory, uint32_t vertexCount, int32_t channel, ChannelFormat format);
    // Keeps the vertices both layouts share; 0 vertices frees the block.
    void resize(uint32_t vertexCount, uint32_t addMask, uint32_t removeMask,
                const uint32_t streamMasks[kVertexStreamCount], const ChannelFormat formats[kVertexChannelCount]);

    void getChannelFormats(ChannelFormat out[kVertexChannelCount]) const;
    void getStreamMasks(uint32_t out[kVertexStreamCount]) const;
    // {null, 1} without data or without the channel.
    ChannelIterator getChannelIterator(int32_t channel, uint32_t firstVertex) const;
    // Colour bytes 0xFF, every other channel's bytes 0.
    void fillChannelDefaults(uint32_t firstVertex, uint32_t count, uint32_t channelMask);
    void swapBytes();
    void swap(VertexData& other);

    const VertexLayout& channels() const { return channels_; }
    const ChannelInfo& channel(int32_t index) const { return channels_.channels[index]; }
    const StreamInfo& stream(int32_t index) const { return streams_[index]; }
    uint32_t vertexSize() const { return vertexSize_; }
    uint8_t* data() const { return data_; }
    uint32_t channelMask() const { return channelMask_; }
    uint32_t vertexCount() const { return vertexCount_; }
    uint32_t dataSize() const { return dataSize_; }
    bool batchable() const { return batchable_ != 0; }
    bool hasChannel(int32_t index) const { return (channelMask_ & channelBit(index)) != 0; }
    bool ownsData() const { return data_ != nullptr && !isView_; }

    // The stored form: channel mask, vertex count, the channel records (a u32
    // count N, N records; written with N = 8), the data (a u32 byte count, the
    // bytes, zero padding to 4). Stream records, sizes and batchable are rebuilt.
    // A record that cannot describe vertices is reported and leaves the data
    // empty (VertexDataTransfer.cpp).
    void transferRead(ArchiveReader& transfer);
    void transferReadSwapped(ArchiveReader& transfer);
    void transferWrite(ArchiveWriter& transfer) const;
    void transferSchema(SchemaTreeBuilder& transfer) const;
    void transferSafeRead(ConvertingReader& transfer);

private:
    template <bool Swapped>
    void readStored(ArchiveReader& transfer);
    // Steps 3 to 5 of every read: the stored records into a layout; false
    // (reported, the record emptied) when they cannot describe vertices.
    bool applyStoredChannels(const ChannelInfo* records, uint32_t recordCount);
    // The data block for `storedBytes`, checked against what the reader holds;
    // false (reported, the record emptied) when the bytes are not there.
    bool allocateForStoredBytes(uint32_t storedBytes, uint32_t bytesLeft);
    // No vertices, no channels, no bytes: what a refused record leaves.
    void clearRefusedRecord();
    void allocateZeroed();

    VertexLayout channels_{};
    StreamInfo streams_[kVertexStreamCount] = {};
    uint32_t vertexSize_ = 0;
    uint8_t* data_ = nullptr;
    uint32_t channelMask_ = 0;
    uint32_t vertexCount_ = 0;
    uint32_t dataSize_ = 0;
    uint8_t batchable_ = 1;
    uint8_t isView_ = 0;
};

// Copies the mask's channels of the first `vertexCount` vertices, converting
// formats; both sides hold the channels and the vertices.
void copyVertexChannels(uint32_t vertexCount, uint32_t channelMask, const VertexData& source, VertexData& destination);

// One channel's values between formats (to and from Float32 only; any other
// pair is reported and writes nothing). Components the source lacks become 0,
// the fourth the w fill.
bool convertChannelValues(uint32_t sourceFormat, uint32_t destinationFormat, uint32_t count, const uint8_t* source,
                          uint32_t sourceStride, uint32_t sourceDimension, uint8_t* destination,
                          uint32_t destinationStride, uint32_t destinationDimension, float wFill);

// The converting read of a VertexData field by name: absent does nothing.
void safeReadVertexDataField(ConvertingReader& reader, const char* name, VertexData& data);

}  // namespace engine
