// Script fields of the engine's value types and arrays of them, against bytes
// written by hand.

#include <gtest/gtest.h>

#include <algorithm>

#include "FieldTestSupport.h"
#include "script/runtime/ScriptClassCache.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Field values: each float of the object is a distinct number.
struct ValuesFixture {
    float v2[2] = {1, 2};
    float v3[3] = {3, 4, 5};
    float v4[4] = {6, 7, 8, 9};
    float rotation[4] = {10, 11, 12, 13};
    float rect[4] = {14, 15, 16, 17};
    float colour[4] = {0.25f, 0.5f, 0.75f, 1};
    float matrix[16] = {};  // column-major: element k is 100 + k
    // Four different bytes, so a swap as one word would show: 11 22 33 44 would come back as 44 33
    // 22 11.
    uint8_t packed[4] = {0x11, 0x22, 0x33, 0x44};
    // Only the top and bottom bits are set. With its bytes reversed the word is 0x01000080, so a
    // mask read in the wrong byte order cannot compare equal.
    uint32_t mask = 0x80000001u;
    float box[6] = {20, 21, 22, 23, 24, 25};
    int32_t after = 42;

    // Since each element has its own value, a transposed matrix cannot pass: elements 1 and 4 are
    // 101 and 104, and a transpose exchanges them.
    ValuesFixture() {
        for (int k = 0; k < 16; ++k)
            matrix[k] = float(100 + k);
    }
};

// Puts the fixture's values straight into the object's memory, field by field. The sizes are the
// unpadded sizes of the values, the same ones that the size test adds up. Nothing here goes
// through the transfer code, so a write test starts from known memory.
void fillValues(ScriptObject* object, const ValuesFixture& v) {
    std::memcpy(fieldAt(object, "v2"), v.v2, 8);
    std::memcpy(fieldAt(object, "v3"), v.v3, 12);
    std::memcpy(fieldAt(object, "v4"), v.v4, 16);
    std::memcpy(fieldAt(object, "rotation"), v.rotation, 16);
    std::memcpy(fieldAt(object, "rect"), v.rect, 16);
    std::memcpy(fieldAt(object, "colour"), v.colour, 16);
    std::memcpy(fieldAt(object, "matrix"), v.matrix, 64);
    std::memcpy(fieldAt(object, "packed"), v.packed, 4);
    std::memcpy(fieldAt(object, "mask"), &v.mask, 4);
    std::memcpy(fieldAt(object, "box"), v.box, 24);
    setField<int32_t>(object, "after", v.after);
}

// The stored form: no padding after any of them; the matrix row by row; the
// packed colour as four bytes in any byte order.
std::vector<uint8_t> valuesBytes(const ValuesFixture& v, bool bigEndian) {
    // The flag sets the byte order of the words and floats; single bytes come out the same either
    // way.
    ByteBuilder b(bigEndian);
    for (float f : v.v2)
        b.f32(f);
    for (float f : v.v3)
        b.f32(f);
    for (float f : v.v4)
        b.f32(f);
    for (float f : v.rotation)
        b.f32(f);
    for (float f : v.rect)
        b.f32(f);
    for (float f : v.colour)
        b.f32(f);
    // The object holds the matrix by columns and the stream holds it by rows, so the index is
    // column * 4 + row. The first stored row is elements 0, 4, 8 and 12, which are 100, 104, 108
    // and 112.
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column)
            b.f32(v.matrix[column * 4 + row]);
    }
    for (uint8_t byte : v.packed)
        b.u8(byte);
    // Unlike the packed colour, the mask is a whole word and follows the stream's byte order: 80
    // 00 00 01 when big-endian, 01 00 00 80 otherwise.
    b.u32(v.mask);
    for (float f : v.box)
        b.f32(f);
    // The last value works as a guard: if any value before it took a wrong number of bytes, this
    // one would sit at the wrong offset.
    b.u32(uint32_t(v.after));
    return b.bytes;
}

TEST_F(FieldTest, ValueTypesWriteTheirSizesWithoutPadding) {
    ScriptObject* object = newFixture("Values");
    const ValuesFixture values;
    fillValues(object, values);
    const std::vector<uint8_t> bytes = writeObjectFields(object);
    // The sum is 184 bytes, one term per field in stored order. Checking the size by itself makes
    // padding show up as a plain number before the bytes are compared.
    EXPECT_EQ(bytes.size(), size_t(8 + 12 + 16 + 16 + 16 + 16 + 64 + 4 + 4 + 24 + 4));
    EXPECT_EQ(bytes, valuesBytes(values, false));
}

