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

void internSchemaString(const char* text, int32_t* offset, DynamicArray<char>* strings) {
    const char* builtin = InternedString::findBuiltin(text);
    if (builtin == nullptr && getBuiltinStringTable() == nullptr) {
        // Before start-up built the look-up table (tools, tests): a scan of the block.
        const int32_t at = findBuiltinStringOffset(text);
        if (at >= 0) builtin = kBuiltinStringBlock + at;
    }
    if (builtin != nullptr) {
        *offset = static_cast<int32_t>(static_cast<uint32_t>(builtin - kBuiltinStringBlock) | kSchemaBuiltinNameBit);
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
    strings->reserve(static_cast<uint32_t>(size) + static_cast<uint32_t>(length) + 1);
    for (size_t i = 0; i < length; ++i) strings->push_back(text[i]);
    strings->push_back('\0');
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
