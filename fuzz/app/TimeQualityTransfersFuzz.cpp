// Reads arbitrary bytes as the stored form of the quality levels or the time
// keeper: the quality manager's streamed form (its level list), the time
// keeper's four settings and its run-time state snapshot, natively or
// byte-swapped, and the quality manager's converting read against its own
// schema tree marked as any version from 2 to 5 (the older versions look for
// named records and the older index fields). Whatever the bytes, the read must
// end without a crash, an out-of-bounds access or an allocation the window
// could not pay for; after the consistency check the quality manager holds at
// least one level and a current index inside the list, and both objects write again.
//
// Input: one selector byte (bit 0: byte-swapped; bits 1-2: the reader; bits
// 3-4: the version the converting read sees), then the stream.
// Seeds: the streams the writers make of the default and of small objects.

#include <cstdint>
#include <string>

#include "app/settings/QualitySettings.h"
#include "app/time/TimeKeeper.h"
#include "objects/StreamedReadFuzzing.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/SchemaTree.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

enum Reader : uint8_t { kQualityStreamed, kTimeSettings, kTimeSnapshot, kQualityConverting };

void checkQuality(QualityLevelManager& manager) {
    manager.validateLevels();
    ENGINE_FUZZ_CHECK(manager.levelCount() >= 1);
    ENGINE_FUZZ_CHECK(manager.currentLevel() >= 0 && manager.currentLevel() < manager.levelCount());
    DynamicArray<uint8_t> again(kMemDefault);
    writeObjectToBuffer(&manager, &again, 0);
}

void readSnapshot(DynamicArray<uint8_t>& bytes) {
    TimeKeeper keeper(kMemManagers, 0);
    ByteArrayPageSource source(&bytes);
    ArchiveReader reader(0, kMemManagers);
    reader.stream.attach(&source, 0, static_cast<uint32_t>(bytes.size()));
    keeper.readStateSnapshot(reader);
    reader.stream.detach();
    keeper.setFrozen(false);
    keeper.update();
    keeper.stepFixedTime();
}

void convertQuality(DynamicArray<uint8_t>& bytes, int32_t version) {
    QualityLevelManager manager(kMemManagers, 0);
    manager.resetToDefaults();
    SchemaTree tree(kMemSchema);
    generateSchemaForObject(&manager, &tree, 0);
    tree.root().node().version = version;
    ConvertingReader reader;
    ByteArrayPageSource source(&bytes);
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    reader.prepare(tree.root(), 0, size, 0, manager.getMemoryLabel()).attach(&source, 0, size);
    transferSafeReadAsRoot(&manager, reader);
    reader.stream.detach();
    checkQuality(manager);
}

void addSeed(const char* name, uint8_t selector, const DynamicArray<uint8_t>& bytes) {
    std::string seed(1, static_cast<char>(selector));
    seed.append(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(bytes.size()));
    fuzz::addSeed(name, seed);
}

}  // namespace

void writeFuzzSeeds() {
    QualityLevelManager defaults(kMemManagers, 0);
    defaults.resetToDefaults();
    DynamicArray<uint8_t> bytes(kMemDefault);
    writeObjectToBuffer(&defaults, &bytes, 0);
    addSeed("quality-defaults-native", kQualityStreamed << 1, bytes);
    for (uint8_t version = 0; version < 4; ++version) {
        const std::string name = "quality-defaults-converting-v" + std::to_string(2 + version);
        addSeed(name.c_str(), static_cast<uint8_t>((version << 3) | (kQualityConverting << 1)), bytes);
    }
    QualityLevelManager single(kMemManagers, 0);
    single.validateLevels();
    writeObjectToBuffer(&single, &bytes, 0);
    addSeed("quality-one-level-native", kQualityStreamed << 1, bytes);

    TimeKeeper keeper(kMemManagers, 0);
    keeper.resetToDefaults();
    keeper.setFixedStep(0.01f);
    writeObjectToBuffer(&keeper, &bytes, 0);
    addSeed("time-settings-native", kTimeSettings << 1, bytes);

    keeper.update();
    keeper.setCaptureFrameRate(30);
    bytes.clear();
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    keeper.writeStateSnapshot(writer);
    writer.stream.finish();
    addSeed("time-snapshot", kTimeSnapshot << 1, bytes);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool swapped = (data[0] & 1) != 0;
    const Reader reader = static_cast<Reader>((data[0] >> 1) & 3);
    DynamicArray<uint8_t> bytes = fuzz::inputBytes(data + 1, size - 1);
    switch (reader) {
        case kQualityStreamed: {
            QualityLevelManager manager(kMemManagers, 0);
            fuzz::readStreamedThenWrite(&manager, bytes, swapped);
            checkQuality(manager);
            break;
        }
        case kTimeSettings: {
            TimeKeeper keeper(kMemManagers, 0);
            fuzz::readStreamedThenWrite(&keeper, bytes, swapped);
            keeper.preparePass();
            keeper.finishSetup(kSetupAfterLoad);
            keeper.update();
            while (keeper.stepFixedTime()) {
            }
            break;
        }
        case kTimeSnapshot:
            readSnapshot(bytes);
            break;
        case kQualityConverting:
            convertQuality(bytes, 2 + ((data[0] >> 3) & 3));
            break;
    }
    return 0;
}
