/*
 * Checks the schema blob reader by a round trip, and builds the seeds that start it off.
 * fuzzSchemaBlob decodes the input into a tree, walks that tree even when the read was refused,
 * and for an accepted one writes it, reads it again and compares the two trees. addSchemaBlobSeeds
 * goes the other way: it builds one tree from SeedRecord and writes it once per version and byte
 * order, behind the same selector byte that fuzzSchemaBlob decodes. The two must therefore change
 * together when the meaning of that byte changes.
 */
#pragma once
// What the schema-blob targets share: reading one blob of a chosen format,
// walking every node of the result, and the property that a tree read whole
// writes and reads back to the same tree; and their seeds, the trees of a
// record with one member of each container shape, written by the writer.
//
// Input: byte 0 selects the format version (its low 7 bits index the target's
// versions) and the byte order (bit 7 set: swapped); the blob follows.

#include <cstdint>
#include <cstring>
#include <string>

#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/SchemaTree.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "schema/SchemaBlobWriter.h"
#include "support/FuzzSeeds.h"

namespace engine::fuzz {

// Nodes lie in depth-first order, parents before children, and the checks hold the links to that.
// With a root 0, its child 1, a grandchild 2 and a second child 3, the first child of 1 is 2, its
// next sibling is 3, and the parent of 3 is 0.
inline void walkSchemaTree(SchemaTree& tree) {
    size_t characters = 0;
    for (int32_t i = 0; i < tree.nodes.size(); ++i) {
        SchemaTreeIterator node{&tree, i};
        // strlen runs each name to its terminator, so a name that points outside its buffer is
        // actually touched here; the sum exists only to give the lengths a use.
        characters += std::strlen(node.typeName()) + std::strlen(node.fieldName());
        ENGINE_FUZZ_CHECK(node.parent().isEnd() || node.parent().index < i);
        SchemaTreeIterator child = node.firstChild();
        ENGINE_FUZZ_CHECK(child.isEnd() || child.index == i + 1);
        ENGINE_FUZZ_CHECK(node.nextSibling().isEnd() || node.nextSibling().index > i);
    }
    (void)findSchemaNodeByPath(tree.root(), "Array.data.size");
    // Comparing the tree with itself visits it through a second route and has to come out equal.
    ENGINE_FUZZ_CHECK(typeTreesEqual(tree.root(), tree.root()));
    (void)characters;
}

// The sizes are compared first because the loop indexes b by a's count. Names are compared as
// text, so it does not matter where each tree keeps them.
inline void expectSameTrees(SchemaTree& a, SchemaTree& b) {
    ENGINE_FUZZ_CHECK(a.nodes.size() == b.nodes.size());
    for (int32_t i = 0; i < a.nodes.size(); ++i) {
        const SchemaNode& x = a.nodes[i];
        const SchemaNode& y = b.nodes[i];
        ENGINE_FUZZ_CHECK(x.version == y.version && x.depth == y.depth && x.isArray == y.isArray);
        ENGINE_FUZZ_CHECK(x.byteSize == y.byteSize && x.index == y.index && x.metaFlags == y.metaFlags);
        ENGINE_FUZZ_CHECK(std::strcmp(SchemaTreeIterator({&a, i}).typeName(), SchemaTreeIterator({&b, i}).typeName()) == 0);
        ENGINE_FUZZ_CHECK(std::strcmp(SchemaTreeIterator({&a, i}).fieldName(), SchemaTreeIterator({&b, i}).fieldName()) == 0);
    }
}

template <size_t N>
void fuzzSchemaBlob(const uint8_t* data, size_t size, const int32_t (&versions)[N]) {
    if (size == 0) return;
    // The modulo lets any byte pick a valid entry: with the four versions 10, 12, 15 and 22, byte
    // 0x86 gives 6 % 4 = 2, so version 15, and its top bit asks for swapped order.
    const int32_t version = versions[(data[0] & 0x7f) % N];
    const bool swapped = (data[0] & 0x80) != 0;
    const uint8_t* begin = data + 1;
    const uint8_t* end = data + size;
    SchemaTree tree(kMemSchema);
    const uint8_t* cursor = begin;
    const bool read = tree.readSchemaBlob(&cursor, end, version, swapped);
    // This holds for refused blobs too. The cursor may stop short of end, so bytes after a
    // complete blob are no error.
    ENGINE_FUZZ_CHECK(cursor >= begin && cursor <= end);
    walkSchemaTree(tree);
    if (!read) return;

    DynamicArray<uint8_t> written(kMemDefault);
    writeSchemaBlob(tree, version, swapped, &written);
    SchemaTree again(kMemSchema);
    const uint8_t* at = written.data();
    ENGINE_FUZZ_CHECK(again.readSchemaBlob(&at, written.data() + written.size(), version, swapped));
    // Unlike the fuzzer's input, the writer's own blob has to be consumed to its last byte; a
    // leftover would mean that writer and reader disagree on the layout.
    ENGINE_FUZZ_CHECK(at == written.data() + written.size());
    expectSameTrees(tree, again);
}

// One member of each shape the schema transfers produce.
struct SeedRecord {
    int32_t count = 1;
    bool enabled = true;
    float weight = 2;
    StdString label{"seed"};
    InternedString tag;
    DynamicArray<uint8_t> bytes = DynamicArray<uint8_t>(kMemDefault);
    DynamicArray<uint32_t> words = DynamicArray<uint32_t>(kMemDefault);
    DynamicArray<ObjectReference> targets = DynamicArray<ObjectReference>(kMemDefault);
    Vector3 position;
    Matrix4x4 matrix;
    BitMask32 mask;
    IntBoolRecord intBool;
    StringToReferenceMap byName;
    InternedStringVector names;

