/*
 * Runs the platform layer against the real operating system and checks its results through return
 * values, buffers and the counters the C library keeps. Environment tests change variables of the
 * whole process, so they copy the old texts first and put them back at the end. The heap tests
 * compare counters before and after an allocation, which works only while nothing else allocates
 * in between. File tests build folders below the temporary folder, with the calling thread's id in
 * the name, and delete them as their last step.
 */
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Clock.h"
#include "platform/Environment.h"
#include "platform/File.h"
#include "platform/FileSystemCalls.h"
#include "platform/Folder.h"
#include "platform/Process.h"
#include "platform/Semaphore.h"
#include "platform/SystemMemory.h"
#include "platform/Thread.h"

namespace {

// Carries one value from a started thread back to the test. It starts at 0, so a nonzero id proves
// that the thread ran; it is atomic because two threads use it.
struct ThreadProbe {
    std::atomic<uint32_t> seenId{0};
};

// The argument must point to a ThreadProbe that outlives the thread, which the test ensures by
// joining before its local probe goes away. The result 42 differs from the 0 that a join on an
// emptied handle gives.
uint32_t recordOwnId(void* argument) {
    static_cast<ThreadProbe*>(argument)->seenId = platform::currentThreadId();
    return 42;
}

// Data of each kind the program's segments hold: written at run time, relocated
// at load (a constant table of pointers), and plain constants. They are read
// through volatile pointers, so each check reads memory, not a folded value.
volatile int gWrittenAtRunTime = 0;
const char* const kRelocatedNames[] = {"first", "second", "third"};
const char* const* volatile gRelocatedNames = kRelocatedNames;
const uint32_t kConstantTable[] = {0x12345678u, 0x9abcdef0u, 0x0fedcba9u};
const uint32_t* volatile gConstantTable = kConstantTable;

// The address of this function also serves the code page test below, as a place known to lie in
// the program's code.
uint32_t tableSum() {
    uint32_t sum = 0;
    for (int i = 0; i < 3; ++i) sum += gConstantTable[i];
    return sum;
}

TEST(PlatformThread, StartsWithoutWaitingForTheThreadAndReturnsItsExitCode) {
    ThreadProbe probe;
    platform::ThreadHandle handle;
    // Starting at 7 shows that createThread writes 0 itself rather than leaving the variable
    // alone.
    uint32_t id = 7;
    ASSERT_TRUE(platform::createThread(&recordOwnId, &probe, 0, &handle, &id));
    EXPECT_EQ(id, 0u) << "the creator does not wait to learn the id";
    // The join has to come before the reads of seenId: only the thread's end guarantees that its
    // store has happened.
    EXPECT_EQ(platform::joinThread(&handle), 42u);
    EXPECT_NE(probe.seenId.load(), 0u);
    EXPECT_NE(probe.seenId.load(), platform::currentThreadId());
    EXPECT_EQ(handle.native, nullptr);
    EXPECT_EQ(platform::joinThread(&handle), 0u);
}

TEST(PlatformThread, NamesAreVisibleInTheTaskList) {
    // Linux keeps 15 characters of a thread name plus the terminator. This name has 23, so it must
    // be accepted and cut, not refused.
    ASSERT_TRUE(platform::setThreadName(platform::currentThreadId(), "a-very-long-thread-name"));
    char name[32];
    ASSERT_TRUE(platform::getThreadName(platform::currentThreadId(), name, sizeof name));
    EXPECT_STREQ(name, "a-very-long-thr");
}

TEST(PlatformSemaphore, CountsAndTimesOut) {
    // The count goes 1, 0 after the first tryWait, and stays 0 through the two failed waits.
    // signal(2) makes it 2, and the last two waits bring it back to 0.
    platform::Semaphore semaphore(1);
    EXPECT_TRUE(semaphore.tryWait());
    EXPECT_FALSE(semaphore.tryWait());
    EXPECT_FALSE(semaphore.waitFor(1));
    semaphore.signal(2);
    EXPECT_TRUE(semaphore.waitFor(1));
    EXPECT_TRUE(semaphore.tryWait());
}

TEST(PlatformEvent, ResetsAfterWakingOneWaiter) {
    platform::AutoResetEvent event;
    // Set before anyone waits, the event has to remember the signal. The first wait uses it up, so
    // the second one times out.
    event.set();
    EXPECT_TRUE(event.waitFor(1));
    EXPECT_FALSE(event.waitFor(1));
}

TEST(PlatformClock, IsMonotonic) {
    int64_t first = platform::performanceCounter();
    platform::sleepMilliseconds(2);
    // The frequency is in ticks per second, so a thousandth of it is one millisecond. Asking for
    // one after a sleep of two leaves room for rounding.
    EXPECT_GE(platform::performanceCounter() - first, platform::performanceFrequency() / 1000);
}

TEST(PlatformClock, SleepsUntilAnAbsoluteDeadline) {
    platform::sleepUntilCounter(platform::performanceCounter() - 1000);  // passed: returns at once
    // A five-hundredth of the frequency puts the deadline 2 ms ahead. Waking late passes the test;
    // waking even one tick early fails it.
    const int64_t deadline = platform::performanceCounter() + platform::performanceFrequency() / 500;
    platform::sleepUntilCounter(deadline);
    EXPECT_GE(platform::performanceCounter(), deadline);
}

TEST(PlatformClock, ThreadProcessorTimeGrowsWithWork) {
    const int64_t before = platform::threadProcessorNanoseconds();
    // Volatile forces every addition to be carried out. Without it the compiler could drop the
    // loop and leave no processor time to measure.
    volatile uint64_t sum = 0;
    for (uint64_t i = 0; i < 20000000; ++i) sum = sum + i;
    EXPECT_GT(platform::threadProcessorNanoseconds(), before);
}

std::string temporaryFolder() {
    char buffer[1024];
    // The returned length leaves out the terminator, so 1023 still fits this buffer and 1024 means
    // the text was cut.
    size_t length = platform::temporaryFolder(buffer, sizeof buffer);
    EXPECT_LT(length, sizeof buffer);
    return buffer;
}

TEST(PlatformEnvironment, FolderTextsAreCutToTheBufferAndReportTheirFullLength) {
    const char* saved = platform::getEnvironment("TMPDIR");
    // The text is copied because changing the variable may invalidate the pointer. After that,
    // saved only tells an unset variable from an empty one.
    std::string previous = saved ? saved : "";
    platform::setEnvironment("TMPDIR", "/some/temporary/folder");
    char buffer[8];
    // The filler makes a missing terminator visible, since leftover zeros on the stack could
    // otherwise hide it. Eight bytes hold the seven characters of "/some/t" and the terminator.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(platform::temporaryFolder(buffer, sizeof buffer), 22u);
    EXPECT_STREQ(buffer, "/some/t");
    // With no buffer the call only measures: the full text has 22 characters whatever the size
    // passed.
    EXPECT_EQ(platform::temporaryFolder(nullptr, 0), 22u);
    EXPECT_EQ(temporaryFolder(), "/some/temporary/folder");
    if (saved) platform::setEnvironment("TMPDIR", previous.c_str());
    else platform::unsetEnvironment("TMPDIR");

    const char* home = platform::getEnvironment("HOME");
    const char* config = platform::getEnvironment("XDG_CONFIG_HOME");
    std::string savedHome = home ? home : "", savedConfig = config ? config : "";
    // This variable has to go first, because a value in it would win over HOME.
    platform::unsetEnvironment("XDG_CONFIG_HOME");
    platform::setEnvironment("HOME", "/home/player");
    char folder[64];
    // "/home/player" has 12 characters and "/.config" has 8, which makes 20.
    EXPECT_EQ(platform::userConfigFolder(folder, sizeof folder), 20u);
    EXPECT_STREQ(folder, "/home/player/.config");
    platform::unsetEnvironment("HOME");
    // With neither variable set there is no folder: the length is 0 and the text left by the
    // previous call is cleared.
    EXPECT_EQ(platform::userConfigFolder(folder, sizeof folder), 0u);
    EXPECT_STREQ(folder, "");
    // No else branch is needed here, as both variables are unset by now and one that was absent at
    // the start simply stays so.
    if (home) platform::setEnvironment("HOME", savedHome.c_str());
    if (config) platform::setEnvironment("XDG_CONFIG_HOME", savedConfig.c_str());
}

// The three per-user folders: an absolute variable wins, a relative one is
// ignored, and without either the folder lies below $HOME.
TEST(PlatformEnvironment, UserFoldersFollowTheirVariablesOrHome) {
    struct Query {
        const char* variable;
        size_t (*folder)(char*, size_t);
        const char* belowHome;
    };
    const Query queries[] = {
        {"XDG_CONFIG_HOME", platform::userConfigFolder, "/.config"},
        {"XDG_DATA_HOME", platform::userDataFolder, "/.local/share"},
        {"XDG_CACHE_HOME", platform::userCacheFolder, "/.cache"},
    };
    const char* home = platform::getEnvironment("HOME");
    const std::string savedHome = home ? home : "";
    for (const Query& q : queries) {
        const char* before = platform::getEnvironment(q.variable);
        const std::string saved = before ? before : "";
        char folder[128];
        // Set anew on each pass, because the previous pass ended by unsetting HOME.
        platform::setEnvironment("HOME", "/home/player");
        platform::setEnvironment(q.variable, "/var/elsewhere");
        q.folder(folder, sizeof folder);
        EXPECT_STREQ(folder, "/var/elsewhere") << q.variable;
        platform::setEnvironment(q.variable, "relative/folder");
        q.folder(folder, sizeof folder);
        EXPECT_EQ(std::string(folder), std::string("/home/player") + q.belowHome) << q.variable << " relative";
        platform::unsetEnvironment(q.variable);
        q.folder(folder, sizeof folder);
        EXPECT_EQ(std::string(folder), std::string("/home/player") + q.belowHome) << q.variable << " unset";
        platform::unsetEnvironment("HOME");
        EXPECT_EQ(q.folder(folder, sizeof folder), 0u) << q.variable;
        if (before) platform::setEnvironment(q.variable, saved.c_str());
    }
    if (home) platform::setEnvironment("HOME", savedHome.c_str());
}

TEST(PlatformMemory, PeakResidentMemoryCoversMemoryTheProcessTouched) {
    const uint64_t before = platform::peakResidentBytes();
    constexpr size_t kTouched = 32u << 20;
    char* block = static_cast<char*>(platform::alignedAllocate(kTouched, 64));
    ASSERT_NE(block, nullptr);
    // Fresh pages usually count as resident only once they are written, so allocating alone would
    // not raise the peak.
    std::memset(block, 1, kTouched);
    const uint64_t after = platform::peakResidentBytes();
    EXPECT_GE(after, before);
    // The block is 33554432 bytes. A figure in kilobytes would reach that number only with 32 GiB
    // resident.
    EXPECT_GE(after, kTouched) << "the figure is in bytes, not kilobytes";
    platform::alignedFree(block);
    EXPECT_GE(platform::peakResidentBytes(), after) << "a peak never falls";
}

// Once a large block has been freed, blocks smaller than it still get pages
// of their own rather than a place in the runtime's heap (which keeps the
// pages of what is freed there). The sanitizers' allocators replace the
// runtime's heap, whose counts then say nothing.
TEST(PlatformMemory, LargeBlocksStayMappedAfterALargerOneIsFreed) {
#if defined(ENGINE_SANITIZER_BUILD)
    GTEST_SKIP() << "the sanitizers' allocators serve every block";
#else
    // By default glibc raises its mapping threshold when a mapped block is freed, after which
    // smaller blocks come from the heap. This call has to precede the allocations it is meant to
    // influence.
    platform::keepLargeBlocksMapped();
    for (size_t freedFirst : {size_t(8) << 20, size_t(32) << 20}) {
        platform::alignedFree(platform::alignedAllocate(freedFirst, 64));
        for (size_t size : {size_t(256) << 10, size_t(1) << 20, size_t(4) << 20}) {
            // hblks counts the blocks that have a mapping of their own, so exactly one more means
            // that this block got one. It is read anew for each size because the previous block
            // has been freed.
            const size_t mappedBefore = mallinfo2().hblks;
            void* block = platform::alignedAllocate(size, 64);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(mallinfo2().hblks, mappedBefore + 1)
                << size << " bytes after a block of " << freedFirst << " went back";
            platform::alignedFree(block);
        }
    }
#endif
}

// What a frame frees at the heap's top stays for the next frame's requests
// instead of going back to the system and being taken again.
TEST(PlatformMemory, TheHeapKeepsAFreedTopForTheNextRequests) {
#if defined(ENGINE_SANITIZER_BUILD)
    GTEST_SKIP() << "the sanitizers' allocators serve every block";
#else
    platform::keepLargeBlocksMapped();
    // 256 blocks of 64 KiB make 16 MiB, each block small enough to come from the heap and the
    // total large enough to make it grow.
    constexpr int kBlocks = 256;
    void* blocks[kBlocks];
    for (void*& block : blocks) {
        block = platform::alignedAllocate(64 << 10, 64);
        ASSERT_NE(block, nullptr);
    }
    const size_t grown = mallinfo2().arena;
    // Freeing in reverse order releases the highest blocks first, so the free space joins the
    // heap's top, the part that could be handed back.
    for (int i = kBlocks - 1; i >= 0; --i) platform::alignedFree(blocks[i]);
    EXPECT_EQ(mallinfo2().arena, grown) << "the heap gave its top back";
#endif
}

// Mapped pages start at the asked alignment, read as zero, take writes over
// their whole length, and a refused size answers null.
TEST(PlatformMemory, MappedPagesAreAlignedZeroedAndWritable) {
    for (bool largePages : {false, true}) {
        constexpr size_t kSize = 4u << 20;
        // An alignment of 2 MiB is far above the usual page size, so an ordinary mapping would
        // meet it only by chance.
        constexpr size_t kAlignment = 2u << 20;
        char* pages = static_cast<char*>(platform::mapPages(kSize, kAlignment, largePages));
        ASSERT_NE(pages, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pages) % kAlignment, 0u);
        EXPECT_EQ(pages[0], 0);
        EXPECT_EQ(pages[kSize - 1], 0);
        std::memset(pages, 7, kSize);
        EXPECT_EQ(pages[kSize / 2], 7);
        platform::unmapPages(pages, kSize);
    }
    // The size is the largest multiple of 4096 that size_t holds. Adding the alignment of 4096 to
    // it wraps around to 0, so a careless sum would look like a tiny request.
    EXPECT_EQ(platform::mapPages(~size_t(0) - 4095, 4096, false), nullptr);
}

