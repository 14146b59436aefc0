// Style record fields: stored as style records only while a script type
// provider names the style class; their bytes, the class's notification,
// converting reads from a default record, and their references in remaps.

#include <gtest/gtest.h>

#include "FieldTestSupport.h"
#include "core/services/ServiceSlots.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "script/runtime/serialization/ScriptValueRecords.h"

namespace engine::test {
namespace {

// Names the style class to the runtime. With it installed, fields of that class are stored as
// style records.
class StyleProvider final : public ScriptTypeProviderInterface {
public:
    void* styleScriptClass() override { return findScriptClassByName("Engine.dll", "Engine", "Style"); }
};

// Installs the provider for the length of one test. The provider is a member, so the global
// pointer must be cleared before the fixture is destroyed.
class StyleFieldTest : public FieldTest {
protected:
    void SetUp() override {
        FieldTest::SetUp();
        setScriptTypeProviderInterface(&provider);
    }
    void TearDown() override {
        // Cleared before the base tear-down, the reverse of the order in SetUp.
        setScriptTypeProviderInterface(nullptr);
        FieldTest::TearDown();
    }
    StyleProvider provider;
};

// Reads the record pointer stored behind the script object header, and gives null for a null
// wrapper. The result points into the live record, so a later read of the same object shows
// through it.
StyleRecord* recordOf(ScriptObject* wrapper) {
    if (wrapper == nullptr) return nullptr;
    StyleRecord* record;
    std::memcpy(&record, reinterpret_cast<uint8_t*>(wrapper) + kScriptObjectHeaderSize, sizeof record);
    return record;
}

// A record in the stored order; `id` names the first state's reference.
ByteBuilder& styleBytes(ByteBuilder& b, const char* name, InstanceId id, float i) {
    // The text is padded before the first state, so names of different lengths still leave the
    // states aligned.
    b.text(name).align();
    // Eight states of 28 bytes: a 12-byte reference and four floats, the last of them 1. Only
    // state 0 carries the given id.
    for (int32_t n = 0; n < 8; ++n)
        b.u32(n == 0 ? uint32_t(id) : 0).u32(0).u32(0).f32(0).f32(0).f32(0).f32(1);
    // Four groups of four integers. The first value of each is its index, so group 3 must read
    // back with 3 in front.
    for (int32_t n = 0; n < 4; ++n)
        b.u32(uint32_t(n)).u32(0).u32(0).u32(0);
    b.u32(0).u32(0).u32(0);     // the record's own reference
    b.u32(11).u32(12).u32(13);  // A, B, C
    b.u8(0).u8(1).align();      // D, E
    b.u32(16).u32(17);          // F, G
    b.f32(0.5f).f32(0.25f);     // H
    b.f32(i).f32(2);            // I, J
    b.u8(1).u8(0).align();      // K, L
    return b;
}

// Spells out a default record by hand: an empty name, then zeros except for the last float of each
// state and two of the flag bytes. The 64 zeros are the four edge groups, and the first 12 behind
// them are the record's own reference.
ByteBuilder defaultStyleBytes() {
    ByteBuilder b;
    b.u32(0);
    for (int32_t n = 0; n < 8; ++n)
        b.u32(0).u32(0).u32(0).f32(0).f32(0).f32(0).f32(kStyleStateDefaultAlpha);
    b.zeros(64).zeros(12).zeros(12);
    b.u8(0).u8(1).align();
    b.zeros(8).zeros(8).zeros(8);
    b.u8(1).u8(0).align();
    return b;
}

// A null style is written as a full default record, and the field must still be null afterwards.
TEST_F(StyleFieldTest, NullStyleFieldWritesTheDefaultRecord) {
    ScriptObject* object = newFixture("Styled");
    setField<int32_t>(object, "after", 3);
    EXPECT_EQ(writeObjectFields(object), defaultStyleBytes().u32(3).bytes);
    EXPECT_EQ(getField<ScriptObject*>(object, "style"), nullptr);
}

// The read has to create the style object, fill its record and then notify it exactly once. The
// fixture class counts those calls in "loads".
TEST_F(StyleFieldTest, NullStyleFieldReadGetsTheStoredRecordAndOneNotification) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        ScriptObject* object = newFixture("Styled");
        ByteBuilder b(swapped);
        styleBytes(b, "panel", 0, 9).u32(4);
        EXPECT_EQ(readObjectFields(object, b.bytes, swapped), b.bytes.size());
        ScriptObject* style = getField<ScriptObject*>(object, "style");
        ASSERT_NE(style, nullptr);
        EXPECT_EQ(getField<int32_t>(style, "loads"), 1);
        const StyleRecord* record = recordOf(style);
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(record->name.c_str(), "panel");
        EXPECT_EQ(record->a, 11);
        EXPECT_EQ(record->c, 13);
        EXPECT_EQ(record->edges[3].values[0], 3);
        EXPECT_EQ(record->i, 9.0f);
        ByteBuilder native;
        styleBytes(native, "panel", 0, 9).u32(4);
        // The expected bytes are rebuilt in native order, because a write does not keep the order
        // that was read.
        EXPECT_EQ(writeObjectFields(object), native.bytes);
    }
}

