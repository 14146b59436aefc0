/*
 * Checks that readSchemaBlob turns serialized schema bytes back into a tree, in a flat form
 * (header, fixed-size records, one string buffer) and a nested form (each record carries its names
 * and child count, and its children follow). Small blobs are laid out by hand for a given version
 * and byte order, readBlob feeds them to a tree, and expectRecTree checks the one tree that both
 * forms describe. Damaged and oversized blobs show what a failed read returns, reports and leaves
 * behind. The remaining tests send trees through writeSchemaBlob and back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/text/BuiltinStrings.h"
#include "objects/serialize/SchemaTree.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "schema/SchemaBlobWriter.h"
#include "SchemaTestHelpers.h"
#include "SerializeTestHelpers.h"
#include "TransferTestClasses.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

using test::ByteBuilder;

// A stored name is one 32-bit value: with kSchemaBuiltinNameBit set the rest is an offset into the
// built-in string block, without it the value is an offset into the blob's own string buffer.
uint32_t builtin(BuiltinString id) { return builtinStringOffset(id) | kSchemaBuiltinNameBit; }

// Zero-terminated texts for nested blobs.
ByteBuilder& cstr(ByteBuilder& b, const char* text) {
    for (const char* at = text; *at; ++at) b.u8(static_cast<uint8_t>(*at));
    return b.u8(0);
}

bool readBlob(SchemaTree& tree, const std::vector<uint8_t>& bytes, int32_t version, bool swapped,
              size_t* consumed = nullptr) {
    const uint8_t* cursor = bytes.data();
    const bool read = tree.readSchemaBlob(&cursor, bytes.data() + bytes.size(), version, swapped);
    if (consumed) *consumed = static_cast<size_t>(cursor - bytes.data());
    return read;
}

// root "Rec" { x: int32, 4 bytes, version 2, aligned after }
std::vector<uint8_t> flatBlob(bool bigEndian, uint32_t stringBytes = 4, uint32_t rootType = 0) {
    ByteBuilder b(bigEndian);
    b.u32(2).u32(stringBytes);
    auto u16 = [&](uint16_t v) { bigEndian ? b.u8(uint8_t(v >> 8)).u8(uint8_t(v)) : b.u8(uint8_t(v)).u8(uint8_t(v >> 8)); };
    u16(1);
    b.u8(0).u8(0).u32(rootType).u32(builtin(BuiltinString::Root)).u32(4).u32(0).u32(0x8000);
    u16(2);
    b.u8(1).u8(0).u32(builtin(BuiltinString::Int32)).u32(builtin(BuiltinString::X)).u32(4).u32(1).u32(0x4000);
    const char text[4] = {'R', 'e', 'c', 0};
    for (uint32_t i = 0; i < stringBytes; ++i) b.u8(i < 4 ? uint8_t(text[i]) : uint8_t('!'));
    return b.bytes;
}

// The ASSERT lines end only this helper, not the test that calls it. Pass false for a format that
// stores neither index nor flags: the node then keeps index -1 and flags 0.
void expectRecTree(SchemaTree& tree, bool withIndexAndFlags = true) {
    ASSERT_EQ(tree.nodes.size(), 2);
    SchemaTreeIterator root = tree.root();
    EXPECT_STREQ(root.typeName(), "Rec");
    EXPECT_STREQ(root.fieldName(), "root");
    EXPECT_EQ(root.node().byteSize, 4);
    SchemaTreeIterator x = root.firstChild();
    ASSERT_FALSE(x.isEnd());
    EXPECT_STREQ(x.typeName(), "int32");
    EXPECT_STREQ(x.fieldName(), "x");
    EXPECT_EQ(x.node().version, 2);
    EXPECT_EQ(x.node().depth, 1);
    EXPECT_EQ(x.node().byteSize, 4);
    EXPECT_EQ(x.node().index, withIndexAndFlags ? 1 : -1);
    EXPECT_EQ(x.node().metaFlags, withIndexAndFlags ? 0x4000u : 0u);
}

TEST(SchemaTreeBlob, FlatBlobsByHandInBothByteOrders) {
    for (int32_t version : {10, 12, 17}) {
        for (bool swapped : {false, true}) {
            SCOPED_TRACE(testing::Message() << "version " << version << (swapped ? " swapped" : ""));
            std::vector<uint8_t> bytes = flatBlob(swapped);
            bytes.push_back(0xee);  // what follows the blob stays unread
            SchemaTree tree(kMemSchema);
            size_t consumed = 0;
            test::ReportCapture capture;
            ASSERT_TRUE(readBlob(tree, bytes, version, swapped, &consumed));
            EXPECT_EQ(consumed, bytes.size() - 1);
            expectRecTree(tree);
            EXPECT_EQ(capture.count(), 0u);
        }
    }
}

TEST(SchemaTreeBlob, FlatBlobsThatCannotBeReadLeaveTheTreeAlone) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> whole = flatBlob(false);
    std::vector<uint8_t> huge = ByteBuilder().u32(0xffffffffu).u32(0xffffffffu).bytes;
    ByteBuilder unterminated;
    // Six string bytes give "Rec", a zero and "!!". Offset 8 + 4 skips the header and the root's
    // version, depth and array bytes, so it hits the low byte of the type name. The name then
    // starts at the last '!' and meets the buffer's end before a zero.
    unterminated.bytes = flatBlob(false, 6);
    unterminated.bytes[8 + 4] = 5;  // the root's type name: the "!!" after the last zero
    std::vector<uint8_t> pastLocal = flatBlob(false, 4, 4);
    std::vector<uint8_t> pastBlock = flatBlob(false, 4, kSchemaBuiltinNameBit | uint32_t(kBuiltinStringBlockSize));
    const Case cases[] = {
        {"empty", {}},
        {"no header", {1, 0, 0}},
        {"short by one byte", std::vector<uint8_t>(whole.begin(), whole.end() - 1)},
        {"counts whose sum wraps in 32 bits", huge},
        {"a local name without its zero", unterminated.bytes},
        {"a local name at the buffer's end", pastLocal},
        {"a built-in name past the block", pastBlock},
    };
    for (const Case& c : cases) {
        // Each case starts from a tree that already holds a root and one child, so a read that
        // cleared or partly filled the tree before finding the damage would show. Flat failures
        // are also silent: false is returned and nothing is reported.
        test::TreeBuilder before;
        before.add(1, "kept", "int32", 4);
        SchemaTree tree = before.tree;
        test::ReportCapture capture;
        EXPECT_FALSE(readBlob(tree, c.bytes, 10, false)) << c.what;
        EXPECT_EQ(tree.nodes.size(), 2) << c.what;
        EXPECT_STREQ(tree.root().firstChild().fieldName(), "kept") << c.what;
        EXPECT_EQ(capture.count(), 0u) << c.what;
    }
}

TEST(SchemaTreeBlob, AFlatBlobOfNoNodesGivesATreeWhereNothingIsFound) {
    const std::vector<uint8_t> bytes = ByteBuilder().u32(0).u32(0).bytes;
    SchemaTree tree(kMemSchema);
    ASSERT_TRUE(readBlob(tree, bytes, 10, false));
    EXPECT_EQ(tree.nodes.size(), 0);
    EXPECT_TRUE(tree.root().isEnd());
    EXPECT_TRUE(findSchemaNodeByPath(tree.root(), "x").isEnd());

    // A converting read finds no root and reads nothing.
    test::StoredObject stored;
    stored.tree = tree;
    int32_t value = 5;
    test::ReportCapture capture;
    test::readStored(stored, "Rec", 0, [&](ConvertingReader& r) { r.readNamedField("x", "int32", &value); });
    EXPECT_EQ(value, 5);
    EXPECT_EQ(capture.count(), 1u);
}

// One nested record: root "Rec" with child x as in flatBlob, in format `version`.
std::vector<uint8_t> nestedBlob(int32_t version, bool bigEndian, const char* childType = "int32") {
    ByteBuilder b(bigEndian);
    auto record = [&](const char* type, const char* field, int32_t size, int32_t index, int32_t isArray,
                      int32_t nodeVersion, uint32_t flags, uint32_t children) {
        cstr(b, type);
        cstr(b, field);
        b.u32(uint32_t(size));
        // Version 2 has one more word between size and index. No node is expected to hold it, but
        // a reader that did not step over it would take the later values from the wrong places.
        if (version == 2) b.u32(0xabcdef01u);
        if (version != 3) b.u32(uint32_t(index));
        b.u32(uint32_t(isArray)).u32(uint32_t(nodeVersion));
        if (version != 3) b.u32(flags);
        b.u32(children);
    };
    record("Rec", "root", 4, 0, 0, 1, 0x8000, 1);
    // Array state and version are wider here than in a node: the low byte of 0x100 is 0, and
    // 0x10002 cut to 16 bits is 2, the version that expectRecTree wants.
    record(childType, "x", 4, 1, 0x100 /* only the low byte counts */, 0x10002, 0x4000, 0);
    return b.bytes;
}

