#pragma once
// One container obtained by address and version. While the download cache is
// enabled the entry of that address and version is tried first; when it
// yields nothing (and whenever the cache is disabled) a plain HTTP request
// fetches the address, and when that request's container went into the cache
// the operation takes it from there. Answers the download-operation
// interface, so it is polled, waited for and read like any download.
//
// States: constructed (cache path or plain path) -> polled with isDone (the
// cache path falls back to the plain path when it yields no collection; the
// plain path moves to the cache path when its container went to the cache;
// each move releases the previous request or operation) -> done with a result
// or an error -> the result handed out (getResult), or unloaded by abort when
// never taken -> destroyed on the last release.
// Threads: main thread (isDone, the waits and abort run the preload queue's
// main-thread step); the request and the container operation work on their
// own threads and are only asked through their interfaces.

#include <cstdint>

#include "core/hash/Hash128.h"
#include "loading/DownloadOperation.h"

namespace engine {

class CachedContainerLoadOperation;

class CachedDownloadOperation final : public DownloadOperation {
public:
    // The interval the waiting loops sleep between their checks.
    static constexpr double kWaitInterval = 0.001;

    CachedDownloadOperation(const char* url, const Hash128& versionHash, uint32_t expectedCrc);
    ~CachedDownloadOperation() override;

    // Null when the handler's check fails; a cached download's own result;
    // else the asset collection its decoder produced, or null.
    static AssetCollection* getResultCollection(DownloadOperation* handler);

    // Not kept by this kind: each reports and answers nothing.
    const uint8_t* data() override;
    const uint8_t* dataNoWait() override;
    uint32_t size() override;
    uint32_t sizeNoWait() override;

    void abort() override;
    bool isDone() override { return update(); }
    float progress() override;
    float uploadProgress() override;
    const char* error() override;
    const char* url() override { return url_.c_str(); }
    bool checkSucceeded() override;
    void waitForCompletion() override;
    void setPriority(int32_t priority) override;
    int32_t resultKind() override { return kDownloadResultOfCachedDownload; }
    AssetCollection* getResult() override;

    // For tests and diagnostics.
    bool switchedToCache() const { return switchedToCache_; }
    DownloadOperation* plainRequest() const { return request_; }
    CachedContainerLoadOperation* containerOperation() const { return containerOperation_; }

private:
    bool update();
    void startPlainRequest(bool flag);
    void startContainerOperation();
    bool containerSucceeded() const;
    void endWithError(const char* text);
    static void reportUnsupported();

    StdString url_;
    Hash128 versionHash_;
    uint32_t expectedCrc_;
    bool switchedToCache_ = false;
    bool done_ = false;
    bool resultTaken_ = false;
    DownloadOperation* request_ = nullptr;
    CachedContainerLoadOperation* containerOperation_ = nullptr;
};

}  // namespace engine
