#pragma once
// How the GPU samples a texture: filter mode, anisotropy, mip bias and
// addressing. One nested 16-byte field of every texture class's stored form:
// filterMode int32, anisoLevel int32, mipBias float32, wrapMode int32, in that
// order, with no alignment step of its own.

#include <cstdint>

namespace engine {

class ArchiveReader;
class ArchiveWriter;
class ConvertingReader;
class SchemaTreeBuilder;

struct SamplerSettings {
    int32_t filterMode = 1;  // 0 point, 1 and 2 filtered
    int32_t anisoLevel = 1;  // 0 turns anisotropic filtering off
    float mipBias = 0.0f;
    int32_t wrapMode = 0;    // 0 repeat, 1 clamp

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("filterMode", filterMode);
        kind.field("anisoLevel", anisoLevel);
        kind.field("mipBias", mipBias);
        kind.field("wrapMode", wrapMode);
    }
};

// The record as the nested field of a texture's stored form, for the schema
// and the converting read.
struct SamplerSettingsField {
    static constexpr const char* kTypeName = "TextureSettings";
    SamplerSettings& settings;
    template <typename Kind>
    void transferFields(Kind& kind) {
        settings.transferFields(kind);
    }
};

// The type name of the record's node in schema trees.
constexpr const char* kSamplerSettingsTypeName = "SamplerSettings";

void initSamplerSettings(SamplerSettings& settings);

// The caller opens the record's node (type kSamplerSettingsTypeName) and closes it.
void transferSamplerSettingsSchema(SamplerSettings& settings, SchemaTreeBuilder& transfer);
void readSamplerSettings(SamplerSettings& settings, ArchiveReader& transfer);
void readSamplerSettingsSwapped(SamplerSettings& settings, ArchiveReader& transfer);
// The streamed read of either byte order, for the texture classes' templated reads.
template <bool Swapped>
void readSamplerSettingsStreamed(SamplerSettings& settings, ArchiveReader& transfer) {
    if constexpr (Swapped) {
        readSamplerSettingsSwapped(settings, transfer);
    } else {
        readSamplerSettings(settings, transfer);
    }
}
void writeSamplerSettings(const SamplerSettings& settings, ArchiveWriter& transfer);
// Absent fields keep their values.
void safeReadSamplerSettings(SamplerSettings& settings, ConvertingReader& transfer);

}  // namespace engine
