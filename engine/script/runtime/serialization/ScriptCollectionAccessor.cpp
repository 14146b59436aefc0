// The array behind an array or list field, and the collection runners that
// hand it to the element transfers: the read kinds write a changed array back
// (so a null list field holds a list after a read), the remap gives a null
// field an empty array and writes back only when its remapper does, the
// write and the schema write nothing back.

#include <cstring>

#include "objects/serialize/ReferenceRemapper.h"
#include "script/runtime/serialization/internal/ScriptFieldCallbacks.h"

namespace engine {

// Finds the field inside its holder and, for a list field, the list object behind it. A null
// holder leaves fieldAddress null; read then returns a default value and writeBack does nothing,
// so the runners need no test of their own.
ScriptCollectionAccessor ScriptCollectionAccessor::bind(const ScriptFieldParams* params,
                                                        const ScriptValueLocation& holder, bool makeList) {
    ScriptCollectionAccessor accessor;
    if (holder.base == nullptr) return accessor;
    accessor.fieldAddress = scriptFieldAddress(holder, params->fieldOffset);
    // A nonzero items offset is what marks a list. addCollectionCommand sets it for lists alone,
    // so a plain array skips the list steps.
    accessor.isList = params->listItemsOffset != 0;
    if (!accessor.isList) return accessor;
    accessor.itemsOffset = params->listItemsOffset;
    accessor.countOffset = params->listSizeOffset;
    std::memcpy(&accessor.list, accessor.fieldAddress, sizeof accessor.list);
    // The new list is held by the accessor only. The field itself is set in writeBack, so a
    // transfer that writes nothing back leaves the field null.
    if (accessor.list == nullptr && makeList) {
        accessor.list = newScriptObject(params->fieldClass);
        if (accessor.list != nullptr) runDefaultConstructor(accessor.list);
    }
    return accessor;
}

ScriptArrayValue ScriptCollectionAccessor::read() const {
    ScriptArrayValue value;
    if (fieldAddress == nullptr) return value;
    if (!isList) {
        std::memcpy(&value.array, fieldAddress, sizeof value.array);
        // A count of -1 stands for a null array and 0 for an empty one; writeBack and the remap
        // test the sign.
        value.count = value.array != nullptr ? getScriptArrayLengthDirect(value.array) : -1;
        return value;
    }
    if (list == nullptr) return value;
    const auto* listBytes = reinterpret_cast<const uint8_t*>(list);
    std::memcpy(&value.array, listBytes + itemsOffset, sizeof value.array);
    int32_t count = 0;
    std::memcpy(&count, listBytes + countOffset, sizeof count);
    // The used size comes from the list's own counter, not from the array's length: a list with
    // room for 8 that uses 3 gives 3.
    value.count = value.array != nullptr ? count : -1;
    return value;
}

// Stores the array, and for a list its size too. A negative count means no array, so a null never
// overwrites what the field holds.
void ScriptCollectionAccessor::writeBack(const ScriptArrayValue& value) const {
    if (fieldAddress == nullptr || value.count < 0) return;
    if (!isList) {
        scriptStoreRef(fieldAddress, reinterpret_cast<ScriptObject*>(value.array));
        return;
    }
    if (list == nullptr) return;
    auto* listBytes = reinterpret_cast<uint8_t*>(list);
    scriptStoreRef(listBytes + itemsOffset, reinterpret_cast<ScriptObject*>(value.array));
    std::memcpy(listBytes + countOffset, &value.count, sizeof value.count);
    // The list goes into the field last, when its array and size are already set. For a list made
    // in bind this is the step that attaches it to the holder.
    scriptStoreRef(fieldAddress, list);
}

namespace {

void runCollectionRead(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    const ScriptCollectionAccessor accessor = ScriptCollectionAccessor::bind(params, frame->location, true);
    ScriptArrayValue value = accessor.read();
    const ScriptArrayValue before = value;
    params->elementTransfer(params, frame, &value);
    // Elements filled in place need no store; a new array or a changed count, say from 3 to 5,
    // does.
    if (value.array != before.array || value.count != before.count) accessor.writeBack(value);
}

void runCollectionWrite(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    ScriptArrayValue value = ScriptCollectionAccessor::bind(params, frame->location, false).read();
    params->elementTransfer(params, frame, &value);
}

void runCollectionRemap(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    const ScriptCollectionAccessor accessor = ScriptCollectionAccessor::bind(params, frame->location, true);
    ScriptArrayValue value = accessor.read();
    if (value.count < 0) {
        // For a collection, declaredClass is the element class, so this makes an empty array of
        // the right element type. If that fails, the count stays -1 and writeBack ignores it.
        value.array = newScriptArray(params->declaredClass, getScriptClassArrayElementSize(params->declaredClass), 0);
        value.count = value.array != nullptr ? 0 : -1;
    }
    params->elementTransfer(params, frame, &value);
    if (static_cast<ReferenceRemapper*>(frame->archive)->writeBack) accessor.writeBack(value);
}

}  // namespace

ScriptTransferCallback scriptCollectionRunner(ScriptTransferMode mode) {
    switch (scriptTransferKind(mode)) {
        case kScriptModeRead:
        case kScriptModeReadSwapped:
        case kScriptModeConverting: return &runCollectionRead;
        case kScriptModeRemapKind: return &runCollectionRemap;
        default: return &runCollectionWrite;
    }
}

}  // namespace engine
