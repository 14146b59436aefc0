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
// The same compression with the caller's work state (kLz4CompressStateSize
// bytes, 16-byte aligned, for example on the caller's stack), so nothing is
// allocated and several threads compress at once with states of their own.
constexpr size_t kLz4CompressStateSize = 16416;
size_t lz4CompressBlockWithState(void* state, const void* source, size_t sourceSize, void* destination,
                                 size_t destinationCapacity);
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

// Streamed LZMA decoding with the state in the caller's memory
// (lzmaDecoderStateSize bytes, 16-byte aligned). Construct once; allocate the
// tables from the 5 property bytes; init before the first byte of a stream;
// decode any number of times; free the tables before the memory goes. A state
// belongs to one thread at a time.
enum class LzmaStatus {
    notSpecified,
    finishedWithMark,         // the end mark was decoded
    notFinished,              // the output room is full
    needsMoreInput,           // every input byte was consumed
    maybeFinishedWithoutMark,
};

size_t lzmaDecoderStateSize();
void lzmaDecoderConstruct(void* state);
// Replaces tables allocated before; ok, unsupported or outOfMemory.
LzmaResult lzmaDecoderAllocate(void* state, const uint8_t* properties, size_t propertiesSize,
                               const CodecAllocator& allocator);
void lzmaDecoderInit(void* state);
// Decodes from the input into up to *destinationSize bytes; on return both sizes
// hold the bytes produced and consumed. `finishEnd` says that the stream must
// end exactly at the end of this output. ok or dataError; running out of input
// is ok with needsMoreInput.
LzmaResult lzmaDecoderDecode(void* state, void* destination, size_t* destinationSize, const void* source,
                             size_t* sourceSize, bool finishEnd, LzmaStatus* status);
void lzmaDecoderFree(void* state, const CodecAllocator& allocator);

}  // namespace platform
