// The upload queue's consumer side: the ring the reads go into, the read
// slots over a fake file system, the step's uploads and ring sizing, and the
// device's wait for one texture.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/threads/JobScheduler.h"
#include "files/AsyncFileRequest.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/TextureUploadQueue.h"
#include "gfx/textures/images/CrunchFixtures.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/TextureSizes.h"
#include "support/FakeFileSystem.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

constexpr uint32_t kKB = 1024;
constexpr uint32_t kMB = 1024 * 1024;

TEST(UploadRingBufferTest, BlocksWrapToTheStartAndComeBackOldestFirst) {
    UploadRingBuffer ring(kMB - 5);  // rounded up to a power of two
    ASSERT_EQ(ring.capacity(), kMB);
    uint8_t* first = ring.allocate(700 * kKB);
    EXPECT_EQ(first, ring.data());
    ring.release(700 * kKB);
    EXPECT_EQ(ring.readPos(), 700 * kKB);

    // Empty at 700 KB: 600 KB do not fit at the end, but the whole ring is free.
    EXPECT_EQ(ring.allocate(600 * kKB), ring.data());
    EXPECT_EQ(ring.wrapEnd(), 700 * kKB);
    EXPECT_EQ(ring.writePos(), 600 * kKB);
    EXPECT_EQ(ring.laps(), 1);
    // Wrapped, the writer must stay a byte short of the reader.
    EXPECT_EQ(ring.allocate(100 * kKB), nullptr);
    EXPECT_EQ(ring.writePos(), 600 * kKB);
    EXPECT_NE(ring.allocate(100 * kKB - 1), nullptr);

    // The reader follows the writer round: nothing is left before the wrap end.
    ring.release(600 * kKB);
    EXPECT_EQ(ring.laps(), 0);
    EXPECT_EQ(ring.readPos(), 600 * kKB);
    ring.release(100 * kKB - 1);
    EXPECT_EQ(ring.readPos(), ring.writePos());
    // Release never passes the writer.
    ring.release(kMB);
    EXPECT_EQ(ring.readPos(), ring.writePos());
}

// A block behind the newest never wraps: the run it extends must stay one range.
TEST(UploadRingBufferTest, ABlockBehindTheNewestStaysBeforeTheEndAndTheReader) {
    UploadRingBuffer ring(kMB);
    uint8_t* first = ring.allocate(700 * kKB);
    EXPECT_EQ(ring.allocateBehindNewest(300 * kKB), first + 700 * kKB);
    EXPECT_EQ(ring.allocateBehindNewest(24 * kKB + 1), nullptr);
    EXPECT_EQ(ring.writePos(), kMB - 24 * kKB);
    ring.release(700 * kKB);
    // Wrapped, the writer stays a byte short of the reader.
    EXPECT_EQ(ring.allocate(200 * kKB), ring.data());
    EXPECT_EQ(ring.allocateBehindNewest(500 * kKB), nullptr);
    EXPECT_EQ(ring.allocateBehindNewest(500 * kKB - 1), ring.data() + 200 * kKB);
}

class UploadQueueReadTest : public TextureFixture {
protected:
    void SetUp() override {
        TextureFixture::SetUp();
        ASSERT_TRUE(startFileRequestThread());
        queue = getTextureUploadQueue();
        ASSERT_NE(queue, nullptr);
    }
    void TearDown() override {
        stopFileRequestThread();
        TextureFixture::TearDown();
    }

    // An RGBA32 flat texture of one level whose pixels lie in `path` at `offset`.
    UploadFence enqueue(TextureId id, const char* path, int32_t offset, int32_t width, int32_t height,
                        uint32_t extraFlags = 0, int32_t format = kTexFormatRGBA32) {
        TextureUploadRequest* request = queue->acquireRequest();
        request->textureId = id;
        request->filePath = path;
        request->name = path;
        request->fileOffset = offset;
        request->width = width;
        request->height = height;
        request->format = format;
        request->imageCount = 1;
        request->imageStride = width * height * bytesPerPixel(format);
        request->uploadFlags = 1;
        request->flags = uploadFlagsBits(kUploadMipCount, 1) | uploadFlagsBits(kUploadDimension, 2) |
                         uploadFlagsBits(kUploadFilter, 1) | extraFlags;
        return queue->enqueue(request);
    }

