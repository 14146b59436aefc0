/*
 * Serves the engine's occlusion calls from loaded visibility data, whose handle is simply the
 * address of the aligned copy, with 0 for none. A query goes through createQueryContext,
 * runQueryPart, mergeQueryResults and last releaseQueryContext, since merging still reads the
 * contexts' index buffers. Gate states and the static renderer table are put together from the
 * loaded scenes that share one asset, each scene filling the range its record gives. gService
 * holds the one instance that exists between installOcclusionService and removeOcclusionService.
 */
#include "drawing/occlusion/OcclusionService.h"

#include <cstring>
#include <new>

#include "app/callbacks/EngineCallbackLists.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "drawing/nodes/RendererRegistry.h"
#include "drawing/occlusion/OcclusionData.h"
#include "drawing/occlusion/OcclusionRoutines.h"
#include "drawing/occlusion/VisibilityComponents.h"
#include "loading/SceneEntry.h"
#include "loading/SceneList.h"
#include "objects/model/ObjectRegistry.h"

namespace engine {

namespace {

// Indexed by the kOcclusionHeader codes 0 to 6, so the order here must follow their values; each
// text completes the sentence in warnRefused.
constexpr const char* kHeaderProblems[] = {
    "",
    "there is no data",
    "its first word is not the visibility data mark",
    "it was prepared by an older version and must be prepared again",
    "it was prepared by a newer version of the engine",
    "its byte order could not be turned",
    "its copy is not 16-byte aligned",
};

struct ContextData {
    uintptr_t handle = 0;
};

// Holds the answer of one query part together with its buffers. ownsIndices tells an index buffer
// allocated here from one the caller lent, which must not be freed with the context.
struct QueryContext {
    ContextData data;
    int32_t* indices = nullptr;
    bool ownsIndices = false;
    int32_t staticCount = 0;
    // The part's visible static indices: indices[first .. first + count).
    int32_t first = 0;
    int32_t count = 0;
    uint32_t* cellWords = nullptr;
    int32_t cellCount = 0;
};

struct LightContext {
    int32_t casterCount = 0;
};

const uint8_t* dataOf(uintptr_t handle) { return reinterpret_cast<const uint8_t*>(handle); }

int32_t headerCount(uintptr_t handle, uint32_t offset) {
    if (handle == 0) return 0;
    const uint32_t value = readOcclusionWord(dataOf(handle), offset);
    // A word above INT32_MAX would turn negative as an int32_t; it counts as 0, so range checks
    // against the count fail for every index.
    return value > INT32_MAX ? 0 : static_cast<int32_t>(value);
}

void warnRefused(const char* reason) {
    const StdString text = formatString("Visibility data was refused: %s; the scene has no occlusion culling", reason);
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, 0);
}

SceneVisibilitySettings* settingsOfScene(const SceneEntry* scene) {
    ReflectedObject* object = resolveInstanceId(scene->perSceneManager(0));
    if (object == nullptr || !object->isDerivedFrom(*SceneVisibilitySettings::staticDescriptor())) return nullptr;
    return static_cast<SceneVisibilitySettings*>(object);
}

// The settings of every loaded scene that name `asset`, in scene order.
void collectSettingsOf(const VisibilityDataAsset* asset, DynamicArray<SceneVisibilitySettings*>& out) {
    SceneList* list = getSceneList();
    if (list == nullptr) return;
    DynamicArray<SceneEntry*> scenes(kMemScratch);
    list->listScenes(scenes);
    for (SceneEntry* scene : scenes) {
        SceneVisibilitySettings* settings = settingsOfScene(scene);
        // Several scenes can share one asset, each with its own record in it, so more than one
        // settings object may be added.
        if (settings != nullptr && settings->resolveData() == asset) out.push_back(settings);
    }
}

// The asset whose loaded data this is: the active scene's first, then any loaded scene's.
VisibilityDataAsset* assetOfHandle(uintptr_t handle) {
    if (SceneVisibilitySettings* active = getOcclusionCullingSettings()) {
        VisibilityDataAsset* asset = active->resolveData();
        if (asset != nullptr && asset->dataHandle == handle) return asset;
    }
    SceneList* list = getSceneList();
    if (list == nullptr) return nullptr;
    DynamicArray<SceneEntry*> scenes(kMemScratch);
    list->listScenes(scenes);
    for (SceneEntry* scene : scenes) {
        SceneVisibilitySettings* settings = settingsOfScene(scene);
        VisibilityDataAsset* asset = settings != nullptr ? settings->resolveData() : nullptr;
        if (asset != nullptr && asset->dataHandle == handle) return asset;
    }
    return nullptr;
}

// Copies `references` into `table` from `first` on, only where they fall inside it.
void copyIdsInto(DynamicArray<InstanceId>& table, int32_t first, const DynamicArray<ObjectReference>& references) {
    for (int32_t k = 0; k < references.size(); ++k) {
        // The 64-bit sum can't overflow, so an extreme first falls out at the range test instead
        // of wrapping into the table.
        const int64_t index = static_cast<int64_t>(first) + k;
        if (index >= 0 && index < table.size()) table[static_cast<int32_t>(index)] = references[k].instanceId;
    }
}

bool collectStaticTable(OcclusionStaticTable& out) {
    SceneVisibilitySettings* active = getOcclusionCullingSettings();
    VisibilityDataAsset* asset = active != nullptr ? active->resolveData() : nullptr;
    if (asset == nullptr) return false;
    out.handle = asset->dataHandle;
    // Ids stay zero where a scene of the asset isn't loaded or has no record, so a reader must
    // expect entries that were never filled.
    out.rendererIds.resizeZeroed(asset->getRendererTableSize(), kMemScratch);
    DynamicArray<SceneVisibilitySettings*> settings(kMemScratch);
    collectSettingsOf(asset, settings);
    for (SceneVisibilitySettings* scene : settings) {
        const SceneVisibilityRecord* record = asset->findSceneRecord(scene->sceneId);
        // A record with firstRenderer 100 and a scene with 3 static renderers fill entries 100 to
        // 102.
        if (record != nullptr) copyIdsInto(out.rendererIds, record->firstRenderer, scene->staticRenderers);
    }
    return true;
}

OcclusionService* gService = nullptr;

void emptyBindingStartupEntry() {}

}  // namespace

