// The schema and the converting read of a stored shader: the same fields, in
// the same order, as the streamed forms of StoredShaderForm.cpp and
// StoredPassRecords.cpp. Records whose memory differs from their stored form
// (program descriptions, pass records, name tables) are visited through
// stored-shape records below; the others through their transferFields.

#include <cstring>

#include "gfx/device/shaders/StoredShaderForm.h"
#include "loading/RecordArrayTransfers.h"

namespace engine {

namespace {

// ---- Stored shapes of a program description's records ----

// The int32 after the name index, whatever it holds in each record.
constexpr const char kFirstValueField[] = "value";

// Vector and matrix members share this shape; the flag only changes the name of the last field.
// The same transferFields builds the schema and drives the converting read, so a field added or
// moved here changes both together, and the streamed form must follow.
template <bool Matrix>
struct StoredParam {
    static constexpr const char* kTypeName = "ProgramParam";
    // The defaults matter: a field that the stored data lacks leaves them in place, so a parameter
    // without a stored index keeps -1 rather than pointing at entry 0 of the name table.
    int32_t nameIndex = -1;
    int32_t location = 0;
    int32_t arraySize = 0;
    int8_t dataType = 0;
    uint8_t dimension = 0;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("nameIndex", nameIndex);
        kind.field(kFirstValueField, location);
        kind.field("arraySize", arraySize);
        kind.field("type", dataType);
        // Fields are looked up by name during conversion, so the row count of a matrix needs its
        // own name even though it lands in the same byte as a vector's dimension.
        kind.field(Matrix ? "rowCount" : "dimension", dimension);
        // Three ints and two bytes make 14 bytes, which the align rounds up to 16 before the next
        // element.
        kind.align();
    }
};

struct StoredTextureBinding {
    static constexpr const char* kTypeName = "ProgramTextureBinding";
    int32_t nameIndex = -1;
    int32_t textureUnit = 0;
    int32_t samplerIndex = -1;
    int8_t dimension = 0;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("nameIndex", nameIndex);
        kind.field(kFirstValueField, textureUnit);
        kind.field("samplerIndex", samplerIndex);
        kind.field("dimension", dimension);
        // Three ints and one byte make 13 bytes, so three bytes of padding follow each texture
        // binding.
        kind.align();
    }
};

// An index and one or two int32 values.
template <int Values>
struct StoredWordRecord {
    // The type name follows the number of values, so the two forms appear as different record
    // types in the schema.
    static constexpr const char* kTypeName = Values == 2 ? "ProgramRandomWriteBinding" : "ProgramBinding";
    int32_t nameIndex = -1;
    int32_t first = 0;
    int32_t second = 0;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("nameIndex", nameIndex);
        kind.field(kFirstValueField, first);
        // With one value the second int exists in memory but is not part of the stored form; it
        // keeps its 0 and takes no room in the schema.
        if constexpr (Values == 2) kind.field("secondValue", second);
    }
};

// Matrix members come before vector members here, the reverse of the order in which the
// description itself lists its parameters. The byte size comes last and uses the shared value
// name, although lists stand between it and the name index.
struct StoredConstantBuffer {
    static constexpr const char* kTypeName = "ProgramConstantBuffer";
    int32_t nameIndex = -1;
    DynamicArray<StoredParam<true>> matrixMembers = DynamicArray<StoredParam<true>>(kMemScratch);
    DynamicArray<StoredParam<false>> vectorMembers = DynamicArray<StoredParam<false>>(kMemScratch);
    int32_t byteSize = 0;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("nameIndex", nameIndex);
        kind.field("matrixParams", matrixMembers);
        kind.field("vectorParams", vectorMembers);
        kind.field(kFirstValueField, byteSize);
    }
};

// Two bytes without an align of their own: pairs are stored packed, and the enclosing list pads
// once after the last of them.
struct StoredChannelPair {
    static constexpr const char* kTypeName = "ChannelBinding";
    int8_t channel = 0;
    int8_t slot = 0;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("channel", channel);
        kind.field("slot", slot);
    }
};

