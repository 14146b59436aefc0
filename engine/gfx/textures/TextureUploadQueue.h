#pragma once
// The process's queue of texture uploads that run asynchronously on the
// graphics device, and the upload limits it hands the device.
//
// Textures loaded in the background describe their pixel data (file range,
// sizes, format, sampler settings) in a TextureUploadRequest taken from the
// queue's pool and enqueue it; the fence they get back passes once the queue
// has retired the request (its generation moved on). The queue's consumer, on
// the main thread, takes the enqueued requests oldest first and retires each
// when its upload is done, which returns it to the pool.
//
// Threads: acquireRequest, enqueue and isFencePassed from any thread (the pool
// and the incoming list are lock-free); takeIncoming, retireRequest and the
// limits on the main thread. Requests are never freed while the queue lives,
// so a fence stays safe to test after its request was reused; every other
// step runs on the main thread.

#include <atomic>
#include <cstdint>

#include "core/containers/EngineString.h"
#include "core/sync/LockFreeStack.h"
#include "core/threads/JobScheduler.h"
#include "files/AsyncFileRequest.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/textures/images/LevelExtraction.h"

namespace engine {

class GraphicsDevice;
class ReflectedObject;

// The request's flags word: a field is its lowest bit and its width's mask.
struct UploadFlagsField {
    uint32_t shift;
    uint32_t mask;
};
constexpr UploadFlagsField kUploadMipCount{0, 0xFFu};    // bits 0-7
constexpr UploadFlagsField kUploadAniso{8, 0x3Fu};       // bits 8-13
constexpr UploadFlagsField kUploadDimension{14, 0xFu};   // bits 14-17
constexpr UploadFlagsField kUploadUsage{18, 0xFu};       // bits 18-21
constexpr UploadFlagsField kUploadFilter{22, 0x7u};      // bits 22-24
constexpr UploadFlagsField kUploadWrap{25, 0x3u};        // bits 25-26
constexpr UploadFlagsField kUploadColor{27, 0x3u};       // bits 27-28
constexpr uint32_t kUploadConvert = 1u << 29;        // derive the device-sized sets before upload
constexpr uint32_t kUploadSecondTexture = 1u << 30;  // upload a second (padded) texture too
constexpr uint32_t kUploadMultiMip = 1u << 31;       // the stored data has more than one mip level

// `value` masked into its field.
constexpr uint32_t uploadFlagsBits(UploadFlagsField field, int32_t value) {
    return (static_cast<uint32_t>(value) & field.mask) << field.shift;
}
constexpr int32_t uploadFlagsValue(uint32_t flags, UploadFlagsField field) {
    return static_cast<int32_t>((flags >> field.shift) & field.mask);
}
// The flags with the field replaced by `value`.
constexpr uint32_t withUploadFlagsField(uint32_t flags, UploadFlagsField field, int32_t value) {
    return (flags & ~(field.mask << field.shift)) | uploadFlagsBits(field, value);
}

// What a request describes; cleared each time the pool hands it out again.
struct TextureUploadFields {
    TextureId textureId = 0;
    TextureId secondTextureId = 0;
    int32_t imageStride = 0;  // bytes of one image with all its levels
    int32_t faceStride = 0;   // bytes of one cube face once crunched cube data is decoded
    int32_t imageCount = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t uploadFlags = 0;  // handed unchanged to the texture upload
    float mipBias = 0.0f;
    int32_t format = 0;  // of the stored data
    uint32_t flags = 0;  // the word above
    void* data = nullptr;         // the read data, inside the queue's ring
    void* decodedData = nullptr;  // crunch-decoded data (memory label 2), or null
    // The device-sized sets derived with kUploadConvert: the padded one in the
    // stored format, the main (scaled) one in the target format.
    TextureLevelsView secondarySet;
    TextureLevelsView primarySet;
    EngineString filePath;  // as the file system resolved it
    EngineString name;
    int32_t fileOffset = 0;
    int32_t fileSize = 0;  // bytes of the file range that holds the data
    int32_t ringBytes = 0;
    JobFence jobFence;
    uint8_t jobStarted = 0;  // 0 none, 1 conversion, 2 crunch decode
    uint8_t readFailed = 0;  // retired in order without an upload
};

// What outlives the reuse of a request: the link of the queue's lists (the
// first word, as the lock-free lists need) and the generation fences compare.
struct TextureUploadLink {
    TextureUploadLink* next = nullptr;
    std::atomic<int32_t> generation{0};  // starts at 1; moves on each time the request is retired
};

// One queued upload. Memory label 23; reused through the queue's pool.
struct TextureUploadRequest : TextureUploadLink, TextureUploadFields {};

// {request, generation}: passed once the request's generation differs.
struct UploadFence {
    TextureUploadRequest* request = nullptr;
    int32_t generation = 0;

