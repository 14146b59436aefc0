/*
 * Runs asynchronous file reads against a fake file system that serves a known byte pattern, counts
 * opens and closes and can hold reads back. A request is filled in, queued for a single worker
 * thread and then waited for; its status tells whether the bytes arrived. The fixture starts and
 * stops the shared service around each test, while the stop tests drive a queue of their own or
 * run with no service at all. Holding the reads fixes the moment at which the worker takes a
 * batch, which makes the order of events repeatable.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "files/AsyncFileRequest.h"
#include "support/FakeFileSystem.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

class FileRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        files.addPatternFile("a.bin", 4096);
        files.addPatternFile("b.bin", 4096);
        ASSERT_TRUE(startFileRequestThread());
    }
    // The thread stops before the fixture's members are destroyed, so the worker cannot use the
    // fake files after they are gone.
    void TearDown() override { stopFileRequestThread(); }

    // The request keeps the caller's pointers, so the buffer has to outlive the read. None of the
    // tests lets a buffer go before its request has finished.
    static void prepareRead(AsyncFileRequest* request, const char* path, void* destination, int32_t size,
                            uint32_t offset) {
        request->path = path;
        request->destination = destination;
        request->size = size;
        request->offset = offset;
        request->kind = kFileRequestRead;
    }
    // The pattern depends on the position in the file, not in the buffer, so a read from the wrong
    // offset is noticed as well.
    static bool matchesPattern(const uint8_t* bytes, uint32_t size, uint32_t offset) {
        for (uint32_t i = 0; i < size; ++i) {
            if (bytes[i] != test::FakeFileSystem::patternByte(offset + i)) return false;
        }
        return true;
    }

    test::FakeFileSystem files;
};

TEST_F(FileRequestTest, StatusGoesFromIdleToQueuedToDoneOrFailed) {
    struct Case {
        const char* path;
        int32_t size;
        uint32_t offset;
        int32_t status;
    };
    // The third case asks for 100 bytes at 4050 in a file of 4096, where only 46 are left. A
    // partial read counts as a failure, while a read of zero bytes succeeds.
    const Case cases[] = {
        {"a.bin", 100, 10, kFileRequestDone},
        {"a.bin", 0, 0, kFileRequestDone},
        {"a.bin", 100, 4050, kFileRequestFailed},  // short read
        {"missing.bin", 4, 0, kFileRequestFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        test::ReportCapture capture;
        uint8_t buffer[128] = {};
        AsyncFileRequest request;
        EXPECT_EQ(request.currentStatus(), kFileRequestIdle);
        prepareRead(&request, c.path, buffer, c.size, c.offset);
        queueAsyncFileRequest(&request);
        request.waitForCompletion();
        EXPECT_EQ(request.currentStatus(), c.status);
        if (c.status == kFileRequestDone) {
            EXPECT_TRUE(matchesPattern(buffer, c.size, c.offset));
        }
        // Only the file that cannot be opened is reported; a short read shows in the status alone.
        EXPECT_EQ(capture.count(), std::strcmp(c.path, "missing.bin") == 0 ? 1u : 0u);
        // A finished request returns at once.
        request.waitForCompletion();
    }
}

// The worker is stopped inside the first read, so the other two requests can only form a later
// batch. The different offsets 0, 32 and 64 identify the reads in the log.
TEST_F(FileRequestTest, ARequestPushedDuringABatchIsServedInTheNextInPushOrder) {
    uint8_t first[16], second[16], third[16];
    AsyncFileRequest a, b, c;
    prepareRead(&a, "a.bin", first, 16, 0);
    prepareRead(&b, "b.bin", second, 16, 32);
    prepareRead(&c, "b.bin", third, 16, 64);

    files.holdReads();
    queueAsyncFileRequest(&a);
    // Without this wait the worker might not have taken its batch yet, and all three requests
    // could end up in one.
    files.waitForBlockedReads(1);
    queueAsyncFileRequest(&b);
    queueAsyncFileRequest(&c);
    EXPECT_EQ(b.currentStatus(), kFileRequestQueued);
    files.releaseReads();
    // Waiting in reverse order shows that a waiter does not depend on the order in which the
    // requests finish.
    c.waitForCompletion();
    b.waitForCompletion();
    a.waitForCompletion();

    std::vector<test::FakeFileSystem::ReadRecord> reads = files.reads();
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].path, "a.bin");
    EXPECT_EQ(reads[1].offset, 32u);
    EXPECT_EQ(reads[2].offset, 64u);
    EXPECT_EQ(files.opens("b.bin"), 1) << "two requests for one file open it once";
    EXPECT_TRUE(matchesPattern(third, 16, 64));
}

TEST_F(FileRequestTest, ClosingACachedFileWaitsForTheClose) {
    uint8_t buffer[8];
    AsyncFileRequest request;
    prepareRead(&request, "a.bin", buffer, 8, 0);
    queueAsyncFileRequest(&request);
    request.waitForCompletion();
    // The file stays open after its request is done, because the worker caches it for later reads.
    ASSERT_EQ(files.openNow(), 1);

    getFileRequestQueue()->closeCachedFileAndWait("a.bin");
    EXPECT_EQ(files.closes("a.bin"), 1);
    EXPECT_EQ(files.openNow(), 0);
    // A path that is not cached completes all the same.
    getFileRequestQueue()->closeCachedFileAndWait("never-opened.bin");
}

// The cache holds five open files. Files f0 to f5 are read once each, so opening f5 has to close
// f0, the one unused for longest.
TEST_F(FileRequestTest, ASixthFileClosesTheLeastRecentlyUsed) {
    // Built by appending: GCC 12 reports a false overlap (-Wrestrict) in
    // "literal" + std::string at -O2.
    auto pathOf = [](int i) {
        std::string path = "f";
        path += std::to_string(i);
        return path;
    };
    for (int i = 0; i < 6; ++i) files.addPatternFile(pathOf(i), 16);
    uint8_t buffer[4];
    for (int i = 0; i < 6; ++i) {
        AsyncFileRequest request;
        std::string path = pathOf(i);
        prepareRead(&request, path.c_str(), buffer, 4, 0);
        queueAsyncFileRequest(&request);
        request.waitForCompletion();
        ASSERT_EQ(request.currentStatus(), kFileRequestDone);
    }
    EXPECT_EQ(files.closes("f0"), 1);
    EXPECT_EQ(files.openNow(), 5);
}

// Four threads each queue a request and wait for it 300 times, so completions and the start of
// waits meet in many different orders. A lost wake-up would show as a test that hangs.
TEST_F(FileRequestTest, NoWaiterIsMissed) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            uint8_t buffer[32];
            // One request serves all rounds, so queueing it again must also reset its finished
            // state.
            AsyncFileRequest request;
            for (int round = 0; round < kRounds; ++round) {
                // The largest offset is 3999, and 3999 + 32 stays below 4096, so a short read
                // cannot be the cause of a failure.
                uint32_t offset = static_cast<uint32_t>((round * 37 + t * 11) % 4000);
                prepareRead(&request, (round + t) % 2 ? "a.bin" : "b.bin", buffer, 32, offset);
                queueAsyncFileRequest(&request);
                request.waitForCompletion();
                if (request.currentStatus() != kFileRequestDone || !matchesPattern(buffer, 32, offset)) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Covers both sides of a stop: a request already being read is completed, one still waiting in the
// queue fails, and one pushed afterwards is refused.
TEST(FileRequestStopTest, RequestsLeftAtStopFailAndLaterPushesAreRefused) {
    test::FakeFileSystem files;
    files.addPatternFile("a.bin", 64);
    test::ReportCapture capture;
    auto queue = std::make_unique<AsyncFileRequestQueue>();
    ASSERT_TRUE(queue->startWorker());

    uint8_t buffer[8];
    AsyncFileRequest served, late;
    served.path = "a.bin";
    served.destination = buffer;
    served.size = 8;
    late.path = "a.bin";
    late.destination = buffer;
    late.size = 8;

    files.holdReads();
    queue->push(&served);
    // From here on the worker is busy with the first request, so the late one stays in the queue.
    files.waitForBlockedReads(1);
    queue->push(&late);
    // A waiter on the late request must wake when the service stops.
    std::thread waiter([&] { queue->waitForCompletion(&late); });
    // Stopping blocks until the worker has ended, and the worker is held in a read. It therefore
    // needs its own thread while this one releases the reads.
    std::thread stopper([&] { queue->stopWorker(); });
    // The worker finishes its batch only after the stop was asked for, so it
    // never takes the late request.
    while (!queue->isStopRequested()) std::this_thread::yield();
    files.releaseReads();
    stopper.join();
    waiter.join();
    EXPECT_EQ(served.currentStatus(), kFileRequestDone);
    EXPECT_EQ(late.currentStatus(), kFileRequestFailed);

    AsyncFileRequest refused;
    refused.path = "a.bin";
    refused.destination = buffer;
    refused.size = 8;
    queue->push(&refused);
    // The status is checked without waiting, since a refused request is failed by the push itself.
    EXPECT_EQ(refused.currentStatus(), kFileRequestFailed);
    EXPECT_TRUE(capture.contains("refused"));
}

// No service is started here, so there is no worker that could ever finish the request. It has to
// fail while being queued, or a later wait would never return.
TEST(FileRequestStopTest, WithoutTheServiceARequestFailsAtOnce) {
    test::ReportCapture capture;
    AsyncFileRequest request;
    request.path = "a.bin";
    queueAsyncFileRequest(&request);
    EXPECT_EQ(request.currentStatus(), kFileRequestFailed);
    EXPECT_EQ(capture.count(), 1u);
}

}  // namespace
}  // namespace engine