// Separates two possible sources for an absent member: the target's old value, 9, and the default
// record's value, 0. The converting read must take the default.
TEST_F(StyleFieldTest, ConvertingReadStartsFromADefaultRecord) {
    ScriptObject* source = newFixture("Styled");
    ByteBuilder b;
    styleBytes(b, "panel", 0, 9).u32(4);
    readObjectFields(source, b.bytes, false);
    StoredFields stored = storeObject(source);
    // The stored record without member i.
    for (int32_t n = 0; n < stored.tree.nodes.size(); ++n) {
        SchemaTreeIterator node{&stored.tree, n};
        // Renames the schema node and leaves the bytes alone. The value 9 is still in the data but
        // no longer matches a member, so the reader has to step over it to reach j correctly.
        if (std::string(node.fieldName()) == "i") stored.tree.setFieldName(node, "formerI");
    }
    ScriptObject* target = newFixture("Styled");
    // Fills the target with 9 first. Without this, a kept old value could not be told from a
    // default.
    readObjectFields(target, b.bytes, false);
    ASSERT_EQ(recordOf(getField<ScriptObject*>(target, "style"))->i, 9.0f);
    readConverting(target, stored);
    ScriptObject* style = getField<ScriptObject*>(target, "style");
    EXPECT_EQ(recordOf(style)->i, 0.0f) << "the default record's value, not the object's";
    EXPECT_EQ(recordOf(style)->j, 2.0f);
    EXPECT_STREQ(recordOf(style)->name.c_str(), "panel");
    // The plain read notified once and the converting read once more, on the same style object.
    EXPECT_EQ(getField<int32_t>(style, "loads"), 2);
}

// The list starts out null, so the read must create it along with both elements. Each element gets
// its own record and its own notification.
TEST_F(StyleFieldTest, StyleListsReadEveryElementAndNotifyEach) {
    ScriptObject* object = newFixture("StyleList");
    ByteBuilder b;
    b.u32(2);
    styleBytes(b, "one", 0, 1);
    styleBytes(b, "two", 0, 2);
    EXPECT_EQ(readObjectFields(object, b.bytes, false), b.bytes.size());
    ScriptObject* list = getField<ScriptObject*>(object, "styles");
    ASSERT_EQ(listCount(list), 2);
    ScriptObject* second = getScriptArrayRef(listItems(list), 1);
    EXPECT_STREQ(recordOf(second)->name.c_str(), "two");
    // Checked on the second element, so a single notification for the whole list would not be
    // enough.
    EXPECT_EQ(getField<int32_t>(second, "loads"), 1);
    EXPECT_EQ(writeObjectFields(object), b.bytes);
}

// Changes 5 to 6 and keeps every other id, so the zero references elsewhere in the record stay
// zero.
class MapFunctor final : public ReferenceFunctor {
public:
    InstanceId operator()(InstanceId id, uint32_t) override { return id == 5 ? 6 : id; }
};

// First checks that the style field is kept when the commands are built, then that running them
// changes the record. Without the command the remap would never reach the reference inside it.
TEST_F(StyleFieldTest, RemapListsKeepStyleFieldsAndRemapTheirReferences) {
    ScriptTransferCommandList list;
    buildScriptFieldCommands(fieldFixture("Styled"), kScriptModeRemap, 0, &list);
    EXPECT_EQ(list.size(), 1) << "the style field, in a class holding no other reference";
    ScriptObject* object = newFixture("Styled");
    ByteBuilder b;
    // Puts id 5 into the first state. No object with that id is created, since the record stores
    // the id itself and not a wrapper.
    styleBytes(b, "panel", 5, 0).u32(0);
    readObjectFields(object, b.bytes, false);
    MapFunctor functor;
    ReferenceRemapper remapper(0, true);
    remapper.functor = &functor;
    remapScriptObjectFields(remapper, object, getScriptObjectClass(object), nullptr);
    // The new id is read straight from the native record, so the remap must have written into it.
    EXPECT_EQ(recordOf(getField<ScriptObject*>(object, "style"))->states[0].reference.instanceId, 6);
}

// Based on FieldTest and not on StyleFieldTest, so no provider is installed. The same class then
// gives no remap command, and its output is just the 4 bytes of "after".
TEST_F(FieldTest, WithoutAProviderTheStyleClassIsAnOrdinaryClass) {
    ScriptTransferCommandList list;
    buildScriptFieldCommands(fieldFixture("Styled"), kScriptModeRemap, 0, &list);
    EXPECT_EQ(list.size(), 0);
    ScriptObject* object = newFixture("Styled");
    setField<int32_t>(object, "after", 3);
    EXPECT_EQ(writeObjectFields(object), ByteBuilder().u32(3).bytes) << "not a serializable class: left out";
}

}  // namespace
}  // namespace engine::test
