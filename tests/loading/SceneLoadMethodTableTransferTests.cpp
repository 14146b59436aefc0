/*
 * Checks the stored form of a SceneLoadMethodTable against bytes written out by hand. The same
 * content is read by the streamed reader in both byte orders and by the schema-driven converting
 * reader, and expectStoredContent compares the result. Writing a table that was read must give the
 * original bytes again, and a record count larger than the stream must be refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loading/LoadingTestHelpers.h"
#include "loading/SceneLoadMethodTable.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/serialize/SchemaTestHelpers.h"

namespace engine::test {
namespace {

// Assemblies {"Game"}, namespaces {"", "Lvl"}, one class {0, 1, "Boot", 5, 6,
// flag 1}, one method {0, "Start", 9}, lists {0}, {}, {0, 0}, {}.
std::vector<uint8_t> storedBytes(bool big) {
    // The flag picks the byte order of the numbers; text bytes stay as they are.
    ByteBuilder b(big);
    b.u32(1).text("Game").align();
    b.u32(2).text("").align().text("Lvl").align();
    // The flag is a single byte, so padding follows it before the next count. The same goes for
    // text, whose length need not be a multiple of the alignment.
    b.u32(1).u32(0).u32(1).text("Boot").align().u32(5).u32(6).u8(1).align();
    b.u32(1).u32(0).text("Start").align().u32(9);
    // The four index lists in field order: first before, first after, second before, second after,
    // with 1, 0, 2 and 0 entries. Their different sizes let a mix-up of fields show.
    b.u32(1).u32(0);
    b.u32(0);
    b.u32(2).u32(0).u32(0);
    b.u32(0);
    return b.bytes;
}

// The size checks are ASSERTs because the elements are indexed right after them. A failing ASSERT
// leaves this function, not the test that called it.
void expectStoredContent(SceneLoadMethodTable* table) {
    ASSERT_EQ(table->assemblyNames.size(), 1u);
    EXPECT_STREQ(table->assemblyNames[0].text(), "Game");
    ASSERT_EQ(table->namespaceNames.size(), 2u);
    EXPECT_STREQ(table->namespaceNames[1].text(), "Lvl");
    ASSERT_EQ(table->methodClasses.size(), 1);
    const MethodClassRecord& owner = table->methodClasses[0];
    EXPECT_EQ(owner.namespaceIndex, 1);
    EXPECT_EQ(owner.className, "Boot");
    EXPECT_EQ(owner.firstValue, 5);
    EXPECT_EQ(owner.secondValue, 6);
    EXPECT_EQ(owner.flag, 1);
    ASSERT_EQ(table->methods.size(), 1);
    EXPECT_EQ(table->methods[0].methodName, "Start");
    EXPECT_EQ(table->methods[0].value, 9);
    EXPECT_EQ(table->beforeSetUpFirst.size(), 1);
    EXPECT_EQ(table->afterSetUpFirst.size(), 0);
    EXPECT_EQ(table->beforeSetUpSecond.size(), 2);
    EXPECT_EQ(table->afterSetUpSecond.size(), 0);
}

using SceneLoadMethodTableTransferTest = LoadingObjectsFixture;

TEST_F(SceneLoadMethodTableTransferTest, StreamedAndByteSwappedReadsOfHandWrittenBytes) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        auto* table = make<SceneLoadMethodTable>();
        // The flag goes both to the bytes and to the reader, so the swapped run really holds data
        // in the other byte order.
        readStreamed(table, storedBytes(swapped), 0, swapped);
        expectStoredContent(table);
    }
}

TEST_F(SceneLoadMethodTableTransferTest, TheWrittenFormIsTheStoredOne) {
    auto* table = make<SceneLoadMethodTable>();
    readStreamed(table, storedBytes(false), 0, false);
    // The table comes from a read and not from setters, so this compares a full round trip byte
    // for byte.
    EXPECT_EQ(writeStreamed(table, 0), storedBytes(false));
}

TEST_F(SceneLoadMethodTableTransferTest, AConvertingReadOfTheVersionOneSchemaMatchesTheStreamedRead) {
    auto* table = make<SceneLoadMethodTable>();
    StoredObject stored;
    // The schema is generated from the live object and then serves as the stored one, so its field
    // names and order must match what storedBytes lays out.
    generateSchemaForObject(table, &stored.tree, 0);
    EXPECT_EQ(stored.tree.root().node().version, 1);
    std::vector<std::string> fields;
    for (SchemaTreeIterator field = stored.tree.root().firstChild(); field; field = field.nextSibling()) {
        fields.push_back(field.fieldName());
    }
    EXPECT_EQ(fields, (std::vector<std::string>{"assemblyNames", "namespaceNames", "methodClasses", "methods",
                                                "beforeSetUpFirst", "afterSetUpFirst", "beforeSetUpSecond",
                                                "afterSetUpSecond"}));
    stored.bytes = toByteArray(storedBytes(false));
    // The returned position must equal the size of the data, which shows that the converting read
    // neither stopped early nor ran past the last list.
    EXPECT_EQ(convertObject(stored, table), stored.bytes.size());
    expectStoredContent(table);
}

TEST_F(SceneLoadMethodTableTransferTest, ARecordCountTheStreamCannotHoldIsRefusedWithOneReport) {
    auto* table = make<SceneLoadMethodTable>();
    // Two empty name lists are followed by a class count of 0x1000000, that is 16,777,216 records,
    // and then the data ends. The count has to be turned down before records are made for it.
    EXPECT_EQ(readRefusingCount(table, ByteBuilder().u32(0).u32(0).u32(0x1000000).bytes), 1u);
    EXPECT_TRUE(table->methodClasses.empty());
    EXPECT_TRUE(table->methods.empty());
}

}  // namespace
}  // namespace engine::test
