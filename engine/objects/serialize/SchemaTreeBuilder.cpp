/*
 * Records an object's layout as a schema tree while the object's own transfer runs against the
 * builder. `current` is the open node: beginNode opens a child below it, and endNode closes it and
 * adds its size to the parent, so the calls must be paired and nested like the fields. Where a
 * field's address falls inside a known object range, its offset is kept as the node's value.
 * generateSchemaForObject prepares the tree and the ranges before the transfer starts.
 */
#include "objects/serialize/SchemaTreeBuilder.h"

#include "core/text/BuiltinStrings.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ReflectedObject.h"
#include "objects/model/ScriptRuntimeServices.h"
#include "objects/serialize/ArchiveFlags.h"

namespace engine {

namespace {

// The offset of `address` from `base` as a signed 32-bit difference.
int32_t offsetFrom(const void* address, const void* base) {
    // Subtracting integers avoids pointer arithmetic between unrelated objects. An address 8 bytes
    // below the base gives -8, which the range tests in beginNode reject.
    const uintptr_t difference = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(base);
    return static_cast<int32_t>(static_cast<uint32_t>(difference));
}

}  // namespace

void SchemaTreeBuilder::beginNode(const char* fieldName, const char* typeName, const void* address,
                                  uint32_t metaFlags) {
    SchemaTreeIterator node;
    if (current.isEnd()) {
        node = tree->root();
        if (node.isEnd()) {
            tree->reset();
            node = tree->root();
        }
        node.node().metaFlags = metaFlags;
    } else {
        const uint32_t inherited = current.node().metaFlags;
        node = tree->appendChild(current);
        // Children take on the parent's flags except this one, which is derived from descendants
        // and must travel upwards.
        node.node().metaFlags = (metaFlags | inherited) & ~kMetaAlignInside;
    }
    tree->setTypeName(node, typeName);
    tree->setFieldName(node, fieldName);
    SchemaNode& created = node.node();
    // New nodes start at -1, which endNode treats as variable, so the sum needs a 0 to start from.
    created.byteSize = 0;
    if ((created.metaFlags & kMetaNoIndex) && (flags & kArchiveSchemaNoIndex)) {
        created.index = -1;
    } else {
        // The index must be set before the offset is stored below, because setNodeValue files
        // values under it and ignores nodes without one.
        created.index = nextIndex++;
    }
    if (objectBase != nullptr && address != nullptr) {
        const int32_t offset = offsetFrom(address, objectBase);
        if (offset >= 0 && offset < objectSize) {
            tree->setNodeValue(node, offset);
        } else if (secondBase != nullptr) {
            const int32_t secondOffset = offsetFrom(address, secondBase);
            if (secondOffset >= 0 && secondOffset < secondSize) {
                // Bit 31 marks the second range: offset 16 is stored as 0x80000010. Such values
                // are negative as int32, so a missing value has to be tested as -1, not as below
                // zero.
                tree->setNodeValue(node, static_cast<int32_t>(static_cast<uint32_t>(secondOffset) | 0x80000000u));
            }
        }
    }
    current = node;
}

void SchemaTreeBuilder::endNode() {
    const SchemaTreeIterator child = current;
    if (child.isEnd()) return;
    current = child.parent();
    if (current.isEnd()) return;
    const SchemaNode& closed = child.node();
    SchemaNode& parent = current.node();
    // Sizes of 4 and 4 add up to 8, but one variable child makes the parent -1, and later children
    // leave it so.
    parent.byteSize = (closed.byteSize == -1 || parent.byteSize == -1) ? -1 : parent.byteSize + closed.byteSize;
    if (closed.metaFlags & kMetaAlignInside) parent.metaFlags |= kMetaAlignInside;
}

void SchemaTreeBuilder::endNodeVariable() {
    if (current.isEnd()) return;
    // Set before closing, so that endNode passes the variable size on to the parent.
    current.node().byteSize = -1;
    endNode();
}

// Call this after the field has been closed, with its parent open: the flag goes to the parent's
// last child so far. The running offset rounds up to a multiple of 4, so 5 becomes 8 and 8 stays.
void SchemaTreeBuilder::align() {
    runningOffset = (runningOffset + 3) & ~3;
    if (current.isEnd()) return;
    const SchemaTreeIterator first = current.firstChild();
    if (first.isEnd()) return;
    first.lastSibling().node().metaFlags |= kMetaAlignAfter;
    current.node().metaFlags |= kMetaAlignInside;
}

// Leaves the array node open with its count as first child; the caller must add the element node
// and then close the array.
void SchemaTreeBuilder::arrayNode(const char* fieldName, const char* typeName, const void* countAddress,
                                  uint32_t metaFlags) {
    beginNode(fieldName, typeName, nullptr, metaFlags);
    current.node().isArray = 1;
    beginNode(builtinStringText(BuiltinString::Size), builtinStringText(BuiltinString::Int32), countAddress, 0);
    setByteSize(4);
    endNode();
}

void SchemaTreeBuilder::vectorNode(const char* fieldName, uint32_t metaFlags) {
    arrayNode(fieldName, builtinStringText(BuiltinString::Vector), nullptr, metaFlags);
    beginNode(builtinStringText(BuiltinString::Data), builtinStringText(BuiltinString::UInt8), nullptr, metaFlags);
    setByteSize(1);
    endNode();
    // Count and element have summed to 4 + 1 = 5, which is replaced by -1 because the length
    // varies.
    endNodeVariable();
    align();
}

void transferSchemaAsRoot(ReflectedObject* object, SchemaTreeBuilder& builder) {
    builder.beginNode(builtinStringText(BuiltinString::Root), object->getClassName(), object, 0);
    object->transferSchema(builder);
    builder.endNode();
}

void generateSchemaForObject(ReflectedObject* object, SchemaTree* tree, uint32_t flags) {
    tree->reset();
    const ClassDescriptor* descriptor = object->classDescriptor();
    // Without a descriptor the size is 0, so no address passes as lying inside the object.
    SchemaTreeBuilder builder(flags, tree, object, descriptor ? descriptor->objectSize : 0);
    ScriptRuntimeServices* runtime = getScriptRuntimeServices();
    ScriptObject* scriptObject = object->getScriptObject();
    if (runtime != nullptr && scriptObject != nullptr && descriptor != nullptr &&
        descriptor->classId == kClassIdScriptComponent) {
        ScriptClass* scriptClass = runtime->getScriptObjectClass(scriptObject);
        const int32_t size = scriptClass ? runtime->getScriptClassInstanceSize(scriptClass) : 0;
        // The range must be known before the transfer, since beginNode works out offsets as nodes
        // open.
        if (size > 0) builder.setSecondRange(scriptObject, size);
    }
    transferSchemaAsRoot(object, builder);
}

}  // namespace engine
