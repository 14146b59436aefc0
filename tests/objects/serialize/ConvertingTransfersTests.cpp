#include <gtest/gtest.h>

#include <cstring>

#include <vector>

#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/FieldConverters.h"
#include "objects/serialize/ObjectStateCopy.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "SchemaTestHelpers.h"
#include "SerializeTestHelpers.h"
#include "TransferTestClasses.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

using test::ByteBuilder;
using test::convertRecord;
using test::IntBoolFloat;
using test::storeRecord;
using test::StoredObject;

class ConvertingTransfersTest : public ::testing::Test {
protected:
    ConvertingTransfersTest() { registerFieldConverters(); }
    ~ConvertingTransfersTest() override { clearFieldConverters(); }
    test::SerializeRegistry registry;
};

std::vector<uint8_t> streamOf(ReflectedObject* object) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    writeObjectToBuffer(object, &bytes, 0);
    return test::toVector(bytes);
}

TEST_F(ConvertingTransfersTest, EveryMemberOfTheProbeReadsBackThroughItsOwnSchema) {
    test::TransferProbe* source = registry.create<test::TransferProbe>(test::gTransferProbeDescriptor);
    test::fillProbe(source);
    StoredObject stored;
    generateSchemaForObject(source, &stored.tree, 0);
    stored.bytes = test::toByteArray(streamOf(source));

    test::TransferProbe* target = registry.create<test::TransferProbe>(test::gTransferProbeDescriptor);
    target->words = DynamicArray<uint32_t>({9, 9, 9, 9, 9});
    test::ReportCapture capture;
    const uint32_t reached = test::convertObject(stored, target);
    EXPECT_EQ(capture.count(), 0u);
    EXPECT_LE(reached, static_cast<uint32_t>(stored.bytes.size()));
    EXPECT_EQ(streamOf(target), streamOf(source)) << "the converting read gives the object the streamed read gives";
    EXPECT_EQ(target->words.size(), 2) << "resized to the stored count";
    EXPECT_STREQ(target->getName(), "probe");
    EXPECT_EQ(target->mask.bits, 0x20u) << "stored at version 2: unchanged";
}

struct FloatIntBool {
    float weight = 0;
    int32_t count = 0;
    bool enabled = false;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("weight", weight);
        kind.field("count", count);
        kind.field("enabled", enabled);
        kind.align();
    }
};

TEST_F(ConvertingTransfersTest, AnAlignedBoolIsSkippedAndReorderedDataGivesTheSameObject) {
    IntBoolFloat inOrder{-4, true, 2.25f};
    StoredObject stored = storeRecord(inOrder, "R");
    EXPECT_EQ(stored.tree.nodes[2].metaFlags & kMetaAlignAfter, kMetaAlignAfter);
    IntBoolFloat read;
    test::readStored(stored, "R", 0, [&](ConvertingReader& reader) {
        reader.readNamedField("weight", "float", &read.weight);
        EXPECT_EQ(reader.currentField->nextPos, 8u) << "the float after 4 + 1 + 3 bytes";
    });
    EXPECT_EQ(read.weight, 2.25f);

    FloatIntBool reordered{2.25f, -4, true};
    StoredObject other = storeRecord(reordered, "R");
    IntBoolFloat a;
    IntBoolFloat b;
    convertRecord(stored, "R", a);
    convertRecord(other, "R", b);
    EXPECT_EQ(a.count, -4);
    EXPECT_TRUE(a.enabled);
    EXPECT_EQ(a.weight, 2.25f);
    EXPECT_EQ(b.count, a.count);
    EXPECT_EQ(b.enabled, a.enabled);
    EXPECT_EQ(b.weight, a.weight);
}

struct Bytes {
    DynamicArray<uint8_t> values = DynamicArray<uint8_t>(kMemDefault);
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("values", values);
        kind.align();
    }
};
struct Words {
    DynamicArray<uint32_t> values = DynamicArray<uint32_t>(kMemDefault);
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("values", values);
    }
};

TEST_F(ConvertingTransfersTest, WordsStoredAsBytesConvertElementByElement) {
    // A byte vector is one array node; an array of words sits inside its field's node.
    test::TreeBuilder b("R");
    b.add(1, "values", "vector", -1).add(2, "Array", "Array", -1, 0, true).add(3, "size", "int32", 4);
    b.add(3, "data", "uint8", 1);
    StoredObject stored;
    stored.tree = b.tree;
    stored.bytes = test::toByteArray(ByteBuilder().u32(3).u8(0xff).u8(1).u8(0x80).bytes);
    Words read;
    read.values = DynamicArray<uint32_t>({7});
    convertRecord(stored, "R", read);
    EXPECT_EQ(std::vector<uint32_t>(read.values.begin(), read.values.end()),
              (std::vector<uint32_t>{0xff, 1, 0x80}));
}

