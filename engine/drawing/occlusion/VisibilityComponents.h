#pragma once
// The persistent classes that carry prepared visibility data into the engine:
//   OcclusionRegion          a box and a flag, stored with the scene, read by nothing else;
//   VisibilityGate           a component that is open or closed; the occlusion
//                            service sees one bit per gate of the data;
//   SceneVisibilitySettings  the per-scene manager (slot 24): the data asset, the
//                            scene's id, its static renderers and gates in the data's order;
//   VisibilityDataAsset      the data blob (loaded into the occlusion service when
//                            read; the asset keeps its handle) and one record per scene.
// Settings appearing or going ask the renderer registry for a rebuild of its
// static part; gates push their effective state through the registry.
//
// Threads: main thread. Memory: arrays kMemSmallArray; the blob lives in the
// service from the asset's read until releaseData or the next read.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "math/Vector3.h"
#include "objects/entities/EntityComponent.h"
#include "objects/entities/ManagerBase.h"
#include "objects/entities/NamedAsset.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

class ConvertingReader;

// A scene's identity in the data: four 32-bit words (swapped word by word).
struct VisibilitySceneId {
    static constexpr const char* kTypeName = "VisibilitySceneId";
    static constexpr uint32_t kMinimumStoredSize = 16;
    uint32_t words[4] = {};

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("word0", words[0]);
        kind.field("word1", words[1]);
        kind.field("word2", words[2]);
        kind.field("word3", words[3]);
    }
    friend bool operator==(const VisibilitySceneId& a, const VisibilitySceneId& b) {
        return a.words[0] == b.words[0] && a.words[1] == b.words[1] && a.words[2] == b.words[2] &&
               a.words[3] == b.words[3];
    }
};

class OcclusionRegion final : public EntityComponent {
public:
    OcclusionRegion(MemoryLabel label, int32_t mode) : EntityComponent(label, mode) {}
    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

    Vector3 regionSize{1, 1, 1};
    Vector3 regionCentre{0, 0, 0};
    uint8_t regionFlag = 1;

private:
    template <typename Kind>
    void transferFields(Kind& kind);
};

class VisibilityGate final : public EntityComponent {
public:
    VisibilityGate(MemoryLabel label, int32_t mode) : EntityComponent(label, mode) {}
    ~VisibilityGate() override;
    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // Links an active gate into the gate list and pushes its state.
    void finishSetup(int32_t mode) override;
    // Pushes "open" and leaves the list.
    void deactivate(int32_t mode) override;
    void aboutToBeDestroyed() override;

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

    // The stored flag while the entity is active with its parents; open otherwise.
    bool isOpen() const;
    // Stores the flag; a gate of the loaded data pushes its effective state.
    void setOpen(bool value);
    bool isLinked() const { return linked_; }
    VisibilityGate* nextGate() const { return next_; }

    Vector3 gateCentre{0, 0, 0};
    Vector3 gateSize{1, 1, 1};
    // -1: the gate is not part of the loaded data.
    int32_t gateIndex = -1;
    uint8_t open = 1;

private:
    template <typename Kind>
    void transferFields(Kind& kind);
    void link();
    void unlink();
    void leaveData();

    VisibilityGate* next_ = nullptr;
    VisibilityGate* previous_ = nullptr;
    bool linked_ = false;
};

// The first active gate; the list runs through nextGate.
VisibilityGate* getVisibilityGateList();

class VisibilityDataAsset;

class SceneVisibilitySettings final : public PerSceneManagerBase {
public:
    SceneVisibilitySettings(MemoryLabel label, int32_t mode) : PerSceneManagerBase(label, mode) {}
    // Asks the registry for a rebuild.
    ~SceneVisibilitySettings() override;
    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // Asks the registry for a rebuild.
    void finishSetup(int32_t mode) override;

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

    // True when visibilityData resolves to a data asset.
    bool hasData() const { return resolveData() != nullptr; }
    VisibilityDataAsset* resolveData() const;

    ObjectReference visibilityData;
    DynamicArray<ObjectReference> staticRenderers{kMemSmallArray};
    DynamicArray<ObjectReference> gates{kMemSmallArray};
    VisibilitySceneId sceneId;

private:
    template <typename Kind>
    void transferFields(Kind& kind);
    // Version 1 and older carried the blob here: reported, not kept.
    void checkObsoleteData(ConvertingReader& transfer);
};

// The active scene's settings (global manager slot 24), or null.
SceneVisibilitySettings* getOcclusionCullingSettings();

struct SceneVisibilityRecord {
    static constexpr const char* kTypeName = "SceneVisibilityRecord";
    static constexpr uint32_t kMinimumStoredSize = 32;
    int32_t firstRenderer = 0;
    int32_t rendererCount = 0;
    int32_t firstGate = 0;
    int32_t gateCount = 0;
    VisibilitySceneId sceneId;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("firstRenderer", firstRenderer);
        kind.field("rendererCount", rendererCount);
        kind.field("firstGate", firstGate);
        kind.field("gateCount", gateCount);
        kind.field("sceneId", sceneId);
    }
};

class VisibilityDataAsset final : public NamedAsset {
public:
    VisibilityDataAsset(MemoryLabel label, int32_t mode) : NamedAsset(label, mode) {}
    // Releases the handle.
    ~VisibilityDataAsset() override;
    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

    // The first record with this id (all four words equal), or null.
    const SceneVisibilityRecord* findSceneRecord(const VisibilitySceneId& id) const;
    // The sum of the records' renderer counts.
    int32_t getRendererTableSize() const;
    // Releases the current handle, then loads the bytes into the service when
    // there are any (a refused blob leaves no handle).
    void setData(const uint8_t* bytes, uint32_t byteCount);
    void releaseData();

    uintptr_t dataHandle = 0;
    DynamicArray<SceneVisibilityRecord> sceneRecords{kMemSmallArray};

private:
    template <bool Swapped>
    void readStored(ArchiveReader& transfer);
};

// Registers the region, gate and data asset classes (the settings class joins
// through the occlusion module's routine).
void registerOcclusionRegionClass();
void registerVisibilityGateClass();
void registerVisibilityDataAssetClass();
void registerSceneVisibilitySettingsClass();

}  // namespace engine
