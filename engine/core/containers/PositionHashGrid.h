#pragma once
// A spatial cache: a hash map from a quantised 3D position plus the dominant
// direction of a normal to a small record. Not locked: one thread at a time.
// The map's memory is under label 65.

#include <cstdint>

#include "core/memory/MemoryLabel.h"
#include "platform/HashMap.h"

namespace engine {

// Three floats laid out as the math library's vector; the core sits below the
// math library and cannot name its type.
struct PositionGridVector {
    float x, y, z;
};
static_assert(sizeof(PositionGridVector) == 12, "three packed floats");

struct PositionGridCell {
    int32_t x, y, z;
};
static_assert(sizeof(PositionGridCell) == 12, "the 12 hashed bytes of a cell");

struct PositionGridRecord {
    PositionGridVector first;
    PositionGridVector second;
    int32_t third;
    int32_t fourth;
};

// Cells are cellSize wide and cellSize * kPositionGridVerticalFactor high.
constexpr float kPositionGridVerticalFactor = 0.5f;

// floor of each coordinate over its cell extent. Coordinates outside the int32
// range saturate; a NaN coordinate lands in cell 0.
PositionGridCell quantizePosition(const PositionGridVector& position, float cellSize);
// MurmurHash64A of the cell with the grid seed, the low 32 bits xor the normal's
// direction index (0/1 for +x / not +x, 2/3 for y, 4/5 for z).
uint64_t positionGridKey(const PositionGridVector& position, const PositionGridVector& normal, float cellSize);

class PositionHashGrid {
public:
    PositionHashGrid();

    // False when nothing is stored for the key of (position, normal, cellSize).
    bool lookup(const PositionGridVector& position, const PositionGridVector& normal, PositionGridVector* first,
                PositionGridVector* second, int32_t* third, int32_t* fourth, float cellSize) const;
    // Inserts or overwrites the record. Returns true, except for the (practically
    // unreachable) keys the map reserves for itself, which are reported and refused.
    bool store(const PositionGridVector& position, const PositionGridVector& normal, const PositionGridVector& first,
               const PositionGridVector& second, int32_t third, int32_t fourth, float cellSize);

    size_t size() const { return map_.size(); }

private:
    struct LabelBackend {
        static void* allocate(size_t bytes, size_t alignment);
        static void free(void* block);
    };
    struct KeyHash {
        size_t operator()(uint64_t key) const { return static_cast<size_t>(key ^ (key >> 32)); }
    };
    using Map = platform::DenseHashMap<uint64_t, PositionGridRecord, KeyHash, std::equal_to<uint64_t>,
                                       platform::HashMapAllocator<std::pair<const uint64_t, PositionGridRecord>,
                                                                  LabelBackend>>;

    Map map_;
    uint64_t emptyKey_;
    uint64_t deletedKey_;
};

}  // namespace engine
