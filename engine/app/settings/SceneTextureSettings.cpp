/*
 * Keeps a scene's baked texture pairs, probe set and real-time GI data, and resolves the pairs to
 * GPU ids in a block shared with render jobs. A normal load makes the pair table one run of that
 * scene; an additive load first moves the new renderers' indices up, then appends the scene's data
 * behind what is there. Unloading cuts the scene's runs out and moves the indices behind them
 * down. The pair array, its run table and the renderers' index words describe the same positions,
 * so they have to change together. Each change to the pairs here ends in resolveTexturePairs,
 * which keeps ids and pairs parallel.
 */
#include "app/settings/SceneTextureSettings.h"

#include <new>

#include "app/settings/SceneTextureHooks.h"
#include "app/settings/SettingsAccess.h"
#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/services/ServiceSlots.h"
#include "core/text/Format.h"
#include "loading/SceneEntry.h"
#include "loading/SceneList.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/LoadIntegrationQueue.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

namespace {

// The address of this object is the class's identity: the type checks before each static_cast to
// SceneTextureSettings compare against it.
ClassDescriptor gSceneTextureSettingsDescriptor{};

// The bucket of the integration queue that holds managers, and the one that holds renderers.
constexpr int32_t kManagerBucket = 0;
constexpr int32_t kRendererBucket = 11;
// Load modes that add a scene to those already loaded.
constexpr int32_t kLoadModeAdditive = 1;
constexpr int32_t kLoadModeAdditiveAsync = 5;
// The decode vector's constants: the first component, and the second in gamma space.
constexpr float kDecodeScale = 2.0f;
constexpr float kGammaDecodeExponent = 2.2f;

// Indexed by texture mode, so the order is fixed: 0 is Single, 1 Combined, 2 Separate. A larger
// kTextureModeCount without a new name here would leave a null entry that textureModeName hands
// out.
constexpr const char* kTextureModeNames[kTextureModeCount] = {"Single", "Combined", "Separate"};

// Entries start null and are filled by other libraries, so the code here tests an entry before it
// calls through it.
SceneTextureHooks gHooks;

uint32_t blackTextureId() { return gHooks.builtinBlackTextureId != nullptr ? gHooks.builtinBlackTextureId() : 0; }

// Falls back to the black texture in three cases: the reference is empty, its object cannot be
// resolved, or the object is no texture. A pair therefore keeps its place in the id array even
// when one of its textures is absent.
uint32_t resolveTextureId(const ObjectReference& reference) {
    if (reference.instanceId == 0) return blackTextureId();
    // The map first, then the stored object.
    ReflectedObject* object = resolveInstanceId(reference.instanceId);
    uint32_t id = 0;
    if (object != nullptr && gHooks.textureGpuId != nullptr && gHooks.textureGpuId(object, &id)) return id;
    return blackTextureId();
}

// Moves one half of an index word if it lies at or behind the removed run. The "no entry" values
// 0xFFFE and 0xFFFF stay as they are. A start of -1 arrives here as 0xFFFFFFFF, which no 16-bit
// half reaches, so nothing moves. With start 5 and delta -2, index 6 becomes 4 and index 3 stays
// 3.
uint16_t shiftHalf(uint16_t half, uint32_t start, int32_t delta) {
    if (half >= kNoTextureSetIndex || half < start) return half;
    return static_cast<uint16_t>(half + delta);
}

// The variant for a newly added scene: its indices still count from 0 within that scene, so each
// real index moves, whatever its value.
uint16_t shiftHalfBelowNone(uint16_t half, int32_t delta) {
    return half >= kNoTextureSetIndex ? half : static_cast<uint16_t>(half + delta);
}

// Visits the index word of every live renderer in the queue's renderer bucket, without loading.
template <typename Visit>
void forEachAddedRenderer(LoadIntegrationQueue* loadedObjects, Visit&& visit) {
    const ClassDescriptor* rendererClass = gHooks.rendererClass != nullptr ? gHooks.rendererClass() : nullptr;
    if (rendererClass == nullptr || gHooks.rendererTextureIndexWord == nullptr) return;
    for (const LoadIntegrationQueue::Entry& entry : loadedObjects->bucket(kRendererBucket)) {
        // The type stored in the entry is checked first, so objects that are no renderers cost no
        // lookup.
        if (entry.type == nullptr || !entry.type->isDerivedFrom(*rendererClass)) continue;
        ReflectedObject* renderer = findLiveObject(entry.instanceId);
        if (renderer == nullptr) continue;
        if (uint32_t* word = gHooks.rendererTextureIndexWord(renderer)) visit(*word);
    }
}

// Null when there is no scene, when the scene's manager id resolves to nothing, or when the object
// is of another class; the class check is what makes the cast below valid.
SceneTextureSettings* settingsOfScene(SceneEntry* scene) {
    if (scene == nullptr) return nullptr;
    // perSceneManager counts from the first per-scene slot, so the global slot number has to be
    // made relative to it.
    ReflectedObject* object =
        resolveInstanceId(scene->perSceneManager(kSceneTextureSettingsSlot - kFirstPerSceneManagerSlot));
    if (object == nullptr || !object->isDerivedFrom(*SceneTextureSettings::staticDescriptor())) return nullptr;
    return static_cast<SceneTextureSettings*>(object);
}

// The scene list's index of the scene with the handle; -1 when it holds none.
int32_t sceneListIndexOf(int32_t sceneHandle) {
    SceneList* list = getSceneList();
    if (list == nullptr) return -1;
    const DynamicArray<SceneEntry*>& scenes = list->scenes();
    for (int32_t i = 0; i < scenes.size(); ++i) {
        // An empty entry is skipped but still counts, because the result is a position in the list
        // itself.
        if (scenes[i] != nullptr && scenes[i]->handle() == sceneHandle) return i;
    }
    return -1;
}

}  // namespace

