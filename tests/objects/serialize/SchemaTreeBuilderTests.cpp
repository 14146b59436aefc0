/*
 * Checks that describing an object field by field builds the expected schema tree. A record's
 * transferFields hands its fields to a SchemaKind, which drives a SchemaTreeBuilder that opens and
 * closes nodes; generateSchemaForObject does the job for a whole registered object. The tests look
 * at what is worked out on the way: sizes, alignment flags, inherited flags, indexes and node
 * values. describe turns a tree into lines of text, so whole layouts can be compared at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/model/ScriptRuntimeServices.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "SchemaTestHelpers.h"
#include "TransferTestClasses.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

using test::IntBoolFloat;
using test::storeRecord;
using test::StoredObject;

// Each node as "depth field:type size flags" in pre-order.
std::vector<std::string> describe(SchemaTree& tree) {
    std::vector<std::string> lines;
    for (int32_t i = 0; i < tree.nodes.size(); ++i) {
        SchemaTreeIterator node{&tree, i};
        char flags[16];
        std::snprintf(flags, sizeof(flags), "%x", node.node().metaFlags);
        lines.push_back(std::to_string(node.node().depth) + " " + test::texts(node) + " " +
                        std::to_string(node.node().byteSize) + " " + flags + (node.node().isArray ? " array" : ""));
    }
    return lines;
}

TEST(SchemaTreeBuilder, APrimitiveBoolAndAlignedFloat) {
    IntBoolFloat record;
    StoredObject stored = storeRecord(record, "IntBoolFloat");
    EXPECT_EQ(describe(stored.tree), (std::vector<std::string>{
                                         "0 root:IntBoolFloat 9 8000",
                                         "1 count:int32 4 0",
                                         "1 enabled:bool 1 4000",
                                         "1 weight:float 4 0",
                                     }))
        << "4 + 1 + 4: the alignment's bytes are not counted, so the root is not one block (0x8000)";
    EXPECT_EQ(stored.bytes.size(), 12) << "the stream holds 4 + 1 + 3 zero bytes + 4";
}

// One fixed and one variable field: the string's size is -1, and a single such part makes the
// whole record -1 instead of a sum.
struct FixedThenString {
    int32_t a = 0;
    StdString text;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("a", a);
        kind.field("text", text);
    }
};
struct TwoWords {
    int32_t a = 0;
    uint32_t b = 0;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("a", a);
        kind.field("b", b);
    }
};

TEST(SchemaTreeBuilder, RecordSizesAreSumsUnlessAPartIsVariable) {
    FixedThenString variable;
    EXPECT_EQ(storeRecord(variable, "V").tree.nodes[0].byteSize, -1);
    TwoWords fixed;
    StoredObject stored = storeRecord(fixed, "F");
    EXPECT_EQ(stored.tree.nodes[0].byteSize, 8);
    EXPECT_EQ(stored.tree.nodes[0].metaFlags, 0u);
}

// Puts a byte vector and an align call one record down, so the marks have to travel: bytes, the
// last child when align is called, has 0x4000, while inner and root, which contain it, have
// 0x8000. The size of -1 climbs the same way.
struct BytesInRecord {
    struct Inner {
        static constexpr const char* kTypeName = "Inner";
        DynamicArray<uint8_t> bytes = DynamicArray<uint8_t>(kMemDefault);
        template <typename Kind>
        void transferFields(Kind& kind) {
            kind.field("bytes", bytes);
            kind.align();
        }
    };
    Inner inner;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("inner", inner);
    }
};

TEST(SchemaTreeBuilder, ByteVectorAndItsAlignmentMarkTheAncestors) {
    BytesInRecord record;
    StoredObject stored = storeRecord(record, "B");
    EXPECT_EQ(describe(stored.tree), (std::vector<std::string>{
                                         "0 root:B -1 8000",
                                         "1 inner:Inner -1 8000",
                                         "2 bytes:vector -1 4000 array",
                                         "3 size:int32 4 0",
                                         "3 data:uint8 1 0",
                                     }));
}

TEST(SchemaTreeBuilder, AlignWithoutAnOpenChildMarksNothing) {
    SchemaTree tree(kMemSchema);
    SchemaTreeBuilder builder(0, &tree, nullptr, 0);
    // align is called at three moments with no child to mark: before a node is open, inside a root
    // that is still empty, and after the root is closed. In the last case the current node is an
    // end iterator, which the call has to tolerate.
    builder.align();
    builder.beginNode("root", "R", nullptr, 0);
    builder.align();
    EXPECT_EQ(tree.nodes[0].metaFlags, 0u);
    builder.endNode();
    EXPECT_TRUE(builder.current.isEnd());
    builder.align();
    EXPECT_EQ(tree.nodes[0].metaFlags, 0u);
}

TEST(SchemaTreeBuilder, ChildrenInheritFlagsButNotAlignInside) {
    SchemaTree tree(kMemSchema);
    SchemaTreeBuilder builder(0, &tree, nullptr, 0);
    // Node a gets 0x10 from the root plus its own 0x2, so 0x12; b adds nothing and still has 0x12,
    // passed on through a. kMetaAlignInside stays behind, since it describes the content of the
    // node that carries it and would be false for a leaf such as b.
    builder.beginNode("root", "R", nullptr, 0x10 | kMetaAlignInside);
    builder.beginNode("a", "A", nullptr, 0x2);
    builder.beginNode("b", "int32", nullptr, 0);
    builder.endNode();
    builder.endNode();
    builder.endNode();
    EXPECT_EQ(tree.nodes[1].metaFlags, 0x12u);
    EXPECT_EQ(tree.nodes[2].metaFlags, 0x12u);
}

// The nodes are root, before, inner, x, text, Array, size, data, after, so inner with its content
// fills positions 2 to 7 and after stands at 8. When inner gets no indexes, after takes 2, the
// next free number; otherwise it gets 8.
struct NoIndexRecord {
    struct Inner {
        static constexpr const char* kTypeName = "Inner";
        int32_t x = 0;
        StdString text;
        template <typename Kind>
        void transferFields(Kind& kind) {
            kind.field("x", x);
            kind.field("text", text);
        }
    };
    int32_t before = 0;
    Inner inner;
    int32_t after = 0;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("before", before);
        kind.field("inner", inner, kMetaNoIndex);
        kind.field("after", after);
    }
};

TEST(SchemaTreeBuilder, MetaFlag0x1000WithholdsIndexesOnlyUnderArchiveFlag0x20) {
    for (uint32_t flags : {0u, kArchiveSchemaNoIndex}) {
        NoIndexRecord record;
        SchemaTree tree(kMemSchema);
        SchemaTreeBuilder builder(flags, &tree, &record, sizeof(record));
        SchemaKind kind{builder};
        builder.beginNode("root", "R", &record, 0);
        record.transferFields(kind);
        builder.endNode();
        SchemaTreeIterator inner = findSchemaNodeByPath(tree.root(), "inner");
        SchemaTreeIterator after = findSchemaNodeByPath(tree.root(), "after");
        if (flags) {
            // Pre-order puts inner's whole subtree between inner and its next sibling, so this
            // range covers inner and its descendants.
            for (int32_t i = inner.index; i < after.index; ++i) EXPECT_EQ(tree.nodes[i].index, -1) << i;
            EXPECT_EQ(after.node().index, 2) << "root 0, before 1, then after";
            EXPECT_EQ(builder.nextIndex, 3);
        } else {
            EXPECT_EQ(after.node().index, after.index);
        }
    }
}

// A node value tells where the field lies. Inside the object it is the byte offset; inside the
// second range it is the offset there with the top bit set, so element 2 of an int32 array, 8
// bytes in, gives 0x80000008. A field in neither place gets -1.
TEST(SchemaTreeBuilder, NodeValuesForFieldsInsideTheObjectOrTheSecondRange) {
    struct Object {
        int32_t first = 0;
        int32_t second = 0;
    } object;
    int32_t elsewhere = 0;
    int32_t second[3] = {};
    SchemaTree tree(kMemSchema);
    SchemaTreeBuilder builder(0, &tree, &object, sizeof(object));
    builder.setSecondRange(second, sizeof(second));
    SchemaKind kind{builder};
    builder.beginNode("root", "R", &object, 0);
    kind.field("first", object.first);
    kind.field("second", object.second);
    kind.field("temporary", elsewhere);
    kind.field("script0", second[0]);
    kind.field("script2", second[2]);
    builder.endNode();
    EXPECT_EQ(tree.getNodeValue(tree.root()), 0);
    EXPECT_EQ(tree.getNodeValue(findSchemaNodeByPath(tree.root(), "first")), 0);
    EXPECT_EQ(tree.getNodeValue(findSchemaNodeByPath(tree.root(), "second")), 4);
    EXPECT_EQ(tree.getNodeValue(findSchemaNodeByPath(tree.root(), "temporary")), -1);
    // getNodeValue returns a signed number, so a second-range value is negative just like -1. A
    // test for less than zero cannot tell the two apart, and the cast makes the hex form
    // comparable.
    EXPECT_EQ(static_cast<uint32_t>(tree.getNodeValue(findSchemaNodeByPath(tree.root(), "script0"))), 0x80000000u);
    EXPECT_EQ(static_cast<uint32_t>(tree.getNodeValue(findSchemaNodeByPath(tree.root(), "script2"))), 0x80000008u);
}

class GeneratedSchemaTest : public ::testing::Test {
protected:
    test::SerializeRegistry registry;
};

TEST_F(GeneratedSchemaTest, TheProbeDescribesItsStreamedLayout) {
    test::TransferProbe* probe = registry.create<test::TransferProbe>(test::gTransferProbeDescriptor);
    SchemaTree tree(kMemSchema);
    generateSchemaForObject(probe, &tree, 0);
    SchemaTreeIterator root = tree.root();
    EXPECT_EQ(test::texts(root), "root:TransferProbe");
    EXPECT_EQ(root.node().byteSize, -1);
    EXPECT_TRUE(root.node().metaFlags & kMetaAlignInside);

    const std::vector<std::string> lines = describe(tree);
    // Gives the lines of a field and its descendants: from its node up to its next sibling, or to
    // the tree's end when it has none. Pass direct fields of the root only, since for a nested
    // last child the range would run on past its parent.
    auto shapeOf = [&](const char* path) {
        SchemaTreeIterator node = findSchemaNodeByPath(tree.root(), path);
        EXPECT_FALSE(node.isEnd()) << path;
        std::vector<std::string> shape;
        if (node.isEnd()) return shape;
        const int32_t end = node.nextSibling() ? node.nextSibling().index : tree.nodes.size();
        for (int32_t i = node.index; i < end; ++i) shape.push_back(lines[i]);
        return shape;
    };
    // Flag 1 is on every node here, while 0x4000 sits on Array alone and gives the string above it
    // 0x8000: hence 8001, 4001, 1, 1. In label the alignment comes after the string itself, so
    // there the string has 0x4000 and Array has none.
    EXPECT_EQ(shapeOf("name"), (std::vector<std::string>{
                                   "1 name:string -1 8001",
                                   "2 Array:Array -1 4001 array",
                                   "3 size:int32 4 1",
                                   "3 data:char 1 1",
                               }))
        << "the asset's name: a string with meta flag 1, aligned inside";
    EXPECT_EQ(shapeOf("label"), (std::vector<std::string>{
                                    "1 label:string -1 4000",
                                    "2 Array:Array -1 0 array",
                                    "3 size:int32 4 0",
                                    "3 data:char 1 0",
                                }))
        << "a string aligned by its caller";
    // The size is the plain sum 4 + 8, with no padding before the 64-bit part. Both parts show the
    // 0x40 of the reference, together with a 1 that the reference lacks.
    EXPECT_EQ(shapeOf("target"), (std::vector<std::string>{
                                     "1 target:ObjectReference 12 40",
                                     "2 fileIndex:int32 4 41",
                                     "2 pathId:int64 8 41",
                                 }));
    EXPECT_EQ(shapeOf("floats"), (std::vector<std::string>{
                                     "1 floats:vector -1 0",
                                     "2 Array:Array -1 0 array",
                                     "3 size:int32 4 0",
                                     "3 data:float 4 0",
                                 }));
    // A byte vector is its own array node with size and data directly below it, whereas floats has
    // an Array node in between. Paths into the two therefore differ by one component.
    EXPECT_EQ(shapeOf("bytes"), (std::vector<std::string>{
                                    "1 bytes:vector -1 4000 array",
                                    "2 size:int32 4 0",
                                    "2 data:uint8 1 0",
                                }));
    EXPECT_EQ(shapeOf("position2"), (std::vector<std::string>{
                                        "1 position2:Vector2 8 200000",
                                        "2 x:float 4 200000",
                                        "2 y:float 4 200000",
                                    }));
    EXPECT_EQ(shapeOf("mask")[0], "1 mask:BitMask32 4 0");
    EXPECT_EQ(findSchemaNodeByPath(tree.root(), "mask").node().version, 2);
    EXPECT_EQ(shapeOf("matrix").size(), 17u);
    EXPECT_EQ(shapeOf("matrix")[2], "2 e01:float 4 0") << "the second float of the stream is row 0, column 1";
    EXPECT_EQ(shapeOf("entries")[3], "3 data:pair -1 8000");
    EXPECT_EQ(findSchemaNodeByPath(tree.root(), "entries.Array.data.first").node().metaFlags, kMetaAlignAfter);
    EXPECT_EQ(shapeOf("tags")[3], "3 data:string -1 8000");

    // Values: each field's offset in the object; indexes run in pre-order.
    EXPECT_EQ(tree.getNodeValue(findSchemaNodeByPath(tree.root(), "count")),
              static_cast<int32_t>(reinterpret_cast<char*>(&probe->count) - reinterpret_cast<char*>(probe)));
    EXPECT_EQ(tree.getNodeValue(findSchemaNodeByPath(tree.root(), "matrix.e01")),
              static_cast<int32_t>(reinterpret_cast<char*>(&probe->matrix.get(0, 1)) - reinterpret_cast<char*>(probe)));
    for (int32_t i = 0; i < tree.nodes.size(); ++i) ASSERT_EQ(tree.nodes[i].index, i);
}

TEST_F(GeneratedSchemaTest, GenerationStartsFromAFreshTree) {
    test::RemapNode* node = registry.create<test::RemapNode>(test::gRemapNodeDescriptor);
    SchemaTree tree(kMemSchema);
    generateSchemaForObject(node, &tree, 0);
    const int32_t size = tree.nodes.size();
    // A second run into the same tree has to replace the nodes of the first; appending would raise
    // the count.
    generateSchemaForObject(node, &tree, 0);
    EXPECT_EQ(tree.nodes.size(), size);
    EXPECT_EQ(test::texts(tree.root()), "root:RemapNode");
}

// Gives generation a second range: a non-null object has a class, and that class reports the size
// of ScriptHostData as the range's length. The class pointer is only the address of classToken, a
// non-null value that must not be used as a real ScriptClass.
class FakeScriptRuntime final : public ScriptRuntimeServices {
public:
    int32_t newScriptHandle(ScriptObject*) override { return 1; }
    void freeScriptHandle(int32_t) override {}
    void detachScriptObject(ScriptObject*, int32_t) override {}
    ScriptClass* getScriptObjectClass(ScriptObject* object) override {
        return object ? reinterpret_cast<ScriptClass*>(&classToken) : nullptr;
    }
    int32_t getScriptClassInstanceSize(ScriptClass*) override { return sizeof(test::ScriptHostData); }
    int classToken = 0;
};

TEST_F(GeneratedSchemaTest, ScriptComponentsDescribeTheirScriptDataAsTheSecondRange) {
    test::ScriptHost* host = registry.create<test::ScriptHost>(test::gScriptHostDescriptor);
    test::ScriptHostData data;
    host->script = &data;
    for (bool withRuntime : {false, true}) {
        FakeScriptRuntime runtime;
        if (withRuntime) installScriptRuntimeServices(&runtime);
        // The pointer is really the ScriptHostData that host->script refers to, so with a runtime
        // its fields fall inside the second range: speed at offset 8 and scale at offset 12.
        host->setScriptObject(reinterpret_cast<ScriptObject*>(&data));
        SchemaTree tree(kMemSchema);
        generateSchemaForObject(host, &tree, 0);
        const int32_t speed = tree.getNodeValue(findSchemaNodeByPath(tree.root(), "speed"));
        const int32_t scale = tree.getNodeValue(findSchemaNodeByPath(tree.root(), "scale"));
        if (withRuntime) {
            EXPECT_EQ(static_cast<uint32_t>(speed), 0x80000008u);
            EXPECT_EQ(static_cast<uint32_t>(scale), 0x8000000cu);
        } else {
            EXPECT_EQ(speed, -1) << "without the script runtime there is no second range";
            EXPECT_EQ(scale, -1);
        }
        EXPECT_GE(tree.getNodeValue(findSchemaNodeByPath(tree.root(), "own")), 0);
        // The script object is dropped while the runtime is still installed, and the runtime is
        // uninstalled before it goes out of scope at the end of the pass. Otherwise the installed
        // pointer would outlive the local it points to.
        host->setScriptObject(nullptr);
        installScriptRuntimeServices(nullptr);
    }
}

}  // namespace
}  // namespace engine
