#pragma once
// The per-scene texture settings (class 157, per-scene manager slot 26): a
// scene's baked texture pairs, its light-probe set, the settings of the
// real-time global-illumination integration and its real-time GI data.
//
// The resolved GPU texture ids live in a reference-counted block that render
// jobs acquire for a frame; every change unshares the block first (copy on
// write), so a job keeps reading the block it took. Scenes loaded on top of
// others append their pairs and GI data to the active manager and shift the
// texture-set indices of their renderers; unloading them removes their runs
// and shifts the renderers behind them back. Scene loading drives this through
// the callback hub's lists 6 (scene set up), 2 (scene unloaded) and 47 (active
// scene changed), subscribed by registerSceneCallbacks.
//
// Threads: main thread, except that render jobs read a block they acquired;
// its count changes only atomically and a shared block is never changed.

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/containers/DynamicArray.h"
#include "loading/Identifier16.h"
#include "math/Vector4.h"
#include "objects/entities/ManagerBase.h"
#include "objects/model/RefCountedData.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

class LoadIntegrationQueue;
class SceneEntry;

constexpr int32_t kSceneTextureSettingsSlot = 26;
// The most texture pairs all loaded scenes may bring together (0xFFFE and
// 0xFFFF of a renderer's index half mean "no entry").
constexpr int32_t kMaxTexturePairs = 65533;
constexpr uint16_t kNoTextureSetIndex = 0xFFFE;
constexpr int32_t kTextureModeCount = 3;

struct TexturePair {
    static constexpr const char* kTypeName = "TexturePair";
    static constexpr uint32_t kMinimumStoredSize = 24;
    ObjectReference first;
    ObjectReference second;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("first", first);
        kind.field("second", second);
    }
};

// Entries [start, start + count) of a table came from the scene with this handle.
struct SceneRange {
    int32_t sceneHandle = 0;
    int32_t start = 0;
    int32_t count = 0;
};
using SceneRangeTable = DynamicArray<SceneRange>;

// The first entry with the handle; -1 when none.
int32_t findSceneRange(const SceneRangeTable& table, int32_t sceneHandle);
// The table becomes {sceneHandle, 0, count} when count is not 0; unchanged otherwise.
void setSingleSceneRange(SceneRangeTable& table, int32_t sceneHandle, int32_t count);
void appendSceneRange(SceneRangeTable& table, int32_t sceneHandle, int32_t start, int32_t count);

struct PairTextureIds {
    uint32_t first = 0;
    uint32_t second = 0;
};
struct RealtimeTextureIds {
    uint32_t ids[3] = {};
};

// The GPU ids shared with render jobs; created with count 1, label kMemBookkeeping.
struct ResolvedSceneTextures : RefCountedData {
    int32_t legacyMode = 1;
    int32_t textureMode = 1;
    DynamicArray<PairTextureIds> pairTextureIds{kMemBookkeeping};
    DynamicArray<RealtimeTextureIds> realtimeTextureIds{kMemBookkeeping};

    static ResolvedSceneTextures* create();
    // Both modes and both arrays at exactly their counts.
    ResolvedSceneTextures* copy() const;
};
// One atomic decrement; destroys the block at 0. Null does nothing.
void releaseResolvedSceneTextures(ResolvedSceneTextures* block);

struct SceneGISettings {
    static constexpr const char* kTypeName = "SceneGISettings";
    float giFactor0 = 1.0f;
    float giFactor1 = 1.0f;
    float giFactor2 = 1.0f;
    float giFactor3 = 1.0f;
    int32_t environmentSource = 0;
    bool bakedGIEnabled = true;
    bool realtimeGIEnabled = true;

    // Real-time GI supplies the environment lighting.
    bool realtimeSuppliesEnvironment() const {
        return realtimeGIEnabled && (environmentSource == 0 || !bakedGIEnabled);
    }
};

struct RendererPlacement {
    static constexpr const char* kTypeName = "RendererPlacement";
    static constexpr uint32_t kMinimumStoredSize = 48;
    ObjectReference renderer;
    Vector4 atlasScaleOffset{0, 0, 0, 0};
    int32_t systemIndex = 0;
    Identifier16 placementHash;

    template <typename Kind>
    void transferFields(Kind& kind);
};

struct RealtimeGISystem {
    static constexpr const char* kTypeName = "RealtimeGISystem";
    static constexpr uint32_t kMinimumStoredSize = 52;
    int32_t firstPlacement = 0;
    int32_t placementCount = 0;
    int32_t realtimeEntryIndex = 0;
    int32_t extra0 = 0;
    int32_t extra1 = 0;
    Identifier16 sourceHash;
    Identifier16 systemHash;

    template <typename Kind>
    void transferFields(Kind& kind);
};

struct RealtimeTextureEntry {
    static constexpr const char* kTypeName = "RealtimeTextureEntry";
    static constexpr uint32_t kMinimumStoredSize = 24;
    int32_t value = 0;
    Identifier16 entryHash;
    int32_t systemIndex = 0;

    template <typename Kind>
    void transferFields(Kind& kind);
};

struct RealtimeGISystemLink {
    static constexpr const char* kTypeName = "RealtimeGISystemLink";
    static constexpr uint32_t kMinimumStoredSize = 12;
    int32_t systemIndex = 0;
    int32_t value0 = 0;
    int32_t value1 = 0;

    template <typename Kind>
    void transferFields(Kind& kind);
};

struct RendererLookupEntry {
    InstanceId renderer = 0;
    int32_t placementIndex = 0;
};

