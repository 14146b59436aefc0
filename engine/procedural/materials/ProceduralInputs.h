#pragma once
// The inputs of a generated material: their value, their record with its
// flags, and the enumeration options; with the stored form of each, the
// set of affected outputs and the record arrays in every archive kind.
//
// Stored forms (streamed, native order; swapped reads swap every word):
//   InputValue      x, y, z, w (floats), texture (reference), as one group
//   InputEnumEntry  value (int32), label (string, padded)
//   InputRecord     identifier, label, extraText, condition (strings,
//                   each padded), kind (the widget kind), value, type,
//                   libraryIndex, uid, extraStrings (string array), minimum,
//                   maximum, step, flags, affectedOutputs (count and the
//                   values ascending), options (count and entries)
// Every read of a record ends with its cached bit clear and its dirty bit
// set; a set read keeps a repeated value once.

#include <cstdint>
#include <set>
#include <vector>

#include "core/text/StringUtils.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/StringListTransfers.h"

namespace engine {

// Input types.
enum ProceduralInputType : int32_t {
    kInputFloat1 = 0,
    kInputFloat2 = 1,
    kInputFloat3 = 2,
    kInputFloat4 = 3,
    kInputInt1 = 4,
    kInputImage = 5,
    kInputInt2 = 8,
    kInputInt3 = 9,
    kInputInt4 = 10,
};

// Widget kinds with a meaning here.
constexpr int32_t kWidgetBoolean = 0;
constexpr int32_t kWidgetEnumeration = 7;
constexpr int32_t kWidgetTextureReference = 8;

// Input flag bits.
constexpr uint32_t kInputExemptFromSecondPass = 0x1;
constexpr uint32_t kInputChanged = 0x2;
constexpr uint32_t kInputCached = 0x4;
constexpr uint32_t kInputDirty = 0x8;
constexpr uint32_t kInputClamp = 0x10;

constexpr float kInputDefaultMinimum = 0.0f;
constexpr float kInputDefaultMaximum = 1.0f;
// setInputBoolean stores kInputTrueValue; getInputBoolean answers component 0 > kInputTruthThreshold.
constexpr float kInputTrueValue = 1.0f;
constexpr float kInputTruthThreshold = 0.5f;
// Integer components: (component + kIntegerRoundingOffset, with the
// component's sign) truncated toward zero: halves round away from zero.
constexpr float kIntegerRoundingOffset = 0.5f;

// The special identifiers.
constexpr const char kTimeInputName[] = "$time";                       // 5 characters
constexpr const char kLinkedConstantInputNames[2][12] = {"$randomseed", "$outputsize"};  // 11 each
constexpr const char kPresetExcludedInputName[] = "$normalformat";     // 13 characters
static_assert(sizeof kTimeInputName - 1 == 5 && sizeof kPresetExcludedInputName - 1 == 13);

// 1..4 for the value types, -1 for image and invalid types.
int32_t componentCountOfInputType(int32_t type);
inline bool isIntegerInputType(int32_t type) { return type == kInputInt1 || (type >= kInputInt2 && type <= kInputInt4); }

struct InputValue {
    static constexpr const char* kTypeName = "InputValue";
    float components[4] = {};
    ObjectReference texture;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("x", components[0]);
        kind.field("y", components[1]);
        kind.field("z", components[2]);
        kind.field("w", components[3]);
        kind.field("texture", texture);
    }
};

struct InputEnumEntry {
    static constexpr const char* kTypeName = "InputEnumEntry";
    int32_t value = 0;
    StdString label;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("value", value);
        kind.field("label", label);
        kind.align();
    }
};

using AffectedOutputSet = std::set<uint32_t>;
using InputEnumList = std::vector<InputEnumEntry>;

struct InputRecord {
    static constexpr const char* kTypeName = "InputRecord";
    StdString identifier;
    StdString label;
    StdString extraText;
    StdString condition;
    int32_t widgetKind = 1;
    InputValue value;
    int32_t type = 0;
    uint32_t libraryIndex = 0;
    uint32_t uid = 0;
    uint32_t linkedUid = 0;  // not stored
    StringList extraStrings;
    float minimum = kInputDefaultMinimum;
    float maximum = kInputDefaultMaximum;
    float step = 0.0f;
    InputEnumList options;
    uint32_t flags = kInputDirty;
    AffectedOutputSet affectedOutputs;

