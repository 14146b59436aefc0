// VertexData's stored form: channel mask and vertex count (u32 each), the
// channel records (a u32 count, then four bytes each: stream, offset, format,
// dimension; written as eight), then the vertex bytes (a u32 count, the bytes,
// zero padding to 4). Offsets and streams are rebuilt from the records, never
// trusted; older tables of no records (a six-bit mask) and of six records are
// upgraded. The swapped read swaps the four words only; the owner swaps the
// vertex components afterwards (swapBytes).
//
// A record that cannot describe vertices (more than a mesh holds, an unknown
// channel table, or more bytes than the stream holds) is reported, read past
// and leaves empty vertex data, which writes back as empty: no vertices, no
// channels, no bytes. Fewer bytes than the vertices need are mended with zeros.

#include <cstring>

#include "core/containers/DynamicArray.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/meshes/VertexData.h"
#include "loading/RecordArrayTransfers.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

namespace {

// transferWrite puts this count in front of the whole channel table, so data written here comes
// back through the eight-record branch of applyStoredChannels.
constexpr uint32_t kWrittenChannelRecords = 8;
// Stored vertex data belongs to meshes, whose indices are 16-bit.
constexpr uint32_t kMaxStoredVertices = 65535;
// transferSchema describes the data under these four names and transferSafeRead asks for them by
// the same strings, so the two must stay in step. The plain reads go by position and never look at
// them.
constexpr const char* kMaskField = "channelMask";
constexpr const char* kCountField = "vertexCount";
constexpr const char* kChannelsField = "channels";
constexpr const char* kDataField = "data";

// Gives the four bytes of a ChannelInfo names, so that the schema and the converting read can
// visit them one by one. The plain read copies ChannelInfo records directly, so the field order
// here has to stay the stored byte order.
struct StoredChannelRecord {
    static constexpr const char* kTypeName = "ChannelInfo";
    [[maybe_unused]] static constexpr uint32_t kMinimumStoredSize = 4;
    ChannelInfo info;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("stream", info.stream);
        kind.field("offset", info.offset);
        kind.field("format", info.format);
        kind.field("dimension", info.dimension);
    }
};

void reportVertexData(const StdString& text) { reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0); }

}  // namespace

// The common end of each refusal in applyStoredChannels and allocateForStoredBytes. The size,
// count and mask are zeroed as well as the buffer, because transferWrite stores the count and mask
// as they stand.
void VertexData::clearRefusedRecord() {
    freeData();
    dataSize_ = 0;
    vertexCount_ = 0;
    channelMask_ = 0;
    ChannelFormat formats[kVertexChannelCount];
    getChannelFormats(formats);
    setLayout(0, 0, kAllChannelsMask, defaultStreamMasks, formats);
}

