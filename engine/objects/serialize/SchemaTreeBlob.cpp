// Reading stored schema trees: the flat form (the nodes as they lie in memory,
// then the string buffer) and the nested form (one record per node, depth
// first, with the names spelled out).

#include <cstring>

#include "core/log/Report.h"
#include "core/text/BuiltinStrings.h"
#include "core/text/Format.h"
#include "objects/serialize/ByteSwap.h"
#include "objects/serialize/SchemaTree.h"

namespace engine {

namespace {

// Two 32-bit words: the node count, then the size of the string buffer in bytes.
constexpr size_t kFlatHeaderSize = 8;

constexpr int32_t builtinOffset(BuiltinString id) {
    return static_cast<int32_t>(builtinStringOffset(id) | kSchemaBuiltinNameBit);
}

uint32_t loadWord(const uint8_t* at, bool swapped) {
    uint32_t word;
    // Copying bytewise allows `at` to have any alignment.
    std::memcpy(&word, at, 4);
    return swapped ? swapBytes32(word) : word;
}

// A flat blob's name offset is usable when it names a text that ends inside
// its buffer: a built-in offset inside the block (whose every text ends in a
// zero), or a local offset at or before the buffer's last zero byte.
bool isUsableFlatName(int32_t offset, int64_t lastLocalZero) {
    const uint32_t bits = static_cast<uint32_t>(offset);
    if (bits & kSchemaBuiltinNameBit) return (bits & ~kSchemaBuiltinNameBit) < kBuiltinStringBlockSize;
    // With the last zero at 2, offset 2 is an empty text and passes, while 3 is refused. The
    // signed 64-bit comparison lets -1, for a buffer without zeros, refuse every local offset.
    return static_cast<int64_t>(bits) <= lastLocalZero;
}

// Everything is read into local arrays and swapped in at the end, so a failure leaves both the
// tree and the cursor as they were.
bool readFlat(SchemaTree& tree, const uint8_t** cursor, const uint8_t* end, bool swapped) {
    const uint8_t* at = *cursor;
    if (end < at) return false;
    const size_t available = static_cast<size_t>(end - at);
    if (available < kFlatHeaderSize) return false;
    const uint32_t count = loadWord(at, swapped);
    const uint32_t stringBytes = loadWord(at + 4, swapped);
    // In 64 bits: 24 * 2^32 + 2^32 does not wrap.
    const uint64_t needed = kFlatHeaderSize + uint64_t(count) * sizeof(SchemaNode) + stringBytes;
    // Checked before the sizes are used for pointers or allocations, so a huge count in a short
    // input costs nothing. Two nodes and 10 string bytes need 8 + 48 + 10 = 66 bytes.
    if (needed > available) return false;
    // Node counts past what an array holds cannot have come from a writer of this format.
    if (count > DynamicArray<SchemaNode>::kCapacityMask || stringBytes > DynamicArray<char>::kCapacityMask) return false;

    const uint8_t* nodeBytes = at + kFlatHeaderSize;
    const char* stringStart = reinterpret_cast<const char*>(nodeBytes + uint64_t(count) * sizeof(SchemaNode));
    // Finding the last zero once reduces each later name check to one comparison instead of a
    // search of the buffer.
    int64_t lastZero = -1;
    for (int64_t i = static_cast<int64_t>(stringBytes) - 1; i >= 0; --i) {
        if (stringStart[i] == 0) {
            lastZero = i;
            break;
        }
    }

    DynamicArray<SchemaNode> nodes(tree.nodes.label());
    nodes.resizeZeroed(static_cast<int32_t>(count), tree.nodes.label());
    for (uint32_t i = 0; i < count; ++i) {
        SchemaNode node;
        std::memcpy(&node, nodeBytes + uint64_t(i) * sizeof(SchemaNode), sizeof(SchemaNode));
        // Depth and array state are single bytes and have no byte order, so they are left out of
        // the swapping.
        if (swapped) {
            node.version = swapBytes16(node.version);
            node.typeName = static_cast<int32_t>(swapBytes32(static_cast<uint32_t>(node.typeName)));
            node.fieldName = static_cast<int32_t>(swapBytes32(static_cast<uint32_t>(node.fieldName)));
            node.byteSize = static_cast<int32_t>(swapBytes32(static_cast<uint32_t>(node.byteSize)));
            node.index = static_cast<int32_t>(swapBytes32(static_cast<uint32_t>(node.index)));
            node.metaFlags = swapBytes32(node.metaFlags);
        }
        if (!isUsableFlatName(node.typeName, lastZero) || !isUsableFlatName(node.fieldName, lastZero)) return false;
        nodes[i] = node;
    }
    DynamicArray<char> strings(tree.strings.label());
    strings.resizeZeroed(static_cast<int32_t>(stringBytes), tree.strings.label());
    if (stringBytes) std::memcpy(strings.data(), stringStart, stringBytes);

    tree.nodes.swap(nodes);
    tree.strings.swap(strings);
    // A flat blob carries no node values, and the old ones belonged to the nodes just replaced.
    tree.nodeValues.clear();
    *cursor = at + needed;
    return true;
}

// Sizing the name index from the bytes left: a node record with its two names
// takes some tens of bytes.
constexpr ptrdiff_t kBytesPerExpectedName = 48;

// Reads nested records depth first through one moving position, `at_`, straight into the tree. The
// name index is bound to the tree's string buffer for the reader's lifetime, so names must go in
// through `names_` while it exists.
class NestedBlobReader {
public:
    NestedBlobReader(SchemaTree& tree, const uint8_t* at, const uint8_t* end, int32_t formatVersion, bool swapped)
        : tree_(tree),
          names_(&tree.strings, static_cast<uint32_t>((end > at ? end - at : 0) / kBytesPerExpectedName)),
          at_(at),
          end_(end),
          formatVersion_(formatVersion),
          swapped_(swapped) {}

