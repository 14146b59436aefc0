/*
 * Connects a set of baked light probes to the scene and its cameras, and checks its stored tables.
 * Class registration also installs the callbacks through which scene texture settings and camera
 * parameters reach the set. Cameras receive borrowed pointers into it, not copies, and replacing
 * coefficients announces the change to listeners. Subsets are found by binary search over tables
 * sorted by identifier, so the lookup must be rebuilt after the subsets change, and
 * checkStoredData verifies the order of the stored index.
 */
#include "lighting/probes/BakedProbeSet.h"

#include <algorithm>
#include <cstring>

#include "app/settings/SceneTextureHooks.h"
#include "app/settings/SceneTextureSettings.h"
#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "drawing/nodes/CameraRenderParams.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "objects/model/ClassIds.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

namespace {

ClassDescriptor gBakedProbeSetDescriptor{};

void emptyClassHook() {}

// Null and objects of another class both give null, so the hooks can be handed whatever object the
// settings refer to.
BakedProbeSet* asProbeSet(ReflectedObject* object) {
    return object != nullptr && object->isDerivedFrom(gBakedProbeSetDescriptor) ? static_cast<BakedProbeSet*>(object)
                                                                                : nullptr;
}

int32_t probeCountOf(ReflectedObject* object) {
    BakedProbeSet* set = asProbeSet(object);
    return set != nullptr ? set->getProbeCount() : 0;
}

bool hasCells(ReflectedObject* object) {
    BakedProbeSet* set = asProbeSet(object);
    return set != nullptr && set->usableCellCount() > 0;
}

// Lower bound over a table sorted by compareIdentifier16 of its keys.
template <typename Entry>
const Entry* lowerBound(const DynamicArray<Entry>& table, const Identifier16& id) {
    // The search stops at the first key not below id, which may be a larger one, so the return
    // tests for equality. With keys 10, 20 and 30, looking up 20 finds its entry, 25 stops at 30
    // and gives null, and 35 reaches the end and gives null.
    const Entry* found = std::lower_bound(table.begin(), table.end(), id, [](const Entry& entry, const Identifier16& key) {
        return compareIdentifier16(entry.key, key) < 0;
    });
    return found != table.end() && compareIdentifier16(id, found->key) >= 0 ? found : nullptr;
}

// The scene set's part of a camera's render parameters: nothing without
// probes; the has-tetrahedra bit only with usable cells.
void fillSceneProbeParams(CameraRenderParams& out) {
    BakedProbeSet* set = getSceneProbeSet();
    // Leaves `out` as the caller prepared it, flags included.
    if (set == nullptr || set->getProbeCount() == 0) return;
    // These are addresses of the set's own members, usable only while the set lives. The realtime
    // array is borrowed by the set in turn and may be null.
    out.probeData = &set->data();
    out.probeCoefficients = &set->coefficients();
    out.probeOcclusion = &set->occlusion();
    out.realtimeCoefficients = set->realtimeCoefficients();
    out.probeFlags = kCameraParamsHasProbes;
    if (set->usableCellCount() > 0) out.probeFlags |= kCameraParamsHasTetrahedra;
}

void findCellInProbeData(const void* data, const Vector3& position, int32_t& cell, float weights[4],
                         float& extrusion) {
    // The cast cannot check its argument: `data` has to be a ProbeSetData, such as the one
    // fillSceneProbeParams puts in probeData.
    BakedProbeSet::findTetrahedron(*static_cast<const ProbeSetData*>(data), position, cell, weights, extrusion);
}

}  // namespace

BakedProbeSet::BakedProbeSet(MemoryLabel label, int32_t mode) : NamedAsset(label, mode) {}
BakedProbeSet::~BakedProbeSet() = default;

ClassDescriptor* BakedProbeSet::staticDescriptor() { return &gBakedProbeSetDescriptor; }
const ClassDescriptor* BakedProbeSet::classDescriptor() const { return &gBakedProbeSetDescriptor; }

