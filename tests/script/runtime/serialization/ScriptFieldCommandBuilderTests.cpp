// Which fields a class's lists hold, in which order and shape, the hooks,
// and the field kinds this build leaves out.

#include <gtest/gtest.h>

#include "FieldTestSupport.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/SchemaNames.h"
#include "script/runtime/ScriptCall.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// The field names of the nodes at one depth of the object's schema.
std::vector<std::string> namesAtDepth(ScriptObject* object, int32_t depth) {
    SchemaTree tree;
    describeObject(object, &tree);
    std::vector<std::string> names;
    for (int32_t i = 0; i < tree.nodes.size(); ++i) {
        const SchemaTreeIterator node{&tree, i};
        if (node.node().depth == depth) names.push_back(node.fieldName());
    }
    return names;
}

std::vector<std::string> commandNames(const char* className, ScriptTransferMode mode) {
    ScriptTransferCommandList list;
    buildScriptFieldCommands(fieldFixture(className), mode, 0, &list);
    std::vector<std::string> names;
    for (const ScriptTransferCommand& command : list.commands) {
        names.push_back(command.params.fieldName != nullptr ? command.params.fieldName : "<hook>");
    }
    return names;
}

std::string takeHookLog() {
    ScriptCall call(findScriptMethodSilent("Game.dll", "GameTests", "Hooks", "Take"));
    ScriptObject* exception = nullptr;
    ScriptObject* result = call.invoke(&exception);
    return result != nullptr ? std::string(convertScriptStringToUtf8(reinterpret_cast<ScriptString*>(result)).c_str())
                             : std::string("<none>");
}

using Names = std::vector<std::string>;

TEST_F(FieldTest, FilterKeepsTheStoredFieldsInOrder) {
    struct Row {
        const char* className;
        Names fields;
    };
    const Row rows[] = {
        // static, init-only, not-serialized and plain private fields are left out
        {"Filtered", {"storedHidden", "kept"}},
        {"StoresAll", {"hidden"}},
        // base-class fields first; the engine's base classes add none
        {"DerivedFields", {"baseValue", "ownValue"}},
        {"Bools", {"first", "second"}},
        // a wrapper of an engine object is a reference, never a nested struct
        {"SelfTyped", {"node", "other"}},
        // a struct without stored fields keeps its head
        {"HoldsEmpty", {"empty", "after"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.className);
        ScriptObject* object = newFixture(row.className);
        EXPECT_EQ(namesAtDepth(object, 1), row.fields);
    }
}

TEST_F(FieldTest, FieldTypedByItsOwnClassIsSkipped) {
    ScriptObject* object = newFixture("SelfTyped");
    // Node's own value; the reference's two parts.
    EXPECT_EQ(namesAtDepth(object, 2), (Names{"value", "fileIndex", "pathId"}));
}

TEST_F(FieldTest, PrivateFieldsReadOnlyWhenStored) {
    ScriptObject* object = newFixture("Filtered");
    readObjectFields(object, ByteBuilder().u32(3).u32(4).bytes, false);
    EXPECT_EQ(getField<int32_t>(object, "storedHidden"), 3);
    EXPECT_EQ(getField<int32_t>(object, "hidden"), 0);
    EXPECT_EQ(getField<int32_t>(object, "kept"), 4);
}

TEST_F(FieldTest, NestedChainKeepsDepthsUpToSevenAndWarnsOnce) {
    ScriptObject* object = newFixture("Chain");
    ReportCapture capture;
    SchemaTree tree;
    describeObject(object, &tree);
    // v0 at node depth 1, v<d> at d + 1; the class-typed and array fields of
    // depth 8 are gone, its primitive stays.
    for (int32_t d = 0; d <= 8; ++d) {
        const std::string name = "v" + std::to_string(d);
        bool found = false;
        for (int32_t i = 0; i < tree.nodes.size(); ++i) {
            const SchemaTreeIterator node{&tree, i};
            if (name == node.fieldName()) found = node.node().depth == d + 1;
        }
        EXPECT_TRUE(found) << name;
    }
    for (const char* dropped : {"deeper", "list8", "v9"}) {
        for (int32_t i = 0; i < tree.nodes.size(); ++i) {
            EXPECT_STRNE(SchemaTreeIterator(&tree, i).fieldName(), dropped);
        }
    }
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.contains("Depth8.deeper"));
    EXPECT_TRUE(capture.contains("Depth1.next"));
}