    // A flat crunched texture of `mips` levels, the whole of `path`.
    TextureUploadRequest* crunchedRequest(TextureId id, const char* path, const std::vector<uint8_t>& stream,
                                          int32_t width, int32_t height, int32_t format, int32_t mips) {
        files.addFile(path, stream);
        TextureUploadRequest* request = queue->acquireRequest();
        request->textureId = id;
        request->filePath = path;
        request->width = width;
        request->height = height;
        request->format = format;
        request->imageCount = 1;
        request->imageStride = static_cast<int32_t>(stream.size());
        request->flags = uploadFlagsBits(kUploadMipCount, mips) | uploadFlagsBits(kUploadDimension, 2);
        return request;
    }

    // Steps (waiting for the read in between) until every fence has passed.
    void drain(const std::vector<UploadFence>& fences, int32_t bufferSizeMB = 1) {
        for (int32_t step = 0; step < 1000; ++step) {
            bool passed = true;
            for (const UploadFence& fence : fences)
                passed = passed && queue->isFencePassed(fence);
            if (passed) return;
            queue->process(device.get(), 1000, bufferSizeMB, 0);
            queue->waitForCurrentRead();
        }
        FAIL() << "the queue did not drain";
    }

    static bool holdsPattern(const RecordedTextureCall& call, uint32_t offset) {
        for (size_t i = 0; i < call.bytes.size(); ++i)
            if (call.bytes[i] != FakeFileSystem::patternByte(offset + i)) return false;
        return true;
    }

    FakeFileSystem files;
    TextureUploadQueue* queue = nullptr;
};

TEST_F(UploadQueueReadTest, ReadPixelsReachTheDeviceAndAnIdleQueueFreesItsRing) {
    files.addPatternFile("a.res", 8 * kMB);
    const std::vector<UploadFence> fences = {enqueue(11, "a.res", 64, 64, 64), enqueue(12, "a.res", 4096, 32, 16)};
    drain(fences);
    const auto uploads = device->callsNamed("uploadTexture");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].texture, 11);
    EXPECT_EQ(uploads[0].bytes.size(), 64u * 64 * 4);
    EXPECT_TRUE(holdsPattern(uploads[0], 64));
    EXPECT_EQ(uploads[1].texture, 12);
    EXPECT_EQ(uploads[1].arguments[2], 32);
    EXPECT_TRUE(holdsPattern(uploads[1], 4096));
    EXPECT_EQ(queue->peakRingSize(), static_cast<int32_t>(kMB));

    queue->process(device.get(), 1000, 1, 0);
    EXPECT_EQ(queue->ring(), nullptr);
    EXPECT_EQ(queue->ringSize(), 0);
    EXPECT_EQ(queue->enqueuedCount(), 0);
    EXPECT_EQ(queue->completedCount(), 0);
}

// A failed read gives its ring bytes back only in its turn: the request before
// it still waits to be uploaded from the oldest block, which a later read must
// not be given.
TEST_F(UploadQueueReadTest, AFailedReadBetweenTwoGoodOnesLosesNoOneElsesPixels) {
    files.addPatternFile("a.res", 2 * kMB);
    ReportCapture capture;
    const int32_t side = 320;  // 400 KB of RGBA32: two fit into a 1 MB ring, not three
    const std::vector<UploadFence> fences = {enqueue(1, "a.res", 0, side, side),
                                             enqueue(2, "missing.res", 0, side, side),
                                             enqueue(3, "a.res", 1, side, side)};
    // Slices of 0: reads are issued and collected, nothing is uploaded.
    queue->process(device.get(), 0, 1, 0);
    queue->waitForCurrentRead();
    queue->readSlot(1).file.waitForCompletion();
    queue->process(device.get(), 0, 1, 0);
    // Had the failed read freed the first block, the third would now be read over it.
    queue->readSlot(2).file.waitForCompletion();
    EXPECT_TRUE(device->callsNamed("uploadTexture").empty());
    drain(fences);

    const auto uploads = device->callsNamed("uploadTexture");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].texture, 1);
    EXPECT_TRUE(holdsPattern(uploads[0], 0));
    EXPECT_EQ(uploads[1].texture, 3);
    EXPECT_TRUE(holdsPattern(uploads[1], 1));
    EXPECT_TRUE(capture.contains("missing.res"));
    for (const UploadFence& fence : fences)
        EXPECT_TRUE(queue->isFencePassed(fence));
}