void BakedProbeSet::registerClass() {
    ClassRegistration record = makeClassRegistration(&gBakedProbeSetDescriptor, NamedAsset::staticDescriptor(),
                                                     &createObjectFactory<BakedProbeSet>, kClassNameBakedProbeSet,
                                                     kClassIdBakedProbeSet, sizeof(BakedProbeSet), false);
    record.extraFlag = 1;
    record.startupHook = &emptyClassHook;
    record.shutdownHook = &emptyClassHook;
    registerClassRecord(record);
    // The per-scene texture settings read the scene's set through these.
    SceneTextureHooks& hooks = sceneTextureHooks();
    hooks.probeCount = &probeCountOf;
    hooks.hasProbeCells = &hasCells;
    CameraProbeHooks& cameraHooks = cameraProbeHooks();
    cameraHooks.fillSceneProbes = &fillSceneProbeParams;
    cameraHooks.findCell = &findCellInProbeData;
}

void registerBakedProbeSetClass() { BakedProbeSet::registerClass(); }

BakedProbeSet* getSceneProbeSet() {
    SceneTextureSettings* settings = getSceneTextureSettings();
    // The scene's set is whatever the settings' first reference resolves to; without settings, or
    // with another kind of object there, the scene has none.
    return settings != nullptr ? asProbeSet(settings->resolveFirstReference()) : nullptr;
}

void BakedProbeSet::announceChange() { getCallbackHub().lightProbesChanged().invokeAllWithoutArgs(); }

void BakedProbeSet::setCoefficients(const SphericalHarmonicsL2* source, int32_t count) {
    if (count < 0) count = 0;
    if (coefficients_.capacity() < static_cast<uint32_t>(count)) coefficients_.reserve(static_cast<uint32_t>(count));
    // Zeroing gives a null source a meaning: `count` black probes. Otherwise the source must hold
    // at least `count` records and lie outside coefficients_, whose storage the reserve may have
    // replaced.
    coefficients_.resizeZeroed(count, kMemSmallArray);
    if (count > 0 && source != nullptr) std::memcpy(coefficients_.data(), source, size_t(count) * sizeof(*source));
    announceChange();
}

void BakedProbeSet::setRealtimeCoefficients(const DynamicArray<SphericalHarmonicsL2>* coefficients) {
    const int32_t count = coefficients != nullptr ? coefficients->size() : 0;
    // Null also detaches an array the set holds: its owner is about to free it.
    const bool detaching = coefficients == nullptr && realtimeCoefficients_ != nullptr;
    // An array of the wrong length is ignored and the current one stays: with 8 probes, 6 records
    // change nothing. Returning here also spares a refused call the wait for rendering.
    if (count != getProbeCount() && !detaching) return;
    // Render jobs may still read the array being replaced.
    if (GraphicsDevice* device = getCurrentOrMainGraphicsDevice()) device->finishRendering();
    // Only the pointer is kept, so the owner must detach it with a null call before freeing the
    // array.
    realtimeCoefficients_ = coefficients;
    announceChange();
}

void BakedProbeSet::rebuildSubsetLookup() {
    DynamicArray<ProbeSubsetLookupEntry>& lookup = data_.subsetLookup;
    lookup.clear();
    lookup.reserve(static_cast<uint32_t>(data_.subsets.size()));
    // Each entry holds a copy of its subset, so later edits to the subsets do not show in lookups
    // until this runs again.
    for (const ProbeSubset& subset : data_.subsets) lookup.push_back(ProbeSubsetLookupEntry{subset.id, subset});
    std::sort(lookup.begin(), lookup.end(), [](const ProbeSubsetLookupEntry& a, const ProbeSubsetLookupEntry& b) {
        return compareIdentifier16(a.key, b.key) < 0;
    });
}

int32_t BakedProbeSet::findSubsetFirstProbe(const Identifier16& id) const {
    const ProbeSubsetLookupEntry* found = lowerBound(data_.subsetLookup, id);
    // -1 marks an unknown subset, since 0 is a valid first probe.
    return found != nullptr ? found->value.firstProbe : -1;
}