struct StoredChannelBindings {
    static constexpr const char* kTypeName = "ChannelBindingList";
    DynamicArray<StoredChannelPair> pairs = DynamicArray<StoredChannelPair>(kMemScratch);
    uint32_t mask = 0;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("pairs", pairs);
        // Three pairs take 6 bytes after the 4-byte count, 10 in all, so two bytes of padding are
        // needed before the mask can start on a multiple of four.
        kind.align();
        kind.field("mask", mask);
    }
};

// A scratch copy of one program description as it is stored. The converting read fills it field by
// field, then takeDescription moves the contents into the runtime record, whose lists and channel
// bindings have other types.
struct StoredDescription {
    static constexpr const char* kTypeName = "ProgramDescription";
    int32_t embeddedBlobIndex = kNoEmbeddedBlob;
    StoredChannelBindings channelBindings;
    DynamicArray<int16_t> keywordIndices = DynamicArray<int16_t>(kMemScratch);
    int8_t programProfile = kAnyProgramProfile;
    int8_t programType = 0;
    DynamicArray<StoredParam<false>> vectorParams = DynamicArray<StoredParam<false>>(kMemScratch);
    DynamicArray<StoredParam<true>> matrixParams = DynamicArray<StoredParam<true>>(kMemScratch);
    DynamicArray<StoredTextureBinding> textureBindings = DynamicArray<StoredTextureBinding>(kMemScratch);
    DynamicArray<StoredWordRecord<1>> bufferBindings = DynamicArray<StoredWordRecord<1>>(kMemScratch);
    DynamicArray<StoredConstantBuffer> constantBuffers = DynamicArray<StoredConstantBuffer>(kMemScratch);
    DynamicArray<StoredWordRecord<1>> constantBufferBindings = DynamicArray<StoredWordRecord<1>>(kMemScratch);
    DynamicArray<StoredWordRecord<2>> randomWriteBindings = DynamicArray<StoredWordRecord<2>>(kMemScratch);
    template <typename Kind>
    void transferFields(Kind& kind) {
        // The version becomes part of the description's schema. Unlike the state block, this
        // record has no branch for version 1, so older data is matched by field names alone.
        kind.setVersion(2);
        kind.field("embeddedBlobIndex", embeddedBlobIndex);
        kind.field("channelBindings", channelBindings);
        kind.field("keywordIndices", keywordIndices);
        kind.field("programProfile", programProfile);
        kind.field("programType", programType);
        // One align covers both the packed 2-byte keyword indices and the two bytes after them.
        // Two keywords give 4 + 2 = 6 bytes and two of padding; three give 6 + 2 = 8 and none.
        kind.align();
        kind.field("vectorParams", vectorParams);
        kind.field("matrixParams", matrixParams);
        kind.field("textureBindings", textureBindings);
        kind.field("bufferBindings", bufferBindings);
        kind.field("constantBuffers", constantBuffers);
        kind.field("constantBufferBindings", constantBufferBindings);
        kind.field("randomWriteBindings", randomWriteBindings);
    }
};

// Both stored shapes end in the same runtime type, so a matrix's row count is kept in dimension.
// Only the index of the name is copied; the name itself is filled in once the whole pass has been
// read.
template <bool Matrix>
void takeParams(const DynamicArray<StoredParam<Matrix>>& stored, DynamicArray<ProgramParam>& params) {
    // Clearing before the resize drops the old elements, so fields not assigned below cannot carry
    // over from an earlier parameter.
    params.clear();
    params.resize(stored.size());
    for (int32_t i = 0; i < stored.size(); ++i) {
        params[i].nameIndex = stored[i].nameIndex;
        params[i].location = stored[i].location;
        params[i].arraySize = stored[i].arraySize;
        params[i].dataType = stored[i].dataType;
        params[i].dimension = stored[i].dimension;
    }
}

