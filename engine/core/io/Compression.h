#pragma once
// Compressed data names its method by a small number; the factories turn it into
// a codec object. Codec objects hold no state (only their virtual table), so one
// object may serve any number of blocks, one call at a time per thread.
//
// Ownership: the factories allocate the object under the caller's label
// (alignment 16); the caller ends it with destroyCodec and the same label.
// Failures of the data itself (corrupt or truncated blocks) are reported as
// errors and return false.

#include <cstddef>
#include <cstdint>

#include "core/memory/MemoryLabel.h"

namespace engine {

using CompressionMethod = uint32_t;
constexpr CompressionMethod kCompressionNone = 0;
constexpr CompressionMethod kCompressionLzma = 1;
constexpr CompressionMethod kCompressionLz4 = 2;
constexpr CompressionMethod kCompressionLz4High = 3;  // written at a higher level, read as kCompressionLz4

class Compressor {
public:
    virtual ~Compressor() = default;
    // Largest output `compress` may produce for `size` input bytes.
    virtual size_t maxCompressedSize(size_t size) const = 0;
    // Compresses one block; *written receives the compressed size. False when the
    // destination is too small (give it maxCompressedSize bytes).
    virtual bool compress(const void* source, size_t sourceSize, void* destination, size_t destinationCapacity,
                          size_t* written) const = 0;
};

class Decompressor {
public:
    virtual ~Decompressor() = default;
    // Decodes one block into exactly `destinationSize` bytes (the size recorded
    // beside the block). Reads only `sourceSize` bytes and writes only within the
    // destination; any other outcome is reported and gives false.
    virtual bool decompress(const void* source, size_t sourceSize, void* destination,
                            size_t destinationSize) const = 0;
};

static_assert(sizeof(Compressor) == sizeof(void*) && sizeof(Decompressor) == sizeof(void*),
              "codec objects are their virtual table pointer only");

// Method 0 gives null silently; 2 gives the LZ4 compressor; any other method is
// reported (only LZ4 can be written) and gives null.
Compressor* createCompressor(CompressionMethod method, MemoryLabel label);
// Method 0 gives null silently; 1 the LZMA decompressor; 2 and 3 the LZ4
// decompressor; a method above 3 is reported and gives null.
Decompressor* createDecompressor(CompressionMethod method, MemoryLabel label);

void destroyCodec(Compressor* codec, MemoryLabel label);
void destroyCodec(Decompressor* codec, MemoryLabel label);

// LZMA blocks carry the 5 property bytes in front of the compressed stream.
constexpr size_t kLzmaHeaderSize = 5;

}  // namespace engine
