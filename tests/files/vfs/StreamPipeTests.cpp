/*
 * Tests a pipe whose producer appends bytes block by block while a consumer reads at absolute
 * positions and hands back what it has passed. By default readers see full blocks, and
 * finishWriting publishes the partial last one. A pool limit makes the producer wait for releases,
 * and switching signals off turns waiting into an immediate short or zero result. Bytes must be
 * read before they are released, since a block handed back cannot be read again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "files/vfs/FileSystemBackend.h"
#include "files/vfs/MemoryFileStream.h"
#include "files/vfs/StreamPipe.h"

namespace engine::vfs {
namespace {

constexpr uint64_t kBlock = StreamPipe::kBlockSize;

// The product alone repeats every 256 bytes; the shifted term adds one every 512, so neighbouring
// stretches differ. Index 256 gives 0 like index 0, while index 512 gives 1.
std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
    return bytes;
}

TEST(StreamPipeTest, PublishesFullBlocksUntilWritingFinishes) {
    StreamPipe pipe(kMemFiles);
    const std::vector<uint8_t> bytes = pattern(100000);
    EXPECT_EQ(pipe.writeAt(12345, bytes.size(), bytes.data()), bytes.size()) << "the position is ignored";
    // 100000 bytes fill three blocks and part of a fourth, which stays hidden until the finish.
    EXPECT_EQ(pipe.getSize(), 3 * kBlock);
    pipe.finishWriting();
    EXPECT_EQ(pipe.getSize(), 100000u);
    EXPECT_EQ(pipe.writeAt(0, 1, "x"), 0u) << "nothing after the finish";
    std::vector<uint8_t> out(100000);
    EXPECT_EQ(pipe.readAt(0, out.size(), out.data()), out.size());
    EXPECT_EQ(out, bytes);
}

TEST(StreamPipeTest, AReadPastTheEndAfterTheFinishReturnsWhatExists) {
    StreamPipe pipe(kMemFiles);
    pipe.writeAt(0, 10, "0123456789");
    // The finish has to precede the reads: ten bytes are a partial block, and a reader on this
    // single thread would wait for them to be published.
    pipe.finishWriting();
    char out[20] = {};
    EXPECT_EQ(pipe.readAt(4, sizeof(out), out), 6u);
    EXPECT_EQ(std::string(out, 6), "456789");
    EXPECT_EQ(pipe.readAt(10, 5, out), 0u);
}

TEST(StreamPipeTest, ReleasedBytesReadAsNothingAndTheirBlocksAreReused) {
    StreamPipe pipe(kMemFiles);
    const std::vector<uint8_t> bytes = pattern(5 * kBlock);
    EXPECT_EQ(pipe.writeAt(0, 4 * kBlock, bytes.data()), 4 * kBlock);
    EXPECT_EQ(pipe.allocatedBlockCount(), 4u);
    pipe.releaseConsumed(kBlock - 1);
    EXPECT_EQ(pipe.getSize(), 4 * kBlock) << "no block is passed yet";
    // Blocks 0 and 1 lie wholly behind this position and go back. Block 2 contains it, so that
    // block stays readable from its first byte.
    pipe.releaseConsumed(2 * kBlock + 100);
    uint8_t byte = 0;
    EXPECT_EQ(pipe.readAt(kBlock, 1, &byte), 0u) << "handed back already";
    ASSERT_EQ(pipe.readAt(2 * kBlock, 1, &byte), 1u);
    EXPECT_EQ(byte, bytes[2 * kBlock]);
    EXPECT_EQ(pipe.writeAt(0, kBlock, bytes.data() + 4 * kBlock), kBlock);
    EXPECT_EQ(pipe.allocatedBlockCount(), 4u) << "a released block is reused";
    std::vector<uint8_t> tail(kBlock);
    ASSERT_EQ(pipe.readAt(4 * kBlock, kBlock, tail.data()), kBlock);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), bytes.begin() + 4 * kBlock));
}

TEST(StreamPipeTest, WithoutSignalsAFullPoolRefusesInsteadOfWaiting) {
    StreamPipe pipe(kMemFiles);
    const std::vector<uint8_t> bytes = pattern(5 * kBlock);
    ASSERT_EQ(pipe.writeAt(0, 4 * kBlock, bytes.data()), 4 * kBlock);
    // Must come before the next write: all four blocks are in use, and with signals on the only
    // thread would wait for a release that nobody makes.
    pipe.setSignals(false);
    EXPECT_EQ(pipe.writeAt(0, 1, bytes.data()), 0u) << "a fifth block would have to wait";
    pipe.setSignals(true);
    pipe.setMaxBlocks(5);
    // Asking for 2 after 5 leaves the limit at 5, so exactly one more block fits beside the four
    // in use.
    pipe.setMaxBlocks(2);
    EXPECT_EQ(pipe.writeAt(0, kBlock, bytes.data()), kBlock) << "the limit only rises";
    pipe.setUnbounded(true);
    EXPECT_EQ(pipe.writeAt(0, 2 * kBlock, bytes.data()), 2 * kBlock);
    // Four blocks at first, one under the raised limit and two unbounded.
    EXPECT_EQ(pipe.allocatedBlockCount(), 7u);
}

TEST(StreamPipeTest, AFifthBlockWaitsUntilTheConsumerReleasesOne) {
    StreamPipe pipe(kMemFiles);
    const std::vector<uint8_t> bytes = pattern(5 * kBlock);
    ASSERT_EQ(pipe.writeAt(0, 4 * kBlock, bytes.data()), 4 * kBlock);
    std::atomic<bool> written{false};
    std::thread producer([&] {
        EXPECT_EQ(pipe.writeAt(0, kBlock, bytes.data() + 4 * kBlock), kBlock);
        written = true;
    });
    // Holds whatever the thread timing: whether the producer has not started or is already
    // waiting, the flag cannot be set before the release below.
    EXPECT_FALSE(written.load()) << "no block is free until one is released";
    pipe.releaseConsumed(kBlock);
    producer.join();
    EXPECT_TRUE(written.load());
    EXPECT_EQ(pipe.allocatedBlockCount(), 4u);
    // The size counts everything published since the start, not what is still held, so it reaches
    // five blocks with four allocated.
    EXPECT_EQ(pipe.getSize(), 5 * kBlock);
}

TEST(StreamPipeTest, SwitchingSignalsOffWakesAWaitingReader) {
    StreamPipe pipe(kMemFiles);
    pipe.writeAt(0, 10, "0123456789");
    // Starts at a value no read returns, so the 0 checked below must come from the consumer.
    std::atomic<uint64_t> got{~0ull};
    std::thread consumer([&] {
        std::vector<uint8_t> out(2 * kBlock);
        got = pipe.readAt(0, out.size(), out.data());
    });
    pipe.setSignals(false);
    consumer.join();
    EXPECT_EQ(got.load(), 0u) << "the partial block is not published, so nothing was there";
}

TEST(StreamPipeTest, CarriesAStreamBetweenTwoThreadsThroughAMemoryStream) {
    // Built in engine memory because it ends through release. The test's own release comes last,
    // after the stream is gone and the block count has been read.
    StreamPipe* pipe = new (memAllocate(sizeof(StreamPipe), 16, kMemFiles, 0, ENGINE_MEM_SITE)) StreamPipe(kMemFiles);
    // Ten times the four-block pool, so the producer depends on releases; the odd 777 bytes become
    // visible through finishWriting.
    const std::vector<uint8_t> bytes = pattern(40 * kBlock + 777);
    std::thread producer([&] {
        for (size_t at = 0; at < bytes.size(); at += 5000) {
            const size_t step = std::min<size_t>(5000, bytes.size() - at);
            ASSERT_EQ(pipe->writeAt(0, step, bytes.data() + at), step);
        }
        pipe->finishWriting();
    });
    std::vector<uint8_t> out(bytes.size());
    {
        MemoryFileStream stream(kMemFiles, pipe, kFileModeRead);
        uint64_t total = 0;
        while (total < out.size()) {
            uint64_t done = 0;
            // At exactly the published end a stream read answers at once; wait for the next byte instead.
            if (total == pipe->getSize()) {
                uint8_t next = 0;
                // This read waits until a byte past total is published or writing has finished.
                // The byte is not counted, so the stream read below fetches it again; 0 means
                // nothing more will come.
                if (pipe->readAt(total, 1, &next) == 0) break;
            }
            ASSERT_TRUE(stream.read(std::min<uint64_t>(9000, out.size() - total), out.data() + total, &done));
            total += done;
            // Without this the producer would stop at the pool limit while this loop waits for its
            // next byte, and neither could go on.
            pipe->releaseConsumed(total);
        }
        EXPECT_EQ(total, out.size());
    }
    producer.join();
    EXPECT_EQ(out, bytes);
    EXPECT_LE(pipe->allocatedBlockCount(), 4u) << "memory stays at the pool limit";
    pipe->release(kMemFiles);
}

TEST(StreamPipeTest, PublishingEachWriteShowsTheGrowingBlockAndHandsBackOnlyFullOnes) {
    StreamPipe pipe(kMemFiles);
    pipe.setPublishEachWrite(true);
    // With one thread, a full pool then shows up as a short write that fails the check instead of
    // a wait without end.
    pipe.setSignals(false);
    const std::vector<uint8_t> bytes = pattern(100000);
    std::vector<uint8_t> out(bytes.size());
    size_t at = 0;
    // The pieces add up to 100000 and include one longer than a block, so writes start and end
    // inside blocks.
    for (size_t piece : {1u, 12u, 40000u, 32768u, 27219u}) {
        ASSERT_EQ(pipe.writeAt(0, piece, bytes.data() + at), piece);
        at += piece;
        EXPECT_EQ(pipe.getSize(), at) << "every write is visible at once";
        ASSERT_EQ(pipe.readAt(at - piece, piece, out.data()), piece);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + piece, bytes.begin() + (at - piece)));
        // The block being filled stays listed: only blocks behind the position go back.
        pipe.releaseConsumed(at);
        uint8_t last = 0;
        ASSERT_EQ(pipe.readAt(at - 1, 1, &last), 1u);
        EXPECT_EQ(last, bytes[at - 1]);
    }
    // No piece touches more than two blocks, and those behind it were handed back before the next
    // write.
    EXPECT_EQ(pipe.allocatedBlockCount(), 2u) << "handed-back blocks are reused";
    pipe.finishWriting();
    EXPECT_EQ(pipe.getSize(), bytes.size());
    EXPECT_EQ(pipe.readAt(bytes.size(), 1, out.data()), 0u);
}

}  // namespace
}  // namespace engine::vfs
