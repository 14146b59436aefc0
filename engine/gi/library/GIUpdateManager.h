#pragma once
// The GI library's update manager (stand-in), its system outputs and the
// queries on a system's inputs, clusters and lights.
//
// What the stand-in computes, so that tests can compute it too:
// - Light arriving at every texel: L = the environment cube's mean colour (the
//   mean of the r, g and b of all 6 x face x face texels given to
//   setEnvironment; 0 after clearEnvironment or before any) + the sum over the
//   lights the update thread knows of their descriptor colour (r, g, b; the
//   engine fills it with colour x intensity x bounce). The colour is the four
//   floats at byte 48 of a spot descriptor (kind word 0) and at byte 32 of a
//   point or directional one (kind 1 or 2).
// - step: first waits for every committed command (the update thread's
//   flush), then, as one parallel batch on the worker pool (one item per pool
//   thread, systems and probe sets dealt round-robin), for every active system
//   with an attached output and an input (setInput words 2 and 3): each texel
//   (x, y) of both outputs, for x below the output width and y below its
//   height (clipped to the encoded albedo's size), gets the RGBA8 bytes
//   round(255 x clamp(a x L + e x s)) per colour channel, alpha 255, where a
//   and e are the albedo and emission bytes / 255 and s is the emission scale
//   given to the emission encoder; the texel is written at destination +
//   y x pitch + x x 4 of each output descriptor (pitch: the descriptor's
//   second word). Then the system's output member is marked new, its
//   readiness object ready and its pending work 0; after the batch, on the
//   stepping thread, each active system's output notification (checkOutput)
//   runs. Every active probe set
//   writes, per probe, 27 floats: coefficient 0 of channel c (floats 0, 9 and
//   18) = the environment mean of channel c, the other 24 floats 0, and its
//   new-results query answers true once.
// - Handles: createSystem gives the system the next handle of the manager
//   (1, 2, ...), a 32-bit value at index 0 of its handle table;
//   releaseHandles drops the given handles from the manager's live set.
// - A system is known by its id (the first 16 bytes of the RecordV37 record)
//   from the moment its output is attached; removeSystem and isSystemInUse
//   find it by that id.
// - Encoded inputs (the albedo and emission objects a RecordV16 record sizes,
//   32 + block bytes): the encoder records {width, height, row pitch, scale,
//   texel address} in the object's first 32 bytes (after its byte size and
//   kind words): the texels stay the caller's and must outlive the object (the
//   system's input buffers do). An encoder refuses a null object, null texels,
//   a size below 1 or a pitch below width x 4.
// - Input prepare counts its calls; combine (input state, RecordV12, emission)
//   adds 1 to the input state's third word and refuses null arguments.
// - Instance emission: the scratch block is 16 bytes; the first call writes the
//   renderer key into it, the second (same key) stores the key and the linear
//   colour in the input state's words 3 to 7 (after the size and kind words,
//   the combine count); either refuses null arguments, the second also a
//   scratch block that holds another key.
// - Clusters: a RecordV16 record's cluster count is the size of its block 3 /
//   16 (0 for none); the system's cluster result object holds, for each run of
//   16 albedo texels in row order, the mean of their r, g, b, a bytes / 255
//   (runs past the texels give 0). Cluster data i: leading word i, colour 0,
//   six words 0; cluster colour i: entry i of the result object, or 0 past it.
// - Falloff table: 64 bytes, two words 0 and 13 floats 0, for the engine to fill.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/hash/Hash128.h"
#include "gi/library/GIOutputTarget.h"
#include "gi/library/GIRecords.h"
#include "gi/library/GIThreadPool.h"
#include "gi/library/GIUpdateThread.h"

namespace engine::gi {

// Passed when the manager is built: 0, 0, 6, 6, 1, 1, 4, 0, 0, the worker
// pool, 0, 0, -1, -1, 0 and a byte 0; only the pool changes.
struct GIUpdateManagerDesc {
    int32_t leading[9] = {0, 0, 6, 6, 1, 1, 4, 0, 0};
    GIThreadPool* pool = nullptr;
    int32_t trailing[5] = {0, 0, -1, -1, 0};
    uint8_t lastByte = 0;
};

// The scene lighting parameters the manager hands over by pointer.
struct GISceneLightingParams {
    int32_t mode = 1;
    float secondValue = 0.0f;
    float firstValue = 0.0f;
    float fourthValue = 0.0f;
    float constant = 0.0f;
    float scale = 0.0f;
    int32_t flags[2] = {0, 16842752};
    uint8_t enabled = 1;
    uint8_t changed = 0;
};

// The two outputs of a system: made by createSystemOutput from the system's
// RecordV37 record and two output holders, attached to the system, released
// (holders included) with the system.
class GISystemOutputSet {
public:
    Hash128 systemId;
    int32_t width = 0;
    int32_t height = 0;
    GIOutputHolderBase* holders[2] = {nullptr, nullptr};
};
void giLibraryReleaseSystemOutput(GISystemOutputSet* output);

// The stand-in option: whether the next manager's update thread runs
// asynchronously (the default) or synchronously.
void giLibraryUseAsynchronousUpdateThread(bool asynchronous);

class GILibraryUpdateManager {
public:
    GILibraryUpdateManager(const GIUpdateManagerDesc& desc, int32_t zero);
    GILibraryUpdateManager(const GILibraryUpdateManager&) = delete;
    GILibraryUpdateManager& operator=(const GILibraryUpdateManager&) = delete;

