/*
 * Supplies the base behaviour that downloads share, with the decoder, when there is one, taking
 * precedence over the stored values. Error text, priority and cache questions go through the
 * operation mutex, because the decoder pointer is read there too. Plain requests are made through
 * one process-wide function pointer, which has to be installed before createHttpRequest can give
 * anything but null.
 */
#include "loading/DownloadOperation.h"

#include <cstring>

#include "loading/ContainerStreamDecoder.h"

namespace engine {

const char kDecoderErrorSeparator[] = " from ";

namespace {

std::atomic<HttpRequestFactory> gHttpRequestFactory{nullptr};

}  // namespace

DownloadOperation::DownloadOperation(bool decoderFlag, uint64_t value1, uint64_t value2, int32_t value3)
    : flag_(decoderFlag), value1_(value1), value2_(value2), value3_(value3) {}

DownloadOperation::~DownloadOperation() {
    if (decoder_ != nullptr) {
        decoder_->destroy();
        decoder_ = nullptr;
    }
}

void DownloadOperation::release() {
    // fetch_sub returns the count before the drop, so 1 marks the last holder. The acquire-release
    // order makes other threads' earlier writes visible before the delete.
    if (referenceCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

const char* DownloadOperation::error() {
    operationMutex_.lock();
    // A text already set wins over the decoder's failure. Otherwise message "bad block" and
    // address "a/b" are composed once into "bad block from a/b" and kept.
    if (errorText_.empty() && decoder_ != nullptr && decoder_->errorCode() != 0) {
        const char* message = decoder_->errorMessage();
        errorText_ = message != nullptr ? message : "";
        errorText_ += kDecoderErrorSeparator;
        errorText_ += url();
    }
    const char* text = errorText_.empty() ? nullptr : errorText_.c_str();
    operationMutex_.unlock();
    return text;
}

void DownloadOperation::setError(const char* text) {
    operationMutex_.lock();
    errorText_ = text != nullptr ? text : "";
    operationMutex_.unlock();
}

void DownloadOperation::setPriority(int32_t priority) {
    priority_.store(priority, std::memory_order_relaxed);
    operationMutex_.lock();
    if (decoder_ != nullptr) decoder_->setPriority(priority);
    operationMutex_.unlock();
}

bool DownloadOperation::decoderFlag() {
    operationMutex_.lock();
    const bool cached = decoder_ != nullptr ? decoder_->isContainerCached() : flag_;
    operationMutex_.unlock();
    return cached;
}

void setHttpRequestFactory(HttpRequestFactory factory) { gHttpRequestFactory.store(factory, std::memory_order_release); }

HttpRequestFactory getHttpRequestFactory() { return gHttpRequestFactory.load(std::memory_order_acquire); }

DownloadOperation* createHttpRequest(const char* url, bool decoderFlag, uint64_t hashHigh, uint64_t hashLow,
                                     int32_t expectedCrc) {
    // Loaded once, so the null test and the call use the same pointer.
    HttpRequestFactory factory = getHttpRequestFactory();
    return factory != nullptr ? factory(url, decoderFlag, hashHigh, hashLow, expectedCrc) : nullptr;
}

}  // namespace engine