SceneTextureHooks& sceneTextureHooks() { return gHooks; }

// ---- The shared block ----

ResolvedSceneTextures* ResolvedSceneTextures::create() {
    // The label has to match the one releaseResolvedSceneTextures passes to release, which frees
    // this memory under it.
    void* block = memAllocateSimple(sizeof(ResolvedSceneTextures), kMemBookkeeping, 16, ENGINE_MEM_SITE);
    return block != nullptr ? new (block) ResolvedSceneTextures() : nullptr;
}

// The copy starts with its own count from create, not with the count of the source, so the caller
// is its only holder.
ResolvedSceneTextures* ResolvedSceneTextures::copy() const {
    ResolvedSceneTextures* block = create();
    if (block == nullptr) return nullptr;
    block->legacyMode = legacyMode;
    block->textureMode = textureMode;
    block->pairTextureIds.reserve(static_cast<uint32_t>(pairTextureIds.size()));
    for (const PairTextureIds& ids : pairTextureIds) block->pairTextureIds.push_back(ids);
    block->realtimeTextureIds.reserve(static_cast<uint32_t>(realtimeTextureIds.size()));
    for (const RealtimeTextureIds& ids : realtimeTextureIds) block->realtimeTextureIds.push_back(ids);
    return block;
}

void releaseResolvedSceneTextures(ResolvedSceneTextures* block) {
    if (block != nullptr) block->release(kMemBookkeeping);
}

// ---- The manager ----

SceneTextureSettings::SceneTextureSettings(MemoryLabel label, int32_t mode)
    : PerSceneManagerBase(label, mode), resolvedTextures_(ResolvedSceneTextures::create()) {}

// Drops the manager's reference only. A render job that acquired the block keeps it alive until it
// releases its own.
SceneTextureSettings::~SceneTextureSettings() {
    releaseResolvedSceneTextures(resolvedTextures_);
    resolvedTextures_ = nullptr;
}

ClassDescriptor* SceneTextureSettings::staticDescriptor() { return &gSceneTextureSettingsDescriptor; }
const ClassDescriptor* SceneTextureSettings::classDescriptor() const { return &gSceneTextureSettingsDescriptor; }

