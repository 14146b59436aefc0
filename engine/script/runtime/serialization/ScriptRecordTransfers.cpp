// Script fields whose class wraps a native engine record (keyframe curves,
// gradients, four-integer records), single and in arrays or lists, and arrays
// and lists of strings. A wrapper's first field holds its record, which its
// constructor makes through the internal calls below. Stored forms are the
// engine's own transfers of the records. A write of a null field writes a
// default record and stores nothing; reads give a null field (or element) a
// new constructed object and copy the stored record into it.

#include <cstring>
#include <new>

#include "core/memory/Memory.h"
#include "math/Gradient.h"
#include "math/KeyframeCurve.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/CurveTransfers.h"
#include "objects/serialize/SchemaNames.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "core/services/ServiceSlots.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "script/runtime/serialization/ScriptValueRecords.h"
#include "script/runtime/serialization/ScriptFieldSerialization.h"
#include "script/runtime/serialization/internal/ScriptFieldCallbacks.h"

namespace engine {

namespace {

// ---- The records and their wrappers ----

// The smallest streamed size of one record, for the count check of arrays.
template <typename R>
constexpr uint32_t kMinimumStoredSize = 0;
// Together these sizes let readRecordElements turn down a count before it makes room for the
// records: 1000 curves need at least 1000 * 16 = 16000 bytes. A record type without a
// specialization of its own would pass 0 to that check.
template <>
constexpr uint32_t kMinimumStoredSize<KeyframeCurve> = 16;  // key count and three words
template <>
constexpr uint32_t kMinimumStoredSize<Gradient> = 72;
// Four integers of 4 bytes each, with nothing else stored.
template <>
constexpr uint32_t kMinimumStoredSize<ScriptInt4Record> = 16;
// The value is declared beside the record type, so a change to the stored form of styles has to be
// made there as well.
template <>
constexpr uint32_t kMinimumStoredSize<StyleRecord> = kStyleRecordMinimumStoredSize;

// The style class's method that hears of a record copied in.
constexpr const char* kStyleLoadedMethod = "OnStyleLoaded";

// After a read copied a record into the object: the style class's
// notification (an exception it throws is logged by the call); nothing for
// the other records.
template <typename R>
void notifyRecordRead(ScriptObject* object) {
    // The test is made at compile time, so the other records' instantiations contain no lookup and
    // no call.
    if constexpr (std::is_same_v<R, StyleRecord>) {
        // Null arrives here when fieldObjectStored could not make an object, or from an array
        // element that stayed null.
        if (object == nullptr) return;
        const ScriptMethodRef method =
            findScriptMethod(getScriptObjectClass(object), kStyleLoadedMethod, -1, kScriptMethodInstanceOnly);
        // A class without the method is simply not told; the record has been copied in by then
        // either way.
        if (method.empty()) return;
        ScriptCall call(method);
        call.setTarget(object);
        ScriptObject* exception = nullptr;
        call.invoke(&exception);
    } else {
        (void)object;
    }
}

// Makes a default record in engine memory. The label must be the one deleteRecord frees with, and
// each record made here has to end in deleteRecord of the same R.
template <typename R>
R* newRecord() {
    return new (memAllocateSimple(sizeof(R), kMemSmallArray, alignof(R), ENGINE_MEM_SITE)) R();
}

template <typename R>
void deleteRecord(R* record) {
    // Null is accepted, so a wrapper whose slot holds no record can be destroyed like the others.
    if (record == nullptr) return;
    // The record was built by placement new in allocated memory, so its destructor has to be
    // called by hand. It must run before memFree, which only gives the memory back; without it
    // anything the record itself owns would leak.
    record->~R();
    memFree(record, kMemSmallArray);
}

// The form of newRecord that scripts call: the untyped pointer gives the thunks of all record
// types one signature. The pointer returned is the value that belongs in the wrapper's first
// field.
template <typename R>
void* createRecordThunk() {
    return newRecord<R>();
}

// The cast restores the type that createRecordThunk dropped, so the pointer must come from the
// create call of the same R; another type would run the wrong destructor.
template <typename R>
void destroyRecordThunk(void* record) {
    deleteRecord(static_cast<R*>(record));
}

// The address right after the object header, which is where the wrapper's first field lies. A
// field declared ahead of it in the script class would make every access below read that field as
// a record pointer.
uint8_t* recordSlot(ScriptObject* wrapper) { return reinterpret_cast<uint8_t*>(wrapper) + kScriptObjectHeaderSize; }

// Gives null both for a null wrapper and for a wrapper whose slot is still empty, so callers need
// one test for the two cases. The wrapper keeps ownership; the pointer is only borrowed.
template <typename R>
R* recordOf(ScriptObject* wrapper) {
    if (wrapper == nullptr) return nullptr;
    R* record;
    // The slot is plain bytes to C++, so the pointer is copied out rather than read through a
    // cast, which would break the aliasing rules.
    std::memcpy(&record, recordSlot(wrapper), sizeof record);
    return record;
}

// A constructed object of the wrapper class; a wrapper made without its
// constructor gets its record here.
template <typename R>
ScriptObject* newWrapper(ScriptClass* wrapperClass) {
    ScriptObject* wrapper = newScriptObject(wrapperClass);
    if (wrapper == nullptr) return nullptr;
    // The constructor has to run before the slot is looked at. Filling the slot first would let
    // the constructor overwrite the pointer and lose that record.
    runDefaultConstructor(wrapper);
    if (recordOf<R>(wrapper) == nullptr) {
        R* record = newRecord<R>();
        std::memcpy(recordSlot(wrapper), &record, sizeof record);
    }
    return wrapper;
}

// Assigns into the record the wrapper already has, so its slot and any pointer to the record stay
// valid. With no wrapper or no record it does nothing, which lets callers pass on a failed
// allocation untested.
template <typename R>
void copyInto(ScriptObject* wrapper, const R& value) {
    if (R* record = recordOf<R>(wrapper)) *record = value;
}

// Copies the reference out of raw object memory; the address is a byte offset into an object or
// struct, not a typed pointer.
ScriptObject* loadObject(const uint8_t* address) {
    ScriptObject* object;
    std::memcpy(&object, address, sizeof object);
    return object;
}

// The field's object, or a new one stored into the field.
template <typename R>
ScriptObject* fieldObjectStored(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    uint8_t* address = scriptFieldAddress(frame->location, params->fieldOffset);
    ScriptObject* object = loadObject(address);
    // An object that exists but has no record is replaced as well, not repaired, so other holders
    // of the old object do not see the value read.
    if (object == nullptr || recordOf<R>(object) == nullptr) {
        object = newWrapper<R>(params->fieldClass);
        // The store goes through the runtime's own call and not memcpy as the load does, since it
        // changes a reference inside script memory. If no object could be made, the field is left
        // alone and null is returned.
        if (object != nullptr) scriptStoreRef(address, object);
    }
    return object;
}

// The type name a converting read hands to beginField, to be compared with the stored one. The
// last branch takes whatever is not named above it, so a new record type needs its own branch or
// it would pass as the four-integer record.
template <typename R>
const char* recordTypeName() {
    if constexpr (std::is_same_v<R, KeyframeCurve>) {
        return kKeyframeCurveTypeName;
    } else if constexpr (std::is_same_v<R, Gradient>) {
        return kGradientTypeName;
    } else if constexpr (std::is_same_v<R, StyleRecord>) {
        return StyleRecord::kTypeName;
    } else {
        return ScriptInt4Record::kTypeName;
    }
}

// The record by name; true when the stored field was found.
template <typename R>
bool convertRecord(ConvertingReader& reader, const char* name, R& record) {
    const int32_t result = reader.beginField(name, recordTypeName<R>(), nullptr, false);
    if (result == kFieldAbsent) return false;
    if constexpr (std::is_same_v<R, ScriptInt4Record> || std::is_same_v<R, StyleRecord>) {
        // A field stored under another type is not read into the record, which keeps the values
        // the caller passed in, but it was begun and so must still be ended below.
        if (result != kFieldOtherType) {
            ConvertingReadKind kind{reader};
            record.transferFields(kind);
        }
        reader.endField();
    } else {
        // For curves and gradients the begin above only answers whether the field is there. It is
        // closed again because convertField takes the name and opens the field itself.
        reader.endField();
        convertField(reader, name, record);
    }
    // True also for a field of another type: convertRecordField then goes on to copy the record,
    // while false makes it leave the field untouched.
    return true;
}

// ---- Single fields ----

template <typename R>
void writeRecordField(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    // The archive pointer is untyped. The cast holds because this callback is only handed out in
    // the writer's place by recordFieldTransfer; the same goes for the casts in the other
    // callbacks.
    auto& writer = *static_cast<ArchiveWriter*>(frame->archive);
    const R* record = recordOf<R>(loadObject(scriptFieldAddress(frame->location, params->fieldOffset)));
    if (record != nullptr) {
        writeField(writer, *record);
    } else {
        // The stream has no mark for null, and the read takes a whole record in any case. Leaving
        // the record out would shift everything stored after it.
        const R fallback;
        writeField(writer, fallback);
    }
}

template <typename R, bool Swapped>
void readRecordField(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    R value;
    // The record is read before the object is looked up, so the archive moves past it even when no
    // object can be made.
    readField<Swapped>(*static_cast<ArchiveReader*>(frame->archive), value);
    ScriptObject* object = fieldObjectStored<R>(params, frame);
    copyInto(object, value);
    // Comes last, so the style's method finds the new values in its object.
    notifyRecordRead<R>(object);
}

// An absent stored field leaves the field as it was, also when null.
template <typename R>
void convertRecordField(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    R value;
    // The test stands ahead of fieldObjectStored, because that call would already fill a null
    // field.
    if (!convertRecord(*static_cast<ConvertingReader*>(frame->archive), params->fieldName, value)) return;
    ScriptObject* object = fieldObjectStored<R>(params, frame);
    copyInto(object, value);
    notifyRecordRead<R>(object);
}

// The layout is taken from a default record, so the field itself is not loaded and may be null.
template <typename R>
void describeRecordField(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    const R value;
    schemaField(*static_cast<SchemaTreeBuilder*>(frame->archive), params->fieldName, value, params->metaFlags);
}

// A style record's references go through the remapper (the field's flags
// pushed around them) and the record is copied back. The other records hold
// none, so a remap list (references only) never holds them; in a full remap
// list the record is kept and a null field gets an object.
template <typename R>
void remapRecordField(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    // Done for every record type. For all but styles, putting an object into a null field is the
    // whole effect of this callback.
    ScriptObject* object = fieldObjectStored<R>(params, frame);
    if constexpr (std::is_same_v<R, StyleRecord>) {
        R* record = recordOf<R>(object);
        if (record == nullptr) return;
        R copy = *record;
        remapField(*static_cast<ReferenceRemapper*>(frame->archive), copy, params->metaFlags);
        *record = copy;
    }
}

// Callbacks go in the order plain read, byte-swapped read, write, convert, describe, remap. Read
// and write share one signature, so a swapped pair would still compile.
template <typename R>
ScriptTransferCallback recordFieldTransfer(ScriptTransferMode mode) {
    return transferOfKind<ScriptTransferCallback>(mode, &readRecordField<R, false>, &readRecordField<R, true>,
                                                  &writeRecordField<R>, &convertRecordField<R>, &describeRecordField<R>,
                                                  &remapRecordField<R>);
}

// ---- Arrays and lists ----

template <typename R>
using RecordList = DynamicArray<R>;

// Copies the elements' records into a list with the same indices. A null element, or one without a
// record, is skipped and its entry stays as resize made it. A null array or a count below one
// gives an empty list.
template <typename R>
void gatherRecords(const ScriptArrayValue* value, RecordList<R>* records) {
    const int32_t count = value->array != nullptr && value->count > 0 ? value->count : 0;
    records->resize(uint32_t(count));
    for (int32_t i = 0; i < count; ++i) {
        if (const R* record = recordOf<R>(getScriptArrayRef(value->array, i))) (*records)[uint32_t(i)] = *record;
    }
}

// The array replaced when the count differs; null elements get new objects.
template <typename R>
void storeRecords(ScriptArrayValue* value, const ScriptFieldParams* params, const RecordList<R>& records) {
    const int32_t count = records.size();
    // Elements are references, hence the pointer size. The resize comes first because it can put
    // another array into value, and the loop has to fill that one.
    resizeScriptArrayValue(value, params, uint32_t(count), int32_t(sizeof(void*)));
    if (value->array == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
        // An element that already has its record is kept and written in place, so others that hold
        // the object see the new values too.
        ScriptObject* element = getScriptArrayRef(value->array, i);
        if (element == nullptr || recordOf<R>(element) == nullptr) {
            element = newWrapper<R>(params->declaredClass);
            // One failed allocation leaves that element null and the rest are still filled.
            if (element == nullptr) continue;
            scriptArraySetRef(value->array, i, element);
        }
        copyInto(element, records[uint32_t(i)]);
    }
}

// Runs in a pass of its own after storeRecords, so a style's method that looks at the array finds
// all of it filled. The array and its count are looked at again on every round, since script code
// runs in between.
template <typename R>
void notifyRecordsRead(const ScriptArrayValue* value) {
    if constexpr (std::is_same_v<R, StyleRecord>) {
        for (int32_t i = 0; value->array != nullptr && i < value->count; ++i) {
            notifyRecordRead<R>(getScriptArrayRef(value->array, i));
        }
    } else {
        (void)value;
    }
}

template <typename R>
void writeRecordElements(const ScriptFieldParams*, ScriptTransferFrame* frame, ScriptArrayValue* value) {
    auto& writer = *static_cast<ArchiveWriter*>(frame->archive);
    const int32_t count = value->array != nullptr && value->count > 0 ? value->count : 0;
    // The count goes first, then the records in index order. A null array is stored as a count of
    // 0, the same as an empty one.
    writer.writeValue(uint32_t(count));
    const R fallback;
    for (int32_t i = 0; i < count; ++i) {
        const R* record = recordOf<R>(getScriptArrayRef(value->array, i));
        writeField(writer, record != nullptr ? *record : fallback);
    }
}

template <typename R, bool Swapped>
void readRecordElements(const ScriptFieldParams* params, ScriptTransferFrame* frame, ScriptArrayValue* value) {
    auto& reader = *static_cast<ArchiveReader*>(frame->archive);
    const uint32_t count = readScriptFieldCount<Swapped>(reader);
    // Leaves before the resize, so a count that the archive cannot hold costs no memory and the
    // script array stays as it was.
    if (!acceptScriptFieldCount(reader, count, kMinimumStoredSize<R>, params)) return;
    // All records are read into scratch memory first, and only then are script objects made and
    // changed.
    RecordList<R> records(kMemScratch);
    records.resize(count);
    for (R& record : records)
        readField<Swapped>(reader, record);
    storeRecords(value, params, records);
    notifyRecordsRead<R>(value);
}

// As for the other arrays, an absent stored field empties the array.
template <typename R>
void convertRecordElements(const ScriptFieldParams* params, ScriptTransferFrame* frame, ScriptArrayValue* value) {
    auto& reader = *static_cast<ConvertingReader*>(frame->archive);
    RecordList<R> records(kMemScratch);
    uint32_t count = 0;
    if (convertBeginContainer(reader, params->fieldName, kSchemaVectorType, &count)) {
        records.resize(count);
        // The result is not used: an element that was not found keeps its default record and still
        // takes its place in the array.
        for (R& record : records)
            convertRecord(reader, kSchemaElementName, record);
        convertEndContainer(reader);
    }
    // Stands outside the condition, so with nothing found the list is empty and the array is set
    // to a size of 0.
    storeRecords(value, params, records);
    notifyRecordsRead<R>(value);
}

template <typename R>
void describeRecordElements(const ScriptFieldParams* params, ScriptTransferFrame* frame, ScriptArrayValue*) {
    auto& builder = *static_cast<SchemaTreeBuilder*>(frame->archive);
    schemaBeginContainer(builder, params->fieldName, kSchemaVectorType,
                         scriptFieldAddress(frame->location, params->fieldOffset), params->metaFlags);
    const R element;
    // One default element gives the layout for any count. Its flags are 0 because the field's
    // flags were given to the container.
    schemaField(builder, kSchemaElementName, element, 0);
    schemaEndContainer(builder);
}

// The records copied out and back: null elements become objects.
template <typename R>
void remapRecordElements(const ScriptFieldParams* params, ScriptTransferFrame* frame, ScriptArrayValue* value) {
    RecordList<R> records(kMemScratch);
    gatherRecords(value, &records);
    if constexpr (std::is_same_v<R, StyleRecord>) {
        auto& remapper = *static_cast<ReferenceRemapper*>(frame->archive);
        // Pushed once for the whole array, which is why the elements below pass 0. The pop repeats
        // the same condition, so pushes and pops stay paired.
        if (params->metaFlags) remapper.pushFlags(params->metaFlags);
        for (R& record : records) remapField(remapper, record, 0);
        if (params->metaFlags) remapper.popFlags();
    } else {
        (void)frame;
    }
    storeRecords(value, params, records);
}

template <typename R>
ScriptElementTransfer recordElementTransfer(ScriptTransferMode mode) {
    return transferOfKind<ScriptElementTransfer>(mode, &readRecordElements<R, false>, &readRecordElements<R, true>,
                                                 &writeRecordElements<R>, &convertRecordElements<R>,
                                                 &describeRecordElements<R>, &remapRecordElements<R>);
}

// ---- Strings ----

void writeStringElements(const ScriptFieldParams*, ScriptTransferFrame* frame, ScriptArrayValue* value) {
    auto& writer = *static_cast<ArchiveWriter*>(frame->archive);
    const int32_t count = value->array != nullptr && value->count > 0 ? value->count : 0;
    writer.writeValue(uint32_t(count));
    for (int32_t i = 0; i < count; ++i) {
        // Element references come back as plain objects; a script string is an object as well, so
        // the cast only restores its type.
        const EngineString text =
            convertScriptStringToUtf8(reinterpret_cast<ScriptString*>(getScriptArrayRef(value->array, i)));
        writeField(writer, text);
        // The pad matches the align4 after each string in readStringElements. Without it the
        // reader would look for the next length word in the wrong place.
        writer.align4();
    }
}

template <bool Swapped>
void readStringElements(const ScriptFieldParams* params, ScriptTransferFrame* frame, ScriptArrayValue* value) {
    auto& reader = *static_cast<ArchiveReader*>(frame->archive);
    const uint32_t count = readScriptFieldCount<Swapped>(reader);
    // Each string is at least its length word.
    if (!acceptScriptFieldCount(reader, count, 4, params)) return;
    resizeScriptArrayValue(value, params, uint32_t(int32_t(count)), int32_t(sizeof(void*)));
    EngineString text(kMemScratch);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        if constexpr (Swapped) {
            reader.readValueSwapped(&length);
        } else {
            reader.readValue(&length);
        }
        // A length beyond the bytes left is taken as 0, so no memory is reserved for it and the
        // element becomes an empty string.
        if (!acceptScriptFieldCount(reader, length, 1, params)) length = 0;
        text.resize(length);
        if (length) reader.readRaw(text.mutableData(), length);
        // Skips the writer's pad: from an aligned start, a string of 5 bytes takes 4 + 5 = 9 bytes
        // and the next one begins at 12.
        reader.align4();
        // Tested here and not ahead of the loop, so the strings are still read past when there is
        // no array to put them in.
        if (value->array != nullptr) {
            scriptArraySetRef(value->array, int32_t(i),
                              reinterpret_cast<ScriptObject*>(newScriptStringWithLength(text.c_str(), length)));
        }
    }
}

// Texts are gathered first and turned into script strings afterwards. An absent field leaves the
// list empty, so the array is then set to a size of 0.
void convertStringElements(const ScriptFieldParams* params, ScriptTransferFrame* frame, ScriptArrayValue* value) {
    auto& reader = *static_cast<ConvertingReader*>(frame->archive);
    DynamicArray<EngineString> texts(kMemScratch);
    uint32_t count = 0;
    if (convertBeginContainer(reader, params->fieldName, kSchemaVectorType, &count)) {
        texts.resize(count);
        for (EngineString& text : texts)
            convertField(reader, kSchemaElementName, text);
        convertEndContainer(reader);
    }
    const int32_t size = texts.size();
    resizeScriptArrayValue(value, params, uint32_t(size), int32_t(sizeof(void*)));
    if (value->array == nullptr) return;
    for (int32_t i = 0; i < size; ++i) {
        const EngineString& text = texts[uint32_t(i)];
        scriptArraySetRef(value->array, i,
                          reinterpret_cast<ScriptObject*>(newScriptStringWithLength(text.c_str(), text.length())));
    }
}

void describeStringElements(const ScriptFieldParams* params, ScriptTransferFrame* frame, ScriptArrayValue*) {
    auto& builder = *static_cast<SchemaTreeBuilder*>(frame->archive);
    schemaBeginContainer(builder, params->fieldName, kSchemaVectorType,
                         scriptFieldAddress(frame->location, params->fieldOffset), params->metaFlags);
    // The element node is opened by hand because no string value is at hand; transferStringSchema
    // adds what lies below it.
    builder.beginNode(kSchemaElementName, kSchemaStringType, nullptr, 0);
    transferStringSchema(builder);
    builder.endNode();
    schemaEndContainer(builder);
}

// Strings hold no references, so a remap has nothing to change. Unlike the record arrays, null
// elements stay null here.
void skipStringElements(const ScriptFieldParams*, ScriptTransferFrame*, ScriptArrayValue*) {}

}  // namespace