int32_t getOcclusionGateCount(uintptr_t handle) { return headerCount(handle, kOcclusionGateCountOffset); }

uintptr_t OcclusionService::loadData(const uint8_t* bytes, uint32_t byteCount) {
    // Null or empty input returns 0 without a warning; every refusal below gives one.
    if (bytes == nullptr || byteCount == 0) return 0;
    if (byteCount < kOcclusionHeaderSize) {
        warnRefused("it is shorter than its header");
        return 0;
    }
    uint8_t* copy = copyOcclusionDataAligned(bytes, byteCount);
    if (copy == nullptr) {
        warnRefused("there is no memory for its copy");
        return 0;
    }
    const char* problem = nullptr;
    // The order matters: validateDataInPlace may turn the byte order, which the header check needs
    // done, and the table check reads offsets that only have meaning once magic and version are
    // right. The first problem found is the one reported.
    if (validateDataInPlace(copy, byteCount) == nullptr) {
        problem = "its declared size is larger than the bytes it came with";
    } else if (const int32_t code = checkOcclusionDataHeader(copy); code != kOcclusionHeaderValid) {
        problem = kHeaderProblems[code];
    } else if (const char* table = findOcclusionTableProblem(copy)) {
        problem = table;
    }
    if (problem != nullptr) {
        warnRefused(problem);
        // Nothing else holds the copy yet, so a refusal frees it here; otherwise it belongs to the
        // caller until releaseData.
        freeAlignedData(copy, kMemOcclusion);
        return 0;
    }
    return reinterpret_cast<uintptr_t>(copy);
}