TEST_F(UploadQueueReadTest, ARequestLargerThanTheRingWaitsForTheDrainThenGetsALargerRing) {
    files.addPatternFile("a.res", 8 * kMB);
    const UploadFence small = enqueue(1, "a.res", 0, 16, 16);
    const UploadFence large = enqueue(2, "a.res", 0, 1280, 1024);  // 5 MB
    queue->process(device.get(), 1000, 4, 0);
    EXPECT_EQ(queue->ringSize(), static_cast<int32_t>(4 * kMB));
    EXPECT_EQ(queue->acceptedCount(), 1);
    EXPECT_EQ(queue->requiredSize(), static_cast<int32_t>(5 * kMB));
    queue->waitForCurrentRead();
    // The small one drains; the ring is rebuilt at the next power of two.
    queue->process(device.get(), 1000, 4, 0);
    EXPECT_TRUE(queue->isFencePassed(small));
    EXPECT_EQ(queue->ringSize(), static_cast<int32_t>(8 * kMB));
    EXPECT_EQ(queue->peakRingSize(), static_cast<int32_t>(8 * kMB));
    drain({large}, 4);
    const auto uploads = device->callsNamed("uploadTexture");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[1].bytes.size(), 5u * kMB);
    EXPECT_TRUE(holdsPattern(uploads[1], 0));
}

// Drained, the queue makes its ring for the request read next: one too small
// for it would hold nothing and be rebuilt a step later.
TEST_F(UploadQueueReadTest, ADrainedQueueMakesItsRingForTheRequestReadNext) {
    files.addPatternFile("a.res", 8 * kMB);
    const UploadFence large = enqueue(2, "a.res", 0, 1280, 1024);  // 5 MB
    queue->process(device.get(), 1000, 4, 0);
    EXPECT_EQ(queue->ringSize(), static_cast<int32_t>(8 * kMB));
    EXPECT_EQ(queue->acceptedCount(), 1);
    drain({large}, 4);
    const auto uploads = device->callsNamed("uploadTexture");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_TRUE(holdsPattern(uploads[0], 0));
    EXPECT_EQ(queue->peakRingSize(), static_cast<int32_t>(8 * kMB));
}