void SceneTextureSettings::registerClass() {
    ClassRegistration record = makeClassRegistration(
        &gSceneTextureSettingsDescriptor, PerSceneManagerBase::staticDescriptor(),
        &createObjectFactory<SceneTextureSettings>, kClassNameSceneTextureSettings, kClassIdSceneTextureSettings,
        sizeof(SceneTextureSettings), false);
    record.extraFlag = 1;
    registerClassRecord(record);
}

void registerSceneTextureSettingsClass() { SceneTextureSettings::registerClass(); }

// The stored pairs hold object references only; this is where they first become GPU ids after
// loading.
void SceneTextureSettings::finishSetup(int32_t mode) {
    (void)mode;
    resolveTexturePairs();
}

// Only the GI settings and the work percentage go back to defaults. Pairs, probe set, GI data and
// the resolved block stay.
void SceneTextureSettings::resetToDefaults() { resetGISettings(); }

void SceneTextureSettings::resetGISettings() {
    giSettings_ = SceneGISettings{};
    giWorkPercentage_ = 25;
}

ResolvedSceneTextures* SceneTextureSettings::resolvedTexturesBlock() {
    if (resolvedTextures_ == nullptr) resolvedTextures_ = ResolvedSceneTextures::create();
    return resolvedTextures_;
}

// The extra reference lifts the count above 1, which is what makes the next change copy the block
// instead of writing into it.
ResolvedSceneTextures* SceneTextureSettings::acquireResolvedTextures() {
    ResolvedSceneTextures* block = resolvedTexturesBlock();
    if (block != nullptr) block->retain();
    return block;
}

// Has to run before any write to the block. A count of 1 means that only the manager holds it, so
// it can be changed in place; with a higher count the manager moves to a private copy and the
// other holders go on reading the old block.
void SceneTextureSettings::unshareResolvedTextures() {
    if (resolvedTextures_ == nullptr || resolvedTextures_->referenceCount() == 1) return;
    ResolvedSceneTextures* copy = resolvedTextures_->copy();
    if (copy == nullptr) return;
    ResolvedSceneTextures* old = resolvedTextures_;
    resolvedTextures_ = copy;
    releaseResolvedSceneTextures(old);
}

// Rebuilds all pair ids rather than only the changed ones, so pairTextureIds[i] belongs to
// texturePairs_[i] after each call. The real-time ids and the modes in the block are left alone.
void SceneTextureSettings::resolveTexturePairs() {
    unshareResolvedTextures();
    ResolvedSceneTextures* block = resolvedTexturesBlock();
    if (block == nullptr) return;
    block->pairTextureIds.clear();
    block->pairTextureIds.resize(texturePairs_.size());
    for (int32_t i = 0; i < texturePairs_.size(); ++i) {
        const uint32_t first = resolveTextureId(texturePairs_[i].first);
        const uint32_t second = resolveTextureId(texturePairs_[i].second);
        block->pairTextureIds[i] = PairTextureIds{first, second};
    }
}

void SceneTextureSettings::setTexturePairs(const DynamicArray<TexturePair>& pairs) {
    texturePairs_ = pairs;
    texturePairs_.setLabel(kMemSmallArray);
    // The old runs described the replaced pairs, so they go too; the new pairs belong to no scene
    // until a run is recorded for them.
    pairRanges_ = SceneRangeTable(kMemSmallArray);
    resolveTexturePairs();
}

// The triples are copied. They must not point into this manager's own block, because its array is
// cleared before they are read.
void SceneTextureSettings::setRealtimeTextureIds(const RealtimeTextureIds* triples, int32_t count) {
    unshareResolvedTextures();
    ResolvedSceneTextures* block = resolvedTexturesBlock();
    if (block == nullptr) return;
    block->realtimeTextureIds.clear();
    for (int32_t i = 0; i < count; ++i) block->realtimeTextureIds.push_back(triples[i]);
}

