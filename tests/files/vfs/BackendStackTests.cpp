/*
 * Checks which member of a backend stack answers an operation, mostly from the calls that the
 * members write to a shared log. Members are asked from the last pushed to the first. Some
 * operations stop at the first success, size queries first look for the member where the path
 * exists, and enumeration asks both members. Opening a file ties it to the member that opened it,
 * so its reads no longer pass through the stack.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VfsTestSupport.h"
#include "files/vfs/BackendStack.h"
#include "files/vfs/FileOperations.h"
#include "files/vfs/VfsFile.h"

namespace engine::vfs {
namespace {

using test::RecordingBackend;

// Two members over the same root: "low" pushed first, "high" last.
class BackendStackTest : public test::FileSystemTest {
protected:
    void SetUp() override {
        FileSystemTest::SetUp();
        stack.push(&low);
        stack.push(&high);
        low.putFile("s:/low-only", "low");
        low.putFile("s:/both", "low both");
        high.putFile("s:/both", "high both");
        low.putFolder("s:/dir");
        high.putFolder("s:/dir");
        low.putFile("s:/dir/in-low", "x");
        high.putFile("s:/dir/in-high", "y");
        // Filling the backends must not count as part of a test's recorded calls.
        log.clear();
    }

    // Attaches the handle to the stack directly, because nothing here mounts the stack for a
    // lookup by path to find.
    FileHandle handleFor(const char* path) {
        FileHandle handle;
        std::strncpy(handle.path, path, kMaxPathLength);
        stack.attach(handle);
        return handle;
    }

    // Fields are destroyed in reverse order: the stack goes before the backends it points to, and
    // the log outlives them both.
    std::vector<std::string> log;
    RecordingBackend low{"s:", "low", &log};
    RecordingBackend high{"s:", "high", &log};
    BackendStack stack;
};

TEST_F(BackendStackTest, AnyOfStopsAtTheFirstMemberFromTheLastPushed) {
    EXPECT_TRUE(stack.claimsPath("s:/x"));
    EXPECT_EQ(log, (std::vector<std::string>{"high:claimsPath"}));
    log.clear();
    FileHandle lowOnly = handleFor("s:/low-only");
    EXPECT_TRUE(lowOnly.exists());
    // Attaching leaves no log line: the log was cleared before handleFor, yet it holds only the
    // two exists calls.
    EXPECT_EQ(log, (std::vector<std::string>{"high:exists", "low:exists"}));
    log.clear();
    EXPECT_FALSE(stack.claimsPath("elsewhere"));
    // A negative answer is known only after the last member has also refused.
    EXPECT_EQ(log, (std::vector<std::string>{"high:claimsPath", "low:claimsPath"}));
    log.clear();
    FileHandle fresh = handleFor("s:/fresh");
    EXPECT_TRUE(fresh.createFile());
    EXPECT_EQ(log, (std::vector<std::string>{"high:createFile"}));
}

TEST_F(BackendStackTest, ExistsFirstQueriesGoWhereThePathExists) {
    struct Case {
        const char* path;
        uint64_t size;
        bool directory;
    };
    // The size 9 for "s:/both" can only come from "high both", as "low both" has 8 bytes.
    const Case cases[] = {{"s:/low-only", 3, false}, {"s:/both", 9, false}, {"s:/dir", 0, true}, {"s:/none", 0, false}};
    for (const Case& c : cases) {
        FileHandle handle = handleFor(c.path);
        EXPECT_EQ(stack.getSize(handle), c.size) << c.path;
        EXPECT_EQ(stack.isDirectory(handle), c.directory) << c.path;
        // Starting from 1 shows that the 0 was really written, also for a path that does not
        // exist.
        uint64_t time = 1;
        stack.getTime(&time, handle);
        EXPECT_EQ(time, 0u) << c.path;
    }
    log.clear();
    FileHandle lowOnly = handleFor("s:/low-only");
    stack.getSize(lowOnly);
    // The size is asked only of the member that confirmed the path.
    EXPECT_EQ(log, (std::vector<std::string>{"high:exists", "low:exists", "low:getSize"}));
}

TEST_F(BackendStackTest, EnumerateAsksEveryMemberIntoOneList) {
    FileList entries(kMemSmallArray);
    FileHandle dir = handleFor("s:/dir");
    int32_t reserved = 0;
    EXPECT_TRUE(stack.enumerate(dir, &entries, false, &reserved, 0));
    ASSERT_EQ(entries.size(), 2);
    // Results follow the order of asking, so the entry of the last pushed member comes first.
    EXPECT_STREQ(entries[0].path, "s:/dir/in-high");
    EXPECT_STREQ(entries[1].path, "s:/dir/in-low");
    high.fail = test::kFailRead;
    low.fail = test::kFailRead;
    FileList none(kMemSmallArray);
    EXPECT_FALSE(stack.enumerate(dir, &none, false, &reserved, 0)) << "the OR of the members' results";
    // With high still failing, success from low alone is enough.
    low.fail = 0;
    EXPECT_TRUE(stack.enumerate(dir, &none, false, &reserved, 0));
}

TEST_F(BackendStackTest, FullPathIsTheFirstResultThatDiffers) {
    EngineString full;
    stack.toFullPath(&full, "x");
    EXPECT_STREQ(full.c_str(), "x") << "no member changes it";
    // High is still asked first, but returns "x" unchanged, so the stack goes on to low.
    low.changesFullPath = true;
    log.clear();
    stack.toFullPath(&full, "x");
    EXPECT_STREQ(full.c_str(), "s:/x");
    EXPECT_EQ(log, (std::vector<std::string>{"high:toFullPath", "low:toFullPath"}));
}

TEST_F(BackendStackTest, AMembersOpenBecomesTheHandlesBackend) {
    FileHandle both = handleFor("s:/both");
    EXPECT_EQ(both.pathBackend, &stack);
    VfsFile file;
    ASSERT_TRUE(file.open(both, kFileModeRead, 0));
    // The handle given to open keeps the stack as its path backend. Only the file's own handle
    // names the member.
    EXPECT_EQ(file.handle.fileBackend, &high);
    char buffer[16] = {};
    uint64_t done = 0;
    ASSERT_TRUE(file.read(sizeof(buffer), buffer, &done));
    EXPECT_EQ(std::string(buffer, done), "high both");
    EXPECT_EQ(high.readSizes.size(), 1u) << "reads go to the member directly";
    // When high refuses to open, the same path is tried in low, although high still has a file
    // there.
    high.fail = test::kFailOpen;
    VfsFile fromLow;
    ASSERT_TRUE(fromLow.open(both, kFileModeRead, 0));
    EXPECT_EQ(fromLow.handle.fileBackend, &low);
}

}  // namespace
}  // namespace engine::vfs
