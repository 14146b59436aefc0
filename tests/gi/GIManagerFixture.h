#pragma once
// The GI manager over tools/gidata folders: the stand-in library with a
// synchronous update thread, the texture classes over a recording device, an
// active per-scene settings record whose GI description the tests fill, and
// a manager for 8 processors.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "gfx/textures/TextureFixture.h"
#include "gi/GITestFolder.h"
#include "gi/library/GILibrary.h"
#include "gi/manager/GIManager.h"
#include "gidata/GIDataWriter.h"
#include "lighting/probes/BakedProbeSet.h"
#include "objects/model/GlobalManagerTable.h"
#include "support/RecordingDevice.h"
#include "support/ReportCapture.h"

namespace engine::gi::test {

inline Identifier16 id16(const Hash128& hash) {
    Identifier16 id;
    std::memcpy(id.bytes, hash.bytes, 16);
    return id;
}

inline Hash128 dataHash(uint8_t n) { return hashFromByte(0x40 + n, 0x22); }
inline Hash128 systemHash(uint8_t n) { return hashFromByte(0x80 + n, 0x33); }
inline Hash128 atlasKey(uint8_t n) { return hashFromByte(0xC0 + n, 0x44); }
inline Hash128 probeSetKey(uint8_t n) { return hashFromByte(0xE0 + n, 0x55); }

inline size_t countContaining(const engine::test::ReportCapture& capture, const std::string& text) {
    size_t count = 0;
    for (const auto& record : capture.records()) count += record.message.find(text) != std::string::npos;
    return count;
}

struct SystemRow {
    uint8_t n;
    uint8_t atlas = 0;
    int32_t atlasSize = 16;
    int32_t cellX = 0;
    int32_t cellY = 0;
    bool files = true;
    int32_t blockSize = 24;  // bytes of every record block; block 3 / 16 clusters
};

// The stand-in library with a synchronous update thread, the texture classes
// over a recording device, an active per-scene settings record whose GI
// description the tests fill, GI data folders written by tools/gidata, and a
// manager for 8 processors.
class GIManagerTest : public test::GIFolderTest {
protected:
    void SetUp() override {
        GIFolderTest::SetUp();
        engine::test::applyCapsPreset(engine::test::CapsPreset::Full);
        device = std::make_unique<engine::test::RecordingDevice>();
        engine::test::startTextureClasses(&registerBakedProbeSetClass);
        giLibraryUseAsynchronousUpdateThread(false);
        settings = static_cast<SceneTextureSettings*>(createObjectOfClass(
            SceneTextureSettings::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        setGlobalManager(kSceneTextureSettingsSlot, settings);
        manager = std::make_unique<GIManager>(8);
    }
    void TearDown() override {
        manager.reset();
        setGlobalManager(kSceneTextureSettingsSlot, nullptr);
        engine::test::stopTextureClasses();
        device.reset();
        giLibraryUseAsynchronousUpdateThread(true);
        GIFolderTest::TearDown();
    }

    SceneGIDescription& description() { return settings->embeddedRecord(); }

    // A system entry with its data block (atlas size and key) and, on request, its files.
    void addSystem(const SystemRow& row) {
        RealtimeTextureEntry block;
        block.value = row.atlasSize;
        block.entryHash = id16(atlasKey(row.atlas));
        block.systemIndex = description().systems.size();
        description().realtimeTextureEntries.push_back(block);
        RealtimeGISystem entry;
        entry.realtimeEntryIndex = description().realtimeTextureEntries.size() - 1;
        entry.extra0 = row.cellX;
        entry.extra1 = row.cellY;
        entry.sourceHash = id16(systemHash(row.n));
        entry.systemHash = id16(dataHash(row.n));
        description().systems.push_back(entry);
        if (!row.files) return;
        tools::GISystemContents contents;
        contents.systemHash = systemHash(row.n);  // outputs of 8 x 4 texels
        contents.blockSize = row.blockSize;
        ASSERT_TRUE(tools::writeGISystemFiles(root, dataHash(row.n), contents, tools::kGINoKind, tools::kGINoKind,
                                              tools::GIDamage::None));
    }

    // A probe set's files and description entry; with `group`, the scene's
    // light-probe set (5 probes) gets a group for it from probe 2 on.
    void addProbeSet(uint8_t n, bool group) {
        ASSERT_TRUE(tools::writeGIProbeSetFiles(root, probeSetKey(n), tools::kGINoKind, tools::kGINoKind,
                                                tools::GIDamage::None));
        description().dataHashes.push_back(id16(probeSetKey(n)));
        if (!probes) {
            probes = static_cast<BakedProbeSet*>(
                createObjectOfClass(BakedProbeSet::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
            for (int32_t i = 0; i < 5; ++i) probes->positions().push_back(Vector3(float(i), 0, 0));
            settings->setProbeSet(probes);
        }
        if (group) probes->data().subsets.push_back(ProbeSubset{id16(probeSetKey(n)), 2, 3});
    }

    GIUpdateThread& library() { return manager->updateManager->updateThread(); }

    std::unique_ptr<engine::test::RecordingDevice> device;
    SceneTextureSettings* settings = nullptr;
    BakedProbeSet* probes = nullptr;
    std::unique_ptr<GIManager> manager;
};

}  // namespace engine::gi::test
