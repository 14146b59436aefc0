/*
 * Runs one transfer on its own thread and collects the response in a growing buffer. The
 * constructor copies body and headers and starts the thread; perform() then blocks in the platform
 * transfer while static callbacks store body bytes, gather header lines and update progress. A
 * body that begins with a container signature is also fed to a stream decoder. Atomics carry
 * counts, progress and the abort flag between threads, while requestMutex_ covers buffer growth
 * and header text. data() and size() wait for the end; the closing functions release requests or
 * poll them through scheduled calls.
 */
#include "net/HttpRequest.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "core/log/Report.h"
#include "core/threads/JobScheduler.h"
#include "files/containers/ContainerFormat.h"
#include "loading/ContainerStreamDecoder.h"
#include "net/HttpHeaderParsing.h"
#include "net/HttpTransportSetup.h"
#include "objects/entities/ScheduledCallManager.h"
#include "objects/model/ReflectedObject.h"
#include "platform/Clock.h"
#include "platform/HttpTransfer.h"

namespace engine::net {

const char kEngineVersionHeader[] = "X-Engine-Version";
const char kAbortedErrorText[] = "The request was aborted";
const char kBodyMissingErrorText[] = "An HTTP request was given a body size but no body";
const char kBodyEmptyErrorText[] = "An HTTP request was given a body of size 0";
const char kStalledErrorText[] = "The HTTP server sent nothing for too long; the transfer stopped";

namespace {

constexpr char kUserAgent[] = "EngineRuntime/1.0";
constexpr char kAcceptedEncodings[] = "gzip, deflate";
constexpr char kTransferThreadName[] = "HTTP transfer";
constexpr char kLocalFilePrefix[] = "file://";
constexpr char kScriptProtocols[] = "http,https";
constexpr char kEngineProtocols[] = "http,https,file";
// An announced length sizes the buffer up to this; larger bodies grow as they arrive.
constexpr uint64_t kMaxPresize = 64ull << 20;
// The repeat interval of the scheduled step that waits for a request.
constexpr float kDoneStepInterval = 0.01f;

// Read once when a transfer begins, so a change does not affect transfers already under way.
std::atomic<long> gStallSeconds{60};
// Guards gCaFile, since a transfer thread may copy the path while another thread sets it.
Mutex gCaFileMutex;
StdString gCaFile;

double nowSeconds() {
    return static_cast<double>(platform::performanceCounter()) / static_cast<double>(platform::performanceFrequency());
}

// Case-sensitive test of the first seven characters; a shorter URL simply does not match.
bool isLocalFileUrl(const StdString& url) { return url.compare(0, sizeof kLocalFilePrefix - 1, kLocalFilePrefix) == 0; }

void report(const char* text) { reportError(text, 0, __FILE__, __LINE__, kReportError, 0); }

}  // namespace

void initHttpLibraryOnce() {
    static std::once_flag once;
    // A failed initialisation is reported once and not retried, because the lambda returns
    // normally and call_once then counts as done.
    std::call_once(once, [] {
        char reason[platform::kHttpErrorBufferSize];
        if (platform::httpGlobalInit(reason, sizeof reason) != 0) {
            const StdString text = StdString("The HTTP library could not be initialised: ") + reason;
            report(text.c_str());
        }
    });
}

void setHttpStallSeconds(long seconds) { gStallSeconds.store(seconds, std::memory_order_relaxed); }

void setHttpCaFile(const char* path) {
    gCaFileMutex.lock();
    // A null path clears the setting, and perform() then leaves the option unset.
    gCaFile = path != nullptr ? path : "";
    gCaFileMutex.unlock();
}

HttpRequest::HttpRequest(const char* url, const uint8_t* body, int32_t bodySize, const HttpRequestHeaderMap& headers,
                         bool decoderFlag, uint64_t decoderValue1, uint64_t decoderValue2, int32_t decoderValue3,
                         bool allowLocalFiles)
    : DownloadOperation(decoderFlag, decoderValue1, decoderValue2, decoderValue3),
      allowLocalFiles_(allowLocalFiles),
      url_(url != nullptr ? url : "") {
    // Must come before start(), which may launch the thread that uses the library.
    initHttpLibraryOnce();
    start(body, bodySize, headers);
}

HttpRequest::HttpRequest(Unstarted, const char* url, bool decoderFlag)
    : DownloadOperation(decoderFlag, 0, 0, 0), url_(url != nullptr ? url : "") {}

// Builds the object without initialising the library or starting a thread; its priority, decoder
// values and body keep what the constructor chain gives them.
HttpRequest* HttpRequest::createUnstarted(const char* url, bool decoderFlag) {
    return new HttpRequest(Unstarted{}, url, decoderFlag);
}

HttpRequest::~HttpRequest() {
    // The flag goes up before the join so that the callbacks end the transfer early. The buffers
    // are freed only after the join, because the callbacks use them until the thread ends.
    abortRequested_.store(true, std::memory_order_seq_cst);
    joinMutex_.lock();
    transferThread_.join(false);
    joinMutex_.unlock();
    std::free(receiveBuffer_);
    receiveBuffer_ = nullptr;
    delete[] body_;
}

// Validates, copies the inputs, then launches the thread. Each failure on the way stores result
// code -1 and an error text and sets download progress to 1, so the request reads as ended instead
// of throwing.
void HttpRequest::start(const uint8_t* body, int32_t bodySize, const HttpRequestHeaderMap& headers) {
    startTime_ = nowSeconds();
    // No estimate exists until the first progress call with a known total.
    remainingTime_.store(std::numeric_limits<double>::infinity(), std::memory_order_relaxed);
    const char* refusal = nullptr;
    // A null body with a size of 0 or below passes both checks and means a request without a body;
    // createPlainHttpRequest uses -1 for this.
    if (body == nullptr && bodySize > 0) refusal = kBodyMissingErrorText;
    if (body != nullptr && bodySize == 0) refusal = kBodyEmptyErrorText;
    if (refusal != nullptr) {
        resultCode_.store(-1, std::memory_order_release);
        setError(refusal);
        downloadProgress_.store(1.0f, std::memory_order_relaxed);
        return;
    }
    requestHeaders_ = headers;
    if (body != nullptr && bodySize > 0) {
        // A private copy, so the caller may free its body as soon as the constructor returns.
        body_ = new (std::nothrow) uint8_t[static_cast<size_t>(bodySize)];
        if (body_ == nullptr) {
            resultCode_.store(-1, std::memory_order_release);
            setError("The body of an HTTP request could not be copied");
            downloadProgress_.store(1.0f, std::memory_order_relaxed);
            uploadProgress_.store(1.0f, std::memory_order_relaxed);
            return;
        }
        std::memcpy(body_, body, static_cast<size_t>(bodySize));
        bodySize_ = bodySize;
        // Written before the thread starts, so callers may read the headers at any time.
        // The empty Expect keeps the library from waiting for a 100-continue reply.
        requestHeaders_["Content-Length"] = std::to_string(bodySize).c_str();
        requestHeaders_["Expect"] = "";
    }
    // Set before the thread starts; set afterwards, it could overwrite the result that threadMain
    // stores.
    resultCode_.store(0, std::memory_order_release);
    transferThread_.setName(kTransferThreadName);
    if (!transferThread_.start(&HttpRequest::threadMain, this)) {
        resultCode_.store(-1, std::memory_order_release);
        setError("The HTTP transfer thread could not be started");
        downloadProgress_.store(1.0f, std::memory_order_relaxed);
        uploadProgress_.store(1.0f, std::memory_order_relaxed);
    }
}

// Stores the transfer result first, then gives the decoder its final feed. An aborted or failed
// transfer skips that feed, so a broken body is not announced as complete.
uint32_t HttpRequest::threadMain(void* argument) {
    auto* self = static_cast<HttpRequest*>(argument);
    self->resultCode_.store(self->perform(), std::memory_order_release);
    self->remainingTime_.store(0.0, std::memory_order_relaxed);
    if (!self->abortRequested_.load(std::memory_order_seq_cst) && self->error() == nullptr) {
        self->feedContainerDecoder(true);
    }
    return 0;
}

// Joins each entry as "name: value" in the map's order. An entry with an empty value still yields
// a line, which is how the empty Expect reaches the transfer.
std::vector<StdString> buildHeaderList(const HttpRequestHeaderMap& headers) {
    std::vector<StdString> lines;
    lines.reserve(headers.size());
    for (const auto& [name, value] : headers) {
        StdString line = name;
        line += ": ";
        line += value;
        lines.push_back(std::move(line));
    }
    return lines;
}

// Fills the options and blocks until the transfer ends. The options hold raw pointers, so the
// header lines, certificate path, proxy strings and stalled flag are all locals that live until
// this function returns.
int32_t HttpRequest::perform() {
    platform::HttpTransferOptions options;
    options.url = url_.c_str();
    // Only requests created with allowLocalFiles may use file URLs.
    options.allowedProtocols = allowLocalFiles_ ? kEngineProtocols : kScriptProtocols;
    if (body_ != nullptr) {
        uploadPosition_ = 0;
        options.postSize = bodySize_;
        options.read = &HttpRequest::readCallback;
    }
    const std::vector<StdString> lines = buildHeaderList(requestHeaders_);
    std::vector<const char*> linePointers;
    // The pointers refer into lines, which must not change after this loop.
    linePointers.reserve(lines.size());
    for (const StdString& line : lines) linePointers.push_back(line.c_str());

    options.headerLines = linePointers.data();
    options.headerCount = static_cast<uint32_t>(linePointers.size());
    options.userAgent = kUserAgent;
    options.acceptEncoding = kAcceptedEncodings;
    options.connectTimeoutSeconds = 30;
    options.errorBuffer = errorBuffer_;
    options.user = this;
    options.write = &HttpRequest::writeCallback;
    options.header = &HttpRequest::headerCallback;
    options.progress = &HttpRequest::progressCallback;
    options.stallSeconds = gStallSeconds.load(std::memory_order_relaxed);
    gCaFileMutex.lock();
    // A copy taken under the lock, so a later setHttpCaFile cannot free the text while the
    // transfer uses it.
    const StdString caFile = gCaFile;
    gCaFileMutex.unlock();
    if (!caFile.empty()) options.caFile = caFile.c_str();
    const ProxyChoice proxy = configureProxy(url_.c_str());
    if (proxy.hasProxy) options.proxy = proxy.proxy.c_str();
    if (proxy.hasNoProxy) options.noProxy = proxy.noProxy.c_str();
    bool stalled = false;
    options.stalled = &stalled;
    const int32_t result = platform::httpPerform(options);
    // A stored text comes before errorBuffer_ in error(), so the stall message is what callers
    // see.
    if (stalled) setError(kStalledErrorText);
    // Progress ends at 1 after failures too; it marks the end, not success.
    downloadProgress_.store(1.0f, std::memory_order_relaxed);
    uploadProgress_.store(1.0f, std::memory_order_relaxed);
    return result;
}

// Stores a chunk, then lets the decoder see it. The result is the number of bytes taken: 0 when an
// abort is pending or appendReceived declines the chunk.
size_t HttpRequest::writeCallback(const char* data, size_t size, void* request) {
    auto* self = static_cast<HttpRequest*>(request);
    if (self->abortRequested_.load(std::memory_order_seq_cst)) return 0;
    const size_t taken = self->appendReceived(data, size);
    self->feedContainerDecoder(false);
    return taken;
}

size_t HttpRequest::readCallback(char* buffer, size_t size, void* request) {
    auto* self = static_cast<HttpRequest*>(request);
    if (self->abortRequested_.load(std::memory_order_seq_cst)) return platform::kHttpReadAbort;
    const uint64_t left = static_cast<uint64_t>(self->bodySize_) - self->uploadPosition_;
    // Hands out the smaller of what is left and what fits. A body of 100000 bytes with a
    // 65536-byte buffer goes out as 65536, then 34464, then 0.
    const size_t count = static_cast<size_t>(left < size ? left : size);
    std::memcpy(buffer, self->body_ + self->uploadPosition_, count);
    self->uploadPosition_ += static_cast<uint32_t>(count);
    return count;
}

// Appends n bytes and returns n, or returns 0 when the total would pass 32 bits or memory runs
// out. The buffer grows first, and the new count is published last.
size_t HttpRequest::appendReceived(const char* data, size_t n) {
    const uint32_t received = receivedSize_.load(std::memory_order_relaxed);
    if (static_cast<uint64_t>(received) + n > 0xFFFFFFFFu) {
        report("An HTTP response body is larger than 4 GiB; the transfer stops");
        return 0;
    }
    if (received + n > receiveCapacity_) {
        requestMutex_.lock();
        // The announced size, if known, else the total the decoder expects; 0 means neither is
        // known.
        uint64_t target = static_cast<uint32_t>(expectedSize_.load(std::memory_order_relaxed));
        if (target == 0 && decoder_ != nullptr) target = decoder_->expectedTotalSize();
        // What the peer announces is not trusted beyond the pre-size cap.
        if (target > kMaxPresize) target = kMaxPresize;
        uint64_t capacity;
        if (static_cast<uint64_t>(receiveCapacity_) + n <= target) {
            capacity = target;
        } else {
            // Growing by half keeps the number of reallocations low. Without a target, 1000-byte
            // chunks take the capacity from 0 to 1000 and then to 2500. Because received never
            // exceeds the capacity, the result has room for the chunk.
            capacity = static_cast<uint64_t>(static_cast<double>(receiveCapacity_) * 1.5 + static_cast<double>(n));
        }
        if (capacity > 0xFFFFFFFFu) capacity = 0xFFFFFFFFu;
        void* grown = std::realloc(receiveBuffer_, static_cast<size_t>(capacity));
        // On failure realloc leaves the old block valid, so the bytes received so far stay
        // readable and the destructor still frees them.
        if (grown == nullptr) {
            requestMutex_.unlock();
            report("The receive buffer of an HTTP request could not grow; the transfer stops");
            return 0;
        }
        receiveBuffer_ = static_cast<uint8_t*>(grown);
        receiveCapacity_ = static_cast<uint32_t>(capacity);
        requestMutex_.unlock();
    }
    if (data == nullptr) return 0;
    std::memcpy(receiveBuffer_ + received, data, n);
    // The release order makes the copied bytes visible to a thread that reads this count with
    // acquire; storing it before the copy would expose unwritten bytes.
    receivedSize_.store(received + static_cast<uint32_t>(n), std::memory_order_release);
    return n;
}

// The first call decides whether a decoder is used, and later calls keep that decision. Each call
// passes on only the bytes added since the previous one.
void HttpRequest::feedContainerDecoder(bool final) {
    if (!decoderDecided_) {
        requestMutex_.lock();
        const bool isContainer = startsWithContainerSignature(receiveBuffer_, sizeNoWait());
        requestMutex_.unlock();
        if (isContainer) {
            ContainerStreamDecoder* decoder =
                createContainerStreamDecoder(url_.c_str(), value1(), value2(), value3(), decoderFlagValue());
            if (decoder != nullptr) {
                decoder->setPriority(priority());
                // Started before it is published, so whoever reads decoder_ under operationMutex_
                // gets a started decoder. A null decoder leaves the body in the buffer alone.
                decoder->start();
                operationMutex_.lock();
                decoder_ = decoder;
                operationMutex_.unlock();
            }
        }
        decoderDecided_ = true;
    }
    if (decoder_ != nullptr) {
        requestMutex_.lock();
        const uint32_t size = sizeNoWait();
        // With 1000 bytes received and 600 already fed, this passes 400. The final call may pass 0
        // bytes and serves only to mark the end.
        decoder_->feed(receiveBuffer_ + fedCount_, size - fedCount_, final);
        fedCount_ = size;
        requestMutex_.unlock();
    }
}

// Sizes the buffer ahead of the body when a length is announced, then records the line and checks
// the status again.
size_t HttpRequest::headerCallback(const char* line, size_t size, void* request) {
    auto* self = static_cast<HttpRequest*>(request);
    if (self->abortRequested_.load(std::memory_order_seq_cst)) return 0;
    uint32_t length = 0;
    // Requiring a capacity below kMaxPresize keeps the capped length above the current capacity.
    // Without it, a 100 MiB buffer and a 200 MiB announcement would shrink the buffer to 64 MiB.
    if (parseContentLengthLine(line, size, &length) && length > self->receiveCapacity_ &&
        self->receiveCapacity_ < kMaxPresize) {
        if (length > kMaxPresize) length = static_cast<uint32_t>(kMaxPresize);
        self->requestMutex_.lock();
        void* grown = std::realloc(self->receiveBuffer_, length);
        // A failed pre-size is ignored, since appendReceived grows the buffer when bytes arrive.
        if (grown != nullptr) {
            self->receiveBuffer_ = static_cast<uint8_t*>(grown);
            self->receiveCapacity_ = length;
            self->expectedSize_.store(static_cast<int32_t>(length), std::memory_order_relaxed);
        }
        self->requestMutex_.unlock();
    }
    self->requestMutex_.lock();
    self->headerText_.append(line, size);
    self->headerText_ += "\r\n";
    self->requestMutex_.unlock();
    self->checkStatusLine();
    return size;
}

// Parses the whole collected text each time, so after a redirect the newest response's status
// counts. The text is copied to a local so that setError runs without requestMutex_ held.
void HttpRequest::checkStatusLine() {
    StdString status;
    requestMutex_.lock();
    const bool failed = parseErrorStatusLine(headerText_.data(), headerText_.size(), &status);
    requestMutex_.unlock();
    if (failed) setError(status.c_str());
}

// Returns 1 to stop the transfer when an abort is pending, else 0. Download figures take
// precedence, and once a download total is known the upload counts as finished.
int HttpRequest::progressCallback(void* request, double downloadTotal, double downloadNow, double uploadTotal,
                                  double uploadNow) {
    auto* self = static_cast<HttpRequest*>(request);
    if (self->abortRequested_.load(std::memory_order_seq_cst)) return 1;
    if (downloadTotal > 0) {
        self->downloadProgress_.store(static_cast<float>(downloadNow / downloadTotal), std::memory_order_relaxed);
        // Kept within int32_t because expectedSize_ is a signed 32-bit count.
        const double total = downloadTotal < 2147483647.0 ? downloadTotal : 2147483647.0;
        self->expectedSize_.store(static_cast<int32_t>(total), std::memory_order_relaxed);
        const auto rounded = [](double value) {
            return static_cast<int32_t>(std::floor(static_cast<double>(static_cast<float>(value)) + 0.5));
        };
        self->remainingTime_.store(estimateRemainingTime(rounded(downloadNow), rounded(total), self->startTime_),
                                   std::memory_order_relaxed);
        self->uploadProgress_.store(1.0f, std::memory_order_relaxed);
    } else if (uploadTotal > 0) {
        self->uploadProgress_.store(static_cast<float>(uploadNow / uploadTotal), std::memory_order_relaxed);
    }
    return 0;
}

// After the wait the transfer thread has ended, so the buffer no longer moves. The pointer belongs
// to the request and is valid only while it lives.
const uint8_t* HttpRequest::data() {
    waitForCompletion();
    return receiveBuffer_;
}

uint32_t HttpRequest::size() {
    waitForCompletion();
    return sizeNoWait();
}

// Does not wait: it stores the error text and raises the flag, which the callbacks test the next
// time they run. Without a running thread only the text is stored.
void HttpRequest::abort() {
    setError(kAbortedErrorText);
    if (transferThread_.isRunning()) abortRequested_.store(true, std::memory_order_seq_cst);
}

// Looks for a cause in order: a stored text, then, once done, the library's message, then the
// result code. Null means no error is known yet, which is also the answer while the transfer runs.
const char* HttpRequest::error() {
    if (const char* text = DownloadOperation::error()) return text;
    if (!isDone()) return nullptr;
    if (errorBuffer_[0] != '\0') return errorBuffer_;
    const int32_t code = resultCode();
    if (code != 0) {
        // A failed transfer whose library left no message still fails.
        char text[64];
        std::snprintf(text, sizeof text, "The HTTP transfer failed (code %d)", code);
        // Stored in the object first, because the local array is gone after the return.
        setError(text);
        return DownloadOperation::error();
    }
    return nullptr;
}

// True only for a finished request without error. Remote requests are not waited for, so an
// unfinished one is reported and gives false; file URLs block here.
bool HttpRequest::checkSucceeded() {
    // A local file is read at once: its body is only whole when the transfer ended.
    if (isLocalFileUrl(url_)) waitForCompletion();
    if (const char* text = error()) {
        StdString message = "The HTTP request failed: ";
        message += text;
        report(message.c_str());
        return false;
    }
    if (isDone()) return true;
    report("The HTTP request has not finished");
    return false;
}

double HttpRequest::remainingTime() {
    if (isDone()) return 0.0;
    return remainingTime_.load(std::memory_order_relaxed);
}

// joinMutex_ keeps two threads, or a caller and the destructor, from joining at once. decoder_ is
// examined after the join because the transfer thread is the one that sets it.
void HttpRequest::waitForCompletion() {
    joinMutex_.lock();
    transferThread_.join(true);
    joinMutex_.unlock();
    if (decoder_ != nullptr) decoder_->wait();
}

void HttpRequest::setPriority(int32_t priority) {
    DownloadOperation::setPriority(priority);
    // The value is cast unchanged, so callers must pass numbers that are valid as ThreadPriority.
    transferThread_.setPriority(static_cast<ThreadPriority>(priority));
}

// Returns a copy, since headerCallback may still be appending on the transfer thread.
StdString HttpRequest::responseHeaders() {
    requestMutex_.lock();
    StdString copy = headerText_;
    requestMutex_.unlock();
    return copy;
}

uint32_t HttpRequest::receiveCapacity() {
    requestMutex_.lock();
    const uint32_t capacity = receiveCapacity_;
    requestMutex_.unlock();
    return capacity;
}

// Works on a copy of the headers, leaving the caller's map as it was. Returns null when the
// request object cannot be allocated; other start failures show up through error().
HttpRequest* createHttpRequest(const char* url, const uint8_t* body, int32_t bodySize,
                               const HttpRequestHeaderMap& headers, bool decoderFlag, uint64_t decoderValue1,
                               uint64_t decoderValue2, int32_t decoderValue3, bool allowLocalFiles) {
    HttpRequestHeaderMap copy = headers;
    // The prefix "http" also covers https. An entry of the same name from the caller is
    // overwritten, and file URLs do not get the header.
    if (url != nullptr && std::strncmp(url, "http", 4) == 0) copy[kEngineVersionHeader] = containers::kEngineVersionText;
    return new (std::nothrow)
        HttpRequest(url, body, bodySize, copy, decoderFlag, decoderValue1, decoderValue2, decoderValue3, allowLocalFiles);
}

DownloadOperation* createPlainHttpRequest(const char* url, bool decoderFlag, uint64_t hashHigh, uint64_t hashLow,
                                          int32_t expectedCrc) {
    return createHttpRequest(url, nullptr, -1, HttpRequestHeaderMap{}, decoderFlag, hashHigh, hashLow, expectedCrc,
                             true);
}

// Divides the bytes left by the average rate since the start: 250 of 1000 after 5 seconds is 50
// per second, so 15 seconds remain. Nothing received yet gives infinity.
double estimateRemainingTime(int32_t done, int32_t total, double startTime) {
    const double remaining = total > done ? static_cast<double>(total) - static_cast<double>(done) : 0.0;
    double elapsed = nowSeconds() - startTime;
    // A floor on the elapsed time avoids dividing by zero and keeps the first bytes from implying
    // an extreme rate.
    if (elapsed < 0.1) elapsed = 0.1;
    const double rate = static_cast<double>(done) / elapsed;
    if (rate <= 0.0) return std::numeric_limits<double>::infinity();
    return remaining / rate;
}

namespace {

// Runs as a job because the release may destroy the request, and the destructor joins the transfer
// thread, which can take a while.
void abortAndRelease(void* request) {
    auto* operation = static_cast<DownloadOperation*>(request);
    operation->abort();
    operation->release();
}

// One pending wait. It holds a reference on the request and is deleted by runWhenDoneCleanup.
struct DoneRecord {
    DownloadOperation* request;
    RequestDoneCallback callback;
    uintptr_t userValue;
    RequestDoneCleanup cleanup;
};

// Matches by record address, so cancelling one wait leaves others on the same object and step in
// place.
bool isSameRecord(uintptr_t userValue, void* record) { return userValue == reinterpret_cast<uintptr_t>(record); }

// Polls until the request is done, calls back, then cancels its own schedule. A null request
// counts as done at once.
int32_t runWhenDoneStep(ReflectedObject* userObject, uintptr_t value) {
    auto* record = reinterpret_cast<DoneRecord*>(value);
    if (record->request == nullptr || record->request->isDone()) {
        record->callback(userObject, record->userValue);
        if (ScheduledCallManager* manager = getScheduledCallManager()) {
            const InstanceId id = userObject != nullptr ? userObject->getInstanceId() : InstanceId(0);
            // The id must be formed as in runWhenRequestDone, with 0 for no object. The record is
            // not read after this call, because its cleanup deletes it.
            manager->cancel(id, &runWhenDoneStep, &isSameRecord, record);
        }
    }
    return 1;
}

// Drops the reference taken in runWhenRequestDone, lets the caller free its value, and deletes the
// record last because both steps read it.
void runWhenDoneCleanup(uintptr_t value) {
    auto* record = reinterpret_cast<DoneRecord*>(value);
    if (record == nullptr) return;
    if (record->request != nullptr) record->request->release();
    if (record->cleanup != nullptr) record->cleanup(record->userValue);
    delete record;
}

}  // namespace

// Returns the references left after a direct release, 0 for null, and -1 when a job does the abort
// and release later, since the count is not known yet.
int32_t releaseRequestAsync(DownloadOperation* request, bool abortFirst) {
    if (request == nullptr) return 0;
    if (!abortFirst) {
        // Read before the release, after which the request may no longer exist.
        const int32_t remaining = request->referenceCount() - 1;
        request->release();
        return remaining;
    }
    JobFence fence;
    scheduleJob(fence, &abortAndRelease, request, kJobNoDefaultDependency);
    return -1;
}

void runWhenRequestDone(DownloadOperation* request, RequestDoneCallback callback, ReflectedObject* userObject,
                        uintptr_t userValue, RequestDoneCleanup cleanup) {
    ScheduledCallManager* manager = getScheduledCallManager();
    if (manager == nullptr) {
        reportError("A request cannot be waited for without the scheduled-call manager", 0, __FILE__, __LINE__,
                    kReportError, 0);
        // The cleanup still runs, so the caller's value is freed even though the callback never
        // comes.
        if (cleanup != nullptr) cleanup(userValue);
        return;
    }
    // Keeps the request alive while it is being polled, even if the caller releases its own
    // reference.
    if (request != nullptr) request->addRef();
    auto* record = new DoneRecord{request, callback, userValue, cleanup};
    const InstanceId id = userObject != nullptr ? userObject->getInstanceId() : InstanceId(0);
    manager->schedule(&runWhenDoneStep, id, 0.0f, reinterpret_cast<uintptr_t>(record), kDoneStepInterval,
                      &runWhenDoneCleanup, kCallFrame | kCallNextFrame);
}

void HttpRequest::setCompletionCallback(DownloadOperation* request, void (*function)(ReflectedObject*, uintptr_t),
                                        ReflectedObject* object, uintptr_t userValue, void (*cleanup)(uintptr_t)) {
    runWhenRequestDone(request, function, object, userValue, cleanup);
}

}  // namespace engine::net
