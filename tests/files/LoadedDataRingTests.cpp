/*
 * Tests a byte ring that hands entries from one producer thread to one consumer thread through a
 * chain of chunks, and the pair of rings built on it for ids and uploads. The writer pushes whole
 * entries; the reader peeks at the next one, copies or checks it and then consumes the same number
 * of bytes. Entries do not cross a chunk's end, so sizes that do not divide it leave padding, and
 * a drained chunk is freed once a newer one follows. Used bytes and total capacity make these
 * steps visible from outside.
 */
#include "files/LoadedDataRing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "files/LoadedDataRings.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

// Twelve bytes do not divide a power of two: 16384 holds 1365 entries with 4 bytes left over. This
// size therefore brings out the padding.
struct Entry12 {
    uint32_t words[3];
};
static_assert(sizeof(Entry12) == 12);

// All three words depend on the index, so lost, repeated or torn entries are noticed. Index 1
// gives 1, 0xFFFFFFFE and 7.
Entry12 entryFor(uint32_t i) { return Entry12{{i, ~i, i * 7u}}; }

bool pushEntry(LoadedDataRing& ring, uint32_t i) {
    Entry12 e = entryFor(i);
    return ring.push(&e, sizeof(e));
}

// Reads one entry and checks that it is the i-th; false when the ring was empty.
bool takeEntry(LoadedDataRing& ring, uint32_t i) {
    // The entry is copied out before it is consumed, because consuming gives its bytes back to the
    // writer.
    const void* p = ring.peek(12);
    if (p == nullptr) return false;
    Entry12 got;
    std::memcpy(&got, p, sizeof(got));
    Entry12 want = entryFor(i);
    EXPECT_EQ(std::memcmp(&got, &want, sizeof(got)), 0) << "entry " << i;
    ring.consume(12);
    return true;
}

TEST(LoadedDataRing, ChunkCapacityIsTheNextPowerOfTwo) {
    // A power of two stays as it is and anything else is rounded up, so 4097 becomes 8192. The
    // last case is the largest power of two that 32 bits can hold.
    const struct {
        uint32_t requested;
        uint32_t capacity;
    } cases[] = {{1, 1}, {3, 4}, {4096, 4096}, {4097, 8192}, {12288, 16384}, {0x80000000u, 0x80000000u}};
    for (const auto& c : cases) EXPECT_EQ(LoadedDataRing::chunkCapacityFor(c.requested), c.capacity) << c.requested;
    LoadedDataRing ring(12288, kMemSerialization);
    EXPECT_EQ(ring.chunkCapacity(), 16384u);
    EXPECT_EQ(ring.totalCapacity(), 16384u);
    EXPECT_EQ(ring.usedBytes(), 0u);
}

TEST(LoadedDataRing, TwelveByteEntriesPadAtTheEndOfAFullChunkAndTheDrainedChunkIsFreed) {
    LoadedDataRing ring(0x3000, kMemSerialization);
    for (uint32_t i = 0; i < 1366; ++i) ASSERT_TRUE(pushEntry(ring, i));
    // 1365 entries and 4 bytes of padding fill chunk 1; the last entry opened chunk 2.
    EXPECT_EQ(ring.usedBytes(), 1365u * 12 + 4 + 12);
    EXPECT_EQ(ring.totalCapacity(), 2u * 16384);
    for (uint32_t i = 0; i < 1365; ++i) ASSERT_TRUE(takeEntry(ring, i));
    EXPECT_EQ(ring.totalCapacity(), 2u * 16384);  // chunk 1 still holds its padding
    // Reading the last entry takes the reader past the padding into chunk 2, and only then can
    // chunk 1 be freed.
    ASSERT_TRUE(takeEntry(ring, 1365));
    EXPECT_EQ(ring.totalCapacity(), 16384u);
    EXPECT_EQ(ring.usedBytes(), 0u);
    EXPECT_EQ(ring.peek(12), nullptr);
}

TEST(LoadedDataRing, AReaderThatKeepsUpReusesOneChunk) {
    LoadedDataRing ring(0x3000, kMemSerialization);
    // Ten chunks' worth, with a small backlog, wrapping with padding every time round.
    for (uint32_t i = 0; i < 14000; ++i) {
        ASSERT_TRUE(pushEntry(ring, i));
        // The reader stays three entries behind, so at most four are waiting. The single chunk is
        // never full, and the writer has no reason to add another.
        if (i >= 3) {
            ASSERT_TRUE(takeEntry(ring, i - 3));
        }
    }
    EXPECT_EQ(ring.totalCapacity(), 16384u);
    for (uint32_t i = 13997; i < 14000; ++i) ASSERT_TRUE(takeEntry(ring, i));
    EXPECT_EQ(ring.usedBytes(), 0u);
}

