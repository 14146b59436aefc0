// Script fields that hold wrappers of engine objects, single and in arrays or
// lists: stored as the engine's object reference (the instance id, or the
// file's form), read back as the referenced object's wrapper. Every read and
// the remap re-store the field, so a wrapper whose object is gone becomes
// null. Schemas type the reference "ORef<$" + class name + ">", at any length
// of the class name.

#include <cstring>

#include "core/containers/DynamicArray.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/SchemaNames.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/SchemaTree.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/serialization/internal/ScriptFieldCallbacks.h"

namespace engine {

// A class named Door gives "ORef<$Door>"; no class gives the default name. The string grows as
// needed, so a long class name is not cut, and the caller must keep it alive while using its
// c_str().
StdString formatReferenceTypeName(ScriptClass* referencedClass) {
    if (referencedClass == nullptr) return StdString(kScriptDefaultReferenceTypeName);
    StdString name("ORef<$");
    name += getScriptClassName(referencedClass);
    name += ">";
    return name;
}

namespace {

// Never a stored instance id: tells a converting read that found nothing.
constexpr InstanceId kNotRead = InstanceId(0x7fffffff);

ScriptObject* loadWrapper(const uint8_t* address) {
    ScriptObject* wrapper;
    std::memcpy(&wrapper, address, sizeof wrapper);
    return wrapper;
}

// Builds a node with two children, the file id as a 32-bit and the path id as a 64-bit integer.
// The zeros are there for their types alone; no real reference is looked up.
void describeReferenceShape(SchemaTreeBuilder& builder, const char* name, const char* typeName, const void* address,
                            uint32_t metaFlags) {
    builder.beginNode(name, typeName, address, metaFlags);
    const int32_t fileId = 0;
    const int64_t pathId = 0;
    schemaField(builder, kSchemaFileIdName, fileId, kMetaReferencePart);
    schemaField(builder, kSchemaPathIdName, pathId, kMetaReferencePart);
    builder.endNode();
}

// ---- Single fields ----

void writeReferenceField(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    // Only the id leaves the wrapper here; writeField decides in which form the reference is
    // stored.
    const ObjectReference reference{
        getInstanceIdFromScriptWrapper(loadWrapper(scriptFieldAddress(frame->location, params->fieldOffset)))};
    writeField(*static_cast<ArchiveWriter*>(frame->archive), reference);
}

template <bool Swapped>
void readReferenceField(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    auto& reader = *static_cast<ArchiveReader*>(frame->archive);
    ObjectReference reference;
    readField<Swapped>(reader, reference);
    // Stored whatever the lookup returns, so the old wrapper never survives a read. The reader's
    // flags go along to the lookup.
    scriptStoreRef(scriptFieldAddress(frame->location, params->fieldOffset),
                   scriptObjectForInstanceId(reference.instanceId, reader.flags));
}

// An absent stored field leaves the field as it was.
void convertReferenceField(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    auto& reader = *static_cast<ConvertingReader*>(frame->archive);
    // Starts from an id that is never stored. If it is still there after convertField, nothing was
    // found, which an id of 0 could not tell apart from a stored null reference.
    ObjectReference reference{kNotRead};
    convertField(reader, params->fieldName, reference);
    if (reference.instanceId == kNotRead) return;
    scriptStoreRef(scriptFieldAddress(frame->location, params->fieldOffset),
                   scriptObjectForInstanceId(reference.instanceId, reader.flags));
}

void describeReferenceField(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    // The name is held in a local because the call below gets only a pointer to its characters.
    const StdString typeName = formatReferenceTypeName(params->fieldClass);
    describeReferenceShape(*static_cast<SchemaTreeBuilder*>(frame->archive), params->fieldName, typeName.c_str(),
                           scriptFieldAddress(frame->location, params->fieldOffset), params->metaFlags);
}

// Takes the id from the wrapper, lets the remapper change it in place and looks the wrapper up
// anew. That also happens when the id did not change, which is how a dead wrapper gets cleared.
void remapReferenceField(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    auto& remapper = *static_cast<ReferenceRemapper*>(frame->archive);
    uint8_t* address = scriptFieldAddress(frame->location, params->fieldOffset);
    InstanceId id = getInstanceIdFromScriptWrapper(loadWrapper(address));
    remapper.remap(&id, params->metaFlags);
    scriptStoreRef(address, scriptObjectForInstanceId(id, remapper.flags));
}

// ---- Arrays and lists ----

void storeReferenceElements(ScriptArrayValue* value, const ScriptFieldParams* params,
                            const DynamicArray<ObjectReference>& ids, uint32_t transferFlags) {
    // Shared by the plain and the converting read. An empty list sets the array to a size of 0,
    // and each element is set from its id, so none of the old ones remain.
    const int32_t count = ids.size();
    resizeScriptArrayValue(value, params, uint32_t(count), int32_t(sizeof(void*)));
    // The resize may leave no array, and then there is nothing to fill.
    if (value->array == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
        scriptArraySetRef(value->array, i, scriptObjectForInstanceId(ids[uint32_t(i)].instanceId, transferFlags));
    }
}

// Turns the elements into ids at the same indices. A null array or a count below one gives an
// empty list, so the callers need no null test before their loops.
void collectReferenceElements(const ScriptArrayValue* value, DynamicArray<ObjectReference>* ids) {
    const int32_t count = value->array != nullptr && value->count > 0 ? value->count : 0;
    ids->resizeZeroed(count, kMemScratch);
    for (int32_t i = 0; i < count; ++i) {
        (*ids)[uint32_t(i)].instanceId = getInstanceIdFromScriptWrapper(getScriptArrayRef(value->array, i));
    }
}

void writeReferenceElements(const ScriptFieldParams*, ScriptTransferFrame* frame, ScriptArrayValue* value) {
    auto& writer = *static_cast<ArchiveWriter*>(frame->archive);
    DynamicArray<ObjectReference> ids(kMemScratch);
    collectReferenceElements(value, &ids);
    // The count is taken from the gathered list and not from value, so it always equals the number
    // of references that follow.
    writer.writeValue(uint32_t(ids.size()));
    for (const ObjectReference& reference : ids)
        writeField(writer, reference);
}

template <bool Swapped>
void readReferenceElements(const ScriptFieldParams* params, ScriptTransferFrame* frame, ScriptArrayValue* value) {
    auto& reader = *static_cast<ArchiveReader*>(frame->archive);
    const uint32_t count = readScriptFieldCount<Swapped>(reader);
    // Checked before the list is sized: the bytes left must hold count times the size of one
    // streamed reference. Otherwise the script array keeps its elements.
    if (!acceptScriptFieldCount(reader, count, kStreamedReferenceSize, params)) return;
    DynamicArray<ObjectReference> ids(kMemScratch);
    ids.resizeZeroed(int32_t(count), kMemScratch);
    // All references are read before the script array is touched, so the archive is past the field
    // by the time wrappers are looked up.
    for (ObjectReference& reference : ids)
        readField<Swapped>(reader, reference);
    storeReferenceElements(value, params, ids, reader.flags);
}

// As for the other arrays, an absent stored field empties the array.
void convertReferenceElements(const ScriptFieldParams* params, ScriptTransferFrame* frame, ScriptArrayValue* value) {
    auto& reader = *static_cast<ConvertingReader*>(frame->archive);
    DynamicArray<ObjectReference> ids(kMemScratch);
    // The whole list is converted by one call, container included. An absent field leaves it
    // empty, and storing the empty list clears the array.
    convertField(reader, params->fieldName, ids);
    storeReferenceElements(value, params, ids, reader.flags);
}

void describeReferenceElements(const ScriptFieldParams* params, ScriptTransferFrame* frame, ScriptArrayValue*) {
    auto& builder = *static_cast<SchemaTreeBuilder*>(frame->archive);
    schemaBeginContainer(builder, params->fieldName, kSchemaVectorType,
                         scriptFieldAddress(frame->location, params->fieldOffset), params->metaFlags);
    // For arrays the referenced class is declaredClass, the element's class; the single field
    // above uses fieldClass.
    const StdString typeName = formatReferenceTypeName(params->declaredClass);
    // The element stands for all of them, so it has no address, and the field's flags are already
    // on the container.
    describeReferenceShape(builder, kSchemaElementName, typeName.c_str(), nullptr, 0);
    schemaEndContainer(builder);
}

// The flags are pushed once around all the elements; every element is
// re-stored from its (possibly remapped) id.
void remapReferenceElements(const ScriptFieldParams* params, ScriptTransferFrame* frame, ScriptArrayValue* value) {
    auto& remapper = *static_cast<ReferenceRemapper*>(frame->archive);
    DynamicArray<ObjectReference> ids(kMemScratch);
    collectReferenceElements(value, &ids);
    if (params->metaFlags) remapper.pushFlags(params->metaFlags);
    // Passes 0 because the field's flags were pushed above; the single field hands them straight
    // to remap.
    for (ObjectReference& reference : ids)
        remapper.remap(&reference.instanceId, 0);
    if (params->metaFlags) remapper.popFlags();
    // Only the elements are set and there is no resize, so the array object and its length stay
    // the same and other holders of the array see the remapped wrappers. With no array the list is
    // empty as well.
    if (value->array == nullptr) return;
    for (int32_t i = 0; i < ids.size(); ++i) {
        scriptArraySetRef(value->array, i, scriptObjectForInstanceId(ids[uint32_t(i)].instanceId, remapper.flags));
    }
}

}  // namespace

// Picks the callback for one mode, in the order plain read, swapped read, write, convert,
// describe, remap. No class is tested here, so the caller must already know that the field holds a
// wrapper of an engine object.
ScriptTransferCallback selectReferenceFieldTransfer(ScriptTransferMode mode) {
    return transferOfKind<ScriptTransferCallback>(mode, &readReferenceField<false>, &readReferenceField<true>,
                                                  &writeReferenceField, &convertReferenceField, &describeReferenceField,
                                                  &remapReferenceField);
}

// The counterpart for arrays and lists, in the same order. These callbacks get the array value as
// a third argument and may replace its array.
ScriptElementTransfer selectReferenceElementTransfer(ScriptTransferMode mode) {
    return transferOfKind<ScriptElementTransfer>(mode, &readReferenceElements<false>, &readReferenceElements<true>,
                                                 &writeReferenceElements, &convertReferenceElements,
                                                 &describeReferenceElements, &remapReferenceElements);
}

}  // namespace engine