// Not const, because asking for the mode may create the block. Without a block the answer is 1,
// the same as a fresh block's default.
int32_t SceneTextureSettings::textureMode() {
    ResolvedSceneTextures* block = resolvedTexturesBlock();
    return block != nullptr ? block->textureMode : 1;
}

bool SceneTextureSettings::setTextureMode(int32_t mode) {
    if (mode < 0 || mode >= kTextureModeCount) return false;
    unshareResolvedTextures();
    if (ResolvedSceneTextures* block = resolvedTexturesBlock()) block->textureMode = mode;
    return true;
}

const char* SceneTextureSettings::textureModeName(int32_t mode) {
    return mode >= 0 && mode < kTextureModeCount ? kTextureModeNames[mode] : "Unknown";
}

// Resolves the id on each call instead of keeping a pointer, so a probe set that has gone away
// gives null, and the two probe queries below then answer false.
ReflectedObject* SceneTextureSettings::resolveFirstReference() const {
    return probeSet_.instanceId != 0 ? resolveInstanceId(probeSet_.instanceId) : nullptr;
}

bool SceneTextureSettings::hasProbes() const {
    ReflectedObject* set = resolveFirstReference();
    return set != nullptr && gHooks.probeCount != nullptr && gHooks.probeCount(set) > 0;
}

bool SceneTextureSettings::hasProbeCells() const {
    ReflectedObject* set = resolveFirstReference();
    return set != nullptr && gHooks.hasProbeCells != nullptr && gHooks.hasProbeCells(set);
}

void SceneTextureSettings::setProbeSet(ReflectedObject* object) {
    probeSet_.instanceId = ReflectedObject::readInstanceId(object);
}

// Gives {2, 2.2, 0, 0} when the active colour space is 0 (gamma) and {2, 1, 0, 0} otherwise.
void SceneTextureSettings::constantDecodeVector(float out[4]) const {
    out[0] = kDecodeScale;
    out[1] = getActiveColorSpace() == 0 ? kGammaDecodeExponent : 1.0f;
    out[2] = 0.0f;
    out[3] = 0.0f;
}

// The first pair's first texture stands for all pairs. With no pairs, or an empty or unresolved
// reference, the hook gets null and answers for the missing texture.
void SceneTextureSettings::firstPairDecodeVector(float out[4]) const {
    ReflectedObject* texture = nullptr;
    if (!texturePairs_.empty() && texturePairs_[0].first.instanceId != 0) {
        texture = resolveInstanceId(texturePairs_[0].first.instanceId);
    }
    const bool linear = getActiveColorSpace() == 1;
    if (gHooks.defaultDecodeVector != nullptr) {
        gHooks.defaultDecodeVector(texture, linear, out);
        return;
    }
    out[0] = out[1] = out[2] = out[3] = 0.0f;
}

// Adds all of a scene's pairs or none, so a run is never cut short. The new pairs go to the end,
// which leaves the positions of the loaded scenes' pairs unchanged.
void SceneTextureSettings::appendScenePairs(int32_t sceneHandle, const DynamicArray<TexturePair>& pairs) {
    const int32_t count = pairs.size();
    if (count < 1) return;
    // Added in 64 bits so that the sum cannot overflow. With 65530 pairs loaded, 3 more fit and
    // the last index is 65532; 4 more are refused, which keeps indices clear of the "no entry"
    // values from 0xFFFE up.
    if (static_cast<int64_t>(texturePairs_.size()) + count > kMaxTexturePairs) {
        const StdString text = formatString(
            "A scene adds %d texture pairs to the %d loaded; all scenes together may hold %d, so they are left out",
            count, texturePairs_.size(), kMaxTexturePairs);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
        return;
    }
    // Taken before the pairs are added: the old size is where the scene's run begins.
    const int32_t start = texturePairs_.size();
    texturePairs_.reserve(static_cast<uint32_t>(start + count));
    for (const TexturePair& pair : pairs) texturePairs_.push_back(pair);
    appendSceneRange(pairRanges_, sceneHandle, start, count);
    resolveTexturePairs();
}

