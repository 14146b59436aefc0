/*
 * Turns a method number into a codec object that forwards to the platform's LZ4 block functions or
 * LZMA decoder. Whole blocks go through compress or decompress in one call; decoding piece by
 * piece is offered for LZMA alone. A stream runs in the order beginStream, decompressStream as
 * often as needed, endStream, and what must survive between calls sits in an LzmaStreamState the
 * caller holds as a void pointer. The decoder's tables have a shorter life than that state: they
 * appear when the property bytes arrive, and a flag records whether they need freeing.
 */
#include "core/io/Compression.h"

#include <cstddef>
#include <cstring>
#include <cstdio>
#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "platform/Compression.h"

namespace engine {

namespace {

// The decoder's work memory. Quiet: a stream that claims a huge dictionary
// fails as bad data, without an out-of-memory report from inside a codec.
void* codecAllocate(void*, size_t size) { return memAllocate(size, 16, kMemFiles, kAllocQuiet, ENGINE_MEM_SITE); }
void codecFree(void*, void* block) { memFree(block, kMemFiles); }
const platform::CodecAllocator kCodecAllocator{codecAllocate, codecFree, nullptr};

class Lz4Compressor final : public Compressor {
public:
    CompressionMethod getMethod() const override { return kCompressionLz4; }

    uint32_t getBound(uint32_t size) const override {
        return static_cast<uint32_t>(platform::lz4CompressBound(size));
    }

    bool compress(const void* source, uint32_t size, void* destination, uint32_t* destinationSize,
                  int32_t) const override {
        // Both limits are tested before anything is written, so a refusal here leaves
        // *destinationSize as it was.
        if (size >= kLz4SizeLimit || *destinationSize >= kLz4SizeLimit) return false;
        // The work state lies on the calling thread's stack, so that thread needs
        // kLz4CompressStateSize bytes to spare.
        alignas(16) uint8_t state[platform::kLz4CompressStateSize];
        const size_t written = platform::lz4CompressBlockWithState(state, source, size, destination, *destinationSize);
        *destinationSize = static_cast<uint32_t>(written);
        // Zero means no compressed block was produced. *destinationSize is already overwritten
        // with 0 by then, so a caller that tries again must set the room again.
        return written > 0;
    }

    // LZ4 is handled as whole blocks here: the state pointer is left untouched and there is
    // nothing for endStream to release.
    bool beginStream(void**, int32_t) const override { return false; }
    void endStream(void*) const override {}
    bool compressStream(void*, const void*, uint32_t*, void*, uint32_t*, bool) const override { return false; }
};

class Lz4Decompressor final : public Decompressor {
public:
    bool decompress(const void* source, uint32_t* sourceSize, void* destination,
                    uint32_t* destinationSize) const override {
        if (*sourceSize >= kLz4SizeLimit || *destinationSize >= kLz4SizeLimit) return false;
        const int64_t decoded = platform::lz4DecompressBlock(source, *sourceSize, destination, *destinationSize);
        // Zero decoded bytes count as failure just as a negative result does, so success implies
        // some output. *destinationSize keeps the room on failure.
        if (decoded <= 0) return false;
        *destinationSize = static_cast<uint32_t>(decoded);
        return true;
    }

    bool beginStream(void**) const override { return false; }
    void endStream(void*) const override {}
    bool decompressStream(void*, const void*, uint32_t*, void*, uint32_t*, bool) const override { return false; }
};

// The stream state: our flags, then the decoder's own state.
struct LzmaStreamState {
    bool initialised;      // the properties were read and the decoder set up
    bool tablesAllocated;  // the decoder holds tables that must be freed
    uint64_t consumed;
    uint64_t produced;
    alignas(16) uint8_t decoder[1];

    // decoder[1] merely marks where the decoder's state starts; its real size is known at run
    // time. Allocate with this, never with sizeof, or the decoder writes past the block.
    static size_t allocationSize() { return offsetof(LzmaStreamState, decoder) + platform::lzmaDecoderStateSize(); }
};

class LzmaDecompressor final : public Decompressor {
public:
    bool decompress(const void* source, uint32_t* sourceSize, void* destination,
                    uint32_t* destinationSize) const override {
        // Also guards the subtraction below, which would wrap to a huge length for a 4-byte
        // source.
        if (*sourceSize < kLzmaHeaderSize) return false;
        const auto* bytes = static_cast<const uint8_t*>(source);
        size_t produced = *destinationSize;
        size_t consumed = *sourceSize - kLzmaHeaderSize;
        const platform::LzmaResult result = platform::lzmaDecode(destination, &produced, bytes + kLzmaHeaderSize,
                                                                 &consumed, bytes, kLzmaHeaderSize, kCodecAllocator);
        // Both sizes keep their entry values on failure. On success the header is added back: 100
        // stream bytes used are reported as 105 consumed.
        if (result != platform::LzmaResult::ok) return false;
        *sourceSize = static_cast<uint32_t>(consumed + kLzmaHeaderSize);
        *destinationSize = static_cast<uint32_t>(produced);
        return true;
    }

