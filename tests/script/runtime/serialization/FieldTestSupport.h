#pragma once
// The stored-field tests' frame: fixture objects of the game assembly's
// Fixtures namespace, their fields by name, and the six transfers run over one
// object against bytes (and schema trees) held by the test.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ScriptManagerTestSupport.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/SchemaTree.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "objects/serialize/SerializeTestHelpers.h"
#include "script/runtime/ScriptClassBinding.h"
#include "script/runtime/ScriptMemberCollection.h"
#include "script/runtime/serialization/ScriptCommandListCache.h"
#include "script/runtime/serialization/ScriptFieldSerialization.h"

namespace engine::test {

inline ScriptClass* fieldFixture(const char* name) { return findScriptClassByName("Game.dll", "Fixtures", name); }

// A constructed object of the fixture class (kept alive by the stack it is on).
inline ScriptObject* newFixture(const char* name) {
    ScriptObject* exception = nullptr;
    return newScriptObjectConstructed(fieldFixture(name), &exception);
}

// The field of that name, declared by the object's class or one of its bases.
inline ScriptField* findFixtureField(ScriptClass* scriptClass, const char* name) {
    for (ScriptClass* at = scriptClass; at != nullptr; at = getScriptClassParent(at)) {
        ScriptFieldList fields;
        collectScriptFields(at, &fields);
        for (ScriptField* field : fields) {
            if (std::strcmp(getScriptFieldName(field), name) == 0) return field;
        }
    }
    return nullptr;
}

inline uint8_t* fieldAt(ScriptObject* object, const char* name) {
    ScriptField* field = findFixtureField(getScriptObjectClass(object), name);
    return field != nullptr ? reinterpret_cast<uint8_t*>(object) + getScriptFieldOffset(field) : nullptr;
}

template <typename T>
T getField(ScriptObject* object, const char* name) {
    T value{};
    if (uint8_t* at = fieldAt(object, name)) std::memcpy(&value, at, sizeof(T));
    return value;
}

template <typename T>
void setField(ScriptObject* object, const char* name, T value) {
    if (uint8_t* at = fieldAt(object, name)) std::memcpy(at, &value, sizeof(T));
}

inline void setRefField(ScriptObject* object, const char* name, void* value) {
    if (uint8_t* at = fieldAt(object, name)) scriptStoreRef(at, static_cast<ScriptObject*>(value));
}

// Stores a new list of the field's class holding `items` with `count` items.
inline ScriptObject* setListField(ScriptObject* object, const char* name, ScriptArray* items, int32_t count) {
    ScriptField* field = findFixtureField(getScriptObjectClass(object), name);
    ScriptObject* exception = nullptr;
    ScriptObject* list = newScriptObjectConstructed(getScriptClassOfTypeHandle(getScriptFieldType(field)), &exception);
    ScriptField* itemsField = getScriptListItemsField(getScriptObjectClass(list));
    ScriptField* sizeField = findFixtureField(getScriptObjectClass(list), "_size");
    scriptStoreRef(reinterpret_cast<uint8_t*>(list) + getScriptFieldOffset(itemsField),
                   reinterpret_cast<ScriptObject*>(items));
    std::memcpy(reinterpret_cast<uint8_t*>(list) + getScriptFieldOffset(sizeField), &count, sizeof count);
    setRefField(object, name, list);
    return list;
}

// A list's items array and count.
inline ScriptArray* listItems(ScriptObject* list) {
    ScriptField* itemsField = getScriptListItemsField(getScriptObjectClass(list));
    return list != nullptr ? getField<ScriptArray*>(list, getScriptFieldName(itemsField)) : nullptr;
}
inline int32_t listCount(ScriptObject* list) { return list != nullptr ? getField<int32_t>(list, "_size") : -1; }

inline ScriptArray* arrayField(ScriptObject* object, const char* name) { return getField<ScriptArray*>(object, name); }

template <typename T>
std::vector<T> arrayElements(ScriptArray* array) {
    std::vector<T> out;
    if (array == nullptr) return out;
    const int32_t n = getScriptArrayLengthDirect(array);
    out.resize(size_t(n));
    if (n) std::memcpy(out.data(), getScriptArrayElementAddress(array, 0, int32_t(sizeof(T))), size_t(n) * sizeof(T));
    return out;
}

// The elements of an array of structs as `perElement` values of T each.
template <typename T>
std::vector<T> structArrayValues(ScriptArray* array, int32_t perElement) {
    std::vector<T> out;
    if (array == nullptr) return out;
    const int32_t n = getScriptArrayLengthDirect(array) * perElement;
    out.resize(size_t(n));
    if (n) std::memcpy(out.data(), getScriptArrayElementAddress(array, 0, int32_t(sizeof(T)) * perElement), size_t(n) * sizeof(T));
    return out;
}

template <typename T>
ScriptArray* newArrayOf(const char* elementNamespace, const char* elementName, const std::vector<T>& values) {
    ScriptClass* element = getScriptClassFromNameRaw(getScriptCoreImage(), elementNamespace, elementName);
    ScriptArray* array = newScriptArray(element, int32_t(sizeof(T)), int32_t(values.size()));
    if (!values.empty()) {
        std::memcpy(getScriptArrayElementAddress(array, 0, int32_t(sizeof(T))), values.data(), values.size() * sizeof(T));
    }
    return array;
}

inline std::string stringField(ScriptObject* object, const char* name) {
    ScriptString* string = getField<ScriptString*>(object, name);
    return string != nullptr ? std::string(convertScriptStringToUtf8(string).c_str()) : std::string("<null>");
}

inline std::vector<uint8_t> writeObjectFields(ScriptObject* object, ScriptClassBinding* binding = nullptr) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    writeScriptObjectFields(writer, object, getScriptObjectClass(object), binding);
    writer.stream.finish();
    return toVector(bytes);
}