// The same flag builds the bytes and tells the reader to swap, so the big-endian stream is the
// swapped one and the little-endian stream the native one. Each round reads into a new object, so
// values left by the native round cannot satisfy the swapped one.
TEST_F(FieldTest, ValueTypesReadNativeAndSwapped) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        ScriptObject* object = newFixture("Values");
        const ValuesFixture values;
        const std::vector<uint8_t> bytes = valuesBytes(values, swapped);
        // The returned position must be the end of the stream: a value read too short or too long
        // would move it.
        EXPECT_EQ(readObjectFields(object, bytes, swapped), bytes.size());
        EXPECT_EQ(std::memcmp(fieldAt(object, "v3"), values.v3, 12), 0);
        EXPECT_EQ(std::memcmp(fieldAt(object, "rotation"), values.rotation, 16), 0);
        EXPECT_EQ(std::memcmp(fieldAt(object, "colour"), values.colour, 16), 0);
        // The reader has to undo the row order of the stream: 104, stored second, belongs at
        // element 4 again.
        EXPECT_EQ(std::memcmp(fieldAt(object, "matrix"), values.matrix, 64), 0);
        EXPECT_EQ(std::memcmp(fieldAt(object, "box"), values.box, 24), 0);
        // The colour's bytes in stored order, the mask a reversed word.
        EXPECT_EQ(std::memcmp(fieldAt(object, "packed"), values.packed, 4), 0);
        // Read as a number and not as bytes, because in the swapped round the reader must have
        // turned the stored word round.
        EXPECT_EQ(getField<uint32_t>(object, "mask"), values.mask);
        EXPECT_EQ(getField<int32_t>(object, "after"), 42);
    }
}

// Goes through the stored description of the fields and not through a matching layout. The result
// is checked by writing the target again, which compares every field with the hand-made bytes in
// one step.
TEST_F(FieldTest, ValueTypesConvertByNameAndKeepAbsentOnes) {
    ScriptObject* source = newFixture("Values");
    const ValuesFixture values;
    fillValues(source, values);
    StoredFields stored = storeObject(source);
    ScriptObject* target = newFixture("Values");
    readConverting(target, stored);
    EXPECT_EQ(writeObjectFields(target), valuesBytes(values, false));

    // Stored by a class without these fields: every value keeps its state.
    ScriptObject* other = newFixture("IntArray");
    StoredFields unrelated = storeObject(other);
    ScriptObject* kept = newFixture("Values");
    // The values are filled in before the read, so a conversion that cleared the fields it found
    // no source for would change the bytes written below.
    fillValues(kept, values);
    readConverting(kept, unrelated);
    EXPECT_EQ(writeObjectFields(kept), valuesBytes(values, false));
}

// Each of the two types is described as a value with one uint32 child, and both levels report 4
// bytes.
TEST_F(FieldTest, PackedColourAndBitMaskSchemaNodes) {
    ScriptObject* object = newFixture("Values");
    SchemaTree tree{kMemSchema};
    describeObject(object, &tree);
    const std::vector<std::string> lines = schemaLines(tree.root());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "1 packed:PackedColour 4 0"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "1 mask:BitMask32 4 0"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "2 rgba:uint32 4 1"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "2 bits:uint32 4 400001"), lines.end());
    // The stored bytes and the described ones agree.
    int32_t described = 0;
    for (int32_t i = 1; i < tree.nodes.size(); ++i) {
        // Only direct fields are added up. A child's bytes are already part of its parent: packed
        // adds 4 and its rgba child at depth 2 adds nothing, otherwise the packed colour would
        // count as 8.
        if (tree.nodes[uint32_t(i)].depth == 1) described += tree.nodes[uint32_t(i)].byteSize;
    }
    EXPECT_EQ(described, int32_t(writeObjectFields(object).size()));
}

// The stored form of the arrays: each field is an element count followed by the elements without
// padding, in the order points, pointList, packed, masks, matrices, boxes, after. The point count
// is a parameter so that a test can store more points than the object holds.
std::vector<uint8_t> valueArrayBytes(bool bigEndian, uint32_t pointCount) {
    ByteBuilder b(bigEndian);
    b.u32(pointCount);
    // Three floats per point, numbered on from point to point: two points are 0 to 5, three are 0
    // to 8.
    for (uint32_t i = 0; i < pointCount * 3; ++i)
        b.f32(float(i));
    b.u32(pointCount);  // the list holds the same points
    for (uint32_t i = 0; i < pointCount * 3; ++i)
        b.f32(float(i));
    // The count is in elements, not bytes: 2 colours, then their 8 bytes.
    b.u32(2).u8(1).u8(2).u8(3).u8(4).u8(5).u8(6).u8(7).u8(8);
    b.u32(2).u32(0x01020304).u32(0xA0B0C0D0);
    b.u32(1);
    // Element k of the matrix is k, and it is stored by rows, so the first row reads 0, 4, 8, 12.
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column)
            b.f32(float(column * 4 + row));
    }
    b.u32(1);
    for (int i = 0; i < 6; ++i)
        b.f32(float(30 + i));
    b.u32(7);
    return b.bytes;
}