void OcclusionService::releaseData(uintptr_t handle) {
    if (handle != 0) freeAlignedData(reinterpret_cast<void*>(handle), kMemOcclusion);
}

uint32_t OcclusionService::getDataSize(uintptr_t handle) {
    if (handle == 0) return 0;
    if (readOcclusionWord(dataOf(handle), kOcclusionWordOffset) == kOcclusionInvalidMarker) return 0;
    return readOcclusionWord(dataOf(handle), kOcclusionTotalSizeOffset);
}

int32_t OcclusionService::getStaticRendererCount(uintptr_t handle) {
    return headerCount(handle, kOcclusionStaticCountOffset);
}

int32_t OcclusionService::getStaticRendererTableIndex(uintptr_t handle, int32_t position) {
    // A handle of 0 has a count of 0, so this test also keeps the table read below from using a
    // null address.
    if (position < 0 || position >= getStaticRendererCount(handle)) return -1;
    return occlusionStaticTable(dataOf(handle))[position];
}

void* OcclusionService::createLightContext() {
    void* memory = memAllocate(sizeof(LightContext), alignof(LightContext), kMemScratch, 0, ENGINE_MEM_SITE);
    return new (memory) LightContext();
}

void OcclusionService::releaseLightContext(void* context) {
    if (context != nullptr) memFree(context, kMemScratch);
}

void* OcclusionService::getContextData(void* queryContext) {
    // The address points inside the context, so it is valid only until releaseQueryContext.
    return queryContext != nullptr ? &static_cast<QueryContext*>(queryContext)->data : nullptr;
}

// label goes with the context and its cell words and must be given again on release, while an
// index buffer made here uses kMemFrame whatever label is.
void* OcclusionService::createQueryContext(uintptr_t handle, int32_t* indexBuffer, int32_t label) {
    void* memory = memAllocate(sizeof(QueryContext), alignof(QueryContext), label, 0, ENGINE_MEM_SITE);
    auto* context = new (memory) QueryContext();
    context->data.handle = handle;
    context->staticCount = getStaticRendererCount(handle);
    // A caller's buffer is used directly and must hold at least staticCount entries.
    context->indices = indexBuffer;
    if (context->indices == nullptr && context->staticCount > 0) {
        context->indices = static_cast<int32_t*>(memAllocate(sizeof(int32_t) * context->staticCount, 16, kMemFrame,
                                                             0, ENGINE_MEM_SITE));
        context->ownsIndices = true;
    }
    context->cellCount = headerCount(handle, kOcclusionCellCountOffset);
    if (context->cellCount > 0) {
        context->cellWords = static_cast<uint32_t*>(
            memAllocate(sizeof(uint32_t) * context->cellCount, 16, label, 0, ENGINE_MEM_SITE));
        std::memset(context->cellWords, 0, sizeof(uint32_t) * context->cellCount);
    }
    return context;
}

void OcclusionService::releaseQueryContext(void* context, bool releaseBuffer, int32_t label) {
    if (context == nullptr) return;
    auto* query = static_cast<QueryContext*>(context);
    // With releaseBuffer false a buffer allocated here lives on, which a caller needs when
    // mergeQueryResults has made it the result list's storage.
    if (releaseBuffer && query->ownsIndices && query->indices != nullptr) memFree(query->indices, kMemFrame);
    if (query->cellWords != nullptr) memFree(query->cellWords, label);
    query->~QueryContext();
    memFree(context, label);
}

