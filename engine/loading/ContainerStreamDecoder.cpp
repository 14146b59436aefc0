/*
 * Makes the decoders that downloads feed, and tells from the first bytes whether a download is a
 * container. The factory is a single atomic pointer that may be replaced at run time; null selects
 * the built-in fed decoder.
 */
#include "loading/ContainerStreamDecoder.h"

#include <atomic>
#include <cstring>

#include "files/containers/ContainerFormat.h"
#include "loading/FedContainerDecoder.h"

namespace engine {

namespace {

std::atomic<ContainerStreamDecoderFactory> gDecoderFactory{nullptr};

ContainerStreamDecoderFactory defaultFactory() { return &createFedContainerDecoder; }

}  // namespace

void setContainerStreamDecoderFactory(ContainerStreamDecoderFactory factory) {
    gDecoderFactory.store(factory, std::memory_order_release);
}

ContainerStreamDecoder* createContainerStreamDecoder(const char* url, uint64_t hashHigh, uint64_t hashLow,
                                                     int32_t expectedCrc, bool useCache) {
    ContainerStreamDecoderFactory factory = gDecoderFactory.load(std::memory_order_acquire);
    // The pointer is loaded once into a local, so a replacement made meanwhile can't turn it null
    // between this check and the call.
    if (factory == nullptr) factory = defaultFactory();
    return factory(url, hashHigh, hashLow, expectedCrc, useCache);
}

bool startsWithContainerSignature(const uint8_t* data, size_t size) {
    // The longest signature with its NUL; a text cut before its NUL is no signature.
    const char* signatures[] = {containers::kCurrentSignature, containers::kLegacyCompressedSignature,
                                containers::kLegacyStoredSignature, containers::kIndexedSignature};
    for (const char* signature : signatures) {
        const size_t length = std::strlen(signature) + 1;
        // The size is compared first, so memcmp never reads past the data: a signature of 7
        // characters needs at least 8 bytes.
        if (size >= length && std::memcmp(data, signature, length) == 0) return true;
    }
    return false;
}

}  // namespace engine
