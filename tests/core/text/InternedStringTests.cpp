/*
 * Checks strings that either point into a constant block of builtin texts or share a
 * reference-counted heap block. assignText looks its text up in the builtin table and falls back
 * to a heap copy; assign and the copy constructor share what the source holds. The table is global
 * state, so the fixture creates it before each of its tests and destroys it afterwards, which the
 * test without a table relies on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/text/BuiltinStrings.h"
#include "core/hash/Hash.h"
#include "core/text/InternedString.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

class InternedStringTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(createBuiltinStringTable(), nullptr); }
    void TearDown() override { destroyBuiltinStringTable(); }

    // Reads the 32-bit count that sits 8 bytes before the characters of a heap block. Call it for
    // heap texts only: in front of a builtin text lie other bytes of the constant block, or none
    // of it.
    static int32_t referenceCount(const InternedString& s) {
        int32_t count;
        std::memcpy(&count, s.text() - 8, sizeof(count));
        return count;
    }
};

TEST(BuiltinStringsTest, BlockLayoutAndOffsets) {
    EXPECT_EQ(kBuiltinStringBlock[kBuiltinStringBlockSize - 1], '\0');
    EXPECT_STREQ(builtinStringText(BuiltinString::Empty), "");
    // The empty text takes one byte, its terminator, so the next text starts at offset 1.
    EXPECT_EQ(builtinStringOffset(BuiltinString::Empty), 0u);
    EXPECT_EQ(builtinStringOffset(BuiltinString::Root), 1u);
    EXPECT_STREQ(builtinStringText(BuiltinString::LegacyUInt32), "unsigned int");
    static_assert(findBuiltinStringOffset("root") == 1, "usable at compile time by tools");
    EXPECT_EQ(findBuiltinStringOffset("not a builtin"), -1);
    // Every text appears exactly once, so offsets are unambiguous.
    for (size_t i = 0; i < kBuiltinStringCount; ++i) {
        // A text stored twice would make the search return one offset for both entries, and the
        // comparison would fail for one of them.
        const char* text = kBuiltinStringBlock + kBuiltinStringOffsets[i];
        EXPECT_EQ(findBuiltinStringOffset(text), static_cast<int32_t>(kBuiltinStringOffsets[i])) << text;
    }
}

TEST_F(InternedStringTest, TableHoldsEveryBuiltinInItsBucket) {
    const BuiltinStringTable* table = getBuiltinStringTable();
    uint32_t total = 0;
    for (uint32_t b = 0; b < kBuiltinStringBucketCount; ++b) {
        const BuiltinStringBucket& bucket = table->buckets[b];
        EXPECT_EQ(bucket.capacity, bucket.size) << "buckets are shrunk to their size";
        for (uint32_t i = 0; i < bucket.size; ++i) {
            EXPECT_EQ(bucket.entries[i].hash, elfHashString(bucket.entries[i].text));
            // The bucket is the hash modulo the bucket count; an entry filed elsewhere would be
            // missed by a lookup that goes by hash.
            EXPECT_EQ(bucket.entries[i].hash % kBuiltinStringBucketCount, b);
            EXPECT_TRUE(isBuiltinString(bucket.entries[i].text));
        }
        total += bucket.size;
    }
    EXPECT_EQ(total, kBuiltinStringCount);
}

TEST_F(InternedStringTest, FindBuiltin) {
    const std::string copy = "Vector3";  // equal text, other memory
    const char* found = InternedString::findBuiltin(copy.c_str());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, builtinStringText(BuiltinString::Vector3));
    // A mere prefix of the builtin "Vector3" does not count as a match.
    EXPECT_EQ(InternedString::findBuiltin("Vector"), nullptr);
    EXPECT_EQ(InternedString::findBuiltin(nullptr), nullptr);
    // A pointer already inside the block comes back unchanged.
    const char* inside = builtinStringText(BuiltinString::Float);
    EXPECT_EQ(InternedString::findBuiltin(inside), inside);
}

TEST_F(InternedStringTest, BuiltinTextCostsNoBlock) {
    const std::string copy = "float";
    InternedString s;
    s.assignText(copy.c_str(), kMemDefault);
    EXPECT_EQ(s.text(), builtinStringText(BuiltinString::Float));
    EXPECT_TRUE(s.isBuiltin());
    InternedString t;
    t.assign(s);
    // Builtin texts have no count to lower, so releasing both holders must leave the constant
    // block alone.
    t.release();
    s.release();
    EXPECT_EQ(s.text(), nullptr);
}

TEST_F(InternedStringTest, SharedHeapBlockLivesUntilLastRelease) {
    InternedString a;
    a.assignText("a text nobody built in", kMemDefault);
    ASSERT_FALSE(a.isBuiltin());
    EXPECT_EQ(referenceCount(a), 1);
    InternedString b;
    b.assign(a);
    EXPECT_EQ(b.text(), a.text());
    EXPECT_EQ(referenceCount(a), 2);
    b.release();
    EXPECT_EQ(referenceCount(a), 1);
    EXPECT_STREQ(a.text(), "a text nobody built in");  // still alive (ASan would flag a freed block)
    a.release();

    InternedString c, d;
    c.assignText("same", kMemDefault);
    d.assignText("same", kMemDefault);
    EXPECT_NE(c.text(), d.text()) << "texts are shared only through assign";
}

TEST_F(InternedStringTest, AssignTextFromItsOwnCharacters) {
    InternedString a;
    a.assignText("self assigned text", kMemDefault);
    // The source characters lie in the very block this call replaces, so they must be copied
    // before that block is let go.
    a.assignText(a.text(), kMemDefault);
    EXPECT_STREQ(a.text(), "self assigned text");
}

TEST_F(InternedStringTest, ResetToEmptyAndNullText) {
    InternedString s;
    s.resetToEmpty();
    EXPECT_STREQ(s.text(), "");
    EXPECT_TRUE(s.isBuiltin());
    // Created before the null assignment so that it records the report. Null text gives one error
    // and a null string, not an empty one.
    test::ReportCapture capture;
    s.assignText(nullptr, kMemDefault);
    EXPECT_EQ(s.text(), nullptr);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
}

TEST_F(InternedStringTest, CopiesReleasedOnManyThreads) {
    InternedString source;
    source.assignText("shared across threads", kMemDefault);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&source] {
            for (int i = 0; i < 1000; ++i) {
                // The copy adds a reference to the shared block and its destructor drops it at the
                // end of each pass, with four threads changing one count.
                InternedString copy(source);
                EXPECT_EQ(copy.text()[0], 's');
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // 4 * 1000 copies and releases must cancel out. A lost update would leave another number or
    // free the block early.
    EXPECT_EQ(referenceCount(source), 1);
}

// Stands outside the fixture because it needs the table to be absent. The same "float" that is
// builtin elsewhere becomes a heap block here.
TEST(InternedStringNoTableTest, WithoutTableTextsGoToTheHeap) {
    ASSERT_EQ(getBuiltinStringTable(), nullptr);
    InternedString s;
    s.assignText("float", kMemDefault);
    EXPECT_FALSE(s.isBuiltin());
    EXPECT_STREQ(s.text(), "float");
}

}  // namespace
}  // namespace engine
