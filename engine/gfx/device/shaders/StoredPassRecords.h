#pragma once
// The stored records of a shader's passes: render-state blocks whose values
// are constants or property names, tag maps, the per-pass name table and the
// program descriptions of each stage. Streamed forms (native and byte-swapped
// reads, writes); ints and floats 4 bytes, texts as count and characters:
//
//   state value   float, property name text, align
//   blend target  7 values: src/dst colour factor, src/dst alpha factor,
//                 colour op, alpha op, write mask
//   stencil set   4 values: pass, fail, depth-fail, compare
//   state block   name, align; 8 blend targets; separate-targets byte, align;
//                 depth compare, depth write, cull, slope bias, depth bias,
//                 alpha to coverage; stencil both/front/back sets; read mask,
//                 write mask, reference, three extra values; four more values
//                 and a name text; int A; int B; tags; level; default-mode byte, align
//   tag map       count, then (key text, align, value text, align) sorted
//                 bytewise by key, shorter first; a read keeps the first of
//                 equal keys
//   name table    count, then (text, align, index) sorted by text
//   pass record   name table, type, state block, stage mask, the lists of
//                 stages 1..5, trailing byte, align, use-pass text, name,
//                 grab texture name (each aligned), tags
//
// Program descriptions store their names as indices into the pass's name
// table (StoredPassRecords.cpp has their layout). The table is rebuilt before
// a write (prepareProgramNamesForWrite) and resolved after a read.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"
#include "gfx/device/GpuProgramStages.h"
#include "gfx/device/compute/ComputeRecords.h"
#include "gfx/device/shaders/ProgramDescription.h"

namespace engine {

// The default source factors (one) and write mask (all four channels).
constexpr float kDefaultBlendSourceFactor = 1.0f;
constexpr float kDefaultBlendWriteMask = 15.0f;

struct StateValue {
    static constexpr const char* kTypeName = "StateValue";
    float value = 0.0f;
    PropertyNameId propertyId = kNoPropertyId;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("value", value);
        transferNameId(kind, "property", propertyId);
    }
};

struct BlendTargetState {
    static constexpr const char* kTypeName = "BlendTargetState";
    StateValue srcColorFactor{kDefaultBlendSourceFactor, kNoPropertyId};
    StateValue dstColorFactor;
    StateValue srcAlphaFactor{kDefaultBlendSourceFactor, kNoPropertyId};
    StateValue dstAlphaFactor;
    StateValue colorOp;
    StateValue alphaOp;
    StateValue writeMask{kDefaultBlendWriteMask, kNoPropertyId};

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("srcColorFactor", srcColorFactor);
        kind.field("dstColorFactor", dstColorFactor);
        kind.field("srcAlphaFactor", srcAlphaFactor);
        kind.field("dstAlphaFactor", dstAlphaFactor);
        kind.field("colorOp", colorOp);
        kind.field("alphaOp", alphaOp);
        kind.field("writeMask", writeMask);
    }
};

struct StencilOpState {
    static constexpr const char* kTypeName = "StencilOpState";
    StateValue passOp;
    StateValue failOp;
    StateValue depthFailOp;
    StateValue compare;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("passOp", passOp);
        kind.field("failOp", failOp);
        kind.field("depthFailOp", depthFailOp);
        kind.field("compare", compare);
    }
};

struct NamedFourValueState {
    static constexpr const char* kTypeName = "NamedFourValueState";
    StateValue values[4];
    PropertyNameId nameId = kNoPropertyId;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("x", values[0]);
        kind.field("y", values[1]);
        kind.field("z", values[2]);
        kind.field("w", values[3]);
        transferNameId(kind, "name", nameId);
    }
};

// Tag name id -> tag value id, sorted by key id in memory.
struct TagIdPair {
    int32_t key;
    int32_t value;
};

struct TagMap {
    static constexpr const char* kTypeName = "TagMap";
    static constexpr uint32_t kMinimumStoredSize = 4;
    DynamicArray<TagIdPair> entries = DynamicArray<TagIdPair>(kMemShaderRuntime);

    // Sets key to value (replacing the key's entry).
    void set(int32_t key, int32_t value);
    // The value of key, or fallback.
    int32_t find(int32_t key, int32_t fallback) const;
};

// A name text and its index, in ascending bytewise order of the texts.
struct ProgramNameEntry {
    EngineString text;
    int32_t index = 0;
};

struct ProgramNameTable {
    static constexpr uint32_t kMinimumStoredSize = 4;
    DynamicArray<ProgramNameEntry> entries = DynamicArray<ProgramNameEntry>(kMemShaderRuntime);
};

struct StateBlockRecord {
    static constexpr const char* kTypeName = "StateBlock";
    EngineString name;
    BlendTargetState blendTargets[8];
    uint8_t separateBlendTargets = 0;
    StateValue depthCompare;
    StateValue depthWrite;
    StateValue cullMode;
    StateValue slopeBias;
    StateValue depthBias;
    StateValue alphaToCoverage;
    StencilOpState stencilBothFaces;
    StencilOpState stencilFrontFaces;
    StencilOpState stencilBackFaces;
    StateValue stencilReadMask;
    StateValue stencilWriteMask;
    StateValue stencilReference;
    StateValue extraValue1;
    StateValue extraValue2;
    StateValue extraValue3;
    NamedFourValueState extraFourValues;
    // Nothing stored elsewhere gives these a value: a read that lacks them
    // leaves these, never whatever the memory held.
    int32_t stateIntA = 0;
    int32_t stateIntB = -1;
    TagMap tags;
    int32_t level = 0;
    uint8_t defaultModeFlag = 0;