TEST_F(FieldTest, NullNestedClassFieldGetsAnObject) {
    ScriptObject* object = newFixture("Chain");
    ASSERT_EQ(getField<ScriptObject*>(object, "next"), nullptr);
    SchemaTree tree;
    ReportCapture quiet;
    describeObject(object, &tree);
    EXPECT_NE(getField<ScriptObject*>(object, "next"), nullptr);
}

TEST_F(FieldTest, EmptyStructHeadStaysUnlessReferencesOnly) {
    EXPECT_EQ(commandNames("HoldsEmpty", kScriptModeWrite), (Names{"empty", "after"}));
    EXPECT_EQ(commandNames("HoldsEmpty", kScriptModeSchema), (Names{"empty", "after"}));
    EXPECT_EQ(commandNames("HoldsEmpty", kScriptModeRemap), Names{});
    ScriptObject* object = newFixture("HoldsEmpty");
    SchemaTree tree;
    describeObject(object, &tree);
    const SchemaTreeIterator empty = findSchemaNodeByPath(tree.root(), "empty");
    ASSERT_FALSE(empty.isEnd());
    EXPECT_STREQ(empty.typeName(), "Empty");
    EXPECT_TRUE(empty.firstChild().isEnd());
}

TEST_F(FieldTest, SixteenBitEnumIsTwoBytesAndPadding) {
    ScriptObject* object = newFixture("Enums");
    setField<int16_t>(object, "small", -2);
    setField<int32_t>(object, "after", 5);
    ReportCapture quiet;
    EXPECT_EQ(writeObjectFields(object), ByteBuilder().u16(0xFFFE).align().u32(5).bytes);
    SchemaTree tree;
    describeObject(object, &tree);
    const SchemaTreeIterator small = findSchemaNodeByPath(tree.root(), "small");
    ASSERT_FALSE(small.isEnd());
    EXPECT_STREQ(small.typeName(), primitiveSchemaType<int16_t>());
    EXPECT_EQ(small.node().byteSize, 2);
}

TEST_F(FieldTest, SixtyFourBitEnumIsReportedOncePerBuildAndAbsent) {
    for (ScriptTransferMode mode : {kScriptModeRead, kScriptModeReadSwapped, kScriptModeWrite, kScriptModeConverting,
                                    kScriptModeSchema, kScriptModeRemap}) {
        SCOPED_TRACE(mode);
        ReportCapture capture;
        const Names names = commandNames("Enums", mode);
        EXPECT_EQ(std::count(names.begin(), names.end(), "big"), 0);
        EXPECT_EQ(capture.count(), 1u);
        EXPECT_TRUE(capture.contains("big"));
    }
}

TEST_F(FieldTest, BooleansAndCharsCarryTheirMetaFlags) {
    ScriptObject* object = newFixture("Primitives");
    SchemaTree tree;
    describeObject(object, &tree);
    const SchemaTreeIterator flag = findSchemaNodeByPath(tree.root(), "flag");
    const SchemaTreeIterator letter = findSchemaNodeByPath(tree.root(), "letter");
    ASSERT_FALSE(flag.isEnd());
    ASSERT_FALSE(letter.isEnd());
    EXPECT_STREQ(flag.typeName(), primitiveSchemaType<uint8_t>());
    EXPECT_EQ(flag.node().metaFlags & (kScriptMetaBoolean | kMetaAlignAfter), kScriptMetaBoolean | kMetaAlignAfter);
    EXPECT_STREQ(letter.typeName(), primitiveSchemaType<uint16_t>());
    EXPECT_EQ(letter.node().metaFlags & kScriptMetaCharacter, kScriptMetaCharacter);
    const SchemaTreeIterator s32 = findSchemaNodeByPath(tree.root(), "s32");
    EXPECT_EQ(s32.node().metaFlags & kMetaAlignAfter, 0u);
}