// The description takes the stored records; refused channel pairs go to the errors.
void takeDescription(StoredDescription& s, ProgramDescription& d, ProgramErrorList* errors) {
    d.embeddedBlobIndex = s.embeddedBlobIndex;
    // The list is reset first because add works on the pairs already in it, and pairs of an
    // earlier read would otherwise mix with the stored ones.
    d.channelBindings = ChannelBindingList();
    for (const StoredChannelPair& pair : s.channelBindings.pairs) {
        ChannelBindingList::add(d.channelBindings, pair.channel, pair.slot, true, errors);
    }
    // The stored mask is that of the writer's list, pairs refused here included.
    d.channelBindings.mask = s.channelBindings.mask;
    d.keywordIndices.clear();
    // The indices are copied one by one into the description's own list, since the source list
    // lives in scratch memory and ends with the caller's local array.
    for (int16_t index : s.keywordIndices) d.keywordIndices.push_back(index);
    d.programProfile = s.programProfile;
    d.programType = s.programType;
    takeParams(s.vectorParams, d.vectorParams);
    takeParams(s.matrixParams, d.matrixParams);
    d.textureBindings.clear();
    for (const StoredTextureBinding& t : s.textureBindings) {
        ProgramTextureBinding& binding = d.textureBindings.emplace_back();
        binding.nameIndex = t.nameIndex;
        binding.textureUnit = t.textureUnit;
        binding.samplerIndex = t.samplerIndex;
        binding.dimension = t.dimension;
    }
    d.bufferBindings.clear();
    // The neutral first value gets its meaning from the list it came from: a slot here, a bind
    // point for constant buffer bindings, and a slot with a second value beside it for random
    // writes.
    for (const StoredWordRecord<1>& b : s.bufferBindings) {
        ProgramBufferBinding& binding = d.bufferBindings.emplace_back();
        binding.nameIndex = b.nameIndex;
        binding.slot = b.first;
    }
    d.constantBuffers.clear();
    for (const StoredConstantBuffer& c : s.constantBuffers) {
        ProgramConstantBuffer& buffer = d.constantBuffers.emplace_back();
        buffer.nameIndex = c.nameIndex;
        // The members go through the same copy as the description's own parameters, so their name
        // indices also refer to the name table of the pass and not to one of the buffer.
        takeParams(c.matrixMembers, buffer.matrixMembers);
        takeParams(c.vectorMembers, buffer.vectorMembers);
        buffer.byteSize = c.byteSize;
    }
    d.constantBufferBindings.clear();
    for (const StoredWordRecord<1>& b : s.constantBufferBindings) {
        ConstantBufferBinding& binding = d.constantBufferBindings.emplace_back();
        binding.nameIndex = b.nameIndex;
        binding.bindPoint = b.first;
    }
    d.randomWriteBindings.clear();
    for (const StoredWordRecord<2>& r : s.randomWriteBindings) {
        ProgramRandomWriteBinding& binding = d.randomWriteBindings.emplace_back();
        binding.nameIndex = r.nameIndex;
        binding.slot = r.first;
        binding.secondValue = r.second;
    }
}

// Entry 0 is null because stage 0 has no stored list. Loops over this array must start at 1, as
// both users below do.
constexpr const char* kStageFieldNames[kProgramStageCount] = {nullptr,  "stage1", "stage2",
                                                              "stage3", "stage4", "stage5"};
constexpr const char kStageTypeName[] = "ProgramStage";
constexpr const char kVariantsField[] = "variants";
constexpr const char kNameTableType[] = "ProgramNameTable";

// One stage's record: its variants list.
void schemaStage(SchemaTreeBuilder& builder, const char* name) {
    builder.beginNode(name, kStageTypeName, nullptr, 0);
    // An empty list is enough, because the schema describes the type of the elements and not their
    // values.
    const DynamicArray<StoredDescription> variants(kMemScratch);
    schemaField(builder, kVariantsField, variants, 0);
    builder.endNode();
}