TEST_F(ConvertingTransfersTest, ArraysWithoutTheirChildrenReadEmpty) {
    test::TreeBuilder b("R");
    b.add(1, "values", "vector", -1).add(2, "Array", "Array", -1, 0, true);
    StoredObject stored;
    stored.tree = b.tree;
    stored.bytes = test::toByteArray(ByteBuilder().u32(5).bytes);
    Words read;
    read.values = DynamicArray<uint32_t>({7, 8});
    test::ReportCapture capture;
    convertRecord(stored, "R", read);
    EXPECT_EQ(read.values.size(), 0);
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(ConvertingTransfersTest, StoredCountsAreBoundedByTheStoredElementSize) {
    struct Case {
        const char* what;
        const char* elementType;
        int32_t elementSize;
        uint32_t count;
        uint32_t payload;  // bytes after the count
        bool accepted;
    };
    const Case cases[] = {
        {"4-byte words that fit", "uint32", 4, 3, 12, true},
        {"4-byte words one short", "uint32", 4, 3, 11, false},
        {"bytes into words: the stored size counts", "uint8", 1, 8, 8, true},
        {"a count near 2^32 of words", "uint32", 4, 0x40000000u, 16, false},
        {"variable elements: a byte each", "Record", -1, 9, 8, false},
        {"elements stored as 0 bytes: still a byte each", "uint32", 0, 9, 8, false},
    };
    for (const Case& c : cases) {
        test::TreeBuilder b("R");
        b.add(1, "values", "vector", -1).add(2, "Array", "Array", -1, 0, true).add(3, "size", "int32", 4);
        b.add(3, "data", c.elementType, c.elementSize);
        StoredObject stored;
        stored.tree = b.tree;
        ByteBuilder bytes;
        bytes.u32(c.count).zeros(c.payload);
        stored.bytes = test::toByteArray(bytes.bytes);
        Words read;
        read.values = DynamicArray<uint32_t>({1});
        test::ReportCapture capture;
        convertRecord(stored, "R", read);
        EXPECT_EQ(read.values.size(), c.accepted ? static_cast<int32_t>(c.count) : 0) << c.what;
        EXPECT_EQ(capture.count(), c.accepted ? 0u : 1u) << c.what;
    }
}

struct RectHolder {
    FloatRect rect;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("rect", rect);
    }
};

TEST_F(ConvertingTransfersTest, TheRectangleIsAVersionTwoRecordOfFourNamedFloats) {
    RectHolder holder;
    holder.rect = FloatRect{0.25f, 0.5f, 2.0f, 4.0f};
    StoredObject stored = storeRecord(holder, "R");
    SchemaTreeIterator rect = findSchemaNodeByPath(stored.tree.root(), "rect");
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect.node().version, 2);
    EXPECT_STREQ(rect.typeName(), "Rect");
    EXPECT_EQ(rect.node().byteSize, 16);
    std::vector<std::string> names;
    for (SchemaTreeIterator child = rect.firstChild(); child; child = child.nextSibling()) {
        names.push_back(child.fieldName());
        EXPECT_STREQ(child.typeName(), "float");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"x", "y", "width", "height"}));
    // The streamed form is the four floats.
    ASSERT_EQ(stored.bytes.size(), 16);
    float floats[4];
    std::memcpy(floats, stored.bytes.data(), 16);
    EXPECT_EQ(floats[0], 0.25f);
    EXPECT_EQ(floats[3], 4.0f);
    // Stored at version 1, the same fields are read by name.
    for (uint16_t version : {2, 1}) {
        rect.node().version = version;
        RectHolder read;
        convertRecord(stored, "R", read);
        EXPECT_EQ(read.rect, holder.rect) << "version " << version;
    }
}

struct MaskHolder {
    BitMask32 mask;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("mask", mask);
    }
};