    // The 20 operations, in slot order.
    virtual void destroy() = 0;
    virtual void step();
    virtual void flush();
    // Removes every system and probe set and shuts the worker pool down.
    virtual void shutdown();
    virtual bool isBusy();
    virtual bool isSystemInUse(const Hash128& systemHash);
    virtual GISystemOutputSet* createSystemOutput(const GIRecordV37* record, GIOutputHolderBase* first,
                                                  GIOutputHolderBase* second, int32_t six);
    virtual GISystem* createSystem(const GIRecordV16* record, const void* sizedPayload, int32_t one);
    virtual GIProbeSet* createProbeSet(const GIRecordV30* record, int32_t zero, const Hash128* probes,
                                       int32_t probeCount, int32_t nine, float* results);
    virtual void setSceneLightingParams(const GISceneLightingParams* params);
    virtual bool activateSystem(GISystem* system);
    virtual bool activateProbeSet(GIProbeSet* probeSet);
    virtual void removeSystem(const Hash128& systemHash, int32_t zero);
    virtual void removeProbeSet(const Hash128& id, int32_t zero);
    virtual void removeLight(Hash128 hash);
    virtual void clearEnvironment(const int64_t* environmentId);
    virtual void releaseHandles(const uint32_t* handles, int32_t count);
    virtual bool setEnvironment(const int64_t* environmentId, int32_t faceSize, const float* texels);
    virtual void refreshEnvironment();
    // Marks every active system not ready until its next output.
    virtual void invalidate(int32_t which);

    GIUpdateThread& updateThread() { return updateThread_; }
    GIThreadPool* pool() const { return pool_; }
    int64_t stepCount() const { return steps_; }
    int32_t liveHandleCount() const { return liveHandles_.size(); }
    const float* environmentMean() const { return environmentMean_; }
    const GISceneLightingParams& sceneParams() const { return sceneParams_; }
    int32_t invalidateCount() const { return invalidations_; }
    // A stand-in option: isBusy answers true while held, as a library still
    // working on an earlier step would; stepping is not affected.
    void holdBusy(bool held) { holdBusy_.store(held); }

protected:
    virtual ~GILibraryUpdateManager();
    // The engine's side, called by the library.
    virtual GISystem* newSystemObject() = 0;
    virtual void destroySystemObject(GISystem* system) = 0;

private:
    friend void giUpdateManagerStepItem(void* argument);
    void stepShare(int32_t share, int32_t shares);
    void lightSum(float* out) const;

    GIThreadPool* pool_;
    GIUpdateThread updateThread_;
    DynamicArray<GISystem*> created_;  // every system made and not yet removed
    DynamicArray<GIProbeSet*> probeSets_;
    DynamicArray<uint32_t> liveHandles_;
    uint32_t nextHandle_ = 1;
    std::atomic<bool> busy_{false};
    std::atomic<bool> holdBusy_{false};
    int64_t steps_ = 0;
    int32_t invalidations_ = 0;
    bool environmentSet_ = false;
    int64_t environmentId_[2] = {0, 0};
    float environmentMean_[3] = {0, 0, 0};
    float stepLight_[3] = {0, 0, 0};
    GISceneLightingParams sceneParams_;
};

// Attaches the output to the system (which then releases it) and enters the
// system under the output's id in the update thread's table.
void giLibraryAttachOutput(GILibraryUpdateManager& manager, GISystem* system, GISystemOutputSet* output);
bool giLibraryIsReady(const GIReadiness* readiness);

// Inputs.
struct GIInputImage {
    const void* texels;
    int32_t width;
    int32_t height;
    int32_t rowPitch;
};
bool giLibraryEncodeAlbedo(void* inputState, const GIRecordV12* layout, const GIInputImage& image, int32_t one,
                           void* albedoInput);
bool giLibraryEncodeEmission(void* inputState, const GIRecordV12* layout, const GIInputImage& image, float scale,
                             int32_t one, void* emissionInput);
bool giLibraryPrepareInput();
int32_t giLibraryPrepareCount();
bool giLibraryCombineInput(void* inputState, const GIRecordV12* layout, void* emissionInput);
size_t giLibraryInstanceEmissionScratchSize(const GIRecordV12* layout);
bool giLibraryBeginInstanceEmission(void* inputState, const GIRecordV12* layout, uint32_t rendererKey,
                                    const float* first, const float* second, void* scratch);
bool giLibrarySetInstanceEmission(void* inputState, const GIRecordV12* layout, uint32_t rendererKey,
                                  const float* first, const float* second, void* scratch, const float* linearColour);

// Clusters.
struct GIClusterRecord {
    uint32_t lead;
    float colour[4];
    uint32_t words[6];
};
int32_t giLibraryClusterCount(const GIRecordV16* record);
bool giLibraryClusterData(const GIRecordV16* record, int32_t index, GIClusterRecord* out);
bool giLibraryClusterColour(const GIRecordV16* record, int32_t index, const void* results, float* outColour);

// Lights.
struct GIFalloffTable {
    uint32_t words[2];
    float entries[13];
    uint32_t reserved;
};
static_assert(sizeof(GIFalloffTable) == 64);
GIFalloffTable* giLibraryConstructFalloffTable(void* memory);

}  // namespace engine::gi
