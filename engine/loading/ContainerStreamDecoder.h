#pragma once
// The decoder a download feeds while its bytes arrive: it turns a container
// into a loaded asset collection, storing it in the download cache on the way
// when asked to. Downloads make one through createContainerStreamDecoder once
// their first bytes show a container signature.
//
// Threads: made, started, fed and asked for its total size on the download's
// transfer thread; the queries, the wait and the priority from the owner's
// thread. The decoder completes its collection on the main thread.
// Ownership: the download destroys it (destroy).

#include <cstddef>
#include <cstdint>

namespace engine {

class AssetCollection;

class ContainerStreamDecoder {
public:
    // Waits for the end and frees the decoder the way it was made.
    virtual void destroy() = 0;

    virtual void setPriority(int32_t priority) = 0;
    virtual void start() = 0;
    // The next bytes of the container; `final` with the last range (which may be empty).
    virtual void feed(const void* data, size_t size, bool final) = 0;
    // The container's total size once its header has been read, else 0.
    virtual uint64_t expectedTotalSize() const = 0;
    // Returns once the decoder has finished (collection, error or miss).
    virtual void wait() = 0;
    // 0 while fine; the message goes with a non-zero code.
    virtual int32_t errorCode() const = 0;
    virtual const char* errorMessage() const = 0;
    // True when the container went into the download cache.
    virtual bool isContainerCached() const = 0;
    // The collection the container mounted as, or null.
    virtual AssetCollection* collection() const = 0;

protected:
    virtual ~ContainerStreamDecoder() = default;
};

// How downloads make their decoders: (url, hash halves, expected CRC-32, use
// the download cache). Null when there is no decoder for it.
using ContainerStreamDecoderFactory = ContainerStreamDecoder* (*)(const char* url, uint64_t hashHigh,
                                                                   uint64_t hashLow, int32_t expectedCrc,
                                                                   bool useCache);

// Null puts the default back.
void setContainerStreamDecoderFactory(ContainerStreamDecoderFactory factory);
ContainerStreamDecoder* createContainerStreamDecoder(const char* url, uint64_t hashHigh, uint64_t hashLow,
                                                     int32_t expectedCrc, bool useCache);

// True when `data` begins with one of the container signatures (a complete
// signature text with its terminating NUL).
bool startsWithContainerSignature(const uint8_t* data, size_t size);

}  // namespace engine
