// The stored form of materials. Saved values are keyed by name text in files
// and written sorted by it, so the bytes do not depend on the order in which a
// run registered the names; tag overrides are written as texts too.
//
// Streamed layout after the named-asset part: shader reference, keyword text,
// option word, custom render queue, tag pairs, then the saved textures
// (name, reference, scale, offset), floats (name, value) and colours (name,
// four floats). Strings are a u32 length and the characters, padded to 4.

#include <map>
#include <type_traits>
#include <utility>

#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

namespace {

using TagTextMap = std::map<StdString, StdString>;

// A name, a reference and four floats; a name and a float; a name and four floats.
constexpr uint32_t kMinimumStoredStringSize = 4;
// Smallest sizes one element can take in the stream, with each string empty and so only its 4-byte
// length: 8 bytes for a tag pair, 8 for a float, 20 for a colour. They are handed to
// acceptStoredCount together with the count read. If a string or field is added to an element, its
// constant has to follow.
constexpr uint32_t kMinimumStoredTagSize = 2 * kMinimumStoredStringSize;
constexpr uint32_t kMinimumStoredTextureSize = kMinimumStoredStringSize + kStreamedReferenceSize + 16;
constexpr uint32_t kMinimumStoredFloatSize = kMinimumStoredStringSize + 4;
constexpr uint32_t kMinimumStoredColorSize = kMinimumStoredStringSize + 16;

// A null text is written as an empty string. The padding keeps the next field on a 4-byte
// boundary: a 5-character name takes 4 + 5 = 9 bytes and is padded to 12.
void writeAlignedString(ArchiveWriter& writer, const char* text) {
    writeField(writer, StdString(text != nullptr ? text : ""));
    writer.align4();
}

// The alignment step must mirror writeAlignedString, or each later field would be read from the
// wrong offset. Swapped selects the reading of data in the opposite byte order.
template <bool Swapped>
StdString readAlignedString(ArchiveReader& reader) {
    StdString text;
    readField<Swapped>(reader, text);
    reader.align4();
    return text;
}

// Ids are given out per run, so the file carries the text and the id is looked up again here,
// registering the name if it is new.
template <bool Swapped>
PropertyNameId readPropertyName(ArchiveReader& reader) {
    const StdString name = readAlignedString<Swapped>(reader);
    PropertyNameId id = kNoPropertyId;
    propertyNameToId(&id, name.c_str());
    return id;
}

template <bool Swapped>
void readFloats(ArchiveReader& reader, float* values, int32_t count) {
    for (int32_t i = 0; i < count; ++i) readField<Swapped>(reader, values[i]);
}

}  // namespace

// Writing can change the material: while the shared block is missing or not built, saved_ is first
// passed through addMissingShaderDefaults with the defaults of its own shader, or of the fallback
// shader if it has none. The field order below is a contract with readStreamed and transferSchema;
// a change in one needs the same change in the others.
void MaterialAsset::transferWrite(ArchiveWriter& writer) {
    if (shared_ == nullptr || !shared_->isBuilt()) {
        ShaderAsset* shader = ownShader();
        if (shader == nullptr) shader = getFallbackShader();
        if (shader != nullptr && shader->runtimeData() != nullptr && shader->runtimeData()->defaultProperties != nullptr) {
            addMissingShaderDefaults(saved_, *shader->runtimeData()->defaultProperties);
        }
    }
    NamedAsset::transferWrite(writer);
    writeField(writer, shaderRef_);
    writeAlignedString(writer, keywordText_.c_str());
    writer.writeValue(optionWord_);
    writer.writeValue(customRenderQueue_);

    // tagOverrides is sorted by id, and ids depend on registration order. Going through a map
    // keyed by text gives an order that is the same in each run.
    TagTextMap tags;
    if (shared_ != nullptr) {
        for (const TagIdPair& pair : shared_->tagOverrides) tags.emplace(tagIdToName(pair.key), tagIdToName(pair.value));
    }
    writer.writeValue(static_cast<uint32_t>(tags.size()));
    for (const auto& [name, value] : tags) {
        writeAlignedString(writer, name.c_str());
        writeAlignedString(writer, value.c_str());
    }

    // The sorted result is also what the count is taken from, so count and elements agree.
    const auto textures = sortSavedPropertiesByName(saved_.textures);
    writer.writeValue(static_cast<uint32_t>(textures.size()));
    for (const auto& [id, texture] : textures) {
        writeAlignedString(writer, propertyIdToName(id));
        writeField(writer, texture.texture);
        writer.writeValue(texture.scale.x);
        writer.writeValue(texture.scale.y);
        writer.writeValue(texture.offset.x);
        writer.writeValue(texture.offset.y);
    }
    const auto floats = sortSavedPropertiesByName(saved_.floats);
    writer.writeValue(static_cast<uint32_t>(floats.size()));
    for (const auto& [id, value] : floats) {
        writeAlignedString(writer, propertyIdToName(id));
        writer.writeValue(value);
    }
    const auto colors = sortSavedPropertiesByName(saved_.colors);
    writer.writeValue(static_cast<uint32_t>(colors.size()));
    for (const auto& [id, value] : colors) {
        writeAlignedString(writer, propertyIdToName(id));
        writer.writeValue(value.x);
        writer.writeValue(value.y);
        writer.writeValue(value.z);
        writer.writeValue(value.w);
    }
}

