/*
 * Checks SchemaTree on trees built in memory: the pre-order node array, the iterators that find
 * children, siblings and parents in it, path lookup, name interning, node values and comparison.
 * nestedTree supplies the sample that several tests walk or alter. Names are offsets, either into
 * the built-in string block or into a separate character buffer, and the last test holds
 * SchemaStringIndex to the offsets that internSchemaString gives.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/text/BuiltinStrings.h"
#include "core/text/InternedString.h"
#include "objects/serialize/SchemaTree.h"
#include "SchemaTestHelpers.h"

namespace engine {
namespace {

using test::TreeBuilder;

TEST(SchemaTree, NodeLayoutAndAFreshRoot) {
    static_assert(sizeof(SchemaNode) == 24);
    SchemaTree tree(kMemSchema);
    ASSERT_EQ(tree.nodes.size(), 1);
    const SchemaNode& root = tree.nodes[0];
    EXPECT_EQ(root.version, 1);
    EXPECT_EQ(root.depth, 0);
    EXPECT_EQ(root.isArray, 0);
    EXPECT_EQ(root.typeName, 0);
    EXPECT_EQ(root.fieldName, 0);
    EXPECT_EQ(root.byteSize, -1);
    EXPECT_EQ(root.index, -1);
    EXPECT_EQ(root.metaFlags, 0u);
    EXPECT_EQ(tree.nodes.label(), kMemSchema);

    // A one-node tree: neither child nor parent.
    EXPECT_TRUE(tree.root().firstChild().isEnd());
    EXPECT_TRUE(tree.root().parent().isEnd());
    EXPECT_TRUE(tree.root().nextSibling().isEnd());
    EXPECT_EQ(tree.root().lastSibling(), tree.root());
}

// root { a { a1 a2 } b { b1 } c }
SchemaTree nestedTree() {
    // The first argument is the depth and nodes land in call order, so the positions are root 0, a
    // 1, a1 2, a2 3, b 4, b1 5, c 6, ab 7. The comparison test relies on these numbers. With ab
    // present, a lookup that ignored the dot in "a.b" would wrongly find a node.
    TreeBuilder b;
    b.add(1, "a", "int32", 4).add(2, "a1", "int32", 4).add(2, "a2", "int32", 4);
    b.add(1, "b", "R", -1).add(2, "b1", "int32", 4);
    b.add(1, "c", "int32", 4);
    b.add(1, "ab", "int32", 4);
    return b.tree;
}

TEST(SchemaTree, IteratorsWalkPreOrderWithinOneParent) {
    SchemaTree tree = nestedTree();
    SchemaTreeIterator a = tree.root().firstChild();
    EXPECT_STREQ(a.fieldName(), "a");
    SchemaTreeIterator a2 = a.firstChild().nextSibling();
    EXPECT_STREQ(a2.fieldName(), "a2");
    // The last child of a: end, never a's sibling b.
    EXPECT_TRUE(a2.nextSibling().isEnd());
    EXPECT_EQ(a2.parent(), a);
    EXPECT_EQ(a.parent(), tree.root());
    EXPECT_STREQ(a.nextSibling().fieldName(), "b") << "siblings skip the deeper nodes between them";
    EXPECT_STREQ(a.lastSibling().fieldName(), "ab");
    EXPECT_EQ(a.firstChild().lastSibling(), a2);
    EXPECT_TRUE(a2.firstChild().isEnd());
}

TEST(SchemaTree, PathLookUpMatchesWholeComponents) {
    SchemaTree tree = nestedTree();
    EXPECT_STREQ(findSchemaNodeByPath(tree.root(), "a.a2").fieldName(), "a2");
    EXPECT_STREQ(findSchemaNodeByPath(tree.root(), "b.b1").fieldName(), "b1");
    EXPECT_STREQ(findSchemaNodeByPath(tree.root(), "ab").fieldName(), "ab");
    EXPECT_TRUE(findSchemaNodeByPath(tree.root(), "a.b").isEnd()) << "\"a.b\" is not the child named \"ab\"";
    // a1 and a2 begin with a, but a component has to match the whole name. A path that goes on
    // below a leaf finds nothing, and an empty path does not mean the root.
    EXPECT_TRUE(findSchemaNodeByPath(tree.root(), "a.a").isEnd());
    EXPECT_TRUE(findSchemaNodeByPath(tree.root(), "a.a2.x").isEnd());
    EXPECT_TRUE(findSchemaNodeByPath(tree.root(), "").isEnd());
}

TEST(SchemaTree, InternedNamesUseTheBlockOrAreStoredOnce) {
    for (bool withTable : {false, true}) {
        // The offsets must not depend on whether the table exists. Only EXPECT is used in between,
        // so a failed check still reaches the destroy call and the table does not outlive its
        // pass.
        if (withTable) createBuiltinStringTable();
        SchemaTree tree(kMemSchema);
        DynamicArray<char> strings(kMemSchema);
        int32_t offset = 0;
        // A copy of a built-in text elsewhere in memory still names the block.
        char copy[8];
        std::strcpy(copy, "int32");
        internSchemaString(copy, &offset, &strings);
        EXPECT_EQ(static_cast<uint32_t>(offset), builtinStringOffset(BuiltinString::Int32) | kSchemaBuiltinNameBit);
        EXPECT_TRUE(strings.empty());

        internSchemaString("myField", &offset, &strings);
        // Each stored text takes its length plus a zero: myField fills bytes 0 to 7, other 8 to 13
        // and my 14 to 16, which makes 17 in all.
        EXPECT_EQ(offset, 0);
        internSchemaString("other", &offset, &strings);
        EXPECT_EQ(offset, 8);
        internSchemaString("myField", &offset, &strings);
        EXPECT_EQ(offset, 0) << "an equal local text is stored once";
        internSchemaString("my", &offset, &strings);
        EXPECT_EQ(offset, 14) << "a prefix of a stored text is a text of its own";
        EXPECT_EQ(strings.size(), 17);
        if (withTable) destroyBuiltinStringTable();
    }
}

TEST(SchemaTree, NodeValuesGrowWithMinusOneAndReadMinusOnePastTheEnd) {
    TreeBuilder b;
    b.add(1, "a", "int32", 4).add(1, "b", "int32", 4);
    SchemaTree& tree = b.tree;
    SchemaTreeIterator second = tree.root().firstChild().nextSibling();
    EXPECT_EQ(tree.getNodeValue(second), -1);
    // Node 2 needs three entries, and the skipped one is filled with -1. That is also the answer
    // for a read past the end, so callers cannot tell an unset entry from an absent one.
    tree.setNodeValue(second, 12);
    ASSERT_EQ(tree.nodeValues.size(), 3);
    EXPECT_EQ(tree.nodeValues[1], -1);
    EXPECT_EQ(tree.getNodeValue(second), 12);
}

TEST(SchemaTree, TypeNameEquality) {
    const char* int32 = builtinStringText(BuiltinString::Int32);
    const char* uint32 = builtinStringText(BuiltinString::UInt32);
    char copy[8];
    std::strcpy(copy, "int32");
    EXPECT_TRUE(typeNamesEqual(int32, int32));
    EXPECT_FALSE(typeNamesEqual(int32, uint32));
    EXPECT_TRUE(typeNamesEqual(int32, copy)) << "one side outside the block: the bytes decide";
    EXPECT_TRUE(typeNamesEqual(nullptr, nullptr));
    EXPECT_FALSE(typeNamesEqual(nullptr, ""));
    EXPECT_FALSE(typeNamesEqual(int32, nullptr));
}

TEST(SchemaTree, TreesCompareSizesVersionsNamesAlignmentAndChildren) {
    struct Case {
        const char* what;
        void (*change)(SchemaTree&);
        bool equal;
    };
    // The changes marked true touch values that the comparison ignores, those marked false touch
    // what it checks. Each is made to one of two equal trees, at the positions nestedTree gives:
    // node 1 is a, 2 is a1, 3 is a2.
    const Case cases[] = {
        {"unchanged", [](SchemaTree&) {}, true},
        {"index", [](SchemaTree& t) { t.nodes[2].index = 99; }, true},
        {"flag 0x200000", [](SchemaTree& t) { t.nodes[2].metaFlags |= kMetaFloatRecord; }, true},
        {"array state", [](SchemaTree& t) { t.nodes[0].isArray = 1; }, true},
        {"node value", [](SchemaTree& t) { t.setNodeValue({&t, 1}, 8); }, true},
        {"flag 0x4000", [](SchemaTree& t) { t.nodes[2].metaFlags |= kMetaAlignAfter; }, false},
        {"size", [](SchemaTree& t) { t.nodes[3].byteSize = 8; }, false},
        {"version", [](SchemaTree& t) { t.nodes[1].version = 2; }, false},
        {"field name", [](SchemaTree& t) { t.setFieldName({&t, 3}, "z"); }, false},
        {"type name", [](SchemaTree& t) { t.setTypeName({&t, 3}, "uint32"); }, false},
        {"extra child", [](SchemaTree& t) { t.appendChild(t.root()); }, false},
    };
    for (const Case& c : cases) {
        SchemaTree a = nestedTree();
        SchemaTree b = nestedTree();
        c.change(b);
        EXPECT_EQ(typeTreesEqual(a.root(), b.root()), c.equal) << c.what;
        EXPECT_EQ(typeTreesEqual(b.root(), a.root()), c.equal) << c.what;
    }
}

TEST(SchemaTree, NamesOfDamagedOffsetsReadEmpty) {
    SchemaTree tree(kMemSchema);
    // The first value has the built-in marker set and an offset far beyond the block; 40 is a
    // local offset with no stored text behind it. Both names have to come back empty, without a
    // read outside the memory.
    tree.nodes[0].typeName = static_cast<int32_t>(0xfffffff0u);
    tree.nodes[0].fieldName = 40;
    EXPECT_STREQ(tree.root().typeName(), "");
    EXPECT_STREQ(tree.root().fieldName(), "");
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The index gives what the name-by-name scan gives, over a buffer that already
// holds texts (one of them twice): built-in names by block offset, known texts
// at their first place, new texts appended once.
TEST(SchemaStringIndexTest, GivesTheOffsetsTheScanGives) {
    DynamicArray<char> scanned(kMemSchema);
    int32_t ignored = 0;
    for (const char* text : {"alpha", "beta", "alpha"}) internSchemaString(text, &ignored, &scanned);
    // Interning would return the first beta and store nothing, so the second copy is written by
    // hand. A lookup of beta must still give the earlier place.
    const char duplicate[] = "beta";
    for (const char* c = duplicate; *c; ++c) scanned.push_back(*c);
    scanned.push_back('\0');
    DynamicArray<char> indexed(kMemSchema);
    indexed.resizeZeroed(scanned.size(), kMemSchema);
    std::memcpy(indexed.data(), scanned.data(), static_cast<size_t>(scanned.size()));

    // The index is made once the texts are in the buffer, as it has to find them. From here both
    // buffers get the same texts in the same order, and the repeated gamma checks that a text
    // added through the index is found again.
    SchemaStringIndex index(&indexed);
    for (const char* text : {"beta", "gamma", "alpha", "int32", "gamma", "", "delta"}) {
        int32_t viaScan = 0;
        int32_t viaIndex = 0;
        internSchemaString(text, &viaScan, &scanned);
        index.intern(text, &viaIndex);
        EXPECT_EQ(viaIndex, viaScan) << text;
    }
    ASSERT_EQ(indexed.size(), scanned.size());
    EXPECT_EQ(std::memcmp(indexed.data(), scanned.data(), static_cast<size_t>(scanned.size())), 0);
}

}  // namespace
}  // namespace engine