// Dropping the program's code pages keeps the pages the kept range touches and
// what every kind of data holds: a writable segment's pages (relocated tables
// among them) would read back as the file's bytes if they were dropped too.
TEST(PlatformMemory, DroppedProgramCodeSparesTheKeptPagesAndEveryKindOfData) {
    // The variable starts at 0, so a dropped page would show the loss of 1234.
    gWrittenAtRunTime = 1234;
    const char* namesBefore[3] = {gRelocatedNames[0], gRelocatedNames[1], gRelocatedNames[2]};
    const uint32_t sumBefore = tableSum();
    const size_t page = platform::pageSize();
    // An empty range keeps nothing, so this count is the baseline for every later comparison.
    // Dropped code is read from the program file again when it next runs, which lets the test
    // carry on.
    const size_t all = platform::discardProgramCodePages(nullptr, nullptr);
    ASSERT_GT(all, page);
    EXPECT_EQ(all % page, 0u);
    // Two whole code pages near a function of this program: the code segment
    // may share its first and last pages with data, and those stay anyway.
    const uintptr_t near = reinterpret_cast<uintptr_t>(&tableSum) & ~uintptr_t(page - 1);
    const char* codePage = nullptr;
    // A candidate counts only if keeping two pages from it lowers the total by exactly two pages.
    // That proves both are pages the call would otherwise drop.
    for (uintptr_t step = 1; step <= 8 && codePage == nullptr; ++step) {
        const char* candidate = reinterpret_cast<const char*>(near + step * page);
        if (platform::discardProgramCodePages(candidate, candidate + 2 * page) == all - 2 * page) codePage = candidate;
    }
    ASSERT_NE(codePage, nullptr) << "no two whole code pages after the one holding tableSum";
    char outside = 0;
    // What is kept, and the range asked to keep.
    struct Case {
        const char* what;
        size_t kept;
        // First byte and one past the last: codePage to codePage + page keeps one page, not two.
        // With pages of 4096 bytes, the range from 4095 to 4097 holds one byte of each of two
        // pages and keeps both.
        const void* keep[2];
    };
    const Case cases[] = {
        {"no range", 0, {nullptr, nullptr}},
        {"one byte of a code page", page, {codePage + 5, codePage + 6}},
        {"a whole code page", page, {codePage, codePage + page}},
        {"a range across two code pages", 2 * page, {codePage + page - 1, codePage + page + 1}},
        {"a range outside the program", 0, {&outside, &outside + 1}},
        {"a reversed range", 0, {codePage + page, codePage}},
        {"the whole address space", all,
         {reinterpret_cast<const void*>(uintptr_t(1)), reinterpret_cast<const void*>(~uintptr_t(0))}},
    };
    for (const Case& c : cases) {
        // The full count is expected again in each case, although earlier calls dropped the same
        // pages: it measures the range covered, not what was in memory.
        EXPECT_EQ(platform::discardProgramCodePages(c.keep[0], c.keep[1]), all - c.kept) << c.what;
        EXPECT_EQ(gWrittenAtRunTime, 1234) << c.what;
        struct Name {
            int index;
            const char* text;
        };
        for (const Name& name : {Name{0, "first"}, Name{1, "second"}, Name{2, "third"}}) {
            // The address is compared before the text, so a table that lost its relocation fails
            // here first.
            EXPECT_EQ(gRelocatedNames[name.index], namesBefore[name.index]) << c.what;
            EXPECT_STREQ(gRelocatedNames[name.index], name.text) << c.what;
        }
        EXPECT_EQ(tableSum(), sumBefore) << c.what;
    }
}

