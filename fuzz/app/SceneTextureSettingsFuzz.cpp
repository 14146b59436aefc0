// Reads arbitrary bytes as the stored per-scene texture settings: streamed,
// byte-swapped, or through the converting read against the class's own schema
// tree marked as any version from 1 to 7. Whatever the bytes, the read must end
// without a crash, an out-of-bounds access or an allocation the window could
// not pay for; then the scene arithmetic runs on what was read (ranges made
// for the stored systems and pairs, removed again, another copy appended) and
// the object writes again.
//
// Input: one selector byte (bit 0: byte-swapped; bit 1: converting; bits 2-4:
// the version the converting read sees, 1 + value), then the stream.
// Seeds: the streams the writer makes of the default settings and of settings
// with pairs and GI systems.

#include <cstdint>
#include <string>

#include "app/settings/SceneTextureSettings.h"
#include "objects/StreamedReadFuzzing.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/SchemaTree.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

void exercise(SceneTextureSettings& settings) {
    RealtimeGISceneData& data = settings.realtimeGIData();
    data.resetRanges(1);
    RealtimeGISceneData copy = data;
    copy.systemRanges.clear();
    data.append(2, copy);
    while (!data.systemRanges.empty()) data.removeRange(0);
    DynamicArray<TexturePair> pairs = settings.texturePairs();
    settings.appendScenePairs(3, pairs);
    settings.removeScenePairs(3);
    DynamicArray<uint8_t> again(kMemDefault);
    writeObjectToBuffer(&settings, &again, 0);
}

void convert(DynamicArray<uint8_t>& bytes, int32_t version) {
    SceneTextureSettings settings(kMemManagers, 0);
    SchemaTree tree(kMemSchema);
    generateSchemaForObject(&settings, &tree, 0);
    tree.root().node().version = static_cast<uint16_t>(version);
    ConvertingReader reader;
    ByteArrayPageSource source(&bytes);
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    reader.prepare(tree.root(), 0, size, 0, settings.getMemoryLabel()).attach(&source, 0, size);
    transferSafeReadAsRoot(&settings, reader);
    reader.stream.detach();
    exercise(settings);
}

}  // namespace

void writeFuzzSeeds() {
    SceneTextureSettings defaults(kMemManagers, 0);
    fuzz::addStreamSeeds("defaults", 0, &defaults);
    SceneTextureSettings filled(kMemManagers, 0);
    DynamicArray<TexturePair> pairs(kMemSmallArray);
    pairs.resize(3);
    filled.setTexturePairs(pairs);
    RealtimeGISceneData& data = filled.realtimeGIData();
    for (int32_t s = 0; s < 2; ++s) {
        RealtimeGISystem system;
        system.firstPlacement = s;
        system.placementCount = 1;
        system.realtimeEntryIndex = s;
        data.systems.push_back(system);
        RendererPlacement placement;
        placement.systemIndex = s;
        data.rendererPlacements.push_back(placement);
        RealtimeTextureEntry entry;
        entry.systemIndex = s;
        data.realtimeTextureEntries.push_back(entry);
        RealtimeGISystemLink link;
        link.systemIndex = s;
        data.systemLinks.push_back(link);
    }
    fuzz::addStreamSeeds("filled", 0, &filled);
    DynamicArray<uint8_t> bytes(kMemDefault);
    writeObjectToBuffer(&filled, &bytes, 0);
    for (uint8_t version : {0, 2, 6}) {
        std::string seed(1, static_cast<char>(2 | (version << 2)));
        seed.append(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(bytes.size()));
        fuzz::addSeed(("filled-converting-v" + std::to_string(version + 1)).c_str(), seed);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool swapped = (data[0] & 1) != 0;
    DynamicArray<uint8_t> bytes = fuzz::inputBytes(data + 1, size - 1);
    if ((data[0] & 2) != 0) {
        convert(bytes, 1 + ((data[0] >> 2) & 7));
        return 0;
    }
    SceneTextureSettings settings(kMemManagers, 0);
    fuzz::readStreamedThenWrite(&settings, bytes, swapped);
    exercise(settings);
    return 0;
}