// Requests whose data follow one another in one file go in one read of up to
// kJoinedReadBytes; a gap, another file, a request with a job or the cap
// starts a new read. Every texture still gets its own bytes.
TEST_F(UploadQueueReadTest, RequestsOneBehindTheOtherInAFileAreReadTogether) {
    files.addPatternFile("a.res", 8 * kMB);
    files.addPatternFile("b.res", 8 * kMB);
    constexpr int32_t kSmall = 16 * 16 * 4;
    // Four of these fill a joined read.
    constexpr int32_t kQuarterSide = 128;
    constexpr int32_t kQuarter = kQuarterSide * kQuarterSide * 4;
    static_assert(4 * kQuarter == kJoinedReadBytes);
    constexpr int32_t kFar = static_cast<int32_t>(kMB);
    struct Case {
        const char* path;
        int32_t offset;
        int32_t side;
    };
    const Case cases[] = {
        {"a.res", 0, 16}, {"a.res", kSmall, 16}, {"a.res", 2 * kSmall, 16},  // one read
        {"a.res", 4 * kSmall, 16},                                           // a gap
        {"b.res", 5 * kSmall, 16},                                           // another file
        {"b.res", kFar, kQuarterSide}, {"b.res", kFar + kQuarter, kQuarterSide},
        {"b.res", kFar + 2 * kQuarter, kQuarterSide}, {"b.res", kFar + 3 * kQuarter, kQuarterSide},
        {"b.res", kFar + 4 * kQuarter, kQuarterSide},  // the fifth passes the cap
    };
    std::vector<UploadFence> fences;
    TextureId id = 1;
    for (const Case& c : cases)
        fences.push_back(enqueue(id++, c.path, c.offset, c.side, c.side));
    drain(fences, 4);

    const std::vector<FakeFileSystem::ReadRecord> expected = {{"a.res", 0, 3 * kSmall}, {"a.res", 4 * kSmall, kSmall},
                                              {"b.res", 5 * kSmall, kSmall}, {"b.res", kFar, 4 * kQuarter},
                                              {"b.res", kFar + 4 * kQuarter, kQuarter}};
    const std::vector<FakeFileSystem::ReadRecord> reads = files.reads();
    ASSERT_EQ(reads.size(), expected.size());
    for (size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(reads[i].path, expected[i].path) << i;
        EXPECT_EQ(reads[i].offset, expected[i].offset) << i;
        EXPECT_EQ(reads[i].size, expected[i].size) << i;
    }
    const auto uploads = device->callsNamed("uploadTexture");
    ASSERT_EQ(uploads.size(), std::size(cases));
    for (size_t i = 0; i < uploads.size(); ++i) {
        EXPECT_EQ(uploads[i].texture, static_cast<TextureId>(i + 1));
        EXPECT_EQ(uploads[i].bytes.size(), size_t(cases[i].side) * cases[i].side * 4) << i;
        EXPECT_TRUE(holdsPattern(uploads[i], static_cast<uint32_t>(cases[i].offset))) << i;
    }
}

// A joined read past the file's end is read again request by request: only the
// request whose bytes are missing fails, in its turn.
TEST_F(UploadQueueReadTest, AJoinedReadThatFailsFailsOnlyTheRequestsWhoseBytesAreMissing) {
    constexpr int32_t kSmall = 16 * 16 * 4;
    files.addPatternFile("a.res", 2 * kSmall + kSmall / 2);
    const std::vector<UploadFence> fences = {enqueue(1, "a.res", 0, 16, 16), enqueue(2, "a.res", kSmall, 16, 16),
                                             enqueue(3, "a.res", 2 * kSmall, 16, 16)};
    drain(fences);
    const std::vector<FakeFileSystem::ReadRecord> reads = files.reads();
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0].size, 3u * kSmall);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(reads[i].offset, (i - 1) * kSmall);
        EXPECT_EQ(reads[i].size, uint64_t{kSmall});
    }
    const auto uploads = device->callsNamed("uploadTexture");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].texture, 1);
    EXPECT_TRUE(holdsPattern(uploads[0], 0));
    EXPECT_EQ(uploads[1].texture, 2);
    EXPECT_TRUE(holdsPattern(uploads[1], kSmall));
    for (const UploadFence& fence : fences)
        EXPECT_TRUE(queue->isFencePassed(fence));
}

TEST_F(UploadQueueReadTest, TheStepSetsTheSamplerAndReportsKindsItCannotUpload) {
    files.addPatternFile("a.res", kMB);
    getGpuCaps()->supportsHalfFloatFiltering = false;
    ReportCapture capture;
    const std::vector<UploadFence> fences = {
        enqueue(1, "a.res", 0, 8, 8, uploadFlagsBits(kUploadWrap, 1) | uploadFlagsBits(kUploadAniso, 4)),
        enqueue(2, "a.res", 0, 8, 8, 0, kTexFormatRHalf),
        enqueue(3, "a.res", 0, 8, 8, uploadFlagsBits(kUploadDimension, 1))};  // kind 2 | 1: a volume
    drain(fences);
    const auto samplers = device->callsNamed("setTextureSampler");
    ASSERT_EQ(samplers.size(), 2u);
    EXPECT_EQ(samplers[0].texture, 1);
    EXPECT_EQ(samplers[0].arguments[1], 1);  // filter
    EXPECT_EQ(samplers[0].arguments[2], 1);  // wrap
    EXPECT_EQ(samplers[1].texture, 2);
    EXPECT_EQ(samplers[1].arguments[1], 0);  // no half-float filtering on this device
    EXPECT_EQ(device->callsNamed("uploadTexture").size(), 2u);
    EXPECT_TRUE(capture.contains("kind 3"));
}

