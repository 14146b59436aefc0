/*
 * Keeps the nested field layout of a class in one flat pre-order array, where the nesting exists
 * in the nodes' depths alone, so moving through the tree means scanning neighbouring nodes. Names
 * become 32-bit offsets through interning: internSchemaString scans the string buffer for a single
 * name, while SchemaStringIndex hashes the buffer once and then serves many names. Both append to
 * the same buffer, so offsets already handed out stay valid while pointers into it may not.
 * Comparison and path search are built on the iterators and read names back through those offsets.
 */
#include "objects/serialize/SchemaTree.h"

#include <cstring>

#include "core/text/BuiltinStrings.h"
#include "core/text/InternedString.h"

namespace engine {

// In pre-order, the nearest earlier node one level shallower is the parent. With depths 0,1,2,2,1,
// index 3 wants depth 1, passes index 2 and stops at index 1. The root wants -1, which no unsigned
// depth equals, so it gets the end iterator.
SchemaTreeIterator SchemaTreeIterator::parent() const {
    if (!tree) return {};
    const int32_t wanted = static_cast<int32_t>(node().depth) - 1;
    for (int32_t i = index - 1; i >= 0; --i) {
        if (tree->nodes[static_cast<size_t>(i)].depth == wanted) return {tree, i};
    }
    return {};
}

SchemaTreeIterator SchemaTreeIterator::lastSibling() const {
    SchemaTreeIterator last = *this;
    for (SchemaTreeIterator next = nextSibling(); next; next = next.nextSibling()) last = next;
    return last;
}


SchemaTree::SchemaTree(MemoryLabel label) : nodes(label), strings(label), nodeValues(label) {
    nodes.push_back(makeSchemaNode(0));
}

void SchemaTree::reset() {
    nodes.clear();
    strings.clear();
    // Values are looked up by the nodes' running index, so any left behind would be read as values
    // of the new nodes.
    nodeValues.clear();
    nodes.push_back(makeSchemaNode(0));
}

// The node goes to the end of the array, so `parent` must be the last node or one of its
// ancestors. With depths 0,1,1, appending to index 1 puts a depth 2 node at index 3, where it
// reads as a child of index 2. References obtained from node() may dangle after this call.
SchemaTreeIterator SchemaTree::appendChild(SchemaTreeIterator parent) {
    const uint8_t depth = static_cast<uint8_t>(parent.node().depth + 1);
    nodes.push_back(makeSchemaNode(depth));
    return {this, nodes.size() - 1};
}

void SchemaTree::setTypeName(SchemaTreeIterator node, const char* text) {
    // Interning can grow `strings` but leaves `nodes` alone, so the pointer into the node stays
    // good throughout the call.
    internSchemaString(text, &node.node().typeName, &strings);
}

void SchemaTree::setFieldName(SchemaTreeIterator node, const char* text) {
    internSchemaString(text, &node.node().fieldName, &strings);
}

void SchemaTree::setNodeValue(SchemaTreeIterator node, int32_t value) {
    const int32_t index = node.node().index;
    // The key is the node's running index, not its array position, so a node without one stores
    // nothing. For index 5 with two entries present, entries 2 to 5 are first filled with -1.
    if (index < 0) return;
    while (nodeValues.size() <= index) nodeValues.push_back(-1);
    nodeValues[static_cast<size_t>(index)] = value;
}

int32_t SchemaTree::getNodeValue(SchemaTreeIterator node) const {
    const int32_t index = node.node().index;
    if (index < 0 || index >= nodeValues.size()) return -1;
    return nodeValues[static_cast<size_t>(index)];
}

const char* SchemaTree::builtinNameText(uint32_t offset) {
    return offset < kBuiltinStringBlockSize ? kBuiltinStringBlock + offset : "";
}

const char* SchemaTree::checkedLocalText(uint32_t offset) const {
    if (offset >= static_cast<uint32_t>(strings.size())) return "";
    // Finding a zero between the offset and the buffer's end keeps readers inside the buffer. In
    // the five bytes "ab\0cd", offset 0 gives "ab" and offset 3 gives "".
    if (std::memchr(strings.data() + offset, 0, static_cast<size_t>(strings.size()) - offset) == nullptr) return "";
    return strings.data() + offset;
}

namespace {

// The built-in offset of a text (bit 31 set), or -1 when the block does not hold it.
int64_t builtinSchemaOffset(const char* text) {
    const char* builtin = InternedString::findBuiltin(text);
    if (builtin == nullptr && getBuiltinStringTable() == nullptr) {
        // Before start-up built the look-up table (tools, tests): a scan of the block.
        const int32_t at = findBuiltinStringOffset(text);
        if (at >= 0) builtin = kBuiltinStringBlock + at;
    }
    if (builtin == nullptr) return -1;
    // The 64-bit result keeps bit 31 from turning the offset negative: block offset 16 gives
    // 0x80000010, still above zero and distinct from -1.
    return static_cast<uint32_t>(builtin - kBuiltinStringBlock) | kSchemaBuiltinNameBit;
}

void appendSchemaString(const char* text, size_t length, DynamicArray<char>* strings) {
    // Grows by doubling: a tree read name by name must not copy its buffer per name.
    const int32_t at = strings->size();
    const uint32_t needed = static_cast<uint32_t>(at) + static_cast<uint32_t>(length) + 1;
    if (strings->capacity() < needed) {
        // With size and capacity 100, a 5-character text needs 106 bytes and reserves 200. An
        // empty buffer doubles to 0, so `needed` wins.
        const uint32_t doubled = 2 * static_cast<uint32_t>(strings->capacity());
        strings->reserve(doubled > needed ? doubled : needed);
    }
    strings->resizeZeroed(static_cast<int32_t>(needed), strings->label());
    // The copy leaves out the terminator, which is the zeroed byte that the resize put after the
    // text.
    std::memcpy(strings->data() + at, text, length);
}

uint32_t hashSchemaText(const char* text, size_t length) {
    uint32_t hash = 0x811c9dc5u;
    // The cast stops bytes from 0x80 up from being sign-extended where char is signed.
    for (size_t i = 0; i < length; ++i) hash = (hash ^ static_cast<uint8_t>(text[i])) * 16777619u;
    // FNV's low bits see only the characters' low bits: mixed, so that a
    // power-of-two table spreads names that differ in a digit or two.
    hash ^= hash >> 16;
    hash *= 0x85ebca6bu;
    hash ^= hash >> 13;
    hash *= 0xc2b2ae35u;
    hash ^= hash >> 16;
    return hash;
}

}  // namespace

SchemaStringIndex::SchemaStringIndex(DynamicArray<char>* strings, uint32_t expectedNames)
    : strings_(strings), slots_(kMemScratch) {
    // Twice the expected names keeps the table at most half full: 100 names give 256 slots. The
    // cap bounds this first size, and insert can still grow past it.
    uint32_t slots = 64;
    while (slots < 2 * expectedNames && slots < (1u << 24)) slots *= 2;
    grow(slots);
    const int32_t size = strings_->size();
    for (int32_t at = 0; at < size;) {
        const char* data = strings_->data();
        const void* zero = std::memchr(data + at, 0, static_cast<size_t>(size - at));
        // A tail without its zero is not a complete text and stays out of the index.
        if (zero == nullptr) break;
        const uint32_t length = static_cast<uint32_t>(static_cast<const char*>(zero) - (data + at));
        const uint32_t hash = hashSchemaText(data + at, length);
        // The first of equal texts is the one found, as the scan finds it.
        if (find(data + at, length, hash) == nullptr) insert(static_cast<uint32_t>(at), hash, length);
        at += static_cast<int32_t>(length) + 1;
    }
}

// Slots hold offsets because an append may move the buffer; the address is worked out afresh on
// each call.
const char* SchemaStringIndex::textOf(uint32_t offset) const {
    return (offset & kSchemaBuiltinNameBit) != 0 ? kBuiltinStringBlock + (offset & ~kSchemaBuiltinNameBit)
                                                 : strings_->data() + offset;
}

// The growing step visits 62, 63, 1, 4 in a table of 64, the same path insert takes. The loop ends
// at a match or an empty slot, so it depends on insert keeping free slots. A later insert may grow
// the table and invalidate the returned pointer.
SchemaStringIndex::Slot* SchemaStringIndex::find(const char* text, uint32_t length, uint32_t hash) {
    const uint32_t mask = static_cast<uint32_t>(slots_.size()) - 1;
    for (uint32_t i = hash & mask, step = 1;; i = (i + step++) & mask) {
        Slot& slot = slots_[i];
        if (slot.offset == kEmpty) return nullptr;
        // Lengths must agree before the bytes are compared, or memcmp could run past the end of a
        // stored text.
        if (slot.hash == hash && slot.length == length && std::memcmp(textOf(slot.offset), text, length) == 0) {
            return &slot;
        }
    }
}

void SchemaStringIndex::grow(uint32_t slots) {
    DynamicArray<Slot> old(kMemScratch);
    old.swap(slots_);
    slots_.resizeZeroed(static_cast<int32_t>(slots), kMemScratch);
    // A zeroed slot would look like local offset 0, which is a valid name, so emptiness needs its
    // own mark.
    for (Slot& slot : slots_) slot.offset = kEmpty;
    count_ = 0;
    for (const Slot& slot : old) {
        if (slot.offset != kEmpty) insert(slot.offset, slot.hash, slot.length);
    }
}

void SchemaStringIndex::insert(uint32_t offset, uint32_t hash, uint32_t length) {
    // With 64 slots, 32 entries fit and the 33rd doubles the table first. Duplicates are not
    // checked here, so callers look the text up beforehand.
    if ((count_ + 1) * 2 > static_cast<uint32_t>(slots_.size())) grow(2 * static_cast<uint32_t>(slots_.size()));
    const uint32_t mask = static_cast<uint32_t>(slots_.size()) - 1;
    uint32_t i = hash & mask;
    for (uint32_t step = 1; slots_[i].offset != kEmpty; ++step) i = (i + step) & mask;
    slots_[i] = Slot{offset, hash, length};
    ++count_;
}

void SchemaStringIndex::intern(const char* text, int32_t* offset) {
    const uint32_t length = static_cast<uint32_t>(std::strlen(text));
    const uint32_t hash = hashSchemaText(text, length);
    // Built-in names are indexed too, so a name that recurs is looked up once.
    if (const Slot* slot = find(text, length, hash)) {
        *offset = static_cast<int32_t>(slot->offset);
        return;
    }
    const int64_t builtin = builtinSchemaOffset(text);
    if (builtin >= 0) {
        *offset = static_cast<int32_t>(builtin);
        insert(static_cast<uint32_t>(builtin), hash, length);
        return;
    }
    *offset = strings_->size();
    appendSchemaString(text, length, strings_);
    insert(static_cast<uint32_t>(*offset), hash, length);
}

void internSchemaString(const char* text, int32_t* offset, DynamicArray<char>* strings) {
    const int64_t builtin = builtinSchemaOffset(text);
    if (builtin >= 0) {
        *offset = static_cast<int32_t>(builtin);
        return;
    }
    const size_t length = std::strlen(text);
    const char* data = strings->data();
    const int32_t size = strings->size();
    for (int32_t at = 0; at < size;) {
        const char* candidate = data + at;
        const void* zero = std::memchr(candidate, 0, static_cast<size_t>(size - at));
        const size_t candidateLength =
            zero ? static_cast<size_t>(static_cast<const char*>(zero) - candidate) : static_cast<size_t>(size - at);
        // Whole texts are matched, not suffixes: in "ab\0cd\0", "cd" gives 3 but "b" is appended
        // as new. An unterminated tail is skipped.
        if (zero && candidateLength == length && std::memcmp(candidate, text, length) == 0) {
            *offset = at;
            return;
        }
        at += static_cast<int32_t>(candidateLength) + 1;
    }
    *offset = size;
    appendSchemaString(text, length, strings);
}

bool typeNamesEqual(const char* a, const char* b) {
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    // Two different addresses in the block count as different texts, which holds as long as the
    // block stores each text once and both pointers are starts of texts.
    if (isBuiltinString(a) && isBuiltinString(b)) return false;
    return std::strcmp(a, b) == 0;
}

bool typeTreesEqual(SchemaTreeIterator a, SchemaTreeIterator b) {
    if (a.isEnd() || b.isEnd()) return a.isEnd() && b.isEnd();
    const SchemaNode& x = a.node();
    const SchemaNode& y = b.node();
    if (x.byteSize != y.byteSize || x.version != y.version) return false;
    if ((x.metaFlags & kMetaAlignAfter) != (y.metaFlags & kMetaAlignAfter)) return false;
    if (!typeNamesEqual(a.fieldName(), b.fieldName()) || !typeNamesEqual(a.typeName(), b.typeName())) return false;
    SchemaTreeIterator childA = a.firstChild();
    SchemaTreeIterator childB = b.firstChild();
    while (childA && childB) {
        if (!typeTreesEqual(childA, childB)) return false;
        childA = childA.nextSibling();
        childB = childB.nextSibling();
    }
    // The loop stops when either side runs out, so unequal child counts show up here: with three
    // children against two, childA is still valid and the result is false.
    return childA.isEnd() && childB.isEnd();
}

SchemaTreeIterator findSchemaNodeByPath(SchemaTreeIterator start, const char* path) {
    if (start.isEnd() || path == nullptr) return {};
    const char* dot = std::strchr(path, '.');
    const size_t length = dot ? static_cast<size_t>(dot - path) : std::strlen(path);
    for (SchemaTreeIterator child = start.firstChild(); child; child = child.nextSibling()) {
        const char* name = child.fieldName();
        if (std::strlen(name) != length || std::memcmp(name, path, length) != 0) continue;
        // The first child with a matching name is final; a later sibling of the same name is not
        // tried if the rest of the path fails. "pos.x" matches three characters here, then
        // searches that child for "x".
        return dot ? findSchemaNodeByPath(child, dot + 1) : child;
    }
    return {};
}

}  // namespace engine
