#pragma once
// The stored layout of one class: one node for every field its transfer visits,
// nested as the transfer nests them, in pre-order (a node is followed by its
// whole subtree, children in field order). Object files keep one tree per class
// so that data written by an older layout can still be read (ConvertingReader).
//
// Names are 32-bit offsets: with bit 31 set, the offset of a text in the
// built-in string block (core/text/BuiltinStrings.h), otherwise the offset of a
// zero-terminated text in the tree's own string buffer. A flat blob stores the
// offsets as they are, so it is read with the block that wrote it.
//
// Owns its three arrays (under the label given at construction). One thread at
// a time; iterators stay valid until nodes are added.

#include <cstddef>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/memory/MemoryLabel.h"

namespace engine {

// Meta flags of schema nodes with a meaning in the archives; other bits are
// stored, inherited and passed on unchanged.
constexpr uint32_t kMetaReferencePart = 0x1;   // the parts of a reference, some string fields
constexpr uint32_t kMetaNoIndex = 0x1000;      // no running index under kArchiveSchemaNoIndex
constexpr uint32_t kMetaAlignAfter = 0x4000;   // the stream aligns to 4 after this node's data
constexpr uint32_t kMetaAlignInside = 0x8000;  // a descendant carries kMetaAlignAfter
constexpr uint32_t kMetaFloatRecord = 0x200000;  // small float records (vectors, colours)

constexpr uint32_t kSchemaBuiltinNameBit = 0x80000000u;

struct SchemaNode {
    uint16_t version;   // of the field's type; 1 unless the transfer set another
    uint8_t depth;      // 0 for the root
    uint8_t isArray;    // first child: the 32-bit count; second: one element
    int32_t typeName;   // name offsets, see above
    int32_t fieldName;
    int32_t byteSize;   // in the stream; -1 when variable
    int32_t index;      // running number given at generation; -1 when none
    uint32_t metaFlags;
};
static_assert(sizeof(SchemaNode) == 24, "SchemaNode is the 24-byte node of flat schema blobs");
static_assert(offsetof(SchemaNode, typeName) == 4 && offsetof(SchemaNode, byteSize) == 12 &&
                  offsetof(SchemaNode, metaFlags) == 20,
              "SchemaNode field offsets are a blob format");

// A node without storage of its own: {1, depth, 0, 0, 0, -1, -1, 0}.
constexpr SchemaNode makeSchemaNode(uint8_t depth) { return SchemaNode{1, depth, 0, 0, 0, -1, -1, 0}; }

class SchemaTree;

// {tree, node index}; a null tree is the end iterator.
struct SchemaTreeIterator {
    SchemaTree* tree = nullptr;
    int32_t index = 0;

    bool isEnd() const { return tree == nullptr; }
    explicit operator bool() const { return tree != nullptr; }
    inline SchemaNode& node() const;
    SchemaTreeIterator parent() const;
    inline SchemaTreeIterator firstChild() const;
    // End as soon as a shallower node or the end of the nodes is met.
    inline SchemaTreeIterator nextSibling() const;
    // The node itself when it has no following sibling.
    SchemaTreeIterator lastSibling() const;
    // The texts the offsets designate; "" for an offset that names nothing.
    inline const char* typeName() const;
    inline const char* fieldName() const;

    friend bool operator==(const SchemaTreeIterator& a, const SchemaTreeIterator& b) {
        return a.tree == b.tree && (a.tree == nullptr || a.index == b.index);
    }
};

class SchemaTree {
public:
    // One root {version 1, depth 0, not an array, names 0, size -1, index -1, flags 0}.
    explicit SchemaTree(MemoryLabel label = kMemSchema);
    SchemaTree(const SchemaTree&) = default;
    SchemaTree& operator=(const SchemaTree&) = default;

    DynamicArray<SchemaNode> nodes;
    DynamicArray<char> strings;      // zero-terminated texts back to back
    DynamicArray<int32_t> nodeValues;  // per node index; missing entries read as -1

    // Back to one fresh root with empty buffers.
    void reset();

    // End for a tree without nodes (a flat blob of none).
    SchemaTreeIterator root() { return nodes.empty() ? SchemaTreeIterator{} : SchemaTreeIterator{this, 0}; }
    SchemaTreeIterator appendChild(SchemaTreeIterator parent);
    void setTypeName(SchemaTreeIterator node, const char* text);
    void setFieldName(SchemaTreeIterator node, const char* text);
    void setNodeValue(SchemaTreeIterator node, int32_t value);
    int32_t getNodeValue(SchemaTreeIterator node) const;
    // The text an offset designates; "" when it names nothing.
    const char* nameText(int32_t offset) const {
        const uint32_t bits = static_cast<uint32_t>(offset);
        if (bits & kSchemaBuiltinNameBit) return builtinNameText(bits & ~kSchemaBuiltinNameBit);
        // Blobs are checked as they are read and interning ends every text with
        // its zero; a buffer whose last byte is no zero was changed by hand.
        const int32_t size = strings.size();
        if (bits >= static_cast<uint32_t>(size) || strings[static_cast<size_t>(size - 1)] != 0) {
            return checkedLocalText(bits);
        }
        return strings.data() + bits;
    }