// A cube map's read data holds six faces one after another; a request whose
// six faces would lie past its data is reported and not uploaded.
TEST_F(UploadQueueReadTest, CubeMapsUploadSixFacesOrAreRefused) {
    files.addPatternFile("a.res", kMB);
    ReportCapture capture;
    std::vector<UploadFence> fences;
    for (const int32_t faceStride : {64, 128}) {
        TextureUploadRequest* request = queue->acquireRequest();
        request->textureId = faceStride;
        request->filePath = "a.res";
        request->name = "cube";
        request->width = 4;
        request->height = 4;
        request->format = kTexFormatRGBA32;
        request->imageCount = 1;
        request->imageStride = 6 * 64;
        request->faceStride = faceStride;
        request->flags = uploadFlagsBits(kUploadMipCount, 1) | uploadFlagsBits(kUploadDimension, 4) |
                         uploadFlagsBits(kUploadWrap, 1);
        fences.push_back(queue->enqueue(request));
    }
    drain(fences);
    const auto uploads = device->callsNamed("uploadCubemap");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].texture, 64);
    EXPECT_EQ(uploads[0].arguments[0], 6 * 64);
    EXPECT_EQ(uploads[0].arguments[1], 64);
    const auto samplers = device->callsNamed("setTextureSampler");
    ASSERT_EQ(samplers.size(), 1u);
    EXPECT_EQ(samplers[0].arguments[0], kTextureDimensionCube);
    EXPECT_TRUE(capture.contains("not six faces of 128 bytes"));
}

// Sizes no ring holds, no bytes, a negative offset: reported and retired
// unread, and the good request behind them still goes through.
TEST_F(UploadQueueReadTest, RequestsThatCannotBeReadAreReportedAndRetired) {
    files.addPatternFile("a.res", kMB);
    ReportCapture capture;
    const std::vector<UploadFence> fences = {enqueue(1, "a.res", 0, 0, 8), enqueue(2, "a.res", -4, 8, 8),
                                             enqueue(3, "a.res", 0, 16384, 16385), enqueue(4, "a.res", 0, 8, 8)};
    drain(fences);
    const auto uploads = device->callsNamed("uploadTexture");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].texture, 4);
    EXPECT_EQ(capture.count(), 3u);
    EXPECT_TRUE(capture.contains("at -4 of 'a.res'"));
    EXPECT_EQ(queue->peakRingSize(), static_cast<int32_t>(kMB));
}

// Without job workers the decode runs inline when the read lands; the device
// gets the decoded levels in the decoded format.
TEST_F(UploadQueueReadTest, CrunchedFlatDataIsDecodedBeforeTheUpload) {
    const std::vector<uint8_t> stream = readCrunchFixture("odd20x12_dxt5_q128.crn");
    const std::vector<uint8_t> blocks = readCrunchFixture("odd20x12_dxt5_q128.bin");
    ASSERT_EQ(getWorkerThreadCount(), 0u);
    drain({queue->enqueue(crunchedRequest(5, "a.res", stream, 20, 12, kTexFormatCrunchedDXT5, 5))});
    const auto uploads = device->callsNamed("uploadTexture");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].arguments[4], kTexFormatDXT5);
    EXPECT_EQ(uploads[0].arguments[1], fullMipChainSize(20, 12, kTexFormatDXT5));
    EXPECT_EQ(uploads[0].bytes, crunchDecoderLayout(blocks, 20, 12, 1, 5, 5, kTexFormatDXT5));
}

