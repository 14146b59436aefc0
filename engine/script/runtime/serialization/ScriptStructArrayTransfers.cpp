// Arrays and lists of nested structs and serializable classes: a 32-bit count,
// then each element's fields through the element class's commands, which
// follow the array's command in the list (its hooks run for every element).
// Struct elements are transferred in place in the array; a null class element
// gets a new constructed object (stored by the reads and the remap).

#include <cstring>

#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/SchemaNames.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "script/runtime/serialization/internal/ScriptFieldCallbacks.h"

namespace engine {

namespace {

bool holdsStructs(const ScriptFieldParams* params) { return params->declaredTypeCode == kScriptTypeValueType; }

int32_t elementSize(const ScriptFieldParams* params) {
    return holdsStructs(params) ? getScriptClassArrayElementSize(params->declaredClass) : int32_t(sizeof(void*));
}

// Element i of the array as the location its commands run against; null
// class elements get a new object, stored into the array when `store` is set.
ScriptValueLocation elementLocation(const ScriptFieldParams* params, ScriptArray* array, int32_t index, bool store) {
    ScriptValueLocation location;
    location.scriptClass = params->declaredClass;
    const int32_t size = elementSize(params);
    if (holdsStructs(params)) {
        location.isObject = false;
        location.base = array;
        location.offset = int32_t(static_cast<uint8_t*>(getScriptArrayElementAddress(array, index, size)) -
                                  reinterpret_cast<uint8_t*>(array));
        return location;
    }
    ScriptObject* element = getScriptArrayRef(array, index);
    if (element == nullptr) {
        element = newScriptObject(params->declaredClass);
        if (element != nullptr) {
            runDefaultConstructor(element);
            if (store) scriptArraySetRef(array, index, element);
        }
    }
    location.isObject = true;
    location.base = element;
    return location;
}

void runElements(const ScriptFieldParams* params, const ScriptCommandCursor& children, void* archive,
                 ScriptArray* array, int32_t count, bool store, ScriptTransferMode mode) {
    for (int32_t i = 0; i < count; ++i) {
        const ScriptValueLocation location = elementLocation(params, array, i, store);
        if (location.base == nullptr) continue;
        ScriptCommandCursor cursor = children;
        runScriptTransferCommands(cursor, archive, location, mode);
    }
}

// A struct whose stored fields are all 4- or 8-byte values back to back over
// its whole size, moved by the runner itself: its stored elements are its
// memory, so a native read or a write moves the array's bytes in one go.
bool elementsAreTheirBytes(const ScriptFieldParams* params, const ScriptCommandCursor& children, uint8_t kind) {
    const int32_t childCount = int32_t(children.end - children.first);
    if (!holdsStructs(params) || childCount == 0) return false;
    const ScriptFieldParams& first = children.first->params;
    if ((first.inlineTransfer & kInlineKindMask) != kind || first.inlineRun < childCount) return false;
    const int32_t valueSize = (first.inlineTransfer & kInlineEightBytes) ? 8 : 4;
    return first.fieldOffset == int32_t(kScriptObjectHeaderSize) && valueSize * childCount == elementSize(params);
}

void writeStructArray(const ScriptFieldParams* params, ScriptTransferFrame* frame, ScriptArrayValue* value) {
    const ScriptCommandCursor children = takeScriptChildCommands(params, frame);
    auto& writer = *static_cast<ArchiveWriter*>(frame->archive);
    const int32_t count = value->array != nullptr && value->count > 0 ? value->count : 0;
    writer.writeValue(uint32_t(count));
    if (count > 0 && elementsAreTheirBytes(params, children, kInlineWrite)) {
        writer.writeBytes(uint32_t(count) * uint32_t(elementSize(params)),
                          getScriptArrayElementAddress(value->array, 0, elementSize(params)));
        return;
    }
    runElements(params, children, frame->archive, value->array, count, false, kScriptModeWrite);
}

// A count the bytes left cannot hold (at least one byte per element) leaves
// the field as it was.
template <bool Swapped>
void readStructArray(const ScriptFieldParams* params, ScriptTransferFrame* frame, ScriptArrayValue* value) {
    const ScriptCommandCursor children = takeScriptChildCommands(params, frame);
    auto& reader = *static_cast<ArchiveReader*>(frame->archive);
    const uint32_t count = readScriptFieldCount<Swapped>(reader);
    if (!acceptScriptFieldCount(reader, count, 1, params)) return;
    resizeScriptArrayValue(value, params, count, elementSize(params));
    if (value->array == nullptr) return;
    if (!Swapped && count > 0 && elementsAreTheirBytes(params, children, kInlineRead)) {
        reader.readRaw(getScriptArrayElementAddress(value->array, 0, elementSize(params)),
                       count * uint32_t(elementSize(params)));
        return;
    }
    runElements(params, children, frame->archive, value->array, int32_t(count), true,
                Swapped ? kScriptModeReadSwapped : kScriptModeRead);
}

// As for the other arrays, an absent stored field empties the array; an
// element of another stored type keeps its state.
void convertStructArray(const ScriptFieldParams* params, ScriptTransferFrame* frame, ScriptArrayValue* value) {
    const ScriptCommandCursor children = takeScriptChildCommands(params, frame);
    auto& reader = *static_cast<ConvertingReader*>(frame->archive);
    uint32_t count = 0;
    const bool present = convertBeginContainer(reader, params->fieldName, kSchemaVectorType, &count);
    resizeScriptArrayValue(value, params, present ? count : 0, elementSize(params));
    if (present) {
        for (int32_t i = 0; value->array != nullptr && i < int32_t(count); ++i) {
            const ScriptValueLocation location = elementLocation(params, value->array, i, true);
            const int32_t result = reader.beginField(kSchemaElementName, params->elementTypeName, nullptr, true);
            if (result == kFieldAbsent) continue;
            if (result != kFieldOtherType && location.base != nullptr) {
                ScriptCommandCursor cursor = children;
                runScriptTransferCommands(cursor, frame->archive, location);
            }
            reader.endField();
        }
        convertEndContainer(reader);
    }
}

// One element describes them all: a temporary one, made without running
// script code.
void describeStructArray(const ScriptFieldParams* params, ScriptTransferFrame* frame, ScriptArrayValue*) {
    const ScriptCommandCursor children = takeScriptChildCommands(params, frame);
    auto& builder = *static_cast<SchemaTreeBuilder*>(frame->archive);
    schemaBeginContainer(builder, params->fieldName, kSchemaVectorType,
                         scriptFieldAddress(frame->location, params->fieldOffset), params->metaFlags);
    builder.beginNode(kSchemaElementName, params->elementTypeName, nullptr, 0);
    ScriptValueLocation location;
    location.scriptClass = params->declaredClass;
    if (holdsStructs(params)) {
        ScriptArray* one = newScriptArray(params->declaredClass, elementSize(params), 1);
        location.isObject = false;
        location.base = one;
        location.offset = int32_t(kScriptArrayDataOffset);
    } else {
        location.base = newScriptObject(params->declaredClass);
    }
    if (location.base != nullptr) {
        ScriptCommandCursor cursor = children;
        runScriptTransferCommands(cursor, frame->archive, location);
    }
    builder.endNode();
    schemaEndContainer(builder);
}

void remapStructArray(const ScriptFieldParams* params, ScriptTransferFrame* frame, ScriptArrayValue* value) {
    const ScriptCommandCursor children = takeScriptChildCommands(params, frame);
    auto& remapper = *static_cast<ReferenceRemapper*>(frame->archive);
    const int32_t count = value->array != nullptr && value->count > 0 ? value->count : 0;
    if (params->metaFlags) remapper.pushFlags(params->metaFlags);
    runElements(params, children, frame->archive, value->array, count, true, kScriptModeRemap);
    if (params->metaFlags) remapper.popFlags();
}

}  // namespace

ScriptElementTransfer scriptStructArrayTransfer(ScriptTransferMode mode) {
    return transferOfKind<ScriptElementTransfer>(mode, &readStructArray<false>, &readStructArray<true>,
                                                 &writeStructArray, &convertStructArray, &describeStructArray,
                                                 &remapStructArray);
}

}  // namespace engine
