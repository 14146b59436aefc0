// Script fields of the record wrapper classes (keyframe curves, gradients,
// four-integer records) and arrays of strings, against bytes written by hand.

#include <gtest/gtest.h>

#include "FieldTestSupport.h"
#include "math/Gradient.h"
#include "math/KeyframeCurve.h"
#include "objects/serialize/CurveTransfers.h"
#include "script/runtime/ScriptClassCache.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// The four-integer wrapper's native record.
struct ScriptInt4Values {
    // Sixteen bytes without padding, the size that the null-field test expects as sixteen zeros.
    int32_t values[4];
};

// Follows the pointer stored directly behind the script object header to the native record. The
// result aliases the wrapper's record and is not a copy. A null wrapper gives null, so a test can
// check the result with one ASSERT_NE.
template <typename R>
R* recordOf(ScriptObject* wrapper) {
    if (wrapper == nullptr) return nullptr;
    R* record;
    // Copies the pointer's bits out instead of dereferencing a cast address, so no aliasing or
    // alignment rule is broken.
    std::memcpy(&record, reinterpret_cast<uint8_t*>(wrapper) + kScriptObjectHeaderSize, sizeof record);
    return record;
}

// Runs a value through the engine's own writer, so the expected bytes of a default record follow
// the native format rather than a hand-made table.
template <typename Value>
std::vector<uint8_t> engineBytes(const Value& value) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    writeField(writer, value);
    // The stream has to be finished before the sink's array is copied, or output still held by the
    // writer could be absent from the result.
    writer.stream.finish();
    return toVector(bytes);
}

// Joins the parts in argument order, which has to be the order of the fields in the class.
std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t>& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Two keys (time, value, in slope, out slope), the wrap codes and the extra word.
void curveBytes(ByteBuilder& b) {
    // The whole curve takes 48 bytes: 4 for the count, 2 * 16 for the keys and 12 for the three
    // closing words.
    b.u32(2);
    b.f32(0).f32(1).f32(0).f32(0);
    b.f32(2).f32(5).f32(0).f32(0);
    b.u32(1).u32(2).u32(4);
}

// Builds a full "Records" object in field order: curve, gradient, the four integers, then "after"
// as 9. The flag changes only the byte order of multi-byte values, so both variants have the same
// length and the same meaning.
std::vector<uint8_t> recordsBytes(bool bigEndian) {
    ByteBuilder b(bigEndian);
    curveBytes(b);
    // The gradient: key colours as bytes, then 16-bit times, the mode and the counts.
    for (int i = 0; i < 8; ++i)
        b.u8(uint8_t(i)).u8(0x10).u8(0x20).u8(0xFF);
    for (int i = 0; i < 8; ++i)
        b.u16(i == 1 ? 65535 : 0);
    for (int i = 0; i < 8; ++i)
        b.u16(i == 1 ? 65535 : 0);
    // The two counts are single bytes, so the padding has to follow them before the next 32-bit
    // value.
    b.u32(0).u8(2).u8(2).align();
    // Minus one reads the same in both byte orders, but 2, 3 and 0x7FFFFFFF do not, so a missed
    // swap shows up in these values.
    b.u32(uint32_t(-1)).u32(2).u32(3).u32(0x7FFFFFFF);
    b.u32(9);
    return b.bytes;
}

// A write must produce a complete record for a null field, because the format has no marker for
// null here. It must not create a wrapper in the object as a side effect, which the two checks
// after the write confirm.
TEST_F(FieldTest, NullRecordFieldsWriteDefaultRecordsAndStayNull) {
    ScriptObject* object = newFixture("Records");
    setField<int32_t>(object, "after", 9);
    const Gradient gradient;
    const KeyframeCurve curve;
    EXPECT_EQ(writeObjectFields(object),
              concat({engineBytes(curve), engineBytes(gradient), ByteBuilder().zeros(16).u32(9).bytes}));
    EXPECT_EQ(getField<ScriptObject*>(object, "gradient"), nullptr);
    EXPECT_EQ(getField<ScriptObject*>(object, "curve"), nullptr);
}

TEST_F(FieldTest, RecordFieldsReadNativeAndSwappedAndWriteBack) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        ScriptObject* object = newFixture("Records");
        const std::vector<uint8_t> bytes = recordsBytes(swapped);
        // Comparing with the full size proves that the read ended exactly behind the last field
        // and skipped nothing at the end.
        EXPECT_EQ(readObjectFields(object, bytes, swapped), bytes.size());
        KeyframeCurve* curve = recordOf<KeyframeCurve>(getField<ScriptObject*>(object, "curve"));
        ASSERT_NE(curve, nullptr) << "a null field holds an object after a read";
        ASSERT_EQ(curve->keyCount(), 2);
        EXPECT_EQ(curve->key(1).value, 5.0f);
        Gradient* gradient = recordOf<Gradient>(getField<ScriptObject*>(object, "gradient"));
        ASSERT_NE(gradient, nullptr);
        // The builder stores the loop index as the red byte, so key 3 must have red 3. A shift by
        // one key or one channel would give another number.
        EXPECT_EQ(gradient->keys[3].r, 3);
        EXPECT_EQ(gradient->colorTimes[1], 65535);
        ScriptInt4Values* ints = recordOf<ScriptInt4Values>(getField<ScriptObject*>(object, "ints"));
        ASSERT_NE(ints, nullptr);
        EXPECT_EQ(ints->values[0], -1);
        EXPECT_EQ(ints->values[3], 0x7FFFFFFF);
        // The output is in native order whichever order was read, so both passes compare with the
        // same bytes.
        EXPECT_EQ(writeObjectFields(object), recordsBytes(false));
    }
}

