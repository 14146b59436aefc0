/*
 * Checks the conversion between file times and Unix seconds, then the path helpers and FileStream.
 * The helpers reach storage through one global file system pointer, which the first helper test
 * expects to be null and the stream fixture points at an in-memory fake. A stream opened by path
 * asks the fake for an OpenFile, and every such file works on the fake's single content buffer.
 * Tests steer failures through the fake's public fields and read back what reached it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "core/memory/Memory.h"
#include "core/io/FileHelpers.h"
#include "support/NullFileSystem.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

TEST(FileTimeTest, ConvertsToUnixSeconds) {
    struct Case {
        uint64_t fileTime;
        uint16_t high;
        uint16_t subSecond;
        uint32_t low;
    };
    const Case cases[] = {
        {116444736000000000ull, 0, 0, 0},                       // 1970-01-01
        {116444736000000000ull + 5000000, 0, 32768, 0},         // + half a second
        {116444736000000000ull + 9999999, 0, 65535, 0},         // the last tick of a second
        {116444736000000000ull + 65536, 0, 429, 0},             // beyond 16 bits of ticks: no wrap
        {132223104000000000ull + 1234567, 0, 8090, 1577836800}, // 2020-01-01
        {116444736000000000ull + 0x100000000ull * 10000000ull, 1, 0, 0},
        {0, 0xFFFD, 0, 0x49EF6F00},                             // 1601: seconds -11644473600
    };
    for (const Case& c : cases) {
        FileTimeRecord record;
        fileTimeToUnixSeconds(c.fileTime, &record);
        EXPECT_EQ(record.secondsHigh, c.high) << c.fileTime;
        EXPECT_EQ(record.subSecond, c.subSecond) << c.fileTime;
        EXPECT_EQ(record.secondsLow, c.low) << c.fileTime;
    }
}

// One fraction step is 10000000 / 65536 = 152.6 ticks, so going back loses at most 152. The way
// back has to round up to a whole tick: 4999 ticks give fraction 32, which starts at 4882.8. Tick
// 4883 converts to 32 again, while 4882 would give 31 and break the second comparison.
TEST(FileTimeTest, SubSecondValuesRoundTrip) {
    const uint64_t base = 132223104000000000ull;
    for (uint64_t ticks = 0; ticks < 10000000; ticks += 4999) {
        FileTimeRecord record;
        fileTimeToUnixSeconds(base + ticks, &record);
        const uint64_t back = unixSecondsToFileTime(record);
        EXPECT_LE(back, base + ticks);
        EXPECT_LT(base + ticks - back, 153u) << "within one 1/65536 s step";
        FileTimeRecord again;
        fileTimeToUnixSeconds(back, &again);
        EXPECT_EQ(std::memcmp(&again, &record, sizeof(record)), 0) << ticks;
    }
    FileTimeRecord early;
    fileTimeToUnixSeconds(12345, &early);
    FileTimeRecord again;
    fileTimeToUnixSeconds(unixSecondsToFileTime(early), &again);
    EXPECT_EQ(std::memcmp(&again, &early, sizeof(early)), 0) << "times before 1970";
}

TEST(FileHelpersTest, WithoutFileSystemEveryHelperReportsAndFails) {
    // The null pointer is the precondition here, which is why the fixture's TearDown has to clear
    // it after each stream test.
    ASSERT_EQ(getFileSystem(), nullptr);
    test::ReportCapture capture;
    StdString text("kept");
    EXPECT_FALSE(pathExists("a"));
    EXPECT_FALSE(isDirectory("a"));
    EXPECT_EQ(fileSize("a"), 0u);
    EXPECT_FALSE(createDirectory("a"));
    EXPECT_FALSE(writeFile("x", 1, "a"));
    EXPECT_FALSE(readFileToString(&text, "a"));
    // Without a file system the output string stays untouched, unlike after a short read, which
    // empties it.
    EXPECT_EQ(text, "kept");
    FileStream stream;
    EXPECT_FALSE(stream.openPath("a", FileOpenMode::read, 0));
    // Seven helper calls failed above, so each has to report at least one error of its own.
    EXPECT_GE(capture.countWithSeverity(kSeverityError), 7u);
    EXPECT_TRUE(capture.contains("No file system"));
}

// A file system in memory whose files accept only a limited number of bytes per
// write and whose close can be made to fail.
class FakeFileSystem final : public test::NullFileSystem {
public:
    struct File final : OpenFile {
        FakeFileSystem* owner;
        explicit File(FakeFileSystem* fs) : owner(fs) {}
        // Closing fails only while the file is still open and failClose is set. The file counts as
        // closed either way, so a second close succeeds.
        bool close() override {
            const bool ok = !owner->failClose || !open;
            open = false;
            return ok;
        }
        bool isOpen() const override { return open; }
        // The fake file has no cursor: a plain read starts at offset 0 every time, so continuing
        // from an earlier read depends on the position FileStream keeps.
        bool read(uint64_t size, void* buffer, uint64_t* count) override {
            return readAt(0, size, buffer, count);
        }
        bool readAt(uint64_t offset, uint64_t size, void* buffer, uint64_t* count) override {
            // The comparison comes before the subtraction because both values are unsigned; an
            // offset past the end would otherwise wrap to a huge available size.
            const uint64_t available = offset < owner->content.size() ? owner->content.size() - offset : 0;
            *count = size < available ? size : available;
            std::memcpy(buffer, owner->content.data() + offset, *count);
            return true;
        }
        // Data is appended whatever the stream's position. A write above the limit still stores
        // the part that fits and reports its count, but returns false.
        bool write(uint64_t size, const void* data, uint64_t* count) override {
            *count = size < owner->writeLimit ? size : owner->writeLimit;
            const auto* bytes = static_cast<const uint8_t*>(data);
            owner->content.insert(owner->content.end(), bytes, bytes + *count);
            return *count == size;
        }
        uint64_t size() override { return owner->content.size(); }
        bool open = true;
    };

    StdString resolvePath(const char* path) override { return StdString("/fake/") + path; }
    bool isHandledByMount(const char*) override { return true; }
    bool exists(const char*) override { return true; }
    uint64_t fileSize(const char*) override { return content.size() + extraSize; }
    // Records the path even when the operation is refused; 7 is the one value it accepts.
    bool applyOperation(const char* path, uint32_t value) override {
        lastOperationPath = path;
        return value == 7;
    }
    // Every attempt counts in opens, including those made to fail, while lastOpenPath changes only
    // on success.
    OpenFile* openFile(const char* path, FileOpenMode, MemoryLabel label) override {
        ++opens;
        if (opensToFail > 0) {
            --opensToFail;
            return nullptr;
        }
        lastOpenPath = path;
        return new (memAllocate(sizeof(File), alignof(File), label, 0, ENGINE_MEM_SITE)) File(this);
    }
    // Ignores the requested path and the flag, so a test can list entries that lie outside the
    // base.
    void enumerate(const char*, bool, FileSystemEntryList* entries) override {
        for (const char* path : listing) entries->push_back(FileSystemEntry{StdString(path), false});
    }
    StdString lastErrorText() override { return StdString("fake"); }

    std::vector<const char*> listing;
    std::vector<uint8_t> content;
    uint64_t extraSize = 0;  // the size the file system claims beyond the content
    uint64_t writeLimit = UINT64_MAX;
    bool failClose = false;
    int opens = 0;
    int opensToFail = 0;
    StdString lastOpenPath;
    StdString lastOperationPath;
};

// GoogleTest builds a new fixture for each test, so limits, counters and content start fresh.
// TearDown clears the global pointer before the fs member it refers to is destroyed.
class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override { setFileSystem(&fs); }
    void TearDown() override { setFileSystem(nullptr); }
    FakeFileSystem fs;
};

TEST_F(FileStreamTest, ShortWriteFailsAndAdvancesByWhatWasWritten) {
    FileStream stream;
    ASSERT_TRUE(stream.openPath("out.bin", FileOpenMode::write, 0));
    EXPECT_EQ(fs.lastOpenPath, "/fake/out.bin");
    EXPECT_EQ(stream.path, "out.bin");
    // Of ten bytes seven are accepted: the call fails, yet the position moves to 7, matching the
    // content. The next two bytes then bring position and size to 9.
    fs.writeLimit = 7;
    EXPECT_FALSE(stream.write("0123456789", 10));
    EXPECT_EQ(stream.position, 7u);
    fs.writeLimit = UINT64_MAX;
    EXPECT_TRUE(stream.write("ab", 2));
    EXPECT_EQ(stream.position, 9u);
    EXPECT_EQ(stream.size(), 9u);
}

TEST_F(FileStreamTest, CursorReadsKeepThePosition) {
    fs.content = {'a', 'b', 'c', 'd', 'e'};
    FileStream stream;
    ASSERT_TRUE(stream.openPath("in.bin", FileOpenMode::read, 0));
    char buffer[8] = {};
    // A positioned read moves the cursor too. Two of the eight bytes exist from offset 3, leaving
    // it at 5; reading two bytes from offset 1 then leaves it at 3, which is why the plain read
    // returns "de".
    EXPECT_EQ(stream.readAt(3, buffer, 8), 2u);
    EXPECT_EQ(stream.position, 5u);
    EXPECT_EQ(stream.readAt(1, buffer, 2), 2u);
    EXPECT_EQ(stream.read(buffer, 2), 2u);
    EXPECT_EQ(std::memcmp(buffer, "de", 2), 0);
    EXPECT_EQ(stream.position, 5u);
    EXPECT_EQ(stream.read(buffer, 2), 0u);
}

TEST_F(FileStreamTest, RetryFlagRetriesFailedOpens) {
    struct Case {
        uint32_t flags;
        int failures;
        bool opened;
        int attempts;
    };
    // Without the flag one failure is final. With it, two failures are followed by a successful
    // third attempt, and five failures use up all the attempts allowed.
    const Case cases[] = {{0, 1, false, 1}, {kFileOpenRetry, 2, true, 3}, {kFileOpenRetry, 5, false, 5}};
    for (const Case& c : cases) {
        fs.opens = 0;
        fs.opensToFail = c.failures;
        FileStream stream;
        EXPECT_EQ(stream.openPath("f", FileOpenMode::read, c.flags), c.opened);
        EXPECT_EQ(stream.isOpen(), c.opened);
        EXPECT_EQ(fs.opens, c.attempts);
    }
}

TEST_F(FileStreamTest, FailedCloseIsReportedWithThePath) {
    FileStream stream;
    ASSERT_TRUE(stream.openPath("data/level.bin", FileOpenMode::read, 0));
    EXPECT_TRUE(stream.applyHandleOperation(7));
    // The operation receives the resolved path, although the stream was opened with the short one.
    EXPECT_EQ(fs.lastOperationPath, "/fake/data/level.bin");
    fs.failClose = true;
    test::ReportCapture capture;
    EXPECT_FALSE(stream.close());
    // A failed close still leaves the stream empty, so the second close has nothing to do and adds
    // no report to the first.
    EXPECT_FALSE(stream.isOpen());
    EXPECT_TRUE(capture.contains("/fake/data/level.bin"));
    EXPECT_TRUE(stream.close()) << "closing an empty stream succeeds silently";
    EXPECT_EQ(capture.count(), 1u);
}

TEST_F(FileStreamTest, ReopenWithItsOwnHandle) {
    fs.content = {'a', 'b'};
    FileStream stream;
    ASSERT_TRUE(stream.openPath("in.bin", FileOpenMode::read, 0));
    // The stream's own handle is released while opening; its path must survive.
    ASSERT_TRUE(stream.open(*stream.handle, FileOpenMode::write, 0));
    // The handle already holds a resolved path, which must not be resolved again; that would give
    // "/fake//fake/in.bin".
    EXPECT_EQ(fs.lastOpenPath, "/fake/in.bin");
    EXPECT_EQ(stream.handle->path, "/fake/in.bin");
    EXPECT_EQ(stream.position, 0u);
}

TEST_F(FileStreamTest, EnumerateStripsTheBaseBeforeEitherSeparator) {
    // The base is removed only at the start of a path and only before a separator, along with
    // repeated separators: "data//z" becomes "z". "database/w" merely shares the letters and
    // "other/data/v" has the base further in, so both stay whole.
    fs.listing = {"data/x/y", "data\\x", "data//z", "database/w", "other/data/v"};
    PathSet set;
    EXPECT_TRUE(enumeratePath("data", true, &set, EnumerateMode::relativeToBase, "data"));
    EXPECT_EQ(set, (PathSet{"x/y", "x", "z", "database/w", "other/data/v"}));
}

TEST_F(FileStreamTest, ReadFileToStringClearsTextOnShortRead) {
    fs.content = {'x', 'y', 'z'};
    StdString text("old");
    EXPECT_TRUE(readFileToString(&text, "f"));
    EXPECT_EQ(text, "xyz");
    // The file system now claims 3 + 2 = 5 bytes while a read delivers 3. The call must fail and
    // leave no partial text behind.
    fs.extraSize = 2;
    EXPECT_FALSE(readFileToString(&text, "f"));
    EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace engine
