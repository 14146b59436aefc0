#pragma once
// Lookups in a scene's GI description (the real-time GI data of the per-scene
// texture settings): the object records of a system, systems by hash, a
// system's data block (its real-time texture entry: atlas size and atlas key),
// split objects (a grid of systems, row by row) and the UV placement of an
// object or of one cell of a split object in an atlas.
//
// How the description's arrays serve here:
// - object records: the renderer placements {object key (instance id), atlas
//   scale u, scale v, offset u, offset v, ...};
// - system entries: {first object record, object record count, data offset
//   (index of its real-time texture entry), cell x, cell y, system hash, data
//   hash};
// - the data area: the real-time texture entries {atlas size, atlas key, ...};
// - split objects: the system links {first system index, columns, rows}, known
//   by the key of the first object record of their first system.
//
// Every search is linear in array order and gives the first match. Main thread.

#include <cstdint>

#include "app/settings/SceneTextureSettings.h"
#include "core/hash/Hash128.h"

namespace engine::gi {

using SceneGIDescription = RealtimeGISceneData;
using GIObjectRecord = RendererPlacement;
using GISystemEntry = RealtimeGISystem;
using GISystemDataBlock = RealtimeTextureEntry;

inline Hash128 toHash128(const Identifier16& id) {
    Hash128 hash;
    for (int32_t i = 0; i < 16; ++i) hash.bytes[i] = id.bytes[i];
    return hash;
}
inline Hash128 systemHashOf(const GISystemEntry& entry) { return toHash128(entry.sourceHash); }
inline Hash128 dataHashOf(const GISystemEntry& entry) { return toHash128(entry.systemHash); }
inline int32_t objectKeyOf(const GIObjectRecord& record) { return record.renderer.instanceId; }

struct GIScaleOffset {
    float scaleU = 1.0f;
    float scaleV = 1.0f;
    float offsetU = 0.0f;
    float offsetV = 0.0f;
};

// The part of a renderer's UV space it draws: origin (x, y) and size (w, h).
struct GIRendererUvRect {
    bool drawsSubRect = false;
    float x = 0.0f;
    float y = 0.0f;
    float w = 1.0f;
    float h = 1.0f;
};

// Null for an index below 0 or not below the system count (or a record index
// the description does not hold).
const GIObjectRecord* objectRecordOfSystem(const SceneGIDescription& description, int32_t systemIndex);
int32_t objectCountOfSystem(const SceneGIDescription& description, int32_t systemIndex);
// Columns and rows are optional.
bool findSplitObject(const SceneGIDescription& description, int32_t key, int32_t* outFirstSystem,
                     int32_t* outColumns, int32_t* outRows);
bool giAtlasCellScaleOffset(const SceneGIDescription& description, GIScaleOffset& out, int32_t key,
                            const Hash128& systemHash);
bool findSplitObjectBySystem(const SceneGIDescription& description, const Hash128& systemHash, int32_t* outColumns,
                             int32_t* outRows);
int32_t systemIndexByHash(const SceneGIDescription& description, const Hash128& systemHash);
const GISystemEntry* systemEntryByHash(const SceneGIDescription& description, const Hash128& systemHash);
// Null for a null entry or an offset outside the data area.
const GISystemDataBlock* systemDataOf(const SceneGIDescription& description, const GISystemEntry* entry);
const GISystemDataBlock* systemDataByHash(const SceneGIDescription& description, const Hash128& systemHash);
GIScaleOffset objectAtlasScaleOffset(const GIRendererUvRect* renderer, const GIObjectRecord& record);

// The data hash of every system entry, in entry order; the probe-set hashes.
void collectSystemDataHashes(const SceneGIDescription& description, DynamicArray<Hash128>& out);
void collectProbeSetHashes(const SceneGIDescription& description, DynamicArray<Hash128>& out);

}  // namespace engine::gi