// Builds in the object what valueArrayBytes(false, 2) describes by hand. The two must be changed
// together, because the write and convert tests compare them byte for byte.
void fillValueArrays(ScriptObject* object) {
    std::vector<float> points = {0, 1, 2, 3, 4, 5};
    // The element size is passed next to the class: 12 bytes for a point, and 2 points make the 24
    // bytes copied below.
    ScriptArray* array = newScriptArray(getScriptClassCache()->classAt(kScriptCacheVector3Class), 12, 2);
    std::memcpy(getScriptArrayElementAddress(array, 0, 12), points.data(), 24);
    setRefField(object, "points", array);
    // The same array is given to the field and to the list, with a list count of 2, so the stream
    // carries these points twice.
    setListField(object, "pointList", array, 2);
    ScriptArray* packed = newScriptArray(getScriptClassCache()->classAt(kScriptCachePackedColorClass), 4, 2);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(getScriptArrayElementAddress(packed, 0, 4), bytes, 8);
    setRefField(object, "packed", packed);
    ScriptArray* masks = newScriptArray(getScriptClassCache()->classAt(kScriptCacheBitMaskClass), 4, 2);
    const uint32_t words[2] = {0x01020304, 0xA0B0C0D0};
    std::memcpy(getScriptArrayElementAddress(masks, 0, 4), words, 8);
    setRefField(object, "masks", masks);
    ScriptArray* matrices = newScriptArray(getScriptClassCache()->classAt(kScriptCacheMatrixClass), 64, 1);
    float* m = static_cast<float*>(getScriptArrayElementAddress(matrices, 0, 64));
    for (int k = 0; k < 16; ++k)
        m[k] = float(k);
    setRefField(object, "matrices", matrices);
    ScriptArray* boxes = newScriptArray(getScriptClassCache()->classAt(kScriptCacheBoundsClass), 24, 1);
    float* box = static_cast<float*>(getScriptArrayElementAddress(boxes, 0, 24));
    for (int i = 0; i < 6; ++i)
        box[i] = float(30 + i);
    setRefField(object, "boxes", boxes);
    setField<int32_t>(object, "after", 7);
}

TEST_F(FieldTest, ValueArraysAndListsWriteCountAndRecords) {
    ScriptObject* object = newFixture("ValueArrays");
    fillValueArrays(object);
    const std::vector<uint8_t> bytes = writeObjectFields(object);
    EXPECT_EQ(bytes, valueArrayBytes(false, 2));
    // Vector3[2]: the count and 24 bytes.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 28),
              ByteBuilder().u32(2).f32(0).f32(1).f32(2).f32(3).f32(4).f32(5).bytes);
}

