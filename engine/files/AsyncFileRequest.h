#pragma once
// Asynchronous file requests: reads of file ranges, and closes of cached files,
// done by one worker thread (the file-request thread) so that the requesting
// thread never blocks in the system's file calls. The worker keeps up to five
// files open between requests (OpenFileCache) and reads through the installed
// file system (getFileSystem).
//
// Ownership: the requester owns its AsyncFileRequest and keeps it alive, its
// path, destination, size and offset unchanged, while the status is queued.
// Threads: any thread pushes and waits; the queue's mutex guards the pending
// list and every request's status and waiting flag, and a request's event is
// set under it only while a waiter is marked, so no completion is missed.
// Start and stop the service from one owner thread (start-up and shut-down);
// after stop has begun pushes are refused (the request fails at once).

#include <atomic>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/memory/LabelAllocator.h"
#include "core/sync/Mutex.h"
#include "core/threads/Thread.h"
#include "files/OpenFileCache.h"
#include "platform/Semaphore.h"

namespace engine {

enum AsyncFileRequestStatus : int32_t {
    kFileRequestDone = 0,
    kFileRequestQueued = 1,  // queued or being served
    kFileRequestFailed = 2,  // the file did not open, fewer bytes than asked were read, or the push was refused
    kFileRequestIdle = 3,    // built, never queued
};

enum AsyncFileRequestKind : int32_t {
    kFileRequestRead = 0,
    kFileRequestCloseFile = 1,  // close the worker's cached handle of the path
    kFileRequestCloseAll = 2,   // close every cached handle
};

class AsyncFileRequestQueue;

struct AsyncFileRequest {
    StdString path;
    void* destination = nullptr;
    int32_t size = 0;
    uint32_t offset = 0;  // a file position of up to 4 GiB
    std::atomic<int32_t> status{kFileRequestIdle};
    int32_t kind = kFileRequestRead;
    int32_t reserved = 0;
    uint8_t waiting = 0;  // under the queue's mutex
    AsyncFileRequestQueue* queue = nullptr;  // set by the push
    platform::AutoResetEvent completion;

    // Returns once the request is no longer queued; a request that is already
    // done or failed (or was never queued) costs no lock.
    void waitForCompletion();
    int32_t currentStatus() const { return status.load(std::memory_order_acquire); }
};

class AsyncFileRequestQueue {
public:
    AsyncFileRequestQueue();
    ~AsyncFileRequestQueue();
    AsyncFileRequestQueue(const AsyncFileRequestQueue&) = delete;
    AsyncFileRequestQueue& operator=(const AsyncFileRequestQueue&) = delete;

    // Marks the request queued, appends it and wakes the worker. A push after
    // stop has begun is refused: the request fails at once (with a report).
    void push(AsyncFileRequest* request) { pushAll(&request, 1); }
    // Pushes several in order under one hold of the mutex and one wake-up.
    void pushAll(AsyncFileRequest* const* requests, int32_t count);
    // Closes the worker's cached handle of the file and returns when that is
    // done (before the file is changed or deleted).
    void closeCachedFileAndWait(const char* path);

    bool startWorker();
    // Stops and joins the worker. Requests still pending after its last batch
    // fail (status 2) and their waiters wake; later pushes are refused.
    void stopWorker();

    void waitForCompletion(AsyncFileRequest* request);
    // For tests and diagnostics: stopWorker has asked the worker to end.
    bool isStopRequested() const { return thread_.isStopRequested(); }

private:
    static uint32_t workerMain(void* queue);
    void processRequests();
    void serve(AsyncFileRequest* request);
    void complete(AsyncFileRequest* request, int32_t status);
    // With the mutex held.
    void publishStatus(AsyncFileRequest* request, int32_t status);

    Mutex mutex_;
    DynamicArray<AsyncFileRequest*> pending_ = DynamicArray<AsyncFileRequest*>(kMemSmallArray);
    bool refusing_ = false;  // under mutex_
    Thread thread_;
    platform::Semaphore work_{0};
    // Pushes so far, written under the mutex: what the worker's look reads.
    std::atomic<uint32_t> pushes_{0};
    OpenFileCache cache_;
    // How long each side looks before it sleeps (none on one processor).
    const int requesterSpins_;
    const int workerSpins_;
};

// The process-wide service. Start it once at start-up; stop it at shut-down
// after every requester is done pushing.
bool startFileRequestThread();
void stopFileRequestThread();
// Destroys the service when it exists.
void shutdownFileRequestService();
// Null before start and after stop.
AsyncFileRequestQueue* getFileRequestQueue();
// Pushes on the process-wide queue; without one the request fails at once (with a report).
void queueAsyncFileRequest(AsyncFileRequest* request);
// The same for several requests, queued in order with one wake-up of the worker.
void queueAsyncFileRequests(AsyncFileRequest* const* requests, int32_t count);

}  // namespace engine
