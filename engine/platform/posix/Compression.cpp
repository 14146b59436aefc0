/*
 * Puts LZ4 block coding and LZMA decoding behind functions that take size_t lengths, untyped state
 * memory and the engine's own allocator. Lengths are checked or clamped before they are narrowed
 * to the int that LZ4 takes, and library result codes are translated into the engine's enums. LZMA
 * can run in one call through lzmaDecode, or in steps over caller-owned state: construct,
 * allocate, init, decode repeatedly, then free.
 */
#include "platform/Compression.h"

#include <climits>

#include <lz4.h>
#include <lzma/LzmaDec.h>

namespace platform {

size_t lz4CompressBound(size_t size) {
    // Tested before the cast, since a larger size could turn into a wrong or negative int. Zero
    // therefore means the input cannot be compressed as one block.
    if (size > static_cast<size_t>(LZ4_MAX_INPUT_SIZE)) return 0;
    return static_cast<size_t>(LZ4_compressBound(static_cast<int>(size)));
}

size_t lz4CompressBlock(const void* source, size_t sourceSize, void* destination, size_t destinationCapacity) {
    if (sourceSize > static_cast<size_t>(LZ4_MAX_INPUT_SIZE)) return 0;
    // Clamping is harmless: LZ4 only needs to know how much room it may use, and a smaller figure
    // than the real one cannot cause an overrun.
    const int capacity = destinationCapacity > static_cast<size_t>(INT_MAX) ? INT_MAX
                                                                            : static_cast<int>(destinationCapacity);
    const int written = LZ4_compress_default(static_cast<const char*>(source), static_cast<char*>(destination),
                                             static_cast<int>(sourceSize), capacity);
    // LZ4 reports a block that does not fit the destination as 0, so callers see the same 0 for
    // too little room and for oversized input.
    return written > 0 ? static_cast<size_t>(written) : 0;
}

static_assert(sizeof(LZ4_stream_t) <= kLz4CompressStateSize, "LZ4 work state");

size_t lz4CompressBlockWithState(void* state, const void* source, size_t sourceSize, void* destination,
                                 size_t destinationCapacity) {
    // The state must hold at least kLz4CompressStateSize bytes and be aligned for LZ4_stream_t;
    // only null is caught here. It needs no clearing beforehand, because the extState call
    // initialises it itself.
    if (!state || sourceSize > static_cast<size_t>(LZ4_MAX_INPUT_SIZE)) return 0;
    const int capacity = destinationCapacity > static_cast<size_t>(INT_MAX) ? INT_MAX
                                                                            : static_cast<int>(destinationCapacity);
    // The final 1 is the acceleration factor, the same one LZ4_compress_default uses, so this
    // differs from lz4CompressBlock in where the work memory lives, not in the compression level.
    const int written = LZ4_compress_fast_extState(state, static_cast<const char*>(source),
                                                   static_cast<char*>(destination), static_cast<int>(sourceSize),
                                                   capacity, 1);
    return written > 0 ? static_cast<size_t>(written) : 0;
}

int64_t lz4DecompressBlock(const void* source, size_t sourceSize, void* destination, size_t destinationCapacity) {
    if (sourceSize > static_cast<size_t>(INT_MAX)) return -1;
    const int capacity = destinationCapacity > static_cast<size_t>(INT_MAX) ? INT_MAX
                                                                            : static_cast<int>(destinationCapacity);
    const int decoded = LZ4_decompress_safe(static_cast<const char*>(source), static_cast<char*>(destination),
                                            static_cast<int>(sourceSize), capacity);
    // Failure is -1 rather than 0 because a valid block may decode to zero bytes. Malformed input
    // and a destination that is too small both end up here.
    return decoded < 0 ? -1 : decoded;
}

bool lzmaDecodeProperties(const uint8_t* properties, size_t size, LzmaProperties* out) {
    if (!properties || size < kLzmaPropertiesSize) return false;
    CLzmaProps decoded;
    if (LzmaProps_Decode(&decoded, properties, static_cast<unsigned>(kLzmaPropertiesSize)) != SZ_OK) return false;
    out->literalContextBits = decoded.lc;
    out->literalPositionBits = decoded.lp;
    out->positionBits = decoded.pb;
    out->dictionarySize = decoded.dicSize;
    return true;
}

namespace {

// The decoder calls back with its own ISzAlloc pointer; the adapter sits first
// so the callback finds the engine's allocator behind it.
struct AllocatorAdapter {
    ISzAlloc base;
    const CodecAllocator* allocator;
};

void* adapterAllocate(void* self, size_t size) {
    // Zero-size requests stop here and null blocks stop in adapterFree, so the engine's allocator
    // has to handle neither.
    if (size == 0) return nullptr;
    const auto* adapter = static_cast<AllocatorAdapter*>(self);
    return adapter->allocator->allocate(adapter->allocator->context, size);
}

void adapterFree(void* self, void* block) {
    if (!block) return;
    const auto* adapter = static_cast<AllocatorAdapter*>(self);
    adapter->allocator->free(adapter->allocator->context, block);
}

LzmaResult toLzmaResult(SRes result) {
    switch (result) {
        case SZ_OK: return LzmaResult::ok;
        case SZ_ERROR_MEM: return LzmaResult::outOfMemory;
        case SZ_ERROR_UNSUPPORTED: return LzmaResult::unsupported;
        case SZ_ERROR_INPUT_EOF: return LzmaResult::inputTruncated;
        default: return LzmaResult::dataError;
    }
}

LzmaStatus toLzmaStatus(ELzmaStatus status) {
    switch (status) {
        case LZMA_STATUS_FINISHED_WITH_MARK: return LzmaStatus::finishedWithMark;
        case LZMA_STATUS_NOT_FINISHED: return LzmaStatus::notFinished;
        case LZMA_STATUS_NEEDS_MORE_INPUT: return LzmaStatus::needsMoreInput;
        case LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK: return LzmaStatus::maybeFinishedWithoutMark;
        default: return LzmaStatus::notSpecified;
    }
}

}  // namespace

LzmaResult lzmaDecode(void* destination, size_t* destinationSize, const void* source, size_t* sourceSize,
                      const uint8_t* properties, size_t propertiesSize, const CodecAllocator& allocator) {
    // Both size arguments work in two directions: on entry they give the capacity and the
    // available input, on return the bytes produced and consumed. The early exit below reports
    // zero for both.
    const size_t wanted = *destinationSize;
    *destinationSize = 0;
    if (!properties || propertiesSize < kLzmaPropertiesSize) {
        *sourceSize = 0;
        return LzmaResult::unsupported;
    }
    // The adapter can live on the stack because the codec uses it only during the call; the
    // decoder keeps the blocks, not the allocator pointer.
    AllocatorAdapter adapter{{adapterAllocate, adapterFree}, &allocator};
    SizeT produced = wanted;
    SizeT consumed = *sourceSize;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    // LZMA_FINISH_ANY lets decoding stop once the destination is full, even in mid-stream: a
    // 40-byte destination for a 100-byte stream gives ok with 40 bytes.
    const SRes result = LzmaDecode(static_cast<Byte*>(destination), &produced, static_cast<const Byte*>(source),
                                   &consumed, properties, static_cast<unsigned>(kLzmaPropertiesSize),
                                   LZMA_FINISH_ANY, &status, &adapter.base);
    *destinationSize = produced;
    *sourceSize = consumed;
    if (result != SZ_OK) return toLzmaResult(result);
    if (status == LZMA_STATUS_NEEDS_MORE_INPUT) return LzmaResult::inputTruncated;
    // A short result counts as complete only if the stream carried its end mark. With 100 bytes
    // wanted and 60 produced, the mark gives ok and a size of 60; without it the input is taken as
    // cut off.
    if (produced < wanted && status != LZMA_STATUS_FINISHED_WITH_MARK) return LzmaResult::inputTruncated;
    return LzmaResult::ok;
}

size_t lzmaDecoderStateSize() { return sizeof(CLzmaDec); }

// Must run on raw state memory before lzmaDecoderAllocate, which looks at the buffer pointers
// already in the state to decide whether to free or reuse them.
void lzmaDecoderConstruct(void* state) {
    auto* decoder = static_cast<CLzmaDec*>(state);
    LzmaDec_Construct(decoder);
}

LzmaResult lzmaDecoderAllocate(void* state, const uint8_t* properties, size_t propertiesSize,
                               const CodecAllocator& allocator) {
    if (!properties || propertiesSize < kLzmaPropertiesSize) return LzmaResult::unsupported;
    AllocatorAdapter adapter{{adapterAllocate, adapterFree}, &allocator};
    return toLzmaResult(LzmaDec_Allocate(static_cast<CLzmaDec*>(state), properties,
                                         static_cast<unsigned>(kLzmaPropertiesSize), &adapter.base));
}

// Call after a successful allocation and before the first decode; calling it again starts a new
// stream with the buffers already allocated.
void lzmaDecoderInit(void* state) { LzmaDec_Init(static_cast<CLzmaDec*>(state)); }

LzmaResult lzmaDecoderDecode(void* state, void* destination, size_t* destinationSize, const void* source,
                             size_t* sourceSize, bool finishEnd, LzmaStatus* status) {
    SizeT produced = *destinationSize;
    SizeT consumed = *sourceSize;
    // The decoder does arithmetic on its pointers even for empty buffers.
    Byte noOutput = 0;
    static const Byte kNoInput = 0;
    Byte* output = destination ? static_cast<Byte*>(destination) : &noOutput;
    const Byte* input = source ? static_cast<const Byte*>(source) : &kNoInput;
    if (!destination) produced = 0;
    if (!source) consumed = 0;
    ELzmaStatus decoded = LZMA_STATUS_NOT_SPECIFIED;
    // LZMA_FINISH_END tells the decoder that the stream must end exactly where this output ends,
    // so finishEnd belongs on the last piece only.
    const SRes result = LzmaDec_DecodeToBuf(static_cast<CLzmaDec*>(state), output, &produced, input, &consumed,
                                            finishEnd ? LZMA_FINISH_END : LZMA_FINISH_ANY, &decoded);
    *destinationSize = produced;
    *sourceSize = consumed;
    *status = toLzmaStatus(decoded);
    return toLzmaResult(result);
}

// Pass the same allocator that lzmaDecoderAllocate was given, since the blocks go back through its
// free function.
void lzmaDecoderFree(void* state, const CodecAllocator& allocator) {
    AllocatorAdapter adapter{{adapterAllocate, adapterFree}, &allocator};
    LzmaDec_Free(static_cast<CLzmaDec*>(state), &adapter.base);
}

}  // namespace platform
