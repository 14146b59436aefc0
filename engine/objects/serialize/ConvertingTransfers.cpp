/*
 * Pulls strings, containers, object references, math values and ids out of a stored object whose
 * layout may have moved on, filling the caller's value in place. The routines share one pattern:
 * open a node by name, leave the value alone if it is absent, read the parts while it is open,
 * then close it. The open node is state held in the reader, so opens and closes must nest exactly;
 * a missed close would make later names be looked up under the wrong parent. Composite values call
 * the routines for their parts, down to readNamedField or convertPrimitiveElements, where number
 * conversion happens.
 */
#include "objects/serialize/ConvertingTransfers.h"

namespace engine {

namespace {

// A record of named float parts; false when the record is absent or of another type.
bool beginValueRecord(ConvertingReader& reader, const char* name, const char* typeName) {
    // No converter is requested, so a record of another type is closed here and the caller's value
    // stays as it was. A true result leaves the field open, and the caller owes the endField.
    const int32_t result = reader.beginField(name, typeName, nullptr, false);
    if (result == kFieldAbsent) return false;
    if (result == kFieldOtherType) {
        reader.endField();
        return false;
    }
    return true;
}

// Needs the enclosing record open, because the name is searched among its children. A part that is
// missing leaves its float unchanged while the other parts are still read.
void convertFloat(ConvertingReader& reader, BuiltinString name, float& value) {
    reader.readNamedField(builtinStringText(name), primitiveSchemaType<float>(), &value);
}

}  // namespace

// The string's own field must be open already, and stays open for the caller to close. A count the
// reader refused arrives as 0 with a true result, so the text then becomes empty; only a false
// result leaves it untouched.
bool convertCharacters(ConvertingReader& reader, EngineString* text) {
    uint32_t count = 0;
    if (!reader.beginArray(kSchemaArrayName, kSchemaArrayName, &count)) return false;
    text->resize(count);
    if (count) convertPrimitiveElements(reader, count, text->mutableData());
    reader.endArray();
    return true;
}

void convertField(ConvertingReader& reader, const char* name, EngineString& text) {
    FieldConverter converter = nullptr;
    const int32_t result = reader.beginField(name, kSchemaStringType, &converter, false);
    if (result == kFieldAbsent) return;
    if (result != kFieldOtherType) convertCharacters(reader, &text);
    reader.endField();
}

// The characters land in a scratch string first and are copied only after convertCharacters
// succeeds, so a node without a character array does not wipe the old text.
void convertField(ConvertingReader& reader, const char* name, StdString& text) {
    EngineString characters(kMemScratch);
    const int32_t result = reader.beginField(name, kSchemaStringType, nullptr, false);
    if (result == kFieldAbsent) return;
    if (result != kFieldOtherType && convertCharacters(reader, &characters)) {
        text.assign(characters.c_str(), characters.length());
    }
    reader.endField();
}

// Interning takes finished text, so the characters are gathered in a scratch string and handed
// over in one call.
void convertField(ConvertingReader& reader, const char* name, InternedString& text) {
    EngineString characters(kMemScratch);
    const int32_t result = reader.beginField(name, kSchemaStringType, nullptr, false);
    if (result == kFieldAbsent) return;
    if (result != kFieldOtherType && convertCharacters(reader, &characters)) {
        text.assignText(characters.c_str(), kMemString);
    }
    reader.endField();
}

// The named node itself is opened as the array, so one endArray balances it, unlike the two levels
// that convertBeginContainer opens.
void convertField(ConvertingReader& reader, const char* name, DynamicArray<uint8_t>& bytes) {
    uint32_t count = 0;
    if (!reader.beginArray(name, kSchemaVectorType, &count)) return;
    bytes.resizeZeroed(static_cast<int32_t>(count), reader.memoryLabel);
    convertPrimitiveElements(reader, count, bytes.data());
    reader.endArray();
}

bool convertBeginContainer(ConvertingReader& reader, const char* name, const char* typeName, uint32_t* count) {
    *count = 0;
    // The container's own type name is not compared: its elements convert one by one.
    if (reader.beginField(name, typeName, nullptr, true) == kFieldAbsent) return false;
    // Without an array inside, the outer field is closed again, so a false result never leaves the
    // caller anything to close.
    if (!reader.beginArray(kSchemaArrayName, kSchemaArrayName, count)) {
        reader.endField();
        return false;
    }
    return true;
}

// Closes in the reverse order of convertBeginContainer: the array is the inner level. Call it only
// after that returned true.
void convertEndContainer(ConvertingReader& reader) {
    reader.endArray();
    reader.endField();
}

void convertField(ConvertingReader& reader, const char* name, DynamicArray<ObjectReference>& references) {
    uint32_t count = 0;
    if (!convertBeginContainer(reader, name, kSchemaVectorType, &count)) return;
    references.resizeZeroed(static_cast<int32_t>(count), reader.memoryLabel);
    // Each request for the element name yields the next stored element, so the loop must make
    // exactly one request per slot.
    for (ObjectReference& reference : references) convertField(reader, kSchemaElementName, reference);
    convertEndContainer(reader);
}

void convertField(ConvertingReader& reader, const char* name, ObjectReference& reference) {
    // An absent field returns before anything is assigned, so the old instance id survives. Once
    // the field is found the id is replaced, even if one of its two parts is missing.
    if (reader.beginField(name, kSchemaReferenceType, nullptr, true) == kFieldAbsent) return;
    StoredObjectReference stored;
    reader.readNamedField(kSchemaFileIdName, primitiveSchemaType<int32_t>(), &stored.fileId);
    reader.readNamedField(kSchemaPathIdName, primitiveSchemaType<int64_t>(), &stored.pathId);
    reader.endField();
    // With file references the pair is meaningful only relative to the file being read and goes
    // through the manager; without a manager the reference becomes 0. Otherwise the file id slot
    // already holds the instance id: a stored 42 gives instance 42, whatever the path id says.
    if (reader.flags & kArchiveFileReferences) {
        ObjectFileManager* manager = getObjectFileManager();
        reference.instanceId = manager ? manager->resolveReferenceFromCurrentFile(stored) : 0;
    } else {
        reference.instanceId = stored.fileId;
    }
}

// Parts are matched by name, not position, so a vector stored as y then x still lands correctly,
// and a part stored as another number type goes through its converter.
void convertField(ConvertingReader& reader, const char* name, Vector2& v) {
    if (!beginValueRecord(reader, name, builtinStringText(BuiltinString::Vector2))) return;
    convertFloat(reader, BuiltinString::X, v.x);
    convertFloat(reader, BuiltinString::Y, v.y);
    reader.endField();
}

void convertField(ConvertingReader& reader, const char* name, Vector3& v) {
    if (!beginValueRecord(reader, name, builtinStringText(BuiltinString::Vector3))) return;
    convertFloat(reader, BuiltinString::X, v.x);
    convertFloat(reader, BuiltinString::Y, v.y);
    convertFloat(reader, BuiltinString::Z, v.z);
    reader.endField();
}

void convertField(ConvertingReader& reader, const char* name, Vector4& v) {
    if (!beginValueRecord(reader, name, builtinStringText(BuiltinString::Vector4))) return;
    convertFloat(reader, BuiltinString::X, v.x);
    convertFloat(reader, BuiltinString::Y, v.y);
    convertFloat(reader, BuiltinString::Z, v.z);
    convertFloat(reader, BuiltinString::W, v.w);
    reader.endField();
}

void readColorField(ConvertingReader& reader, const char* name, ColorRGBAf& c) {
    FieldConverter converter = nullptr;
    const int32_t result = reader.beginField(name, builtinStringText(BuiltinString::Color), &converter, false);
    if (result == kFieldAbsent) return;
    if (result == kFieldOtherType) {
        // The converter reads from the field that is open now, so it must run before endField.
        // With none registered the colour keeps its value.
        if (converter != nullptr) converter(&c, reader);
        reader.endField();
        return;
    }
    convertFloat(reader, BuiltinString::R, c.r);
    convertFloat(reader, BuiltinString::G, c.g);
    convertFloat(reader, BuiltinString::B, c.b);
    convertFloat(reader, BuiltinString::A, c.a);
    reader.endField();
}

void convertField(ConvertingReader& reader, const char* name, ColorRGBAf& c) { readColorField(reader, name, c); }

void convertField(ConvertingReader& reader, const char* name, Matrix4x4& m) {
    if (!beginValueRecord(reader, name, builtinStringText(BuiltinString::Matrix4x4))) return;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            // The name table is laid out row by row: row 2, column 3 uses entry 2 * 4 + 3 = 11.
            // The destination goes through get, so this loop does not depend on how the matrix is
            // laid out in memory.
            reader.readNamedField(kMatrixElementNames[row * 4 + column], primitiveSchemaType<float>(),
                                  &m.get(row, column));
        }
    }
    reader.endField();
}

void convertField(ConvertingReader& reader, const char* name, Hash128& id) {
    if (!beginValueRecord(reader, name, builtinStringText(BuiltinString::Hash128))) return;
    // The four words are converted as separate 32-bit numbers, so byte swapping applies within a
    // word and does not reorder the words.
    for (int i = 0; i < 4; ++i) reader.readNamedField(kHashWordNames[i], primitiveSchemaType<uint32_t>(), &id.words[i]);
    reader.endField();
}

void convertField(ConvertingReader& reader, const char* name, InternedStringVector& strings) {
    uint32_t count = 0;
    if (!convertBeginContainer(reader, name, kSchemaVectorType, &count)) return;
    strings.resize(count);
    for (InternedString& text : strings) convertField(reader, kSchemaElementName, text);
    convertEndContainer(reader);
}

}  // namespace engine
