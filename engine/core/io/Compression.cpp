#include "core/io/Compression.h"

#include <cinttypes>
#include <cstdio>
#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "platform/Compression.h"

namespace engine {

namespace {

// The decoder's probability tables; the codec object has no room for the
// caller's label, so its work memory goes under the file label.
constexpr MemoryLabel kCodecWorkLabel = kMemFiles;

void reportCodecError(const char* format, uint64_t a, uint64_t b) {
    char message[256];
    std::snprintf(message, sizeof(message), format, a, b);
    reportError(message, 0, __FILE__, __LINE__, kReportError, 0);
}

class Lz4Compressor final : public Compressor {
public:
    size_t maxCompressedSize(size_t size) const override { return platform::lz4CompressBound(size); }

    bool compress(const void* source, size_t sourceSize, void* destination, size_t destinationCapacity,
                  size_t* written) const override {
        *written = 0;
        if (sourceSize == 0) {
            // An empty block is a single token byte.
            if (destinationCapacity < 1) return false;
            static_cast<uint8_t*>(destination)[0] = 0;
            *written = 1;
            return true;
        }
        const size_t size = platform::lz4CompressBlock(source, sourceSize, destination, destinationCapacity);
        if (size == 0) return false;
        *written = size;
        return true;
    }
};

class Lz4Decompressor final : public Decompressor {
public:
    bool decompress(const void* source, size_t sourceSize, void* destination,
                    size_t destinationSize) const override {
        const int64_t decoded = platform::lz4DecompressBlock(source, sourceSize, destination, destinationSize);
        if (decoded < 0) {
            reportCodecError("LZ4 block of %" PRIu64 " bytes is corrupt or truncated (expected %" PRIu64
                             " bytes out)",
                             sourceSize, destinationSize);
            return false;
        }
        if (static_cast<uint64_t>(decoded) != destinationSize) {
            reportCodecError("LZ4 block decoded to %" PRIu64 " bytes where %" PRIu64 " were expected",
                             static_cast<uint64_t>(decoded), destinationSize);
            return false;
        }
        return true;
    }
};

void* codecAllocate(void*, size_t size) { return memAllocate(size, 16, kCodecWorkLabel, 0, ENGINE_MEM_SITE); }
void codecFree(void*, void* block) { memFree(block, kCodecWorkLabel); }

class LzmaDecompressor final : public Decompressor {
public:
    bool decompress(const void* source, size_t sourceSize, void* destination,
                    size_t destinationSize) const override {
        if (sourceSize < kLzmaHeaderSize) {
            reportCodecError("LZMA block of %" PRIu64 " bytes is shorter than its %" PRIu64 "-byte header",
                             sourceSize, kLzmaHeaderSize);
            return false;
        }
        const auto* bytes = static_cast<const uint8_t*>(source);
        platform::LzmaProperties properties;
        if (!platform::lzmaDecodeProperties(bytes, kLzmaHeaderSize, &properties)) {
            reportCodecError("LZMA block has unsupported properties (first byte %" PRIu64 ", %" PRIu64 " bytes)",
                             bytes[0], sourceSize);
            return false;
        }
        const platform::CodecAllocator allocator{codecAllocate, codecFree, nullptr};
        size_t produced = destinationSize;
        size_t consumed = sourceSize - kLzmaHeaderSize;
        const platform::LzmaResult result = platform::lzmaDecode(destination, &produced, bytes + kLzmaHeaderSize,
                                                                 &consumed, bytes, kLzmaHeaderSize, allocator);
        switch (result) {
            case platform::LzmaResult::ok: break;
            case platform::LzmaResult::inputTruncated:
                reportCodecError("LZMA block of %" PRIu64 " bytes is truncated (%" PRIu64 " bytes decoded)",
                                 sourceSize, produced);
                return false;
            case platform::LzmaResult::outOfMemory:
                reportCodecError("LZMA decoder could not allocate its tables (dictionary %" PRIu64
                                 " bytes, block %" PRIu64 " bytes)",
                                 properties.dictionarySize, sourceSize);
                return false;
            default:
                reportCodecError("LZMA block of %" PRIu64 " bytes is corrupt (%" PRIu64 " bytes decoded)",
                                 sourceSize, produced);
                return false;
        }
        if (produced != destinationSize) {
            reportCodecError("LZMA block decoded to %" PRIu64 " bytes where %" PRIu64 " were expected", produced,
                             destinationSize);
            return false;
        }
        return true;
    }
};

template <typename Codec>
Codec* makeCodec(MemoryLabel label) {
    void* storage = memAllocate(sizeof(Codec), 16, label, 0, ENGINE_MEM_SITE);
    if (!storage) return nullptr;
    return new (storage) Codec;
}

}  // namespace

Compressor* createCompressor(CompressionMethod method, MemoryLabel label) {
    switch (method) {
        case kCompressionNone: return nullptr;
        case kCompressionLz4: return makeCodec<Lz4Compressor>(label);
        default: {
            char message[160];
            std::snprintf(message, sizeof(message),
                          "No compressor for compression method %u: only LZ4 (method 2) can be written", method);
            reportError(message, 0, __FILE__, __LINE__, kReportError, 0);
            return nullptr;
        }
    }
}

Decompressor* createDecompressor(CompressionMethod method, MemoryLabel label) {
    switch (method) {
        case kCompressionNone: return nullptr;
        case kCompressionLzma: return makeCodec<LzmaDecompressor>(label);
        case kCompressionLz4:
        case kCompressionLz4High: return makeCodec<Lz4Decompressor>(label);
        default: {
            char message[160];
            std::snprintf(message, sizeof(message), "Unknown compression method %u: no decompressor for it", method);
            reportError(message, 0, __FILE__, __LINE__, kReportError, 0);
            return nullptr;
        }
    }
}

void destroyCodec(Compressor* codec, MemoryLabel label) {
    if (!codec) return;
    codec->~Compressor();
    memFree(codec, label);
}

void destroyCodec(Decompressor* codec, MemoryLabel label) {
    if (!codec) return;
    codec->~Decompressor();
    memFree(codec, label);
}

}  // namespace engine