// Reads what transferWrite put after the named-asset part, in the same order. Tag overrides and
// saved properties are replaced as a whole, not merged with what the material held before.
template <bool Swapped>
void MaterialAsset::readStreamed(ArchiveReader& reader) {
    readField<Swapped>(reader, shaderRef_);
    keywordText_ = readAlignedString<Swapped>(reader);
    readField<Swapped>(reader, optionWord_);
    readField<Swapped>(reader, customRenderQueue_);

    // The pairs are read into a local map first, so the stream advances past them even if no
    // shared block can be had below.
    TagTextMap tags;
    uint32_t count = readStoredCount<Swapped>(reader);
    if (acceptStoredCount(reader, count, kMinimumStoredTagSize, "material tag map")) {
        for (uint32_t i = 0; i < count; ++i) {
            StdString name = readAlignedString<Swapped>(reader);
            StdString value = readAlignedString<Swapped>(reader);
            tags.emplace(std::move(name), std::move(value));
        }
    }
    ensureSharedData();
    if (shared_ != nullptr) {
        // Other materials may share the block, so it is unshared before the overrides change;
        // otherwise they would change for those materials as well.
        unshareData();
        shared_->tagOverrides.clear();
        // The map is in text order while tagOverrides must be sorted by id, so each pair goes
        // through setTagOverride, which finds its place.
        for (const auto& [name, value] : tags) shared_->setTagOverride(tagNameToId(name.c_str()), tagNameToId(value.c_str()));
    }

    saved_.clear();
    count = readStoredCount<Swapped>(reader);
    // If the count is not accepted, the loop is skipped and this list stays empty after the clear
    // above; the same goes for the floats and colours.
    if (acceptStoredCount(reader, count, kMinimumStoredTextureSize, "saved texture list")) {
        for (uint32_t i = 0; i < count; ++i) {
            const PropertyNameId id = readPropertyName<Swapped>(reader);
            SavedTextureProperty texture;
            readField<Swapped>(reader, texture.texture);
            // Scale comes before offset: stored values 2, 2, 0.5, 0 give scale (2, 2) and offset
            // (0.5, 0).
            float values[4];
            readFloats<Swapped>(reader, values, 4);
            texture.scale = Vector2(values[0], values[1]);
            texture.offset = Vector2(values[2], values[3]);
            saved_.textures.emplace(id, texture);
        }
    }
    count = readStoredCount<Swapped>(reader);
    if (acceptStoredCount(reader, count, kMinimumStoredFloatSize, "saved float list")) {
        for (uint32_t i = 0; i < count; ++i) {
            const PropertyNameId id = readPropertyName<Swapped>(reader);
            float value = 0.0f;
            readField<Swapped>(reader, value);
            saved_.floats.emplace(id, value);
        }
    }
    count = readStoredCount<Swapped>(reader);
    if (acceptStoredCount(reader, count, kMinimumStoredColorSize, "saved colour list")) {
        for (uint32_t i = 0; i < count; ++i) {
            const PropertyNameId id = readPropertyName<Swapped>(reader);
            float values[4];
            readFloats<Swapped>(reader, values, 4);
            saved_.colors.emplace(id, Vector4(values[0], values[1], values[2], values[3]));
        }
    }
}