TEST(SchemaTreeBlob, NestedBlobsByHandForEveryVariant) {
    for (int32_t version : {1, 2, 3, 9, 11}) {
        for (bool swapped : {false, true}) {
            SCOPED_TRACE(testing::Message() << "version " << version << (swapped ? " swapped" : ""));
            const std::vector<uint8_t> bytes = nestedBlob(version, swapped);
            SchemaTree tree(kMemSchema);
            size_t consumed = 0;
            ASSERT_TRUE(readBlob(tree, bytes, version, swapped, &consumed));
            EXPECT_EQ(consumed, bytes.size());
            expectRecTree(tree, version != 3);
            EXPECT_EQ(tree.root().firstChild().node().isArray, 0);
            EXPECT_EQ(tree.root().node().index, version != 3 ? 0 : -1);
            EXPECT_EQ(tree.strings.size(), 4) << "only \"Rec\" is stored locally";
        }
    }
}

TEST(SchemaTreeBlob, NestedBlobsRenameTheOlderIntegerSpellings) {
    const struct {
        const char* stored;
        const char* read;
    } cases[] = {{"int", "int32"}, {"unsigned int", "uint32"}, {"int32", "int32"}, {"int16", "int16"}};
    for (const auto& c : cases) {
        SchemaTree tree(kMemSchema);
        ASSERT_TRUE(readBlob(tree, nestedBlob(1, false, c.stored), 1, false));
        EXPECT_STREQ(tree.root().firstChild().typeName(), c.read);
        // The name must lie in the built-in block itself; a local copy with the same text would
        // pass the check above but not this one.
        EXPECT_TRUE(isBuiltinString(tree.root().firstChild().typeName()));
    }
}