TEST_F(FieldTest, ValueArraysReadNativeAndSwapped) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        ScriptObject* object = newFixture("ValueArrays");
        // The object starts with arrays of 2 points while the stream holds 3. The other arrays
        // already have the stored lengths.
        fillValueArrays(object);
        ScriptArray* before = arrayField(object, "points");
        const std::vector<uint8_t> bytes = valueArrayBytes(swapped, 3);
        EXPECT_EQ(readObjectFields(object, bytes, swapped), bytes.size());
        // A stored count of 3 into an array of 2: a new array of 3.
        ScriptArray* points = arrayField(object, "points");
        EXPECT_NE(points, before);
        // The second argument is the number of values in one element: 3 floats per point here, 4
        // bytes per colour below.
        EXPECT_EQ(structArrayValues<float>(points, 3), (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(structArrayValues<uint8_t>(arrayField(object, "packed"), 4),
                  (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(arrayElements<uint32_t>(arrayField(object, "masks")),
                  (std::vector<uint32_t>{0x01020304, 0xA0B0C0D0}));
        std::vector<float> matrix = structArrayValues<float>(arrayField(object, "matrices"), 16);
        std::vector<float> expected(16);
        // In memory the matrix is back in column order, so element k is k although the stream held
        // it by rows.
        for (int k = 0; k < 16; ++k)
            expected[size_t(k)] = float(k);
        EXPECT_EQ(matrix, expected);
        EXPECT_EQ(structArrayValues<float>(arrayField(object, "boxes"), 6),
                  (std::vector<float>{30, 31, 32, 33, 34, 35}));
        EXPECT_EQ(getField<int32_t>(object, "after"), 7);
    }
}

TEST_F(FieldTest, ValueArraysConvertByName) {
    ScriptObject* source = newFixture("ValueArrays");
    fillValueArrays(source);
    StoredFields stored = storeObject(source);
    // Nothing is filled in here, so the arrays found in the target afterwards come from the
    // conversion.
    ScriptObject* target = newFixture("ValueArrays");
    readConverting(target, stored);
    EXPECT_EQ(writeObjectFields(target), valueArrayBytes(false, 2));
}

TEST_F(FieldTest, ValueArrayCountPastTheBytesLeftKeepsTheArray) {
    ScriptObject* object = newFixture("ValueArrays");
    fillValueArrays(object);
    ScriptArray* before = arrayField(object, "points");
    ReportCapture capture;
    // The count asks for 0x20000000 points of 12 bytes, 0x180000000 bytes in all, which no longer
    // fits in 32 bits, while only 12 bytes follow. The read has to refuse the count before it
    // allocates or copies anything.
    readObjectFields(object, ByteBuilder().u32(0x20000000).f32(1).f32(2).f32(3).bytes, false);
    EXPECT_EQ(arrayField(object, "points"), before);
    // The old contents must be whole too: the 1, 2, 3 that follow the count must not have landed
    // in the first point.
    EXPECT_EQ(structArrayValues<float>(before, 3), (std::vector<float>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(capture.contains("'points' of class 'ValueArrays'"));
}

// The list's count, not its capacity, is what a stored count is compared with.
TEST_F(FieldTest, ListReadComparesTheStoredCountWithTheListsCount) {
    // One list to try: the class and field that hold it, and the element class and size for its
    // backing array.
    struct Row {
        const char* className;
        const char* field;
        ScriptClass* element;
        int32_t elementSize;
    };
    ScriptClassCache* cache = getScriptClassCache();
    const Row rows[] = {
        {"IntList", "values", getScriptClassFromNameRaw(getScriptCoreImage(), "System", "Int32"), 4},
        {"ValueArrays", "pointList", cache->classAt(kScriptCacheVector3Class), 12},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.className);
        ScriptObject* object = newFixture(row.className);
        // Capacity 8, count 5, stored count 3. The three elements would fit into the old array,
        // yet a new one is expected because 3 differs from 5.
        ScriptArray* capacityEight = newScriptArray(row.element, row.elementSize, 8);
        ScriptObject* list = setListField(object, row.field, capacityEight, 5);
        ByteBuilder b;
        b.u32(3);
        // One word for every 4 bytes of element: 3 words for the ints, 9 for the points, numbered
        // from 1.
        for (int32_t i = 0; i < 3 * row.elementSize / 4; ++i) b.u32(uint32_t(i + 1));
        // In this class the points array is stored ahead of the list, so an empty array, a bare
        // count of 0, has to come first.
        if (std::string(row.className) == "ValueArrays") {
            ByteBuilder all;
            all.u32(0).bytes.insert(all.bytes.end(), b.bytes.begin(), b.bytes.end());
            b = all;
        }
        readObjectFields(object, b.bytes, false);
        // The list object itself stays, so other references to it remain valid; only its backing
        // array is replaced.
        EXPECT_EQ(getField<ScriptObject*>(object, row.field), list);
        ScriptArray* items = listItems(list);
        EXPECT_NE(items, capacityEight);
        EXPECT_EQ(getScriptArrayLengthDirect(items), 3);
        EXPECT_EQ(listCount(list), 3);
        // The second word is 2 in both rows: the second int of one list, the y of the first point
        // in the other, compared as raw bits.
        EXPECT_EQ(static_cast<uint32_t*>(getScriptArrayElementAddress(items, 0, 4))[1], 2u);
    }
}

// Every kind at once: what the writer stores, each read gives back.
TEST_F(FieldTest, EveryFieldKindRoundTripsThroughEachRead) {
    ScriptObject* source = newFixture("EveryValueKind");
    const ValuesFixture values;
    std::memcpy(fieldAt(source, "matrix"), values.matrix, 64);
    std::memcpy(fieldAt(source, "packed"), values.packed, 4);
    setField<int32_t>(source, "s32", -7);
    // These bytes are the reference for both reads below. They come from the writer, so this test
    // shows that writer and readers agree, not that the format is right.
    const std::vector<uint8_t> bytes = writeObjectFields(source);
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        ScriptObject* target = newFixture("EveryValueKind");
        // A swapped stream of these bytes is not this object's: only the native read must give them back.
        const uint32_t reached = readObjectFields(target, bytes, swapped);
        if (!swapped) {
            EXPECT_EQ(reached, bytes.size());
            EXPECT_EQ(writeObjectFields(target), bytes);
        }
    }
    StoredFields stored = storeObject(source);
    ScriptObject* converted = newFixture("EveryValueKind");
    // The conversion by name must reach the same state as the native read, which writing the
    // object again shows for all its stored fields.
    readConverting(converted, stored);
    EXPECT_EQ(writeObjectFields(converted), bytes);
}

}  // namespace
}  // namespace engine::test
