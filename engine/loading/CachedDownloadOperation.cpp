/*
 * Fetches an asset collection from a URL through the file cache, falling back to an HTTP request.
 * With the cache enabled it starts a container load; if that fails for a reason a download may
 * cure, it starts a request, and a request with the decoder flag that ends well leads back to a
 * container load. update moves between these stages, which normally leave either request_ or
 * containerOperation_ set. The result is a collection held by instance id, and resultTaken_
 * records whether a caller has received it, which decides what abort unloads.
 */
#include "loading/CachedDownloadOperation.h"

#include "core/log/Report.h"
#include "core/threads/Thread.h"
#include "files/cache/FileCacheManager.h"
#include "loading/AssetCollection.h"
#include "loading/AssetCollectionQueries.h"
#include "loading/ContainerStreamDecoder.h"
#include "loading/FedContainerDecoder.h"
#include "loading/PreloadQueue.h"
#include "loading/SceneUnloading.h"
#include "loading/StreamedContainerLoadOperation.h"
#include "objects/model/ObjectRegistry.h"

namespace engine {

namespace {

AssetCollection* resolveCollection(InstanceId id) {
    // The id is looked up again at each use, so a collection destroyed in the meantime gives null
    // instead of a dangling pointer. The class is checked before the cast below.
    ReflectedObject* object = id != 0 ? findLiveObject(id) : nullptr;
    if (object == nullptr || !object->isDerivedFrom(*AssetCollection::staticDescriptor())) return nullptr;
    return static_cast<AssetCollection*>(object);
}

void driveUntilDone(CachedContainerLoadOperation* operation) {
    while (!operation->isDone()) {
        // The container load finishes through main-thread integration, so a loop that only slept
        // here would block the very work it waits for.
        getPreloadQueue()->integrateWithinBudget();
        if (!operation->isDone()) sleepFor(CachedDownloadOperation::kWaitInterval);
    }
}

}  // namespace

// The base takes the checksum as a signed number with the same bits, so 0xFFFFFFFF is passed as
// -1; expectedCrc_ keeps the unsigned value for the container load.
CachedDownloadOperation::CachedDownloadOperation(const char* url, const Hash128& versionHash, uint32_t expectedCrc)
    : DownloadOperation(false, versionHash.words64[0], versionHash.words64[1], static_cast<int32_t>(expectedCrc)),
      url_(url != nullptr ? url : ""),
      versionHash_(versionHash),
      expectedCrc_(expectedCrc) {
    // The queue is made here, on the main thread, before any worker or
    // transfer thread queues into it.
    getPreloadQueue();
    if (!cache::getFileCacheManager()->isEnabled()) {
        startPlainRequest(false);
    } else {
        startContainerOperation();
    }
}

CachedDownloadOperation::~CachedDownloadOperation() {
    // Drops this object's own reference; while the operation is listed in the preload queue, the
    // queue's reference keeps it alive.
    if (containerOperation_ != nullptr) containerOperation_->release();
    if (request_ != nullptr) request_->release();
}

void CachedDownloadOperation::startPlainRequest(bool flag) {
    // A repeat request arrives here with the finished request still held, so that one is released
    // before its pointer is overwritten.
    if (request_ != nullptr) {
        request_->release();
        request_ = nullptr;
    }
    logMessagef("Downloading %s\n", url_.c_str());
    request_ = createHttpRequest(url_.c_str(), flag, value1(), value2(), value3());
    if (request_ != nullptr) {
        request_->setPriority(priority());
    } else {
        endWithError("No HTTP requests can be made: the networking library is not installed");
    }
}

void CachedDownloadOperation::startContainerOperation() {
    containerOperation_ = createAsyncOperation<CachedContainerLoadOperation>(kMemFiles, url_.c_str(), versionHash_);
    // The checksum, compatibility check and priority are set before start, because the load may
    // run on another thread from then on.
    containerOperation_->setExpectedChecksum(expectedCrc_);
    containerOperation_->setCheckCompatibility(downloadCompatibilityCheck());
    containerOperation_->setPriority(priority());
    containerOperation_->start();
}

void CachedDownloadOperation::endWithError(const char* text) {
    setError(text);
    done_ = true;
}

// Advances the download by at most one stage and returns true when it has ended. A failure sets
// the error and done_ but still returns false; the next call then returns true.
bool CachedDownloadOperation::update() {
    if (done_) return true;
    if (request_ != nullptr) {
        if (!request_->isDone()) return false;
        const char* requestError = request_->error();
        if (request_->decoderFlag()) {
            if (requestError == nullptr) {
                logMessagef("Taking %s from the download cache\n", url_.c_str());
                switchedToCache_ = true;
                request_->release();
                request_ = nullptr;
                startContainerOperation();
                return false;
            }
            const DownloadResponse* response = request_->response();
            // The response asks for another try, which is made without the flag, so its clean end
            // finishes the download instead of going back to the cache.
            if (response != nullptr && response->repeatRequest != 0) {
                startPlainRequest(false);
                return false;
            }
        } else if (requestError == nullptr) {
            return true;
        }
        // The error text comes from the request, so it is handed over before the request is
        // released.
        endWithError(requestError);
        request_->release();
        request_ = nullptr;
        return false;
    }
    if (containerOperation_ != nullptr) {
        if (!containerOperation_->isDone()) return false;
        const int32_t code = containerOperation_->errorCode();
        // A load without an error code but with collection id 0 is no success either, and goes on
        // to the fallback below.
        if (code == kContainerLoadNoError && containerOperation_->collection() != 0) {
            AssetCollection* collection = resolveCollection(containerOperation_->collection());
            if (collection != nullptr) {
                StdString text;
                if (!checkCollectionVersion(*collection, url_.c_str(), &text)) {
                    endWithError(text.c_str());
                    return false;
                }
            }
            return true;
        }
        if (code == kContainerLoadIncompatible || code == 7) {
            endWithError(containerOperation_->getErrorText().c_str());
        } else {
            // switchedToCache_ prevents an endless loop. A first failed load may start a flagged
            // request if the cache is ready; when that request ends well, the container is loaded
            // again, and a second failure gets a plain request with the flag off.
            startPlainRequest(switchedToCache_ ? false : cache::getFileCacheManager()->isReady());
        }
        // Released last, since the error text above is read from this operation.
        containerOperation_->release();
        containerOperation_ = nullptr;
        return false;
    }
    return false;
}

bool CachedDownloadOperation::containerSucceeded() const {
    return containerOperation_ != nullptr && containerOperation_->isDone() &&
           containerOperation_->errorCode() == kContainerLoadNoError && containerOperation_->collection() != 0;
}

float CachedDownloadOperation::progress() {
    // After the switch to the cache no request is left to ask, and without this test progress
    // would drop back to 0 while the container loads.
    if (switchedToCache_ || containerSucceeded()) return 1.0f;
    return request_ != nullptr ? request_->progress() : 0.0f;
}

float CachedDownloadOperation::uploadProgress() {
    if (switchedToCache_ || containerSucceeded()) return 0.0f;
    return request_ != nullptr ? request_->uploadProgress() : 0.0f;
}

const char* CachedDownloadOperation::error() {
    operationMutex_.lock();
    const char* own = errorText_.empty() ? nullptr : errorText_.c_str();
    operationMutex_.unlock();
    // The operation's own text comes first, because update releases a failed request after taking
    // over its error.
    if (own != nullptr) return own;
    return request_ != nullptr ? request_->error() : nullptr;
}

bool CachedDownloadOperation::checkSucceeded() {
    if (const char* text = error()) {
        StdString message = "The download of ";
        message += url_;
        message += " failed: ";
        message += text;
        reportError(message.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    // Without a request the collection came from a container load, and a failure of that load
    // would have shown up in error() above.
    return request_ != nullptr ? request_->checkSucceeded() : true;
}

void CachedDownloadOperation::waitForCompletion() {
    while (!isDone()) {
        if (request_ != nullptr) request_->waitForCompletion();
        // While this loop blocks the main thread, it has to run the queue's integration itself or
        // the container load could not complete.
        if (containerOperation_ != nullptr) getPreloadQueue()->integrateWithinBudget();
        sleepFor(kWaitInterval);
    }
}

AssetCollection* CachedDownloadOperation::getResult() {
    waitForCompletion();
    if (request_ != nullptr) {
        AssetCollection* collection = getResultCollection(request_);
        // Marked only for a real collection; from here on it is the caller's, and abort leaves it
        // mounted.
        if (collection != nullptr) resultTaken_ = true;
        return collection;
    }
    if (containerOperation_ != nullptr) {
        resultTaken_ = true;
        return resolveCollection(containerOperation_->collection());
    }
    return nullptr;
}

void CachedDownloadOperation::abort() {
    if (request_ != nullptr) {
        request_->abort();
        // A collection the request's decoder mounted and nobody took goes too.
        if (!resultTaken_) {
            // The decoder's collection is read after the request has stopped, so one mounted at
            // the last moment is not missed.
            request_->waitForCompletion();
            ContainerStreamDecoder* decoder = request_->containerDecoder();
            if (AssetCollection* collection = decoder != nullptr ? decoder->collection() : nullptr) {
                // Set before unloading, so a second abort does not unload the same collection
                // again.
                resultTaken_ = true;
                unloadAssetCollection(collection, true);
            }
        }
    }
    if (containerOperation_ != nullptr && !resultTaken_) {
        // The container load is not cancelled but driven to its end, since its collection id has
        // to be known before the collection can be unloaded.
        driveUntilDone(containerOperation_);
        if (containerOperation_->errorCode() == kContainerLoadNoError && containerOperation_->collection() != 0) {
            resultTaken_ = true;
            if (AssetCollection* collection = resolveCollection(containerOperation_->collection())) {
                unloadAssetCollection(collection, true);
            }
        }
    }
    done_ = true;
}

void CachedDownloadOperation::setPriority(int32_t priority) {
    // The base keeps the value, so a request or container load started later takes it over through
    // priority().
    DownloadOperation::setPriority(priority);
    if (containerOperation_ != nullptr) containerOperation_->setPriority(priority);
    if (request_ != nullptr) request_->setPriority(priority);
}

// Shared by the four data and size getters, which report and then return null or 0 without waiting
// for the download.
void CachedDownloadOperation::reportUnsupported() {
    reportError("A cached download keeps no bytes in memory: its data and size cannot be read", 0, __FILE__,
                __LINE__, kReportError, 0);
}

const uint8_t* CachedDownloadOperation::data() {
    reportUnsupported();
    return nullptr;
}

const uint8_t* CachedDownloadOperation::dataNoWait() {
    reportUnsupported();
    return nullptr;
}

uint32_t CachedDownloadOperation::size() {
    reportUnsupported();
    return 0;
}

uint32_t CachedDownloadOperation::sizeNoWait() {
    reportUnsupported();
    return 0;
}

}  // namespace engine