// Null means that the class is none of these three. Classes are compared by identity, so a class
// derived from a wrapper does not match. The null test on fieldClass also keeps it from matching a
// cache entry that is itself null.
ScriptTransferCallback selectRecordClassFieldTransfer(ScriptTransferMode mode, ScriptClass* fieldClass) {
    ScriptClassCache* cache = getScriptClassCache();
    if (fieldClass == nullptr || cache == nullptr) return nullptr;
    if (fieldClass == cache->classAt(kScriptCacheKeyframeCurveClass)) return recordFieldTransfer<KeyframeCurve>(mode);
    if (fieldClass == cache->classAt(kScriptCacheGradientClass)) return recordFieldTransfer<Gradient>(mode);
    if (fieldClass == cache->classAt(kScriptCacheInt4Class)) return recordFieldTransfer<ScriptInt4Record>(mode);
    return nullptr;
}

ScriptElementTransfer selectRecordClassElementTransfer(ScriptTransferMode mode, ScriptClass* elementClass) {
    ScriptClassCache* cache = getScriptClassCache();
    if (elementClass == nullptr || cache == nullptr) return nullptr;
    if (elementClass == cache->classAt(kScriptCacheKeyframeCurveClass)) {
        return recordElementTransfer<KeyframeCurve>(mode);
    }
    if (elementClass == cache->classAt(kScriptCacheGradientClass)) return recordElementTransfer<Gradient>(mode);
    if (elementClass == cache->classAt(kScriptCacheInt4Class)) return recordElementTransfer<ScriptInt4Record>(mode);
    return nullptr;
}

