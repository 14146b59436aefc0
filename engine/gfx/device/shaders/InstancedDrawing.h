#pragma once
// Instanced drawing: when a pass's programs declare instancing arrays, objects
// that share a mesh and material draw with one call, their per-object values
// (object-to-world matrices, their inverses, a detail-level fade and the
// properties the programs list) travelling as arrays in a per-draw property
// table. InstancedPropertyLayout is what the programs expect per instance and
// how many instances one draw takes; it builds, fills and splits the tables.
//
// Threads: the thread that owns the current device; a layout is read-only once built.

#include <cmath>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "math/Matrix4x4.h"
#include "math/Vector4.h"

namespace engine {

class GpuProgram;
class GpuProgramParameters;
class GraphicsDevice;
class PropertyTable;

constexpr int32_t kProgramStageSlots = 6;

// Kinds of a layout's property list: 1 scalar, 2 vector, 3 matrix for
// instanced properties; 0 for names the programs read without instancing.
enum InstancedPropertyKind : int32_t {
    kInstancedUnused = 0,
    kInstancedScalar = 1,
    kInstancedVector = 2,
    kInstancedMatrix = 3,
};

// The names of the instance arrays and of the per-draw instance base.
PropertyNameId instanceObjectToWorldId();
PropertyNameId instanceWorldToObjectId();
PropertyNameId instanceFadeId();
PropertyNameId instanceBaseId();

// Fades: at or below 0 passed as -f; above, one of 16 steps from 0 to 1.
inline float quantizeInstanceFade(float fade) {
    if (!(fade > 0.0f)) return fade <= 0.0f ? -fade : 0.0f;
    const float step = std::floor(fade * 16.0f);
    return (step < 15.0f ? step : 15.0f) * (1.0f / 15.0f);
}
// What the instance base vector's first component holds above the draw's first slot.
constexpr float kInstanceBaseOffset = 0.5f;
extern const Vector4 kInstanceDefaultVector;

// One object of an instanced run, as the renderer layer hands it over.
struct InstanceSource {
    const Matrix4x4* objectToWorld = nullptr;
    float fade = 0.0f;
    const PropertyTable* block = nullptr;  // the renderer's property block; may be null
    intptr_t passValue = 0;                // objects of one run share it
    uint32_t meshValue = 0;                // objects of one draw share it and the submesh
    int32_t submesh = 0;
};

struct InstanceRun {
    int32_t firstItem;
    int32_t itemCount;
    int32_t firstSlot;
};
struct InstanceDraw {
    int32_t firstItem;
    int32_t itemCount;
    uint32_t flags;  // 1 the draw starts a run, 2 it starts a new mesh or submesh
};
constexpr uint32_t kInstanceDrawStartsRun = 1;
constexpr uint32_t kInstanceDrawStartsMesh = 2;

class InstancedPropertyLayout {
public:
    struct Entry {
        PropertyNameId id;
        int32_t kind;
    };

    // From the programs of the six stages (null where absent).
    void build(const GpuProgramParameters* const stagePrograms[kProgramStageSlots]);
    // The same from the programs a pass bound (null where absent, or without parameters).
    void buildFromPrograms(const GpuProgram* const programs[kProgramStageSlots]);
    void clear();

    // False for a table holding a texture, a buffer handle or an array, or an
    // entry whose listed kind differs (kind 0 never matches); unlisted names are ignored.
    bool matchesTable(const PropertyTable& table) const;
    // One array of `count` values per instanced property, then the fade, the
    // object-to-world and the world-to-object arrays when needed; label kMemShaderRuntime.
    PropertyTable* createInstanceTable(int32_t count) const;
    // Slots firstSlot .. firstSlot + count - 1 from the sources.
    void fillInstanceValues(PropertyTable& table, int32_t firstSlot, const InstanceSource* items, int32_t count) const;
    // Runs end before a change of pass value or block size and at the maximum;
    // draws within a run before a change of mesh value or submesh.
    void splitIntoRuns(DynamicArray<InstanceRun>& runs, DynamicArray<InstanceDraw>& draws, const InstanceSource* items,
                       int32_t count) const;
    // Draws the arrays' instances (the object-to-world array's count) in draws
    // of at most the maximum, each with its own table: the given arrays' values
    // of its range padded with the context value or the default, the matrices
    // and their inverses. The draw record carries the instance count.
    void drawFromArrays(GraphicsDevice& device, const PropertyTable& arrays, const DrawStreamBindings& streams,
                        const DrawRange& range, const uint32_t* channelMask) const;

    int32_t maximumInstances = 0;
    bool needsObjectToWorld = false;
    bool needsWorldToObject = false;
    bool needsFade = false;
    const PropertyTable* contextTable = nullptr;
    DynamicArray<Entry> properties = DynamicArray<Entry>(kMemSmallArray);
    int32_t instancedEntryCount = 0;
    int32_t bytesPerInstance = 0;

private:
    // The instance arrays' ids as build found them.
    PropertyNameId objectToWorldId_ = kNoPropertyId;
    PropertyNameId worldToObjectId_ = kNoPropertyId;
    PropertyNameId fadeId_ = kNoPropertyId;

    const Entry* find(PropertyNameId id) const;
    void fillFromBlocks(uint8_t* out, int32_t tableKind, PropertyNameId id, uint32_t bytes, const InstanceSource* items,
                        int32_t count) const;
};

// Fills an instanced draw request's table: room for count matrices besides the
// extra properties (null for none), their copy, then the object-to-world array
// of the count matrices (column-major, 16 floats each). Nothing is set for a
// count of 0 or below.
void buildInstanceMatrixTable(PropertyTable& table, const float* matrices, int32_t count,
                              const PropertyTable* extraProperties);

}  // namespace engine
