#include "files/AsyncFileRequest.h"

#include <new>

#include "core/log/Report.h"
#include "core/text/Format.h"

namespace engine {

namespace {

std::atomic<AsyncFileRequestQueue*> gFileRequestQueue{nullptr};

// A waiting requester looks a little while before it sleeps: its read is
// usually done within microseconds, and a wake-up through the kernel costs
// more than the read of a small page.
constexpr int kSpinsBeforeSleeping = 2000;
// The worker looks for a next request only briefly, reading the push count
// (no write to the line pushers write): a page source asks for its next page
// once it has used the one before, which takes longer than the look.
constexpr int kWorkerSpinsBeforeSleeping = 256;

// On one processor a look keeps the other side, which it waits for, off the
// processor: both sleep at once.
int spinsOnThisMachine(int spins) { return platform::processorCount() > 1 ? spins : 0; }

void reportRefusedRequest(const AsyncFileRequest* request, const char* why) {
    StdString text = formatString("The file request for '%s' was refused: %s", request->path.c_str(), why);
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
}

}  // namespace

void AsyncFileRequest::waitForCompletion() {
    if (status.load(std::memory_order_acquire) != kFileRequestQueued) return;
    if (queue) queue->waitForCompletion(this);
}

AsyncFileRequestQueue::AsyncFileRequestQueue()
    : requesterSpins_(spinsOnThisMachine(kSpinsBeforeSleeping)),
      workerSpins_(spinsOnThisMachine(kWorkerSpinsBeforeSleeping)) {
    pending_.reserve(16);
    thread_.setName("FileRequests");
}

AsyncFileRequestQueue::~AsyncFileRequestQueue() { stopWorker(); }

bool AsyncFileRequestQueue::startWorker() {
    {
        MutexLock lock(&mutex_);
        refusing_ = false;
    }
    return thread_.start(&AsyncFileRequestQueue::workerMain, this);
}

void AsyncFileRequestQueue::stopWorker() {
    if (thread_.isRunning()) {
        thread_.requestStop();
        work_.signal();
        thread_.join(false);
    }
    // What arrived after the worker's last batch would never be served.
    MutexLock lock(&mutex_);
    refusing_ = true;
    for (AsyncFileRequest* request : pending_) publishStatus(request, kFileRequestFailed);
    pending_.clear();
    cache_.closeAll();
}

void AsyncFileRequestQueue::pushAll(AsyncFileRequest* const* requests, int32_t count) {
    if (count <= 0) return;
    {
        MutexLock lock(&mutex_);
        if (!refusing_) {
            for (int32_t i = 0; i < count; ++i) {
                AsyncFileRequest* request = requests[i];
                request->queue = this;
                request->status.store(kFileRequestQueued, std::memory_order_release);
                pending_.push_back(request);
            }
            pushes_.store(pushes_.load(std::memory_order_relaxed) + uint32_t(count), std::memory_order_release);
            work_.signal();
            return;
        }
        for (int32_t i = 0; i < count; ++i) requests[i]->status.store(kFileRequestFailed, std::memory_order_release);
    }
    for (int32_t i = 0; i < count; ++i) reportRefusedRequest(requests[i], "the file request service has stopped");
}

void AsyncFileRequestQueue::waitForCompletion(AsyncFileRequest* request) {
    for (int spin = 0; spin < requesterSpins_; ++spin) {
        if (request->status.load(std::memory_order_acquire) != kFileRequestQueued) return;
        platform::spinPause();
    }
    {
        MutexLock lock(&mutex_);
        if (request->status.load(std::memory_order_relaxed) != kFileRequestQueued) return;
        request->waiting = 1;
    }
    // The worker sets the event under the mutex, only while the flag is set and
    // after it stored the result, so the wake-up cannot be lost.
    request->completion.wait();
    MutexLock lock(&mutex_);
    request->waiting = 0;
}

void AsyncFileRequestQueue::closeCachedFileAndWait(const char* path) {
    AsyncFileRequest request;
    request.path = path;
    request.kind = kFileRequestCloseFile;
    push(&request);
    waitForCompletion(&request);
}

uint32_t AsyncFileRequestQueue::workerMain(void* queue) {
    static_cast<AsyncFileRequestQueue*>(queue)->processRequests();
    return 0;
}

void AsyncFileRequestQueue::processRequests() {
    DynamicArray<AsyncFileRequest*> batch(kMemFiles);
    batch.reserve(16);
    uint32_t seen = pushes_.load(std::memory_order_acquire);
    do {
        bool woken = work_.tryWait();
        for (int spin = 0; spin < workerSpins_ && !woken; ++spin) {
            platform::spinPause();
            if (pushes_.load(std::memory_order_relaxed) != seen) woken = work_.tryWait();
        }
        if (!woken) work_.wait();
        seen = pushes_.load(std::memory_order_acquire);
        {
            MutexLock lock(&mutex_);
            for (AsyncFileRequest* request : pending_) batch.push_back(request);
            pending_.clear();
        }
        for (AsyncFileRequest* request : batch) serve(request);
        batch.clear();
    } while (!thread_.isStopRequested());
}

void AsyncFileRequestQueue::serve(AsyncFileRequest* request) {
    int32_t result = kFileRequestFailed;
    switch (request->kind) {
        case kFileRequestCloseFile:
            cache_.closeByPath(request->path.c_str());
            result = kFileRequestDone;
            break;
        case kFileRequestCloseAll:
            cache_.closeAll();
            result = kFileRequestDone;
            break;
        case kFileRequestRead:
            if (OpenFile* file = cache_.getFile(request->path.c_str())) {
                if (request->size >= 0) {
                    uint64_t count = 0;
                    const uint64_t size = static_cast<uint32_t>(request->size);
                    bool read = size == 0 || file->readAt(request->offset, size, request->destination, &count);
                    if (read && (size == 0 || count == size)) result = kFileRequestDone;
                }
            }
            break;
        default:
            break;
    }
    complete(request, result);
}

void AsyncFileRequestQueue::complete(AsyncFileRequest* request, int32_t status) {
    MutexLock lock(&mutex_);
    publishStatus(request, status);
}

void AsyncFileRequestQueue::publishStatus(AsyncFileRequest* request, int32_t status) {
    // A requester that spins sees the status without the mutex and may free the
    // request at once: the flag is read first, and only a sleeping waiter (who
    // clears its flag under the mutex before it returns) is touched afterwards.
    const bool sleeping = request->waiting != 0;
    request->status.store(status, std::memory_order_release);
    if (sleeping) request->completion.set();
}

bool startFileRequestThread() {
    if (gFileRequestQueue.load(std::memory_order_acquire)) return true;
    void* block = memAllocate(sizeof(AsyncFileRequestQueue), alignof(AsyncFileRequestQueue), kMemFiles, 0,
                              ENGINE_MEM_SITE);
    AsyncFileRequestQueue* queue = new (block) AsyncFileRequestQueue();
    if (!queue->startWorker()) {
        queue->~AsyncFileRequestQueue();
        memFree(queue, kMemFiles);
        return false;
    }
    gFileRequestQueue.store(queue, std::memory_order_release);
    return true;
}

void stopFileRequestThread() {
    AsyncFileRequestQueue* queue = gFileRequestQueue.load(std::memory_order_acquire);
    if (!queue) return;
    queue->stopWorker();
    gFileRequestQueue.store(nullptr, std::memory_order_release);
    queue->~AsyncFileRequestQueue();
    memFree(queue, kMemFiles);
}

void shutdownFileRequestService() { stopFileRequestThread(); }

AsyncFileRequestQueue* getFileRequestQueue() { return gFileRequestQueue.load(std::memory_order_acquire); }

void queueAsyncFileRequest(AsyncFileRequest* request) { queueAsyncFileRequests(&request, 1); }

void queueAsyncFileRequests(AsyncFileRequest* const* requests, int32_t count) {
    if (AsyncFileRequestQueue* queue = getFileRequestQueue()) {
        queue->pushAll(requests, count);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        requests[i]->status.store(kFileRequestFailed, std::memory_order_release);
        reportRefusedRequest(requests[i], "the file request service is not running");
    }
}

}  // namespace engine