// (start, delta) of a removal: the entries from start on moved by delta;
// (-1, 0) when nothing behind the removed run moved.
using IndexShift = std::pair<int32_t, int32_t>;

struct RealtimeGISceneData {
    DynamicArray<RendererPlacement> rendererPlacements{kMemSmallArray};
    DynamicArray<RealtimeGISystem> systems{kMemSmallArray};
    DynamicArray<Identifier16> dataHashes{kMemSmallArray};
    SceneRangeTable systemRanges{kMemSmallArray};
    DynamicArray<RealtimeTextureEntry> realtimeTextureEntries{kMemSmallArray};
    DynamicArray<RealtimeGISystemLink> systemLinks{kMemSmallArray};
    // Sorted by instance id, one entry per renderer; never stored.
    std::vector<RendererLookupEntry> rendererLookup;

    void append(int32_t sceneHandle, const RealtimeGISceneData& other);
    IndexShift removeRange(int32_t rangeIndex);
    void resetRanges(int32_t sceneHandle);
    void rebuildLookup();
    // The lowest placement index of the renderer; -1 when it has none.
    int32_t findPlacement(InstanceId renderer) const;
    void collectSystemHashes(DynamicArray<Identifier16>& out) const;
    void copyDataHashes(DynamicArray<Identifier16>& out) const;
};

class SceneTextureSettings final : public PerSceneManagerBase {
public:
    SceneTextureSettings(MemoryLabel label, int32_t mode);
    ~SceneTextureSettings() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    // Resolves the pair ids.
    void finishSetup(int32_t mode) override;
    void resetToDefaults() override;

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

    // The probe set object, or null.
    ReflectedObject* resolveFirstReference() const;
    bool hasProbes() const;
    bool hasProbeCells() const;
    void setProbeSet(ReflectedObject* object);
    InstanceId probeSet() const { return probeSet_.instanceId; }

    // The block, made fresh (modes 1, no arrays) when the manager has none.
    ResolvedSceneTextures* resolvedTexturesBlock();
    // The block with one more reference; the caller releases it.
    ResolvedSceneTextures* acquireResolvedTextures();
    void unshareResolvedTextures();

    void resolveTexturePairs();
    void setTexturePairs(const DynamicArray<TexturePair>& pairs);
    const DynamicArray<TexturePair>& texturePairs() const { return texturePairs_; }
    const SceneRangeTable& pairRanges() const { return pairRanges_; }
    void setRealtimeTextureIds(const RealtimeTextureIds* triples, int32_t count);
    // The GI manager's name for it: one GPU id triple per real-time texture entry.
    void setRendererGITextures(const RealtimeTextureIds* triples, int32_t count) {
        setRealtimeTextureIds(triples, count);
    }

    int32_t textureMode();
    // 0..2; others are refused (false) and change nothing.
    bool setTextureMode(int32_t mode);
    static const char* textureModeName(int32_t mode);

    void constantDecodeVector(float out[4]) const;
    void firstPairDecodeVector(float out[4]) const;

    void resetGISettings();
    SceneGISettings& giSettings() { return giSettings_; }
    RealtimeGISceneData& realtimeGIData() { return realtimeGIData_; }
    RealtimeGISceneData& embeddedRecord() { return realtimeGIData_; }
    int32_t giWorkPercentage() const { return giWorkPercentage_; }
    void setGIWorkPercentage(int32_t percentage) { giWorkPercentage_ = percentage; }

    // Additive loads and their unloads.
    void appendScenePairs(int32_t sceneHandle, const DynamicArray<TexturePair>& pairs);
    IndexShift removeScenePairs(int32_t sceneHandle);
    void mergeAddedScene(int32_t sceneHandle, LoadIntegrationQueue* loadedObjects);
    static SceneTextureSettings* findInLoadedObjects(LoadIntegrationQueue* loadedObjects);

    // Hub callbacks, on the active manager.
    static void onSceneLoaded(int32_t sceneHandle, LoadIntegrationQueue* loadedObjects, int32_t loadMode);
    static void onSceneUnloaded(int32_t sceneHandle);
    static void copySettings(SceneEntry* previousScene, SceneEntry* newScene);
    static void registerSceneCallbacks();
    static void unregisterSceneCallbacks();

private:
    template <bool Swapped>
    void readStored(ArchiveReader& transfer);
    void applyLegacyMode();

    ResolvedSceneTextures* resolvedTextures_ = nullptr;
    ObjectReference probeSet_;
    DynamicArray<TexturePair> texturePairs_{kMemSmallArray};
    SceneRangeTable pairRanges_{kMemSmallArray};
    SceneGISettings giSettings_;
    RealtimeGISceneData realtimeGIData_;
    int32_t giWorkPercentage_ = 25;
};

// The active scene's manager (per-scene slot 26); null when there is none.
SceneTextureSettings* getSceneTextureSettings();
SceneGISettings* getSceneTextureSubRecord();

// Renderers with the persistent bit clear: each index half at or above its
// start (unsigned) and below 0xFFFE moves by its delta in 16-bit arithmetic.
void shiftRendererTextureIndices(int32_t lowStart, int32_t lowDelta, int32_t highStart, int32_t highDelta);
// The renderer bucket of an added scene's queue: each half below 0xFFFE moves.
void shiftAddedRendererIndices(LoadIntegrationQueue* loadedObjects, int32_t lowDelta, int32_t highDelta);

void registerSceneTextureSettingsClass();

}  // namespace engine
