/*
 * Round-trips two string lists through the streaming kinds against a hand-built byte image, in
 * both byte orders. listsBytes builds the image, readLists decodes it, and the decoded native
 * lists are written back and must give the same bytes. A broken count is then read for its error
 * handling. The last test goes through storeRecord and convertRecord instead, where a field whose
 * name is not in the data must keep its value.
 */
#include <gtest/gtest.h>

#include "SchemaTestHelpers.h"
#include "SerializeTestHelpers.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/StringListTransfers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

struct TwoLists {
    StringList first;
    StringList second;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("first", first);
        kind.field("second", second);
    }
};

// The first list as stored, the second under a name the data does not have.
struct OneListRenamed {
    StringList first;
    StringList other;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("first", first);
        kind.field("other", other);
    }
};

// Stored form of {"ab", "", "level"} and {"x"}. With its length word and padding "ab" takes 8
// bytes, "" takes 4, "level" takes 12 and "x" takes 8, so with the two counts the image is 40
// bytes.
std::vector<uint8_t> listsBytes(bool big) {
    return ByteBuilder(big)
        .u32(3)
        .text("ab")
        .align()
        .text("")
        .align()
        .text("level")
        .align()
        .u32(1)
        .text("x")
        .align()
        .bytes;
}

// Swapped chooses both the reader's flag and the read kind; the two must agree, and the bytes must
// have been built in the matching order.
template <bool Swapped>
TwoLists readLists(const std::vector<uint8_t>& bytes, bool* failed = nullptr) {
    DynamicArray<uint8_t> array = toByteArray(bytes);
    ByteArrayPageSource source(&array);
    ArchiveReader reader(Swapped ? kArchiveSwapped : 0, kMemDefault);
    reader.stream.attach(&source, 0, static_cast<uint32_t>(bytes.size()));
    TwoLists lists;
    // An entry that is not in the data, so a read that appended to the list or left it alone would
    // show.
    lists.first = {"stale"};
    StreamReadKind<Swapped> kind{reader};
    lists.transferFields(kind);
    if (failed != nullptr) *failed = reader.stream.failed();
    reader.stream.detach();
    return lists;
}

TEST(StringListTransfers, EachStringIsPaddedToFourBytesInBothByteOrders) {
    TwoLists native = readLists<false>(listsBytes(false));
    TwoLists swapped = readLists<true>(listsBytes(true));
    for (const TwoLists* lists : {&native, &swapped}) {
        ASSERT_EQ(lists->first.size(), 3u);
        EXPECT_EQ(lists->first[0], "ab");
        EXPECT_EQ(lists->first[1], "");
        EXPECT_EQ(lists->first[2], "level");
        ASSERT_EQ(lists->second.size(), 1u);
        EXPECT_EQ(lists->second[0], "x");
    }

    DynamicArray<uint8_t> written(kMemDefault);
    ByteArrayPageSink sink(&written);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    StreamWriteKind kind{writer};
    native.transferFields(kind);
    writer.stream.finish();
    EXPECT_EQ(toVector(written), listsBytes(false));
}

TEST(StringListTransfers, ACountTheWindowCannotHoldReadsEmptyWithOneReport) {
    ReportCapture capture;
    bool failed = false;
    // A count of 1000 needs at least 4000 bytes for the length words alone, and only 8 bytes
    // follow it. The second list is then read from the same failed stream, so the single report
    // expected below covers both lists.
    TwoLists lists = readLists<false>(ByteBuilder().u32(1000).text("a").align().bytes, &failed);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(lists.first.empty()) << "the old entries go too";
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
}

TEST(StringListTransfers, TheConvertingReadTakesTheStoredListsAndKeepsAbsentOnes) {
    TwoLists stored;
    stored.first = {"one", "three"};
    stored.second = {"kept?"};
    StoredObject object = storeRecord(stored, "TwoLists");
    // Goes from the root to the field "first", down two more levels, and across to the sibling
    // there, which the next check confirms is the string element.
    SchemaTreeIterator element = object.tree.root().firstChild().firstChild().firstChild().nextSibling();
    EXPECT_EQ(texts(element), std::string(kSchemaElementName) + ":" + kSchemaStringType);
    EXPECT_TRUE(element.firstChild().node().metaFlags & kMetaAlignAfter) << "each string aligns after itself";

    OneListRenamed read;
    // Set beforehand so that a field left alone can be told from one that was cleared.
    read.other = {"default"};
    convertRecord(object, "TwoLists", read);
    ASSERT_EQ(read.first.size(), 2u);
    EXPECT_EQ(read.first[1], "three");
    ASSERT_EQ(read.other.size(), 1u);
    EXPECT_EQ(read.other[0], "default");
}

}  // namespace
}  // namespace engine::test