// Searches the stored index instead of the rebuilt lookup. Its values are positions in the subsets
// array, so with 3 subsets 0 to 2 are accepted and 3 gives the default range.
ProbeSubsetRange BakedProbeSet::findSubsetRange(const Identifier16& id) const {
    const ProbeSubsetIndexEntry* found = lowerBound(data_.subsetIndex, id);
    // A stored index may name a subset the file does not hold.
    if (found == nullptr || found->value < 0 || found->value >= data_.subsets.size()) return {};
    const ProbeSubset& subset = data_.subsets[found->value];
    return {subset.firstProbe, subset.probeCount};
}

void BakedProbeSet::resizeOcclusion(int32_t count) { occlusion_.resize(count, ProbeOcclusion{}); }

// The first problem found ends the check, because the later loops and tests all require an empty
// message. A set with no probes, cells or other records passes.
bool BakedProbeSet::checkStoredData() {
    const ProbeTetrahedralization& cells = data_.tetrahedralization;
    const uint32_t probes = static_cast<uint32_t>(data_.positions.size());
    const uint32_t cellCount = static_cast<uint32_t>(cells.tetrahedra.size());
    StdString problem;
    bool anyHullCell = false;
    for (uint32_t i = 0; i < cellCount && problem.empty(); ++i) {
        const ProbeTetrahedron& cell = cells.tetrahedra[static_cast<int32_t>(i)];
        // A negative fourth vertex marks a hull cell, which names three probes instead of four.
        const bool hull = cell.vertices[3] < 0;
        anyHullCell = anyHullCell || hull;
        for (int32_t k = 0; k < (hull ? 3 : 4) && problem.empty(); ++k) {
            // The unsigned cast catches negative indices with the same comparison: -1 becomes
            // 4294967295, which is beyond the probe count.
            if (static_cast<uint32_t>(cell.vertices[k]) >= probes)
                problem = formatString("cell %u names probe %d of %u", i, cell.vertices[k], probes);
        }
        // All four neighbours must be valid cells, for hull cells as well.
        for (int32_t k = 0; k < 4 && problem.empty(); ++k) {
            if (static_cast<uint32_t>(cell.neighbours[k]) >= cellCount)
                problem = formatString("cell %u names neighbour %d of %u cells", i, cell.neighbours[k], cellCount);
        }
    }
    // Hull rays are stored one per probe and matter only when some cell lies on the hull; without
    // one their number is not checked.
    if (problem.empty() && anyHullCell && static_cast<uint32_t>(cells.hullRays.size()) != probes)
        problem = formatString("%d hull rays for %u probes", cells.hullRays.size(), probes);
    // An empty array is accepted as absent data; a filled one needs exactly one record per probe.
    if (problem.empty() && !coefficients_.empty() && static_cast<uint32_t>(coefficients_.size()) != probes)
        problem = formatString("%d coefficient sets for %u probes", coefficients_.size(), probes);
    if (problem.empty() && !occlusion_.empty() && static_cast<uint32_t>(occlusion_.size()) != probes)
        problem = formatString("%d occlusion records for %u probes", occlusion_.size(), probes);
    for (int32_t i = 1; i < data_.subsetIndex.size() && problem.empty(); ++i) {
        // Equal neighbouring keys pass and only a descending step fails, since a binary search
        // could miss entries after one. The values are not tested here; findSubsetRange checks
        // them at each lookup.
        if (compareIdentifier16(data_.subsetIndex[i - 1].key, data_.subsetIndex[i].key) > 0)
            problem = formatString("subset index entry %d is out of order", i);
    }
    // One flag covers the whole set, so a single bad index or a wrong count marks all its cells
    // unusable.
    data_.cellsUsable = problem.empty();
    if (!data_.cellsUsable) {
        StdString text = formatString("Baked probe set '%s' is inconsistent (%s); it gives no probe lighting",
                                      getName(), problem.c_str());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, getInstanceId());
    }
    return data_.cellsUsable;
}

}  // namespace engine