    // normalizeValue: enumeration snapping, integer rounding, clamping.
    void normalizeValue(float components[4]) const;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("identifier", identifier);
        kind.align();
        kind.field("label", label);
        kind.align();
        kind.field("extraText", extraText);
        kind.align();
        kind.field("condition", condition);
        kind.align();
        kind.field("kind", widgetKind);
        kind.field("value", value);
        kind.field("type", type);
        kind.field("libraryIndex", libraryIndex);
        kind.field("uid", uid);
        kind.field("extraStrings", extraStrings);
        kind.field("minimum", minimum);
        kind.field("maximum", maximum);
        kind.field("step", step);
        kind.field("flags", flags);
        kind.field("affectedOutputs", affectedOutputs);
        kind.field("options", options);
    }
};

using InputList = std::vector<InputRecord>;

// ---- Sets of uint32: count, then the values ascending ----

template <bool Swapped>
void readField(ArchiveReader& reader, AffectedOutputSet& set) {
    set.clear();
    const uint32_t count = readStoredCount<Swapped>(reader);
    if (!acceptStoredCount(reader, count, 4, "set")) return;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value = 0;
        readField<Swapped>(reader, value);
        set.insert(value);
    }
}
void writeField(ArchiveWriter& writer, const AffectedOutputSet& set);
void schemaField(SchemaTreeBuilder& builder, const char* name, const AffectedOutputSet& set, uint32_t metaFlags);
void convertField(ConvertingReader& reader, const char* name, AffectedOutputSet& set);

// ---- Arrays of options and of input records ----

template <typename R>
concept ProceduralRecord = std::is_same_v<R, InputEnumEntry> || std::is_same_v<R, InputRecord>;

// After a read: the cached bit clear, the dirty bit set (options: nothing).
inline void finishReadRecord(InputRecord& input) { input.flags = (input.flags & ~kInputCached) | kInputDirty; }
inline void finishReadRecord(InputEnumEntry&) {}

template <bool Swapped, ProceduralRecord R>
void readField(ArchiveReader& reader, std::vector<R>& records) {
    const uint32_t count = readStoredCount<Swapped>(reader);
    // An option holds at least 8 bytes, an input record well over 64.
    if (!acceptStoredCount(reader, count, std::is_same_v<R, InputRecord> ? 64u : 8u, "record array")) {
        records.clear();
        return;
    }
    records.resize(count);
    for (R& record : records) {
        StreamReadKind<Swapped> kind{reader};
        record.transferFields(kind);
        finishReadRecord(record);
    }
}

template <ProceduralRecord R>
void writeField(ArchiveWriter& writer, const std::vector<R>& records) {
    writer.writeValue(static_cast<uint32_t>(records.size()));
    for (const R& record : records) writeField(writer, record);
}

template <ProceduralRecord R>
void schemaField(SchemaTreeBuilder& builder, const char* name, const std::vector<R>& records, uint32_t metaFlags) {
    schemaBeginContainer(builder, name, kSchemaVectorType, &records, metaFlags);
    const R element{};
    schemaField(builder, kSchemaElementName, element, 0);
    schemaEndContainer(builder);
}

template <ProceduralRecord R>
void convertField(ConvertingReader& reader, const char* name, std::vector<R>& records) {
    uint32_t count = 0;
    if (!convertBeginContainer(reader, name, kSchemaVectorType, &count)) return;
    records.clear();
    records.resize(count);
    for (R& record : records) {
        convertField(reader, kSchemaElementName, record);
        finishReadRecord(record);
    }
    convertEndContainer(reader);
}

template <ProceduralRecord R>
void remapField(ReferenceRemapper& remapper, std::vector<R>& records, uint32_t metaFlags) {
    if (metaFlags) remapper.pushFlags(metaFlags);
    for (R& record : records) remapField(remapper, record, 0);
    if (metaFlags) remapper.popFlags();
}

// remapField of sets and string arrays: nothing to visit (the generic one).

}  // namespace engine