    // The order of the calls is the order of the root's children in the seed tree. The checks in
    // fuzzSchemaBlob do not depend on this list, so a new shape can be added here alone.
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("count", count);
        kind.field("enabled", enabled);
        kind.align();
        kind.field("weight", weight);
        kind.field("label", label);
        kind.align();
        kind.field("tag", tag, kMetaNoIndex);
        kind.field("bytes", bytes);
        kind.align();
        kind.field("words", words);
        kind.field("targets", targets);
        kind.field("position", position);
        kind.field("matrix", matrix);
        kind.field("mask", mask);
        kind.field("intBool", intBool);
        kind.field("byName", byName);
        kind.field("names", names);
    }
};

inline void seedTree(SchemaTree* tree, uint32_t flags) {
    SeedRecord record;
    SchemaTreeBuilder builder(flags, tree, &record, sizeof(record));
    // The fields have to be transferred between beginNode and endNode to become children of this
    // root.
    builder.beginNode(kSchemaRootName, "SeedRecord", &record, 0);
    SchemaKind kind{builder};
    record.transferFields(kind);
    builder.endNode();
}

template <size_t N>
void addSchemaBlobSeeds(const int32_t (&versions)[N]) {
    SchemaTree tree(kMemSchema);
    seedTree(&tree, kArchiveSchemaNoIndex);
    for (size_t i = 0; i < N; ++i) {
        for (bool swapped : {false, true}) {
            DynamicArray<uint8_t> blob(kMemDefault);
            // Writes the index of the version, not its number: i = 2 with swapped set gives 0x82,
            // which fuzzSchemaBlob turns back into versions[2] and swapped order. The index has to
            // stay below 128 to keep clear of the top bit.
            blob.push_back(static_cast<uint8_t>(i | (swapped ? 0x80 : 0)));
            writeSchemaBlob(tree, versions[i], swapped, &blob);
            const std::string name = "tree-v" + std::to_string(versions[i]) + (swapped ? "-swapped" : "");
            addSeed(name.c_str(), blob.data(), static_cast<size_t>(blob.size()));
        }
    }
}

}  // namespace engine::fuzz