// Converts one stage through scratch records. The stage keeps its variants if the field is absent,
// has another type or lacks the variants list; they are replaced only after the whole list has
// been converted.
void convertStage(ConvertingReader& reader, const char* name, ProgramStageRecord& stage, ProgramErrorList* errors) {
    const int32_t result = reader.beginField(name, kStageTypeName, nullptr, false);
    // An absent field was not opened, so it returns without endField. A field of another type was
    // opened and must still reach the endField at the bottom, or the reader would stay inside it.
    if (result == kFieldAbsent) return;
    if (result != kFieldOtherType) {
        DynamicArray<StoredDescription> stored(kMemScratch);
        uint32_t count = 0;
        if (convertBeginContainer(reader, kVariantsField, kSchemaVectorType, &count)) {
            stored.resize(static_cast<int32_t>(count));
            for (StoredDescription& s : stored) convertField(reader, kSchemaElementName, s);
            convertEndContainer(reader);
            stage.variants.clear();
            stage.variants.resize(stored.size());
            // The variants still hold bare name indices after this loop; the pass resolves them
            // when its stages are done.
            for (int32_t i = 0; i < stored.size(); ++i) takeDescription(stored[i], stage.variants[i], errors);
        }
    }
    reader.endField();
}

// The name table: a map of {text, index} pairs, the text aligned.
void schemaNameTable(SchemaTreeBuilder& builder, const char* name) {
    schemaBeginContainer(builder, name, kNameTableType, nullptr, 0);
    // The element is a standard pair with a standard string, which serves as the stored shape of
    // ProgramNameEntry. The converting read below must use the same pair type.
    const std::pair<StdString, int32_t> element;
    schemaField(builder, kSchemaElementName, element, 0);
    schemaEndContainer(builder);
}

// Entries keep their stored order, which the writer sorted by text, and no sort is made here. A
// missing table leaves the existing entries alone.
void convertNameTable(ConvertingReader& reader, const char* name, ProgramNameTable& table) {
    uint32_t count = 0;
    if (!convertBeginContainer(reader, name, kNameTableType, &count)) return;
    table.entries.clear();
    table.entries.resize(static_cast<int32_t>(count));
    for (ProgramNameEntry& entry : table.entries) {
        std::pair<StdString, int32_t> pair;
        // The pair starts with the entry's own index, so a stored pair without a second field
        // gives back that default.
        pair.second = entry.index;
        convertField(reader, kSchemaElementName, pair);
        // The length is passed along with the characters, so the copy does not depend on a
        // terminating zero.
        entry.text.assign(pair.first.data(), pair.first.size());
        entry.index = pair.second;
    }
    convertEndContainer(reader);
}

// A template because the pass record also uses it for its trailing byte: one byte and the align
// take four bytes, just as a text is padded to the next multiple of four.
template <typename T>
void schemaText(SchemaTreeBuilder& builder, const char* name, const T& text) {
    schemaField(builder, name, text, 0);
    builder.align();
}

}  // namespace

// Returns what the field holds after the attempt. If the stored data lacks the field, that is the
// value it had before the call, so callers should set a default first.
int32_t safeReadInt32(ConvertingReader& reader, int32_t* field, const char* name) {
    convertField(reader, name, *field);
    return *field;
}

// ---- Lists of aligned texts ----

void schemaField(SchemaTreeBuilder& builder, const char* name, const DynamicArray<EngineString>& texts,
                 uint32_t metaFlags) {
    schemaBeginContainer(builder, name, kSchemaVectorType, &texts, metaFlags);
    const EngineString element;
    // The align belongs to each element and not to the list: texts of 5 and 2 characters take 12
    // and 8 bytes, counts included.
    schemaText(builder, kSchemaElementName, element);
    schemaEndContainer(builder);
}

