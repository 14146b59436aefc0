/*
 * Keeps one update manager of the GI library in step with the active scene. A scene load reads the
 * missing data, reconciles the live systems and probe sets with what the scene wants, and
 * publishes the output textures to the renderers. The frame update then feeds inputs, environment,
 * lights and lighting parameters to the library, steps it, and uploads the output textures it
 * flagged. Replacing the update manager removes its content first and refills the new one from
 * dataRegistry, so the registry must outlive it. The module functions at the end create the single
 * manager, hook it into the frame and take it down in reverse.
 */
#include "gi/manager/GIManager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/frame/FrameHookTable.h"
#include "app/settings/BuildConfiguration.h"
#include "app/settings/SettingsAccess.h"
#include "core/hash/Hash128.h"
#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/services/HighResolutionClock.h"
#include "core/services/ModuleTable.h"
#include "core/text/Format.h"
#include "gfx/textures/FlatTexture.h"
#include "gi/library/GILibrary.h"
#include "gi/manager/GIScriptServices.h"
#include "gi/workers/GICommands.h"
#include "lighting/probes/BakedProbeSet.h"
#include "loading/SceneEntry.h"
#include "loading/SceneList.h"
#include "platform/Thread.h"

namespace engine::gi {
namespace {

// Position passed to the module registrar at the end of the file.
constexpr int32_t kGIModuleOrder = 210;
constexpr int32_t kDefaultGIWorkPercentage = 25;
// The parameter record's values before the first send and without settings,
// its scale and the constant written at every send.
constexpr float kSceneParamDefault = 1.0f;
constexpr float kSceneParamConstant = 1.0f;
constexpr const char* kGIDataFolderName = "GIData";

GIManager* gManager = nullptr;
GIPlatformInterface* gPlatform = nullptr;

class GIEnginePlatform final : public GIPlatformInterface {};

// Points into the scene's settings object, so it is borrowed and must be fetched again after a
// scene change. Null when there are no settings.
SceneGIDescription* sceneDescription() {
    SceneTextureSettings* settings = getSceneTextureSettings();
    return settings ? &settings->embeddedRecord() : nullptr;
}

// Missing settings count as disabled, which makes update() return at once.
bool realtimeGIEnabled() {
    SceneTextureSettings* settings = getSceneTextureSettings();
    return settings && settings->giSettings().realtimeGIEnabled;
}

void giFrameUpdate() {
    if (gManager) gManager->update();
}

}  // namespace

// With 25 percent, 8 processors give 2 threads. With 2 processors the share is 0.5, which
// truncates to 0 and is raised to 1, so there is always a worker. update() compares this result
// with workerThreadCount and rebuilds the update manager when they differ.
int32_t workerThreadCountForGI(int32_t processorCount) {
    SceneTextureSettings* settings = getSceneTextureSettings();
    const int32_t percentage = settings ? settings->giWorkPercentage() : kDefaultGIWorkPercentage;
    const float share = std::clamp(static_cast<float>(percentage) / 100.0f, 0.0f, 1.0f);
    const int32_t count = static_cast<int32_t>(share * static_cast<float>(processorCount));
    return std::max(1, std::min(count, processorCount));
}

// "Assets/Levels/Cave.scene" becomes "Assets/Levels/GIData/Cave", and "Cave.scene" becomes
// "GIData/Cave". The extension is looked for in the file name alone, so a dot in a folder name is
// kept. A null path is treated as an empty one.
StdString giSceneDataFolder(const char* scenePath) {
    std::string_view path(scenePath ? scenePath : "");
    const size_t slash = path.rfind('/');
    std::string_view folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = file.rfind('.');
    if (dot != std::string_view::npos) file = file.substr(0, dot);
    StdString out;
    if (!folder.empty()) {
        out.append(folder.data(), folder.size());
        out.push_back('/');
    }
    out.append(kGIDataFolderName);
    out.push_back('/');
    out.append(file.data(), file.size());
    return out;
}

GIManager::GIManager(int32_t processors) : processorCount(std::max(1, processors)) {
    sceneParams.secondValue = kSceneParamDefault;
    sceneParams.firstValue = kSceneParamDefault;
    sceneParams.fourthValue = kSceneParamDefault;
    sceneParams.constant = kSceneParamConstant;
    sceneParams.scale = kSceneParamDefault;
    // The second half of the id is the face size, so it has to follow environmentFaceSize.
    environmentId[1] = environmentFaceSize;
}

GIManager::~GIManager() {
    // The probe set was given the address of probeResults, a member that dies with this object, so
    // it is detached before anything else is torn down.
    if (BakedProbeSet* probes = getSceneProbeSet()) probes->setRealtimeCoefficients(nullptr);
    // The content goes while the update manager still exists; destroying the manager first would
    // leave the removals without a library to act on.
    unloadAll();
    if (updateManager) {
        updateManager->destroy();
        updateManager = nullptr;
    }
    memFree(environmentTexels, kMemProbeSets);
    environmentTexels = nullptr;
    ::operator delete(falloffTable_);
    falloffTable_ = nullptr;
    for (auto& [atlas, set] : outputSetsByAtlas) freeOutputTextureSet(set);
    outputSetsByAtlas.clear();
}

// --- notification slot ---------------------------------------------------

void GIManager::loadSceneDataByIndex(int32_t sceneIndex) {
    SceneList* scenes = getSceneList();
    if (!scenes || sceneIndex < 0 || sceneIndex >= scenes->scenes().size()) return;
    SceneEntry* scene = scenes->scenes()[sceneIndex];
    if (!scene) return;
    StdString path = scene->path();
    // A scene with a build index takes the path recorded in the build configuration when that one
    // is not empty; otherwise its own path stays.
    if (scene->buildIndex() >= 0) {
        if (BuildConfiguration* build = getBuildConfigurationManager()) {
            StdString built = build->scenePathAt(scene->buildIndex());
            if (!built.empty()) path = built;
        }
    }
    GINotificationInterface& slot = *this;
    slot.loadSceneData(giSceneDataFolder(path.c_str()).c_str());
}

void GIManager::loadSceneData(const char* folderPath) {
    const char* folder = folderPath ? folderPath : "";
    // Waits for the queued library work before the data behind the live systems is replaced.
    if (updateManager) updateManager->flush();

    GIKeySet wantedSystems(kMemScratch);
    GIKeySet wantedProbeSets(kMemScratch);
    // An empty folder, or a scene without a description, leaves both wanted sets empty, so the
    // steps below remove what the previous scene had loaded.
    if (folder[0] != '\0') {
        if (SceneGIDescription* description = sceneDescription()) {
            for (const GISystemEntry& entry : description->systems) wantedSystems.append(dataHashOf(entry));
            for (const Identifier16& id : description->dataHashes) wantedProbeSets.append(toHash128(id));
        }
    }
    BakedProbeSet* probes = getSceneProbeSet();
    if (probes) probes->rebuildSubsetLookup();

    // Cleared once per load, so a key that failed in an earlier load is reported again, while the
    // repeated syncs below do not report it twice.
    reportedKeys_.clear();
    loadMissingSystemData(folder, wantedSystems);
    loadMissingProbeSetData(folder, wantedProbeSets);

    const int32_t probeCount = probes ? probes->getProbeCount() : 0;
    // A different set of probe data forces new storage even when the probe count is equal. This
    // has to come before the probe sets are synchronised, because the library's probe sets write
    // into that storage.
    if (probeCount != probeResults.size() ||
        dataRegistry.probeSetSet.contentHash() != wantedProbeSets.contentHash()) {
        resizeProbeResults(probeCount);
    }

    if (!updateManager) recreateUpdateManager();
    // The first sync runs against the wanted sets, before the registry drops anything, so live
    // systems that are no longer wanted can leave the library before their data is released.
    syncSystems(wantedSystems, true);
    syncProbeSets(wantedProbeSets, true, probes);

    dataRegistry.mergePending();
    dataRegistry.dropSystemsNotIn(wantedSystems);
    dataRegistry.dropProbeSetsNotIn(wantedProbeSets);

    if (!updateManager) recreateUpdateManager();
    // The second sync uses the registry's own sets, as they stand after merging and dropping, so
    // the library ends up matching the data actually held.
    syncSystems(dataRegistry.systemSet, true);
    syncProbeSets(dataRegistry.probeSetSet, true, probes);

    // The address of the array member is passed, not of its elements, so it stays valid when
    // resizeProbeResults assigns new storage.
    if (probes) probes->setRealtimeCoefficients(&probeResults);
    if (realtimeGIEnabled()) {
        refreshAllInputs();
        resetEnvironmentHash();
    }
    publishRendererOutputs();
}

// --- frame update ----------------------------------------------------------

void GIManager::update() {
    if (!realtimeGIEnabled() || !updateManager) return;
    // The worker pool has a fixed size, so a changed CPU share means a new update manager. That
    // can fail and leave the pointer null, hence the second check below.
    if (workerThreadCountForGI(processorCount) != workerThreadCount) recreateUpdateManager();
    if (!updateManager) return;
    // While the library is still working the frame is skipped, and the pending inputs wait for a
    // later one. A blocking update goes on regardless.
    if (updateManager->isBusy() && !blockingUpdate) return;

    // Inputs are rendered first and handed over last, after environment, lights and parameters, so
    // the step that follows sees this frame's values of them all.
    refreshPendingInputs();
    updateEnvironment();
    updateLights();
    updateSceneLightingParams(false);
    uploadPendingInputs();

    stepLibrary();

    bool outputsChanged = false;
    for (auto& [atlas, set] : outputSetsByAtlas) {
        for (int32_t slot = 0; slot < GIOutputTextureSet::kSlotCount; ++slot) {
            if (!set->refreshFlags[slot]) continue;
            // The flag is cleared before the texture is looked up, so a flag on a destroyed
            // texture is dropped instead of being retried each frame.
            set->refreshFlags[slot] = 0;
            if (FlatTexture* texture = liveGITexture(set->textureIds[slot])) {
                texture->apply(false, false);
                outputsChanged = true;
            }
        }
    }
    bool probesChanged = false;
    for (auto& [id, probeSet] : probeSetsById) {
        // No early exit here: each probe set is asked for its results even after one has reported
        // new ones.
        if (probeSet->takeNewResults()) probesChanged = true;
    }
    if (outputsChanged) ++outputUpdateCount;

    // Runs after the upload loop, which walks the same map.
    destroyUnusedOutputSets();

    if (outputsChanged || probesChanged) {
        if (BackgroundPolicyInterface* policy = getBackgroundPolicyInterface()) policy->onGIResultsChanged();
    }
    if (probesChanged) getCallbackHub().lightProbesChanged().invokeAllWithoutArgs();
}

void GIManager::stepLibrary() {
    if (!blockingUpdate) {
        updateManager->step();
        return;
    }
    // Blocking mode asks each system for a full update, then steps until none reports pending work
    // or a limit is reached. The commands carry the system's id, not its pointer.
    GIUpdateThread& thread = updateManager->updateThread();
    for (auto& [id, system] : systemsById) {
        GISystemCallCommand full(id, &GISystem::requestFullUpdate, nullptr);
        postToUpdateThread(thread, full);
    }
    const double start = getRealTimeSeconds();
    for (int64_t steps = 1;; ++steps) {
        updateManager->step();
        bool pending = false;
        for (auto& [id, system] : systemsById) {
            int32_t work = 0;
            GISystemCallCommand query(id, &GISystem::pendingWorkCount, &work);
            postToUpdateThread(thread, query);
            // The query writes into the local variable work from the update thread, so the flush
            // must finish before work is read or goes out of scope.
            thread.flush();
            if (work > 0) {
                pending = true;
                break;
            }
        }
        if (!pending) return;
        const double elapsed = getRealTimeSeconds() - start;
        // Checked after a step, so at least one step is made. By default it gives up at 100000
        // steps or 10 seconds, whichever comes first, with an error.
        if (steps >= blockingLimits.maxSteps || elapsed >= blockingLimits.maxSeconds) {
            StdString text = formatString(
                "GI: the blocking update stopped after %lld steps and %.1f s with systems still working",
                static_cast<long long>(steps), elapsed);
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
            return;
        }
    }
}

void GIManager::destroyUnusedOutputSets() {
    // The keys are gathered first because erasing from the map inside the range loop would
    // invalidate its iterator.
    DynamicArray<Hash128> unused(kMemScratch);
    for (auto& [atlas, set] : outputSetsByAtlas) {
        if (set->isUnused()) unused.push_back(atlas);
    }
    for (const Hash128& atlas : unused) {
        auto found = outputSetsByAtlas.find(atlas);
        destroyOutputTextureSet(*found->second);
        freeOutputTextureSet(found->second);
        outputSetsByAtlas.erase(found);
    }
}

void GIManager::recreateUpdateManager() {
    // Removed without notifying the registry, whose sets are what the new manager is filled from
    // at the end.
    removeAllContent(false);
    if (updateManager) {
        updateManager->flush();
        updateManager->destroy();
        updateManager = nullptr;
    }
    // The new library knows no lights. Emptying the live set makes the next updateLights treat the
    // scene's lights as additions and send them again.
    resetLiveLights();

    workerThreadCount = workerThreadCountForGI(processorCount);
    GIUpdateManagerDesc desc;
    desc.pool = createGIWorkerPool(workerThreadCount);
    updateManager = desc.pool ? GIUpdateManager::create(desc) : nullptr;
    if (!updateManager) {
        destroyGIWorkerPool(desc.pool);
        reportError("GI: the library's update manager could not be made", 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    // Forced, since the stored values may equal the scene's although this new library has never
    // received them. It needs updateManager to be set already, or nothing is sent.
    updateSceneLightingParams(true);
    updateManager->invalidate(-1);
    syncSystems(dataRegistry.systemSet, true);
    syncProbeSets(dataRegistry.probeSetSet, true, getSceneProbeSet());
}

bool GIManager::outputTexturesPending(const GISystemObject& system) const {
    const GIOutputTextureSet* set = system.outputTextures;
    if (!set) return false;
    for (int32_t slot = 0; slot < GIOutputTextureSet::kSlotCount; ++slot) {
        // A flag whose texture is gone does not count, as there is nothing left to upload.
        if (set->refreshFlags[slot] && liveGITexture(set->textureIds[slot])) return true;
    }
    return false;
}

// A system without a readiness object counts as ready, and so does a scene with no systems.
bool GIManager::areSystemsReady() {
    for (auto& [id, system] : systemsById) {
        if (GIReadiness* readiness = system->readinessObject()) {
            if (!giLibraryIsReady(readiness)) return false;
        }
        if (outputTexturesPending(*system)) return false;
    }
    return true;
}

// The library knows systems by their system hash, so the data hash is translated through
// liveSystems first.
bool GIManager::isSystemInUse(const Hash128& dataHash) {
    const GIPairRecord* record = liveSystems.find(dataHash);
    if (record == liveSystems.end()) return false;
    return updateManager && updateManager->isSystemInUse(record->second);
}

void GIManager::resizeProbeResults(int32_t count) {
    if (updateManager) updateManager->flush();
    // The library's probe sets write straight into this array: the ones that
    // would be left writing into the old storage leave the library, and the
    // next synchronisation adds them again at the new storage.
    if (!liveProbeSets.empty()) {
        // An empty wanted set makes the sync remove each live probe set; nothing is added, so no
        // probe grouping is needed.
        GIKeySet none(kMemScratch);
        syncProbeSets(none, false, nullptr);
    }
    probeResults = DynamicArray<GIProbeResult>(kMemSmallArray);
    probeResults.resize(std::max(0, count));
}

void GIManager::updateSceneLightingParams(bool force) {
    SceneGISettings* settings = getSceneTextureSubRecord();
    const float first = settings ? settings->giFactor0 : kSceneParamDefault;
    const float second = settings ? settings->giFactor1 : kSceneParamDefault;
    const float fourth = settings ? settings->giFactor3 : kSceneParamDefault;
    // The early return also needs mode to be 2, the value written below, so equal factors alone do
    // not suppress a send.
    if (!force && sceneParams.mode == 2 && sceneParams.secondValue == second && sceneParams.firstValue == first &&
        sceneParams.fourthValue == fourth) {
        return;
    }
    sceneParams.mode = 2;
    sceneParams.constant = kSceneParamConstant;
    sceneParams.changed = 0;
    sceneParams.secondValue = second;
    sceneParams.firstValue = first;
    sceneParams.fourthValue = fourth;
    // The record is updated even without a manager; recreateUpdateManager sends it later with
    // force.
    if (!updateManager) return;
    updateManager->setSceneLightingParams(&sceneParams);
    updateManager->invalidate(-1);
}

// --- module ------------------------------------------------------------------

bool hasGIManager() { return gManager != nullptr; }
GIManager* getGIManager() { return gManager; }

void initGIModule() {
    // A second start is ignored, so the manager and its hooks exist once.
    if (gManager) return;
    void* platformMemory = memAllocate(sizeof(GIEnginePlatform), alignof(GIEnginePlatform), kMemProbeSets, 0,
                                       __FILE__, __LINE__);
    gPlatform = new (platformMemory) GIEnginePlatform();
    // The platform goes in before the manager is built, so it is in place for the manager's first
    // library calls.
    giLibraryInstallPlatform(gPlatform);
    void* managerMemory = memAllocate(sizeof(GIManager), alignof(GIManager), kMemProbeSets, 0, __FILE__, __LINE__);
    gManager = new (managerMemory) GIManager(static_cast<int32_t>(platform::processorCount()));
    setGINotificationInterface(gManager);
    getCallbackHub().destroyingSceneObjects().add(&shutdownGIModule);
    getFrameHookTable().setSlot(FrameHookTable::kSlotGlobalIllumination, &giFrameUpdate);
    installGIManagerScriptServices();
}

void shutdownGIModule() {
    if (!gManager) return;
    removeGIManagerScriptServices();
    getCallbackHub().destroyingSceneObjects().remove(&shutdownGIModule);
    // The frame slot and the notification slot are cleared only while they still hold this
    // module's entries, so a replacement set by other code survives.
    if (getFrameHookTable().getSlot(FrameHookTable::kSlotGlobalIllumination) == &giFrameUpdate) {
        getFrameHookTable().setSlot(FrameHookTable::kSlotGlobalIllumination, nullptr);
    }
    if (getGINotificationInterface() == gManager) setGINotificationInterface(nullptr);
    // Built by placement new in memAllocate memory, so it needs an explicit destructor call and
    // memFree with the same label. gManager stays set until the destructor has returned.
    gManager->~GIManager();
    memFree(gManager, kMemProbeSets);
    gManager = nullptr;
    // Taken out after the manager is gone, because the manager's destructor still calls the
    // library.
    giLibraryInstallPlatform(nullptr);
    gPlatform->~GIPlatformInterface();
    memFree(gPlatform, kMemProbeSets);
    gPlatform = nullptr;
}

namespace {
// Adapts the start function to the registrar's signature; the argument is not used.
void initGIModuleHook(uint32_t) { initGIModule(); }
}  // namespace
const ModuleRegistrar gGIModule(&initGIModuleHook, nullptr, kGIModuleOrder, 0);

// A call to it makes the linker keep this object file, and with it the registrar above, when the
// engine is linked as a static library.
void linkGIModule() {}

}  // namespace engine::gi