// Returns the shift the renderers still need; the caller has to apply it, as only the tables
// change here. Take runs {0, 3}, {3, 2} and {5, 4}: removing the second erases pairs 3 and 4,
// moves the third run's start to 3 and returns {5, -2}, so a renderer with index 6 then uses 4.
IndexShift SceneTextureSettings::removeScenePairs(int32_t sceneHandle) {
    const int32_t index = findSceneRange(pairRanges_, sceneHandle);
    if (index < 0) return {-1, 0};
    const SceneRange range = pairRanges_[index];
    // Noted before the erase, since the table's size changes below. Behind the last run there are
    // no pairs whose renderers would have to move.
    const bool wasLast = index == pairRanges_.size() - 1;
    // The run is limited to the pairs that exist, so the erase stays inside the array: a run {5,
    // 4} over 7 pairs erases only 5 and 6.
    const int32_t end = std::min(range.start + range.count, texturePairs_.size());
    const int32_t begin = std::clamp(range.start, 0, std::max(end, 0));
    if (begin < end) texturePairs_.erase(texturePairs_.begin() + begin, texturePairs_.begin() + end);
    pairRanges_.erase(pairRanges_.begin() + index);
    for (int32_t i = index; i < pairRanges_.size(); ++i) pairRanges_[i].start -= range.count;
    resolveTexturePairs();
    if (wasLast) return {-1, 0};
    // The start is given in positions from before the removal, because the renderers still hold
    // those.
    return {range.start + range.count, -range.count};
}

// The first matching manager in the queue wins; null when the added scene brings none.
SceneTextureSettings* SceneTextureSettings::findInLoadedObjects(LoadIntegrationQueue* loadedObjects) {
    if (loadedObjects == nullptr) return nullptr;
    for (const LoadIntegrationQueue::Entry& entry : loadedObjects->bucket(kManagerBucket)) {
        ReflectedObject* object = resolveInstanceId(entry.instanceId);
        if (object != nullptr && object->isDerivedFrom(*staticDescriptor())) {
            return static_cast<SceneTextureSettings*>(object);
        }
    }
    return nullptr;
}

// Order matters: the renderers are shifted by the sizes the active arrays have before the append.
// With 3 pairs and 2 real-time entries loaded, an added renderer's low half 1 becomes 4 and its
// high half 0 becomes 2. Shifting after the append would count the scene's own entries as well.
void SceneTextureSettings::mergeAddedScene(int32_t sceneHandle, LoadIntegrationQueue* loadedObjects) {
    SceneTextureSettings* added = findInLoadedObjects(loadedObjects);
    // The queue may hold the active manager itself; merging it would append its arrays to
    // themselves.
    if (added == nullptr || added == this) return;
    if (!added->texturePairs_.empty() || !added->realtimeGIData_.systems.empty()) {
        const int32_t activeMode = textureMode();
        const int32_t addedMode = added->textureMode();
        // A differing mode is only reported; the active manager's mode applies to the added pairs
        // too.
        if (activeMode != addedMode) {
            const StdString text =
                formatString("An added scene's texture mode is '%s', the loaded scenes' '%s'; '%s' stays in use",
                             textureModeName(addedMode), textureModeName(activeMode), textureModeName(activeMode));
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, added->getInstanceId());
        }
        // Refused pairs must not leave the added renderers pointing into a
        // later scene's run: their low halves then name no pair at all.
        const bool pairsFit =
            static_cast<int64_t>(texturePairs_.size()) + added->texturePairs_.size() <= kMaxTexturePairs;
        if (!pairsFit) {
            // Sets the low half to 0xFFFF and leaves the high half, so the real-time index
            // survives. The shift below then skips the low half as "no entry".
            forEachAddedRenderer(loadedObjects, [](uint32_t& word) { word |= 0xFFFFu; });
        }
        shiftAddedRendererIndices(loadedObjects, pairsFit ? texturePairs_.size() : 0,
                                  realtimeGIData_.realtimeTextureEntries.size());
        appendScenePairs(sceneHandle, added->texturePairs_);
        if (!added->realtimeGIData_.systems.empty()) {
            // The appended systems need runs under this scene's handle, or onSceneUnloaded could
            // not find them again.
            if (added->realtimeGIData_.systemRanges.empty()) added->realtimeGIData_.resetRanges(sceneHandle);
            realtimeGIData_.append(sceneHandle, added->realtimeGIData_);
        }
    }
    // Outside the block above, so a scene with probes but no pairs or GI systems still brings
    // them. Probe sets are not merged: the added one replaces the active one, but only if it holds
    // probes.
    if (added->hasProbes()) probeSet_ = added->probeSet_;
}

