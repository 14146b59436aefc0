/*
 * Checks the stored form of an identifier table against bytes put together by hand, and that
 * streamed, byte-swapped and converting reads give the same content back. The fixture builds one
 * table, expectedBytes spells that table out as a stream, and expectSameContent checks a table
 * read from it, so the three describe the same data and have to change together. The tests of a
 * bare identifier wrap it in a small record and use neither helper. The last test feeds a count
 * far beyond what its stream holds and expects the table to stay empty.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "loading/IdentifierTableAsset.h"
#include "loading/LoadingTestHelpers.h"
#include "loading/RecordArrayTransfers.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/serialize/SchemaTestHelpers.h"

namespace engine::test {
namespace {

// Neighbouring bytes differ, so a swapped or shifted byte fails the comparison. Starting at 0xa0
// the last byte is 0xaf, starting at 1 it is 16; neither wraps.
Identifier16 countingIdentifier(uint8_t first) {
    Identifier16 id;
    for (int i = 0; i < 16; ++i) id.bytes[i] = static_cast<uint8_t>(first + i);
    return id;
}

// Gives the identifier an enclosing record to be transferred in. It is the sole field, so the
// stored bytes are the identifier's alone.
struct IdentifierHolder {
    Identifier16 id;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("id", id);
    }
};

class IdentifierTableAssetTransferTest : public LoadingObjectsFixture {
protected:
    void SetUp() override {
        LoadingObjectsFixture::SetUp();
        table = make<IdentifierTableAsset>();
        table->setName("ids");
        table->namesById().push_back(IdentifierTableNameById{3, {}});
        table->namesById().back().name.assignText("alpha", kMemString);
        table->namesById().push_back(IdentifierTableNameById{9, {}});
        table->namesById().back().name.assignText("beta", kMemString);
        table->markedIds().push_back(9);
        // The reference stays valid because nothing more is appended to entriesById while it is in
        // use.
        IdentifierTableEntryById& entry = table->entriesById().emplace_back();
        entry.id = 3;
        entry.entry.identifier = countingIdentifier(0xa0);
        entry.entry.dependencyIds.push_back(9);
        // A negative id checks that the sign survives; the stream holds it as 0xfffffffe.
        entry.entry.dependencyIds.push_back(-2);
    }

    // The table above as the stream holds it, after the asset's name.
    static std::vector<uint8_t> expectedBytes(bool big) {
        // The flag affects the multi-byte values alone. The identifier is added byte by byte
        // further down, so it reads the same in both orders.
        ByteBuilder b(big);
        b.text("ids").align();
        b.u32(2).u32(3).text("alpha").align().u32(9).text("beta").align();
        b.u32(1).u32(9);
        b.u32(1).u32(3);
        for (int i = 0; i < 16; ++i) b.u8(static_cast<uint8_t>(0xa0 + i));
        b.u32(2).u32(9).u32(static_cast<uint32_t>(-2));
        return b.bytes;
    }

    static void expectSameContent(IdentifierTableAsset* read) {
        // The sizes are asserted before any element is indexed. A failed assertion leaves this
        // helper only, not the test that called it.
        ASSERT_EQ(read->namesById().size(), 2);
        EXPECT_EQ(read->namesById()[0].id, 3);
        EXPECT_STREQ(read->namesById()[0].name.text(), "alpha");
        EXPECT_STREQ(read->namesById()[1].name.text(), "beta");
        ASSERT_EQ(read->markedIds().size(), 1);
        EXPECT_EQ(read->markedIds()[0], 9);
        ASSERT_EQ(read->entriesById().size(), 1);
        EXPECT_EQ(read->entriesById()[0].entry.identifier, countingIdentifier(0xa0));
        const DynamicArray<int32_t>& dependencies = read->entriesById()[0].entry.dependencyIds;
        ASSERT_EQ(dependencies.size(), 2);
        EXPECT_EQ(dependencies[0], 9);
        EXPECT_EQ(dependencies[1], -2);
    }

    IdentifierTableAsset* table = nullptr;
};

TEST_F(IdentifierTableAssetTransferTest, AnIdentifierIsSixteenBytesInIndexOrderInEveryByteOrder) {
    IdentifierHolder holder{countingIdentifier(1)};
    StoredObject stored = storeRecord(holder, "Holder");
    std::vector<uint8_t> expected;
    for (uint8_t i = 1; i <= 16; ++i) expected.push_back(i);
    EXPECT_EQ(toVector(stored.bytes), expected);

    // The byte-swapped read takes the bytes as they are.
    for (bool swapped : {false, true}) {
        DynamicArray<uint8_t> bytes = toByteArray(expected);
        ByteArrayPageSource source(&bytes);
        ArchiveReader reader(swapped ? kArchiveSwapped : 0, kMemDefault);
        reader.stream.attach(&source, 0, 16);
        IdentifierHolder read;
        if (swapped) {
            readField<true>(reader, read);
        } else {
            readField<false>(reader, read);
        }
        // The position after the read shows that exactly the sixteen attached bytes were used,
        // with no length or padding around them.
        EXPECT_EQ(reader.stream.detach(), 16u);
        EXPECT_EQ(read.id, countingIdentifier(1)) << swapped;
    }
}

TEST_F(IdentifierTableAssetTransferTest, AnIdentifiersSchemaHasSixteenDistinctlyNamedByteFields) {
    IdentifierHolder holder;
    StoredObject stored = storeRecord(holder, "Holder");
    SchemaTreeIterator id = stored.tree.root().firstChild();
    EXPECT_EQ(texts(id), "id:Identifier16");
    // A set drops duplicates, so sixteen names out of sixteen fields means that no two are alike.
    std::set<std::string> names;
    int32_t count = 0;
    for (SchemaTreeIterator byte = id.firstChild(); byte; byte = byte.nextSibling()) {
        EXPECT_STREQ(byte.typeName(), primitiveSchemaType<uint8_t>());
        EXPECT_EQ(byte.node().byteSize, 1);
        names.insert(byte.fieldName());
        ++count;
    }
    EXPECT_EQ(count, 16);
    EXPECT_EQ(names.size(), 16u);
    EXPECT_EQ(*names.begin(), "byte0");
}

TEST_F(IdentifierTableAssetTransferTest, TheWrittenTableMatchesHandWrittenBytes) {
    const std::vector<uint8_t> written = writeStreamed(table, 0);
    EXPECT_EQ(written, expectedBytes(false));
    // "alpha" is five characters: three zero bytes follow it.
    const size_t alphaAt = 4 + 4 + 4 + 4 + 4;
    ASSERT_GT(written.size(), alphaAt + 8);
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + alphaAt, written.begin() + alphaAt + 8),
              (std::vector<uint8_t>{'a', 'l', 'p', 'h', 'a', 0, 0, 0}));
}

TEST_F(IdentifierTableAssetTransferTest, StreamedAndByteSwappedReadsGiveTheSameVectors) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        IdentifierTableAsset* read = make<IdentifierTableAsset>();
        // The same flag picks the byte order of the data and of the reader; the two have to agree.
        readStreamed(read, expectedBytes(swapped), 0, swapped);
        EXPECT_STREQ(read->getName(), "ids");
        expectSameContent(read);
    }
}

TEST_F(IdentifierTableAssetTransferTest, AConvertingReadOfTheCurrentSchemaMatchesTheStreamedRead) {
    StoredObject stored;
    generateSchemaForObject(table, &stored.tree, 0);
    // The bytes come from the hand-made description and not from the writer, so an error in
    // writing can't hide one in converting.
    stored.bytes = toByteArray(expectedBytes(false));
    // The root's first child is the asset's name, so the table's own fields begin at its sibling.
    SchemaTreeIterator names = stored.tree.root().firstChild().nextSibling();
    EXPECT_EQ(texts(names), std::string("namesById:") + kSchemaMapType);
    EXPECT_EQ(texts(names.nextSibling()), std::string("markedIds:") + kSchemaVectorType);
    EXPECT_EQ(texts(names.nextSibling().nextSibling()), std::string("entriesById:") + kSchemaVectorType);

    IdentifierTableAsset* read = make<IdentifierTableAsset>();
    EXPECT_EQ(convertObject(stored, read), stored.bytes.size());
    expectSameContent(read);
}

TEST_F(IdentifierTableAssetTransferTest, ACountTheStreamCannotHoldIsRefusedWithOneReport) {
    IdentifierTableAsset* read = make<IdentifierTableAsset>();
    // The count claims 1,073,741,824 names while the stream ends right behind it.
    const std::vector<uint8_t> bytes = ByteBuilder().text("x").align().u32(0x40000000).bytes;
    EXPECT_EQ(readRefusingCount(read, bytes), 1u);
    EXPECT_TRUE(read->namesById().empty());
    EXPECT_TRUE(read->entriesById().empty());
}

}  // namespace
}  // namespace engine::test
