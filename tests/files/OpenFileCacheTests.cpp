/*
 * Runs a small cache of open files over a fake file system that counts opens and closes per path,
 * so reuse and eviction show up as numbers. The tests also read slots by index, because which slot
 * a file lands in is part of the checked behaviour: the lowest free slot first, then the slot of
 * the evicted file.
 */
#include <gtest/gtest.h>

#include <string>

#include "files/OpenFileCache.h"
#include "support/FakeFileSystem.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

class OpenFileCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 7; ++i) files.addPatternFile(name(i), 64);
    }
    static std::string name(int i) { return "file" + std::to_string(i); }

    // Declared before the cache so that it is destroyed after it; the cache opens its files
    // through this object.
    test::FakeFileSystem files;
    OpenFileCache cache;
};

TEST_F(OpenFileCacheTest, ReusesAnOpenFileAndClosesTheLeastRecentlyUsedForASixth) {
    // Five files fill slots 0 to 4 in order, so file1 sits in slot 1, which the eviction check
    // below relies on.
    for (int i = 0; i < 5; ++i) ASSERT_NE(cache.getFile(name(i).c_str()), nullptr);
    // Touch file0 again: now file1 is the least recently used.
    ASSERT_NE(cache.getFile(name(0).c_str()), nullptr);
    EXPECT_EQ(files.opens(name(0)), 1);

    ASSERT_NE(cache.getFile(name(5).c_str()), nullptr);
    EXPECT_EQ(files.closes(name(1)), 1);
    EXPECT_EQ(files.closes(name(0)), 0) << "the most recently used file stays open";
    EXPECT_EQ(files.openNow(), 5);
    EXPECT_EQ(cache.slotPath(1), "file5") << "the victim's slot takes the new file";
}

TEST_F(OpenFileCacheTest, AMissingFileIsReportedAndLeavesItsSlotFree) {
    test::ReportCapture capture;
    ASSERT_NE(cache.getFile(name(0).c_str()), nullptr);
    EXPECT_EQ(cache.getFile("missing.bin"), nullptr);
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.contains("missing.bin"));
    // file0 holds slot 0, so the failed open had picked slot 1; its path and stamp must read as
    // unused.
    EXPECT_EQ(cache.slotPath(1), "");
    EXPECT_EQ(cache.slotStamp(1), 0u);
    // The free slot is taken next.
    ASSERT_NE(cache.getFile(name(1).c_str()), nullptr);
    EXPECT_EQ(cache.slotPath(1), "file1");
}

TEST_F(OpenFileCacheTest, CloseByPathAndCloseAll) {
    ASSERT_NE(cache.getFile(name(0).c_str()), nullptr);
    ASSERT_NE(cache.getFile(name(1).c_str()), nullptr);
    // Closing a path that is not cached changes nothing: both files stay open.
    cache.closeByPath("not-cached");
    EXPECT_EQ(files.openNow(), 2);
    cache.closeByPath(name(0).c_str());
    EXPECT_EQ(files.closes(name(0)), 1);
    EXPECT_EQ(cache.slotPath(0), "");
    cache.closeAll();
    EXPECT_EQ(files.openNow(), 0);
    ASSERT_NE(cache.getFile(name(0).c_str()), nullptr);
    EXPECT_EQ(files.opens(name(0)), 2) << "a closed file is opened again";
}

}  // namespace
}  // namespace engine