TEST(LoadedDataRing, CountsWrapPastFourGigabytesWithoutLosingEntries) {
    // The counts of a reused chunk pass 2^31 and 2^32 after that many bytes; they are unsigned and wrap.
    for (uint32_t start : {0x7FFFFF00u, 0xFFFFFF00u, 0xFFFFFFF8u}) {
        SCOPED_TRACE(start);
        LoadedDataRing ring(4096, kMemSerialization);
        ASSERT_TRUE(ring.restartCountsAt(start));
        for (uint32_t i = 0; i < 600; ++i) {
            ASSERT_TRUE(pushEntry(ring, i));
            // A backlog of about 100 entries, some 1200 bytes, is present while the counts wrap,
            // yet it fits into one 4096-byte chunk.
            if (i >= 100) {
                ASSERT_TRUE(takeEntry(ring, i - 100));
            }
        }
        for (uint32_t i = 500; i < 600; ++i) ASSERT_TRUE(takeEntry(ring, i));
        EXPECT_EQ(ring.usedBytes(), 0u);
        EXPECT_EQ(ring.totalCapacity(), 4096u);
        EXPECT_EQ(ring.peek(12), nullptr);
    }
}

TEST(LoadedDataRing, TheByteLimitRefusesWholeEntriesAndLeavesNoPaddingBehind) {
    // A 16-byte chunk limited to 16 bytes: one 12-byte entry fits; a second
    // would fit only partly. Padding there would later be read as an entry's start.
    LoadedDataRing ring(16, kMemSerialization, 16);
    ASSERT_TRUE(pushEntry(ring, 0));
    EXPECT_FALSE(pushEntry(ring, 1));
    // Had the refused push left its 4 bytes of padding, this would be 16.
    EXPECT_EQ(ring.usedBytes(), 12u);
    ASSERT_TRUE(takeEntry(ring, 0));
    // The next entry does not fit before the wrap point: 4 bytes of padding, then the entry at 0.
    ASSERT_TRUE(pushEntry(ring, 1));
    ASSERT_TRUE(takeEntry(ring, 1));
    // One more round repeats the padding at the wrap point, starting from the position the
    // previous round left.
    ASSERT_TRUE(pushEntry(ring, 2));
    ASSERT_TRUE(takeEntry(ring, 2));
    EXPECT_EQ(ring.usedBytes(), 0u);
    EXPECT_EQ(ring.totalCapacity(), 16u);
}

TEST(LoadedDataRing, RefusesEntriesLargerThanAChunkAndWorkNotAfterRelease) {
    LoadedDataRing ring(8, kMemSerialization);
    {
        test::ReportCapture capture;
        EXPECT_FALSE(pushEntry(ring, 0));
        EXPECT_TRUE(capture.contains("larger than a chunk"));
    }
    // A larger chunk is not added for an entry that does not fit; the ring keeps the size it was
    // created with.
    EXPECT_EQ(ring.totalCapacity(), 8u);
    uint32_t id = 5;
    ASSERT_TRUE(ring.push4(&id));
    // The id that was just pushed has not been read and is dropped with its chunk. From then on
    // reads find nothing and pushes are refused.
    ring.freeChunks();
    EXPECT_EQ(ring.totalCapacity(), 0u);
    EXPECT_EQ(ring.peek4(), nullptr);
    EXPECT_FALSE(ring.push4(&id));
}

