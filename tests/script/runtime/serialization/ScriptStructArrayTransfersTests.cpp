// Arrays and lists of nested structs and serializable classes: their bytes,
// their elements' hooks and references, and their place in remap lists.

#include <gtest/gtest.h>

#include <algorithm>

#include "FieldTestSupport.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

std::string takeHookLog() {
    ScriptCall call(findScriptMethodSilent("Game.dll", "GameTests", "Hooks", "Take"));
    ScriptObject* exception = nullptr;
    ScriptObject* result = call.invoke(&exception);
    return result != nullptr ? std::string(convertScriptStringToUtf8(reinterpret_cast<ScriptString*>(result)).c_str())
                             : std::string("<none>");
}

// Mirrors the script struct's memory, so array elements can be copied straight into it: an int and
// a float, 8 bytes.
struct PointValue {
    int32_t x;
    float y;
};

// Writes the four fields in class order, each with its count first. Only the first link refers to
// the target, and the second has id 0, so one array covers both a set and a null reference.
// Passing 0 as the target makes both null.
ByteBuilder structArrayBytes(bool bigEndian, InstanceId target) {
    ByteBuilder b(bigEndian);
    b.u32(2).u32(1).f32(2.5f).u32(uint32_t(-3)).f32(4.5f);  // points
    b.u32(3).u32(10).u32(20).u32(30);                       // items
    b.u32(2).u32(7).u32(uint32_t(target)).u32(0).u32(0);    // links: id, then the reference
    b.u32(8).u32(0).u32(0).u32(0);
    b.u32(1).u32(99);  // ints
    return b;
}

// Checks values, hooks and references of struct elements in one pass for each byte order. The
// transform has to exist before the read, because its id must resolve to the wrapper that is
// compared later.
TEST_F(FieldTest, StructArraysReadNativeAndSwappedRunningElementHooks) {
    ReflectedObject* transform = createObjectOfClass(getTypeRegistry()->findByName("TransformComponent", false), 0,
                                                     kMemObjectCreation, kCreateRegisterLocked);
    ScriptObject* wrapper = getOrCreateScriptWrapper(transform);
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        ScriptObject* object = newFixture("StructArrays");
        // Empties the log, so the next look at it shows only the hooks of this read.
        takeHookLog();
        const std::vector<uint8_t> bytes = structArrayBytes(swapped, transform->getInstanceId()).bytes;
        EXPECT_EQ(readObjectFields(object, bytes, swapped), bytes.size());
        // One call for each item, in element order and with the stored values already in place,
        // since the log shows 10, 20 and 30.
        EXPECT_EQ(takeHookLog(), "after(10) after(20) after(30) ");
        const std::vector<PointValue> points = structArrayValues<PointValue>(arrayField(object, "points"), 1);
        ASSERT_EQ(points.size(), 2u);
        EXPECT_EQ(points[1].x, -3);
        EXPECT_EQ(points[1].y, 4.5f);
        ScriptObject* links = getField<ScriptObject*>(object, "links");
        ASSERT_NE(links, nullptr);
        EXPECT_EQ(listCount(links), 2);
        ScriptArray* items = listItems(links);
        // Each link is {id, reference}: the reference after the 4-byte id, aligned to a pointer.
        const auto* first =
            static_cast<const uint8_t*>(getScriptArrayElementAddress(items, 0, int32_t(2 * sizeof(void*))));
        // In memory the element differs from the stream: with 8-byte pointers the id takes bytes 0
        // to 3, padding follows, and the reference starts at byte 8. In the stream it follows the
        // id directly.
        ScriptObject* target;
        std::memcpy(&target, first + sizeof(void*), sizeof target);
        EXPECT_EQ(target, wrapper);
        takeHookLog();
        // The write must run the "before" hook on each item, and its bytes are native whichever
        // order was read.
        EXPECT_EQ(writeObjectFields(object), structArrayBytes(false, transform->getInstanceId()).bytes);
        EXPECT_EQ(takeHookLog(), "before(10) before(20) before(30) ");
    }
    destroyObject(transform);
}

// Uses target id 0, so the conversion needs no live object. Comparing the full output covers all
// four fields at once.
TEST_F(FieldTest, StructArraysConvertByElement) {
    ScriptObject* source = newFixture("StructArrays");
    readObjectFields(source, structArrayBytes(false, 0).bytes, false);
    StoredFields stored = storeObject(source);
    ScriptObject* target = newFixture("StructArrays");
    readConverting(target, stored);
    EXPECT_EQ(writeObjectFields(target), structArrayBytes(false, 0).bytes);
}

TEST_F(FieldTest, StructArrayCountPastTheBytesLeftKeepsTheField) {
    ScriptObject* object = newFixture("StructArrays");
    ReportCapture capture;
    // With 8 bytes per point, 0x40000000 elements need 0x200000000 bytes, which wraps to 0 in 32
    // bits. A size check done in 32 bits would let this count through, although only 4 bytes
    // follow.
    readObjectFields(object, ByteBuilder().u32(0x40000000).u32(1).bytes, false);
    EXPECT_EQ(arrayField(object, "points"), nullptr);
    EXPECT_TRUE(capture.contains("'points' of class 'StructArrays'"));
}

TEST_F(FieldTest, RemapListsKeepStructArraysHoldingReferences) {
    ScriptTransferCommandList list;
    buildScriptFieldCommands(fieldFixture("StructArrays"), kScriptModeRemap, 0, &list);
    std::vector<std::string> names;
    for (const ScriptTransferCommand& command : list.commands) {
        // A command may have no field name, and building a std::string from null is undefined.
        if (command.params.fieldName != nullptr) names.push_back(command.params.fieldName);
    }
    // No points (no references) and no ints; the links and their elements'
    // reference; the items' hooks keep the items.
    EXPECT_EQ(std::count(names.begin(), names.end(), std::string("points")), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), std::string("ints")), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), std::string("links")), 1);
    // The name belongs to a field inside the link struct, so finding it shows that the element's
    // own commands are in the same list as the array's.
    EXPECT_EQ(std::count(names.begin(), names.end(), std::string("target")), 1);
}

TEST_F(FieldTest, StructArraySchemaDescribesOneElement) {
    SchemaTree tree{kMemSchema};
    describeObject(newFixture("StructArrays"), &tree);
    const std::vector<std::string> lines = schemaLines(tree.root());
    // The element type appears once whatever the array holds, and its size of 8 is the int plus
    // the float.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "3 data:Point 8 0"), lines.end());
    // The members sit one level below their element, at depth 4 under "data" at depth 3.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "4 x:int32 4 0"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "4 target:ORef<$TransformComponent> 12 0"), lines.end());
}

}  // namespace
}  // namespace engine::test
