#pragma once
// The download-operation interface every download answers (plain HTTP
// requests, cached downloads), so that loading code and scripts poll, wait
// for and read them alike. The base keeps what they share: the error text
// under the operation mutex, the raw header text, the decoder fed while the
// bytes arrive, the four values handed to it, the priority and the reference
// count.
//
// Threads: the reference count is atomic and the error text is read and
// written under the operation mutex; everything else as each kind says.
// Ownership: made with one reference; the last release destroys the operation
// through its virtual destructor.

#include <atomic>
#include <cstdint>

#include "core/memory/LabelAllocator.h"
#include "core/sync/Mutex.h"

namespace engine {

class AssetCollection;
class ContainerStreamDecoder;

// What a finished download's response says; nothing sets the repeat mark yet.
struct DownloadResponse {
    int32_t repeatRequest = 0;  // non-zero: make the same request again
};

// Result kinds: what getResult's caller may expect of an operation.
constexpr int32_t kDownloadResultOfRequest = 0;
constexpr int32_t kDownloadResultOfCachedDownload = 2;

constexpr int32_t kDownloadDefaultPriority = 2;

class DownloadOperation {
public:
    DownloadOperation(bool decoderFlag, uint64_t value1, uint64_t value2, int32_t value3);
    DownloadOperation(const DownloadOperation&) = delete;
    DownloadOperation& operator=(const DownloadOperation&) = delete;
    virtual ~DownloadOperation();

    void addRef() { referenceCount_.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one destroys the operation.
    virtual void release();
    int32_t referenceCount() const { return referenceCount_.load(std::memory_order_acquire); }

    // The received bytes (waiting for the end first) and their count; the
    // NoWait forms are read between lock and unlock.
    virtual const uint8_t* data() { return nullptr; }
    virtual const uint8_t* dataNoWait() { return nullptr; }
    virtual uint32_t size() { return 0; }
    virtual uint32_t sizeNoWait() { return 0; }
    virtual void lock() {}
    virtual void unlock() {}

    virtual void abort() {}
    virtual bool isDone() { return true; }
    virtual float progress() { return 0.0f; }
    virtual float uploadProgress() { return 0.0f; }
    // The error text, or null when there is none. A decoder's failure becomes
    // the text (its message, a separator, the address) the first time it is asked.
    virtual const char* error();
    virtual void setError(const char* text);
    virtual const char* url() { return ""; }
    // A copy of the raw response header text.
    virtual StdString responseHeaders() { return headerText_; }
    // Reports the error (or that the download has not finished) and fails.
    virtual bool checkSucceeded() { return true; }
    virtual void waitForCompletion() {}
    virtual ContainerStreamDecoder* containerDecoder() { return decoder_; }
    // Estimated seconds until the download completes; 0 once done.
    virtual double remainingTime() { return 0.0; }
    virtual void setPriority(int32_t priority);
    int32_t priority() const { return priority_.load(std::memory_order_relaxed); }
    // True when the container went into the download cache: the decoder's
    // answer when there is one, else the construction flag.
    virtual bool decoderFlag();
    virtual const DownloadResponse* response() { return &response_; }
    virtual int32_t resultKind() { return kDownloadResultOfRequest; }
    // Waits for the end, then the collection the download produced, or null.
    virtual AssetCollection* getResult() { return nullptr; }

    bool decoderFlagValue() const { return flag_; }
    uint64_t value1() const { return value1_; }
    uint64_t value2() const { return value2_; }
    int32_t value3() const { return value3_; }

protected:
    // Under the operation mutex; the text is empty when there is no error.
    Mutex operationMutex_;
    StdString errorText_;
    StdString headerText_;
    ContainerStreamDecoder* decoder_ = nullptr;
    bool decoderDecided_ = false;
    uint32_t fedCount_ = 0;
    DownloadResponse response_;

private:
    std::atomic<int32_t> referenceCount_{1};
    std::atomic<int32_t> priority_{kDownloadDefaultPriority};
    bool flag_;
    uint64_t value1_;
    uint64_t value2_;
    int32_t value3_;
};

// The separator between a decoder's message and the address in a composed error text.
extern const char kDecoderErrorSeparator[];

// How the files and loading code makes plain HTTP requests without linking the
// networking library: start-up installs the factory. (url, hash halves,
// expected CRC, flag) -> a started request holding one reference, or null.
using HttpRequestFactory = DownloadOperation* (*)(const char* url, bool decoderFlag, uint64_t hashHigh,
                                                  uint64_t hashLow, int32_t expectedCrc);
void setHttpRequestFactory(HttpRequestFactory factory);
HttpRequestFactory getHttpRequestFactory();
// Null without a factory.
DownloadOperation* createHttpRequest(const char* url, bool decoderFlag, uint64_t hashHigh, uint64_t hashLow,
                                     int32_t expectedCrc);

}  // namespace engine
