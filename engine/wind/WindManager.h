#pragma once
// The wind manager: the process's one record of the wind module. It holds the
// registered responder states, steps each one that a renderer drew in the
// previous frame towards the summed wind of the directional sources, keeps
// local copies of a state for instances that stand inside spherical sources,
// and writes the wind shader values into renderers' property tables.
//
// Per frame: windFrameHook runs once (after the fixed steps, before the update
// list); renderers then call getResponderState and fillWindProperties for each
// wind-driven instance. A query marks work for the next frame's update.
//
// Local copies belong to the manager; the caller holds a WindLocalSlot (the
// copy and its generation). A slot whose copy was released, reused or whose
// manager went away resolves to no copy, so a caller never reaches freed
// memory. Callers release the copy of an instance that goes away
// (releaseLocalState); a copy never released stays until the manager goes.
//
// Threads: main thread only, no lock; callers serialise queries with the frame hook.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "math/Bounds.h"
#include "math/Vector3.h"
#include "wind/WindResponder.h"
#include "wind/WindResponderState.h"

namespace engine {

class FixedBlockPool;
class PropertyTable;

// What one drawn instance keeps: its own oscillator phases and the manager
// time at which they last advanced. A cleared record is all zero.
struct WindInstanceRecord {
    float stamp = 0.0f;
    float phases[kWindPhaseCount] = {};
};

struct alignas(16) WindLocalCopy {
    AABB sampleBox;  // rewritten from the caller on every query
    WindResponderState state;
    uint8_t needsUpdate = 0;
    uint32_t generation = 0;
};

struct WindLocalSlot {
    WindLocalCopy* copy = nullptr;
    uint32_t generation = 0;
    bool empty() const { return copy == nullptr; }
};

// The 16 wind shader values: one float (wind present), then V0..V14.
constexpr int32_t kWindPropertyCount = 16;
constexpr int32_t kWindFullLayoutFloats = 1 + 4 * kWindOutputVectorCount;
constexpr int32_t kWindSimpleLayoutFloats = 1 + 4 * 3;
// The property names, in layout order.
extern const char* const kWindPropertyNames[kWindPropertyCount];

// The property ids and the hashes of both layouts with every value zero,
// resolved on first use (the property names exist from start-up's second phase).
struct WindPropertyLayout {
    bool resolved = false;
    PropertyNameId ids[kWindPropertyCount] = {};
    uint32_t zeroHash[2] = {};    // full, simple
    uint32_t layoutHash[2] = {};  // of the ids and offset words alone
};

class WindManager {
public:
    struct Registration {
        WindResponderState* state;
        bool needsUpdate;
    };

    WindManager();
    ~WindManager();
    WindManager(const WindManager&) = delete;
    WindManager& operator=(const WindManager&) = delete;

    // Once per state: one inactive advance at the manager's time (neutral
    // outputs, lastTime set), then appended. A second registration does nothing.
    void registerResponder(WindResponderState& state);
    // A state that is not registered is ignored.
    void unregisterResponder(WindResponderState& state);

    // Steps what the last frame's queries marked; the rest only follows the time.
    void update(float time);

    // The state an instance draws with, or null when it has no wind. The
    // record and the slot are the caller's, changed in place.
    const WindResponderState* getResponderState(WindInstanceRecord& record, WindLocalSlot& slot, const AABB& box,
                                                const WindResponderState& responder);
    const WindResponderState* getResponderState(WindInstanceRecord& record, WindLocalSlot& slot, const AABB& box,
                                                const WindResponder& responder) {
        return getResponderState(record, slot, box, responder.state());
    }
    // The choosing part of getResponderState.
    const WindResponderState* resolveLocalState(const AABB& box, WindLocalSlot& slot,
                                                const WindResponderState& responder);

    // Writes the chosen layout's values (the table is rebuilt to it first when
    // it holds another) and its hash. Null state: zeros, and a table that holds
    // the zero layout already is left untouched.
    void fillWindProperties(PropertyTable& table, bool simple, const WindResponderState* state,
                            const WindInstanceRecord& record);

    // An empty or stale slot is ignored; the slot is emptied.
    void releaseLocalState(WindLocalSlot& slot);

    float time() const { return time_; }
    // The summed directional wind, computed at most once per manager time.
    const Vector3& globalWind();
    const DynamicArray<Registration>& registrations() const { return registered_; }
    int32_t localCopyCount() const { return localCopies_.size(); }
    // The live copy of a slot, or null when it is empty or stale.
    WindLocalCopy* liveCopy(const WindLocalSlot& slot) const;
    // Null when the property names do not exist yet (reported once).
    const WindPropertyLayout* propertyLayout();

    // Frees the lists and the record (allocated by createWindManager).
    static void destroyRecord(WindManager* manager);

private:
    // What the spherical sources give, read once per manager time and again
    // after any source changed (windSourceChangeCount).
    struct SphericalSource {
        Vector3 position;
        float radius;
        float strength;
    };

    void refreshGlobalWind();
    void refreshSphericalSources();
    Vector3 localWind(const AABB& box);
    int32_t findRegistration(const WindResponderState& state);
    void insertLocalStateSorted(WindLocalCopy* copy);
    void eraseLocalState(WindLocalCopy* copy);
    WindLocalCopy* createLocalCopy(const WindResponderState& responder, const WindResponderState* fallback);

    DynamicArray<Registration> registered_;
    DynamicArray<WindLocalCopy*> localCopies_;  // ascending addresses, no duplicates
    Vector3 globalWind_{0.0f, 0.0f, 0.0f};
    float globalWindTime_;
    DynamicArray<SphericalSource> spherical_;
    float sphericalTime_;
    uint32_t sphericalChanges_ = 0;
    float time_ = 0.0f;
    int32_t lastFound_ = 0;
    WindPropertyLayout layout_;
    FixedBlockPool* pool_ = nullptr;

    friend void createWindManager();
    friend void destroyWindManager();
};

// The wind of every running source of one mode at the box: unit direction
// times strength, summed from the source enabled longest ago to the last.
// The manager's queries sum the spherical sources through its own copy of
// their positions (the same arithmetic), taken once per manager time: a
// source's transform that moves between two queries of one frame is seen
// from the next frame on, as the directional sum is.
Vector3 sumWindSources(const AABB& box, int32_t mode);

// Module initialiser and shut-down: the pool, the record and the frame hook.
void createWindManager();
void destroyWindManager();
// Null before creation and after destruction.
WindManager* getWindManager();
// Steps the manager to the time keeper's time (nothing without a keeper).
void windFrameHook();

// Empties the table (keeping storage) and adds the layout at zero values.
void buildWindPropertyLayout(PropertyTable& table, bool simple);
// The simple layout into destination from a source table in the full layout.
void convertWindPropertiesToSimple(PropertyTable& destination, const PropertyTable& source);

}  // namespace engine
