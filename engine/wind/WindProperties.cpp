// The wind shader values: the property layouts, the manager's fill of one
// instance's values and the conversion of a full table to the simple layout.

#include <cstring>

#include "core/log/Report.h"
#include "gfx/device/properties/PropertyTable.h"
#include "wind/WindManager.h"

namespace engine {

// Index 0 is the one float and index 1 + n is output vector n. The id arrays, the layout and the
// float offsets all depend on this order.
const char* const kWindPropertyNames[kWindPropertyCount] = {
    "_WindEnabled",  "_WindVector0",  "_WindVector1",  "_WindVector2",  "_WindVector3",  "_WindVector4",
    "_WindVector5",  "_WindVector6",  "_WindVector7",  "_WindVector8",  "_WindVector9",  "_WindVector10",
    "_WindVector11", "_WindVector12", "_WindVector13", "_WindVector14",
};

namespace {

// The output vectors of the simple layout, after the float.
constexpr int32_t kSimpleVectors[] = {0, 1, 6};
// Must equal the length of kSimpleVectors, because the entry count that holdsLayout compares is
// derived from it.
constexpr int32_t kSimpleVectorCount = 3;
// Where the ten instance phases go in the full layout: vector, component.
constexpr int32_t kPhaseSlots[kWindPhaseCount][2] = {{1, 0}, {2, 0}, {2, 2}, {8, 0}, {9, 0},
                                                     {10, 2}, {11, 0}, {12, 0}, {13, 2}, {14, 0}};

int32_t layoutFloats(bool simple) { return simple ? kWindSimpleLayoutFloats : kWindFullLayoutFloats; }
int32_t layoutEntries(bool simple) { return simple ? 1 + kSimpleVectorCount : kWindPropertyCount; }

// False (reported once) while the property names do not exist.
bool resolveIds(PropertyNameId ids[kWindPropertyCount]) {
    if (!isPropertyNameRegistryCreated()) {
        reportOnce("The wind shader values were asked for before the property names exist; none are written",
                   kReportError, 0);
        return false;
    }
    for (int32_t i = 0; i < kWindPropertyCount; ++i) ids[i] = propertyIdOf(kWindPropertyNames[i]);
    return true;
}

// The float goes in first, then the vectors in ascending order, so slot k starts at float 1 + 4k
// of the value data. The simple layout is packed: output vector 6 sits in slot 2, at float 9
// instead of 25.
void buildLayout(PropertyTable& table, bool simple, const PropertyNameId ids[kWindPropertyCount]) {
    table.clear(true);
    table.reserve(layoutEntries(simple));
    table.setFloat(ids[0], 0.0f, 0);
    const Vector4 zero(0.0f, 0.0f, 0.0f, 0.0f);
    if (simple) {
        for (int32_t vector : kSimpleVectors) table.setVector(ids[1 + vector], zero, 0);
    } else {
        for (int32_t vector = 0; vector < kWindOutputVectorCount; ++vector) table.setVector(ids[1 + vector], zero, 0);
    }
}

// The table holds the layout the fill writes: its sizes (so the writes stay
// inside it) and the layout hash of the ids and offset words it was built with.
bool holdsLayout(const PropertyTable& table, bool simple, const WindPropertyLayout& layout) {
    // valueData is counted in bytes, hence the factor of four. The single float entry has to come
    // first, since the fill writes to fixed float offsets and looks nothing up by id.
    return table.entryCount() == layoutEntries(simple) && table.valueData.size() == layoutFloats(simple) * 4 &&
           table.layoutHash == layout.layoutHash[simple ? 1 : 0] && table.kindEnd(kPropertyFloat) == 1 &&
           table.nameIds[0] == layout.ids[0];
}

float* valuesOf(PropertyTable& table) { return reinterpret_cast<float*>(table.valueData.data()); }

void writeVector(float* at, const Vector4& v) {
    at[0] = v.x;
    at[1] = v.y;
    at[2] = v.z;
    at[3] = v.w;
}

}  // namespace

// Resolves the ids and hashes both zero-filled layouts on the first call that succeeds, then
// returns the cached member. While the names do not exist it returns null, and a later call tries
// again because resolved is set last.
const WindPropertyLayout* WindManager::propertyLayout() {
    if (layout_.resolved) return &layout_;
    if (!resolveIds(layout_.ids)) return nullptr;
    PropertyTable scratch(kMemRenderModules);
    for (int32_t simple = 0; simple < 2; ++simple) {
        buildLayout(scratch, simple != 0, layout_.ids);
        scratch.computeHash();
        layout_.zeroHash[simple] = scratch.valueHash;
        layout_.layoutHash[simple] = scratch.layoutHash;
    }
    scratch.clear(false);
    layout_.resolved = true;
    return &layout_;
}

// Leaves the table as it was when the ids cannot be resolved. Without a manager the ids are looked
// up for this call alone; the hashes of the local layout stay unfilled, and only its ids are read.
void buildWindPropertyLayout(PropertyTable& table, bool simple) {
    WindPropertyLayout local;
    const WindPropertyLayout* layout = nullptr;
    if (WindManager* manager = getWindManager()) {
        layout = manager->propertyLayout();
    } else if (resolveIds(local.ids)) {
        layout = &local;
    }
    if (layout == nullptr) return;
    buildLayout(table, simple, layout->ids);
}

void WindManager::fillWindProperties(PropertyTable& table, bool simple, const WindResponderState* state,
                                     const WindInstanceRecord& record) {
    const WindPropertyLayout* layout = propertyLayout();
    if (layout == nullptr) return;
    if (!holdsLayout(table, simple, *layout)) {
        buildLayout(table, simple, layout->ids);
        // Built now: the hash of its zeros is recomputed below, whatever the state.
        table.valueHash = ~layout->zeroHash[simple ? 1 : 0];
    }
    // Taken after the possible rebuild, which can move the storage this points to.
    float* values = valuesOf(table);
    if (state == nullptr) {
        // A table that already holds zeros is left alone and not marked changed again. A rebuilt
        // one carries the complement of the zero hash, which cannot match, so it goes on to be
        // zeroed and hashed.
        if (table.valueHash == layout->zeroHash[simple ? 1 : 0]) return;
        std::memset(values, 0, sizeof(float) * static_cast<size_t>(layoutFloats(simple)));
    } else {
        const Vector4* outputs = state->outputs().v;
        values[0] = 1.0f;
        if (simple) {
            writeVector(values + 1, outputs[0]);
            writeVector(values + 5, outputs[1]);
            // Float 5 is the x of output vector 1, a phase; the simple layout carries no instance
            // phases, so it is held at 0.
            values[5] = 0.0f;
            writeVector(values + 9, outputs[6]);
        } else {
            // The block brings the state's own phases with it, so it must be copied before the
            // instance's phases overwrite them. Phase 2 has slot {2, 2} and lands at float 1 + 4 *
            // 2 + 2 = 11.
            std::memcpy(values + 1, outputs, sizeof(WindOutputBlock));
            for (int32_t k = 0; k < kWindPhaseCount; ++k) {
                values[1 + 4 * kPhaseSlots[k][0] + kPhaseSlots[k][1]] = record.phases[k];
            }
        }
    }
    table.markChanged();
    table.computeHash();
}

void convertWindPropertiesToSimple(PropertyTable& destination, const PropertyTable& source) {
    buildWindPropertyLayout(destination, true);
    if (destination.entryCount() == 0) return;
    if (source.valueData.size() < kWindFullLayoutFloats * 4) {
        reportOnce("A wind property table without the full layout cannot be converted; the simple values stay zero",
                   kReportError, 0);
        destination.computeHash();
        return;
    }
    const float* from = reinterpret_cast<const float*>(source.valueData.data());
    float* to = valuesOf(destination);
    to[0] = from[0];
    std::memcpy(to + 1, from + 1, 16);
    std::memcpy(to + 5, from + 1 + 4 * 1, 16);
    // Drops the phase copied into x, as the fill does for the simple layout.
    to[5] = 0.0f;
    std::memcpy(to + 9, from + 1 + 4 * 6, 16);
    destination.markChanged();
    destination.computeHash();
}

}  // namespace engine
