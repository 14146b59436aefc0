/*
 * Answers read-only queries over one scene's GI description, whose arrays refer to each other by
 * index. A system hash is resolved to a position in the system array, and the entry there leads on
 * to its first object record or to its real-time texture entry. Those stored indices are range
 * checked before use, so a bad one gives null instead of a read outside an array. Split objects
 * can be reached from either side, by object key or by system hash. Returned pointers point into
 * the description's own arrays, so they must not be kept across a change to them.
 */
#include "gi/manager/GISceneDescription.h"

namespace engine::gi {
namespace {

bool validSystem(const SceneGIDescription& description, int32_t index) {
    return index >= 0 && index < description.systems.size();
}

// The split object's key: the first object record of its first system.
bool splitKeyIs(const SceneGIDescription& description, const RealtimeGISystemLink& split, int32_t key) {
    // A split whose first system is out of range or has no object record matches no key at all,
    // not even 0.
    const GIObjectRecord* record = objectRecordOfSystem(description, split.systemIndex);
    return record != nullptr && objectKeyOf(*record) == key;
}

}  // namespace

const GIObjectRecord* objectRecordOfSystem(const SceneGIDescription& description, int32_t systemIndex) {
    if (!validSystem(description, systemIndex)) return nullptr;
    const int32_t first = description.systems[systemIndex].firstPlacement;
    if (first < 0 || first >= description.rendererPlacements.size()) return nullptr;
    return &description.rendererPlacements[first];
}

// Zero stands both for an index outside the system array and for a system without records, so it
// does not prove that the system exists.
int32_t objectCountOfSystem(const SceneGIDescription& description, int32_t systemIndex) {
    return validSystem(description, systemIndex) ? description.systems[systemIndex].placementCount : 0;
}

bool findSplitObject(const SceneGIDescription& description, int32_t key, int32_t* outFirstSystem,
                     int32_t* outColumns, int32_t* outRows) {
    for (const RealtimeGISystemLink& split : description.systemLinks) {
        if (!splitKeyIs(description, split, key)) continue;
        // The outputs are written only on a match; when the answer is false the caller's variables
        // keep their old values.
        if (outFirstSystem) *outFirstSystem = split.systemIndex;
        if (outColumns) *outColumns = split.value0;
        if (outRows) *outRows = split.value1;
        return true;
    }
    return false;
}

bool giAtlasCellScaleOffset(const SceneGIDescription& description, GIScaleOffset& out, int32_t key,
                            const Hash128& systemHash) {
    for (const RealtimeGISystemLink& split : description.systemLinks) {
        const int32_t columns = split.value0;
        const int32_t rows = split.value1;
        // The product is taken in 64 bits because two large 32-bit counts could overflow.
        const int64_t cells = static_cast<int64_t>(columns) * rows;
        // Testing the product alone is not enough: -2 columns by -3 rows gives 6 cells. With
        // columns positive as well, rows must be positive too, so the divisions below are sound.
        if (cells <= 0 || columns <= 0 || !splitKeyIs(description, split, key)) continue;
        for (int64_t j = 0; j < cells; ++j) {
            const int64_t system = static_cast<int64_t>(split.systemIndex) + j;
            // The cells are consecutive systems, so once one lies past the end all later ones do
            // too. The search then leaves this split and tries the next one with the same key.
            if (system < 0 || system >= description.systems.size()) break;
            if (systemHashOf(description.systems[static_cast<int32_t>(system)]) != systemHash) continue;
            const float cellU = 1.0f / static_cast<float>(columns);
            const float cellV = 1.0f / static_cast<float>(rows);
            out.scaleU = cellU;
            out.scaleV = cellV;
            // Cell j sits at column j % columns and row j / columns. With 4 columns and 2 rows,
            // cell 5 is column 1 of row 1: scale (0.25, 0.5), offset (0.25, 0.5).
            out.offsetU = static_cast<float>(j % columns) * cellU;
            out.offsetV = static_cast<float>(j / columns) * cellV;
            return true;
        }
    }
    return false;
}

bool findSplitObjectBySystem(const SceneGIDescription& description, const Hash128& systemHash, int32_t* outColumns,
                             int32_t* outRows) {
    for (const RealtimeGISystemLink& split : description.systemLinks) {
        if (!validSystem(description, split.systemIndex)) continue;
        // Only the first system of each split is compared, so the hash of any other cell in the
        // grid finds nothing here.
        if (systemHashOf(description.systems[split.systemIndex]) != systemHash) continue;
        if (outColumns) *outColumns = split.value0;
        if (outRows) *outRows = split.value1;
        return true;
    }
    return false;
}

int32_t systemIndexByHash(const SceneGIDescription& description, const Hash128& systemHash) {
    for (int32_t i = 0; i < description.systems.size(); ++i) {
        if (systemHashOf(description.systems[i]) == systemHash) return i;
    }
    return -1;
}

const GISystemEntry* systemEntryByHash(const SceneGIDescription& description, const Hash128& systemHash) {
    const int32_t index = systemIndexByHash(description, systemHash);
    // Index 0 is a valid entry; only the -1 of a failed search becomes null, which systemDataOf
    // accepts and passes on as null.
    return index >= 0 ? &description.systems[index] : nullptr;
}

const GISystemDataBlock* systemDataOf(const SceneGIDescription& description, const GISystemEntry* entry) {
    if (entry == nullptr) return nullptr;
    const int32_t offset = entry->realtimeEntryIndex;
    if (offset < 0 || offset >= description.realtimeTextureEntries.size()) return nullptr;
    return &description.realtimeTextureEntries[offset];
}

const GISystemDataBlock* systemDataByHash(const SceneGIDescription& description, const Hash128& systemHash) {
    return systemDataOf(description, systemEntryByHash(description, systemHash));
}

GIScaleOffset objectAtlasScaleOffset(const GIRendererUvRect* renderer, const GIObjectRecord& record) {
    const Vector4& stored = record.atlasScaleOffset;
    GIScaleOffset result{stored.x, stored.y, stored.z, stored.w};
    if (renderer == nullptr || !renderer->drawsSubRect) return result;
    // Rescales the stored transform so that the drawn rectangle, not the whole unit square, fills
    // the object's atlas area. With stored scale 0.5 and offset 0.25, and a rectangle with x 0.5
    // and w 0.5, scaleU is 1 and offsetU is -0.25: u 0.5 lands on 0.25 and u 1 on 0.75.
    result.scaleU = stored.x / renderer->w;
    result.scaleV = stored.y / renderer->h;
    result.offsetU = stored.z - (renderer->x / renderer->w) * stored.x;
    result.offsetV = stored.w - (renderer->y / renderer->h) * stored.y;
    return result;
}

void collectSystemDataHashes(const SceneGIDescription& description, DynamicArray<Hash128>& out) {
    out.clear();
    // Duplicates are kept, so out[i] belongs to systems[i]. This hash comes from a different field
    // than the one systemIndexByHash compares, so it is no key for that lookup.
    for (const GISystemEntry& entry : description.systems) out.push_back(dataHashOf(entry));
}

void collectProbeSetHashes(const SceneGIDescription& description, DynamicArray<Hash128>& out) {
    out.clear();
    for (const Identifier16& id : description.dataHashes) out.push_back(toHash128(id));
}

}  // namespace engine::gi
