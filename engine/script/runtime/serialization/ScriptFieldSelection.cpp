// The choice of a field's (or an array element's) transfer per archive kind:
// primitives by their type code, enumerations as their underlying integer.
// A 64-bit enumeration is refused with a report and left out.

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/serialization/internal/ScriptFieldCallbacks.h"

namespace engine {

// Picks the function that moves one script field, or the elements of one array, for a given
// transfer mode. Both public selectors walk the same chain: primitives, value classes, record
// classes, styles, and last either an engine object reference or an enumeration. The first
// non-null answer wins, and a null result means that no transfer fits. The primitive selectors
// also record flags in params that belong with the returned callback, and mayHoldReferences tells
// the caller whether the chosen transfer can meet object references.
ScriptTransferCallback selectPrimitiveFieldTransfer(ScriptTransferMode mode, int32_t typeCode,
                                                    ScriptFieldParams* params);
ScriptElementTransfer selectPrimitiveElementTransfer(ScriptTransferMode mode, int32_t typeCode,
                                                     ScriptFieldParams* params);

namespace {

// Answers false when the class cache or its engine object entry is absent, so a class-typed field
// then gets no transfer instead of being taken for a reference.
bool derivesFromEngineObject(ScriptClass* scriptClass) {
    ScriptClassCache* cache = getScriptClassCache();
    ScriptClass* base = cache != nullptr ? cache->classAt(kScriptCacheEngineObjectClass) : nullptr;
    return base != nullptr && isScriptSubclassOf(scriptClass, base);
}

// The underlying type code of an enumeration, or 0 when refused (reported).
int32_t enumTypeCode(ScriptClass* enumClass, const ScriptFieldParams* params) {
    // Only enumerations are held to this limit: the primitive selectors accept both 64-bit integer
    // codes, so a plain 64-bit field is stored. A code outside the Bool to Double range takes the
    // same refusal path.
    const int32_t code = getScriptTypeKind(getScriptEnumBaseType(enumClass));
    if (code != kScriptTypeInt64 && code != kScriptTypeUInt64 && code >= kScriptTypeBool &&
        code <= kScriptTypeDouble) {
        return code;
    }
    const EngineString description = formatScriptFieldDescription(params->field);
    const StdString text = formatString("%s is not stored: enumerations of 64-bit integers cannot be serialized",
                                        description.c_str());
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
    return 0;
}

}  // namespace

ScriptTransferCallback selectScriptFieldTransfer(ScriptTransferMode mode, int32_t typeCode, ScriptClass* fieldClass,
                                                 ScriptFieldParams* params, bool* mayHoldReferences) {
    *mayHoldReferences = false;
    // Strings are matched here too. For an archive kind with nothing to move, the primitive
    // selector returns a do-nothing callback instead of null, which ends the search before the
    // class checks.
    if (ScriptTransferCallback callback = selectPrimitiveFieldTransfer(mode, typeCode, params)) return callback;
    if (fieldClass == nullptr) return nullptr;
    if (ScriptTransferCallback callback = selectValueClassFieldTransfer(mode, fieldClass)) return callback;
    if (ScriptTransferCallback callback = selectRecordClassFieldTransfer(mode, fieldClass)) return callback;
    if (ScriptTransferCallback callback = selectStyleFieldTransfer(mode, fieldClass)) {
        *mayHoldReferences = true;
        return callback;
    }
    if (!isScriptEnumClass(fieldClass)) {
        if (typeCode != kScriptTypeClass || !derivesFromEngineObject(fieldClass)) return nullptr;
        *mayHoldReferences = true;
        return selectReferenceFieldTransfer(mode);
    }
    // The underlying code goes back through the primitive selector, so an enumeration over
    // kScriptTypeUInt8 is written as one byte plus padding, just like a plain field of that type.
    const int32_t code = enumTypeCode(fieldClass, params);
    return code != 0 ? selectPrimitiveFieldTransfer(mode, code, params) : nullptr;
}

ScriptElementTransfer selectScriptElementTransfer(ScriptTransferMode mode, int32_t elementTypeCode,
                                                  ScriptClass* elementClass, ScriptFieldParams* params,
                                                  bool* mayHoldReferences) {
    *mayHoldReferences = false;
    if (ScriptElementTransfer transfer = selectPrimitiveElementTransfer(mode, elementTypeCode, params)) {
        return transfer;
    }
    // The primitive element selector has no string case, unlike its field counterpart, so string
    // elements are caught here, before the class checks.
    if (elementTypeCode == kScriptTypeString) return selectStringElementTransfer(mode);
    if (elementClass == nullptr) return nullptr;
    if (ScriptElementTransfer transfer = selectValueClassElementTransfer(mode, elementClass)) return transfer;
    if (ScriptElementTransfer transfer = selectRecordClassElementTransfer(mode, elementClass)) return transfer;
    if (ScriptElementTransfer transfer = selectStyleElementTransfer(mode, elementClass)) {
        *mayHoldReferences = true;
        return transfer;
    }
    if (!isScriptEnumClass(elementClass)) {
        if (elementTypeCode != kScriptTypeClass || !derivesFromEngineObject(elementClass)) return nullptr;
        *mayHoldReferences = true;
        return selectReferenceElementTransfer(mode);
    }
    // A refused enumeration yields 0 and therefore null. Otherwise params receives the same flags
    // as for an array of the underlying integer.
    const int32_t code = enumTypeCode(elementClass, params);
    return code != 0 ? selectPrimitiveElementTransfer(mode, code, params) : nullptr;
}

}  // namespace engine