    // The record of `node` (already in the tree) and, recursively, its children.
    bool readNode(SchemaTreeIterator node, int32_t level) {
        const char* typeName;
        const char* fieldName;
        int32_t byteSize;
        int32_t index = -1;
        int32_t isArray;
        int32_t version;
        uint32_t metaFlags = 0;
        uint32_t childCount;
        // Both texts point into the input bytes, not into the tree, so they stay valid while
        // interning grows the string buffer.
        if (!takeText(&typeName) || !takeText(&fieldName) || !takeInt(&byteSize)) return false;
        // The reads must follow the record's order. Version 2 has one extra word that is dropped;
        // version 3 has neither index nor flags, so these keep -1 and 0.
        if (formatVersion_ == 2) {
            int32_t skipped;
            if (!takeInt(&skipped)) return false;
        }
        if (formatVersion_ != 3 && !takeInt(&index)) return false;
        if (!takeInt(&isArray) || !takeInt(&version)) return false;
        if (formatVersion_ != 3 && !takeWord(&metaFlags)) return false;
        if (!takeWord(&childCount)) return false;

        // This reference lasts until a child is appended, which may move the nodes, so all fields
        // are stored before the loop over the children.
        SchemaNode& stored = node.node();
        names_.intern(typeName, &stored.typeName);
        names_.intern(fieldName, &stored.fieldName);
        // Built-in names are block offsets, so comparing integers is enough to recognise them.
        // After the replacement, a tree stored with the legacy name matches one with the current
        // name in typeTreesEqual.
        if (stored.typeName == kLegacyInt32) stored.typeName = kCurrentInt32;
        if (stored.typeName == kLegacyUInt32) stored.typeName = kCurrentUInt32;
        stored.byteSize = byteSize;
        stored.index = index;
        stored.isArray = static_cast<uint8_t>(isArray & 0xff);
        // Just the low 16 bits are kept, so a stored 65537 becomes version 1.
        stored.version = static_cast<uint16_t>(version & 0xffff);
        stored.metaFlags = metaFlags;

        if (childCount == 0) return true;
        // Tested before any child is appended, so an oversized count adds no nodes. Unlike input
        // that ends early, this failure is reported.
        if (childCount > kMaxSchemaBlobChildren) {
            refuse(formatString("A stored schema node has %u children; at most %u are read", childCount,
                                kMaxSchemaBlobChildren));
            return false;
        }
        // A node on level 50 is accepted when it has no children, since that case has already
        // returned. The limit also bounds the recursion and keeps depths well inside their 8 bits.
        if (level + 1 > kMaxSchemaBlobLevels) {
            refuse(formatString("A stored schema is nested deeper than %d levels", kMaxSchemaBlobLevels));
            return false;
        }
        for (uint32_t i = 0; i < childCount; ++i) {
            // Reading a child's whole subtree before appending the next child is what keeps the
            // array in pre-order. `node` holds an index, so it still designates the parent after
            // the array has grown.
            if (!readNode(tree_.appendChild(node), level + 1)) return false;
        }
        return true;
    }

    const uint8_t* position() const { return at_; }

private:
    static constexpr int32_t kLegacyInt32 = builtinOffset(BuiltinString::LegacyInt32);
    static constexpr int32_t kLegacyUInt32 = builtinOffset(BuiltinString::LegacyUInt32);
    static constexpr int32_t kCurrentInt32 = builtinOffset(BuiltinString::Int32);
    static constexpr int32_t kCurrentUInt32 = builtinOffset(BuiltinString::UInt32);

    bool takeText(const char** text) {
        if (at_ >= end_) return false;
        // The terminator must lie before `end_`; otherwise the read fails and the position stays
        // at the start of the text.
        const void* zero = std::memchr(at_, 0, static_cast<size_t>(end_ - at_));
        if (zero == nullptr) return false;
        *text = reinterpret_cast<const char*>(at_);
        at_ = static_cast<const uint8_t*>(zero) + 1;
        return true;
    }
    bool takeWord(uint32_t* word) {
        // Comparing the remaining distance avoids forming a pointer past the end of the input.
        if (end_ - at_ < 4) return false;
        *word = loadWord(at_, swapped_);
        at_ += 4;
        return true;
    }
    bool takeInt(int32_t* value) {
        uint32_t word;
        if (!takeWord(&word)) return false;
        *value = static_cast<int32_t>(word);
        return true;
    }
    void refuse(const StdString& text) { reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0); }

    SchemaTree& tree_;
    SchemaStringIndex names_;
    const uint8_t* at_;
    const uint8_t* end_;
    int32_t formatVersion_;
    bool swapped_;
};

}  // namespace

bool SchemaTree::readSchemaBlob(const uint8_t** cursor, const uint8_t* end, int32_t formatVersion, bool swapped) {
    if (isFlatSchemaBlobVersion(formatVersion)) return readFlat(*this, cursor, end, swapped);
    // Without a node, root() would be the end iterator, and readNode would follow its null tree.
    if (nodes.empty()) nodes.push_back(makeSchemaNode(0));
    if (*cursor > end) return false;
    NestedBlobReader reader(*this, *cursor, end, formatVersion, swapped);
    // The root is filled in place and its children are appended behind it. The cursor then moves
    // to where reading stopped, even after a failure, whereas a failed flat read leaves it alone.
    const bool read = reader.readNode(root(), 1);
    *cursor = reader.position();
    return read;
}

}  // namespace engine