// The base part comes first in the stream, so it has to be read before the material's own fields.
// The swapped variant differs only in byte order.
void MaterialAsset::transferRead(ArchiveReader& reader) {
    NamedAsset::transferRead(reader);
    readStreamed<false>(reader);
}

void MaterialAsset::transferReadSwapped(ArchiveReader& reader) {
    NamedAsset::transferReadSwapped(reader);
    readStreamed<true>(reader);
}

// The shader and the saved textures are the object references this class stores itself; floats,
// colours and tags hold none. The loop takes entries by reference so that the remapped value lands
// in saved_.
void MaterialAsset::transferRemap(ReferenceRemapper& remapper) {
    NamedAsset::transferRemap(remapper);
    remapField(remapper, shaderRef_, 0);
    for (auto& entry : saved_.textures) remapField(remapper, entry.second.texture, 0);
}

// ---- Schema and the converting read ----

namespace {

// A saved property's name as the schema records it: a record of one string.
struct StoredPropertyName {
    static constexpr const char* kTypeName = "PropertyName";
    StdString name;

    // The align after the name describes the padding that writeAlignedString puts into the stream.
    // It is part of this record, so code using the record as a pair member adds no alignment of
    // its own.
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("name", name);
        kind.align();
    }
};

// Gives a saved texture the field names and order of the stream: reference, scale, offset. The
// initial values matter to the converting read, where a record lacking a scale keeps (1, 1)
// instead of collapsing the texture to zero size.
struct StoredTextureRecord {
    static constexpr const char* kTypeName = "SavedTexture";
    ObjectReference texture;
    Vector2 scale{1.0f, 1.0f};
    Vector2 offset{0.0f, 0.0f};

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("texture", texture);
        kind.field("scale", scale);
        kind.field("offset", offset);
    }
};

constexpr const char* kSavedPropertiesType = "SavedProperties";
constexpr uint32_t kSavedFloatMetaFlags = 4;

// Describes a list of pairs as container, element, first and second, the same nesting
// convertPairArray walks when reading. Names and types must match between the two, or stored lists
// would no longer be found by name.
template <typename First, typename Second>
void schemaPairArray(SchemaTreeBuilder& builder, const char* name, uint32_t secondMeta) {
    // A default element that stands in for the element type; no data of the material is read, so
    // the schema is the same for an empty list and a full one.
    const std::pair<First, Second> element{};
    schemaBeginContainer(builder, name, kSchemaVectorType, &element, 0);
    builder.beginNode(kSchemaElementName, kSchemaPairType, &element, 0);
    schemaField(builder, kSchemaFirstName, element.first, 0);
    // A bare string has no alignment of its own in the schema, so it is added here and for the
    // second member. StoredPropertyName already aligns itself.
    if constexpr (std::is_same_v<First, StdString>) builder.align();
    schemaField(builder, kSchemaSecondName, element.second, secondMeta);
    if constexpr (std::is_same_v<Second, StdString>) builder.align();
    builder.endNode();
    schemaEndContainer(builder);
}

// Calls `take` with each stored pair, in stored order.
template <typename First, typename Second, typename Take>
void convertPairArray(ConvertingReader& reader, const char* name, Take&& take) {
    uint32_t count = 0;
    if (!convertBeginContainer(reader, name, kSchemaVectorType, &count)) return;
    for (uint32_t i = 0; i < count; ++i) {
        // A fresh element for each round, so a member missing from the stored data gets its
        // default and not the value left by the previous element.
        std::pair<First, Second> element{};
        const int32_t result = reader.beginField(kSchemaElementName, kSchemaPairType, nullptr, false);
        // An absent field was not entered and needs no endField. A field of another type was
        // entered, so it is closed below, but its contents are not converted and take is not
        // called for it.
        if (result == kFieldAbsent) continue;
        if (result != kFieldOtherType) {
            convertField(reader, kSchemaFirstName, element.first);
            convertField(reader, kSchemaSecondName, element.second);
            take(element);
        }
        reader.endField();
    }
    convertEndContainer(reader);
}

// The converting read's counterpart of readPropertyName: stored text to this run's id.
PropertyNameId idOfStoredName(const StoredPropertyName& name) {
    PropertyNameId id = kNoPropertyId;
    propertyNameToId(&id, name.name.c_str());
    return id;
}

}  // namespace