TEST_F(FieldTest, ArraySchemaNodes) {
    ScriptObject* object = newFixture("Arrays");
    SchemaTree tree;
    describeObject(object, &tree);
    const std::string vector = kSchemaVectorType;
    const std::string array = kSchemaArrayName;
    const std::string count = std::string(kSchemaCountName) + ":" + primitiveSchemaType<int32_t>();
    const std::string data = kSchemaElementName;
    const Names expected = {
        "1 shorts:" + vector, "2 " + array + ":" + array, "3 " + count, "3 " + data + ":" + primitiveSchemaType<int16_t>(),
        "1 bools:" + vector,  "2 " + array + ":" + array, "3 " + count, "3 " + data + ":" + primitiveSchemaType<uint8_t>(),
        "1 longs:" + vector,  "2 " + array + ":" + array, "3 " + count, "3 " + data + ":" + primitiveSchemaType<uint64_t>(),
        "1 after:" + std::string(primitiveSchemaType<int32_t>()),
    };
    Names lines;
    for (const std::string& line : schemaLines(tree.root())) lines.push_back(line.substr(0, line.find(' ', 2)));
    EXPECT_EQ(lines, expected);
    // The 2-byte and 1-byte arrays are aligned after, the 8-byte one is not.
    for (const char* name : {"shorts", "bools"}) {
        EXPECT_NE(findSchemaNodeByPath(tree.root(), name).node().metaFlags & kMetaAlignAfter, 0u) << name;
    }
    EXPECT_EQ(findSchemaNodeByPath(tree.root(), "longs").node().metaFlags & kMetaAlignAfter, 0u);
    EXPECT_NE(findSchemaNodeByPath(tree.root(), "bools").node().metaFlags & kScriptMetaBoolean, 0u);
}

TEST_F(FieldTest, HooksRunOncePerTransferAroundTheFields) {
    takeHookLog();
    struct Row {
        const char* name;
        const char* className;
        std::function<void(ScriptObject*)> transfer;
        std::string log;
    };
    const Row rows[] = {
        {"write", "Hooked", [](ScriptObject* o) { writeObjectFields(o); }, "before(5) "},
        {"read", "Hooked", [](ScriptObject* o) { readObjectFields(o, ByteBuilder().u32(9).bytes, false); },
         "after(9) "},
        {"swapped read", "Hooked",
         [](ScriptObject* o) { readObjectFields(o, ByteBuilder(true).u32(9).bytes, true); }, "after(9) "},
        {"derived read after its base's fields", "HookedDerived",
         [](ScriptObject* o) { readObjectFields(o, ByteBuilder().u32(9).u32(1).bytes, false); }, "after(9) "},
        {"schema", "Hooked", [](ScriptObject* o) {
             SchemaTree tree;
             describeObject(o, &tree);
         }, ""},
        {"remap without writing back", "Hooked", [](ScriptObject* o) {
             ReferenceRemapper remapper(0, false);
             remapScriptObjectFields(remapper, o, getScriptObjectClass(o), nullptr);
         }, "before(5) "},
        {"remap writing back", "Hooked", [](ScriptObject* o) {
             ReferenceRemapper remapper(0, true);
             remapScriptObjectFields(remapper, o, getScriptObjectClass(o), nullptr);
         }, "before(5) after(5) "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptObject* object = newFixture(row.className);
        setField<int32_t>(object, "value", 5);
        row.transfer(object);
        EXPECT_EQ(takeHookLog(), row.log);
    }
}

// Every cut of a filled object's stream, in the three reads: reads that end
// early are reported and give what the stream gives (zeros), nothing more
// (the address sanitizer build checks the rest).
TEST_F(FieldTest, CutStreamsReadSafelyInEveryKind) {
    ScriptObject* filled = newFixture("EveryKind");
    setRefField(filled, "text", newScriptStringUtf8("text"));
    setRefField(filled, "ints", newArrayOf<int32_t>("System", "Int32", {1, 2, 3}));
    setRefField(filled, "longs", newArrayOf<uint64_t>("System", "UInt64", {4, 5}));
    const std::vector<uint8_t> bytes = writeObjectFields(filled);
    StoredFields stored = storeObject(filled);
    ReportCapture quiet;
    for (size_t cut = 0; cut <= bytes.size(); cut += 3) {
        SCOPED_TRACE(cut);
        const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
        for (bool swapped : {false, true}) {
            ScriptObject* object = newFixture("EveryKind");
            readObjectFields(object, part, swapped);
        }
        StoredFields cutStored;
        cutStored.tree = stored.tree;
        cutStored.bytes = toByteArray(part);
        readConverting(newFixture("EveryKind"), cutStored);
    }
    EXPECT_GT(quiet.count(), 0u);
    ScriptObject* whole = newFixture("EveryKind");
    readObjectFields(whole, bytes, false);
    EXPECT_EQ(writeObjectFields(whole), bytes);
}

}  // namespace
}  // namespace engine::test