// The provider is asked on each call and nothing is kept, so a provider or style class that
// changes is picked up. Null means there is no style class to match.
ScriptClass* scriptStyleClass() {
    ScriptTypeProviderInterface* provider = getScriptTypeProviderInterface();
    return provider != nullptr ? static_cast<ScriptClass*>(provider->styleScriptClass()) : nullptr;
}

ScriptTransferCallback selectStyleFieldTransfer(ScriptTransferMode mode, ScriptClass* fieldClass) {
    ScriptClass* style = scriptStyleClass();
    // Without the null test a null field class would equal a missing style class and be treated as
    // a style.
    return style != nullptr && fieldClass == style ? recordFieldTransfer<StyleRecord>(mode) : nullptr;
}

ScriptElementTransfer selectStyleElementTransfer(ScriptTransferMode mode, ScriptClass* elementClass) {
    ScriptClass* style = scriptStyleClass();
    return style != nullptr && elementClass == style ? recordElementTransfer<StyleRecord>(mode) : nullptr;
}

ScriptElementTransfer selectStringElementTransfer(ScriptTransferMode mode) {
    return transferOfKind<ScriptElementTransfer>(mode, &readStringElements<false>, &readStringElements<true>,
                                                 &writeStringElements, &convertStringElements, &describeStringElements,
                                                 &skipStringElements);
}