    template <typename Kind>
    void transferFields(Kind& kind) {
        static constexpr const char* kTargetNames[8] = {"blendTarget0", "blendTarget1", "blendTarget2",
                                                        "blendTarget3", "blendTarget4", "blendTarget5",
                                                        "blendTarget6", "blendTarget7"};
        kind.setVersion(2);
        kind.field("name", name);
        kind.align();
        for (int32_t i = 0; i < 8; ++i) kind.field(kTargetNames[i], blendTargets[i]);
        kind.field("separateBlendTargets", separateBlendTargets);
        kind.align();
        // Version 1 kept one set of blend values in the block itself.
        if (kind.versionEquals(1)) {
            blendTargets[0].transferFields(kind);
            separateBlendTargets = 0;
        }
        kind.field("depthCompare", depthCompare);
        kind.field("depthWrite", depthWrite);
        kind.field("cullMode", cullMode);
        kind.field("slopeBias", slopeBias);
        kind.field("depthBias", depthBias);
        kind.field("alphaToCoverage", alphaToCoverage);
        kind.field("stencilBothFaces", stencilBothFaces);
        kind.field("stencilFrontFaces", stencilFrontFaces);
        kind.field("stencilBackFaces", stencilBackFaces);
        kind.field("stencilReadMask", stencilReadMask);
        kind.field("stencilWriteMask", stencilWriteMask);
        kind.field("stencilReference", stencilReference);
        kind.field("extraValue1", extraValue1);
        kind.field("extraValue2", extraValue2);
        kind.field("extraValue3", extraValue3);
        kind.field("extraFourValues", extraFourValues);
        kind.field("stateIntA", stateIntA);
        kind.field("stateIntB", stateIntB);
        kind.field("tags", tags);
        kind.field("level", level);
        kind.field("defaultModeFlag", defaultModeFlag);
        kind.align();
    }
};

// One stage's program variants.
struct ProgramStageRecord {
    DynamicArray<ProgramDescription> variants = DynamicArray<ProgramDescription>(kMemShaderRuntime);
};

struct PassRecord {
    static constexpr const char* kTypeName = "PassRecord";
    static constexpr uint32_t kMinimumStoredSize = 40;
    ProgramNameTable nameTable;
    int32_t passType = 0;
    StateBlockRecord stateBlock;
    uint32_t stageMask = 0;
    ProgramStageRecord programs[kProgramStageCount];
    uint8_t trailingFlag = 0;
    EngineString usePassText;
    EngineString name;
    EngineString grabTextureName;
    TagMap tags;
    // Not stored: the refused channel pairs of the last read.
    ProgramErrorList readErrors;
};

// The index of text in the table; a new text gets the number of entries before it.
int32_t internProgramName(ProgramNameTable& table, const char* text);
void prepareProgramNamesForWrite(PassRecord& pass);
void resolveProgramNamesAfterRead(PassRecord& pass);

// Streamed transfers of the records above whose forms are not plain fields.
template <bool Swapped>
void readField(ArchiveReader& reader, TagMap& tags);
void writeField(ArchiveWriter& writer, const TagMap& tags);
void schemaField(SchemaTreeBuilder& builder, const char* name, const TagMap& tags, uint32_t metaFlags);
// A missing field keeps the map; stored entries are set over it.
void convertField(ConvertingReader& reader, const char* name, TagMap& tags);
template <bool Swapped>
void readField(ArchiveReader& reader, PassRecord& pass);
// Rebuilds the pass's name table first, hence not const.
void writeField(ArchiveWriter& writer, PassRecord& pass);
template <bool Swapped>
void readField(ArchiveReader& reader, DynamicArray<PassRecord>& passes);
void writeField(ArchiveWriter& writer, DynamicArray<PassRecord>& passes);
// The schema and converting read of pass records (StoredShaderConversion.cpp);
// a converting read resolves the names as the streamed read does.
void schemaField(SchemaTreeBuilder& builder, const char* name, const PassRecord& pass, uint32_t metaFlags);
void convertField(ConvertingReader& reader, const char* name, PassRecord& pass);
void schemaField(SchemaTreeBuilder& builder, const char* name, const DynamicArray<PassRecord>& passes,
                 uint32_t metaFlags);
void convertField(ConvertingReader& reader, const char* name, DynamicArray<PassRecord>& passes);
// Lists of 2-byte integers (keyword indices): count, then the values.
void schemaField(SchemaTreeBuilder& builder, const char* name, const DynamicArray<int16_t>& values,
                 uint32_t metaFlags);
void convertField(ConvertingReader& reader, const char* name, DynamicArray<int16_t>& values);

}  // namespace engine
