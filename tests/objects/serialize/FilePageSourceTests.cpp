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
    ASSERT_NE(vfs::createFileSystem(), nullptr);
    ASSERT_TRUE(startFileRequestThread());
    Hash128 id;
    ASSERT_EQ(id.generateGuid(), 0);
    const StdString path =
        textFromPlatformCall(&platform::temporaryFolder) + "/engine_pages_" + hash128ToHexString(id) + ".bin";
    const std::vector<uint8_t> bytes = test::patternBytes(10000);
    ASSERT_TRUE(writeFile(bytes.data(), bytes.size(), path.c_str()));
    {
        FilePageSource source(path.c_str(), 1024);
        EXPECT_EQ(source.totalSize(), 10000u);
        ArchiveReader reader;
        reader.stream.attach(&source, 0, 10000);
        std::vector<uint8_t> back(10000);
        uint32_t at = 0;
        // Words, odd spans and bulk runs over the page boundaries.
        for (uint32_t step = 0; at < 10000; ++step) {
            uint32_t n = step % 3 == 0 ? 4 : step % 3 == 1 ? 7 : 2500;
            n = std::min(n, 10000 - at);
            if (n == 4) {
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

    static std::vector<uint64_t> readOffsets(FakeFileSystem& files) {
        std::vector<uint64_t> offsets;
        for (const FakeFileSystem::ReadRecord& r : files.reads()) {
            if (r.path == "slow.bin") offsets.push_back(r.offset);
        }
        return offsets;
    }

    FakeFileSystem files;
};

TEST_F(FakeFilePageSourceTest, MappingAPageReadsTheNextOneAhead) {
    files.addPatternFile("slow.bin", 90);
    {
        FilePageSource source("slow.bin", 20);
        const uint8_t* start = nullptr;
        const uint8_t* end = nullptr;
        source.mapPage(0, &start, &end);
        EXPECT_EQ(end - start, 20);
        EXPECT_EQ(start[5], FakeFileSystem::patternByte(5));
        EXPECT_EQ(source.slotPage(1), 0) << "a fresh page takes slot 1 first";
        EXPECT_EQ(source.slotPage(0), 1) << "page 1 is queued before it is asked for";
        files.waitForReads(2);

        // From here the worker blocks in every read it starts: mapping page 1
        // waits only for its own read, which is already in flight or done, and
        // not for the read ahead of page 2 it queues.
        files.holdReads();
        source.releasePage(0);
        source.mapPage(1, &start, &end);
        EXPECT_EQ(start[0], FakeFileSystem::patternByte(20));
        EXPECT_TRUE(source.slotMapped(0));
        files.waitForBlockedReads(1);
        EXPECT_EQ(readOffsets(files), (std::vector<uint64_t>{0, 20, 40}));
        EXPECT_EQ(source.slotPage(1), 2);
        files.releaseReads();
        source.releasePage(1);
        // The last page is short; nothing is read past the end.
        source.mapPage(4, &start, &end);
        EXPECT_EQ(end - start, 10);
        EXPECT_EQ(start[9], FakeFileSystem::patternByte(89));
        source.releasePage(4);
    }
    EXPECT_EQ(files.closes("slow.bin"), 1) << "the destructor closes the worker's handle";
    for (uint64_t offset : readOffsets(files)) EXPECT_LT(offset, 90u);
}

TEST_F(FakeFilePageSourceTest, AFailedPageReadIsReportedZeroedAndReadAgainLater) {
    files.addFile("slow.bin", test::patternBytes(30));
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
    EXPECT_NE(source.slotPage(0), 2) << "the failed slot gives up its claim";
    EXPECT_NE(source.slotPage(1), 2);
}

TEST_F(FakeFilePageSourceTest, ADirectReadPastTheEndReadsWhatIsThereAndZerosTheRest) {
    files.addPatternFile("slow.bin", 50);
    test::ReportCapture capture;
    FilePageSource source("slow.bin", 20);
    uint8_t bytes[12];
    std::memset(bytes, 0xee, sizeof(bytes));
    source.readDirect(bytes, 44, 12);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(bytes[i], FakeFileSystem::patternByte(44 + i));
    for (int i = 6; i < 12; ++i) EXPECT_EQ(bytes[i], 0);
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.contains("offset 44 of 'slow.bin'"));
}

TEST_F(FakeFilePageSourceTest, AFileOfFourGibibytesOrMoreIsClamped) {
    files.addPatternFile("slow.bin", 5ull << 30);
    FilePageSource source("slow.bin", 4096);
    EXPECT_EQ(source.totalSize(), 0xffffffffu);
}

}  // namespace
}  // namespace engine
