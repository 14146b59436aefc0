/*
 * Exercises two byte rings, first with fixed index positions and then with real threads.
 * LockFreeRing takes many writers and one reader: reserve grants space, commit publishes it in
 * reservation order, and read takes the oldest message. BlockingByteRing pairs waitForSpace with
 * commitWrite and waitForData with commitRead, and its write and read put a framing of total,
 * aligned pieces and markers on top. Its mode selects a fixed ring (0), an attached buffer (1) or
 * a growing one (2). Sizes are kept small so that wrapping, filling and refusal happen within a
 * few calls.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/memory/GlobalAllocator.h"

#include "core/threads/BlockingByteRing.h"
#include "core/threads/LockFreeRing.h"
#include "core/sync/LockFreeStack.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

// Writes and reads messages until the ring's read and reserved indexes both sit at `offset`.
void advanceRing(LockFreeRing& ring, uint32_t offset) {
    uint8_t scratch[64];
    while (offset >= 8) {
        // Each pass moves the indexes by length + 4, at most 32. For offset 60 it sends 28 bytes
        // (60 to 28 left) and then 24 (28 to 0 left). An offset such as 36 would leave 4, too
        // little for a length word and a payload, and fails the check at the end.
        uint32_t length = offset - 4 >= 28 ? 28 : offset - 4;
        void* message = ring.reserve(length);
        ASSERT_NE(message, nullptr);
        // Nothing is copied in; the commit publishes the whole reserved length with whatever bytes
        // the ring holds, since just the indexes matter here.
        ring.commit(message, nullptr, 0, 0);
        ASSERT_TRUE(ring.read(scratch));
        offset -= length + 4;
    }
    ASSERT_EQ(offset, 0u) << "offsets advance in steps of at least 8";
}

TEST(LockFreeRingTest, ReservationsNeverFillTheRingCompletely) {
    // A message takes a 4-byte length word plus its payload rounded up to 4. The rule tested is
    // that the reserved index may never land on the read index, because equal indexes are what an
    // empty ring has, and a full one could not be told from it.
    struct Case {
        uint32_t readAt;     // read and reserved index before the pending messages
        uint32_t pending;    // bytes of one message reserved and not yet read (0 = none)
        uint32_t request;
        bool fits;
    };
    const Case cases[] = {
        {0, 0, 56, true},    // the largest message of an empty 64-byte ring
        {0, 4, 48, true},    // ends at 60
        {0, 4, 52, false},   // would bring the reserved index back to 0 = the read index
        {32, 0, 56, true},   // wraps and ends at 28, below the read index
        {32, 4, 20, true},   // ends exactly at the buffer end: next index 0 < 32
        {32, 4, 52, false},  // wraps to 32 = the read index
        {32, 4, 48, true},   // wraps to 28
        {16, 40, 12, true},  // w=60 wraps to 12, below the read index 16
        {16, 40, 16, false}, // w=60 would wrap onto the read index
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "read at " << c.readAt << ", pending " << c.pending << ", request "
                                        << c.request);
        // A new ring for each case, as a granted request stays reserved and would shift the next
        // case.
        LockFreeRing ring(64);
        advanceRing(ring, c.readAt);
        if (c.pending) {
            // With the read index at 16 and 40 bytes pending, the reserved index becomes 16 + 44 =
            // 60. A request of 12 then ends at 76, which is 12 after the wrap and fits; a request
            // of 16 ends at 80, which is 16, the read index.
            void* message = ring.reserve(c.pending);
            ASSERT_NE(message, nullptr);
            ring.commit(message, nullptr, 0, 0);
        }
        EXPECT_EQ(ring.reserve(c.request) != nullptr, c.fits);
    }
}

TEST(LockFreeRingTest, SpaceTheReaderHasFreedIsGrantedAtOnce) {
    // Seven 4-byte messages fill 56 of 64 bytes; the ring keeps 4 free, so the
    // eighth fits only in the 8 bytes the first read frees.
    LockFreeRing ring(64);
    for (uint32_t i = 0; i < 7; ++i) {
        void* message = ring.reserve(4);
        ASSERT_NE(message, nullptr) << i;
        ring.commit(message, &i, 0, 4);
    }
    EXPECT_EQ(ring.reserve(4), nullptr);
    // Starts at a value no message carries, so that the 0 of the first message is seen to have
    // been written by read.
    uint32_t value = 99;
    ASSERT_TRUE(ring.read(&value));
    EXPECT_EQ(value, 0u);
    // The reserved index stands at 56 and moves to 64, which wraps to 0. That was the read index
    // before, but the read has moved it to 8.
    void* message = ring.reserve(4);
    ASSERT_NE(message, nullptr) << "the reader's position is seen before refusing";
    const uint32_t eighth = 7;
    ring.commit(message, &eighth, 0, 4);
    for (uint32_t i = 1; i < 8; ++i) {
        ASSERT_TRUE(ring.read(&value));
        EXPECT_EQ(value, i);
    }
    EXPECT_FALSE(ring.read(&value));
}

TEST(LockFreeRingTest, WrappedPayloadsReadBackIntact) {
    // {where the length word sits, payload length}: the payload straddling the
    // end, starting exactly at the buffer start, and ending exactly at the end.
    const uint32_t cases[][2] = {{52, 16}, {60, 8}, {48, 12}, {40, 17}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "length word at " << c[0] << ", payload " << c[1]);
        LockFreeRing ring(64);
        // Placing the length word fixes the layout. At 52 the payload starts at 56 and splits 8
        // and 8; at 60 it starts at 0; at 48 it fills 52 to 64; at 40 its 17 bytes take 20 and
        // also end at 64.
        advanceRing(ring, c[0]);
        uint8_t payload[32];
        // The values are all non-zero, so bytes that were not copied stand out against the zeroed
        // output buffer.
        for (uint32_t i = 0; i < sizeof payload; ++i) payload[i] = static_cast<uint8_t>(0xA0 + i);
        void* message = ring.reserve(c[1]);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(ring.peekLength(), -1) << "reserved is not yet published";
        ring.commit(message, payload, 0, c[1]);
        // The length reported is the one reserved, 17 for the last case, and not the 20 bytes it
        // takes up.
        EXPECT_EQ(ring.peekLength(), c[1]);
        uint8_t out[32] = {};
        ASSERT_TRUE(ring.read(out));
        EXPECT_EQ(std::memcmp(out, payload, c[1]), 0);
        EXPECT_FALSE(ring.read(out));
    }
}

TEST(LockFreeRingTest, PiecewiseWritesAndOddLengthsKeepOrderOverManyLaps) {
    LockFreeRing ring(128);
    uint8_t out[128];
    uint32_t sequence = 0;
    for (int lap = 0; lap < 200; ++lap) {
        // A burst of odd-sized messages, then drain; each message carries its number in every byte.
        uint32_t lengths[] = {1, 3, 5, 7, 9, 13, 2};
        // One burst takes 84 bytes with length words and padding, so it fits the emptied ring. As
        // 84 and 128 share no factor above 4, the bursts start at each 4-byte position in turn
        // over 32 laps, which puts the wrap at many different places.
        uint32_t queued = 0;
        for (uint32_t length : lengths) {
            void* message = ring.reserve(length);
            if (!message) break;
            uint8_t bytes[16];
            // sequence counts the messages read so far, so sequence + queued is the number this
            // message will have when the reader reaches it. The low byte is stored, and the check
            // narrows in the same way.
            std::memset(bytes, static_cast<int>(sequence + queued), sizeof bytes);
            // The first byte goes in on its own, the rest with the commit.
            ring.writeAt(message, bytes, 0, 1);
            // Source and destination both skip the byte already written. For length 1 this commits
            // zero further bytes and still has to publish the message.
            ring.commit(message, bytes + 1, 1, length - 1);
            ++queued;
        }
        ASSERT_GT(queued, 0u);
        for (uint32_t i = 0; i < queued; ++i) {
            int64_t length = ring.peekLength();
            ASSERT_GT(length, 0);
            ASSERT_TRUE(ring.read(out));
            for (int64_t b = 0; b < length; ++b) ASSERT_EQ(out[b], static_cast<uint8_t>(sequence)) << "byte " << b;
            ++sequence;
        }
        EXPECT_FALSE(ring.read(out));
    }
}

TEST(LockFreeRingStress, ManyWritersArriveInOrderPerWriter) {
    constexpr int kWriters = 4;
    constexpr uint32_t kPerWriter = 4000;
    LockFreeRing ring(512);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&ring, w] {
            for (uint32_t i = 0; i < kPerWriter; ++i) {
                uint32_t words[5] = {static_cast<uint32_t>(w), i, i * 7u, 0xC0FFEEu, 0};
                // The lengths are 8, 9, 12, 13, 16 and 17, so the five words above cover the
                // longest one.
                uint32_t length = 8 + (i % 3) * 4 + (i % 2);  // 8..17 bytes, odd ones too
                void* message;
                while ((message = ring.reserve(length)) == nullptr) platform::yieldThread();
                ring.commit(message, words, 0, length);
            }
        });
    }
    uint32_t next[kWriters] = {};
    uint32_t received = 0;
    uint32_t out[8];
    bool intact = true;
    while (received < kWriters * kPerWriter) {
        const int64_t length = ring.peekLength();
        // A reserved but unpublished message reads as length -1, the same as an empty ring, so the
        // reader just tries again.
        if (length < 0 || !ring.read(out)) {
            spinPause();
            continue;
        }
        // Damaged messages count too; otherwise the loop would wait for a total that can no longer
        // be reached.
        ++received;
        // The writer number is checked before it indexes next. A word is compared only if the
        // message was long enough to carry it: the third from 12 bytes on, the fourth from 16.
        uint32_t writer = out[0];
        // The payload words that were written as well: a writer handed space
        // the reader had not freed yet would overwrite a message still waiting.
        bool whole = writer < kWriters && out[1] == next[writer] && (length < 12 || out[2] == out[1] * 7u) &&
                     (length < 16 || out[3] == 0xC0FFEEu);
        if (!whole) {
            intact = false;  // keep draining so that the writers can finish
            continue;
        }
        ++next[writer];
    }
    for (auto& thread : writers) thread.join();
    EXPECT_TRUE(intact);
    EXPECT_EQ(received, kWriters * kPerWriter);
}

// Reservations take numbered tickets in the order they are granted; the
// commits then race, each after a different short delay, so later messages are
// often marked before earlier ones. The reader, polling an often empty ring,
// must see every ticket, in order.
TEST(LockFreeRingStress, RacingCommitsArePublishedInReservationOrder) {
    constexpr int kWriters = 4;
    constexpr uint32_t kPerWriter = 3000;
    LockFreeRing ring(256);
    std::mutex reserving;
    uint32_t nextTicket = 0;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (uint32_t i = 0; i < kPerWriter;) {
                void* message = nullptr;
                uint32_t ticket = 0;
                {
                    // Reservation and ticket have to be taken under one lock. If the lock ended
                    // between them, another writer could reserve later and still get the lower
                    // ticket, and the reader would count a false disorder.
                    std::lock_guard<std::mutex> hold(reserving);
                    message = ring.reserve(8);
                    if (message) ticket = nextTicket++;
                }
                // The lock is already released here, so a writer that found the ring full does not
                // hold up the others while it yields. Its i is not advanced, and the same message
                // is tried again.
                if (!message) {
                    platform::yieldThread();
                    continue;
                }
                // The pause varies with writer and message from 0 to 39 spins. For i = 1, writer 0
                // waits 7 and writer 2 waits 33, so a later reservation is often ready first.
                for (uint32_t pause = (i * 7 + uint32_t(w) * 13) % 40; pause > 0; --pause) spinPause();
                // The inverted copy reveals a message whose two words come from different writes.
                const uint32_t words[2] = {ticket, ~ticket};
                ring.commit(message, words, 0, sizeof words);
                ++i;
            }
        });
    }
    uint32_t received = 0;
    uint32_t expected = 0;
    uint32_t outOfOrder = 0;
    uint32_t out[2];
    while (received < kWriters * kPerWriter) {
        if (!ring.read(out)) {
            spinPause();
            continue;
        }
        ++received;
        if (out[0] != expected || out[1] != ~expected) ++outOfOrder;
        // Continues from the ticket just seen, so a single gap is counted once and does not mark
        // all later messages as wrong.
        expected = out[0] + 1;
    }
    for (auto& thread : writers) thread.join();
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_FALSE(ring.read(out));
}

TEST(LockFreeRingTest, ImpossibleSizesAreRefusedWithAReport) {
    test::ReportCapture capture;
    LockFreeRing ring(64);
    // 64 bytes less the length word and the 4 bytes that always stay free.
    EXPECT_EQ(ring.maxMessageLength(), 56u);
    EXPECT_NE(ring.reserve(56), nullptr);
    // A second ring, because the first is now full and would refuse any size. Here the size alone
    // can be the cause.
    LockFreeRing other(64);
    EXPECT_EQ(other.reserve(57), nullptr);
    // Rounding this length up to a multiple of 4 in 32 bits would wrap to 0 and look like a tiny
    // request.
    EXPECT_EQ(other.reserve(0xFFFFFFFFu), nullptr) << "no overflow in the rounding";
    EXPECT_TRUE(capture.contains("larger than its ring can ever hold"));

    capture.clear();
    // A size that is not a power of two is reported on construction, and the ring then refuses
    // even a small reservation.
    LockFreeRing odd(48);
    EXPECT_TRUE(capture.contains("power-of-two size"));
    EXPECT_EQ(odd.reserve(4), nullptr);
}

TEST(LockFreeRingTest, WriterStalledBehindAnUnfinishedReservationIsReported) {
    test::ReportCapture capture;
    LockFreeRing ring(256);
    // A short limit keeps the test quick, since the loop below waits for the report to appear.
    ring.setStallReportTime(0.02);
    uint32_t first = 1, second = 2;
    void* unfinished = ring.reserve(4);
    void* later = ring.reserve(4);
    ASSERT_NE(unfinished, nullptr);
    ASSERT_NE(later, nullptr);
    std::atomic<bool> published{false};
    std::thread writer([&] {
        // This commit does not return until the earlier reservation is committed, so it needs its
        // own thread; on the test's thread it would block the commit that frees it.
        ring.commit(later, &second, 0, 4);
        published = true;
    });
    while (!capture.contains("has not committed it")) std::this_thread::yield();
    EXPECT_FALSE(published.load()) << "the later message must wait: order is kept";
    uint32_t out = 0;
    EXPECT_FALSE(ring.read(&out));
    // Completing the first reservation lets both messages out and ends the writer's wait, which is
    // why it has to come before the join.
    ring.commit(unfinished, &first, 0, 4);
    writer.join();
    ASSERT_TRUE(ring.read(&out));
    EXPECT_EQ(out, 1u);
    ASSERT_TRUE(ring.read(&out));
    EXPECT_EQ(out, 2u);
    EXPECT_EQ(capture.count(), 1u) << "reported once per ring";
}

TEST(LockFreeRingTest, WritersWaitingBehindAnUnfinishedReservationArePublishedInOrderWithIt) {
    // Two later writers commit while the first reservation is unfinished; they
    // wait, and the first commit publishes all three, in reservation order,
    // over a ring whose space has been used and cleared many times.
    LockFreeRing ring(64);
    uint8_t scratch[64];
    // Forty messages of 16 bytes make 640 bytes, ten full laps, so the indexes end at 0 again.
    for (int i = 0; i < 40; ++i) {
        void* used = ring.reserve(12);
        ASSERT_NE(used, nullptr);
        // Payloads of all ones make leftovers visible. The second message below has its length
        // word at offset 8, where these payloads lay, and a stale value there could be taken for a
        // finished message.
        const uint32_t ones[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        ring.commit(used, ones, 0, 12);
        ASSERT_TRUE(ring.read(scratch));
    }
    const uint32_t values[3] = {1, 2, 3};
    void* messages[3];
    for (void*& message : messages) {
        message = ring.reserve(4);
        ASSERT_NE(message, nullptr);
    }
    std::atomic<int> done{0};
    std::thread third([&] {
        ring.commit(messages[2], &values[2], 0, 4);
        ++done;
    });
    std::thread second([&] {
        ring.commit(messages[1], &values[1], 0, 4);
        ++done;
    });
    // Gives both writers time to reach their wait. The checks hold even if they are slow, as
    // neither commit can return before the first one is made.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    uint32_t out = 0;
    EXPECT_FALSE(ring.read(&out)) << "nothing is published before the first reservation";
    EXPECT_EQ(done.load(), 0);
    // Made last, and from this thread; the joins that follow would never return without it.
    ring.commit(messages[0], &values[0], 0, 4);
    second.join();
    third.join();
    for (uint32_t expected : values) {
        ASSERT_TRUE(ring.read(&out));
        EXPECT_EQ(out, expected);
    }
    EXPECT_FALSE(ring.read(&out));
}

TEST(BlockingByteRingTest, RequestsThatCanNeverBeGrantedAreRefused) {
    test::ReportCapture capture;
    BlockingByteRing ring(0, 16);
    uint32_t start = 0, end = 20;
    EXPECT_FALSE(ring.waitForSpace(start, end));
    EXPECT_TRUE(capture.contains("larger than the ring"));
    uint8_t big[64] = {};
    // The source array is large enough for the whole size, so the refusal must come from the
    // piece: 16 bytes of data leave no room for a marker in a 16-byte ring.
    EXPECT_FALSE(ring.write(big, 64, 4, 16)) << "a 16-byte piece plus its words cannot fit 16 bytes";
    EXPECT_TRUE(capture.contains("cannot fit the ring with their framing"));
    // Pieces of size 0 would never use up the 8 bytes.
    EXPECT_FALSE(ring.write(big, 8, 4, 0));
    EXPECT_TRUE(capture.contains("piece size above 0"));

    // Without a second thread, reading past an attached buffer would wait forever.
    capture.clear();
    uint32_t words[2] = {1, 2};
    BlockingByteRing attached(1, 0);
    attached.attachBuffer(words, sizeof words);
    attached.setSpinLimit(10);
    // The attached buffer ends at 8, so this region starts exactly where the data stops.
    start = 8, end = 12;
    EXPECT_FALSE(attached.waitForData(start, end));
    EXPECT_TRUE(capture.contains("never written"));
}

TEST(BlockingByteRingTest, RegionPastTheEndMovesToTheNextLapOnBothSides) {
    BlockingByteRing ring(0, 16);
    // Fills and frees the first 12 bytes, so the next region has a 4-byte tail before it that is
    // too short.
    uint32_t start = 0, end = 12;
    ASSERT_TRUE(ring.waitForSpace(start, end));
    std::memset(ring.data(), 'a', 12);
    ring.commitWrite();
    start = 0, end = 12;
    ASSERT_TRUE(ring.waitForData(start, end));
    // Until the reader commits, bytes 0 to 12 are still taken and the writer could not move to the
    // start for its next region.
    ring.commitRead();

    // Eight bytes from 12 would cross the end at 16. A region is never split, so the wait rewrites
    // start and end to 0 and 8.
    start = 12, end = 20;
    ASSERT_TRUE(ring.waitForSpace(start, end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 8u);
    std::memcpy(ring.data(), "nextlap!", 8);
    ring.commitWrite();
    // 12 bytes written, 4 skipped and 8 written make 24.
    EXPECT_EQ(ring.writerCommitted(), 24u) << "the skipped tail counts in the running total";

    // The reader passes the same unmoved region and must arrive at the same shift, or the two
    // sides would disagree on where the data lies.
    start = 12, end = 20;
    ASSERT_TRUE(ring.waitForData(start, end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(std::memcmp(ring.data() + start, "nextlap!", 8), 0);
    ring.commitRead();
    EXPECT_EQ(ring.readerCommitted(), 24u);
}

// The wait hook is a plain function without a context argument, so its count has to be global.
std::atomic<int> gWriterBlocks{0};
void countWriterBlocks(int blocking) {
    if (blocking) gWriterBlocks.fetch_add(1);
}

TEST(BlockingByteRingTest, FullWriterSleepsUntilTheReaderCommits) {
    BlockingByteRing ring(0, 16);
    // A low limit makes the writer stop spinning soon and reach the blocking wait that the hook
    // counts.
    ring.setSpinLimit(100);
    gWriterBlocks = 0;
    ring.setWriterWaitHook(&countWriterBlocks);
    // All 16 bytes can be in use at once; unlike LockFreeRing, this ring keeps no bytes free.
    uint32_t start = 0, end = 16;
    ASSERT_TRUE(ring.waitForSpace(start, end));
    std::memset(ring.data(), 7, 16);
    ring.commitWrite();

    std::atomic<bool> granted{false};
    std::thread writer([&] {
        // The region lies past the end and maps to 0 to 4 of the next lap, which still holds
        // unread data.
        uint32_t s = 16, e = 20;
        ASSERT_TRUE(ring.waitForSpace(s, e));
        EXPECT_EQ(s, 0u);
        granted = true;
    });
    while (gWriterBlocks.load() == 0) platform::yieldThread();
    // Checked after the hook has fired, so the writer is known to have reached its wait while the
    // ring was full.
    EXPECT_FALSE(granted.load());
    // Reading 4 bytes frees exactly the region the writer waits for, so a wake-up held back until
    // more space is free would hang the join.
    start = 0, end = 4;
    ASSERT_TRUE(ring.waitForData(start, end));
    ring.commitRead();
    writer.join();
    EXPECT_TRUE(granted.load());
    EXPECT_GE(ring.writerWaitTime(), 0.0);
}

TEST(BlockingByteRingTest, FramedWriteLaysOutTotalPiecesAndMarkers) {
    BlockingByteRing ring(0, 64);
    const char text[] = "ABCDEFG";
    ASSERT_TRUE(ring.write(text, 7, 8, 4));
    const uint8_t* bytes = ring.data();
    // Copies the word out, as the byte buffer should not be read through a uint32_t pointer.
    auto word = [&](uint32_t at) {
        uint32_t value;
        std::memcpy(&value, bytes + at, 4);
        return value;
    };
    EXPECT_EQ(word(0), 7u);                              // the total
    EXPECT_EQ(std::memcmp(bytes + 8, "ABCD", 4), 0);     // piece 1 aligned to 8, padded to 8
    EXPECT_EQ(word(16), 1234u);                          // its marker
    EXPECT_EQ(std::memcmp(bytes + 24, "EFG", 3), 0);     // piece 2 at the next multiple of 8
    EXPECT_EQ(word(32), 1234u);
    EXPECT_EQ(ring.writerCommitted(), 36u);

    char out[8] = {};
    // Size, alignment and piece size must match those of the write, because the reader works out
    // the positions of pieces and markers from them.
    ASSERT_TRUE(ring.read(out, 7, 8, 4));
    EXPECT_STREQ(out, "ABCDEFG");
    EXPECT_EQ(ring.readerCommitted(), 36u);
}

TEST(BlockingByteRingTest, FramedTransfersBetweenThreadsAcrossManyLaps) {
    BlockingByteRing ring(0, 256);
    struct Frame {
        uint32_t size, alignment, piece;
    };
    // The frames of 333 and 512 bytes exceed the 256-byte ring, so they can pass only while the
    // other side is running. The empty frame still sends its total and keeps both sides in step.
    const Frame frames[] = {{1, 4, 16}, {100, 16, 24}, {333, 8, 64}, {0, 4, 8}, {57, 1, 57}, {512, 32, 96}};
    constexpr int kRounds = 60;
    auto fill = [](uint8_t* bytes, uint32_t size, int round) {
        // The bytes depend on the round, so data left over from an earlier lap does not pass for
        // the current one.
        for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + round);
    };
    std::thread writer([&] {
        std::vector<uint8_t> bytes(512);
        for (int round = 0; round < kRounds; ++round) {
            for (const Frame& f : frames) {
                fill(bytes.data(), f.size, round);
                ASSERT_TRUE(ring.write(bytes.data(), f.size, f.alignment, f.piece));
            }
        }
    });
    std::vector<uint8_t> expected(512), got(512);
    int mismatches = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (const Frame& f : frames) {
            fill(expected.data(), f.size, round);
            ASSERT_TRUE(ring.read(got.data(), f.size, f.alignment, f.piece));
            if (std::memcmp(expected.data(), got.data(), f.size) != 0) ++mismatches;
        }
    }
    writer.join();
    EXPECT_EQ(mismatches, 0);
    // Both running totals include padding and skipped tails, so they agree only if the two sides
    // moved through the same layout.
    EXPECT_EQ(ring.readerCommitted(), ring.writerCommitted());
}

TEST(BlockingByteRingTest, GrowableBufferKeepsEverythingWritten) {
    BlockingByteRing ring(2, 16);
    std::vector<uint8_t> source(20000);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 13);
    // Writing 20000 bytes before the first read works in mode 2 because the buffer grows where a
    // fixed ring would wait for a reader.
    ASSERT_TRUE(ring.write(source.data(), static_cast<uint32_t>(source.size()), 4, 3000));
    EXPECT_GE(ring.capacity(), ring.usedOrCapacity());
    // The total word, the data, and a marker for each of the 7 pieces: six of 3000 bytes and one
    // of 2000. These are multiples of 4, so there is no padding, and the sum is 20032.
    EXPECT_EQ(ring.usedOrCapacity(), 4u + 20000u + 7u * 4u);
    std::vector<uint8_t> out(source.size());
    ASSERT_TRUE(ring.read(out.data(), static_cast<uint32_t>(out.size()), 4, 3000));
    EXPECT_EQ(out, source);
}

// Alignments whose rounding wrapped in 32 bits gave an empty region that was
// granted, and the whole piece was copied past the buffer.
TEST(BlockingByteRingTest, AlignmentsOutsideTheRingAreRefusedBeforeAnyByteMoves) {
    struct Case {
        int32_t mode;
        bool write;
        uint32_t alignment;
    };
    // The rows mix values that are no power of two, such as 12 and 24, with powers of two above
    // the 16-byte capacity, such as 32 and 0x80000000.
    const Case cases[] = {
        {1, false, 0xFFFFFFFFu}, {1, false, 0x80000000u}, {1, false, 32}, {1, false, 12},
        {2, true, 0xFFFFFFFFu},  {2, true, 0x80000000u},  {2, true, 0x40000000u}, {2, true, 24},
        {0, true, 0x80000001u},
    };
    std::vector<uint8_t> bytes(1000, 0x5A);
    for (const Case& c : cases) {
        test::ReportCapture capture;
        uint8_t attached[16] = {};
        // Mode 1 starts empty and gets its 16 bytes from the attached array, so each case runs
        // against the same capacity.
        BlockingByteRing ring(c.mode, c.mode == 1 ? 0 : 16);
        if (c.mode == 1) ring.attachBuffer(attached, sizeof attached);
        std::vector<uint8_t> out(1000, 0);
        bool done = c.write ? ring.write(bytes.data(), 1000, c.alignment, 1000)
                            : ring.read(out.data(), 1000, c.alignment, 1000);
        EXPECT_FALSE(done) << c.mode << " " << c.alignment;
        EXPECT_TRUE(capture.contains("not a power of two within the ring")) << c.mode << " " << c.alignment;
        EXPECT_EQ(ring.capacity(), 16u) << "nothing grown for a refused alignment";
        // The output is still all zero, so the refusal came before the first copy.
        EXPECT_EQ(out, std::vector<uint8_t>(1000, 0));
    }
    // Powers of two within the ring still work, up to the whole ring.
    BlockingByteRing ring(0, 64);
    ASSERT_TRUE(ring.write(bytes.data(), 16, 16, 16));
    uint8_t out[16] = {};
    ASSERT_TRUE(ring.read(out, 16, 16, 16));
    EXPECT_EQ(std::memcmp(out, bytes.data(), 16), 0);
    // An alignment equal to the capacity is allowed. The total takes bytes 0 to 4 and the piece
    // starts at 16, so this buffer has to grow to hold it.
    BlockingByteRing whole(2, 16);
    EXPECT_TRUE(whole.write(bytes.data(), 4, 16, 4));
}

TEST(BlockingByteRingTest, ReadRefusesPiecesThatCannotFitTheRing) {
    test::ReportCapture capture;
    uint8_t attached[16] = {};
    BlockingByteRing ring(1, 0);
    ring.attachBuffer(attached, sizeof attached);
    std::vector<uint8_t> out(1000, 0);
    EXPECT_FALSE(ring.read(out.data(), 1000, 4, 1000));
    EXPECT_TRUE(capture.contains("cannot fit the ring with their framing"));
    EXPECT_FALSE(ring.read(out.data(), 8, 16, 8)) << "16-byte alignment needs 8 + 12 + 16 bytes";
    EXPECT_EQ(out, std::vector<uint8_t>(1000, 0));
    // A refused read consumes nothing, not even the total word, so the position is still at the
    // start.
    EXPECT_EQ(ring.readerPosition(), 0u);
}

TEST(BlockingByteRingTest, OwnBufferIsFreedInEveryMode) {
    AllocatorBase* allocator = GlobalAllocator::instance().allocatorForLabel(kMemByteRing);
    ASSERT_NE(allocator, nullptr);
    for (int32_t mode : {0, 1, 2}) {
        // Taken anew for each mode. The inner scope ends the ring's life before the second
        // reading, so the destructor has to return the buffer in that mode.
        const uint32_t before = allocator->usedBytes();
        {
            BlockingByteRing ring(mode, 4096);
            ASSERT_NE(ring.data(), nullptr);
        }
        EXPECT_EQ(allocator->usedBytes(), before) << "mode " << mode;
    }
    // An attached buffer stays the caller's after release.
    uint8_t attached[32] = {};
    // The ring starts with 64 bytes of its own and then takes the caller's array, so release has
    // to tell the two apart.
    BlockingByteRing ring(1, 64);
    ring.attachBuffer(attached, sizeof attached);
    ring.release();
    // The array lives on the stack, so it must still be writable, and release must not have handed
    // it to an allocator.
    attached[0] = 1;
    EXPECT_EQ(ring.data(), nullptr);
}

TEST(BlockingByteRingTest, GrowableBufferGrowsGeometrically) {
    BlockingByteRing ring(2, 16);
    std::vector<uint8_t> piece(4096, 3);
    // Collects the distinct capacities seen after each write, which gives the number of growth
    // steps. Doubling, for example, would get from 4104 bytes to the final 1,050,624 in eight
    // steps, well within the limit checked below.
    std::set<uint32_t> capacities;
    for (int i = 0; i < 256; ++i) {
        ASSERT_TRUE(ring.write(piece.data(), 4096, 4, 4096));
        capacities.insert(ring.capacity());
    }
    // Each write adds a total word, 4096 bytes of data and one marker, 4104 bytes in all.
    EXPECT_EQ(ring.usedOrCapacity(), 256u * (4 + 4096 + 4));
    EXPECT_GE(ring.capacity(), ring.usedOrCapacity());
    // A fixed step would have taken about a hundred sizes for this megabyte.
    EXPECT_LE(capacities.size(), 12u);
    std::vector<uint8_t> out(4096);
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(ring.read(out.data(), 4096, 4, 4096));
    // Compares the last piece read; for the earlier ones the loop checks that the read succeeded.
    EXPECT_EQ(out, piece);
}

TEST(BlockingByteRingTest, AttachedBufferReadsAsWritten) {
    // A count, then that many words, then an extra word that the count does not cover.
    uint32_t words[4] = {2, 0xAABBCCDD, 0x11223344, 99};
    BlockingByteRing ring(1, 0);
    ring.attachBuffer(words, sizeof words);
    // An attached buffer counts as fully written from the start, so reads within it need no
    // writer.
    EXPECT_EQ(ring.usedOrCapacity(), 16u);
    uint32_t start = 0, end = 4;
    ASSERT_TRUE(ring.waitForData(start, end));
    uint32_t count;
    std::memcpy(&count, ring.data() + start, 4);
    EXPECT_EQ(count, 2u);
    // The count of 2 gives the region 4 to 12, directly behind the count word.
    start = 4, end = 4 + 4 * count;
    ASSERT_TRUE(ring.waitForData(start, end));
    EXPECT_EQ(std::memcmp(ring.data() + start, words + 1, 8), 0);
    ring.commitRead();
    // The single commit covers the count word as well, 4 + 8 bytes, and leaves the last word
    // unread.
    EXPECT_EQ(ring.readerCommitted(), 12u);
    ring.release();
    // Release drops the buffer and keeps the mode.
    EXPECT_EQ(ring.mode(), 1);
    EXPECT_EQ(ring.data(), nullptr);
}

}  // namespace
}  // namespace engine
