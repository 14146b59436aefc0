#include "net/HttpRequest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/log/Report.h"
#include "files/containers/ContainerFormat.h"
#include "loading/ContainerStreamDecoder.h"
#include "net/HttpHeaderParsing.h"
#include "platform/HttpTransfer.h"

namespace engine::net {

const char kEngineVersionHeader[] = "X-Engine-Version";
const char kAbortedErrorText[] = "The request was aborted";

namespace {

constexpr char kUserAgent[] = "EngineRuntime/1.0";
constexpr char kAcceptedEncodings[] = "gzip, deflate";
constexpr char kTransferThreadName[] = "HTTP transfer";
constexpr char kLocalFilePrefix[] = "file://";

void report(const char* text) { reportError(text, 0, __FILE__, __LINE__, kReportError, 0); }

}  // namespace

void initHttpLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (platform::httpGlobalInit() != 0) report("The HTTP library could not be initialised");
    });
}

HttpRequest::HttpRequest(const char* url, const HttpRequestHeaderMap& headers, bool decoderFlag,
                         uint64_t decoderValue1, uint64_t decoderValue2, int32_t decoderValue3)
    : DownloadOperation(decoderFlag, decoderValue1, decoderValue2, decoderValue3), url_(url != nullptr ? url : "") {
    initHttpLibraryOnce();
    start(headers);
}

HttpRequest::HttpRequest(Unstarted, const char* url, bool decoderFlag)
    : DownloadOperation(decoderFlag, 0, 0, 0), url_(url != nullptr ? url : "") {}

HttpRequest* HttpRequest::createUnstarted(const char* url, bool decoderFlag) {
    return new HttpRequest(Unstarted{}, url, decoderFlag);
}

HttpRequest::~HttpRequest() {
    abortRequested_.store(true, std::memory_order_seq_cst);
    joinMutex_.lock();
    transferThread_.join(false);
    joinMutex_.unlock();
    std::free(receiveBuffer_);
    receiveBuffer_ = nullptr;
}

void HttpRequest::start(const HttpRequestHeaderMap& headers) {
    requestHeaders_ = headers;
    resultCode_.store(0, std::memory_order_release);
    transferThread_.setName(kTransferThreadName);
    if (!transferThread_.start(&HttpRequest::threadMain, this)) {
        resultCode_.store(-1, std::memory_order_release);
        setError("The HTTP transfer thread could not be started");
        downloadProgress_.store(1.0f, std::memory_order_relaxed);
        uploadProgress_.store(1.0f, std::memory_order_relaxed);
    }
}

uint32_t HttpRequest::threadMain(void* argument) {
    auto* self = static_cast<HttpRequest*>(argument);
    self->resultCode_.store(self->perform(), std::memory_order_release);
    if (!self->abortRequested_.load(std::memory_order_seq_cst) && self->error() == nullptr) {
        self->feedContainerDecoder(true);
    }
    return 0;
}

int32_t HttpRequest::perform() {
    // Header lines in the map's order (ascending by name).
    std::vector<StdString> lines;
    std::vector<const char*> linePointers;
    lines.reserve(requestHeaders_.size());
    for (const auto& [name, value] : requestHeaders_) {
        StdString line = name;
        line += ": ";
        line += value;
        lines.push_back(std::move(line));
    }
    for (const StdString& line : lines) linePointers.push_back(line.c_str());

    platform::HttpTransferOptions options;
    options.url = url_.c_str();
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
    const int32_t result = platform::httpPerform(options);
    downloadProgress_.store(1.0f, std::memory_order_relaxed);
    uploadProgress_.store(1.0f, std::memory_order_relaxed);
    return result;
}

size_t HttpRequest::writeCallback(const char* data, size_t size, void* request) {
    auto* self = static_cast<HttpRequest*>(request);
    if (self->abortRequested_.load(std::memory_order_seq_cst)) return 0;
    const size_t taken = self->appendReceived(data, size);
    self->feedContainerDecoder(false);
    return taken;
}

size_t HttpRequest::appendReceived(const char* data, size_t n) {
    const uint32_t received = receivedSize_.load(std::memory_order_relaxed);
    if (static_cast<uint64_t>(received) + n > 0xFFFFFFFFu) {
        report("An HTTP response body is larger than 4 GiB; the transfer stops");
        return 0;
    }
    if (received + n > receiveCapacity_) {
        requestMutex_.lock();
        uint64_t target = static_cast<uint32_t>(expectedSize_.load(std::memory_order_relaxed));
        if (target == 0 && decoder_ != nullptr) target = decoder_->expectedTotalSize();
        uint64_t capacity;
        if (static_cast<uint64_t>(receiveCapacity_) + n <= target) {
            capacity = target;
        } else {
            capacity = static_cast<uint64_t>(static_cast<double>(receiveCapacity_) * 1.5 + static_cast<double>(n));
        }
        if (capacity > 0xFFFFFFFFu) capacity = 0xFFFFFFFFu;
        void* grown = std::realloc(receiveBuffer_, static_cast<size_t>(capacity));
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
    receivedSize_.store(received + static_cast<uint32_t>(n), std::memory_order_release);
    return n;
}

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
        decoder_->feed(receiveBuffer_ + fedCount_, size - fedCount_, final);
        fedCount_ = size;
        requestMutex_.unlock();
    }
}

