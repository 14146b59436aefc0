#include "core/containers/PositionHashGrid.h"

#include <cmath>
#include <cstring>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/hash/MurmurHash.h"

namespace engine {

namespace {

// The reserved keys come from positions that saturate every cell coordinate, far
// beyond any scene; the two differ in sign and so in the direction index too.
constexpr PositionGridVector kEmptySentinel = {1e38f, 1e38f, 1e38f};
constexpr PositionGridVector kDeletedSentinel = {-1e38f, -1e38f, -1e38f};
constexpr float kSentinelCellSize = 1.0f;

int32_t cellCoordinate(float value, float extent) {
    const double cell = std::floor(static_cast<double>(value) / static_cast<double>(extent));
    if (std::isnan(cell)) return 0;
    if (cell >= 2147483647.0) return INT32_MAX;
    if (cell <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(cell);
}

uint32_t directionIndex(const PositionGridVector& n) {
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ax >= ay && ax >= az) return n.x > 0 ? 0 : 1;
    if (ay >= az) return n.y > 0 ? 2 : 3;
    return n.z > 0 ? 4 : 5;
}

}  // namespace

PositionGridCell quantizePosition(const PositionGridVector& position, float cellSize) {
    return {cellCoordinate(position.x, cellSize), cellCoordinate(position.y, cellSize * kPositionGridVerticalFactor),
            cellCoordinate(position.z, cellSize)};
}

uint64_t positionGridKey(const PositionGridVector& position, const PositionGridVector& normal, float cellSize) {
    const PositionGridCell cell = quantizePosition(position, cellSize);
    uint8_t bytes[12];
    std::memcpy(bytes, &cell, sizeof(bytes));
    const uint64_t h = murmurHash64A(bytes, sizeof(bytes), kMurmurSeedPositionGrid);
    return h ^ directionIndex(normal);
}

void* PositionHashGrid::LabelBackend::allocate(size_t bytes, size_t alignment) {
    return memAllocate(bytes, alignment, kMemHashMap, 0, ENGINE_MEM_SITE);
}

void PositionHashGrid::LabelBackend::free(void* block) { memFree(block, kMemHashMap); }

PositionHashGrid::PositionHashGrid()
    : emptyKey_(positionGridKey(kEmptySentinel, kEmptySentinel, kSentinelCellSize)),
      deletedKey_(positionGridKey(kDeletedSentinel, kDeletedSentinel, kSentinelCellSize)) {
    map_.set_empty_key(emptyKey_);
    map_.set_deleted_key(deletedKey_);
}

bool PositionHashGrid::lookup(const PositionGridVector& position, const PositionGridVector& normal,
                              PositionGridVector* first, PositionGridVector* second, int32_t* third,
                              int32_t* fourth, float cellSize) const {
    const uint64_t key = positionGridKey(position, normal, cellSize);
    if (key == emptyKey_ || key == deletedKey_) return false;
    const auto found = map_.find(key);
    if (found == map_.end()) return false;
    const PositionGridRecord& record = found->second;
    if (first) *first = record.first;
    if (second) *second = record.second;
    if (third) *third = record.third;
    if (fourth) *fourth = record.fourth;
    return true;
}

bool PositionHashGrid::store(const PositionGridVector& position, const PositionGridVector& normal,
                             const PositionGridVector& first, const PositionGridVector& second, int32_t third,
                             int32_t fourth, float cellSize) {
    const uint64_t key = positionGridKey(position, normal, cellSize);
    if (key == emptyKey_ || key == deletedKey_) {
        reportError("PositionHashGrid: the position falls on a key the grid reserves; not stored", 0, __FILE__,
                    __LINE__, kReportError, 0);
        return false;
    }
    map_[key] = PositionGridRecord{first, second, third, fourth};
    return true;
}

}  // namespace engine
