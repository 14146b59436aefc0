#pragma once
// The serialization folder's own seams: the selectors that pick a field's or
// an array element's transfer per archive kind, the collection runners of
// array and list fields, and the nested-struct and hook commands.

#include "core/containers/EngineString.h"
#include "script/runtime/serialization/ScriptTransferCommands.h"
#include "script/runtime/serialization/ScriptValueRecords.h"

namespace engine {

class ArchiveReader;
class ScriptClassCache;

// A stored count of elements of `elementSize` bytes must fit in the bytes
// left: otherwise one report naming the field and its class, the stream
// failed (later fields read zeros, as after a short stream) and false; the
// caller leaves the field as it was.
bool acceptScriptFieldCount(ArchiveReader& reader, uint32_t count, uint32_t elementSize,
                            const ScriptFieldParams* params);

// A stored count, reversed in a byte-swapped read.
template <bool Swapped>
uint32_t readScriptFieldCount(ArchiveReader& reader);

// Gives the value a new array of the element class when the count differs
// (a null field has -1, so it always gets one).
void resizeScriptArrayValue(ScriptArrayValue* value, const ScriptFieldParams* params, uint32_t count,
                            int32_t elementSize);

// The callback of the kind of `mode` among the six (the remap's for the rest).
template <typename Callback>
Callback transferOfKind(ScriptTransferMode mode, Callback read, Callback readSwapped, Callback write,
                        Callback converting, Callback schema, Callback remap) {
    switch (scriptTransferKind(mode)) {
        case kScriptModeRead:
            return read;
        case kScriptModeReadSwapped:
            return readSwapped;
        case kScriptModeWrite:
            return write;
        case kScriptModeConverting:
            return converting;
        case kScriptModeSchema:
            return schema;
        default:
            return remap;
    }
}

// The transfer of a single field of `typeCode` and class `fieldClass`, or
// null; adds the boolean and character meta flags to `params`. Enumerations
// take their underlying integer's transfer; a 64-bit one is reported and null.
ScriptTransferCallback selectScriptFieldTransfer(ScriptTransferMode mode, int32_t typeCode, ScriptClass* fieldClass,
                                                 ScriptFieldParams* params, bool* mayHoldReferences);
// The transfer of the elements of an array or list field, or null.
ScriptElementTransfer selectScriptElementTransfer(ScriptTransferMode mode, int32_t elementTypeCode,
                                                  ScriptClass* elementClass, ScriptFieldParams* params,
                                                  bool* mayHoldReferences);
// The array behind an array or list field. For an array field the holding
// field is the field itself; for a list field it is the list's items array
// (the list class's second field), and the count is the list's count word.
struct ScriptCollectionAccessor {
    uint8_t* fieldAddress = nullptr;  // the array or list field in its holder
    ScriptObject* list = nullptr;     // lists: the list object
    bool isList = false;
    int32_t itemsOffset = 0;
    int32_t countOffset = 0;

    // The field at `holder`; a null list field gets a new constructed list
    // when `makeList` is set, stored into the field only by writeBack.
    static ScriptCollectionAccessor bind(const ScriptFieldParams* params, const ScriptValueLocation& holder,
                                         bool makeList);
    // {null, -1} when there is no array (or no list).
    ScriptArrayValue read() const;
    // The array into the holding field; for a list also the count, and the
    // list into its field.
    void writeBack(const ScriptArrayValue& value) const;
};

// The command of an array or list field of `mode`: it binds the field's
// accessor and calls the element transfer with the array it reads.
ScriptTransferCallback scriptCollectionRunner(ScriptTransferMode mode);

// The engine value structs (vectors, quaternions, rectangles, colours,
// packed colours, bit masks, matrices, bounds): null for another class.
ScriptTransferCallback selectValueClassFieldTransfer(ScriptTransferMode mode, ScriptClass* fieldClass);
ScriptElementTransfer selectValueClassElementTransfer(ScriptTransferMode mode, ScriptClass* elementClass);
// The wrappers of native records (keyframe curves, gradients, four-integer
// records): null for another class.
ScriptTransferCallback selectRecordClassFieldTransfer(ScriptTransferMode mode, ScriptClass* fieldClass);
ScriptElementTransfer selectRecordClassElementTransfer(ScriptTransferMode mode, ScriptClass* elementClass);
// The style class (named by the script type provider; none without one):
// null for another class.
ScriptClass* scriptStyleClass();
ScriptTransferCallback selectStyleFieldTransfer(ScriptTransferMode mode, ScriptClass* fieldClass);
ScriptElementTransfer selectStyleElementTransfer(ScriptTransferMode mode, ScriptClass* elementClass);
// Arrays and lists of strings.
ScriptElementTransfer selectStringElementTransfer(ScriptTransferMode mode);
// Fields and elements holding wrappers of engine objects.
ScriptTransferCallback selectReferenceFieldTransfer(ScriptTransferMode mode);
ScriptElementTransfer selectReferenceElementTransfer(ScriptTransferMode mode);

// The type name a reference to an object of `referencedClass` is described
// with: "ORef<$" + the class name + ">" (any length), or for no class the
// default name a converting read looks a single reference up by.
constexpr const char* kScriptDefaultReferenceTypeName = "ORef<$ReflectedObject>";
StdString formatReferenceTypeName(ScriptClass* referencedClass);


// The element transfer of arrays and lists of nested structs of `mode`: the
// element class's commands follow the array's command (its childCount).
ScriptElementTransfer scriptStructArrayTransfer(ScriptTransferMode mode);

// The commands after the running command that belong to it, taken off the
// running cursor.
ScriptCommandCursor takeScriptChildCommands(const ScriptFieldParams* params, ScriptTransferFrame* frame);

// The head callback of a nested struct or class field of `mode`.
ScriptTransferCallback scriptNestedHeadCallback(ScriptTransferMode mode);
// The hook callback of `mode`.
ScriptTransferCallback scriptHookCallback(ScriptTransferMode mode);

}  // namespace engine