void convertField(ConvertingReader& reader, const char* name, DynamicArray<EngineString>& texts) {
    uint32_t count = 0;
    // The old texts are dropped only once the container has been found, so a missing list keeps
    // what the caller had.
    if (!convertBeginContainer(reader, name, kSchemaVectorType, &count)) return;
    texts.clear();
    texts.resize(static_cast<int32_t>(count));
    for (EngineString& text : texts) convertField(reader, kSchemaElementName, text);
    convertEndContainer(reader);
}

// ---- Lists of 2-byte integers ----

void schemaField(SchemaTreeBuilder& builder, const char* name, const DynamicArray<int16_t>& values,
                 uint32_t metaFlags) {
    schemaBeginContainer(builder, name, kSchemaVectorType, &values, metaFlags);
    const int16_t element = 0;
    // The element node is built by hand with a size of 2 and no align, which keeps the values
    // packed: three of them take 6 bytes after the count.
    builder.beginNode(kSchemaElementName, primitiveSchemaType<int16_t>(), &element, 0);
    builder.setByteSize(2);
    builder.endNode();
    schemaEndContainer(builder);
}

void convertField(ConvertingReader& reader, const char* name, DynamicArray<int16_t>& values) {
    uint32_t count = 0;
    if (!convertBeginContainer(reader, name, kSchemaVectorType, &count)) return;
    // The list needs its full size before the call below, which writes straight into its storage.
    // The memory is taken under the reader's label.
    values.resizeZeroed(static_cast<int32_t>(count), reader.memoryLabel);
    convertPrimitiveElements(reader, count, values.data());
    convertEndContainer(reader);
}

// ---- Pass records ----

void schemaField(SchemaTreeBuilder& builder, const char* name, const PassRecord& pass, uint32_t metaFlags) {
    // The order of these calls is the stored order of a pass, so it has to match the streamed read
    // and write. The names must equal those the converting read asks for, because a name that
    // differs is treated as a missing field.
    builder.beginNode(name, PassRecord::kTypeName, &pass, metaFlags);
    schemaNameTable(builder, "nameTable");
    schemaField(builder, "type", pass.passType, 0);
    schemaField(builder, "stateBlock", pass.stateBlock, 0);
    schemaField(builder, "stageMask", pass.stageMask, 0);
    // Every stage from 1 up gets a node, whatever the stage mask says, so the schema of a pass
    // does not depend on its contents.
    for (int32_t stage = 1; stage < kProgramStageCount; ++stage) schemaStage(builder, kStageFieldNames[stage]);
    schemaText(builder, "trailingFlag", pass.trailingFlag);
    schemaText(builder, "usePassText", pass.usePassText);
    schemaText(builder, "name", pass.name);
    schemaText(builder, "grabTextureName", pass.grabTextureName);
    schemaField(builder, "tags", pass.tags, 0);
    builder.endNode();
}

void convertField(ConvertingReader& reader, const char* name, PassRecord& pass) {
    const int32_t result = reader.beginField(name, PassRecord::kTypeName, nullptr, false);
    if (result == kFieldAbsent) return;
    // A field of another type leaves the pass as it was, and its names are not resolved either.
    if (result != kFieldOtherType) {
        convertNameTable(reader, "nameTable", pass.nameTable);
        safeReadInt32(reader, &pass.passType, "type");
        convertField(reader, "stateBlock", pass.stateBlock);
        convertField(reader, "stageMask", pass.stageMask);
        for (int32_t stage = 1; stage < kProgramStageCount; ++stage) {
            // Channel pairs refused in any stage are gathered in the pass's own error list, which
            // is not stored.
            convertStage(reader, kStageFieldNames[stage], pass.programs[stage], &pass.readErrors);
        }
        convertField(reader, "trailingFlag", pass.trailingFlag);
        convertField(reader, "usePassText", pass.usePassText);
        convertField(reader, "name", pass.name);
        convertField(reader, "grabTextureName", pass.grabTextureName);
        convertField(reader, "tags", pass.tags);
        // This has to follow both the name table and all the stages: a parameter with name index 3
        // can get its text only when the table entry with index 3 and the parameter itself are in
        // memory.
        resolveProgramNamesAfterRead(pass);
    }
    reader.endField();
}

