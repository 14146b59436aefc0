/*
 * Reads an object whose stored layout may differ from the one asked for, by finding fields by name
 * in the stored schema tree. A field's byte position comes from adding up the stored siblings
 * before it, which skipNode measures. beginField pushes a cursor for the field found and endField
 * pops it; beginArray and endArray do the same and also keep an array cursor that counts elements.
 * prepare must run before the first field is opened, and each successful begin needs its end,
 * since lookups search the children of the topmost field.
 */
#include "objects/serialize/ConvertingReader.h"

#include "core/log/Report.h"
#include "core/text/BuiltinStrings.h"
#include "core/text/Format.h"
#include "objects/model/ReflectedObject.h"
#include "objects/serialize/FieldRenameRegistry.h"

namespace engine {

namespace {

// Larger than the element indices in use, so the cache test in locateElement fails until a real
// position has been stored.
constexpr int32_t kNoCachedElement = 0x7FFFFFFF;
constexpr uint32_t kAlignFlags = kMetaAlignAfter | kMetaAlignInside;
constexpr uint32_t kArrayCountSize = 4;

// Stored bytes can be located by arithmetic: a fixed size and no alignment inside or after.
bool isBlock(const SchemaNode& node) { return node.byteSize >= 0 && (node.metaFlags & kAlignFlags) == 0; }

bool inFormerNames(const FormerFieldNames* names, const char* name) {
    return names != nullptr && names->count(name) != 0;
}

// Saturates instead of wrapping, so a sum past 32 bits cannot turn into a small position that
// looks valid.
uint32_t clampPosition(uint64_t position) { return position > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(position); }

}  // namespace

ConvertingReader::ConvertingReader() : fieldStack(kMemScratch), arrayStack(kMemScratch) {
    fieldStack.reserve(64);
    arrayStack.reserve(64);
}

PagedStream& ConvertingReader::prepare(SchemaTreeIterator storedRoot, uint32_t start, uint32_t size,
                                       uint32_t archiveFlags, MemoryLabel label) {
    root = storedRoot;
    dataStart = start;
    dataSize = size;
    flags = archiveFlags;
    memoryLabel = label;
    fieldStack.clear();
    arrayStack.clear();
    refreshTops();
    lastFieldFound = 0;
    return stream;
}

// Both pointers point into the stacks' own storage, which a push may move, so this must follow
// each push, pop or clear.
void ConvertingReader::refreshTops() {
    currentField = fieldStack.empty() ? nullptr : &fieldStack.back();
    currentArray = arrayStack.empty() ? nullptr : &arrayStack.back();
}

// The new cursor starts its child search at the first child, which lies at the field's own
// position.
void ConvertingReader::pushField(SchemaTreeIterator node, const char* wantedType, uint32_t position) {
    fieldStack.push_back(FieldCursor{node, wantedType, position, 1, position, node.firstChild()});
    refreshTops();
}

uint32_t ConvertingReader::windowEnd() const {
    if (stream.source) return stream.readableEnd();
    return clampPosition(uint64_t(dataStart) + dataSize);
}

// Searches on from the last child found, then over all children with former names allowed, and
// compares types last. kFieldAbsent pushes nothing; any other result, kFieldOtherType included,
// leaves a cursor that the caller must close with endField.
int32_t ConvertingReader::beginField(const char* name, const char* wantedType, FieldConverter* converter,
                                     bool ignoreTypeMismatch) {
    if (converter) *converter = nullptr;
    lastFieldFound = 0;
    if (fieldStack.empty()) {
        if (root.isEnd()) {
            reportError("The stored layout has no nodes; nothing of the object is read", 0, __FILE__, __LINE__,
                        kReportError, 0);
            return kFieldAbsent;
        }
        // A root under another name is reported but still read; its type is not compared.
        if (!typeNamesEqual(root.fieldName(), name)) {
            StdString text = formatString("The stored layout's root is named '%s' where '%s' was asked for",
                                          root.fieldName(), name ? name : "");
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        }
        pushField(root, wantedType, dataStart);
        return kFieldPresent;
    }

    const int32_t parentDepth = fieldStack.size() - 1;
    SchemaTreeIterator found;
    uint32_t position = 0;
    {
        FieldCursor& parent = fieldStack.back();
        uint32_t at = parent.nextPos;
        for (SchemaTreeIterator child = parent.nextChild; child; child = child.nextSibling()) {
            if (typeNamesEqual(child.fieldName(), name)) {
                found = child;
                position = at;
                break;
            }
            // When a stored count is refused, the positions of the later siblings are unknown, so
            // the search ends here.
            if (!skipNode(child, &at)) return kFieldAbsent;
        }
    }
    if (found.isEnd()) {
        FieldCursor& parent = fieldStack.back();
        const FormerFieldNames* own = renames ? renames->formerNames(parent.wantedType, name) : nullptr;
        const FieldRenameRegistry* global = findGlobalFieldRenames();
        const FormerFieldNames* shared = global ? global->formerNames(parent.wantedType, name) : nullptr;
        // Starts over at the parent's first child, since fields may be asked for in another order
        // than stored. With a, b stored and b asked for first, the search for a begins at b,
        // misses it, and finds it only in this pass.
        uint32_t at = parent.dataPos;
        for (SchemaTreeIterator child = parent.node.firstChild(); child; child = child.nextSibling()) {
            const char* storedName = child.fieldName();
            if (typeNamesEqual(storedName, name) || inFormerNames(own, storedName) ||
                inFormerNames(shared, storedName)) {
                found = child;
                position = at;
                break;
            }
            if (!skipNode(child, &at)) return kFieldAbsent;
        }
        if (found.isEnd()) return kFieldAbsent;
    }
    {
        FieldCursor& parent = fieldStack.back();
        // The search resumes at the found child, not after it, so asking again for an array's
        // element finds the same node at once. nextPos keeps the first element's start, the base
        // from which locateElement counts.
        parent.nextChild = found;
        parent.nextPos = position;
        // An array's first child is its count; any other child is the element node, whose position
        // depends on the current index.
        if (parent.node.node().isArray && !(found == parent.node.firstChild())) {
            if (!locateElement(parentDepth, found, &position)) return kFieldAbsent;
        }
    }
    pushField(found, wantedType, position);

    const char* storedType = found.typeName();
    if (!ignoreTypeMismatch && !typeNamesEqual(storedType, wantedType)) {
        if (converter) *converter = findFieldConverter(storedType, wantedType);
        return kFieldOtherType;
    }
    return isBlock(found.node()) ? kFieldPresentAsBlock : kFieldPresent;
}

bool ConvertingReader::locateElement(int32_t parentDepth, SchemaTreeIterator element, uint32_t* position) {
    if (arrayStack.empty() || arrayStack.back().fieldDepth != parentDepth) return true;
    ArrayCursor& array = arrayStack.back();
    const int32_t index = array.elementIndex;
    const SchemaNode& node = element.node();
    // A fixed size allows a direct jump: index 3 of 12-byte elements starting at 104 gives 140.
    if (isBlock(node)) {
        *position = clampPosition(*position + uint64_t(static_cast<uint32_t>(index)) * uint32_t(node.byteSize));
    } else {
        uint32_t at = *position;
        int32_t reached = 0;
        // Elements of varying size must be skipped one by one. Reading in order skips just one per
        // call, from cached index 4 to 5 for example; an index below the cached one starts again
        // from the first element.
        if (array.cachedIndex <= index) {
            at = array.cachedPos;
            reached = array.cachedIndex;
        }
        for (; reached < index; ++reached) {
            if (!skipNode(element, &at)) return false;
        }
        array.cachedIndex = index;
        array.cachedPos = at;
        *position = at;
    }
    array.elementIndex = index + 1;
    return true;
}

void ConvertingReader::endField() {
    if (fieldStack.empty()) return;
    fieldStack.pop_back();
    refreshTops();
    // Set on closing and cleared by beginField, so an absent field leaves it 0.
    lastFieldFound = 1;
}

bool ConvertingReader::acceptCount(SchemaTreeIterator elementNode, uint32_t count, uint32_t firstElement) {
    // At least a byte per element, whatever the stored size says: a stored size
    // of 0 must not let any count through to a resize.
    const int32_t size = elementNode.node().byteSize;
    // A negative size, as of elements without a fixed size, also counts as one byte: 1000 elements
    // need 16000 bytes at size 16, but 1000 at size -1.
    const uint64_t unit = size > 0 ? uint64_t(size) : 1;
    return stream.acceptStoredCount(count, uint64_t(count) * unit, firstElement, "array");
}

bool ConvertingReader::beginArray(const char* name, const char* wantedType, uint32_t* count) {
    *count = 0;
    // An array stored under another type name is opened all the same. On false nothing has been
    // pushed, so endArray must not be called.
    if (beginField(name, wantedType, nullptr, false) == kFieldAbsent) return false;
    const int32_t depth = fieldStack.size() - 1;
    uint32_t stored = 0;
    readNamedField(builtinStringText(BuiltinString::Size), builtinStringText(BuiltinString::Int32), &stored);
    if (stored != 0) {
        // The count is the array's first child; its element the count's sibling.
        const FieldCursor& array = fieldStack.back();
        const SchemaTreeIterator countNode = array.node.firstChild();
        const SchemaTreeIterator element = countNode ? countNode.nextSibling() : SchemaTreeIterator{};
        const uint32_t firstElement = clampPosition(uint64_t(array.dataPos) + kArrayCountSize);
        // A refused count makes the array empty but still open, so endArray is due as usual.
        if (element.isEnd() || !acceptCount(element, stored, firstElement)) stored = 0;
    }
    // The depth ties this cursor to the array's field, so that nested fields do not advance its
    // index.
    arrayStack.push_back(ArrayCursor{0, 0xffffffffu, kNoCachedElement, depth});
    refreshTops();
    *count = stored;
    return true;
}

void ConvertingReader::endArray() {
    const int32_t depth = fieldStack.size() - 1;
    if (!arrayStack.empty() && arrayStack.back().fieldDepth == depth) arrayStack.pop_back();
    if (!fieldStack.empty()) fieldStack.pop_back();
    refreshTops();
    lastFieldFound = 1;
}

// Opens and closes the array in one call, leaving the stream at the first element; the caller
// makes no endArray call. If the field is absent, the count is 0 and this function does not seek
// to an element.
void ConvertingReader::beginArrayField(uint32_t* count, const char* name) {
    if (!beginArray(name, builtinStringText(BuiltinString::Vector), count)) {
        *count = 0;
        return;
    }
    // Must be taken before endArray pops the cursor that holds the position.
    const uint32_t firstElement = clampPosition(uint64_t(fieldStack.back().dataPos) + kArrayCountSize);
    endArray();
    stream.seekPage(firstElement);
}

float ConvertingReader::readFloat() {
    const uint32_t bits = readUInt32();
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

void ConvertingReader::readBytesAtField(void* destination, uint32_t count) {
    if (count == 0) return;
    if (currentField == nullptr) {
        std::memset(destination, 0, count);
        return;
    }
    // Seeks to the field's start on each call, so a repeated call reads the same place again.
    stream.seekPage(currentField->dataPos);
    stream.readBulk(destination, count);
}

// Moves the open element cursor to another element without closing it: start 200, size 12 and
// index 5 give 260. This holds only for elements of one fixed size.
void ConvertingReader::moveToElement(uint32_t elementStart, uint32_t elementSize, uint32_t index) {
    if (currentField == nullptr) return;
    const uint32_t at = clampPosition(elementStart + uint64_t(index) * elementSize);
    currentField->dataPos = at;
    currentField->nextPos = at;
    currentField->nextChild = currentField->node.firstChild();
    // The element is on top of the stack and its array just below; the index is set so that the
    // next beginField on the array takes the element after this one.
    const int32_t parentDepth = fieldStack.size() - 2;
    if (currentArray != nullptr && currentArray->fieldDepth == parentDepth) {
        currentArray->elementIndex = static_cast<int32_t>(index) + 1;
    }
}

// Advances the position past one stored node, recursing where the size is not fixed. On false the
// position is left unchanged.
bool ConvertingReader::skipNode(SchemaTreeIterator node, uint32_t* position) {
    ++nodesSkipped;
    const SchemaNode& stored = node.node();
    uint64_t at = *position;
    if (stored.byteSize >= 0 && !(stored.metaFlags & kMetaAlignInside)) {
        at += uint32_t(stored.byteSize);
    } else if (stored.isArray) {
        uint32_t count = 0;
        // The size depends on the stored count, so measuring moves the stream; readers must seek
        // to their field afterwards.
        stream.seekPage(*position);
        stream.read(&count, 4);
        if (flags & kArchiveSwapped) count = swapBytes32(count);
        at += kArrayCountSize;
        const SchemaTreeIterator countNode = node.firstChild();
        const SchemaTreeIterator element = countNode ? countNode.nextSibling() : SchemaTreeIterator{};
        if (element && count != 0) {
            if (!acceptCount(element, count, clampPosition(at))) return false;
            if (isBlock(element.node())) {
                at += uint64_t(count) * uint32_t(element.node().byteSize);
            } else {
                for (uint32_t i = 0; i < count; ++i) {
                    uint32_t elementAt = clampPosition(at);
                    if (!skipNode(element, &elementAt)) return false;
                    at = elementAt;
                }
            }
        }
    } else {
        for (SchemaTreeIterator child = node.firstChild(); child; child = child.nextSibling()) {
            uint32_t childAt = clampPosition(at);
            if (!skipNode(child, &childAt)) return false;
            at = childAt;
        }
    }
    // Rounds up to a multiple of 4: 13 becomes 16, and 16 stays.
    if (stored.metaFlags & kMetaAlignAfter) at = (at + 3) & ~uint64_t(3);
    *position = clampPosition(at);
    return true;
}

// Expects a freshly prepared reader: with no field open, beginField takes the stored root. A
// layout without nodes leaves the object as it was.
void transferSafeReadAsRoot(ReflectedObject* object, ConvertingReader& reader) {
    FieldConverter converter = nullptr;
    if (reader.beginField(builtinStringText(BuiltinString::Root), object->getClassName(), &converter, true) ==
        kFieldAbsent) {
        return;
    }
    object->transferSafeRead(reader);
    reader.endField();
}

}  // namespace engine