    bool isZero() const { return request == nullptr && generation == 0; }
};

// The one ring all reads go into: blocks are taken at the write position and
// given back oldest first at the read position. The capacity is a power of two.
// Memory label 23, alignment 16.
class UploadRingBuffer {
public:
    explicit UploadRingBuffer(uint32_t size);
    ~UploadRingBuffer();
    UploadRingBuffer(const UploadRingBuffer&) = delete;
    UploadRingBuffer& operator=(const UploadRingBuffer&) = delete;

    // A block of n bytes, or null (nothing changed) when it does not fit.
    uint8_t* allocate(uint32_t n);
    // A block of n bytes right behind the newest one (at the write position,
    // without wrapping), or null (nothing changed).
    uint8_t* allocateBehindNewest(uint32_t n);
    // Gives back n bytes of the oldest block.
    void release(uint32_t n);

    uint8_t* data() const { return data_; }
    uint32_t capacity() const { return capacity_; }
    uint32_t readPos() const { return readPos_.load(std::memory_order_acquire); }
    uint32_t writePos() const { return writePos_.load(std::memory_order_acquire); }
    int32_t laps() const { return laps_.load(std::memory_order_acquire); }
    uint32_t wrapEnd() const { return wrapEnd_.load(std::memory_order_acquire); }

private:
    uint8_t* data_ = nullptr;
    uint32_t capacity_ = 0;
    std::atomic<uint32_t> readPos_{0};
    std::atomic<uint32_t> writePos_{0};
    std::atomic<int32_t> laps_{0};  // 1 while the writer has wrapped and the reader has not
    std::atomic<uint32_t> wrapEnd_{0};
};

constexpr int32_t kTextureReadSlotCount = 32;
// Requests whose data lie one behind the other in a file and in the ring are
// read by one file request of up to this many bytes.
constexpr int32_t kJoinedReadBytes = 1 << 18;

// One reused asynchronous read; the file request's status is the slot's
// (idle: free, queued: reading, done, failed). A slot serves a run of
// requests, oldest first, linked through their list links; their data lie one
// behind the other in the file and in the ring. A joined read that failed is
// read again request by request, so that each request fails on its own.
struct TextureReadSlot {
    AsyncFileRequest file;
    TextureUploadRequest* request = nullptr;  // the run's first request
    TextureUploadRequest* last = nullptr;
    int32_t count = 0;
    uint8_t oneByOne = 0;  // the file request reads the first request only
};

class TextureUploadQueue {
public:
    TextureUploadQueue();
    ~TextureUploadQueue();
    TextureUploadQueue(const TextureUploadQueue&) = delete;
    TextureUploadQueue& operator=(const TextureUploadQueue&) = delete;

    // A request from the pool, or a new one, with every field cleared but its
    // generation (1 for a new request).
    TextureUploadRequest* acquireRequest();
    // Appends the request to the incoming list; its fence is {request, its
    // current generation}.
    UploadFence enqueue(TextureUploadRequest* request);
    // The request has been retired since the fence was taken. A null request
    // has nothing to wait for: passed.
    bool isFencePassed(const UploadFence& fence) const;

    // The consumer's side (main thread): the requests enqueued so far, oldest
    // first, each leading to the next by followingRequest; null when none.
    TextureUploadRequest* takeIncoming();
    static TextureUploadRequest* followingRequest(const TextureUploadRequest* request);
    // The request's upload is done (or abandoned): its fences pass and it goes
    // back to the pool.
    void retireRequest(TextureUploadRequest* request);
    // Requests enqueued since the consumer last reset the count.
    int32_t enqueuedCount() const { return enqueued_.load(std::memory_order_acquire); }