// Goes through stored fields with their schema instead of a plain read. The first half needs every
// field to be matched and converted, the second needs fields without a match to be left alone.
TEST_F(FieldTest, RecordFieldsConvertAndAbsentOnesStayAsTheyWere) {
    ScriptObject* source = newFixture("Records");
    readObjectFields(source, recordsBytes(false), false);
    StoredFields stored = storeObject(source);
    ScriptObject* target = newFixture("Records");
    readConverting(target, stored);
    EXPECT_EQ(writeObjectFields(target), recordsBytes(false));

    // Stored by a class without these fields: null fields stay null.
    StoredFields unrelated = storeObject(newFixture("IntArray"));
    // Starts with null fields, so a converting read that created default records for absent fields
    // would fail here.
    ScriptObject* kept = newFixture("Records");
    readConverting(kept, unrelated);
    EXPECT_EQ(getField<ScriptObject*>(kept, "ints"), nullptr);
    EXPECT_EQ(getField<ScriptObject*>(kept, "curve"), nullptr);
}

// Covers an array that already has the stored length but holds no objects. The read has to create
// the two wrappers and put them into the existing array.
TEST_F(FieldTest, CurveArrayWithNullEntriesGetsNewCurves) {
    ScriptObject* object = newFixture("RecordArrays");
    ScriptClass* curveClass = getScriptClassCache()->classAt(kScriptCacheKeyframeCurveClass);
    // The new array's two entries are null, since nothing is stored in them before the read.
    ScriptArray* curves = newScriptArray(curveClass, int32_t(sizeof(void*)), 2);
    setRefField(object, "curves", curves);
    ByteBuilder b;
    b.u32(2);
    curveBytes(b);
    curveBytes(b);
    b.u32(0);                              // no gradients
    b.u32(1).u32(1).u32(2).u32(3).u32(4);  // one four-integer record in the list
    EXPECT_EQ(readObjectFields(object, b.bytes, false), b.bytes.size());
    // Compares the array's identity, not its content, so replacing it with an equal array would
    // fail.
    EXPECT_EQ(arrayField(object, "curves"), curves) << "same length: the array stays";
    for (int32_t i = 0; i < 2; ++i) {
        ScriptObject* element = getScriptArrayRef(curves, i);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(getScriptObjectClass(element), curveClass);
        EXPECT_EQ(recordOf<KeyframeCurve>(element)->keyCount(), 2);
    }
    ScriptObject* list = getField<ScriptObject*>(object, "ints");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(listCount(list), 1);
    // The record holds 1, 2, 3, 4, so index 2 gives 3.
    EXPECT_EQ(recordOf<ScriptInt4Values>(getScriptArrayRef(listItems(list), 0))->values[2], 3);
    EXPECT_EQ(writeObjectFields(object), b.bytes);
}

// The count claims 1000 curves while only 4 bytes follow. The field must stay null, and the report
// must name both the field and its class.
TEST_F(FieldTest, RecordArrayCountPastTheBytesLeftIsRefused) {
    ScriptObject* object = newFixture("RecordArrays");
    ReportCapture capture;
    readObjectFields(object, ByteBuilder().u32(1000).u32(0).bytes, false);
    EXPECT_EQ(arrayField(object, "curves"), nullptr);
    EXPECT_TRUE(capture.contains("'curves' of class 'RecordArrays'"));
}

TEST_F(FieldTest, StringArraysAndListsGiveTheSameBytes) {
    ByteBuilder b;
    // An empty string still takes its place in the count of 2, so it must come back as an element
    // and not be dropped.
    b.u32(2).text("ab").align().text("").align();
    b.u32(2).text("ab").align().text("").align();
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        // Holds the same content as b but in the order under test, while b stays native as the
        // expected result of the write.
        ByteBuilder stored(swapped);
        stored.u32(2).text("ab").align().text("").align();
        stored.u32(2).text("ab").align().text("").align();
        ScriptObject* object = newFixture("StringArrays");
        EXPECT_EQ(readObjectFields(object, stored.bytes, swapped), stored.bytes.size());
        ScriptArray* names = arrayField(object, "names");
        ASSERT_NE(names, nullptr);
        EXPECT_EQ(getScriptArrayLengthDirect(names), 2);
        EXPECT_EQ(listCount(getField<ScriptObject*>(object, "nameList")), 2);
        EXPECT_EQ(writeObjectFields(object), b.bytes);
    }
    // The same content once more through the converting path, where the array and the list are
    // matched by schema.
    ScriptObject* source = newFixture("StringArrays");
    readObjectFields(source, b.bytes, false);
    StoredFields stored = storeObject(source);
    ScriptObject* target = newFixture("StringArrays");
    readConverting(target, stored);
    EXPECT_EQ(writeObjectFields(target), b.bytes);
}

}  // namespace
}  // namespace engine::test