    bool beginStream(void** state) const override {
        auto* stream = static_cast<LzmaStreamState*>(*state);
        if (!stream) {
            void* storage = memAllocate(LzmaStreamState::allocationSize(), 16, kMemFiles, kAllocQuiet, ENGINE_MEM_SITE);
            if (!storage) return false;
            stream = static_cast<LzmaStreamState*>(storage);
            // The memory comes back raw. The flag and the decoder's constructed state must both be
            // set before anything may test or free the tables.
            stream->tablesAllocated = false;
            platform::lzmaDecoderConstruct(stream->decoder);
            *state = stream;
        } else if (stream->tablesAllocated) {
            // A restart keeps the state block but drops the tables, since the next header may ask
            // for different ones.
            platform::lzmaDecoderFree(stream->decoder, kCodecAllocator);
            stream->tablesAllocated = false;
        }
        // Makes the next decompressStream call expect the property bytes again.
        stream->initialised = false;
        stream->consumed = 0;
        stream->produced = 0;
        return true;
    }

    void endStream(void* state) const override {
        auto* stream = static_cast<LzmaStreamState*>(state);
        if (!stream) return;
        // The tables go first, because the decoder state that refers to them is inside the block
        // freed next.
        if (stream->tablesAllocated) platform::lzmaDecoderFree(stream->decoder, kCodecAllocator);
        memFree(stream, kMemFiles);
    }

    bool decompressStream(void* state, const void* source, uint32_t* sourceSize, void* destination,
                          uint32_t* destinationSize, bool finish) const override {
        // The entry values are saved because the sizes are zeroed at once: each failure return
        // below then reports nothing consumed and nothing produced.
        const uint32_t available = *sourceSize;
        const uint32_t room = *destinationSize;
        *sourceSize = 0;
        *destinationSize = 0;
        auto* stream = static_cast<LzmaStreamState*>(state);
        if (!stream) return false;
        const auto* input = static_cast<const uint8_t*>(source);
        auto* output = static_cast<uint8_t*>(destination);
        uint32_t consumed = 0;
        if (!stream->initialised) {
            // The header must arrive whole in one call. With 3 bytes the call fails, keeps none of
            // them and leaves the state as it was.
            if (available < kLzmaHeaderSize) return false;
            // A copy is edited, as the source is the caller's constant data.
            uint8_t properties[kLzmaHeaderSize];
            std::memcpy(properties, input, kLzmaHeaderSize);
            const uint32_t claimed = uint32_t{properties[1]} | uint32_t{properties[2]} << 8 |
                                     uint32_t{properties[3]} << 16 | uint32_t{properties[4]} << 24;
            if (claimed > kLzmaLargestDictionary) {
                // Writes the limit back little-endian, the order it was read in: 256 MiB is
                // 0x10000000, giving the bytes 00 00 00 10. Byte 0 holds other properties and
                // stays.
                for (size_t i = 0; i < 4; ++i) {
                    properties[1 + i] = static_cast<uint8_t>(kLzmaLargestDictionary >> (8 * i));
                }
            }
            if (platform::lzmaDecoderAllocate(stream->decoder, properties, kLzmaHeaderSize, kCodecAllocator) !=
                platform::LzmaResult::ok) {
                return false;
            }
            // Set only after success, so endStream and a restart free tables just when the
            // allocation reported them ready.
            stream->tablesAllocated = true;
            platform::lzmaDecoderInit(stream->decoder);
            stream->initialised = true;
            // The header counts as consumed, and decoding starts behind it in the same input.
            consumed = kLzmaHeaderSize;
        }
        uint32_t produced = 0;
        while (produced < room) {
            // Both steps go in as what is left and come back as what was used.
            size_t stepOut = room - produced;
            size_t stepIn = available - consumed;
            platform::LzmaStatus status = platform::LzmaStatus::notSpecified;
            if (platform::lzmaDecoderDecode(stream->decoder, output + produced, &stepOut, input + consumed, &stepIn,
                                            finish, &status) != platform::LzmaResult::ok) {
                return false;
            }
            consumed += static_cast<uint32_t>(stepIn);
            produced += static_cast<uint32_t>(stepOut);
            if (status == platform::LzmaStatus::finishedWithMark || status == platform::LzmaStatus::needsMoreInput) {
                break;
            }
            // A step that moves neither side would repeat forever, so it ends the loop.
            if (stepIn == 0 && stepOut == 0) break;
        }
        stream->consumed += consumed;
        stream->produced += produced;
        *sourceSize = consumed;
        *destinationSize = produced;
        // True means no error was met. The end mark, exhausted input and a full destination all
        // arrive here, so the caller judges completeness from the sizes.
        return true;
    }
};

template <typename Codec>
Codec* makeCodec(MemoryLabel label) {
    void* storage = memAllocate(sizeof(Codec), 16, label, 0, ENGINE_MEM_SITE);
    if (!storage) return nullptr;
    // Built in place in labelled memory, which is why destroyCodec runs the destructor by hand and
    // frees the block instead of using delete.
    return new (storage) Codec;
}

}  // namespace

// LZMA and the alternate LZ4 number land in the default branch, as they can be read but not
// written.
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

// The whole value is compared, so a stored field must be masked first: 0x42 &
// kCompressionMethodMask gives 2, while 0x42 itself is reported as unknown.
Decompressor* createDecompressor(CompressionMethod method, MemoryLabel label) {
    switch (method) {
        case kCompressionNone: return nullptr;
        case kCompressionLzma: return makeCodec<LzmaDecompressor>(label);
        case kCompressionLz4:
        case kCompressionLz4Alt: return makeCodec<Lz4Decompressor>(label);
        default: {
            char message[160];
            std::snprintf(message, sizeof(message), "Unknown compression method %u: no decompressor for it", method);
            reportError(message, 0, __FILE__, __LINE__, kReportError, 0);
            return nullptr;
        }
    }
}

void destroyCodec(Compressor* codec, MemoryLabel label) {
    // Null is accepted, so the result of a factory that gave no codec can be passed straight in.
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
