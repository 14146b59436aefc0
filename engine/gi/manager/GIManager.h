#pragma once
// The engine's one owner of real-time global illumination: it keeps the GI
// library's update manager alive, keeps the library's systems and probe sets
// equal to what the active scene's GI description and data folder want,
// feeds it the scene lighting parameters, steps it once a frame and brings
// its results back into the atlas output textures (shared by the systems of
// one atlas) and the light-probe coefficients.
//
// The module (initGIModule from the module table, shutdownGIModule from the
// list fired when all scene objects are destroyed) makes exactly one manager,
// stores it in the GI notification slot and installs its frame update in the
// frame slot between the procedural-material step and the skinned-mesh step.
//
// Threads: main thread. The library's update thread and worker pool reach
// engine data only through queued commands, the output images and the probe
// result array; a system's output notification raises the output sets'
// refresh flags during the library's step.

#include <cstdint>
#include <map>

#include "core/containers/DynamicArray.h"
#include "core/hash/Hash128.h"
#include "core/services/ServiceSlots.h"
#include "gi/data/GIDataStore.h"
#include "gi/data/SortedKeySet.h"
#include "gi/library/GIUpdateManager.h"
#include "gi/manager/GILights.h"
#include "gi/manager/GISceneDescription.h"
#include "gi/outputs/GIOutputTextureSet.h"
#include "gi/workers/GICommands.h"
#include "gi/workers/GIEngineObjects.h"
#include "math/SphericalHarmonics.h"

namespace engine {
class BakedProbeSet;
class FlatTexture;
}  // namespace engine

namespace engine::gi {

// {data hash, system hash} of a live system; {key, id} of a live probe set.
struct GIPairRecord {
    Hash128 key;
    Hash128 second;
};

// The steps and seconds after which a blocking update gives up on a library
// whose systems keep reporting pending work.
struct GIBlockingUpdateLimits {
    int64_t maxSteps = 100000;
    double maxSeconds = 10.0;
};

// The probe records the library writes: 9 coefficients for each of three channels.
using GIProbeResult = SphericalHarmonicsL2;
static_assert(sizeof(GIProbeResult) == 27 * sizeof(float));

// The worker threads for `processorCount` processors: the scene's GI CPU
// share (25 % without settings) / 100, clamped to [0, 1], times the count,
// truncated, then limited to [1, processorCount].
int32_t workerThreadCountForGI(int32_t processorCount);

// The scene's GI data folder for a scene path: its folder, "GIData", its file name without extension.
StdString giSceneDataFolder(const char* scenePath);

// Where insertSortedUnique put the key (or found it) and whether it was absent.
struct GISortedInsert {
    int32_t position;
    bool inserted;
};
// Inserts the key at its lower bound in a vector sorted by hash128Less
// unless it is there; the storage grows by half its capacity (at least to the size needed).
GISortedInsert insertSortedUnique(DynamicArray<Hash128>& keys, const Hash128& key);

class GIManager final : public GINotificationInterface {
public:
    explicit GIManager(int32_t processorCount);
    ~GIManager() override;
    GIManager(const GIManager&) = delete;
    GIManager& operator=(const GIManager&) = delete;

    // The notification slot's operations. The input operations queue
    // systems: their albedo and emission are rendered in the next update's
    // step 4 and handed to the library in its step 5. A renderer's emission
    // colour goes straight into its system's emission input (no render) and
    // reaches the library in the next update. `renderer` is a RendererBase.
    bool setRendererEmission(void* renderer, const float* colour) override;
    bool refreshObjectInputs(int32_t instanceId) override;
    void loadSceneData(const char* folderPath) override;
    void loadSceneDataByIndex(int32_t sceneIndex) override;
    void refreshAllInputs() override;

    // setRendererEmission by the renderer's instance id: false for an id the
    // scene's GI description does not hold (or whose system's data or runtime
    // state is missing).
    bool setRendererEmissionById(int32_t instanceId, const float* colour);