TEST(SchemaTreeBlob, DamagedNestedBlobsFail) {
    const std::vector<uint8_t> whole = nestedBlob(1, false);
    // A nested blob gives no total length up front, so the reader can run out at any byte. Every
    // proper prefix of the 65 bytes is tried, which covers cuts within texts, within numbers and
    // between records.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SchemaTree tree(kMemSchema);
        const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + cut);
        EXPECT_FALSE(readBlob(tree, bytes, 1, false)) << "cut at " << cut;
    }
}

// A chain of `levels` nodes, each the only child of the one before.
std::vector<uint8_t> chainBlob(int levels) {
    ByteBuilder b;
    for (int level = 1; level <= levels; ++level) {
        cstr(b, "int32");
        cstr(b, "n");
        b.u32(4).u32(0).u32(0).u32(1).u32(0).u32(level < levels ? 1 : 0);
    }
    return b.bytes;
}

std::vector<uint8_t> wideBlob(uint32_t children) {
    ByteBuilder b;
    cstr(b, "Rec");
    cstr(b, "root");
    b.u32(uint32_t(-1)).u32(0).u32(0).u32(1).u32(0).u32(children);
    for (uint32_t i = 0; i < children; ++i) {
        cstr(b, "uint8");
        cstr(b, "c");
        b.u32(1).u32(i + 1).u32(0).u32(1).u32(0).u32(0);
    }
    return b.bytes;
}

TEST(SchemaTreeBlob, NestedLimitsOfLevelsAndChildren) {
    {
        SchemaTree tree(kMemSchema);
        test::ReportCapture capture;
        ASSERT_TRUE(readBlob(tree, chainBlob(50), 1, false));
        EXPECT_EQ(tree.nodes.back().depth, 49) << "the root is level 1 at depth 0";
        EXPECT_EQ(capture.count(), 0u);
    }
    {
        SchemaTree tree(kMemSchema);
        test::ReportCapture capture;
        // One level past the 50 allowed. The nested reader adds nodes as it goes, so unlike a
        // failed flat read this one leaves the tree changed.
        EXPECT_FALSE(readBlob(tree, chainBlob(51), 1, false));
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
        EXPECT_EQ(tree.nodes.size(), 50) << "the nodes read so far stay";
    }
    {
        SchemaTree tree(kMemSchema);
        test::ReportCapture capture;
        ASSERT_TRUE(readBlob(tree, wideBlob(5000), 1, false));
        EXPECT_EQ(tree.nodes.size(), 5001);
        EXPECT_EQ(capture.count(), 0u);
    }
    {
        SchemaTree tree(kMemSchema);
        test::ReportCapture capture;
        EXPECT_FALSE(readBlob(tree, wideBlob(5001), 1, false));
        EXPECT_EQ(capture.count(), 1u);
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    }
}

// The writer's blobs read back into the trees it wrote, for every form.
class SchemaBlobRoundTrip : public ::testing::Test {
protected:
    test::SerializeRegistry registry;
};