TEST(PlatformProcess, CollectsBothStreamsAndTheExitCode) {
    const char* const script[] = {"/bin/sh", "-c", "echo out; echo err >&2; exit 3", nullptr};
    char output[64];
    int exitCode = -1;
    ASSERT_TRUE(platform::runProgram(script, output, sizeof(output), &exitCode));
    EXPECT_EQ(exitCode, 3);
    // Both streams share one buffer. Their order is certain because the shell runs the two echo
    // commands one after the other.
    EXPECT_STREQ(output, "out\nerr\n");

    // Arguments reach the program as they are: no shell expands them.
    const char* const echo[] = {"/bin/echo", "$(false) *", nullptr};
    ASSERT_TRUE(platform::runProgram(echo, output, sizeof(output), &exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_STREQ(output, "$(false) *\n");

    // A small buffer keeps the start; the rest is still read, so the program ends.
    const char* const loud[] = {"/bin/sh", "-c", "yes | head -c 100000; kill -9 $$", nullptr};
    // Room for four characters and the terminator. The program's 100000 bytes exceed the usual 64
    // KiB pipe, so a reader that stopped early would leave it blocked.
    char small[5];
    ASSERT_TRUE(platform::runProgram(loud, small, sizeof(small), &exitCode));
    EXPECT_STREQ(small, "y\ny\n");
    // The shell kills itself with signal 9, and a death by signal is reported as 128 plus its
    // number, here 137.
    EXPECT_EQ(exitCode, 128 + 9);

    const char* const missing[] = {"/nonexistent/program", nullptr};
    // A program that cannot start is a failed call, not an exit code, and the output of the
    // previous run is cleared.
    EXPECT_FALSE(platform::runProgram(missing, output, sizeof(output), &exitCode));
    EXPECT_STREQ(output, "");
}

TEST(PlatformFile, TheCurrentFolderIsAbsoluteAndRefusedWhenTooLong) {
    char folder[4096];
    ASSERT_TRUE(platform::getCurrentFolder(folder, sizeof(folder)));
    EXPECT_EQ(folder[0], '/');
    // One byte holds only the terminator, while even the shortest absolute path, "/", needs two.
    char tiny[1] = {'x'};
    EXPECT_FALSE(platform::getCurrentFolder(tiny, sizeof(tiny)));
    EXPECT_EQ(tiny[0], '\0');
}

TEST(PlatformFile, ReplacesAFileAsOneStep) {
    std::string folder = temporaryFolder() + "/engine-platform-replace-" + std::to_string(platform::currentThreadId());
    ASSERT_TRUE(platform::createFolders(folder.c_str()));
    std::string path = folder + "/settings";
    auto contents = [&path] {
        platform::FileHandle file;
        if (!platform::openFile(path.c_str(), platform::FileMode::read, &file)) return std::string("<none>");
        char buffer[64] = {};
        int64_t count = platform::readFile(file, buffer, sizeof buffer - 1);
        platform::closeFile(&file);
        return std::string(buffer, count > 0 ? static_cast<size_t>(count) : 0);
    };
    ASSERT_TRUE(platform::replaceFileAtomically(path.c_str(), "first version", 13));
    EXPECT_EQ(contents(), "first version");
    // The new text is shorter on purpose: writing over the old file in place would leave
    // "secondversion".
    ASSERT_TRUE(platform::replaceFileAtomically(path.c_str(), "second", 6));
    EXPECT_EQ(contents(), "second");
    EXPECT_FALSE(platform::fileExists((path + ".tmp").c_str()));
    // A folder where the temporary file would go: the replace fails and the old file stays.
    ASSERT_TRUE(platform::createFolders((path + ".tmp").c_str()));
    EXPECT_FALSE(platform::replaceFileAtomically(path.c_str(), "third", 5));
    EXPECT_EQ(contents(), "second");
    EXPECT_FALSE(platform::replaceFileAtomically((folder + "/missing/file").c_str(), "x", 1));
    EXPECT_TRUE(platform::deleteRecursive(folder.c_str()));
}

TEST(PlatformFile, WritesReadsAndCreatesFolders) {
    std::string root = temporaryFolder() + "/engine-platform-test-" + std::to_string(platform::currentThreadId());
    std::string folder = root + "/a/b";
    ASSERT_TRUE(platform::createFolders(folder.c_str()));
    std::string path = folder + "/file.bin";
    platform::FileHandle file;
    ASSERT_TRUE(platform::openFile(path.c_str(), platform::FileMode::write, &file));
    EXPECT_EQ(platform::writeFile(file, "hello", 5), 5);
    platform::closeFile(&file);
    ASSERT_TRUE(platform::openFile(path.c_str(), platform::FileMode::read, &file));
    EXPECT_EQ(platform::fileSize(file), 5);
    char buffer[8] = {};
    // Eight bytes are asked for at offset 1 of a five-byte file, so four come back: the end of the
    // file shortens the count and is no error.
    EXPECT_EQ(platform::readFileAt(file, 1, buffer, 8), 4);
    EXPECT_STREQ(buffer, "ello");
    platform::closeFile(&file);
    EXPECT_TRUE(platform::deleteFile(path.c_str()));
    EXPECT_FALSE(platform::fileExists(path.c_str()));
    // Deleting from the root also removes the folders a and b that createFolders made on the way.
    EXPECT_TRUE(platform::deleteRecursive(root.c_str()));
}

}  // namespace