// Expects channelMask_ and vertexCount_ to have been read already, and rebuilds the layout through
// setLayout. False means the record was refused and the object emptied, so the caller must not go
// on to allocate or copy vertex bytes. The records pointer is read only for counts of 6 and 8 and
// may be null otherwise.
bool VertexData::applyStoredChannels(const ChannelInfo* records, uint32_t recordCount) {
    VertexLayout stored{};
    // Tested before setLayout is given the count: 65535 vertices pass and 65536 are refused.
    if (vertexCount_ > kMaxStoredVertices) {
        reportVertexData(formatString(
            "Stored vertex data claims %u vertices; a mesh holds at most %u, so it is read as empty vertex data",
            vertexCount_, kMaxStoredVertices));
        clearRefusedRecord();
        return false;
    }
    // With no records the mask is the only description. Bits 0 to 4 stay and bit 5 moves to bit 7,
    // so 0x2B becomes 0x8B. The local table stays all absent, which leads to the default-format
    // branch at the end.
    if (recordCount == 0) {
        // Older data: a six-bit mask, bit 5 the tangent.
        channelMask_ = (channelMask_ & 0x1Fu) | ((channelMask_ & 0x20u) << 2);
    } else if (recordCount == 6) {
        // Six records are position, normal, colour, UV0, UV1 and tangent. The first five keep
        // their index, the sixth moves to the tangent's place, and UV2 and UV3 stay absent.
        for (int32_t c = 0; c < 5; ++c) stored.channels[c] = records[c];
        stored.channels[kChannelTangent] = records[5];
        ChannelInfo& color = stored.channels[kChannelColor];
        // This runs before the range check below, so a present UNorm8 colour ends up with four
        // components whatever count was stored, even one above four.
        if (color.dimension != 0 && color.format == kVertexFormatUNorm8) color.dimension = 4;
    } else if (recordCount == kWrittenChannelRecords) {
        for (int32_t c = 0; c < kVertexChannelCount; ++c) stored.channels[c] = records[c];
    } else {
        reportVertexData(formatString(
            "Stored vertex data has %u channel records; 0, 6 or 8 are known, so it is read as empty vertex data",
            recordCount));
        clearRefusedRecord();
        return false;
    }
    // A record outside the vocabulary (stream, format, one to four components)
    // would break the one-byte strides the layout relies on: it is dropped.
    uint32_t dropped = 0;
    for (int32_t c = 0; c < kVertexChannelCount; ++c) {
        ChannelInfo& info = stored.channels[c];
        if (info.dimension == 0) continue;
        // The stream test also keeps the index into streamMasks within its array further down.
        if (info.dimension > 4 || info.stream >= kVertexStreamCount || info.format >= kVertexFormatCount) {
            dropped |= channelBit(c);
            info = ChannelInfo{};
        }
    }
    if (dropped != 0) {
        reportVertexData(formatString(
            "Stored vertex channels 0x%02X name no known stream, format or component count; they are left out",
            dropped));
    }
    channels_ = stored;
    // Only the grouping by stream is taken from the records; their offsets are not passed on.
    // Position and normal in stream 0 with UV0 in stream 1 give masks 0x03 and 0x08, and 0x0B
    // joined.
    uint32_t streamMasks[kVertexStreamCount] = {};
    uint32_t joined = 0;
    for (int32_t c = 0; c < kVertexChannelCount; ++c) {
        const ChannelInfo& info = stored.channels[c];
        if (info.dimension == 0) continue;
        streamMasks[info.stream] |= channelBit(c);
        joined |= channelBit(c);
    }
    ChannelFormat formats[kVertexChannelCount];
    // When a channel is present the records decide: the stored mask word is discarded and the
    // joined mask takes its place.
    if (joined != 0) {
        for (int32_t c = 0; c < kVertexChannelCount; ++c) formats[c] = {stored.channels[c].format, stored.channels[c].dimension};
        channelMask_ = 0;
        channels_ = VertexLayout{};
        setLayout(vertexCount_, joined, ~joined, streamMasks, formats);
    } else {
        // Reached when no channel is present, which covers a six- or eight-record table of absent
        // or dropped records as well as data without records. The mask is saved first because the
        // member is cleared before setLayout runs.
        const uint32_t mask = channelMask_;
        channelMask_ = 0;
        channels_ = VertexLayout{};
        setLayout(vertexCount_, mask, ~mask, defaultStreamMasks, defaultChannelFormats);
    }
    return true;
}

// Must follow a successful applyStoredChannels, since dataSize_ is taken on entry as the size the
// layout needs. False means there is no buffer to copy into.
bool VertexData::allocateForStoredBytes(uint32_t storedBytes, uint32_t bytesLeft) {
    const uint32_t needed = dataSize_;
    freeData();
    // Compared before anything is allocated, so a corrupt count cannot ask for a huge buffer.
    if (storedBytes > bytesLeft) {
        reportVertexData(formatString(
            "Stored vertex data claims %u bytes, but only %u are left to read; it is read as empty vertex data",
            storedBytes, bytesLeft));
        clearRefusedRecord();
        return false;
    }
    // If 36 bytes are needed and 24 are stored, dataSize_ stays 36 and the last 12 keep the zeros
    // of the allocation. This relies on freeData leaving dataSize_ alone.
    if (storedBytes < needed) {
        reportVertexData(formatString(
            "Stored vertex data holds %u bytes, but its %u vertices need %u; the rest reads as zeros", storedBytes,
            vertexCount_, needed));
    } else {
        // Surplus stored bytes are kept, so the buffer may be larger than the layout needs.
        dataSize_ = storedBytes;
    }
    allocateZeroed();
    return data_ != nullptr;
}

