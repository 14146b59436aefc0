// Arrays and lists of primitives against bytes written by hand.

#include <gtest/gtest.h>

#include "FieldTestSupport.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

std::vector<uint8_t> arrayBytes(bool bigEndian) {
    ByteBuilder b(bigEndian);
    b.u32(3).u16(1).u16(0xFFFE).u16(0x0302).align();                  // short[3]: 6 bytes, 2 of padding
    b.u32(5).u8(1).u8(0).u8(9).u8(0).u8(1).align();                    // bool[5]: 5 bytes, 3 of padding
    b.u32(2).u64(0x0102030405060708ULL).u64(0xF0E0D0C0B0A09080ULL);  // ulong[2]
    b.u32(42);
    return b.bytes;
}

void fillArrays(ScriptObject* object) {
    setRefField(object, "shorts", newArrayOf<int16_t>("System", "Int16", {1, -2, 0x0302}));
    setRefField(object, "bools", newArrayOf<uint8_t>("System", "Boolean", {1, 0, 9, 0, 1}));
    setRefField(object, "longs", newArrayOf<uint64_t>("System", "UInt64", {0x0102030405060708ULL, 0xF0E0D0C0B0A09080ULL}));
    setField<int32_t>(object, "after", 42);
}

TEST_F(FieldTest, ArraysWriteCountElementsAndPadding) {
    ScriptObject* object = newFixture("Arrays");
    fillArrays(object);
    EXPECT_EQ(writeObjectFields(object), arrayBytes(false));
}

TEST_F(FieldTest, NullArraysWriteCountZero) {
    ScriptObject* object = newFixture("Arrays");
    setField<int32_t>(object, "after", 42);
    EXPECT_EQ(writeObjectFields(object), ByteBuilder().u32(0).u32(0).u32(0).u32(42).bytes);
}

TEST_F(FieldTest, ArraysReadNativeAndSwapped) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        ScriptObject* object = newFixture("Arrays");
        const std::vector<uint8_t> bytes = arrayBytes(swapped);
        EXPECT_EQ(readObjectFields(object, bytes, swapped), bytes.size());
        EXPECT_EQ(arrayElements<int16_t>(arrayField(object, "shorts")), (std::vector<int16_t>{1, -2, 0x0302}));
        EXPECT_EQ(arrayElements<uint8_t>(arrayField(object, "bools")), (std::vector<uint8_t>{1, 0, 9, 0, 1}));
        EXPECT_EQ(arrayElements<uint64_t>(arrayField(object, "longs")),
                  (std::vector<uint64_t>{0x0102030405060708ULL, 0xF0E0D0C0B0A09080ULL}));
        EXPECT_EQ(getField<int32_t>(object, "after"), 42);
    }
}

TEST_F(FieldTest, ReadingTheCurrentCountKeepsTheArrayObject) {
    struct Row {
        const char* name;
        std::vector<int32_t> before;
        std::vector<int32_t> stored;
        bool sameObject;
    };
    const Row rows[] = {
        {"same count", {1, 2, 3}, {7, 8, 9}, true},
        {"longer", {1, 2}, {7, 8, 9}, false},
        {"shorter", {1, 2, 3}, {7}, false},
        {"empty to empty", {}, {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptObject* object = newFixture("IntArray");
        ScriptArray* before = newArrayOf<int32_t>("System", "Int32", row.before);
        setRefField(object, "values", before);
        ByteBuilder b;
        b.u32(uint32_t(row.stored.size()));
        for (int32_t v : row.stored) b.u32(uint32_t(v));
        readObjectFields(object, b.bytes, false);
        EXPECT_EQ(arrayField(object, "values") == before, row.sameObject);
        EXPECT_EQ(arrayElements<int32_t>(arrayField(object, "values")), row.stored);
    }
}

TEST_F(FieldTest, NullArrayFieldReceivesANewArray) {
    ScriptObject* object = newFixture("IntArray");
    readObjectFields(object, ByteBuilder().u32(0).bytes, false);
    ASSERT_NE(arrayField(object, "values"), nullptr);
    EXPECT_EQ(getScriptArrayLengthDirect(arrayField(object, "values")), 0);
}

// A corrupt count must not allocate that many elements: refused, reported
// with the field and class, the field left as it was, the stream failed.
TEST_F(FieldTest, CountThatCannotFitIsRefused) {
    struct Row {
        const char* name;
        uint32_t count;
    };
    const Row rows[] = {{"past the bytes", 3}, {"huge", 0x7FFFFFFF}, {"size overflows 32 bits", 0x40000001}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptObject* object = newFixture("IntArray");
        ScriptArray* before = newArrayOf<int32_t>("System", "Int32", {5});
        setRefField(object, "values", before);
        ReportCapture capture;
        readObjectFields(object, ByteBuilder().u32(row.count).u32(1).u32(2).bytes, false);
        EXPECT_EQ(arrayField(object, "values"), before);
        EXPECT_EQ(arrayElements<int32_t>(before), std::vector<int32_t>{5});
        EXPECT_TRUE(capture.contains("'values' of class 'IntArray'"));
    }
}

TEST_F(FieldTest, ListAndArrayGiveTheSameBytesAndSchema) {
    ScriptObject* array = newFixture("IntArray");
    setRefField(array, "values", newArrayOf<int32_t>("System", "Int32", {4, 5, 6}));
    ScriptObject* list = newFixture("IntList");
    // Fill the list through the array read: count 3, then its elements.
    const std::vector<uint8_t> bytes = ByteBuilder().u32(3).u32(4).u32(5).u32(6).bytes;
    readObjectFields(list, bytes, false);
    EXPECT_EQ(writeObjectFields(array), bytes);
    EXPECT_EQ(writeObjectFields(list), bytes);
    SchemaTree arrayTree, listTree;
    describeObject(array, &arrayTree);
    describeObject(list, &listTree);
    EXPECT_EQ(schemaLines(arrayTree.root()), schemaLines(listTree.root()));
}

TEST_F(FieldTest, ListReadUpdatesItemsAndSize) {
    ScriptObject* list = newFixture("IntList");
    readObjectFields(list, ByteBuilder().u32(2).u32(10).u32(20).bytes, false);
    EXPECT_EQ(writeObjectFields(list), ByteBuilder().u32(2).u32(10).u32(20).bytes);
    readObjectFields(list, ByteBuilder().u32(0).bytes, false);
    EXPECT_EQ(writeObjectFields(list), ByteBuilder().u32(0).bytes);
}

TEST_F(FieldTest, ConvertingReadWithoutTheFieldEmptiesTheArray) {
    ScriptObject* source = newFixture("Bools");
    StoredFields stored = storeObject(source);
    ScriptObject* target = newFixture("IntArray");
    setRefField(target, "values", newArrayOf<int32_t>("System", "Int32", {1, 2}));
    readConverting(target, stored);
    EXPECT_EQ(arrayElements<int32_t>(arrayField(target, "values")), std::vector<int32_t>{});
}

TEST_F(FieldTest, ConvertingReadOfAStoredArray) {
    ScriptObject* source = newFixture("IntArray");
    setRefField(source, "values", newArrayOf<int32_t>("System", "Int32", {3, -4}));
    StoredFields stored = storeObject(source);
    ScriptObject* target = newFixture("IntList");
    readConverting(target, stored);
    EXPECT_EQ(writeObjectFields(target), ByteBuilder().u32(2).u32(3).u32(uint32_t(-4)).bytes);
}

}  // namespace
}  // namespace engine::test