// Returns the position the stream reached.
inline uint32_t readObjectFields(ScriptObject* object, const std::vector<uint8_t>& stored, bool swapped,
                                 ScriptClassBinding* binding = nullptr) {
    DynamicArray<uint8_t> bytes = toByteArray(stored);
    ByteArrayPageSource source(&bytes);
    ArchiveReader reader(swapped ? kArchiveSwapped : 0, kMemDefault);
    reader.stream.attach(&source, 0, uint32_t(stored.size()));
    if (swapped) {
        readScriptObjectFieldsSwapped(reader, object, getScriptObjectClass(object), binding);
    } else {
        readScriptObjectFields(reader, object, getScriptObjectClass(object), binding);
    }
    return reader.stream.detach();
}

// The object's fields as a schema tree under a root node.
inline void describeObject(ScriptObject* object, SchemaTree* tree) {
    tree->reset();
    SchemaTreeBuilder builder(0, tree, nullptr, 0);
    builder.beginNode("Base", getScriptClassName(getScriptObjectClass(object)), nullptr, 0);
    transferScriptObjectSchema(builder, object, getScriptObjectClass(object), nullptr);
    builder.endNode();
}

// A stored object of another layout: its tree and bytes.
struct StoredFields {
    SchemaTree tree{kMemSchema};
    DynamicArray<uint8_t> bytes = DynamicArray<uint8_t>(kMemDefault);
};

inline StoredFields storeObject(ScriptObject* object) {
    StoredFields stored;
    describeObject(object, &stored.tree);
    stored.bytes = toByteArray(writeObjectFields(object));
    return stored;
}

inline void readConverting(ScriptObject* object, StoredFields& stored, uint32_t flags = 0) {
    ConvertingReader reader;
    ByteArrayPageSource source(&stored.bytes);
    const uint32_t size = uint32_t(stored.bytes.size());
    reader.prepare(stored.tree.root(), 0, size, flags, kMemDefault).attach(&source, 0, size);
    if (reader.beginField("Base", getScriptClassName(getScriptObjectClass(object)), nullptr, true) != kFieldAbsent) {
        readScriptObjectFieldsConverting(reader, object, getScriptObjectClass(object), nullptr);
        reader.endField();
    }
    reader.stream.detach();
}

// Every node of the tree under the root, one line each in tree order:
// "<depth> <field name>:<type name> <byte size> <meta flags in hex>".
inline std::vector<std::string> schemaLines(SchemaTreeIterator root) {
    std::vector<std::string> lines;
    if (root.isEnd()) return lines;
    SchemaTree& tree = *root.tree;
    for (int32_t i = root.index + 1; i < tree.nodes.size(); ++i) {
        const SchemaTreeIterator node{&tree, i};
        char meta[16];
        std::snprintf(meta, sizeof meta, "%x", node.node().metaFlags);
        lines.push_back(std::to_string(node.node().depth) + " " + node.fieldName() + ":" + node.typeName() + " " +
                        std::to_string(node.node().byteSize) + " " + meta);
    }
    return lines;
}

// A binding of the fixture class that the test owns (its cache freed at the end).
struct OwnedBinding {
    explicit OwnedBinding(const char* className) { binding.scriptClass = fieldFixture(className); }
    ~OwnedBinding() { destroyScriptCommandListCache(binding.commandLists.exchange(nullptr)); }
    ScriptClassBinding binding;
};

class FieldTest : public ScriptManagerTest {};

}  // namespace engine::test