void schemaField(SchemaTreeBuilder& builder, const char* name, const DynamicArray<PassRecord>& passes,
                 uint32_t metaFlags) {
    schemaBeginContainer(builder, name, kSchemaVectorType, &passes, metaFlags);
    // A default pass stands for the element, so an empty list yields the same schema as a full
    // one.
    const PassRecord element;
    schemaField(builder, kSchemaElementName, element, 0);
    schemaEndContainer(builder);
}

void convertField(ConvertingReader& reader, const char* name, DynamicArray<PassRecord>& passes) {
    uint32_t count = 0;
    if (!convertBeginContainer(reader, name, kSchemaVectorType, &count)) return;
    // Clearing first makes each pass start from its defaults. A state block without stateIntB then
    // has -1 and not the value of the pass that was in that place before.
    passes.clear();
    passes.resize(static_cast<int32_t>(count));
    for (PassRecord& pass : passes) convertField(reader, kSchemaElementName, pass);
    convertEndContainer(reader);
}

// ---- The whole form ----

namespace {

// These names pair by position with the list pointers set up in the schema and converting
// functions below, so reordering one side alone would put offsets into sizes.
constexpr const char* kProgramSetListFields[4] = {"programSetTypes", "programSetOffsets", "programSetCompressedSizes",
                                                  "programSetDecompressedSizes"};
constexpr const char kCompressedSetsField[] = "compressedProgramSets";
constexpr const char kParsedFormField[] = "parsedForm";

}  // namespace

void schemaStoredShaderForm(SchemaTreeBuilder& builder, const StoredShaderFields& fields) {
    ParsedShaderForm empty;
    // Without a parsed form an empty one is described, which gives the same nodes, because the
    // schema must not vary with what the caller holds.
    schemaField(builder, kParsedFormField, fields.parsedForm != nullptr ? *fields.parsedForm : empty, 0);
    // The lists are local and empty: they exist in the stored form only, as the runtime object
    // keeps just the decoded blobs.
    const ProgramSetLists lists;
    const DynamicArray<uint32_t>* uintLists[4] = {&lists.types, &lists.offsets, &lists.compressedSizes,
                                                  &lists.decodedSizes};
    for (int32_t i = 0; i < 4; ++i) schemaField(builder, kProgramSetListFields[i], *uintLists[i], 0);
    schemaField(builder, kCompressedSetsField, lists.compressed, 0);
    schemaField(builder, "dependencies", *fields.dependencies, 0);
    schemaField(builder, "dependenciesComplete", *fields.dependenciesComplete, 0);
    builder.align();
}

void convertStoredShaderForm(ConvertingReader& reader, const StoredShaderFields& fields) {
    if (fields.parsedForm != nullptr) {
        convertField(reader, kParsedFormField, *fields.parsedForm);
    } else {
        // The form is still converted when the caller has no place for it, into a local that is
        // then dropped, in step with the streamed read.
        ParsedShaderForm dropped;
        convertField(reader, kParsedFormField, dropped);
    }
    ProgramSetLists lists;
    DynamicArray<uint32_t>* uintLists[4] = {&lists.types, &lists.offsets, &lists.compressedSizes,
                                            &lists.decodedSizes};
    for (int32_t i = 0; i < 4; ++i) convertField(reader, kProgramSetListFields[i], *uintLists[i]);
    convertField(reader, kCompressedSetsField, lists.compressed);
    // All five lists must be in place by now, since the decoder indexes four of them together and
    // takes its source bytes from the fifth. Only the blob table outlives this function.
    decodeSelectedProgramSet(lists, *fields.embeddedBlobs);
    convertField(reader, "dependencies", *fields.dependencies);
    convertField(reader, "dependenciesComplete", *fields.dependenciesComplete);
}

}  // namespace engine
