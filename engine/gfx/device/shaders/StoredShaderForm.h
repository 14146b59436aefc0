#pragma once
// A shader asset's stored form after its name: the parsed description, the
// compressed program sets of every program-set type, the shaders it needs.
//
//   parsed form   properties (count, records), subshaders (count, records),
//                 name, extra name, fallback name (each aligned), dependency
//                 names (count, key and shader name pairs), quiet byte, align
//   property      name, second text (aligned), texts (count, each aligned),
//                 type, flags, 4 floats, default texture name (aligned), dimension
//   subshader     passes (StoredPassRecords.h), tags, level
//   programs      four parallel u32 lists (set types, offsets, compressed and
//                 decoded sizes), the compressed bytes, align
//   then          object references (count, each), complete byte, align
//
// A write stores the program-set lists empty and the complete byte 1: the
// asset never writes back what it read. A read decodes the one program set the
// renderer needs (selectProgramSet) into the embedded-blob table: u32 count N,
// N (offset, length) pairs counted from the table start, the blobs; native
// byte order in every archive. Anything inconsistent is reported and leaves
// the table empty.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"
#include "gfx/device/shaders/StoredPassRecords.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

class ArchiveReader;
class ArchiveWriter;
class ConvertingReader;
class SchemaTreeBuilder;

// The converting read of one named int32 field: absent leaves it, another
// stored type goes through its converter. Returns the field's value.
int32_t safeReadInt32(ConvertingReader& reader, int32_t* field, const char* name);
// Lists of texts, each aligned.
void schemaField(SchemaTreeBuilder& builder, const char* name, const DynamicArray<EngineString>& texts,
                 uint32_t metaFlags);
void convertField(ConvertingReader& reader, const char* name, DynamicArray<EngineString>& texts);

// The converting and schema kinds visit these records through their
// transferFields (StoredShaderConversion.cpp); the streamed forms have their
// own readers and writers below, which check counts against the bytes left.

// Four floats as one record node.
struct FourFloatsView {
    static constexpr const char* kTypeName = "Vector4f";
    float (&values)[4];
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("x", values[0]);
        kind.field("y", values[1]);
        kind.field("z", values[2]);
        kind.field("w", values[3]);
    }
};

struct PropertyDescriptionRecord {
    static constexpr const char* kTypeName = "PropertyDescription";
    EngineString name;
    EngineString secondText;
    DynamicArray<EngineString> textList = DynamicArray<EngineString>(kMemShaderRuntime);
    int32_t type = 0;  // 0 colour, 1 vector, 2 float, 3 range, 4 texture
    uint32_t flags = 0;
    float defaultValue[4] = {0, 0, 0, 0};
    EngineString defaultTextureName;
    int32_t defaultTextureDimension = 0;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("name", name);
        kind.align();
        kind.field("secondText", secondText);
        kind.align();
        kind.field("textList", textList);
        kind.field("type", type);
        kind.field("flags", flags);
        FourFloatsView values{defaultValue};
        kind.field("defaultValue", values);
        DefaultTextureView texture{defaultTextureName, defaultTextureDimension};
        kind.field("defaultTexture", texture);
    }

private:
    struct DefaultTextureView {
        static constexpr const char* kTypeName = "DefaultTexture";
        EngineString& name;
        int32_t& dimension;
        template <typename Kind>
        void transferFields(Kind& kind) {
            kind.field("name", name);
            kind.align();
            kind.field("dimension", dimension);
        }
    };
};

struct SubShaderRecord {
    static constexpr const char* kTypeName = "SubShader";
    DynamicArray<PassRecord> passes = DynamicArray<PassRecord>(kMemShaderRuntime);
    TagMap tags;
    int32_t level = 0;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("passes", passes);
        kind.field("tags", tags);
        kind.field("level", level);
    }
};

struct ShaderDependencyName {
    static constexpr const char* kTypeName = "ShaderDependency";
    EngineString key;
    EngineString shaderName;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("key", key);
        kind.align();
        kind.field("shaderName", shaderName);
        kind.align();
    }
};

struct ParsedShaderForm {
    static constexpr const char* kTypeName = "ParsedShaderForm";
    DynamicArray<PropertyDescriptionRecord> properties = DynamicArray<PropertyDescriptionRecord>(kMemShaderRuntime);
    DynamicArray<SubShaderRecord> subShaders = DynamicArray<SubShaderRecord>(kMemShaderRuntime);
    EngineString name;
    EngineString extraName;
    EngineString fallbackName;
    DynamicArray<ShaderDependencyName> dependencies = DynamicArray<ShaderDependencyName>(kMemShaderRuntime);
    uint8_t suppressNoSubShaderMessage = 0;

