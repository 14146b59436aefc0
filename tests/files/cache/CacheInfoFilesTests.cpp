/*
 * Checks the two line-based texts that are both stored under the name __info: the one of an entry,
 * with a negative marker, the last use, a count and the file names, and the one of a cache, with
 * its expiry, a number of at least 1 and the oldest entry time. The format tests work on strings
 * alone and pin the exact output and the tolerance of the readers. The last test sends both kinds
 * through real files in a temporary folder. Which format is expected depends on the function
 * called, not on the file name.
 */
#include "files/cache/CacheInfoFiles.h"

#include "CacheTestSupport.h"

namespace engine::cache::test {
namespace {

using CacheInfoFilesTest = CacheTest;

CacheFileNames namesOf(std::initializer_list<const char*> names) {
    CacheFileNames out(kMemFiles);
    for (const char* name : names) out.emplace_back(name);
    return out;
}

std::vector<std::string> strings(const CacheFileNames& names) {
    std::vector<std::string> out;
    for (const EngineString& name : names) out.emplace_back(name.c_str(), name.size());
    return out;
}

TEST(CacheInfoFormat, WritersProduceTheExactBytes) {
    EXPECT_EQ(formatEntryInfo(namesOf({"a.bin", "sub/b"}), 1700000000), "-1\n1700000000\n2\na.bin\nsub/b\n");
    // Without names the text ends right after the count line. The reader accepts such a text only
    // when no names are asked for.
    EXPECT_EQ(formatEntryInfo(namesOf({}), 0), "-1\n0\n0\n");
    EXPECT_EQ(formatCacheInfo(1712960000, 0), "1712960000\n1\n0\n");
    // After January 2038 the full 64-bit values are written, never their low 32 bits.
    EXPECT_EQ(formatEntryInfo(namesOf({"x"}), 4102444800), "-1\n4102444800\n1\nx\n");
    // Cut to signed 32 bits, 4102444800 would become -192522496 and 2200000000 would become
    // -2094967296, so narrowing in the writer shows up here.
    EXPECT_EQ(formatCacheInfo(4102444800, 2200000000), "4102444800\n1\n2200000000\n");
}

// Numbers are read leniently: in " 12abc" the leading space is skipped and reading stops at the
// first letter, giving 12. Names are taken as they stand between newlines, so the carriage return
// in "a\r" stays part of the name. The count is a claim to be checked against the lines that
// follow, not a size to allocate.
TEST(CacheInfoFormat, EntryInfoReader) {
    struct Case {
        const char* text;
        bool withNames;
        bool ok;
        int64_t lastUsed;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"-1\n1700000000\n2\na.bin\nb\n", true, true, 1700000000, {"a.bin", "b"}},
        {"-1\n\n\n1700000000\n\n2\n\na.bin\n\nb", true, true, 1700000000, {"a.bin", "b"}},  // empty lines dropped
        {"-1\n5\n2\na\nb\nextra\n", true, true, 5, {"a", "b"}},  // names past the count are ignored
        {"-1\n5\n3\na\nb\n", true, false, 5, {}},                // fewer names than the count
        {"-1\n5\n0\n", true, false, 5, {}},                      // a count of 0 with no line after it
        {"-1\n5\n0\nnext\n", true, true, 5, {}},
        {"-1\n5\n0\n", false, true, 5, {}},                      // the names were not asked for
        {"-1\n5\n-2\na\n", true, false, 5, {}},                  // a negative count
        {"-7\n4102444800\n1\nx\n", true, true, 4102444800, {"x"}},  // any negative marker; a time after 2038
        {"1\n5\n1\na\n", true, false, 0, {}},                    // the marker must be negative
        {"x\n5\n1\na\n", true, false, 0, {}},
        {"-1\n5\n", false, false, 5, {}},                        // line 3 missing
        {"-1\n", false, false, 0, {}},
        {"", false, false, 0, {}},
        {"-1\n99999999999999999999\n1\na\n", true, true, INT64_MAX, {"a"}},  // saturated, never undefined
        {"-1\n 12abc\n1\na\r\n", true, true, 12, {"a\r"}},
        {"-1\n5\n999999999999\na\n", true, false, 5, {}},        // a huge count reserves nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects -999, so a reader that returns true without storing a time is caught.
        int64_t lastUsed = -999;
        CacheFileNames names(kMemFiles);
        // A null list tells the reader to stop after the count line, which is how "-1\n5\n0\n"
        // passes here and fails when names are wanted.
        const bool ok = parseEntryInfo(c.text, &lastUsed, c.withNames ? &names : nullptr);
        EXPECT_EQ(ok, c.ok);
        // Outputs are compared only after a successful parse, so the times given in failing rows
        // are not checked.
        if (ok) {
            EXPECT_EQ(lastUsed, c.lastUsed);
            EXPECT_EQ(strings(names), c.names);
        }
    }
}

TEST(CacheInfoFormat, CacheInfoReader) {
    struct Case {
        const char* text;
        bool ok;
        int64_t expiry;
        int64_t oldest;
    };
    const Case cases[] = {
        {"1712960000\n1\n1700000000\n", true, 1712960000, 1700000000},
        {"1712960000\n", true, 1712960000, 0},  // the expiry alone
        {"1712960000\n\n\n2\n\n7\n", true, 1712960000, 7},
        {"1712960000\n0\n7\n", false, 0, 0},  // line 2 must be at least 1
        {"1712960000\n1\n", false, 0, 0},     // then line 3 is required
        {"4102444800\n1\n2200000000\n", true, 4102444800, 2200000000},
        {"", false, 0, 0},
        {"\n\n", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CacheInfo info;
        const bool ok = parseCacheInfo(c.text, &info);
        EXPECT_EQ(ok, c.ok);
        if (ok) {
            EXPECT_EQ(info.expiryTime, c.expiry);
            EXPECT_EQ(info.oldestEntryTime, c.oldest);
        }
    }
}

TEST_F(CacheInfoFilesTest, FilesRoundTripThroughTheFileSystem) {
    const std::string folder = testHome() + "/entry";
    std::filesystem::create_directories(folder);
    const CacheFileNames names = namesOf({"one", "two"});
    const std::string expected = "-1\n2300000000\n2\none\ntwo\n";
    // The writer returns the number of bytes written, here 3 + 11 + 2 + 4 + 4 = 24, and 0 when it
    // cannot write, as the end of this test shows.
    EXPECT_EQ(writeCacheInfoFile(folder.c_str(), names, 2300000000), expected.size());
    EXPECT_EQ(readText(folder + "/__info"), expected);
    int64_t lastUsed = 0;
    CacheFileNames read(kMemFiles);
    ASSERT_TRUE(readCacheInfoFile(folder.c_str(), &lastUsed, &read));
    EXPECT_EQ(lastUsed, 2300000000);
    EXPECT_EQ(strings(read), (std::vector<std::string>{"one", "two"}));

    // A file an earlier writer left before 2038 keeps its meaning.
    writeText(folder + "/__info", "1712960000\n1\n1700000000\n");
    CacheInfo info;
    ASSERT_TRUE(readCacheInfo(folder.c_str(), &info));
    EXPECT_EQ(info.expiryTime, 1712960000);
    EXPECT_EQ(info.oldestEntryTime, 1700000000);

    EXPECT_FALSE(readCacheInfoFile((testHome() + "/none").c_str(), &lastUsed, nullptr));
    EXPECT_EQ(writeCacheInfoFile((testHome() + "/none").c_str(), names, 1), 0u) << "no folder to write into";
}

}  // namespace
}  // namespace engine::cache::test