    // Reads a stored tree (SchemaTreeBlob.cpp). Flat versions fill the whole
    // tree; nested ones start at the existing root (a fresh tree). Advances the
    // cursor past what was read. False, without a report, when the bytes end
    // early or a flat blob's names are damaged (the tree is then unchanged for
    // flat blobs); false with one report past the nesting limits (the nodes
    // read so far stay; the caller discards the tree).
    bool readSchemaBlob(const uint8_t** cursor, const uint8_t* end, int32_t formatVersion, bool swapped);

private:
    static const char* builtinNameText(uint32_t offset);
    const char* checkedLocalText(uint32_t offset) const;
};

inline SchemaNode& SchemaTreeIterator::node() const { return tree->nodes[static_cast<size_t>(index)]; }

inline SchemaTreeIterator SchemaTreeIterator::firstChild() const {
    if (!tree) return {};
    const int32_t next = index + 1;
    if (next >= tree->nodes.size()) return {};
    if (tree->nodes[static_cast<size_t>(next)].depth != node().depth + 1) return {};
    return {tree, next};
}

inline SchemaTreeIterator SchemaTreeIterator::nextSibling() const {
    if (!tree) return {};
    const uint8_t depth = node().depth;
    const int32_t count = tree->nodes.size();
    for (int32_t i = index + 1; i < count; ++i) {
        const uint8_t at = tree->nodes[static_cast<size_t>(i)].depth;
        if (at == depth) return {tree, i};
        if (at < depth) return {};
    }
    return {};
}

inline const char* SchemaTreeIterator::typeName() const { return tree ? tree->nameText(node().typeName) : ""; }
inline const char* SchemaTreeIterator::fieldName() const { return tree ? tree->nameText(node().fieldName) : ""; }

// Format versions 10 and 12 onward store trees flat; the others nested.
constexpr bool isFlatSchemaBlobVersion(int32_t formatVersion) { return formatVersion == 10 || formatVersion >= 12; }
// Limits of the nested form: levels (the root is level 1) and children per node.
constexpr int32_t kMaxSchemaBlobLevels = 50;
constexpr uint32_t kMaxSchemaBlobChildren = 5000;

// A built-in text gives its block offset with bit 31; any other text is stored
// once in `strings` (an equal text already there is reused).
void internSchemaString(const char* text, int32_t* offset, DynamicArray<char>* strings);

// internSchemaString for many names in a row (a stored tree being read): the
// tree's own strings are found through an index instead of a scan of the
// buffer. Gives the offsets internSchemaString gives. The buffer must change
// only through this index while it lives.
class SchemaStringIndex {
public:
    // `expectedNames` sizes the index up front (0: it grows as names come).
    explicit SchemaStringIndex(DynamicArray<char>* strings, uint32_t expectedNames = 0);
    void intern(const char* text, int32_t* offset);

private:
    static constexpr uint32_t kEmpty = 0xffffffffu;
    // An offset as the nodes hold it: local, or bit 31 and a place in the built-in block.
    struct Slot {
        uint32_t offset;
        uint32_t hash;
        uint32_t length;
    };
    const char* textOf(uint32_t offset) const;
    Slot* find(const char* text, uint32_t length, uint32_t hash);
    void insert(uint32_t offset, uint32_t hash, uint32_t length);
    void grow(uint32_t slots);

    DynamicArray<char>* strings_;
    DynamicArray<Slot> slots_;  // a power of two long
    uint32_t count_ = 0;
};

// Pointer equality when both lie in the built-in block, else the bytes; a null
// text equals only itself.
bool typeNamesEqual(const char* a, const char* b);
// Sizes, versions, both names, kMetaAlignAfter and the children pairwise;
// depth, array state, indexes, values and the other flags are not compared.
bool typeTreesEqual(SchemaTreeIterator a, SchemaTreeIterator b);
// Field names separated by '.', searched child by child from `start`; end when
// a component matches no child.
SchemaTreeIterator findSchemaNodeByPath(SchemaTreeIterator start, const char* path);

}  // namespace engine
