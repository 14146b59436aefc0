// Single primitive and string fields in every archive kind. A 1- or 2-byte
// value is padded (or skipped) to the next multiple of 4 of the stream
// position; 4- and 8-byte values are not. A byte-swapped read reverses each
// value of 2 bytes or more as a whole.

#include <cstring>

#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaNames.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "script/runtime/serialization/internal/ScriptFieldCallbacks.h"

namespace engine {

namespace {

// Moves one primitive or string field between script memory and an archive.
// selectPrimitiveFieldTransfer turns a type code into a stored C++ type, and valueTransfer or
// stringTransfer picks the callback for the archive kind. Each callback later finds its field from
// the frame's location plus the field's offset, and casts the frame's archive to the class its
// mode implies, so a callback must run only with the kind of archive it was selected for. Values
// are copied as bytes, while strings are rebuilt as new script strings.
uint8_t* fieldAddress(const ScriptFieldParams* params, const ScriptTransferFrame* frame) {
    return scriptFieldAddress(frame->location, params->fieldOffset);
}

template <typename T>
void writeValueField(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    auto& writer = *static_cast<ArchiveWriter*>(frame->archive);
    T value;
    std::memcpy(&value, fieldAddress(params, frame), sizeof(T));
    writer.writeValue(value);
    // The condition is settled per type at compile time. From an aligned position a 2-byte value
    // takes 2 bytes and 2 of padding, while a double adds none. readValueField and
    // describeValueField must apply the same rule, or every later field would shift.
    if constexpr (sizeof(T) < 4) writer.align4();
}

template <typename T, bool Swapped>
void readValueField(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    auto& reader = *static_cast<ArchiveReader*>(frame->archive);
    // The store below is unconditional, so the zero initial value is what the field receives if
    // the read delivers nothing.
    T value{};
    if constexpr (Swapped) {
        reader.readValueSwapped(&value);
    } else {
        reader.readValue(&value);
    }
    std::memcpy(fieldAddress(params, frame), &value, sizeof(T));
    if constexpr (sizeof(T) < 4) reader.align4();
}

// T is the stored type: booleans read as unsigned 8-bit, characters as unsigned 16-bit.
template <typename T>
void convertValueField(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    auto& reader = *static_cast<ConvertingReader*>(frame->archive);
    T value;
    uint8_t* address = fieldAddress(params, frame);
    // The temporary starts as the field's current value, so if readNamedField writes nothing, the
    // copy back leaves the field unchanged.
    std::memcpy(&value, address, sizeof(T));
    reader.readNamedField(params->fieldName, primitiveSchemaType<T>(), &value);
    std::memcpy(address, &value, sizeof(T));
}

template <typename T>
void describeValueField(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    auto& builder = *static_cast<SchemaTreeBuilder*>(frame->archive);
    // metaFlags carries the boolean or character mark, without which these fields would look like
    // plain 8-bit or 16-bit unsigned integers in the schema.
    builder.beginNode(params->fieldName, primitiveSchemaType<T>(), fieldAddress(params, frame), params->metaFlags);
    builder.setByteSize(static_cast<int32_t>(sizeof(T)));
    builder.endNode();
    if constexpr (sizeof(T) < 4) builder.align();
}

// Stands in for archive kinds that have no work on primitives or strings, such as reference
// remapping.
void skipField(const ScriptFieldParams*, ScriptTransferFrame*) {}

void writeStringField(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    auto& writer = *static_cast<ArchiveWriter*>(frame->archive);
    ScriptString* string;
    // The field holds a pointer to the string object, so it is the pointer that is copied out
    // here, not the text.
    std::memcpy(&string, fieldAddress(params, frame), sizeof string);
    const EngineString text = convertScriptStringToUtf8(string);
    // The length counts UTF-8 bytes, not characters: a string of the single letter é is stored as
    // length 2, two bytes of text and, from an aligned start, two bytes of padding. No terminator
    // is written.
    const uint32_t length = static_cast<uint32_t>(text.size());
    writer.writeValue(length);
    writer.writeBytes(length, text.c_str());
    writer.align4();
}

template <bool Swapped>
void readStringField(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    auto& reader = *static_cast<ArchiveReader*>(frame->archive);
    uint32_t length = 0;
    if constexpr (Swapped) {
        reader.readValueSwapped(&length);
    } else {
        reader.readValue(&length);
    }
    // The length is checked as a count of 1-byte elements before the buffer is sized from it. A
    // refusal returns before the store, so the field keeps its old string.
    if (!acceptScriptFieldCount(reader, length, 1, params)) return;
    EngineString bytes(kMemScratch);
    bytes.resize(length);
    if (length) reader.readRaw(bytes.mutableData(), length);
    // The text and its padding are consumed before the string is created, so the stream stands at
    // the next field whatever the runtime makes of the bytes.
    reader.align4();
    // Never null: bytes the runtime refuses give the empty string.
    scriptStoreRef(fieldAddress(params, frame),
                   reinterpret_cast<ScriptObject*>(newScriptStringWithLength(bytes.c_str(), length)));
}

void convertStringField(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    auto& reader = *static_cast<ConvertingReader*>(frame->archive);
    FieldConverter converter = nullptr;
    const int32_t result = reader.beginField(params->fieldName, kSchemaStringType, &converter, false);
    if (result == kFieldAbsent) return;
    // No converter makes text of another stored type: such a field keeps its value.
    EngineString text(kMemScratch);
    // Every field that was begun must be ended, even one of another type or one whose text could
    // not be read. The outcome is therefore kept in a flag and tested only after endField.
    const bool read = result != kFieldOtherType && convertCharacters(reader, &text);
    reader.endField();
    if (!read) return;
    scriptStoreRef(fieldAddress(params, frame), reinterpret_cast<ScriptObject*>(
                                                    newScriptStringWithLength(text.c_str(), uint32_t(text.size()))));
}

void describeStringField(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    auto& builder = *static_cast<SchemaTreeBuilder*>(frame->archive);
    builder.beginNode(params->fieldName, kSchemaStringType, fieldAddress(params, frame), params->metaFlags);
    // The string's inner nodes are added between beginNode and endNode so that they become
    // children of this field's node.
    transferStringSchema(builder);
    builder.endNode();
}

template <typename T>
ScriptTransferCallback valueTransfer(ScriptTransferMode mode, ScriptFieldParams* params) {
    // Values of 4 or 8 bytes need no padding, so a plain read, swapped read or write is also
    // recorded in inlineTransfer. A double being written gives kInlineWrite with
    // kInlineEightBytes, a float just kInlineWrite. Narrower types leave inlineTransfer untouched,
    // because their callbacks must also align the stream.
    if constexpr (sizeof(T) >= 4) {
        const uint8_t size = sizeof(T) == 8 ? kInlineEightBytes : 0;
        switch (scriptTransferKind(mode)) {
            case kScriptModeRead: params->inlineTransfer = kInlineRead | size; break;
            case kScriptModeReadSwapped: params->inlineTransfer = kInlineReadSwapped | size; break;
            case kScriptModeWrite: params->inlineTransfer = kInlineWrite | size; break;
            default: break;
        }
    }
    // The callback is returned even when an inline form was recorded, so the result is never null
    // for a primitive type.
    switch (scriptTransferKind(mode)) {
        case kScriptModeRead: return &readValueField<T, false>;
        case kScriptModeReadSwapped: return &readValueField<T, true>;
        case kScriptModeWrite: return &writeValueField<T>;
        case kScriptModeConverting: return &convertValueField<T>;
        case kScriptModeSchema: return &describeValueField<T>;
        default: return &skipField;
    }
}

// Takes no params because strings have no inline form: their length varies and reading one creates
// an object.
ScriptTransferCallback stringTransfer(ScriptTransferMode mode) {
    switch (scriptTransferKind(mode)) {
        case kScriptModeRead: return &readStringField<false>;
        case kScriptModeReadSwapped: return &readStringField<true>;
        case kScriptModeWrite: return &writeStringField;
        case kScriptModeConverting: return &convertStringField;
        case kScriptModeSchema: return &describeStringField;
        default: return &skipField;
    }
}

}  // namespace

// The primitive part of every field selector.
ScriptTransferCallback selectPrimitiveFieldTransfer(ScriptTransferMode mode, int32_t typeCode,
                                                    ScriptFieldParams* params) {
    switch (typeCode) {
        case kScriptTypeBool:
            // Set before the callback is chosen and for every mode, although among the callbacks
            // here only the schema ones read it.
            params->metaFlags |= kScriptMetaBoolean;
            return valueTransfer<uint8_t>(mode, params);
        case kScriptTypeChar:
            params->metaFlags |= kScriptMetaCharacter;
            return valueTransfer<uint16_t>(mode, params);
        case kScriptTypeInt8: return valueTransfer<int8_t>(mode, params);
        case kScriptTypeUInt8: return valueTransfer<uint8_t>(mode, params);
        case kScriptTypeInt16: return valueTransfer<int16_t>(mode, params);
        case kScriptTypeUInt16: return valueTransfer<uint16_t>(mode, params);
        case kScriptTypeInt32: return valueTransfer<int32_t>(mode, params);
        case kScriptTypeUInt32: return valueTransfer<uint32_t>(mode, params);
        case kScriptTypeInt64: return valueTransfer<int64_t>(mode, params);
        case kScriptTypeUInt64: return valueTransfer<uint64_t>(mode, params);
        case kScriptTypeFloat: return valueTransfer<float>(mode, params);
        case kScriptTypeDouble: return valueTransfer<double>(mode, params);
        // Strings are handled here for single fields only; string elements of arrays go through
        // selectStringElementTransfer.
        case kScriptTypeString: return stringTransfer(mode);
        // Null means that the code is not primitive, and selectScriptFieldTransfer then tries the
        // field's class.
        default: return nullptr;
    }
}

}  // namespace engine
