/*
 * Makes a text asset with two further texts storable, and adds the registration functions of this
 * library's classes. The transfer methods pass the same fields in the same order: the base
 * class's, the first text, the second text. A field added, removed or moved must therefore change
 * in each of them, or stored data no longer matches what is read.
 */
#include "script/runtime/StringPairAsset.h"

#include "objects/entities/EngineClasses.h"
#include "objects/model/ClassIds.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "script/runtime/ScriptAsset.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/graph/WeightedGraphComponentBase.h"

namespace engine {

namespace {
// The class's single descriptor: registration receives this address, and both descriptor getters
// return it.
ClassDescriptor gStringPairDescriptor;
}  // namespace

StringPairAsset::StringPairAsset(MemoryLabel label, int32_t mode) : PlainTextAsset(label, mode) {}
StringPairAsset::~StringPairAsset() = default;

ClassDescriptor* StringPairAsset::staticDescriptor() { return &gStringPairDescriptor; }
const ClassDescriptor* StringPairAsset::classDescriptor() const { return &gStringPairDescriptor; }

ReflectedObject* StringPairAsset::create(MemoryLabel label, int32_t mode) {
    return createObjectFactory<StringPairAsset>(label, mode);
}

// The align after each text keeps the next u32 length on a multiple of 4: a text of 5 characters
// takes 4 + 5 = 9 bytes and then 3 of padding.
void StringPairAsset::transferWrite(ArchiveWriter& writer) {
    PlainTextAsset::transferWrite(writer);
    writeField(writer, firstValue_);
    writer.align4();
    writeField(writer, secondValue_);
    writer.align4();
}

void StringPairAsset::transferRead(ArchiveReader& reader) {
    PlainTextAsset::transferRead(reader);
    readField<false>(reader, firstValue_);
    reader.align4();
    readField<false>(reader, secondValue_);
    reader.align4();
}

// Same layout as transferRead; the true argument selects the swapped form of each field read.
void StringPairAsset::transferReadSwapped(ArchiveReader& reader) {
    PlainTextAsset::transferReadSwapped(reader);
    readField<true>(reader, firstValue_);
    reader.align4();
    readField<true>(reader, secondValue_);
    reader.align4();
}

void StringPairAsset::transferSchema(SchemaTreeBuilder& builder) {
    PlainTextAsset::transferSchema(builder);
    schemaField(builder, "firstValue", firstValue_, 0);
    builder.align();
    schemaField(builder, "secondValue", secondValue_, 0);
    builder.align();
}

// Uses the field names that transferSchema records, so a rename must be made in both. Unlike the
// other transfers, it makes no align calls.
void StringPairAsset::transferSafeRead(ConvertingReader& reader) {
    PlainTextAsset::transferSafeRead(reader);
    convertField(reader, "firstValue", firstValue_);
    convertField(reader, "secondValue", secondValue_);
}

void registerStringPairAsset() {
    registerClassRecord(makeClassRegistration(&gStringPairDescriptor, PlainTextAsset::staticDescriptor(),
                                              &StringPairAsset::create, kClassNameStringPairAsset,
                                              kClassIdStringPairAsset, sizeof(StringPairAsset), false));
}

// The flag is a plain bool without a lock, which relies on calls from one thread only.
// PlainTextAsset comes before StringPairAsset, which derives from it.
void addScriptRuntimeClassRegistrations() {
    static bool added = false;
    if (added) return;
    added = true;
    addClassRegistrationFunction(&registerPlainTextAssetClass);
    addClassRegistrationFunction(&registerStringPairAsset);
    addClassRegistrationFunction(&registerScriptManagerClass);
    addClassRegistrationFunction(&registerScriptComponentClass);
    addClassRegistrationFunction(&registerScriptAssetClass);
    addClassRegistrationFunction(&registerWeightedGraphComponentBaseClass);
}

}  // namespace engine
