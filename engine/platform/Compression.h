#pragma once
// The raw block codecs under the engine's compressor and decompressor objects:
// LZ4 blocks and the LZMA one-call decoder. Sizes are bounded by the codecs'
// 32-bit interfaces; callers keep single blocks below 2 GiB. Callable from any
// thread; no call keeps state between calls.

#include <cstddef>
#include <cstdint>

namespace platform {

// Largest compressed size of an LZ4 block of `size` bytes; 0 when the size is too large.
size_t lz4CompressBound(size_t size);
// Returns the compressed size, or 0 when the destination is too small or a size
// is out of range.
size_t lz4CompressBlock(const void* source, size_t sourceSize, void* destination, size_t destinationCapacity);
// Decodes one block without reading before `source` or past `source + sourceSize`
// and without writing past the capacity. Returns the decoded size, or -1 when the
// block is malformed or does not fit.
int64_t lz4DecompressBlock(const void* source, size_t sourceSize, void* destination, size_t destinationCapacity);

constexpr size_t kLzmaPropertiesSize = 5;

struct LzmaProperties {
    uint32_t literalContextBits;
    uint32_t literalPositionBits;
    uint32_t positionBits;
    uint32_t dictionarySize;
};

// False when the 5 property bytes name unsupported parameters.
bool lzmaDecodeProperties(const uint8_t* properties, size_t size, LzmaProperties* out);

// Work memory for the LZMA decoder (its probability tables).
struct CodecAllocator {
    void* (*allocate)(void* context, size_t size);
    void (*free)(void* context, void* block);
    void* context;
};

enum class LzmaResult {
    ok,              // the requested output was produced
    dataError,       // the stream is malformed
    inputTruncated,  // the input ended before the output was complete
    unsupported,     // the properties are not supported
    outOfMemory,
};

// Decodes the raw stream (properties given separately) into up to *destinationSize
// bytes. On return *destinationSize holds the bytes produced and *sourceSize the
// bytes consumed. A stream that ends with its end mark before the destination is
// full gives ok with the shorter size.
LzmaResult lzmaDecode(void* destination, size_t* destinationSize, const void* source, size_t* sourceSize,
                      const uint8_t* properties, size_t propertiesSize, const CodecAllocator& allocator);

}  // namespace platform