// With job workers the decode is a job the main thread only schedules: while
// both workers are held, the read request stays crunched however often the
// queue steps; once they are let go, one of them decodes it while the main
// thread sleeps outside the queue, and the next steps upload its blocks.
TEST_F(UploadQueueReadTest, WithWorkersCrunchedDataIsDecodedByAJobOnAWorker) {
    constexpr uint32_t kWorkers = 2;
    // The workers, each held by a job until `release`; let go and stopped
    // however the test ends.
    struct HeldWorkers {
        std::atomic<uint32_t> started{0};
        std::atomic<bool> release{false};
        JobFence holders[kWorkers];
        HeldWorkers() {
            createJobScheduler(nullptr, "Crunched Decode Test", int32_t{kWorkers});
            for (JobFence& fence : holders) scheduleJob(fence, &holdWorker, this, kJobNoDefaultDependency);
        }
        ~HeldWorkers() {
            release.store(true);
            for (JobFence& fence : holders) waitForJobAndClear(fence);
            destroyJobScheduler();
        }
        static void holdWorker(void* data) {
            auto& workers = *static_cast<HeldWorkers*>(data);
            workers.started.fetch_add(1);
            while (!workers.release.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    } hold;
    ASSERT_EQ(getWorkerThreadCount(), kWorkers);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (hold.started.load() < kWorkers && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    ASSERT_EQ(hold.started.load(), kWorkers);

    const std::vector<uint8_t> stream = readCrunchFixture("pat64x32_dxt1_q40.crn");
    const std::vector<uint8_t> blocks = readCrunchFixture("pat64x32_dxt1_q40.bin");
    TextureUploadRequest* request = crunchedRequest(6, "a.res", stream, 64, 32, kTexFormatCrunchedDXT1, 7);
    const UploadFence fence = queue->enqueue(request);
    for (int32_t step = 0; step < 50; ++step) {
        queue->process(device.get(), 1000, 1, 0);
        queue->waitForCurrentRead();
    }
    EXPECT_EQ(request->jobStarted, 2) << "the read landed and its decode job was scheduled";
    EXPECT_FALSE(isJobComplete(request->jobFence));
    EXPECT_EQ(request->decodedData, nullptr);
    EXPECT_EQ(request->format, kTexFormatCrunchedDXT1);
    EXPECT_TRUE(device->callsNamed("uploadTexture").empty());

    hold.release.store(true);
    while (!isJobComplete(request->jobFence) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(isJobComplete(request->jobFence));
    EXPECT_NE(request->decodedData, nullptr);
    EXPECT_EQ(request->format, kTexFormatDXT1);
    drain({fence});
    const auto uploads = device->callsNamed("uploadTexture");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].arguments[4], kTexFormatDXT1);
    EXPECT_EQ(uploads[0].bytes, crunchDecoderLayout(blocks, 64, 32, 1, 7, 7, kTexFormatDXT1));
}

// The device's wait steps the queue until the awaited texture is uploaded and
// stops there; a fence already passed returns at once.
TEST_F(UploadQueueReadTest, TheDevicesWaitEndsWithTheAwaitedTexture) {
    files.addPatternFile("a.res", kMB);
    const UploadFence first = enqueue(1, "a.res", 0, 16, 16);
    const UploadFence awaited = enqueue(2, "a.res", 64, 16, 16);
    const UploadFence later = enqueue(3, "a.res", 128, 16, 16);
    files.holdReads();
    std::thread releaser([&] {
        files.waitForBlockedReads(1);
        files.releaseReads();
    });
    device->GraphicsDevice::waitForTextureUpload(2, awaited, 0);
    releaser.join();
    EXPECT_TRUE(queue->isFencePassed(first));
    EXPECT_TRUE(queue->isFencePassed(awaited));
    EXPECT_FALSE(queue->isFencePassed(later));
    const auto uploads = device->callsNamed("uploadTexture");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[1].texture, 2);
    EXPECT_TRUE(holdsPattern(uploads[1], 64));

    device->clearCalls();
    device->GraphicsDevice::waitForTextureUpload(2, awaited, 0);
    EXPECT_TRUE(device->calls.empty());
    drain({later});
}

}  // namespace
}  // namespace engine::test