// ---- Hub callbacks ----

void SceneTextureSettings::onSceneLoaded(int32_t sceneHandle, LoadIntegrationQueue* loadedObjects, int32_t loadMode) {
    SceneTextureSettings* active = getSceneTextureSettings();
    if (active != nullptr) {
        if (loadMode == kLoadModeAdditive || loadMode == kLoadModeAdditiveAsync) {
            active->mergeAddedScene(sceneHandle, loadedObjects);
        } else {
            // A load that is not additive makes the scene the owner of everything the active
            // manager holds, recorded as one run from 0 so that a later unload can find it.
            active->realtimeGIData_.resetRanges(sceneHandle);
            setSingleSceneRange(active->pairRanges_, sceneHandle, active->texturePairs_.size());
        }
    }
    // Told even when there is no active manager, unlike the GI below.
    if (QualityListenerInterface* listener = getQualityListenerInterface()) listener->onSceneLoaded(sceneHandle);
    // The real-time GI brings its content in line with the scene's description
    // from the loaded scene's GI data folder.
    if (GINotificationInterface* gi = getGINotificationInterface(); gi != nullptr && active != nullptr) {
        const int32_t index = sceneListIndexOf(sceneHandle);
        if (index >= 0) gi->loadSceneDataByIndex(index);
    }
}

void SceneTextureSettings::onSceneUnloaded(int32_t sceneHandle) {
    SceneTextureSettings* active = getSceneTextureSettings();
    if (active == nullptr) return;
    // Stays {-1, 0} when the scene brought no GI systems, which leaves the high halves untouched.
    IndexShift high{-1, 0};
    const int32_t range = findSceneRange(active->realtimeGIData_.systemRanges, sceneHandle);
    if (range >= 0) {
        high = active->realtimeGIData_.removeRange(range);
        if (QualityListenerInterface* listener = getQualityListenerInterface()) listener->onSceneDataChanged("");
    }
    const IndexShift low = active->removeScenePairs(sceneHandle);
    // Both removals come first, so one pass over the renderers applies the two shifts and the
    // extension hears of them once.
    shiftRendererTextureIndices(low.first, low.second, high.first, high.second);
}

// Hands the previous scene's probe set, pairs, runs and GI data to the new scene's manager. The GI
// settings, the work percentage and the texture mode stay the new scene's own.
void SceneTextureSettings::copySettings(SceneEntry* previousScene, SceneEntry* newScene) {
    SceneTextureSettings* source = settingsOfScene(previousScene);
    SceneTextureSettings* target = settingsOfScene(newScene);
    if (source == nullptr || target == nullptr || source == target) return;
    target->probeSet_ = source->probeSet_;
    target->texturePairs_ = source->texturePairs_;
    // The runs go along with the pairs, so unloading a scene still finds its pairs through the new
    // manager.
    target->pairRanges_ = source->pairRanges_;
    target->realtimeGIData_ = source->realtimeGIData_;
    target->resolveTexturePairs();
    // The real-time ids cannot be resolved from references as the pairs are, so they are copied
    // from the source's block. The target writes them into its own block; the two managers do not
    // share one.
    ResolvedSceneTextures* from = source->resolvedTexturesBlock();
    if (from != nullptr) {
        target->setRealtimeTextureIds(from->realtimeTextureIds.data(), from->realtimeTextureIds.size());
    }
}