// Lists the fields in the order transferWrite emits them, alignment included, so that the
// description fits the bytes. The align after keywordText stands for the padding from
// writeAlignedString.
void MaterialAsset::transferSchema(SchemaTreeBuilder& builder) {
    NamedAsset::transferSchema(builder);
    builder.setVersion(kMaterialClassVersion);
    schemaField(builder, "shader", shaderRef_, 0);
    schemaField(builder, "keywordText", keywordText_, 0);
    builder.align();
    schemaField(builder, "optionWord", optionWord_, 4);
    schemaField(builder, "customRenderQueue", customRenderQueue_, 4);
    schemaPairArray<StdString, StdString>(builder, "tags", 0);
    // This node exists only in the schema: transferWrite emits nothing for it, just the three
    // lists one after another. transferSafeRead has to enter it by the same name and type before
    // it can reach them.
    builder.beginNode("savedProperties", kSavedPropertiesType, &saved_, 0);
    builder.setVersion(SavedMaterialProperties::kVersion);
    schemaPairArray<StoredPropertyName, StoredTextureRecord>(builder, "textures", 0);
    schemaPairArray<StoredPropertyName, float>(builder, "floats", kSavedFloatMetaFlags);
    // Colours are described as ColorRGBAf although saved_ keeps them as Vector4; both stand for
    // the same four floats, with x, y, z, w as r, g, b, a.
    schemaPairArray<StoredPropertyName, ColorRGBAf>(builder, "colors", 0);
    builder.endNode();
}

// The same fields by name; missing ones keep their values.
void MaterialAsset::transferSafeRead(ConvertingReader& reader) {
    // Unlike readStreamed, this looks fields up by name and converts their types, so it can take
    // data whose layout differs from the current one.
    NamedAsset::transferSafeRead(reader);
    convertField(reader, "shader", shaderRef_);
    convertField(reader, "keywordText", keywordText_);
    convertField(reader, "optionWord", optionWord_);
    convertField(reader, "customRenderQueue", customRenderQueue_);

    TagTextMap tags;
    // The pair arrives by non-const reference and is discarded afterwards, so its strings can be
    // moved into the map.
    convertPairArray<StdString, StdString>(reader, "tags", [&](std::pair<StdString, StdString>& pair) {
        tags.emplace(std::move(pair.first), std::move(pair.second));
    });
    ensureSharedData();
    if (shared_ != nullptr) {
        unshareData();
        shared_->tagOverrides.clear();
        for (const auto& [name, value] : tags) shared_->setTagOverride(tagNameToId(name.c_str()), tagNameToId(value.c_str()));
    }

    const int32_t result = reader.beginField("savedProperties", kSavedPropertiesType, nullptr, false);
    // Without the field, saved_ keeps what it had and there is nothing to close. With another
    // type, saved_ is also kept but the field still has to be ended.
    if (result == kFieldAbsent) return;
    if (result != kFieldOtherType) {
        // Cleared only once the node is known to be usable. From here on a list missing inside it
        // ends up empty.
        saved_.clear();
        convertPairArray<StoredPropertyName, StoredTextureRecord>(
            reader, "textures", [&](std::pair<StoredPropertyName, StoredTextureRecord>& pair) {
                SavedTextureProperty texture;
                texture.texture = pair.second.texture;
                texture.scale = pair.second.scale;
                texture.offset = pair.second.offset;
                saved_.textures.emplace(idOfStoredName(pair.first), texture);
            });
        convertPairArray<StoredPropertyName, float>(reader, "floats", [&](std::pair<StoredPropertyName, float>& pair) {
            saved_.floats.emplace(idOfStoredName(pair.first), pair.second);
        });
        convertPairArray<StoredPropertyName, ColorRGBAf>(
            reader, "colors", [&](std::pair<StoredPropertyName, ColorRGBAf>& pair) {
                const ColorRGBAf& c = pair.second;
                // Component order must match transferWrite, which stores x, y, z, w: a stored 1,
                // 0.5, 0, 1 becomes Vector4(1, 0.5, 0, 1).
                saved_.colors.emplace(idOfStoredName(pair.first), Vector4(c.r, c.g, c.b, c.a));
            });
    }
    reader.endField();
}

}  // namespace engine
