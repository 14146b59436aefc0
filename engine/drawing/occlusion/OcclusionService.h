#pragma once
// The occlusion service the engine installs in its service slot: visibility
// data blobs loaded with every header field and table checked, the gate state
// bits, and a query core that answers conservatively (everything passes: all
// static renderers visible, every box, sphere and caster kept, lights left as
// they are), meeting each contract of the interface.
//
// Threads: loading, release, gate bits and the module entries on the main
// thread between frames; contexts and tests on any thread, one context each.
// Memory: the service object and blob copies kMemOcclusion; light contexts
// kMemScratch; query contexts the caller's label, their own index buffer kMemFrame.

#include <cstdint>

#include "core/services/ServiceSlots.h"

namespace engine {

class OcclusionService final : public OcclusionServiceInterface {
public:
    uintptr_t loadData(const uint8_t* bytes, uint32_t byteCount) override;
    void releaseData(uintptr_t handle) override;
    uint32_t getDataSize(uintptr_t handle) override;
    int32_t getStaticRendererCount(uintptr_t handle) override;
    int32_t getStaticRendererTableIndex(uintptr_t handle, int32_t position) override;
    void* createLightContext() override;
    void releaseLightContext(void* context) override;
    void* getContextData(void* queryContext) override;
    void* createQueryContext(uintptr_t handle, int32_t* indexBuffer, int32_t label) override;
    void releaseQueryContext(void* context, bool releaseBuffer, int32_t label) override;
    void setGateState(uintptr_t handle, uint32_t* gateBits, int32_t gateIndex, bool open) override;
    uint32_t* buildGateStateBits(uintptr_t handle) override;
    void cullLights(void* lightJob, int32_t first, int32_t end) override;
    int32_t cullCasterChunk(void* lightContext, OcclusionCasterChunk& chunk, int32_t chunkIndex) override;
    void mergeQueryResults(void* visibleLists, uintptr_t handle, void* const* contexts, int32_t count) override;
    int32_t runQueryPart(void* context, const void* cullingParameters, int32_t argument, int32_t part,
                         int32_t partCount) override;
    void testShadowCasters(void* lightContext, void* cameraContext, const void* lightParameters,
                           const float* lightDirection, const float* boxMinima, const float* boxMaxima,
                           int32_t boxCount) override;
    void keepVisibleIndices(const void* bounds, const void* contextData, int32_t* indices, int32_t& count) override;
    void classifySpheres(const void* contextData, const float* spheres, int32_t first, int32_t end,
                         uint8_t* states, uint8_t mask, bool clear) override;
};

// The gate count of a loaded blob (0 for no handle).
int32_t getOcclusionGateCount(uintptr_t handle);

// Allocates the service and installs it in its slot (once); removal frees it and clears the slot.
void installOcclusionService();
void removeOcclusionService();
// The module's start-up routine (position kOcclusionCallbacksPosition): the
// settings class, the service's install at initialisation and its removal at shut-down.
void registerOcclusionCallbacks();
void installOcclusionServiceCallback();
void removeOcclusionServiceCallback();

}  // namespace engine