TEST_F(SchemaBlobRoundTrip, EveryFormAndByteOrderOfAGeneratedTree) {
    test::TransferProbe* probe = registry.create<test::TransferProbe>(test::gTransferProbeDescriptor);
    SchemaTree written(kMemSchema);
    generateSchemaForObject(probe, &written, 0);
    ASSERT_GT(written.nodes.size(), 100);

    for (int32_t version : {1, 2, 3, 9, 10, 11, 12, 22}) {
        for (bool swapped : {false, true}) {
            SCOPED_TRACE(testing::Message() << "version " << version << (swapped ? " swapped" : ""));
            DynamicArray<uint8_t> blob(kMemDefault);
            writeSchemaBlob(written, version, swapped, &blob);
            // One byte behind the blob, so the cursor has to stop at size - 1 and cannot pass by
            // running to the buffer's end.
            blob.push_back(0x5a);
            SchemaTree read(kMemSchema);
            const uint8_t* cursor = blob.data();
            ASSERT_TRUE(read.readSchemaBlob(&cursor, blob.data() + blob.size(), version, swapped));
            EXPECT_EQ(cursor, blob.data() + blob.size() - 1);
            ASSERT_EQ(read.nodes.size(), written.nodes.size());
            for (int32_t i = 0; i < written.nodes.size(); ++i) {
                const SchemaNode& a = written.nodes[i];
                const SchemaNode& b = read.nodes[i];
                ASSERT_EQ(a.depth, b.depth) << i;
                ASSERT_EQ(a.isArray, b.isArray) << i;
                ASSERT_EQ(a.version, b.version) << i;
                ASSERT_EQ(a.byteSize, b.byteSize) << i;
                ASSERT_EQ(version == 3 ? -1 : a.index, b.index) << i;
                ASSERT_EQ(version == 3 ? 0u : a.metaFlags, b.metaFlags) << i;
                // Names are compared as texts, since their offsets depend on how each tree's
                // string buffer was filled.
                ASSERT_STREQ(SchemaTreeIterator({&written, i}).typeName(), SchemaTreeIterator({&read, i}).typeName());
                ASSERT_STREQ(SchemaTreeIterator({&written, i}).fieldName(), SchemaTreeIterator({&read, i}).fieldName());
            }
            // typeTreesEqual looks at the 0x4000 flag, and the probe has nodes that carry it, so a
            // version 3 tree, read back without flags, could not match.
            if (version != 3) {
                EXPECT_TRUE(typeTreesEqual(written.root(), read.root()));
            }
        }
    }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A root with `groups` children of `perGroup` leaves each, every name distinct
// (and a repeated type name, which the buffer holds once).
SchemaTree treeOfDistinctNames(int32_t groups, int32_t perGroup) {
    SchemaTree tree(kMemSchema);
    SchemaStringIndex names(&tree.strings);
    names.intern("Many", &tree.root().node().typeName);
    names.intern("root", &tree.root().node().fieldName);
    for (int32_t g = 0; g < groups; ++g) {
        const int32_t group = tree.appendChild(tree.root()).index;
        names.intern("Group", &tree.nodes[group].typeName);
        names.intern(("group" + std::to_string(g)).c_str(), &tree.nodes[group].fieldName);
        for (int32_t i = 0; i < perGroup; ++i) {
            const int32_t leaf = tree.appendChild(SchemaTreeIterator{&tree, group}).index;
            names.intern("int32", &tree.nodes[leaf].typeName);
            names.intern(("field" + std::to_string(g) + "_" + std::to_string(i)).c_str(), &tree.nodes[leaf].fieldName);
        }
    }
    return tree;
}

// A nested blob of 80,000 distinct names reads back with every name where a
// name-by-name build puts it. How the read's time grows with the names is
// shown by the objects benchmark (BM_ReadNestedSchemaBlob at 8,000 and 80,000).
TEST(SchemaTreeBlob, NestedBlobsOfManyDistinctNamesReadBackInPlace) {
    const SchemaTree written = treeOfDistinctNames(40, 2000);
    DynamicArray<uint8_t> blob(kMemDefault);
    writeSchemaBlob(written, 9, false, &blob);
    SchemaTree read(kMemSchema);
    const uint8_t* cursor = blob.data();
    ASSERT_TRUE(read.readSchemaBlob(&cursor, blob.data() + blob.size(), 9, false));
    EXPECT_EQ(cursor, blob.data() + blob.size());
    ASSERT_EQ(read.nodes.size(), written.nodes.size());
    ASSERT_EQ(read.strings.size(), written.strings.size());
    EXPECT_EQ(std::memcmp(read.strings.data(), written.strings.data(), written.strings.size()), 0);
    // Counted instead of checked node by node, so one wrong offset early in the buffer gives a
    // single failure and not tens of thousands.
    int32_t misplaced = 0;
    for (int32_t i = 0; i < written.nodes.size(); ++i) {
        if (read.nodes[i].fieldName != written.nodes[i].fieldName || read.nodes[i].typeName != written.nodes[i].typeName) {
            ++misplaced;
        }
    }
    EXPECT_EQ(misplaced, 0);
}

}  // namespace
}  // namespace engine
