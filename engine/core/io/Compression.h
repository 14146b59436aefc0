#pragma once
// Compressed data names its method by a small number; the factories turn it into
// a codec object. Codec objects hold no state of their own (only their virtual
// table): one-call operations work on the caller's stack, so one object may
// serve any number of threads at once. A stream state belongs to one caller at
// a time and is ended with the object that began it.
//
// Sizes are 32-bit: a block is below 2 GiB. Every failure is a false result and
// the codecs report nothing: their callers know what the data was and report
// it, or fall back (a block that does not shrink is stored).
//
// Ownership: the factories allocate the object under the caller's label
// (alignment 16); the caller ends it with destroyCodec and the same label.
// Stream states and the LZMA decoder's tables are allocated under kMemFiles.

#include <cstddef>
#include <cstdint>

#include "core/memory/MemoryLabel.h"

namespace engine {

// The low 6 bits of a stored method field.
using CompressionMethod = uint32_t;
constexpr CompressionMethod kCompressionNone = 0;
constexpr CompressionMethod kCompressionLzma = 1;
constexpr CompressionMethod kCompressionLz4 = 2;
constexpr CompressionMethod kCompressionLz4Alt = 3;  // decoded exactly like kCompressionLz4; never written
constexpr CompressionMethod kCompressionMethodMask = 0x3F;

class Compressor {
public:
    virtual ~Compressor() = default;
    // The writer keeps its compressor while this equals the method it wants.
    virtual CompressionMethod getMethod() const = 0;
    // Largest compressed size of `size` input bytes.
    virtual uint32_t getBound(uint32_t size) const = 0;
    // One call: on entry *destinationSize is the room, on return the compressed size.
    virtual bool compress(const void* source, uint32_t size, void* destination, uint32_t* destinationSize,
                          int32_t level) const = 0;
    virtual bool beginStream(void** state, int32_t level) const = 0;
    virtual void endStream(void* state) const = 0;
    // On return the sizes are the bytes consumed and produced; `final` says no input follows.
    virtual bool compressStream(void* state, const void* source, uint32_t* sourceSize, void* destination,
                                uint32_t* destinationSize, bool final) const = 0;
};

class Decompressor {
public:
    virtual ~Decompressor() = default;
    // One call: on entry *destinationSize is the room, on return the bytes produced;
    // *sourceSize becomes the bytes consumed where the method can tell.
    virtual bool decompress(const void* source, uint32_t* sourceSize, void* destination,
                            uint32_t* destinationSize) const = 0;
    // Creates a stream state when *state is null, otherwise restarts it.
    virtual bool beginStream(void** state) const = 0;
    virtual void endStream(void* state) const = 0;
    // On return the sizes are the bytes consumed and produced. Running out of
    // input is no failure: the state keeps its place for the next call.
    virtual bool decompressStream(void* state, const void* source, uint32_t* sourceSize, void* destination,
                                  uint32_t* destinationSize, bool finish) const = 0;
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
// The largest dictionary a stream decoder allocates. The property bytes come
// from the data: a larger claim is cut to this, so a stream whose references
// really reach further fails as corrupt instead of costing gigabytes.
constexpr uint32_t kLzmaLargestDictionary = 256u << 20;

// The largest size or room the LZ4 codecs accept is one below this.
constexpr uint32_t kLz4SizeLimit = 0x7FFFFFFF;

}  // namespace engine
