#pragma once
// One URL fetched over HTTP(S) on a transfer thread of its own, everything
// that arrives kept in memory: the body (C heap), the raw header text, the
// progress, an error text and the library's result code. When the first bytes
// show a container signature, the body is also fed to a container decoder
// while it arrives.
//
// States: refused (inconsistent body arguments: done at once, result -1, an
// error text, no thread) or running (the transfer thread runs; isDone false)
// -> finished (the thread returned; both progress values 1) or aborted
// (finished with the aborted text). An error status (above 399) of the last
// response finishes with the status text as the error and the body kept.
// Threads: the library callbacks run on the transfer thread; every other call
// on the owner's threads. requestMutex guards the receive buffer while it
// grows, the header text while it grows and the decoder while it is fed; the
// error text is under the base's operation mutex.
// Ownership: made with one reference (createHttpRequest); the last release
// destroys it, waiting for a running transfer to stop first, so the last
// release must not come from the transfer thread.

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "core/sync/Mutex.h"
#include "core/threads/Thread.h"
#include "loading/DownloadOperation.h"

namespace engine {
class ReflectedObject;
}

namespace engine::net {

using HttpRequestHeaderMap = std::map<StdString, StdString>;

// The request header that carries the engine's version text.
extern const char kEngineVersionHeader[];
extern const char kAbortedErrorText[];

class HttpRequest final : public DownloadOperation {
public:
    // A body with a size of 0 or more goes out as a POST; a negative size
    // ignores it. No body with a positive size, or a body of size 0, is
    // refused: the request is done at once with result -1 and an error.
    // Without `allowLocalFiles` the transfer and its redirects use http and
    // https only.
    HttpRequest(const char* url, const uint8_t* body, int32_t bodySize, const HttpRequestHeaderMap& headers,
                bool decoderFlag, uint64_t decoderValue1, uint64_t decoderValue2, int32_t decoderValue3,
                bool allowLocalFiles = false);
    ~HttpRequest() override;

    const uint8_t* data() override;
    const uint8_t* dataNoWait() override { return receiveBuffer_; }
    uint32_t size() override;
    uint32_t sizeNoWait() override { return receivedSize_.load(std::memory_order_acquire); }
    void lock() override { requestMutex_.lock(); }
    void unlock() override { requestMutex_.unlock(); }

    void abort() override;
    bool isDone() override { return !transferThread_.isRunning(); }
    float progress() override { return downloadProgress_.load(std::memory_order_relaxed); }
    float uploadProgress() override { return uploadProgress_.load(std::memory_order_relaxed); }
    const char* error() override;
    const char* url() override { return url_.c_str(); }
    // A copy of the raw header text, also while the transfer adds to it.
    StdString responseHeaders() override;
    bool checkSucceeded() override;
    void waitForCompletion() override;
    // Seconds until the body is in: +infinity before the first byte, 0 once done.
    double remainingTime() override;
    void setPriority(int32_t priority) override;

    int32_t resultCode() const { return resultCode_.load(std::memory_order_acquire); }
    uint32_t receiveCapacity();
    const HttpRequestHeaderMap& requestHeaders() const { return requestHeaders_; }
    int32_t bodySize() const { return bodySize_; }

    // The library's callbacks (public so that the receive path can be driven
    // without a transfer).
    static size_t writeCallback(const char* data, size_t size, void* request);
    static size_t readCallback(char* buffer, size_t size, void* request);
    static size_t headerCallback(const char* line, size_t size, void* request);
    static int progressCallback(void* request, double downloadTotal, double downloadNow, double uploadTotal,
                                double uploadNow);

    // Without a transfer: sets up the receive state as start would, for the
    // callbacks to be driven by hand.
    static HttpRequest* createUnstarted(const char* url, bool decoderFlag = false);

