// Single primitive and string fields against bytes written by hand, native
// and byte-swapped, and their converting reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

#include "FieldTestSupport.h"
#include "objects/serialize/FieldConverters.h"
#include "objects/serialize/FieldRenameRegistry.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

constexpr double kDouble = -2.5e300;

void fillPrimitives(ScriptObject* object) {
    setField<uint8_t>(object, "flag", 7);  // any non-zero byte is kept as it is
    setField<uint16_t>(object, "letter", 0x20AC);
    setField<int8_t>(object, "s8", -5);
    setField<uint8_t>(object, "u8", 0xF0);
    setField<int16_t>(object, "s16", -2);
    setField<uint16_t>(object, "u16", 0xBEEF);
    setField<int32_t>(object, "s32", -100000);
    setField<uint32_t>(object, "u32", 0xDEADBEEF);
    setField<int64_t>(object, "s64", -0x123456789LL);
    setField<uint64_t>(object, "u64", 0x0102030405060708ULL);
    setField<float>(object, "f32", 1.5f);
    setField<double>(object, "f64", kDouble);
}

std::vector<uint8_t> primitiveBytes(bool bigEndian) {
    ByteBuilder b(bigEndian);
    b.u8(7).align();
    b.u16(0x20AC).align();
    b.u8(uint8_t(-5)).align();
    b.u8(0xF0).align();
    b.u16(uint16_t(-2)).align();
    b.u16(0xBEEF).align();
    b.u32(uint32_t(-100000));
    b.u32(0xDEADBEEF);
    b.u64(uint64_t(-0x123456789LL));
    b.u64(0x0102030405060708ULL);
    b.f32(1.5f);
    b.u64(std::bit_cast<uint64_t>(kDouble));
    return b.bytes;
}

TEST_F(FieldTest, PrimitivesWriteTheirBytesWithPaddingAfterNarrowValues) {
    ScriptObject* object = newFixture("Primitives");
    ASSERT_NE(object, nullptr);
    fillPrimitives(object);
    EXPECT_EQ(writeObjectFields(object), primitiveBytes(false));
}

TEST_F(FieldTest, TwoBoolsTakeFourBytesEach) {
    ScriptObject* object = newFixture("Bools");
    setField<uint8_t>(object, "first", 1);
    setField<uint8_t>(object, "second", 0x80);
    EXPECT_EQ(writeObjectFields(object), (std::vector<uint8_t>{1, 0, 0, 0, 0x80, 0, 0, 0}));
}

// Each field read back from the hand-written stream, native and swapped.
TEST_F(FieldTest, PrimitivesReadNativeAndSwapped) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        ScriptObject* object = newFixture("Primitives");
        const std::vector<uint8_t> bytes = primitiveBytes(swapped);
        EXPECT_EQ(readObjectFields(object, bytes, swapped), bytes.size());
        EXPECT_EQ(getField<uint8_t>(object, "flag"), 7);
        EXPECT_EQ(getField<uint16_t>(object, "letter"), 0x20AC);
        EXPECT_EQ(getField<int8_t>(object, "s8"), -5);
        EXPECT_EQ(getField<uint8_t>(object, "u8"), 0xF0);
        EXPECT_EQ(getField<int16_t>(object, "s16"), -2);
        EXPECT_EQ(getField<uint16_t>(object, "u16"), 0xBEEF);
        EXPECT_EQ(getField<int32_t>(object, "s32"), -100000);
        EXPECT_EQ(getField<uint32_t>(object, "u32"), 0xDEADBEEF);
        EXPECT_EQ(getField<int64_t>(object, "s64"), -0x123456789LL);
        EXPECT_EQ(getField<uint64_t>(object, "u64"), 0x0102030405060708ULL);
        EXPECT_EQ(getField<float>(object, "f32"), 1.5f);
        EXPECT_EQ(getField<double>(object, "f64"), kDouble);
    }
}

TEST_F(FieldTest, SwappedCharReadsItsBytesExchangedAndSkipsTwo) {
    ScriptObject* object = newFixture("Primitives");
    // flag, then the char 0x12 0x34 as stored, its padding, then s8.
    std::vector<uint8_t> bytes = {1, 0, 0, 0, 0x12, 0x34, 0xEE, 0xEE, 9, 0, 0, 0};
    bytes.resize(primitiveBytes(false).size());
    readObjectFields(object, bytes, true);
    EXPECT_EQ(getField<uint16_t>(object, "letter"), 0x1234);
    EXPECT_EQ(getField<int8_t>(object, "s8"), 9);
}