    // One step on the main thread: finished reads are prepared, ready requests
    // uploaded to the device until `timeSliceMs` is spent or the awaited
    // texture is done, the ring resized when the queue has drained, and new
    // reads issued. The read pass and the ring bookkeeping run every step.
    void process(GraphicsDevice* device, int32_t timeSliceMs, int32_t bufferSizeMB, TextureId awaitedTextureId);
    // With requests enqueued, waits for the read of the slot processed next.
    void waitForCurrentRead();

    int32_t acceptedCount() const { return accepted_; }
    int32_t completedCount() const { return completed_; }
    int32_t ringSize() const { return ringSize_; }
    int32_t requiredSize() const { return requiredSize_; }
    int32_t peakRingSize() const { return peakRingSize_; }
    const UploadRingBuffer* ring() const { return ring_; }
    // For tests and diagnostics.
    TextureReadSlot& readSlot(int32_t index) { return slots_[index % kTextureReadSlotCount]; }
    // Bytes a request takes in the ring: its read data and, converting, its two sets.
    static int64_t ringBytesFor(const TextureUploadRequest& request);

    // The limits last passed to a device, -1 before the first.
    int32_t appliedTimeSlice() const { return appliedTimeSlice_; }
    int32_t appliedBufferSize() const { return appliedBufferSize_; }
    void recordAppliedLimits(int32_t timeSlice, int32_t bufferSize) {
        appliedTimeSlice_ = timeSlice;
        appliedBufferSize_ = bufferSize;
    }

private:
    TextureUploadRequest* nextIncoming();
    void processReadSlots();
    void issueReads();
    // Joins the request to the slot's run when their data lie one behind the
    // other in the file and the ring; the ring block is taken here.
    uint8_t* joinRun(TextureReadSlot& slot, const TextureUploadRequest& request, int64_t bytes, int64_t readBytes);
    // Reads the slot's first request alone.
    void readFirstOfRun(TextureReadSlot& slot);
    // The request waiting to be read next, with every request enqueued so far taken in.
    const TextureUploadRequest* peekNextRead();
    void resizeRingIfIdle(int32_t bufferSizeMB);
    void pushReady(TextureUploadRequest* request);
    TextureUploadRequest* popReady();
    void upload(GraphicsDevice* device, TextureUploadRequest& request);
    // Back to the pool, its fence passed and its ring bytes given back.
    void finish(TextureUploadRequest* request);
    void freeRing();

    LockFreeStack pool_;
    // Pushed by the producers; the consumer takes the whole list and reverses it.
    LockFreeStack incoming_;
    std::atomic<int32_t> enqueued_{0};
    int32_t appliedTimeSlice_ = -1;
    int32_t appliedBufferSize_ = -1;
    // Main thread only from here on.
    int32_t accepted_ = 0;
    int32_t completed_ = 0;
    int32_t ringSize_ = 0;
    int32_t requiredSize_ = 0;
    int32_t peakRingSize_ = 0;
    int32_t nextSlot_ = 0;
    int32_t processIndex_ = 0;
    // Taken from the incoming list, oldest first, not yet given a slot.
    TextureUploadRequest* backlog_ = nullptr;
    // Read (or failed) and prepared, in slot order, which is ring order.
    TextureUploadRequest* readyHead_ = nullptr;
    TextureUploadRequest* readyTail_ = nullptr;
    TextureUploadRequest* pendingRequest_ = nullptr;
    UploadRingBuffer* ring_ = nullptr;
    TextureReadSlot slots_[kTextureReadSlotCount];
};

// The process-wide queue: null before createTextureUploadQueue and after
// destroyTextureUploadQueue (main thread, while no loader enqueues). Creating
// also installs the queue's answers for the loading code and the device's
// upload step; destroying removes them.
TextureUploadQueue* getTextureUploadQueue();
void createTextureUploadQueue();
void destroyTextureUploadQueue();

// The queued upload of a flat texture (its own fence); {null, 0} for null and
// for every other object.
UploadFence getTextureUploadFence(const ReflectedObject* texture);

// Passes the current quality level's upload time slice and upload buffer size
// (megabytes) to the calling thread's graphics device. Nothing without a
// quality-level manager or a device; a null queue is reported.
void applyAsyncUploadSettings(TextureUploadQueue* queue);

}  // namespace engine