    // Calls function(object, userValue) on the main thread once the request
    // (or a download sharing its base) completes, then the cleanup; the
    // cleanup alone when the object is gone first (runWhenRequestDone).
    static void setCompletionCallback(DownloadOperation* request, void (*function)(ReflectedObject*, uintptr_t),
                                      ReflectedObject* object, uintptr_t userValue, void (*cleanup)(uintptr_t));

private:
    struct Unstarted {};
    HttpRequest(Unstarted, const char* url, bool decoderFlag);

    void start(const uint8_t* body, int32_t bodySize, const HttpRequestHeaderMap& headers);
    static uint32_t threadMain(void* request);
    int32_t perform();
    // Returns n, or 0 when the buffer cannot hold the bytes.
    size_t appendReceived(const char* data, size_t n);
    void feedContainerDecoder(bool final);
    void checkStatusLine();

    Mutex requestMutex_;
    Mutex joinMutex_;
    uint32_t receiveCapacity_ = 0;
    std::atomic<uint32_t> receivedSize_{0};
    uint8_t* receiveBuffer_ = nullptr;
    std::atomic<bool> abortRequested_{false};
    std::atomic<float> downloadProgress_{0.0f};
    std::atomic<float> uploadProgress_{0.0f};
    std::atomic<int32_t> expectedSize_{0};
    std::atomic<double> remainingTime_{0.0};
    double startTime_ = 0.0;
    uint8_t* body_ = nullptr;
    int32_t bodySize_ = -1;
    uint32_t uploadPosition_ = 0;
    bool allowLocalFiles_ = false;
    HttpRequestHeaderMap requestHeaders_;
    Thread transferThread_;
    StdString url_;
    std::atomic<int32_t> resultCode_{0};
    char errorBuffer_[256] = {};
};

// The error texts of the two refused argument pairs.
extern const char kBodyMissingErrorText[];
extern const char kBodyEmptyErrorText[];
// The error text of a transfer the server stopped feeding.
extern const char kStalledErrorText[];

// How long a transfer may receive nothing before it fails (60 s); tests shorten it.
void setHttpStallSeconds(long seconds);
// A file of trusted authorities beside the system's store (empty = none).
void setHttpCaFile(const char* path);

// A started (or refused) request holding one reference. A URL beginning with
// "http" gains the engine-version header.
HttpRequest* createHttpRequest(const char* url, const uint8_t* body, int32_t bodySize,
                               const HttpRequestHeaderMap& headers, bool decoderFlag, uint64_t decoderValue1,
                               uint64_t decoderValue2, int32_t decoderValue3, bool allowLocalFiles = false);

// The factory the files code reaches through its slot: no body, no headers;
// local files allowed.
DownloadOperation* createPlainHttpRequest(const char* url, bool decoderFlag, uint64_t hashHigh, uint64_t hashLow,
                                          int32_t expectedCrc);

// The request header lines, "Name: value" in ascending name order.
std::vector<StdString> buildHeaderList(const HttpRequestHeaderMap& headers);

// Seconds left at the rate so far: max(total - done, 0) / (done / elapsed),
// the elapsed time at least 0.1 s; +infinity while nothing has arrived.
double estimateRemainingTime(int32_t done, int32_t total, double startTime);

// Drops one reference. With abortFirst a job aborts the request and then
// drops it, so that a destruction waiting for the transfer runs on a worker;
// returns the remaining count, or -1 when the job does the release.
int32_t releaseRequestAsync(DownloadOperation* request, bool abortFirst);

using RequestDoneCallback = void (*)(ReflectedObject* userObject, uintptr_t userValue);
using RequestDoneCleanup = void (*)(uintptr_t userValue);

// Calls callback(userObject, userValue) on the main thread at the first
// scheduled-call step that finds the request done, holding a reference until
// then; the cleanup runs once when the call goes (also when the user object
// was destroyed first). Needs the scheduled-call manager.
void runWhenRequestDone(DownloadOperation* request, RequestDoneCallback callback, ReflectedObject* userObject,
                        uintptr_t userValue, RequestDoneCleanup cleanup);

// The HTTP library's global set-up, once per process whatever the threads; a
// failure is reported once and not retried.
void initHttpLibraryOnce();

}  // namespace engine::net
