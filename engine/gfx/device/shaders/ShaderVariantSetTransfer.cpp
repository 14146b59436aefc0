// The stored form of shader variant sets. Keyword sets are written as their
// sorted names, so the bytes do not depend on the order in which a run
// registered the keywords; reading turns the names into this run's bits and
// sorts each list again.

#include "gfx/device/shaders/ShaderVariantSet.h"
#include "loading/RecordArrayTransfers.h"
#include "objects/serialize/ReferenceRemapper.h"

namespace engine {

namespace {

// An entry as the schema and the converting read see it: the keyword text and the pass mode.
struct StoredVariantEntry {
    static constexpr const char* kTypeName = "VariantInfo";
    static constexpr uint32_t kMinimumStoredSize = 8;
    StdString keywords;
    int32_t passMode = 0;

    // The order of text, alignment and pass mode has to match readStored and transferWrite, which
    // spell out the same layout by hand.
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("keywords", keywords);
        kind.align();
        kind.field("passMode", passMode);
    }
};

// A reference and an entry count at least.
constexpr uint32_t kMinimumStoredShaderSize = kStreamedReferenceSize + 4;
constexpr const char* kMapFieldName = "shaders";

// Both ways of reading build their entries here. The pass mode is taken over as stored;
// findPassForMode later answers null for a mode outside 0..12.
ShaderVariantEntry entryOf(const StdString& keywordText, int32_t passMode) {
    ShaderVariantEntry entry;
    keywordSetFromString(keywordText.c_str(), &entry.keywords);
    entry.passMode = passMode;
    return entry;
}

}  // namespace

// Replaces the map with what the stream holds. A refused shader count leaves the set empty. A
// refused entry count ends the loop: the shaders read before it stay and are still normalized, the
// current one is not added.
template <bool Swapped>
void ShaderVariantSet::readStored(ArchiveReader& reader) {
    const uint32_t shaderCount = readStoredCount<Swapped>(reader);
    variantsByShader_.clear();
    if (!acceptStoredCount(reader, shaderCount, kMinimumStoredShaderSize, "shader variant map")) return;
    for (uint32_t s = 0; s < shaderCount; ++s) {
        ObjectReference shader;
        readField<Swapped>(reader, shader);
        EntryList entries(kMemShaderRuntime);
        const uint32_t entryCount = readStoredCount<Swapped>(reader);
        if (!acceptStoredCount(reader, entryCount, StoredVariantEntry::kMinimumStoredSize, "shader variant list")) {
            break;
        }
        entries.resize(int32_t(entryCount));
        for (ShaderVariantEntry& entry : entries) {
            StdString text;
            readField<Swapped>(reader, text);
            // The writer aligns after each text, so the reader has to skip the same padding;
            // otherwise the pass mode and all that follows would be read from the wrong position.
            reader.align4();
            int32_t passMode = 0;
            readField<Swapped>(reader, passMode);
            entry = entryOf(text, passMode);
        }
        // When a shader reference occurs twice, the first list wins and the later one is
        // discarded, not merged.
        variantsByShader_.try_emplace(shader.instanceId, std::move(entries));
    }
    normalizeLists();
}

void ShaderVariantSet::transferRead(ArchiveReader& reader) {
    NamedAsset::transferRead(reader);
    readStored<false>(reader);
}

void ShaderVariantSet::transferReadSwapped(ArchiveReader& reader) {
    NamedAsset::transferReadSwapped(reader);
    readStored<true>(reader);
}

void ShaderVariantSet::transferWrite(ArchiveWriter& writer) {
    NamedAsset::transferWrite(writer);
    // A shader whose list was emptied is still counted and written with an entry count of 0, so it
    // is listed again after reading.
    writer.writeValue(static_cast<uint32_t>(variantsByShader_.size()));
    for (const auto& [id, list] : variantsByShader_) {
        writeField(writer, ObjectReference{id});
        writer.writeValue(static_cast<uint32_t>(list.size()));
        for (const ShaderVariantEntry& entry : list) {
            StdString text;
            keywordSetToString(entry.keywords, text);
            writeField(writer, text);
            writer.align4();
            writer.writeValue(entry.passMode);
        }
    }
}

void ShaderVariantSet::transferRemap(ReferenceRemapper& remapper) {
    NamedAsset::transferRemap(remapper);
    // The keys are remapped in order; a remap that changes their order is
    // taken into a rebuilt map (a shader listed twice keeps its first list).
    ShaderMap remapped(variantsByShader_.get_allocator());
    for (auto& [id, list] : variantsByShader_) {
        ObjectReference reference{id};
        remapField(remapper, reference, 0);
        // If ids 5 and 9 both become 12, the list of 5 is kept: try_emplace does not move from its
        // argument when the key exists, and the list of 9 goes away with the old map.
        remapped.try_emplace(reference.instanceId, std::move(list));
    }
    variantsByShader_.swap(remapped);
}

void ShaderVariantSet::transferSchema(SchemaTreeBuilder& builder) {
    NamedAsset::transferSchema(builder);
    // An empty sample element gives the builder something to describe, so the schema does not
    // depend on what the map holds.
    const std::pair<ObjectReference, DynamicArray<StoredVariantEntry>> element{
        ObjectReference{}, DynamicArray<StoredVariantEntry>(kMemScratch)};
    schemaBeginContainer(builder, kMapFieldName, kSchemaMapType, &variantsByShader_, 0);
    builder.beginNode(kSchemaElementName, kSchemaPairType, &element, 0);
    schemaField(builder, kSchemaFirstName, element.first, 0);
    schemaField(builder, kSchemaSecondName, element.second, 0);
    builder.endNode();
    schemaEndContainer(builder);
}

void ShaderVariantSet::transferSafeRead(ConvertingReader& reader) {
    NamedAsset::transferSafeRead(reader);
    uint32_t count = 0;
    // Without the container the set keeps the entries it had, because the clearing comes after
    // this check; readStored, in contrast, clears first.
    if (!convertBeginContainer(reader, kMapFieldName, kSchemaMapType, &count)) return;
    variantsByShader_.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t result = reader.beginField(kSchemaElementName, kSchemaPairType, nullptr, false);
        // An absent element skips endField, while one of another type still has to be closed below
        // although nothing is read from it.
        if (result == kFieldAbsent) continue;
        if (result != kFieldOtherType) {
            ObjectReference shader;
            DynamicArray<StoredVariantEntry> stored(kMemScratch);
            convertField(reader, kSchemaFirstName, shader);
            convertField(reader, kSchemaSecondName, stored);
            // The converted entries live in scratch memory for this iteration only; the list that
            // the map keeps is built separately under kMemShaderRuntime.
            EntryList entries(kMemShaderRuntime);
            entries.reserve(uint32_t(stored.size()));
            for (const StoredVariantEntry& entry : stored)
                entries.push_back(entryOf(entry.keywords, entry.passMode));
            variantsByShader_.try_emplace(shader.instanceId, std::move(entries));
        }
        reader.endField();
    }
    convertEndContainer(reader);
    normalizeLists();
}

}  // namespace engine
