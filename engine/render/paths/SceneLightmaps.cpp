/*
 * Fills a pass's lightmap record from the scene's resolved texture block. One function reads the
 * block and decode vectors from the settings; the other retains the block, converts its ids into
 * the record's own arrays and points the texture set at them. The record's destructor gives the
 * reference back.
 */
#include "render/paths/SceneLightmaps.h"

#include "app/settings/SceneTextureSettings.h"

namespace engine {

SceneLightmaps::SceneLightmaps(MemoryLabel label) : staticPairs(label), realtimeEntries(label) {}

SceneLightmaps::~SceneLightmaps() { releaseResolvedSceneTextures(block); }

void setSceneLightmaps(SceneLightmaps& out, ResolvedSceneTextures* block, const Vector4& decode,
                       const Vector4& realtimeDecode) {
    // Retain comes before release because both may be the same block; releasing first could drop
    // its last reference.
    if (block != nullptr) block->retain();
    releaseResolvedSceneTextures(out.block);
    out.block = block;
    out.decode = decode;
    out.realtimeDecode = realtimeDecode;
    // Cleared before the null check, so a null block leaves empty arrays and a texture set without
    // pointers to earlier contents.
    out.staticPairs.clear();
    out.realtimeEntries.clear();
    out.textures = LightmapTextureSet{};
    if (block == nullptr) return;
    out.staticPairs.reserve(static_cast<uint32_t>(block->pairTextureIds.size()));
    for (const PairTextureIds& ids : block->pairTextureIds)
        out.staticPairs.push_back({static_cast<TextureId>(ids.first), static_cast<TextureId>(ids.second)});
    out.realtimeEntries.reserve(static_cast<uint32_t>(block->realtimeTextureIds.size()));
    for (const RealtimeTextureIds& ids : block->realtimeTextureIds)
        out.realtimeEntries.push_back({static_cast<TextureId>(ids.ids[0]), static_cast<TextureId>(ids.ids[1]),
                                       static_cast<TextureId>(ids.ids[2])});
    out.textures.lightmapMode = block->legacyMode;
    out.textures.directionalMode = block->textureMode;
    // The pointers are taken once both arrays are full, since growth can move their storage.
    // Anything that later adds to the arrays must set these again.
    out.textures.staticPairs = out.staticPairs.data();
    out.textures.staticCount = out.staticPairs.size();
    out.textures.realtimeEntries = out.realtimeEntries.data();
    out.textures.realtimeCount = out.realtimeEntries.size();
}

SceneLightmapSource currentSceneLightmaps() {
    SceneLightmapSource source;
    SceneTextureSettings* settings = getSceneTextureSettings();
    if (settings == nullptr) return source;
    float decode[4];
    float realtimeDecode[4];
    settings->constantDecodeVector(decode);
    settings->firstPairDecodeVector(realtimeDecode);
    source.block = settings->resolvedTexturesBlock();
    source.decode = Vector4(decode[0], decode[1], decode[2], decode[3]);
    source.realtimeDecode = Vector4(realtimeDecode[0], realtimeDecode[1], realtimeDecode[2], realtimeDecode[3]);
    return source;
}

}  // namespace engine
