#include "objects/serialize/SchemaTree.h"

#include <cstring>

#include "core/text/BuiltinStrings.h"
#include "core/text/InternedString.h"

namespace engine {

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
    nodeValues.clear();
    nodes.push_back(makeSchemaNode(0));
}

SchemaTreeIterator SchemaTree::appendChild(SchemaTreeIterator parent) {
    const uint8_t depth = static_cast<uint8_t>(parent.node().depth + 1);
    nodes.push_back(makeSchemaNode(depth));
    return {this, nodes.size() - 1};
}

void SchemaTree::setTypeName(SchemaTreeIterator node, const char* text) {
    internSchemaString(text, &node.node().typeName, &strings);
}

void SchemaTree::setFieldName(SchemaTreeIterator node, const char* text) {
    internSchemaString(text, &node.node().fieldName, &strings);
}

void SchemaTree::setNodeValue(SchemaTreeIterator node, int32_t value) {
    const int32_t index = node.node().index;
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
    return static_cast<uint32_t>(builtin - kBuiltinStringBlock) | kSchemaBuiltinNameBit;
}

void appendSchemaString(const char* text, size_t length, DynamicArray<char>* strings) {
    // Grows by doubling: a tree read name by name must not copy its buffer per name.
    const uint32_t needed = static_cast<uint32_t>(strings->size()) + static_cast<uint32_t>(length) + 1;
    if (strings->capacity() < needed) {
        const uint32_t doubled = 2 * static_cast<uint32_t>(strings->capacity());
        strings->reserve(doubled > needed ? doubled : needed);
    }
    for (size_t i = 0; i < length; ++i) strings->push_back(text[i]);
    strings->push_back('\0');
}

uint32_t hashSchemaText(const char* text, size_t length) {
    uint32_t hash = 0x811c9dc5u;
    for (size_t i = 0; i < length; ++i) hash = (hash ^ static_cast<uint8_t>(text[i])) * 16777619u;
    return hash;
}

}  // namespace

SchemaStringIndex::SchemaStringIndex(DynamicArray<char>* strings)
    : strings_(strings), slots_(kMemScratch), hashes_(kMemScratch) {
    slots_.resizeZeroed(64, kMemScratch);
    hashes_.resizeZeroed(64, kMemScratch);
    for (int32_t& slot : slots_) slot = -1;
    const char* data = strings_->data();
    const int32_t size = strings_->size();
    for (int32_t at = 0; at < size;) {
        const void* zero = std::memchr(data + at, 0, static_cast<size_t>(size - at));
        if (zero == nullptr) break;
        const size_t length = static_cast<size_t>(static_cast<const char*>(zero) - (data + at));
        const uint32_t hash = hashSchemaText(data + at, length);
        // The first of equal texts is the one found, as the scan finds it.
        if (find(data + at, length, hash) == kNoSlot) insert(at, hash);
        data = strings_->data();
        at += static_cast<int32_t>(length) + 1;
    }
}

uint32_t SchemaStringIndex::find(const char* text, size_t length, uint32_t hash) const {
    const uint32_t mask = static_cast<uint32_t>(slots_.size()) - 1;
    const char* data = strings_->data();
    for (uint32_t i = hash & mask, step = 1;; i = (i + step++) & mask) {
        const int32_t offset = slots_[i];
        if (offset < 0) return kNoSlot;
        if (hashes_[i] == hash && std::strncmp(data + offset, text, length) == 0 && data[offset + length] == 0) {
            return i;
        }
    }
}

void SchemaStringIndex::insert(int32_t offset, uint32_t hash) {
    if ((count_ + 1) * 2 > static_cast<uint32_t>(slots_.size())) {
        DynamicArray<int32_t> oldSlots(kMemScratch);
        DynamicArray<uint32_t> oldHashes(kMemScratch);
        oldSlots.swap(slots_);
        oldHashes.swap(hashes_);
        const int32_t grown = oldSlots.size() * 2;
        slots_.resizeZeroed(grown, kMemScratch);
        hashes_.resizeZeroed(grown, kMemScratch);
        for (int32_t& slot : slots_) slot = -1;
        count_ = 0;
        for (int32_t i = 0; i < oldSlots.size(); ++i) {
            if (oldSlots[i] >= 0) insert(oldSlots[i], oldHashes[i]);
        }
    }
    const uint32_t mask = static_cast<uint32_t>(slots_.size()) - 1;
    uint32_t i = hash & mask;
    for (uint32_t step = 1; slots_[i] >= 0; ++step) i = (i + step) & mask;
    slots_[i] = offset;
    hashes_[i] = hash;
    ++count_;
}

void SchemaStringIndex::intern(const char* text, int32_t* offset) {
    const int64_t builtin = builtinSchemaOffset(text);
    if (builtin >= 0) {
        *offset = static_cast<int32_t>(builtin);
        return;
    }
    const size_t length = std::strlen(text);
    const uint32_t hash = hashSchemaText(text, length);
    const uint32_t slot = find(text, length, hash);
    if (slot != kNoSlot) {
        *offset = slots_[slot];
        return;
    }
    *offset = strings_->size();
    appendSchemaString(text, length, strings_);
    insert(*offset, hash);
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
    return childA.isEnd() && childB.isEnd();
}

SchemaTreeIterator findSchemaNodeByPath(SchemaTreeIterator start, const char* path) {
    if (start.isEnd() || path == nullptr) return {};
    const char* dot = std::strchr(path, '.');
    const size_t length = dot ? static_cast<size_t>(dot - path) : std::strlen(path);
    for (SchemaTreeIterator child = start.firstChild(); child; child = child.nextSibling()) {
        const char* name = child.fieldName();
        if (std::strlen(name) != length || std::memcmp(name, path, length) != 0) continue;
        return dot ? findSchemaNodeByPath(child, dot + 1) : child;
    }
    return {};
}

}  // namespace engine
