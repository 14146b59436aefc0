/*
 * Checks a page source that reads a file in fixed-size pages through a worker thread and keeps
 * later pages in flight in a few slots. The first test goes through the real file system and a
 * temporary file; the others use a fake one that records reads, can hold them back and can claim a
 * wrong size. The request thread has to run before a source is created, and each source is
 * destroyed before that thread stops. A page is mapped, looked at through the returned start and
 * end pointers, and then released by its number.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/hash/Hash128.h"
#include "core/io/FileHelpers.h"
#include "files/AsyncFileRequest.h"
#include "core/text/StringUtils.h"
#include "files/vfs/FileSystem.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/FilePageSource.h"
#include "platform/Environment.h"
#include "support/FakeFileSystem.h"
#include "support/ReportCapture.h"
#include "SerializeTestHelpers.h"

namespace engine {
namespace {

using test::FakeFileSystem;

TEST(FilePageSourceTest, ReadsATemporaryFileThroughTheRealWorker) {
    // The file system comes up before the request thread, and the end of the test takes them down
    // in the reverse order.
    ASSERT_NE(vfs::createFileSystem(), nullptr);
    ASSERT_TRUE(startFileRequestThread());
    Hash128 id;
    // A fresh id in the file name keeps test runs that share a temporary folder from writing over
    // each other's file.
    ASSERT_EQ(id.generateGuid(), 0);
    const StdString path =
        textFromPlatformCall(&platform::temporaryFolder) + "/engine_pages_" + hash128ToHexString(id) + ".bin";
    const std::vector<uint8_t> bytes = test::patternBytes(10000);
    ASSERT_TRUE(writeFile(bytes.data(), bytes.size(), path.c_str()));
    {
        // With 1024-byte pages the 10000 bytes make nine full pages and a last one of 784 bytes.
        // The inner scope destroys the source before the thread stops and the file is deleted.
        FilePageSource source(path.c_str(), 1024);
        EXPECT_EQ(source.totalSize(), 10000u);
        ArchiveReader reader;
        reader.stream.attach(&source, 0, 10000);
        std::vector<uint8_t> back(10000);
        uint32_t at = 0;
        // Words, odd spans and bulk runs over the page boundaries.
        for (uint32_t step = 0; at < 10000; ++step) {
            // One round of 4, 7 and 2500 bytes moves 2511 bytes, so successive rounds start at
            // different places within a page. The bulk read of the fourth round starts at 7544 and
            // is cut to the 2456 bytes that are left.
            uint32_t n = step % 3 == 0 ? 4 : step % 3 == 1 ? 7 : 2500;
            n = std::min(n, 10000 - at);
            if (n == 4) {
                // The target is an array of four bytes because the address may be odd, for example
                // at 2511, where a uint32_t would be misaligned.
                reader.readValue(reinterpret_cast<uint8_t(*)[4]>(back.data() + at));
            } else {
                reader.readRaw(back.data() + at, n);
            }
            at += n;
        }
        EXPECT_EQ(back, bytes);
        EXPECT_EQ(reader.stream.detach(), 10000u);
    }
    stopFileRequestThread();
    getFileSystem()->deletePath(path.c_str(), false);
    vfs::destroyFileSystem();
}

class FakeFilePageSourceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(startFileRequestThread()); }
    void TearDown() override { stopFileRequestThread(); }

    // Gives the offsets in the order the fake recorded the reads, which lets the tests check both
    // how many reads were made and their sequence.
    static std::vector<uint64_t> readOffsets(FakeFileSystem& files) {
        std::vector<uint64_t> offsets;
        for (const FakeFileSystem::ReadRecord& r : files.reads()) {
            if (r.path == "slow.bin") offsets.push_back(r.offset);
        }
        return offsets;
    }

    // As a member, the fake is built before SetUp starts the thread and destroyed after TearDown
    // stops it, so the worker does not outlive it.
    FakeFileSystem files;
};

// Follows the read-ahead through its stages: the first fill, maps that ask for nothing, a refill
// while the worker is blocked, a jump to the end and a return to the start. The checks are written
// in terms of the slot count and the refill mark, so they hold for other values of the two
// constants that pass the assertion.
TEST_F(FakeFilePageSourceTest, MappingAPageKeepsTheNextPagesInFlight) {
    constexpr uint32_t kSlots = FilePageSource::kSlotCount;
    constexpr uint32_t kRefill = FilePageSource::kRefillBelow;
    static_assert(kRefill >= 1 && kRefill < kSlots, "a refill leaves pages ahead");
    constexpr uint32_t kPage = 20;
    constexpr uint32_t kSize = (2 * kSlots + 1) * kPage + 10;  // the last page is short
    files.addPatternFile("slow.bin", kSize);
    {
        FilePageSource source("slow.bin", kPage);
        const uint8_t* start = nullptr;
        const uint8_t* end = nullptr;
        source.mapPage(0, &start, &end);
        EXPECT_EQ(end - start, 20);
        EXPECT_EQ(start[5], FakeFileSystem::patternByte(5));
        for (uint32_t page = 0; page < kSlots; ++page) {
            EXPECT_GE(source.slotOfPage(page), 0) << "page " << page << " is asked for before it is needed";
        }
        // Waiting here keeps the hold below from catching a first-round read. The maps that follow
        // depend on those pages, and reads are let go again only after them.
        files.waitForReads(kSlots);
        const int32_t firstSlot = source.slotOfPage(0);
        EXPECT_TRUE(source.slotMapped(firstSlot));

        // From here the worker blocks in every read it starts: the pages read
        // ahead map without waiting, and nothing more is asked for until fewer
        // than the refill mark are left ahead of the mapped page.
        files.holdReads();
        source.releasePage(0);
        EXPECT_FALSE(source.slotMapped(firstSlot));
        // With page p mapped, kSlots - 1 - p of the first pages lie ahead, so this is the first
        // page with fewer than kRefill ahead. If there were 4 slots and a mark of 2, mapping page
        // 2 would leave only page 3 ahead and start the refill.
        const uint32_t refillAt = kSlots - kRefill;
        for (uint32_t page = 1; page < refillAt; ++page) {
            source.mapPage(page, &start, &end);
            EXPECT_EQ(start[0], FakeFileSystem::patternByte(page * kPage));
            source.releasePage(page);
        }
        EXPECT_EQ(readOffsets(files).size(), kSlots) << "no read while enough pages lie ahead";
        source.mapPage(refillAt, &start, &end);
        files.waitForBlockedReads(1);
        // The refill claims one page for each released slot, refillAt pages in all, while the
        // mapped page and those still ahead of it keep their slots.
        for (uint32_t page = kSlots; page < refillAt + kSlots; ++page) {
            EXPECT_GE(source.slotOfPage(page), 0) << "page " << page << " is asked for in the refill";
        }
        EXPECT_EQ(source.slotOfPage(kSlots), firstSlot) << "the released pages' slots read the next pages";
        EXPECT_EQ(source.slotOfPage(0), -1);
        // The blocked read is already on record, so the list holds the kSlots first reads plus the
        // one for page kSlots.
        std::vector<uint64_t> expected;
        for (uint32_t page = 0; page <= kSlots; ++page) expected.push_back(uint64_t(page) * kPage);
        EXPECT_EQ(readOffsets(files), expected) << "one read in the worker, the rest queued behind it";
        source.releasePage(refillAt);
        for (uint32_t page = refillAt + 1; page < kSlots; ++page) {
            source.mapPage(page, &start, &end);
            EXPECT_EQ(start[19], FakeFileSystem::patternByte(page * kPage + 19));
            source.releasePage(page);
        }
        // The jump below needs a new read, so the worker has to be let go before it or the map
        // would wait without end.
        files.releaseReads();

        // A jump to the last page, which is short; nothing is read past the end.
        const uint32_t last = kSize / kPage;
        source.mapPage(last, &start, &end);
        EXPECT_EQ(end - start, 10);
        EXPECT_EQ(start[9], FakeFileSystem::patternByte(kSize - 1));
        source.releasePage(last);
        // And back: a page no slot holds is read again.
        source.mapPage(0, &start, &end);
        EXPECT_EQ(start[0], FakeFileSystem::patternByte(0));
        source.releasePage(0);
    }
    EXPECT_EQ(files.closes("slow.bin"), 1) << "the destructor closes the worker's handle";
    // The last page starts at kSize - 10, and no read may start at or beyond the end of the file.
    for (uint64_t offset : readOffsets(files)) EXPECT_LT(offset, kSize);
}

// A stream maps the same page once per object it reads: mapping it again asks
// for nothing, and the mapped flag follows each map and release, also after
// the stream has moved to another page and back.
TEST_F(FakeFilePageSourceTest, MappingTheSamePageAgainAsksForNothing) {
    files.addPatternFile("slow.bin", 100);
    FilePageSource source("slow.bin", 20);
    const uint8_t* start = nullptr;
    const uint8_t* end = nullptr;
    source.mapPage(1, &start, &end);
    source.releasePage(1);
    // Of the file's five pages, pages 1 to 4 are wanted once page 1 is mapped. Waiting for those
    // four reads keeps a late one from being counted as a new request below.
    files.waitForReads(4);
    const size_t asked = readOffsets(files).size();
    for (uint32_t page : {1u, 1u, 2u, 2u, 1u, 1u}) {
        source.mapPage(page, &start, &end);
        const int32_t slot = source.slotOfPage(page);
        ASSERT_GE(slot, 0);
        EXPECT_TRUE(source.slotMapped(slot));
        ASSERT_EQ(end - start, 20);
        EXPECT_EQ(start[3], FakeFileSystem::patternByte(page * 20 + 3));
        source.releasePage(page);
        EXPECT_FALSE(source.slotMapped(slot));
    }
    EXPECT_EQ(readOffsets(files).size(), asked);
}

TEST_F(FakeFilePageSourceTest, AFailedPageReadIsReportedZeroedAndReadAgainLater) {
    files.addFile("slow.bin", test::patternBytes(30));
    // Only 30 of the claimed 60 bytes exist, so page 1 gets 10 of its 20 bytes and page 2 gets
    // none.
    files.claimSize("slow.bin", 60);  // pages 1 and 2 come up short
    test::ReportCapture capture;
    FilePageSource source("slow.bin", 20);
    const uint8_t* start = nullptr;
    const uint8_t* end = nullptr;
    source.mapPage(0, &start, &end);
    source.releasePage(0);
    source.mapPage(2, &start, &end);
    ASSERT_EQ(end - start, 20);
    for (const uint8_t* p = start; p < end; ++p) EXPECT_EQ(*p, 0);
    EXPECT_TRUE(capture.contains("slow.bin"));
    EXPECT_TRUE(capture.contains("offset 40"));
    EXPECT_EQ(source.slotOfPage(2), -1) << "the failed slot gives up its claim";
    // The release is still due although no slot claims the page any more, because each map is
    // paired with a release.
    source.releasePage(2);
    const std::vector<uint8_t> whole = test::patternBytes(60);
    files.addFile("slow.bin", whole);
    source.mapPage(2, &start, &end);
    EXPECT_EQ(std::vector<uint8_t>(start, end), std::vector<uint8_t>(whole.begin() + 40, whole.end()))
        << "a later map reads the page again";
}

TEST_F(FakeFilePageSourceTest, ADirectReadPastTheEndReadsWhatIsThereAndZerosTheRest) {
    files.addPatternFile("slow.bin", 50);
    test::ReportCapture capture;
    FilePageSource source("slow.bin", 20);
    uint8_t bytes[12];
    std::memset(bytes, 0xee, sizeof(bytes));
    // The range 44 to 56 crosses the end at 50, leaving six real bytes and six zeros. The 0xee
    // fill shows that the zeros are written by the read.
    source.readDirect(bytes, 44, 12);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(bytes[i], FakeFileSystem::patternByte(44 + i));
    for (int i = 6; i < 12; ++i) EXPECT_EQ(bytes[i], 0);
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.contains("offset 44 of 'slow.bin'"));
}

TEST_F(FakeFilePageSourceTest, AFileOfFourGibibytesOrMoreIsClamped) {
    // Cut to 32 bits, 5 GiB would become 0x40000000, a believable but wrong size of 1 GiB; the
    // clamp gives the largest 32-bit value instead.
    files.addPatternFile("slow.bin", 5ull << 30);
    FilePageSource source("slow.bin", 4096);
    EXPECT_EQ(source.totalSize(), 0xffffffffu);
}

}  // namespace
}  // namespace engine