template <bool Swapped>
void VertexData::readStored(ArchiveReader& transfer) {
    readField<Swapped>(transfer, channelMask_);
    readField<Swapped>(transfer, vertexCount_);
    const uint32_t recordCount = readStoredCount<Swapped>(transfer);
    DynamicArray<ChannelInfo> records(kMemSmallArray);
    bool described = false;
    if (acceptStoredCount(transfer, recordCount, sizeof(ChannelInfo), "vertex channel table")) {
        records.resizeZeroed(static_cast<int32_t>(recordCount), kMemSmallArray);
        if (recordCount != 0) transfer.readRaw(records.data(), recordCount * sizeof(ChannelInfo));
        described = applyStoredChannels(records.data(), recordCount);
    } else {
        // One is not a known record count, so this call ends in a refusal that clears the object,
        // without touching the null pointer.
        channelMask_ = 0;
        applyStoredChannels(nullptr, 1);
    }
    const uint32_t storedBytes = readStoredCount<Swapped>(transfer);
    // A refused record still has its vertex bytes skipped, so that whatever follows in the archive
    // is read from the right position. A count larger than what is left skips nothing.
    if (!described) {
        if (storedBytes <= transfer.bytesLeft()) transfer.readBytesAligned(storedBytes, nullptr);
        return;
    }
    if (!allocateForStoredBytes(storedBytes, transfer.bytesLeft())) return;
    if (storedBytes != 0) transfer.readRaw(data_, storedBytes);
    transfer.align4();
}

void VertexData::transferRead(ArchiveReader& transfer) { readStored<false>(transfer); }
void VertexData::transferReadSwapped(ArchiveReader& transfer) { readStored<true>(transfer); }

void VertexData::transferWrite(ArchiveWriter& transfer) const {
    transfer.writeValue(channelMask_);
    transfer.writeValue(vertexCount_);
    transfer.writeValue(kWrittenChannelRecords);
    transfer.writeBytes(sizeof(VertexLayout), &channels_);
    // Without a buffer the stored count is 0 whatever dataSize_ says, so the count matches the
    // bytes that follow it.
    const uint32_t bytes = data_ != nullptr ? dataSize_ : 0;
    transfer.writeValue(bytes);
    if (bytes != 0) transfer.writeBytes(bytes, data_);
    transfer.align4();
}

// Only names and types matter here, so the two arrays stay empty and just supply their element
// types. The field order follows transferWrite.
void VertexData::transferSchema(SchemaTreeBuilder& transfer) const {
    schemaField(transfer, kMaskField, channelMask_, 0);
    schemaField(transfer, kCountField, vertexCount_, 0);
    DynamicArray<StoredChannelRecord> records(kMemSmallArray);
    schemaField(transfer, kChannelsField, records, 0);
    const DynamicArray<uint8_t> bytes(kMemSmallArray);
    schemaField(transfer, kDataField, bytes, 0);
}

void VertexData::transferSafeRead(ConvertingReader& transfer) {
    convertField(transfer, kMaskField, channelMask_);
    convertField(transfer, kCountField, vertexCount_);
    DynamicArray<StoredChannelRecord> stored(kMemSmallArray);
    bool present = false;
    {
        uint32_t count = 0;
        // If the field is missing, the record count passed on is 0, which selects the upgrade from
        // a bare mask.
        if (convertBeginContainer(transfer, kChannelsField, kSchemaVectorType, &count)) {
            present = true;
            stored.resize(static_cast<int32_t>(count));
            for (StoredChannelRecord& record : stored) convertField(transfer, kSchemaElementName, record);
            convertEndContainer(transfer);
        }
    }
    DynamicArray<ChannelInfo> records(kMemSmallArray);
    for (const StoredChannelRecord& record : stored) records.push_back(record.info);
    if (!applyStoredChannels(records.data(), present ? static_cast<uint32_t>(records.size()) : 0)) return;
    uint32_t count = 0;
    // Without a data field the vertex count and layout set above remain, but there is no buffer
    // and the size is 0.
    if (!transfer.beginArray(kDataField, kSchemaVectorType, &count)) {
        freeData();
        dataSize_ = 0;
        return;
    }
    DynamicArray<uint8_t> bytes(kMemSmallArray);
    bytes.resizeZeroed(static_cast<int32_t>(count), kMemSmallArray);
    convertPrimitiveElements(transfer, count, bytes.data());
    transfer.endArray();
    // The array is already in memory, so the count stands for the bytes left too. The refusal for
    // missing input cannot trigger, and only the zero filling or enlargement applies.
    if (!allocateForStoredBytes(count, count)) return;
    if (count != 0) std::memcpy(data_, bytes.data(), count);
}

// An absent field returns before endField because nothing was opened. A field of another type is
// opened, so it is closed again, with the vertex data left as it was.
void safeReadVertexDataField(ConvertingReader& reader, const char* name, VertexData& data) {
    const int32_t result = reader.beginField(name, "VertexData", nullptr, false);
    if (result == kFieldAbsent) return;
    if (result != kFieldOtherType) data.transferSafeRead(reader);
    reader.endField();
}

}  // namespace engine