void OcclusionService::setGateState(uintptr_t handle, uint32_t* gateBits, int32_t gateIndex, bool open) {
    const int32_t gateCount = getOcclusionGateCount(handle);
    // The range is tested before gateBits, so a wrong index is reported even when there are no
    // bits; a handle of 0 has no gates, so any index is reported.
    if (gateIndex < 0 || gateIndex >= gateCount) {
        const StdString text = formatString("A gate's state was set with index %d; the visibility data has %d gates",
                                            gateIndex, gateCount);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    if (gateBits == nullptr) return;
    BitView bits{gateBits};
    open ? bits.set(gateIndex) : bits.clear(gateIndex);
}

uint32_t* OcclusionService::buildGateStateBits(uintptr_t handle) {
    // Every listed gate is unlinked first, also when null is returned below, so none keeps an
    // index from data used before.
    for (VisibilityGate* gate = getVisibilityGateList(); gate != nullptr; gate = gate->nextGate()) {
        gate->gateIndex = -1;
    }
    const int32_t gateCount = getOcclusionGateCount(handle);
    VisibilityDataAsset* asset = handle != 0 ? assetOfHandle(handle) : nullptr;
    if (gateCount == 0 || asset == nullptr) return nullptr;

    // The gate id table over the loaded scenes, from each record's first gate on.
    DynamicArray<InstanceId> table(kMemScratch);
    DynamicArray<SceneVisibilitySettings*> settings(kMemScratch);
    collectSettingsOf(asset, settings);
    for (SceneVisibilitySettings* scene : settings) {
        const SceneVisibilityRecord* record = asset->findSceneRecord(scene->sceneId);
        if (record == nullptr || record->firstGate < 0) continue;
        // The table grows to the furthest end: records at 0 with 2 gates and at 5 with 3 give 8
        // entries, with zeros at 2 to 4.
        const int64_t end = static_cast<int64_t>(record->firstGate) + scene->gates.size();
        if (end > table.size() && end <= INT32_MAX) table.resizeZeroed(static_cast<int32_t>(end), kMemScratch);
        copyIdsInto(table, record->firstGate, scene->gates);
    }
    if (table.empty()) return nullptr;

    const uint32_t byteCount = static_cast<uint32_t>((gateCount + 31) / 32) * 4u;
    auto* bits = static_cast<uint32_t*>(memAllocate(byteCount, 16, kMemOcclusion, 0, ENGINE_MEM_SITE));
    // Gates start open, so one whose scene isn't loaded, or whose id doesn't resolve to a gate,
    // keeps its bit set.
    std::memset(bits, 0xFF, byteCount);
    // Gate table entries index the combined table: every scene's renderers, then the gates.
    const int64_t rendererTotal = asset->getRendererTableSize();
    const int32_t* entries = occlusionGateTable(dataOf(handle));
    BitView view{bits};
    for (int32_t i = 0; i < gateCount; ++i) {
        // With 1000 renderers in the asset, entry 1002 is gate 2 of the id table; an entry below
        // 1000 gives a negative k and is skipped.
        const int64_t k = static_cast<int64_t>(entries[i]) - rendererTotal;
        if (k < 0 || k >= table.size()) continue;
        ReflectedObject* object = resolveInstanceId(table[static_cast<int32_t>(k)]);
        if (object == nullptr || !object->isDerivedFrom(*VisibilityGate::staticDescriptor())) continue;
        auto* gate = static_cast<VisibilityGate*>(object);
        // The index stored is the position in the blob's gate table, the one setGateState takes,
        // not the place in the id table.
        gate->gateIndex = i;
        gate->isOpen() ? view.set(i) : view.clear(i);
    }
    return bits;
}

void OcclusionService::cullLights(void*, int32_t, int32_t) {}

int32_t OcclusionService::cullCasterChunk(void*, OcclusionCasterChunk& chunk, int32_t) {
    if (chunk.count <= 0 || chunk.candidates == nullptr || chunk.output == nullptr) return 0;
    // Keeps all candidates, in order. memmove allows output to overlap candidates, and equal
    // pointers need no copy.
    if (chunk.output != chunk.candidates) std::memmove(chunk.output, chunk.candidates, sizeof(int32_t) * chunk.count);
    return chunk.count;
}

void OcclusionService::mergeQueryResults(void* visibleLists, uintptr_t, void* const* contexts,
                                         int32_t contextCount) {
    if (visibleLists == nullptr) return;
    OcclusionIndexList& staticVisible = *static_cast<OcclusionIndexList*>(visibleLists);
    // Without a buffer of its own the list borrows that of context 0, which must then have room
    // for the results of all contexts and outlive the list.
    if (staticVisible.indices == nullptr && contextCount > 0 && contexts[0] != nullptr) {
        staticVisible.indices = static_cast<QueryContext*>(contexts[0])->indices;
    }
    int32_t count = 0;
    for (int32_t i = 0; i < contextCount; ++i) {
        const auto* context = static_cast<const QueryContext*>(contexts[i]);
        if (context == nullptr || context->count == 0 || staticVisible.indices == nullptr) continue;
        // The contexts may share the destination buffer, hence memmove. Given in part order they
        // don't overwrite unread entries: with 10 indices in two parts, the second starts at 5 and
        // goes to 5.
        std::memmove(staticVisible.indices + count, context->indices + context->first,
                     sizeof(int32_t) * context->count);
        count += context->count;
    }
    staticVisible.count = count;
}

int32_t OcclusionService::runQueryPart(void* context, const void*, int32_t, int32_t partIndex, int32_t partCount) {
    auto* query = static_cast<QueryContext*>(context);
    // 1 means refused, with first and count left as they were; 0 means the part is listed.
    if (query == nullptr || partCount < 1 || partIndex < 0 || partIndex >= partCount) return 1;
    if (query->staticCount > 0 && query->indices == nullptr) return 1;
    partitionRange(1, partCount, partIndex, query->staticCount, &query->first, &query->count);
    // Each part lists every index of its own slice and writes nowhere else, so parts can share one
    // buffer: 10 indices in 3 parts give 0 to 2, 3 to 5 and 6 to 9.
    for (int32_t i = 0; i < query->count; ++i) query->indices[query->first + i] = query->first + i;
    return 0;
}

void OcclusionService::testShadowCasters(void* lightContext, void*, const void*, const float*, const float*,
                                         const float*, int32_t boxCount) {
    if (lightContext != nullptr) static_cast<LightContext*>(lightContext)->casterCount = boxCount;
}

void OcclusionService::keepVisibleIndices(const void*, const void*, int32_t*, int32_t&) {}

void OcclusionService::classifySpheres(const void*, const float*, int32_t first, int32_t end, uint8_t* states,
                                       uint8_t mask, bool) {
    // Only the mask's bits are set, for spheres from first up to but not including end; the other
    // bits of each state stay.
    for (int32_t i = first; i < end; ++i) states[i] |= mask;
}

void installOcclusionService() {
    // A second call changes nothing, so the one instance is neither leaked nor replaced.
    if (gService != nullptr) return;
    void* memory = memAllocate(sizeof(OcclusionService), alignof(OcclusionService), kMemOcclusion, 0, ENGINE_MEM_SITE);
    gService = new (memory) OcclusionService();
    setOcclusionService(gService);
    setOcclusionStaticTableSource(&collectStaticTable);
}

void removeOcclusionService() {
    if (gService == nullptr) return;
    // The table source and the service pointer are withdrawn before the instance is destroyed, so
    // neither leads to freed memory.
    setOcclusionStaticTableSource(nullptr);
    // Another service set since installation is left in place.
    if (getOcclusionService() == gService) setOcclusionService(nullptr);
    gService->~OcclusionService();
    memFree(gService, kMemOcclusion);
    gService = nullptr;
}

void installOcclusionServiceCallback() { installOcclusionService(); }
void removeOcclusionServiceCallback() { removeOcclusionService(); }

void registerOcclusionCallbacks() {
    registerSceneVisibilitySettingsClass();
    EngineCallbackLists* lists = EngineCallbackLists::instance();
    // Only queues the work: the service is created when the initialization list runs and removed
    // when the shutdown list does.
    lists->initializationList.add(&installOcclusionServiceCallback);
    lists->bindingStartupList.add(&emptyBindingStartupEntry);
    lists->shutdownList.add(&removeOcclusionServiceCallback);
}

}  // namespace engine