TEST_F(ConvertingTransfersTest, TheMaskOfVersionOneGainsItsHighBits) {
    struct Case {
        uint16_t version;
        uint32_t stored;
        uint32_t read;
    };
    const Case cases[] = {{1, 0x20, 0xffff0020u}, {1, 0x21, 0xffff0021u}, {1, 0x10, 0x10}, {2, 0x20, 0x20}};
    for (const Case& c : cases) {
        MaskHolder holder;
        holder.mask.bits = c.stored;
        StoredObject stored = storeRecord(holder, "R");
        SchemaTreeIterator mask = findSchemaNodeByPath(stored.tree.root(), "mask");
        ASSERT_EQ(mask.node().version, 2);
        mask.node().version = c.version;
        MaskHolder read;
        convertRecord(stored, "R", read);
        EXPECT_EQ(read.mask.bits, c.read) << "version " << c.version << " value " << c.stored;
    }
}

struct Refs {
    ObjectReference one;
    DynamicArray<ObjectReference> many = DynamicArray<ObjectReference>(kMemDefault);
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("one", one);
        kind.field("many", many);
    }
};

TEST_F(ConvertingTransfersTest, ReferencesReadTheirInstanceIdWithoutFileForm) {
    Refs source;
    source.one.instanceId = -40;
    source.many = DynamicArray<ObjectReference>({ObjectReference{-2}, ObjectReference{0}, ObjectReference{-6}});
    StoredObject stored = storeRecord(source, "R");
    // A typed reference carries its class's name: the type is not compared.
    stored.tree.setTypeName(findSchemaNodeByPath(stored.tree.root(), "one"), "ReferenceTo<Mesh>");
    Refs read;
    convertRecord(stored, "R", read);
    EXPECT_EQ(read.one.instanceId, -40);
    ASSERT_EQ(read.many.size(), 3);
    EXPECT_EQ(read.many[2].instanceId, -6);
}

struct Texts {
    EngineString shortText = EngineString(kMemDefault);
    EngineString longText = EngineString(kMemDefault);
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("shortText", shortText);
        kind.align();
        kind.field("longText", longText);
        kind.align();
    }
};

TEST_F(ConvertingTransfersTest, EngineStringsReadTheirCharacters) {
    Texts source;
    source.shortText.assign("abc", 3);
    source.longText.assign("a text longer than fifteen", 26);
    StoredObject stored = storeRecord(source, "R");
    Texts read;
    read.shortText.assign("old", 3);
    convertRecord(stored, "R", read);
    EXPECT_STREQ(read.shortText.c_str(), "abc");
    EXPECT_STREQ(read.longText.c_str(), "a text longer than fifteen");
}


struct QuaternionHolder {
    Quaternion q{0.0f, 0.0f, 0.0f, 1.0f};
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("q", q);
    }
};

// A quaternion stored by an older writer: x as a double, z as an integer, no w.
struct OlderQuaternion {
    static constexpr const char* kTypeName = "Quaternionf";
    double x = 0.5;
    float y = -0.25f;
    int32_t z = 3;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("x", x);
        kind.field("y", y);
        kind.field("z", z);
    }
};
struct OlderQuaternionHolder {
    OlderQuaternion q;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("q", q);
    }
};

TEST_F(ConvertingTransfersTest, AQuaternionIsFourNamedFloatsAndConvertsMembersStoredAsOtherTypes) {
    QuaternionHolder holder;
    holder.q = Quaternion{0.125f, -0.5f, 2.0f, 0.75f};
    StoredObject stored = storeRecord(holder, "R");
    SchemaTreeIterator node = findSchemaNodeByPath(stored.tree.root(), "q");
    ASSERT_TRUE(node);
    EXPECT_STREQ(node.typeName(), "Quaternionf");
    EXPECT_EQ(node.node().byteSize, 16);
    std::vector<std::string> names;
    for (SchemaTreeIterator child = node.firstChild(); child; child = child.nextSibling()) {
        names.push_back(child.fieldName());
        EXPECT_STREQ(child.typeName(), "float");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"x", "y", "z", "w"}));
    ASSERT_EQ(stored.bytes.size(), 16);
    QuaternionHolder same;
    convertRecord(stored, "R", same);
    EXPECT_EQ(same.q, holder.q);

    // Converted members take the stored values; the absent w keeps its own.
    OlderQuaternionHolder older;
    StoredObject olderStored = storeRecord(older, "R");
    QuaternionHolder read;
    read.q = Quaternion{9.0f, 9.0f, 9.0f, 0.5f};
    convertRecord(olderStored, "R", read);
    EXPECT_EQ(read.q, (Quaternion{0.5f, -0.25f, 3.0f, 0.5f}));
}

}  // namespace
}  // namespace engine