    void update();
    void recreateUpdateManager();

    // Inputs (main thread). The region is {x, y, width, height} in the
    // object's normalised [0, 1] coordinates: for a split object it queues
    // the systems of the cells it touches, for any other object the object's
    // system. Step 4 renders the queued systems (the ones that fail are
    // dropped); step 5 hands each rendered one to the library.
    bool refreshRegionInputs(int32_t instanceId, const float* rectangle);
    void refreshPendingInputs();
    bool uploadSystemInput(const Hash128& systemHash);
    bool areSystemsReady();
    bool isSystemInUse(const Hash128& dataHash);
    void resizeProbeResults(int32_t count);

    // Content synchronisation.
    void syncSystems(GIKeySet& wanted, bool notifyRegistry);
    void syncProbeSets(GIKeySet& wanted, bool notifyRegistry, const BakedProbeSet* groups);
    void removeAllContent(bool notifyRegistry);
    void unloadAll();
    Hash128 lookupDataHash(const Hash128& systemHash) const;

    // Output textures.
    uint8_t* acquireOutputTextures(const Hash128& systemHash, GISystemObject* system, int32_t outputIndex);
    FlatTexture* findOutputTexture(const Hash128& dataHash, int32_t slot);
    void publishRendererOutputs();
    void destroyOutputTextures();

    // Scene lighting parameters: sent when the scene's values changed, or always with `force`.
    void updateSceneLightingParams(bool force);
    // The environment: rebuilt and sent when its change hash differs from the
    // last one (cleared in the library when it cannot be built or does not
    // feed real-time GI); the reset makes the next update rebuild it.
    void updateEnvironment();
    void resetEnvironmentHash();

    // Lights: the live set follows the scene's GI lights by their hashes;
    // sendLight is false when nothing was sent (no update manager, an area
    // light). The reset empties the live set and the environment hash.
    void updateLights();
    void applyLightChanges(const DynamicArray<GILightKeyRecord>& added, const DynamicArray<GILightKeyRecord>& removed);
    bool sendLight(const Hash128& hash, const LightComponent& light);
    void resetLiveLights();
    // Made on first use; the manager's until it is destroyed.
    const GIFalloffTable* getFalloffTable();

    // Debug views (gi/debug/): the size of one view of a system (kind 0
    // sized as kind 3; clusters as a near-square grid of one texel each),
    // its 4-byte texels (inputs and clusters), the clusters' colours (through
    // the library's update thread), the view as a new texture (a split
    // object's first system shows every cell) and the hash that changes when
    // the data behind the view may have changed.
    bool getOutputSize(const Hash128& systemHash, int32_t kind, int32_t* outWidth, int32_t* outHeight);
    bool readOutputPixels(const Hash128& systemHash, int32_t kind, uint32_t* out, int32_t count);
    bool collectClusterColors(const Hash128& systemHash, DynamicArray<GIClusterRecord>& out);
    // -1 when the system's data is missing.
    int32_t getClusterCount(const Hash128& systemHash);
    FlatTexture* buildDebugTexture(const Hash128& systemHash, int32_t kind);
    Hash128 debugContentHash(const Hash128& systemHash, int32_t kind);

    static bool postToUpdateThread(GIUpdateThread& thread, GICommand& command) {
        return giPostToUpdateThread(thread, command);
    }