// Hands the create and destroy calls of each wrapper to the given function. The names have to
// match what the script classes declare, and both calls of a pair must use the same record type,
// since destroy casts the pointer blindly.
void registerScriptValueRecordCalls(void (*add)(const char* name, const void* function)) {
    add("Engine.KeyframeCurve::CreateRecord", reinterpret_cast<const void*>(&createRecordThunk<KeyframeCurve>));
    add("Engine.KeyframeCurve::DestroyRecord", reinterpret_cast<const void*>(&destroyRecordThunk<KeyframeCurve>));
    add("Engine.Gradient::CreateRecord", reinterpret_cast<const void*>(&createRecordThunk<Gradient>));
    add("Engine.Gradient::DestroyRecord", reinterpret_cast<const void*>(&destroyRecordThunk<Gradient>));
    add("Engine.Int4::CreateRecord", reinterpret_cast<const void*>(&createRecordThunk<ScriptInt4Record>));
    add("Engine.Int4::DestroyRecord", reinterpret_cast<const void*>(&destroyRecordThunk<ScriptInt4Record>));
    add("Engine.Style::CreateRecord", reinterpret_cast<const void*>(&createRecordThunk<StyleRecord>));
    add("Engine.Style::DestroyRecord", reinterpret_cast<const void*>(&destroyRecordThunk<StyleRecord>));
}

}  // namespace engine
