#include "platform/Compression.h"

#include <climits>

#include <lz4.h>
#include <lzma/LzmaDec.h>

namespace platform {

size_t lz4CompressBound(size_t size) {
    if (size > static_cast<size_t>(LZ4_MAX_INPUT_SIZE)) return 0;
    return static_cast<size_t>(LZ4_compressBound(static_cast<int>(size)));
}

size_t lz4CompressBlock(const void* source, size_t sourceSize, void* destination, size_t destinationCapacity) {
    if (sourceSize > static_cast<size_t>(LZ4_MAX_INPUT_SIZE)) return 0;
    const int capacity = destinationCapacity > static_cast<size_t>(INT_MAX) ? INT_MAX
                                                                            : static_cast<int>(destinationCapacity);
    const int written = LZ4_compress_default(static_cast<const char*>(source), static_cast<char*>(destination),
                                             static_cast<int>(sourceSize), capacity);
    return written > 0 ? static_cast<size_t>(written) : 0;
}

int64_t lz4DecompressBlock(const void* source, size_t sourceSize, void* destination, size_t destinationCapacity) {
    if (sourceSize > static_cast<size_t>(INT_MAX)) return -1;
    const int capacity = destinationCapacity > static_cast<size_t>(INT_MAX) ? INT_MAX
                                                                            : static_cast<int>(destinationCapacity);
    const int decoded = LZ4_decompress_safe(static_cast<const char*>(source), static_cast<char*>(destination),
                                            static_cast<int>(sourceSize), capacity);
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
    if (size == 0) return nullptr;
    const auto* adapter = static_cast<AllocatorAdapter*>(self);
    return adapter->allocator->allocate(adapter->allocator->context, size);
}

void adapterFree(void* self, void* block) {
    if (!block) return;
    const auto* adapter = static_cast<AllocatorAdapter*>(self);
    adapter->allocator->free(adapter->allocator->context, block);
}

}  // namespace

LzmaResult lzmaDecode(void* destination, size_t* destinationSize, const void* source, size_t* sourceSize,
                      const uint8_t* properties, size_t propertiesSize, const CodecAllocator& allocator) {
    const size_t wanted = *destinationSize;
    *destinationSize = 0;
    if (!properties || propertiesSize < kLzmaPropertiesSize) {
        *sourceSize = 0;
        return LzmaResult::unsupported;
    }
    AllocatorAdapter adapter{{adapterAllocate, adapterFree}, &allocator};
    SizeT produced = wanted;
    SizeT consumed = *sourceSize;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const SRes result = LzmaDecode(static_cast<Byte*>(destination), &produced, static_cast<const Byte*>(source),
                                   &consumed, properties, static_cast<unsigned>(kLzmaPropertiesSize),
                                   LZMA_FINISH_ANY, &status, &adapter.base);
    *destinationSize = produced;
    *sourceSize = consumed;
    switch (result) {
        case SZ_OK: break;
        case SZ_ERROR_DATA: return LzmaResult::dataError;
        case SZ_ERROR_MEM: return LzmaResult::outOfMemory;
        case SZ_ERROR_UNSUPPORTED: return LzmaResult::unsupported;
        case SZ_ERROR_INPUT_EOF: return LzmaResult::inputTruncated;
        default: return LzmaResult::dataError;
    }
    if (status == LZMA_STATUS_NEEDS_MORE_INPUT) return LzmaResult::inputTruncated;
    if (produced < wanted && status != LZMA_STATUS_FINISHED_WITH_MARK) return LzmaResult::inputTruncated;
    return LzmaResult::ok;
}

}  // namespace platform
