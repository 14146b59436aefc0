// The GI manager's content synchronisation: the data store follows the
// scene's wanted keys, and the library's systems and probe sets follow the
// store.

#include <cstring>

#include "app/settings/SettingsAccess.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gi/library/GILibrary.h"
#include "gi/manager/GIManager.h"
#include "gi/outputs/GIOutputs.h"
#include "gi/workers/GICommands.h"
#include "lighting/probes/BakedProbeSet.h"

namespace engine::gi {
namespace {

// Reads the header as consecutive 4-byte words, so index 4 starts at byte 16, just past the
// 16-byte system hash. Copying avoids any need for the header to be aligned.
int32_t recordWord(const GIRecordV37& record, int32_t index) {
    int32_t word = 0;
    std::memcpy(&word, record.header + index * 4, 4);
    return word;
}

Identifier16 toIdentifier16(const Hash128& hash) {
    Identifier16 id;
    std::memcpy(id.bytes, hash.bytes, 16);
    return id;
}

}  // namespace

// A missing caps object or a size of zero or less gives the fallback, so callers get a usable
// limit before the device is known.
int32_t deviceMaxTextureSize() {
    GpuCaps* caps = getGpuCaps();
    return caps && caps->maxTextureSize > 0 ? caps->maxTextureSize : kGIFallbackMaxTextureSize;
}

// The key alone decides, not the text: after one report, a different problem with the same key
// stays silent. This keeps content that fails on every sync from flooding the log.
void GIManager::reportKeyOnce(const StdString& text, const Hash128& key) {
    if (reportedKeys_.find(key) != reportedKeys_.end()) return;
    reportedKeys_.append(key);
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
}

void GIManager::reportKeyOnce(const char* what, const Hash128& key) {
    reportKeyOnce(formatString("GI: %s %s", what, hash128ToHexString(key).c_str()), key);
}

// An unknown hash gives a default Hash128. The map also holds probe sets, entered by
// addProbeSetObject under their own ids.
Hash128 GIManager::lookupDataHash(const Hash128& systemHash) const {
    auto found = dataHashBySystem.find(systemHash);
    return found != dataHashBySystem.end() ? found->second : Hash128();
}

// Normalizes the caller's set in place, then loads only keys the registry does not have.
void GIManager::loadMissingSystemData(const char* folder, GIKeySet& wanted) {
    wanted.normalize();
    for (const Hash128& key : wanted) {
        if (dataRegistry.findSystemData(key)) continue;
        bool ok = dataRegistry.registerSystemRecordV16(folder, key);
        // The call stands left of "&& ok" so that it runs even after an earlier failure. If the
        // first file fails, the other three are still tried and one report covers them.
        ok = dataRegistry.registerSystemSizedPayload(folder, key) && ok;
        ok = dataRegistry.registerSystemCore(folder, key) && ok;
        ok = dataRegistry.registerSystemRecordV12(folder, key) && ok;
        if (!ok) reportKeyOnce("the data files of system", key);
    }
}

// Failures are not reported here; applyProbeSetChanges reports a key whose data is absent when it
// comes to add it.
void GIManager::loadMissingProbeSetData(const char* folder, GIKeySet& wanted) {
    wanted.normalize();
    for (const Hash128& key : wanted) {
        if (!dataRegistry.findProbeSetData(key)) dataRegistry.registerProbeSet(folder, key);
    }
}

// Diffs the live pairs against the wanted keys and does nothing when they agree. Both sides must
// be sorted. A system that failed to be added never enters liveSystems, so the next sync tries it
// again.
void GIManager::syncSystems(GIKeySet& wanted, bool notifyRegistry) {
    ChangeList changes;
    if (diffSortedKeySets(liveSystems, wanted, &changes.additions, &changes.removals) == 0) return;
    applySystemChanges(changes);
    if (!notifyRegistry) return;
    for (const GIPairRecord& removed : changes.removals) {
        // Work already posted for the removed system has to finish before its data leaves the
        // registry.
        if (updateManager) updateManager->flush();
        dataRegistry.unregisterSystem(removed.key);
    }
}

// Works as syncSystems does, but additions also need groups to place their probes; with null
// groups only removals take effect.
void GIManager::syncProbeSets(GIKeySet& wanted, bool notifyRegistry, const BakedProbeSet* groups) {
    ChangeList changes;
    if (diffSortedKeySets(liveProbeSets, wanted, &changes.additions, &changes.removals) == 0) return;
    applyProbeSetChanges(changes, groups);
    if (!notifyRegistry) return;
    for (const GIPairRecord& removed : changes.removals) {
        if (updateManager) updateManager->flush();
        dataRegistry.unregisterProbeSet(removed.key);
    }
}

// Diffing against an empty set turns everything live into a removal. There are no additions, so
// the probe sets need no groups.
void GIManager::removeAllContent(bool notifyRegistry) {
    GIKeySet none(kMemScratch);
    syncSystems(none, notifyRegistry);
    syncProbeSets(none, notifyRegistry, nullptr);
}

// The order matters: dead data is purged while the manager still knows which systems are in use,
// then the live content goes, and the output textures go last.
void GIManager::unloadAll() {
    dataRegistry.purgeDeadSystems(
        [](void* context, const Hash128& hash) { return static_cast<GIManager*>(context)->isSystemInUse(hash); },
        this);
    removeAllContent(true);
    // Steps the library after the removals and before the textures that its outputs were given as
    // destinations are destroyed.
    if (updateManager) updateManager->step();
    destroyOutputTextures();
    resetLiveLights();
}

// Removals run before additions because the maps are keyed by system hash. If data A is replaced
// by data B for the same system S, erasing S after adding B would drop the new entry.
void GIManager::applySystemChanges(const ChangeList& changes) {
    for (const GIPairRecord& removal : changes.removals) {
        auto found = systemsById.find(removal.second);
        if (found != systemsById.end() && updateManager) {
            // The handle must be read while the system still exists, before removeSystem and the
            // erase below.
            const uint32_t handle = found->second->currentHandle();
            auto* handles = static_cast<uint32_t*>(giLibraryAllocate(4, 4, __FILE__, __LINE__, "GI handle list"));
            if (handles) {
                handles[0] = handle;
                updateManager->releaseHandles(handles, 1);
                giLibraryFree(handles, __FILE__, __LINE__, "GI handle list");
            } else {
                // Running out of memory only skips the handle release; the system is still
                // removed.
                giLibraryReportError(1, "out of memory: 4 bytes for 1 handle");
            }
        }
        if (updateManager) updateManager->removeSystem(removal.second, 0);
        dataHashBySystem.erase(removal.second);
        systemsById.erase(removal.second);
        liveSystems.remove(removal.key);
    }
    int32_t added = 0;
    for (const Hash128& dataHash : changes.additions) {
        if (addSystem(dataHash)) ++added;
    }
    // Invalidates once for the whole batch, even when every addition failed.
    if (updateManager && (added > 0 || !changes.removals.empty() || !changes.additions.empty())) {
        updateManager->invalidate(-1);
    }
}

// Turns loaded data into a live, activated system with two outputs. The manager's own tables are
// written only at the end, so a failure on the way leaves them as they were.
bool GIManager::addSystem(const Hash128& dataHash) {
    if (!updateManager) return false;
    GISystemData* data = dataRegistry.findSystemData(dataHash);
    if (!data || !data->recordV37 || !data->recordV16) {
        reportKeyOnce("no loaded data for system", dataHash);
        return false;
    }
    // Two hashes are in play: dataHash names the loaded files, while systemHash, the first 16
    // header bytes, names the system inside the library.
    Hash128 systemHash;
    std::memcpy(systemHash.bytes, data->recordV37->header, 16);
    const int32_t outputWidth = recordWord(*data->recordV37, 4);
    const int32_t outputHeight = recordWord(*data->recordV37, 5);

    // The atlas the outputs land in: its size comes from the scene's data and
    // sizes a texture and the library's writes, so it must fit the device and
    // hold the system's outputs at its cell.
    const SceneGIDescription* description = nullptr;
    if (SceneTextureSettings* settings = getSceneTextureSettings()) description = &settings->embeddedRecord();
    const GISystemEntry* entry = description ? systemEntryByHash(*description, systemHash) : nullptr;
    const GISystemDataBlock* block = description ? systemDataOf(*description, entry) : nullptr;
    int32_t rowPitch = 0;
    // Without a scene block the atlas checks are skipped and the row pitch stays 0.
    if (block) {
        maxTextureSize = deviceMaxTextureSize();
        const int32_t size = block->value;
        const int64_t bytes = static_cast<int64_t>(size) * size * 4;
        // The byte limit applies even where the device allows the size: 16384 needs 1073741824
        // bytes and passes, 32768 needs 4294967296 and is refused.
        if (size <= 0 || size > maxTextureSize || bytes > INT32_MAX) {
            reportKeyOnce(formatString("GI: the atlas size %d of system %s is not usable (largest texture %d)", size,
                                       hash128ToHexString(dataHash).c_str(), maxTextureSize),
                          dataHash);
            return false;
        }
        // Touching the edge is allowed: in an atlas of 1024, a cell at 768 takes a width of 256
        // but not 257. The sums are made in 64 bits so that large values cannot wrap and pass.
        if (outputWidth < 0 || outputHeight < 0 || entry->extra0 < 0 || entry->extra1 < 0 ||
            static_cast<int64_t>(entry->extra0) + outputWidth > size ||
            static_cast<int64_t>(entry->extra1) + outputHeight > size) {
            reportKeyOnce(formatString("GI: the %d x %d outputs of system %s at cell (%d, %d) do not fit its atlas of %d",
                                       outputWidth, outputHeight, hash128ToHexString(dataHash).c_str(),
                                       entry->extra0, entry->extra1, size),
                          dataHash);
            return false;
        }
        // Bytes from one atlas row to the next, not the width of the system's own outputs: 1024
        // pixels of 4 bytes give 4096.
        rowPitch = size * bytesPerPixel(kTexFormatRGBA32);
    }

    auto* system = static_cast<GISystemObject*>(updateManager->createSystem(data->recordV16, data->sizedPayload, 1));
    if (!system) {
        reportKeyOnce("the library refused system", dataHash);
        return false;
    }
    // From here on the library holds the system, so each failure path must take it out again by
    // its system hash.
    if (!updateManager->activateSystem(system)) {
        updateManager->removeSystem(systemHash, 0);
        reportKeyOnce("the library could not activate system", dataHash);
        return false;
    }
    GIOutputHolder* holders[2] = {nullptr, nullptr};
    for (int32_t index = 0; index < 2; ++index) {
        uint8_t* destination = acquireOutputTextures(systemHash, system, index);
        GIOutputDescriptor* descriptor = createGIOutputDescriptor(3, rowPitch, destination, outputWidth, outputHeight,
                                                                  getActiveColorSpace(), 5, index);
        holders[index] = createGIOutputHolder(descriptor);
        // A holder takes over its descriptor. When none was made, the descriptor is still ours to
        // release.
        if (!holders[index] && descriptor) descriptor->release();
    }
    // Both holders are required; one alone makes no output set. On success they are not released
    // here, since the output set uses them.
    GISystemOutputSet* output =
        holders[0] && holders[1] ? updateManager->createSystemOutput(data->recordV37, holders[0], holders[1], 6)
                                 : nullptr;
    if (!output) {
        for (GIOutputHolder* holder : holders) {
            if (holder) holder->release();
        }
        updateManager->removeSystem(systemHash, 0);
        reportKeyOnce("the library made no outputs for system", dataHash);
        return false;
    }
    giLibraryAttachOutput(*updateManager, system, output);
    // Posted once the output is attached. The command can live on the stack because the queue runs
    // a copy of it.
    GISystemEnvironmentCommand environment(systemHash, environmentId[0], environmentId[1]);
    postToUpdateThread(updateManager->updateThread(), environment);

    liveSystems.append(GIPairRecord{dataHash, systemHash});
    systemsById[systemHash] = system;
    dataHashBySystem[systemHash] = dataHash;
    return true;
}

// Follows the same order as for systems, removals first, so that an id taken over by new data is
// not erased after it was added.
void GIManager::applyProbeSetChanges(const ChangeList& changes, const BakedProbeSet* groups) {
    for (const GIPairRecord& removal : changes.removals) {
        if (updateManager) updateManager->removeProbeSet(removal.second, 0);
        dataHashBySystem.erase(removal.second);
        probeSetsById.erase(removal.second);
        liveProbeSets.remove(removal.key);
    }
    for (const Hash128& key : changes.additions) {
        GIProbeSetData* data = dataRegistry.findProbeSetData(key);
        if (!data || !data->recordV30 || !data->hashList) {
            reportKeyOnce("no loaded data for probe set", key);
            // One bad probe set does not stop the rest; it stays out of liveProbeSets and comes
            // back as an addition in the next sync.
            continue;
        }
        if (addProbeSetObject(key, *data, groups)) {
            Hash128 id;
            std::memcpy(id.bytes, data->recordV30->header, 16);
            liveProbeSets.append(GIPairRecord{key, id});
        }
    }
    if (updateManager && (!changes.removals.empty() || !changes.additions.empty())) updateManager->invalidate(-1);
}

// Creates and activates one probe set whose results are written straight into the manager's
// probeResults. That array must therefore not move or shrink while the set is live.
bool GIManager::addProbeSetObject(const Hash128& key, GIProbeSetData& data, const BakedProbeSet* groups) {
    if (!groups || !updateManager) return false;
    const int32_t first = groups->findSubsetFirstProbe(toIdentifier16(key));
    // A key that the groups do not contain is skipped without a report.
    if (first < 0) return false;
    const int32_t count = data.hashList->entries.size();
    // The library writes 27 floats for each probe from the group's first on.
    if (static_cast<int64_t>(first) + count > probeResults.size()) {
        reportKeyOnce(formatString("GI: probe set %s has %d probes from probe %d, past the scene's %d",
                                   hash128ToHexString(key).c_str(), count, first, probeResults.size()),
                      key);
        return false;
    }
    // An empty set may start exactly at the end of the array, where taking an element would be out
    // of range, so it gets null.
    float* results = count > 0 ? probeResults[first].coefficients : nullptr;
    GIProbeSet* probeSet =
        updateManager->createProbeSet(data.recordV30, 0, data.hashList->entries.data(), count, 9, results);
    if (!probeSet) {
        reportKeyOnce("the library refused probe set", key);
        return false;
    }
    if (!updateManager->activateProbeSet(probeSet)) {
        probeSet->destroy();
        reportKeyOnce("the library could not activate probe set", key);
        return false;
    }
    // The library knows the set by the id in its record header, not by the data key. The
    // environment command and both maps use that id, and removals look it up again.
    Hash128 id;
    std::memcpy(id.bytes, data.recordV30->header, 16);
    GIBindEnvironmentCommand bind(id, environmentId[0], environmentId[1]);
    postToUpdateThread(updateManager->updateThread(), bind);
    probeSetsById[id] = probeSet;
    dataHashBySystem[id] = key;
    return true;
}

}  // namespace engine::gi
