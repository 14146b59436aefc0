#pragma once
// The serialization folder's own seams: the selectors that pick a field's or
// an array element's transfer per archive kind, the collection runners of
// array and list fields, and the nested-struct and hook commands.

#include "script/runtime/serialization/ScriptTransferCommands.h"

namespace engine {

class ArchiveReader;
class ScriptClassCache;

// A stored count of elements of `elementSize` bytes must fit in the bytes
// left: otherwise one report naming the field and its class, the stream
// failed (later fields read zeros, as after a short stream) and false; the
// caller leaves the field as it was.
bool acceptScriptFieldCount(ArchiveReader& reader, uint32_t count, uint32_t elementSize,
                            const ScriptFieldParams* params);

// The transfer of a single field of `typeCode` and class `fieldClass`, or
// null; adds the boolean and character meta flags to `params`. Enumerations
// take their underlying integer's transfer; a 64-bit one is reported and null.
ScriptTransferCallback selectScriptFieldTransfer(ScriptTransferMode mode, int32_t typeCode, ScriptClass* fieldClass,
                                                 ScriptFieldParams* params, bool* mayHoldReferences);
// The transfer of the elements of an array or list field, or null.
ScriptElementTransfer selectScriptElementTransfer(ScriptTransferMode mode, int32_t elementTypeCode,
                                                  ScriptClass* elementClass, ScriptFieldParams* params,
                                                  bool* mayHoldReferences);
// The command of an array or list field of `mode`: it resolves the field's
// array (or list items and size) and calls the element transfer.
ScriptTransferCallback scriptCollectionRunner(ScriptTransferMode mode);

// The head callback of a nested struct or class field of `mode`.
ScriptTransferCallback scriptNestedHeadCallback(ScriptTransferMode mode);
// The hook callback of `mode`.
ScriptTransferCallback scriptHookCallback(ScriptTransferMode mode);

}  // namespace engine