// The callbacks are static and look up their managers when called, so one subscription serves
// whichever manager is active. The unload callback goes on the list called sceneSetup;
// unregisterSceneCallbacks has to name the same lists.
void SceneTextureSettings::registerSceneCallbacks() {
    CallbackHub& hub = getCallbackHub();
    hub.asyncLoadSecond().add(&onSceneLoaded);
    hub.sceneSetup().add(&onSceneUnloaded);
    hub.sceneEvents().add(&copySettings);
}

void SceneTextureSettings::unregisterSceneCallbacks() {
    CallbackHub& hub = getCallbackHub();
    hub.asyncLoadSecond().remove(&onSceneLoaded);
    hub.sceneSetup().remove(&onSceneUnloaded);
    hub.sceneEvents().remove(&copySettings);
}

SceneTextureSettings* getSceneTextureSettings() {
    ReflectedObject* manager = getGlobalManager(kSceneTextureSettingsSlot);
    if (manager == nullptr || !manager->isDerivedFrom(*SceneTextureSettings::staticDescriptor())) return nullptr;
    return static_cast<SceneTextureSettings*>(manager);
}

SceneGISettings* getSceneTextureSubRecord() {
    SceneTextureSettings* settings = getSceneTextureSettings();
    return settings != nullptr ? &settings->giSettings() : nullptr;
}

// ---- Renderer indices ----

void shiftRendererTextureIndices(int32_t lowStart, int32_t lowDelta, int32_t highStart, int32_t highDelta) {
    if (lowDelta == 0 && highDelta == 0) return;
    if (gHooks.forEachRenderer != nullptr && gHooks.rendererTextureIndexWord != nullptr) {
        // The hook takes a plain function pointer, so the lambda cannot capture; the values travel
        // through the context pointer. They live on this stack frame and are valid only during the
        // call.
        struct Shift {
            uint32_t lowFrom;
            int32_t lowDelta;
            uint32_t highFrom;
            int32_t highDelta;
        } shift{static_cast<uint32_t>(lowStart), lowDelta, static_cast<uint32_t>(highStart), highDelta};
        gHooks.forEachRenderer(
            [](ReflectedObject* renderer, void* context) {
                if (renderer->isPersistent()) return;
                uint32_t* word = gHooks.rendererTextureIndexWord(renderer);
                if (word == nullptr) return;
                const Shift& s = *static_cast<const Shift*>(context);
                // For a low shift {5, -2} and a high shift {-1, 0}, the word 0x00030006 becomes
                // 0x00030004.
                const uint16_t low = shiftHalf(static_cast<uint16_t>(*word & 0xFFFFu), s.lowFrom, s.lowDelta);
                const uint16_t high = shiftHalf(static_cast<uint16_t>(*word >> 16), s.highFrom, s.highDelta);
                *word = static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16);
            },
            &shift);
    }
    // Told even when the renderer hooks are not filled, so that indices kept by the extension can
    // follow the same shift.
    if (RenderExtensionInterface* extension = getRenderExtensionInterface()) {
        extension->onRendererIndicesShifted(lowStart, lowDelta, highStart, highDelta);
    }
}

// Touches only renderers in the added scene's queue, so those already loaded keep their indices.
// It must run once per added scene, because a second call would move the indices again.
void shiftAddedRendererIndices(LoadIntegrationQueue* loadedObjects, int32_t lowDelta, int32_t highDelta) {
    if ((lowDelta == 0 && highDelta == 0) || loadedObjects == nullptr) return;
    forEachAddedRenderer(loadedObjects, [&](uint32_t& word) {
        const uint16_t low = shiftHalfBelowNone(static_cast<uint16_t>(word & 0xFFFFu), lowDelta);
        const uint16_t high = shiftHalfBelowNone(static_cast<uint16_t>(word >> 16), highDelta);
        word = static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16);
    });
    if (RenderExtensionInterface* extension = getRenderExtensionInterface()) {
        extension->onAddedRenderersShifted(loadedObjects, lowDelta, highDelta);
    }
}

}  // namespace engine