    template <typename Kind>
    void transferFields(Kind& kind) {
        PropertySetView set{properties};
        kind.field("properties", set);
        kind.field("subShaders", subShaders);
        kind.field("name", name);
        kind.align();
        kind.field("extraName", extraName);
        kind.align();
        kind.field("fallbackName", fallbackName);
        kind.align();
        kind.field("dependencies", dependencies);
        kind.field("suppressNoSubShaderMessage", suppressNoSubShaderMessage);
        kind.align();
    }

private:
    // The property list is a record level of its own.
    struct PropertySetView {
        static constexpr const char* kTypeName = "PropertyDescriptionSet";
        DynamicArray<PropertyDescriptionRecord>& descriptions;
        template <typename Kind>
        void transferFields(Kind& kind) {
            kind.field("descriptions", descriptions);
        }
    };
};

// The decoded program set: count, (offset, length) pairs, blobs.
struct EmbeddedBlobTable {
    DynamicArray<uint8_t> bytes = DynamicArray<uint8_t>(kMemShaderRuntime);

    // Start and length of blob `index`; false (null, 0) when the table is
    // empty, the index is past its count or the blob lies past its end.
    bool getBlob(int32_t index, const uint8_t** start, uint32_t* length) const;
};

// What follows the name in a stored shader.
struct StoredShaderForm {
    ParsedShaderForm parsedForm;
    EmbeddedBlobTable embeddedBlobs;
    DynamicArray<ObjectReference> dependencies = DynamicArray<ObjectReference>(kMemShaderRuntime);
    bool dependenciesComplete = false;
};

// The same fields where their owner keeps them. A null parsed form is written
// and described as an empty one, and a read into it is dropped.
struct StoredShaderFields {
    ParsedShaderForm* parsedForm;
    EmbeddedBlobTable* embeddedBlobs;
    DynamicArray<ObjectReference>* dependencies;
    bool* dependenciesComplete;

    static StoredShaderFields of(StoredShaderForm& form) {
        return {&form.parsedForm, &form.embeddedBlobs, &form.dependencies, &form.dependenciesComplete};
    }
};

// The program-set type the current renderer needs, or -1 for a renderer with none.
int32_t wantedProgramSetType();
// The index of the program set of that type; renderer kind 4 takes set 0 at
// once; no set of the type is reported and gives 0.
int32_t selectProgramSet(const uint32_t* types, int32_t count);

// Decodes program set `index` of the lists into the table (left empty, with a
// report, when the lists or the bytes are inconsistent or the decode fails).
struct ProgramSetLists {
    DynamicArray<uint32_t> types = DynamicArray<uint32_t>(kMemScratch);
    DynamicArray<uint32_t> offsets = DynamicArray<uint32_t>(kMemScratch);
    DynamicArray<uint32_t> compressedSizes = DynamicArray<uint32_t>(kMemScratch);
    DynamicArray<uint32_t> decodedSizes = DynamicArray<uint32_t>(kMemScratch);
    DynamicArray<uint8_t> compressed = DynamicArray<uint8_t>(kMemScratch);
};
void decodeSelectedProgramSet(const ProgramSetLists& lists, EmbeddedBlobTable& table);

template <bool Swapped>
void readStoredShaderForm(ArchiveReader& reader, const StoredShaderFields& fields);
// Rebuilds every pass's name table first.
void writeStoredShaderForm(ArchiveWriter& writer, const StoredShaderFields& fields);
// The converting read and the schema of the same layout (StoredShaderConversion.cpp):
// the program sets are selected and decoded as by the streamed read.
void convertStoredShaderForm(ConvertingReader& reader, const StoredShaderFields& fields);
void schemaStoredShaderForm(SchemaTreeBuilder& builder, const StoredShaderFields& fields);

template <bool Swapped>
void readStoredShaderForm(ArchiveReader& reader, StoredShaderForm& form) {
    readStoredShaderForm<Swapped>(reader, StoredShaderFields::of(form));
}
inline void writeStoredShaderForm(ArchiveWriter& writer, StoredShaderForm& form) {
    writeStoredShaderForm(writer, StoredShaderFields::of(form));
}

template <bool Swapped>
void readParsedShaderForm(ArchiveReader& reader, ParsedShaderForm& form);
void writeParsedShaderForm(ArchiveWriter& writer, ParsedShaderForm& form);

}  // namespace engine