TEST_F(FieldTest, StringsWriteLengthBytesAndPadding) {
    struct Row {
        const char* name;
        const char* text;  // null: the field holds null
        std::vector<uint8_t> bytes;
    };
    const Row rows[] = {
        {"null", nullptr, ByteBuilder().u32(0).u32(9).bytes},
        {"empty", "", ByteBuilder().u32(0).u32(9).bytes},
        {"three", "abc", ByteBuilder().text("abc").align().u32(9).bytes},
        {"multi-byte", "\xE2\x82\xAC", ByteBuilder().text("\xE2\x82\xAC").align().u32(9).bytes},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptObject* object = newFixture("Strings");
        setRefField(object, "text", row.text ? newScriptStringUtf8(row.text) : nullptr);
        setField<int32_t>(object, "after", 9);
        EXPECT_EQ(writeObjectFields(object), row.bytes);
    }
}

TEST_F(FieldTest, StringsReadNeverNull) {
    struct Row {
        const char* name;
        std::vector<uint8_t> stored;
        std::string expected;
    };
    const Row rows[] = {
        {"length 0", ByteBuilder().u32(0).u32(9).bytes, ""},
        {"text", ByteBuilder().text("hello").align().u32(9).bytes, "hello"},
        {"invalid UTF-8", ByteBuilder().u32(2).u8(0xC3).u8(0x28).align().u32(9).bytes, ""},
    };
    for (const Row& row : rows) {
        for (bool swapped : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (swapped ? " swapped" : ""));
            std::vector<uint8_t> stored = row.stored;
            if (swapped) {
                // The length and the int after it are the words that reverse.
                std::reverse(stored.begin(), stored.begin() + 4);
                std::reverse(stored.end() - 4, stored.end());
            }
            ScriptObject* object = newFixture("Strings");
            readObjectFields(object, stored, swapped);
            EXPECT_EQ(stringField(object, "text"), row.expected);
            EXPECT_EQ(getField<int32_t>(object, "after"), 9);
        }
    }
}

TEST_F(FieldTest, CorruptStringLengthIsReportedAndKeepsTheField) {
    ScriptObject* object = newFixture("Strings");
    setRefField(object, "text", newScriptStringUtf8("kept"));
    ReportCapture capture;
    readObjectFields(object, ByteBuilder().u32(0x7FFFFFF0).u32(9).bytes, false);
    EXPECT_EQ(stringField(object, "text"), "kept");
    EXPECT_TRUE(capture.contains("'text' of class 'Strings'"));
}

// The converting read of a stored layout that differs from the class's.
TEST_F(FieldTest, ConvertingReadsByNameAndType) {
    registerFieldConverters();
    registerRenamedField("Widened", "formerName", "renamed");
    // Stored: flag and s8 as unsigned 8-bit, s32 as signed 16-bit, the renamed field under its old name.
    ScriptObject* source = newFixture("Primitives");
    setField<uint8_t>(source, "flag", 1);
    setField<uint8_t>(source, "u8", 200);
    setField<int16_t>(source, "s16", -3);
    setField<int32_t>(source, "s32", 77);
    StoredFields stored = storeObject(source);
    auto renameNode = [&](const char* from, const char* to) {
        SchemaTreeIterator node = findSchemaNodeByPath(stored.tree.root(), from);
        ASSERT_FALSE(node.isEnd()) << from;
        stored.tree.setFieldName(node, to);
    };
    renameNode("s8", "unused");
    renameNode("u8", "s8");
    renameNode("s32", "formerName");
    renameNode("s16", "s32");

    ScriptObject* target = newFixture("Widened");
    setField<uint8_t>(target, "flag", 0);
    readConverting(target, stored);
    EXPECT_EQ(getField<uint8_t>(target, "flag"), 1);       // same type name: read directly
    EXPECT_EQ(getField<int8_t>(target, "s8"), int8_t(200));  // through the converter
    EXPECT_EQ(getField<int32_t>(target, "s32"), -3);       // sign-extended
    EXPECT_EQ(getField<int32_t>(target, "renamed"), 77);   // found under its former name
    clearRenamedFields();
}

TEST_F(FieldTest, ConvertingReadKeepsFieldsThatAreNotStored) {
    ScriptObject* source = newFixture("Bools");
    StoredFields stored = storeObject(source);
    ScriptObject* target = newFixture("Primitives");
    setField<int32_t>(target, "s32", 41);
    readConverting(target, stored);
    EXPECT_EQ(getField<int32_t>(target, "s32"), 41);
}

}  // namespace
}  // namespace engine::test
