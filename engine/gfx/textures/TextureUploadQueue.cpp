/*
 * Streams texture pixels from files to the device in bounded steps. Requests enter through a
 * lock-free list, receive a block of one ring buffer, are read by a small circle of file slots,
 * pass through a decode or conversion job when needed, and are uploaded from a ready list. Order
 * is kept from end to end, because the ring can only give back its oldest bytes. A request's
 * generation number tells fence holders when it is finished, after which the request is pooled for
 * reuse. The lower part connects the queue to the loading code and the device through installed
 * interfaces.
 */
#include "gfx/textures/TextureUploadQueue.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/settings/QualitySettings.h"
#include "core/text/Format.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/services/HighResolutionClock.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/TextureUploadDriver.h"
#include "gfx/textures/CubemapTexture.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureBase.h"
#include "gfx/textures/TextureUpload.h"
#include "gfx/textures/images/CrunchedTextures.h"
#include "gfx/textures/images/ImageBlit.h"
#include "gfx/textures/images/LevelExtraction.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/TextureSizes.h"
#include "loading/PendingUploadQueries.h"

namespace engine {

namespace {

TextureUploadQueue* gQueue = nullptr;

constexpr uint32_t kRingAlignment = 16;
// No request may ask for more: the ring's offsets are 32-bit.
constexpr int64_t kLargestRequest = int64_t{1} << 30;

uint32_t roundUpToPowerOfTwo(uint32_t value) {
    // The second condition stops the shift at the top bit; without it a larger value would shift
    // the capacity to 0 and loop for ever. 3 gives 4, and 4 stays 4.
    uint32_t capacity = 1;
    while (capacity < value && capacity < (1u << 31)) capacity <<= 1;
    return capacity;
}

int64_t setBytes(const TextureLevelsView& set) {
    // One pixel of tail is reserved for uncompressed sets, the same padding the pixel stores keep.
    const int64_t tail = isCompressedTextureFormat(set.format) ? 0 : bytesPerPixel(set.format);
    return int64_t{set.imageCount} * set.imageStride + tail;
}

bool isPowerOfTwo(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

// 4097 becomes 4100, and a multiple of 4 is unchanged.
int64_t roundUpTo4(int64_t value) { return (value + 3) & ~int64_t{3}; }

int32_t requestKind(const TextureUploadRequest& request) { return uploadFlagsValue(request.flags, kUploadDimension); }
int32_t requestMips(const TextureUploadRequest& request) {
    // A count of 0 in the packed flags is read as one level.
    return std::max(1, uploadFlagsValue(request.flags, kUploadMipCount));
}

// Replaces the request's crunched data by decoded levels and rewrites its format and strides to
// describe them. The ring block still holds the crunched bytes, and its size must later be taken
// from ringBytes, since the strides no longer match it.
void decodeCrunchedJob(void* data) {
    TextureUploadRequest& request = *static_cast<TextureUploadRequest*>(data);
    const bool flat = requestKind(request) == kTextureDimension2D;
    const int32_t images = flat ? std::max(1, request.imageCount) : 6;
    uint32_t size = static_cast<uint32_t>(int64_t{request.imageCount} * request.imageStride);
    int32_t format = request.format;
    uint8_t* decoded = decodeCrunchedTexture(request.data, &size, &format, requestMips(request), request.width,
                                             request.height, images, kMemTexture);
    // A failed decode was reported; the upload paths decode the crunched data themselves.
    if (decoded == nullptr) return;
    request.decodedData = decoded;
    request.format = format;
    if (flat) {
        // Flat textures keep a stride per image. For a cube the stride covers all six faces and
        // faceStride one of them, which is how upload() checks and passes them.
        request.imageStride = static_cast<int32_t>(size / static_cast<uint32_t>(images));
    } else {
        request.imageStride = static_cast<int32_t>(size);
        request.faceStride = static_cast<int32_t>(size / 6);
    }
}

// Level l of image i of `set`, as an image the blits write into.
ImageRef levelOf(const TextureLevelsView& set, int32_t image, int32_t level) {
    const int32_t width = std::max(1, set.width >> level);
    const int32_t height = std::max(1, set.height >> level);
    // The cast is valid for the request's sets, whose pixels lie in the writable ring block
    // reserved for them.
    uint8_t* pixels = const_cast<uint8_t*>(set.pixels) + int64_t{image} * set.imageStride +
                      mipChainSize(set.width, set.height, set.format, level);
    return ImageRef(width, height, width * bytesPerPixel(set.format), set.format, pixels);
}

// A level that could not be made from the read data: zeros, not whatever the
// ring buffer held.
void zeroLevel(const ImageRef& level, int32_t format) {
    std::memset(level.pixels, 0, static_cast<size_t>(mipLevelSize(level.width, level.height, format)));
}

// A level of the secondary set from the read data: block data is copied from the
// first level that fits, row of blocks by row of blocks, zero padded; other
// data is extracted unscaled.
void copyLevelIntoView(const TextureLevelsView& source, const TextureLevelsView& destination, int32_t image,
                       int32_t level) {
    const ImageRef target = levelOf(destination, image, level);
    if (!isCompressedTextureFormat(destination.format)) {
        if (!extractTextureLevel(source, target, 0, true, image)) zeroLevel(target, destination.format);
        return;
    }
    if (source.pixels == nullptr || source.format != destination.format) {
        // Blocks of another format (a crunched stream that did not decode, or
        // decoded to another format than its set's) are not copied.
        zeroLevel(target, destination.format);
        return;
    }
    // The number of source levels to skip is capped at the last one the source has, so the copy
    // never starts behind its chain.
    int32_t fit = mipsToSkipForFit(source.width, source.height, target.width, target.height);
    fit = std::min(fit, std::max(0, source.mipCount - 1));
    const uint8_t* from = source.pixels + int64_t{image} * source.imageStride +
                          mipChainSize(source.width, source.height, source.format, fit);
    copyBlockImageRows(destination.format, from, std::max(1, source.width >> fit), std::max(1, source.height >> fit),
                       target.pixels, target.width, target.height, true);
}

// Fills the request's primary and secondary sets, which lie behind the read data in the same ring
// block, from that data. Levels that cannot be made are zeroed, so old ring contents do not reach
// the device.
void convertJob(void* data) {
    TextureUploadRequest& request = *static_cast<TextureUploadRequest*>(data);
    TextureLevelsView source;
    source.pixels = static_cast<const uint8_t*>(request.data);
    source.imageStride = request.imageStride;
    source.width = request.width;
    source.height = request.height;
    source.imageCount = request.imageCount;
    source.format = request.format;
    source.mipCount = requestMips(request);
    // A crunched stream is converted from its decoded levels; one that does
    // not decode (reported) leaves the sets' block levels zero.
    DecodedTextureLevels decoded;
    if (isCrunchedFormat(source.format)) {
        if (decodeCrunchedImageData(decoded, source)) {
            // The view points into `decoded`, which is declared outside this branch so that it
            // lives until the loops below are done.
            source = decoded.view;
        } else {
            source.pixels = nullptr;
        }
    }
    // Padded usage uploads only the secondary set, so filling the primary one would be wasted
    // work. upload() makes the same choice and the two must agree.
    const bool secondaryOnly = uploadFlagsValue(request.flags, kUploadUsage) == kUsageModePadded;
    for (int32_t image = 0; image < request.imageCount; ++image) {
        for (int32_t level = 0; level < request.primarySet.mipCount; ++level) {
            if (secondaryOnly) continue;
            const ImageRef target = levelOf(request.primarySet, image, level);
            if (!extractTextureLevel(source, target, 2, true, image)) zeroLevel(target, request.primarySet.format);
        }
        for (int32_t level = 0; level < request.secondarySet.mipCount; ++level)
            copyLevelIntoView(source, request.secondarySet, image, level);
    }
}

bool needsJob(const TextureUploadRequest& request) {
    return isCrunchedFormat(request.format) || (request.flags & kUploadConvert) != 0;
}

// The request a list node is, and the node a request is.
TextureUploadRequest* requestOf(void* node) {
    // The cast goes through the link base because the lists store the address of that base;
    // casting the raw pointer straight to a request would be wrong if the base is not at its
    // start.
    return node != nullptr ? static_cast<TextureUploadRequest*>(static_cast<TextureUploadLink*>(node)) : nullptr;
}
void* nodeOf(TextureUploadRequest* request) { return static_cast<TextureUploadLink*>(request); }

}  // namespace

// A size of 0 is raised to 1, and the capacity becomes a power of two: 3 MB asked for gives a ring
// of 4 MB.
UploadRingBuffer::UploadRingBuffer(uint32_t size) : capacity_(roundUpToPowerOfTwo(std::max(size, 1u))) {
    data_ = static_cast<uint8_t*>(
        memAllocate(capacity_, kRingAlignment, kMemDeviceObjects, 0, __FILE__, __LINE__));
}

UploadRingBuffer::~UploadRingBuffer() { memFree(data_, kMemDeviceObjects); }

// Reserves n contiguous bytes, or returns null and changes nothing. A block is never split: when
// the room up to the end is too small, it goes to the start and the unused end is skipped. With
// capacity 64 and both positions at 40, a request for 48 finds 24 bytes to the end, so it starts
// at 0, wrapEnd_ becomes 40 and the write position 48.
uint8_t* UploadRingBuffer::allocate(uint32_t n) {
    const uint32_t read = readPos_.load(std::memory_order_acquire);
    const uint32_t write = writePos_.load(std::memory_order_acquire);
    uint32_t space = 0;
    uint32_t start = write;
    // While the writer is a lap ahead, the free room lies between it and the reader, less one byte
    // that is kept free. A write position at or beyond the read position means no room until the
    // reader has wrapped too.
    if (laps_.load(std::memory_order_acquire) == 1) {
        space = write < read ? read - write - 1 : 0;
    } else if (write >= read) {
        space = capacity_ - write;
        if (space < n) {
            // An empty ring offers its full capacity from the start; otherwise only the bytes
            // before the oldest block are free.
            const uint32_t atStart = write == read ? capacity_ : read;
            if (atStart >= n) {
                space = atStart;
                start = 0;
            }
        }
    }
    if (space < n) return nullptr;
    if (start == 0 && write != 0) {
        // The old write position is kept so that release() knows where the data of the previous
        // lap ends.
        wrapEnd_.exchange(write, std::memory_order_acq_rel);
        writePos_.exchange(0, std::memory_order_acq_rel);
        laps_.fetch_add(1, std::memory_order_acq_rel);
    }
    writePos_.fetch_add(n, std::memory_order_acq_rel);
    return data_ + start;
}

// Like allocate(), but never wraps to the start: a joined read has a single destination, so its
// blocks must be adjacent.
uint8_t* UploadRingBuffer::allocateBehindNewest(uint32_t n) {
    const uint32_t read = readPos_.load(std::memory_order_acquire);
    const uint32_t write = writePos_.load(std::memory_order_acquire);
    uint32_t space = 0;
    if (laps_.load(std::memory_order_acquire) == 1) {
        space = write < read ? read - write - 1 : 0;
    } else if (write >= read) {
        space = capacity_ - write;
    }
    if (space < n) return nullptr;
    writePos_.fetch_add(n, std::memory_order_acq_rel);
    return data_ + write;
}

// Gives back the n oldest bytes. It takes no address, so calls must come in the order of the
// allocations and with the same sizes.
void UploadRingBuffer::release(uint32_t n) {
    const uint32_t read = readPos_.load(std::memory_order_acquire);
    const uint32_t write = writePos_.load(std::memory_order_acquire);
    uint32_t readable = 0;
    bool wrapped = false;
    if (laps_.load(std::memory_order_acquire) == 1) {
        const uint32_t end = wrapEnd_.load(std::memory_order_acquire);
        readable = end > read ? end - read : 0;
        // The previous lap is used up, so the oldest data now starts at 0. With the reader and
        // wrapEnd_ at 40 and the writer at 48, releasing 48 moves the reader to 0, ends the lap
        // and leaves it at 48.
        if (readable == 0 && write != 0) {
            wrapped = true;
            readable = write;
        }
    } else {
        readable = write > read ? write - read : 0;
    }
    // Releasing more than is held is cut down, so the reader does not pass the written data.
    const uint32_t amount = std::min(n, readable);
    if (wrapped && read != 0) {
        readPos_.exchange(0, std::memory_order_acq_rel);
        laps_.fetch_sub(1, std::memory_order_acq_rel);
    }
    readPos_.fetch_add(amount, std::memory_order_acq_rel);
}

TextureUploadQueue::TextureUploadQueue() = default;

// Waits for reads and jobs before freeing, since both use ring memory and request fields. The ring
// goes next, then the requests of the slots, the ready list, the backlog, the pending place, the
// incoming list and the pool.
TextureUploadQueue::~TextureUploadQueue() {
    // Reads in flight write into the ring: let them land first.
    for (TextureReadSlot& slot : slots_) {
        slot.file.waitForCompletion();
        if (slot.request != nullptr) waitForJobAndClear(slot.request->jobFence);
    }
    for (TextureUploadRequest* request = readyHead_; request != nullptr;) {
        TextureUploadRequest* following = followingRequest(request);
        waitForJobAndClear(request->jobFence);
        request = following;
    }
    freeRing();
    // Requests are reachable from the pool only once retired; free every list's.
    auto freeChain = [](TextureUploadRequest* request) {
        while (request != nullptr) {
            TextureUploadRequest* following = followingRequest(request);
            if (request->decodedData != nullptr) memFree(request->decodedData, kMemTexture);
            request->~TextureUploadRequest();
            memFree(request, kMemDeviceObjects);
            request = following;
        }
    };
    for (TextureReadSlot& slot : slots_)
        freeChain(slot.request);  // a run ends in a null link
    freeChain(readyHead_);
    freeChain(backlog_);
    // The held-back request is not part of a chain; its link is cleared so that the walk frees
    // just this one.
    if (pendingRequest_ != nullptr) setNext(nodeOf(pendingRequest_), nullptr);
    freeChain(pendingRequest_);
    freeChain(takeIncoming());
    freeChain(requestOf(pool_.popAll()));
}

TextureUploadRequest* TextureUploadQueue::acquireRequest() {
    TextureUploadRequest* request = requestOf(pool_.pop());
    if (request == nullptr) {
        void* memory = memAllocate(sizeof(TextureUploadRequest), alignof(TextureUploadRequest), kMemDeviceObjects, 0,
                                   __FILE__, __LINE__);
        request = new (memory) TextureUploadRequest();
    } else {
        // Only the field part is reset. The generation must survive reuse, because old fences
        // still compare against it.
        static_cast<TextureUploadFields&>(*request) = TextureUploadFields();
    }
    int32_t unset = 0;
    // A new request starts at generation 1, while a reused one keeps its higher number. A fence
    // taken at 1 stays passed after the request was retired to 2 and handed out again.
    request->generation.compare_exchange_strong(unset, 1, std::memory_order_acq_rel);
    return request;
}

UploadFence TextureUploadQueue::enqueue(TextureUploadRequest* request) {
    // The generation is read before the push: afterwards the request may already be processed and
    // retired, and the fence would then carry the number of its next use.
    const UploadFence fence{request, request->generation.load(std::memory_order_acquire)};
    incoming_.push(nodeOf(request));
    enqueued_.fetch_add(1, std::memory_order_acq_rel);
    return fence;
}

bool TextureUploadQueue::isFencePassed(const UploadFence& fence) const {
    // An empty fence counts as passed. For others a changed generation is enough, and reading it
    // is possible because retired requests stay allocated in the pool until the queue is
    // destroyed.
    if (fence.request == nullptr) return true;
    return fence.request->generation.load(std::memory_order_acquire) != fence.generation;
}

TextureUploadRequest* TextureUploadQueue::takeIncoming() {
    // The list comes newest first: reverse it.
    void* node = incoming_.popAll();
    void* oldest = nullptr;
    while (node != nullptr) {
        // The next node is fetched before the link is turned round. A list C, B, A comes out as A,
        // B, C.
        void* following = getNext(node);
        setNext(node, oldest);
        oldest = node;
        node = following;
    }
    return requestOf(oldest);
}

TextureUploadRequest* TextureUploadQueue::followingRequest(const TextureUploadRequest* request) {
    return request != nullptr ? requestOf(getNext(static_cast<const TextureUploadLink*>(request))) : nullptr;
}

void TextureUploadQueue::retireRequest(TextureUploadRequest* request) {
    if (request == nullptr) return;
    // Raised before the push. In the opposite order a new user could take the request from the
    // pool, build a fence on the old number and see it pass at once.
    request->generation.fetch_add(1, std::memory_order_acq_rel);
    pool_.push(nodeOf(request));
}

// The block holds the read data followed by both converted sets when a conversion is due.
// issueReads lays out the pointers in the same order, so the two must change together. The sum is
// 64-bit so that the caller can reject sizes the ring cannot hold.
int64_t TextureUploadQueue::ringBytesFor(const TextureUploadRequest& request) {
    int64_t bytes = int64_t{request.imageCount} * request.imageStride;
    if ((request.flags & kUploadConvert) != 0) bytes += setBytes(request.primarySet) + setBytes(request.secondarySet);
    return roundUpTo4(bytes);
}

TextureUploadRequest* TextureUploadQueue::nextIncoming() {
    // New arrivals are taken only when the backlog is used up; taking them earlier would lose or
    // reorder the rest of it.
    if (backlog_ == nullptr) backlog_ = takeIncoming();
    TextureUploadRequest* request = backlog_;
    if (request != nullptr) {
        backlog_ = followingRequest(request);
        setNext(nodeOf(request), nullptr);
    }
    return request;
}

void TextureUploadQueue::pushReady(TextureUploadRequest* request) {
    setNext(nodeOf(request), nullptr);
    if (readyTail_ != nullptr) {
        setNext(nodeOf(readyTail_), nodeOf(request));
    } else {
        readyHead_ = request;
    }
    readyTail_ = request;
}

TextureUploadRequest* TextureUploadQueue::popReady() {
    TextureUploadRequest* request = readyHead_;
    if (request == nullptr) return nullptr;
    readyHead_ = followingRequest(request);
    // The tail must be cleared with the last element, or pushReady would append to a request that
    // has already left the list.
    if (readyHead_ == nullptr) readyTail_ = nullptr;
    setNext(nodeOf(request), nullptr);
    return request;
}

// Ends a request's life in the queue: decoded pixels and ring bytes are given back, the completed
// count rises and the request is retired. It must be the last use of the request, and requests
// holding ring bytes must arrive oldest first.
void TextureUploadQueue::finish(TextureUploadRequest* request) {
    if (request->decodedData != nullptr) {
        memFree(request->decodedData, kMemTexture);
        request->decodedData = nullptr;
    }
    // A request rejected before its read has no ring bytes and releases nothing.
    if (ring_ != nullptr && request->ringBytes > 0) ring_->release(static_cast<uint32_t>(request->ringBytes));
    request->ringBytes = 0;
    ++completed_;
    retireRequest(request);
}

void TextureUploadQueue::freeRing() {
    if (ring_ == nullptr) return;
    ring_->~UploadRingBuffer();
    memFree(ring_, kMemDeviceObjects);
    ring_ = nullptr;
}

void TextureUploadQueue::waitForCurrentRead() {
    if (enqueuedCount() == 0) return;
    slots_[processIndex_].file.waitForCompletion();
}

// Reads the first remaining request of a run on its own, into the part of the joined block it was
// already given. The path stays as set, since joined requests share one file.
void TextureUploadQueue::readFirstOfRun(TextureReadSlot& slot) {
    const TextureUploadRequest& first = *slot.request;
    slot.file.destination = first.data;
    slot.file.size = first.imageCount * first.imageStride;
    slot.file.offset = static_cast<uint32_t>(first.fileOffset);
    queueAsyncFileRequest(&slot.file);
}

// Moves finished reads to the ready list, oldest slot first. It stops at the first slot that is
// still reading or whose job is running, even if later slots are done, because uploads must
// release the ring in allocation order.
void TextureUploadQueue::processReadSlots() {
    for (int32_t visited = 0; visited < kTextureReadSlotCount; ++visited) {
        TextureReadSlot& slot = slots_[processIndex_];
        const int32_t status = slot.file.currentStatus();
        if (status == kFileRequestIdle || status == kFileRequestQueued) break;
        if (status == kFileRequestFailed && slot.count > 1 && slot.oneByOne == 0) {
            // Which of the joined requests lie past the file's end (or could
            // not be read) only their own reads tell.
            slot.oneByOne = 1;
            readFirstOfRun(slot);
            break;
        }
        TextureUploadRequest& first = *slot.request;
        // Once its job runs, the request's fields are the job's until its fence
        // passes: a decode rewrites the format that says a job is needed.
        if (status == kFileRequestDone && (first.jobStarted != 0 || needsJob(first))) {
            // Requests with a job are never joined: the run is this one request.
            if (first.jobStarted == 0) {
                const bool convert = (first.flags & kUploadConvert) != 0;
                first.jobStarted = convert ? 1 : 2;
                JobFunction job = convert ? convertJob : decodeCrunchedJob;
                // With no worker threads the job runs here. Its fence then stays empty, and the
                // test below lets the request through at once.
                if (getWorkerThreadCount() == 0) {
                    job(&first);
                } else {
                    scheduleJob(first.jobFence, job, &first);
                }
            }
            // The slot is left as it is and looked at again on the next call; jobStarted keeps the
            // job from being started twice.
            if (first.jobFence.group != nullptr && !isJobComplete(first.jobFence)) break;
        }
        // After a failed joined read only the first request has an answer. A run of three then
        // takes three single reads, each passing one request on.
        const int32_t served = slot.oneByOne != 0 ? 1 : slot.count;
        for (int32_t i = 0; i < served; ++i) {
            TextureUploadRequest* request = slot.request;
            // The next link is taken now because pushReady clears it.
            slot.request = followingRequest(request);
            if (status == kFileRequestFailed) {
                // Its ring bytes go back in order, when it leaves `ready`: giving
                // them back now would free the block of an older request.
                request->readFailed = 1;
                logMessagef("The pixels of the texture '%s' could not be read from '%s'", request->name.c_str(),
                            request->filePath.c_str());
            }
            pushReady(request);
        }
        slot.count -= served;
        // The rest of the run needs another read in this same slot, so later slots have to wait.
        if (slot.count > 0) {
            readFirstOfRun(slot);
            break;
        }
        slot.request = nullptr;
        slot.last = nullptr;
        slot.oneByOne = 0;
        // Set to idle last, after the run's fields are cleared, since issueReads takes idle to
        // mean that the slot may be filled.
        slot.file.status.store(kFileRequestIdle, std::memory_order_release);
        processIndex_ = (processIndex_ + 1) % kTextureReadSlotCount;
    }
}

void TextureUploadQueue::upload(GraphicsDevice* device, TextureUploadRequest& request) {
    const uint32_t flags = request.flags;
    const int32_t kind = uploadFlagsValue(flags, kUploadDimension);
    const int32_t usage = uploadFlagsValue(flags, kUploadUsage);
    const int32_t color = uploadFlagsValue(flags, kUploadColor);
    const int32_t mips = requestMips(request);
    SamplerSettings sampler;
    sampler.filterMode = uploadFlagsValue(flags, kUploadFilter);
    sampler.anisoLevel = uploadFlagsValue(flags, kUploadAniso);
    sampler.mipBias = request.mipBias;
    sampler.wrapMode = uploadFlagsValue(flags, kUploadWrap);
    // Applied after all sampler fields are filled in, so that the restriction sees the final
    // filter settings.
    restrictSamplerForFloatFormat(sampler, request.format);

    if (kind == kTextureDimensionCube) {
        // Six faces of faceStride bytes must lie in the data, or the upload would read past it.
        const int64_t bytes = int64_t{request.imageCount} * request.imageStride;
        if (request.faceStride <= 0 || int64_t{request.faceStride} * 6 > bytes) {
            reportError(formatString("The queued cube map '%s' holds %lld bytes, not six faces of %d bytes",
                                     request.name.c_str(), static_cast<long long>(bytes), request.faceStride)
                            .c_str(),
                        0, __FILE__, __LINE__, kReportError, 0);
            return;
        }
        // Decoded levels take precedence over the ring data, which is still crunched in that case.
        // The strides checked above were rewritten by the decode and describe the decoded bytes.
        const void* data = request.decodedData != nullptr ? request.decodedData : request.data;
        if (!uploadCubemapData(request.textureId, data, static_cast<int32_t>(bytes), request.faceStride,
                               request.width, request.height, mips, request.format, request.uploadFlags, color,
                               device)) {
            reportError(formatString("The queued cube map '%s' could not be uploaded", request.name.c_str()).c_str(),
                        0, __FILE__, __LINE__, kReportError, 0);
        }
        applySamplerSettingsToDevice(sampler, device, request.textureId, kTextureDimensionCube, mips > 1, color != 0,
                                     usage, false);
        return;
    }
    if (kind != kTextureDimension2D) {
        reportError(formatString("The queued texture '%s' has the kind %d, which the upload queue cannot upload",
                                 request.name.c_str(), kind)
                        .c_str(),
                    0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    bool succeeded = true;
    // Sends one texture with its sampler settings. The sides, format and byte count come from a
    // converted set when one is given, otherwise from the request. The byte count is a single
    // image's stride, so one image is uploaded per call.
    auto send = [&](TextureId id, const void* data, const TextureLevelsView* set, bool npot) {
        const int32_t width = set != nullptr ? set->width : request.width;
        const int32_t height = set != nullptr ? set->height : request.height;
        const uint32_t size = static_cast<uint32_t>(set != nullptr ? set->imageStride : request.imageStride);
        const int32_t format = set != nullptr ? set->format : request.format;
        const TextureUploadParams params(id, data, size, width, height, mips, format, request.uploadFlags, usage,
                                         color, getGlobalMipLimit(), device);
        // The upload stands first in the condition, so a failure of the first texture does not
        // skip the second.
        succeeded = uploadTexture2D(params) && succeeded;
        applySamplerSettingsToDevice(sampler, device, id, kTextureDimension2D, mips > 1, color != 0, usage, npot);
    };
    if ((flags & kUploadConvert) == 0) {
        const void* data = request.decodedData != nullptr ? request.decodedData : request.data;
        const bool npot = !isPowerOfTwo(request.width) || !isPowerOfTwo(request.height);
        send(request.textureId, data, nullptr, npot);
        // Without conversion both textures receive the same pixels.
        if ((flags & kUploadSecondTexture) != 0) send(request.secondTextureId, data, nullptr, npot);
    } else if (usage == kUsageModePadded) {
        send(request.textureId, request.secondarySet.pixels, &request.secondarySet, false);
    } else {
        send(request.textureId, request.primarySet.pixels, &request.primarySet, false);
        if ((flags & kUploadSecondTexture) != 0)
            send(request.secondTextureId, request.secondarySet.pixels, &request.secondarySet, false);
    }
    if (!succeeded) {
        reportError(formatString("The queued texture '%s' could not be uploaded", request.name.c_str()).c_str(), 0,
                    __FILE__, __LINE__, kReportError, 0);
    }
}

// One step of the queue: collect finished reads, upload ready requests within the time slice, then
// adjust the ring and start new reads. Reads come last so that they can use the space the uploads
// have just released.
void TextureUploadQueue::process(GraphicsDevice* device, int32_t timeSliceMs, int32_t bufferSizeMB,
                                 TextureId awaitedTextureId) {
    const int64_t start = getHighResolutionTicks();
    // Milliseconds to nanoseconds: 2 becomes 2,000,000. A slice of 0 or less uploads nothing,
    // though reads are still collected and issued.
    const int64_t slice = int64_t{std::max(timeSliceMs, 0)} * 1000000;
    processReadSlots();
    // The time is checked between requests only, so a single large upload can run past the slice.
    while (ticksToNanoseconds(getHighResolutionTicks() - start) < slice) {
        TextureUploadRequest* request = popReady();
        if (request == nullptr) break;
        waitForJobAndClear(request->jobFence);
        // Copied now because finish() gives the request back to the pool, where it may be reused
        // before the comparison below.
        const TextureId id = request->textureId;
        // A request whose read failed uploads nothing, but still goes through finish() so that its
        // ring bytes return and its fence passes.
        if (request->readFailed == 0) {
            upload(device, *request);
            if (!request->name.empty() && device != nullptr) device->setTextureDebugName(id, request->name.c_str());
        }
        finish(request);
        if (id == awaitedTextureId) break;
    }
    resizeRingIfIdle(bufferSizeMB);
    issueReads();
}

void TextureUploadQueue::resizeRingIfIdle(int32_t bufferSizeMB) {
    // Accepted but unfinished requests have pointers into the ring, so it can be replaced only
    // when the counts are equal.
    if (accepted_ != completed_) return;
    int32_t expected = accepted_;
    // The exchange succeeds only when nothing has been enqueued beyond what was accepted. The ring
    // is then freed and the counters start again at 0; a request arriving in between makes it
    // fail, and the ring is kept or grown instead.
    if (enqueued_.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
        freeRing();
        ringSize_ = 0;
        requiredSize_ = 0;
        accepted_ = 0;
        completed_ = 0;
        return;
    }
    // A setting below a megabyte would leave no ring to read into.
    const int64_t setting = int64_t{std::clamp(bufferSizeMB, 1, 1024)} << 20;
    requiredSize_ = static_cast<int32_t>(std::max<int64_t>(setting, requiredSize_));
    // Drained, the ring is made for the request read next at once: a ring
    // too small for it would be read into by nothing and rebuilt a step later.
    if (const TextureUploadRequest* next = peekNextRead()) {
        const int64_t bytes = ringBytesFor(*next);
        if (bytes <= kLargestRequest) requiredSize_ = static_cast<int32_t>(std::max<int64_t>(bytes, requiredSize_));
    }
    // A ring that is large enough stays, so a lower setting takes effect only after the queue has
    // run empty.
    if (ringSize_ >= requiredSize_) return;
    freeRing();
    void* memory = memAllocate(sizeof(UploadRingBuffer), alignof(UploadRingBuffer), kMemDeviceObjects, 0, __FILE__,
                               __LINE__);
    ring_ = new (memory) UploadRingBuffer(static_cast<uint32_t>(requiredSize_));
    ringSize_ = static_cast<int32_t>(ring_->capacity());
    peakRingSize_ = std::max(peakRingSize_, ringSize_);
}

// Shows the request issueReads will take next without removing it; the order of the places
// searched must match the order used there.
const TextureUploadRequest* TextureUploadQueue::peekNextRead() {
    if (pendingRequest_ != nullptr) return pendingRequest_;
    if (backlog_ == nullptr) backlog_ = takeIncoming();
    return backlog_;
}

// Tries to add a request to the run being gathered, so that neighbouring data in one file is read
// at once. Returns its ring block, or null when it needs a read of its own; null leaves the ring
// unchanged.
uint8_t* TextureUploadQueue::joinRun(TextureReadSlot& slot, const TextureUploadRequest& request, int64_t bytes,
                                     int64_t readBytes) {
    const TextureUploadRequest& last = *slot.last;
    // Only data without padding behind it and without a job to run join.
    if (bytes != readBytes || needsJob(request) || needsJob(last)) return nullptr;
    // Padding behind the last block would shift the joined data, as the file has no such gap.
    if (last.ringBytes != int64_t{last.imageCount} * last.imageStride) return nullptr;
    if (int64_t{slot.file.size} + readBytes > kJoinedReadBytes) return nullptr;
    // The request must start where the run ends in the file: a run at offset 1000 with 4096 bytes
    // is continued only at 5096.
    if (int64_t{request.fileOffset} != int64_t{slot.file.offset} + slot.file.size) return nullptr;
    if (request.filePath.size() != slot.file.path.size() ||
        std::memcmp(request.filePath.c_str(), slot.file.path.c_str(), slot.file.path.size()) != 0)
        return nullptr;
    // While the run is open its blocks are the newest of the ring.
    if (ring_->data() + ring_->writePos() != static_cast<const uint8_t*>(last.data) + last.ringBytes) return nullptr;
    return ring_->allocateBehindNewest(static_cast<uint32_t>(bytes));
}

// Takes requests in order, gives each a ring block and gathers neighbours into joined reads. It
// stops at the first request that finds no free slot or no ring space and holds it back for the
// next step, so that later ones do not overtake it.
void TextureUploadQueue::issueReads() {
    if (ring_ == nullptr) return;
    TextureUploadRequest* request = pendingRequest_ != nullptr ? pendingRequest_ : nextIncoming();
    pendingRequest_ = nullptr;
    // The slot whose run is being gathered; its read goes out once nothing more joins.
    TextureReadSlot* run = nullptr;
    while (request != nullptr) {
        const int64_t bytes = ringBytesFor(*request);
        const int64_t readBytes = int64_t{request->imageCount} * request->imageStride;
        // The last two comparisons also catch set sizes or offsets that are negative.
        if (bytes > kLargestRequest || readBytes <= 0 || bytes < readBytes || request->fileOffset < 0) {
            // Nothing to read, or more than any ring holds: retired unread.
            reportError(formatString("The queued texture '%s' asks to read %lld bytes at %d of '%s', which cannot "
                                     "be uploaded",
                                     request->name.c_str(), static_cast<long long>(readBytes), request->fileOffset,
                                     request->filePath.c_str())
                            .c_str(),
                        0, __FILE__, __LINE__, kReportError, 0);
            // Counted as accepted although never read, because finish() counts it as completed and
            // the two must balance before the ring can be resized.
            ++accepted_;
            finish(request);
            request = nextIncoming();
            continue;
        }
        // A request that fills or exceeds the ring raises the size wanted; the change waits until
        // the ring has drained.
        if (bytes >= ringSize_) requiredSize_ = std::max(requiredSize_, static_cast<int32_t>(bytes));
        uint8_t* block = run != nullptr ? joinRun(*run, *request, bytes, readBytes) : nullptr;
        if (block != nullptr) {
            setNext(nodeOf(run->last), nodeOf(request));
            run->last = request;
            ++run->count;
            run->file.size += static_cast<int32_t>(readBytes);
        } else {
            // The gathered run is complete and is sent before the checks that may leave the loop.
            // Clearing `run` keeps it from being sent again at the end.
            if (run != nullptr) queueAsyncFileRequest(&run->file);
            run = nullptr;
            if (slots_[nextSlot_].file.currentStatus() != kFileRequestIdle) break;
            block = ring_->allocate(static_cast<uint32_t>(bytes));
            if (block == nullptr) break;
            run = &slots_[nextSlot_];
            run->request = request;
            run->last = request;
            run->count = 1;
            run->oneByOne = 0;
            run->file.path.assign(request->filePath.c_str(), request->filePath.size());
            run->file.destination = block;
            run->file.size = static_cast<int32_t>(readBytes);
            run->file.offset = static_cast<uint32_t>(request->fileOffset);
            run->file.kind = kFileRequestRead;
            nextSlot_ = (nextSlot_ + 1) % kTextureReadSlotCount;
        }
        request->data = block;
        // Stored because a decode job changes the strides, after which ringBytesFor() would no
        // longer give the size that must be released.
        request->ringBytes = static_cast<int32_t>(bytes);
        if ((request->flags & kUploadConvert) != 0) {
            // Read data, primary set, secondary set. With 4096 bytes read and a primary set of
            // 2048 bytes plus a 4-byte tail, the sets start at 4096 and 6148.
            request->primarySet.pixels = block + readBytes;
            request->secondarySet.pixels = block + readBytes + setBytes(request->primarySet);
        }
        ++accepted_;
        request = nextIncoming();
    }
    if (run != nullptr) queueAsyncFileRequest(&run->file);
    // Null when everything was issued, otherwise the request that has to wait. It was not counted
    // as accepted, so it is counted once when its read is issued.
    pendingRequest_ = request;
}

namespace {

// What the loading code asks of uploads still running.
class QueuePendingUploads final : public PendingUploadQueries {
public:
    PendingUpload getPendingUpload(ReflectedObject* object) override {
        const UploadFence fence = getTextureUploadFence(object);
        return {fence.request, fence.generation};
    }
    bool isOtherFence(const void* uploadRecord, int32_t fenceValue) override {
        const auto* request = static_cast<const TextureUploadRequest*>(uploadRecord);
        // A missing record or a changed generation both mean that the upload asked about is no
        // longer running.
        return request == nullptr || request->generation.load(std::memory_order_acquire) != fenceValue;
    }
    void applyUploadSettings() override { applyAsyncUploadSettings(gQueue); }
    void stepUploads() override {
        GraphicsDevice* device = getCurrentOrMainGraphicsDevice();
        if (gQueue == nullptr || device == nullptr) return;
        device->processTextureUploads();
        // Waiting after the step lets a caller that repeats it make progress: the read has landed
        // by the time the next step collects it.
        gQueue->waitForCurrentRead();
    }
};

QueuePendingUploads gPendingUploads;

void driverStep(GraphicsDevice* device, int32_t timeSliceMs, int32_t bufferSizeMB, TextureId awaited) {
    if (gQueue != nullptr) gQueue->process(device, timeSliceMs, bufferSizeMB, awaited);
}
void driverWaitForCurrentRead() {
    if (gQueue != nullptr) gQueue->waitForCurrentRead();
}
// Without a queue there is nothing left to wait for, so the fence counts as passed.
bool driverIsFencePassed(const UploadFence& fence) { return gQueue == nullptr || gQueue->isFencePassed(fence); }

constexpr TextureUploadDriver kDriver{driverStep, driverWaitForCurrentRead, driverIsFencePassed};

}  // namespace

TextureUploadQueue* getTextureUploadQueue() { return gQueue; }

void createTextureUploadQueue() {
    if (gQueue != nullptr) return;
    void* memory = memAllocate(sizeof(TextureUploadQueue), alignof(TextureUploadQueue), kMemBookkeeping, 0, __FILE__,
                               __LINE__);
    gQueue = new (memory) TextureUploadQueue();
    // The interfaces are installed after the queue exists, so calls arriving through them find it.
    // A second call returns above and installs nothing.
    installPendingUploadQueries(&gPendingUploads);
    installTextureUploadDriver(&kDriver);
}

void destroyTextureUploadQueue() {
    if (gQueue == nullptr) return;
    // Both interfaces are withdrawn before the queue is destroyed, so that no new calls come
    // through them during the teardown. The destructor is called by hand because the memory came
    // from memAllocate.
    installTextureUploadDriver(nullptr);
    installPendingUploadQueries(nullptr);
    gQueue->~TextureUploadQueue();
    memFree(gQueue, kMemBookkeeping);
    gQueue = nullptr;
}

UploadFence getTextureUploadFence(const ReflectedObject* texture) {
    // Null and objects that are not flat textures get an empty fence, which isFencePassed() treats
    // as passed.
    if (texture == nullptr || !texture->isDerivedFrom(*FlatTexture::staticDescriptor())) return {};
    return static_cast<const FlatTexture*>(texture)->getUploadFence();
}

void applyAsyncUploadSettings(TextureUploadQueue* queue) {
    if (queue == nullptr) {
        reportError("The upload settings were applied without a texture upload queue", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return;
    }
    const QualityLevelManager* quality = getQualityLevelManager();
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (quality == nullptr || device == nullptr) return;
    // The quality values are used only when the current level is one that exists; otherwise the
    // previous limits stay in force.
    if (quality->currentLevel() < 0 || quality->currentLevel() >= quality->levelCount()) return;
    const int32_t timeSlice = quality->uploadTimeSlice();
    const int32_t bufferSize = quality->uploadBufferSize();
    // The device and the queue are given the same pair of values, so the record matches what was
    // applied.
    device->setAsyncUploadLimits(timeSlice, bufferSize, 0);
    queue->recordAppliedLimits(timeSlice, bufferSize);
}

}  // namespace engine