TEST(LoadedDataRings, UploadEntriesFillAChunkExactlyAndIdsNeverPad) {
    LoadedDataRings rings;
    EXPECT_TRUE(rings.isEmpty());
    EXPECT_EQ(rings.idRing.chunkCapacity(), 4096u);
    EXPECT_EQ(rings.uploadRing.chunkCapacity(), 16384u);
    // With 8-byte pointers an upload entry has 16 bytes, so 1024 of them fill a chunk exactly. The
    // loops run one step further to open a second chunk.
    const uint32_t perChunk = 16384 / sizeof(UploadRingEntry);
    for (uint32_t i = 0; i <= perChunk; ++i) {
        ASSERT_TRUE(rings.pushUpload(UploadRingEntry{&rings, static_cast<int32_t>(i + 1), static_cast<int32_t>(i)}));
    }
    for (int32_t i = 0; i <= 1024; ++i) ASSERT_TRUE(rings.pushId(i * 2));
    EXPECT_EQ(rings.uploadRing.usedBytes(), (perChunk + 1) * sizeof(UploadRingEntry));
    EXPECT_EQ(rings.idRing.usedBytes(), 1025u * 4);
    // The 1025 ids need 4100 bytes, 4 more than one chunk holds.
    EXPECT_EQ(rings.idRing.totalCapacity(), 2u * 4096);
    EXPECT_FALSE(rings.isEmpty());
    for (uint32_t i = 0; i <= perChunk; ++i) {
        const UploadRingEntry* e = rings.peekUpload();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->instanceId, static_cast<int32_t>(i));
        EXPECT_EQ(e->fenceValue, static_cast<int32_t>(i + 1));
        rings.consumeUpload();
    }
    for (int32_t i = 0; i <= 1024; ++i) {
        const int32_t* id = rings.peekId();
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(*id, i * 2);
        rings.consumeId();
    }
    EXPECT_TRUE(rings.isEmpty());
    EXPECT_EQ(rings.uploadRing.totalCapacity(), 16384u);
    rings.release();
    EXPECT_EQ(rings.peekId(), nullptr);
}

// One producer and one consumer thread; the consumer sometimes lets a backlog
// build so that chunks are chained, drained and freed while the producer writes.
TEST(LoadedDataRing, TwoThreadsPassEveryEntryInOrder) {
    constexpr uint32_t kCount = 300000;
    LoadedDataRing ring(0x3000, kMemSerialization);
    std::thread producer([&] {
        for (uint32_t i = 0; i < kCount; ++i) {
            Entry12 e = entryFor(i);
            while (!ring.push(&e, sizeof(e))) std::this_thread::yield();
            // Every 65536 entries the producer gives way, which varies how the two threads
            // interleave.
            if ((i & 0xFFFF) == 0) std::this_thread::yield();
        }
    });
    uint32_t next = 0;
    uint32_t mismatches = 0;
    while (next < kCount) {
        const void* p = ring.peek(12);
        if (p == nullptr) {
            std::this_thread::yield();
            continue;
        }
        Entry12 got;
        std::memcpy(&got, p, sizeof(got));
        Entry12 want = entryFor(next);
        // Mismatches are counted and checked once at the end, so a broken ring does not print a
        // message for each of 300000 entries.
        mismatches += std::memcmp(&got, &want, sizeof(got)) != 0 ? 1 : 0;
        ring.consume(12);
        ++next;
        // The wait ends at five chunks' worth of bytes or when all remaining entries are already
        // in the ring. Without the second condition the last round, at 300000, would wait forever
        // on an empty ring.
        if ((next % 50000) == 0) {
            // Let a backlog of several chunks build.
            while (ring.usedBytes() < 5 * 16384 && ring.usedBytes() + (next * 12) < kCount * 12) std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(ring.usedBytes(), 0u);
    EXPECT_EQ(ring.peek(12), nullptr);
    EXPECT_EQ(ring.totalCapacity(), 16384u);
}

// Multiples of three travel through the upload ring and all other numbers through the id ring.
// Order is promised within each ring only, so the consumer tracks the two sequences separately.
TEST(LoadedDataRings, TwoThreadsPassIdsAndUploadsInOrder) {
    constexpr int32_t kCount = 200000;
    LoadedDataRings rings;
    std::thread producer([&] {
        for (int32_t i = 0; i < kCount; ++i) {
            if (i % 3 == 0) {
                rings.pushUpload(UploadRingEntry{nullptr, i + 1, i});
            } else {
                rings.pushId(i);
            }
        }
    });
    int32_t nextId = 1;
    int32_t nextUpload = 0;
    int32_t bad = 0;
    // Both sequences have to run out. The last id is 199999 and the last upload 199998, which take
    // the expected values to 200000 and 200001.
    while (nextId < kCount || nextUpload < kCount) {
        if (const UploadRingEntry* e = rings.peekUpload()) {
            bad += e->instanceId != nextUpload || e->fenceValue != nextUpload + 1 ? 1 : 0;
            rings.consumeUpload();
            nextUpload += 3;
        } else if (const int32_t* id = rings.peekId()) {
            bad += *id != nextId ? 1 : 0;
            rings.consumeId();
            // Skips the multiples of three: after 1 comes 2, and after 2 comes 4.
            nextId += nextId % 3 == 1 ? 1 : 2;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_EQ(bad, 0);
    EXPECT_TRUE(rings.isEmpty());
}

}  // namespace
}  // namespace engine