    bool blockingUpdate = false;
    GIBlockingUpdateLimits blockingLimits;
    // Sorted, each system once.
    DynamicArray<Hash128> pendingInputSystems{kMemProbeSets};
    DynamicArray<Hash128> uploadSystems{kMemProbeSets};
    int32_t inputUpdateCount = 0;
    int32_t outputUpdateCount = 0;
    GIDataStore dataRegistry;
    int32_t workerThreadCount = 1;
    GIUpdateManager* updateManager = nullptr;
    GISceneLightingParams sceneParams;
    std::map<Hash128, Hash128, Hash128Less> dataHashBySystem;
    std::map<Hash128, GISystemObject*, Hash128Less> systemsById;
    std::map<Hash128, GIOutputTextureSet*, Hash128Less> outputSetsByAtlas;
    std::map<Hash128, GIProbeSet*, Hash128Less> probeSetsById;
    DynamicArray<GIProbeResult> probeResults{kMemSmallArray};
    SortedKeySet<GILightKeyRecord> liveLights{kMemBookkeeping};
    SortedKeySet<GIPairRecord> liveSystems{kMemBookkeeping};
    SortedKeySet<GIPairRecord> liveProbeSets{kMemBookkeeping};
    Hash128 environmentHash;
    int32_t environmentFaceSize = 8;
    float* environmentTexels = nullptr;
    int32_t environmentTexelBytes = 0;
    int64_t environmentId[2] = {0, 8};
    int32_t processorCount = 1;
    // The device's largest texture size at the last check (0 when unknown).
    int32_t maxTextureSize = 0;

private:
    struct ChangeList {
        DynamicArray<Hash128> additions{kMemScratch};
        DynamicArray<GIPairRecord> removals{kMemScratch};
    };
    void applySystemChanges(const ChangeList& changes);
    void applyProbeSetChanges(const ChangeList& changes, const BakedProbeSet* groups);
    bool addSystem(const Hash128& dataHash);
    bool addProbeSetObject(const Hash128& key, GIProbeSetData& data, const BakedProbeSet* groups);
    void loadMissingSystemData(const char* folder, GIKeySet& wanted);
    void loadMissingProbeSetData(const char* folder, GIKeySet& wanted);
    void uploadPendingInputs();
    void stepLibrary();
    GISystemData* debugSystemData(const Hash128& systemHash);
    bool outputTexturesPending(const GISystemObject& system) const;
    void destroyUnusedOutputSets();

    // An error naming the key, unless one was made for it in this activation
    // (which syncs twice, and once more when the update manager is rebuilt).
    void reportKeyOnce(const char* what, const Hash128& key);
    void reportKeyOnce(const StdString& text, const Hash128& key);
    GIKeySet reportedKeys_{kMemBookkeeping};
    GIFalloffTable* falloffTable_ = nullptr;
};

// What the manager needs of the inputs' rendering, installed by the inputs
// (installGIInputServices, at module start): render a system's albedo and
// emission into its input buffers and encode them; write one renderer's
// emission colour into its system's emission input. Unset, both fail.
struct GIInputServices {
    bool (*renderSystemInputs)(GIManager& manager, const Hash128& systemHash, bool includeEmission,
                               bool includeBakedEmission) = nullptr;
    bool (*setSystemEmissionColor)(uint32_t rendererKey, GISystemData* data, const float* colour) = nullptr;
};
void setGIInputServices(const GIInputServices& services);
const GIInputServices& getGIInputServices();

// The singleton; null while the module is not running.
bool hasGIManager();
GIManager* getGIManager();

// The module's start and stop (also reached from the module table and the shut-down list).
void initGIModule();
void shutdownGIModule();
// Does nothing; a program that calls it gets the module's registration in the module table.
void linkGIModule();

// The output sets' texture destruction (refused, with a report, while a system holds the set) and release.
void destroyOutputTextureSet(GIOutputTextureSet& set);
void freeOutputTextureSet(GIOutputTextureSet* set);

// The flat texture with this instance id when it is live; null otherwise (0 included).
FlatTexture* liveGITexture(int32_t instanceId);

// The device's largest texture size; kGIFallbackMaxTextureSize without a device.
inline constexpr int32_t kGIFallbackMaxTextureSize = 16384;
int32_t deviceMaxTextureSize();

// The texture names of the output kinds.
inline constexpr const char* kGIOutputTextureName = "GI output";
inline constexpr const char* kGIAuxiliaryTextureName = "GI auxiliary";

}  // namespace engine::gi