size_t HttpRequest::headerCallback(const char* line, size_t size, void* request) {
    auto* self = static_cast<HttpRequest*>(request);
    if (self->abortRequested_.load(std::memory_order_seq_cst)) return 0;
    uint32_t length = 0;
    if (parseContentLengthLine(line, size, &length) && length > self->receiveCapacity_) {
        self->requestMutex_.lock();
        void* grown = std::realloc(self->receiveBuffer_, length);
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

void HttpRequest::checkStatusLine() {
    StdString status;
    requestMutex_.lock();
    const bool failed = parseErrorStatusLine(headerText_.data(), headerText_.size(), &status);
    requestMutex_.unlock();
    if (failed) setError(status.c_str());
}

int HttpRequest::progressCallback(void* request, double downloadTotal, double downloadNow, double uploadTotal,
                                  double uploadNow) {
    auto* self = static_cast<HttpRequest*>(request);
    if (self->abortRequested_.load(std::memory_order_seq_cst)) return 1;
    if (downloadTotal > 0) {
        self->downloadProgress_.store(static_cast<float>(downloadNow / downloadTotal), std::memory_order_relaxed);
        const double total = downloadTotal < 2147483647.0 ? downloadTotal : 2147483647.0;
        self->expectedSize_.store(static_cast<int32_t>(total), std::memory_order_relaxed);
        self->uploadProgress_.store(1.0f, std::memory_order_relaxed);
    } else if (uploadTotal > 0) {
        self->uploadProgress_.store(static_cast<float>(uploadNow / uploadTotal), std::memory_order_relaxed);
    }
    return 0;
}

const uint8_t* HttpRequest::data() {
    waitForCompletion();
    return receiveBuffer_;
}

uint32_t HttpRequest::size() {
    waitForCompletion();
    return sizeNoWait();
}

void HttpRequest::abort() {
    setError(kAbortedErrorText);
    if (transferThread_.isRunning()) abortRequested_.store(true, std::memory_order_seq_cst);
}

const char* HttpRequest::error() {
    if (const char* text = DownloadOperation::error()) return text;
    if (!isDone()) return nullptr;
    if (errorBuffer_[0] != '\0') return errorBuffer_;
    const int32_t code = resultCode();
    if (code != 0) {
        // A failed transfer whose library left no message still fails.
        char text[64];
        std::snprintf(text, sizeof text, "The HTTP transfer failed (code %d)", code);
        setError(text);
        return DownloadOperation::error();
    }
    return nullptr;
}

bool HttpRequest::checkSucceeded() {
    if (const char* text = error()) {
        StdString message = "The HTTP request failed: ";
        message += text;
        report(message.c_str());
        return false;
    }
    if (isDone() || url_.compare(0, sizeof kLocalFilePrefix - 1, kLocalFilePrefix) == 0) return true;
    report("The HTTP request has not finished");
    return false;
}

void HttpRequest::waitForCompletion() {
    joinMutex_.lock();
    transferThread_.join(true);
    joinMutex_.unlock();
    if (decoder_ != nullptr) decoder_->wait();
}

void HttpRequest::setPriority(int32_t priority) {
    DownloadOperation::setPriority(priority);
    transferThread_.setPriority(static_cast<ThreadPriority>(priority));
}

StdString HttpRequest::responseHeaderText() {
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

HttpRequest* createHttpRequestObject(const char* url, const HttpRequestHeaderMap& headers, bool decoderFlag,
                                     uint64_t decoderValue1, uint64_t decoderValue2, int32_t decoderValue3) {
    HttpRequestHeaderMap copy = headers;
    if (url != nullptr && std::strncmp(url, "http", 4) == 0) copy[kEngineVersionHeader] = containers::kEngineVersionText;
    return new (std::nothrow) HttpRequest(url, copy, decoderFlag, decoderValue1, decoderValue2, decoderValue3);
}

DownloadOperation* createPlainHttpRequest(const char* url, bool decoderFlag, uint64_t hashHigh, uint64_t hashLow,
                                          int32_t expectedCrc) {
    return createHttpRequestObject(url, HttpRequestHeaderMap{}, decoderFlag, hashHigh, hashLow, expectedCrc);
}

}  // namespace engine::net
