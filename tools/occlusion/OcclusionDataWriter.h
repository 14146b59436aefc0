#pragma once
// Writes visibility data blobs as the occlusion service reads them: the
// 128-byte header, then the static table, the gate index table and the cells
// (each left out, offset 0, when empty). The header fields a test wants wrong
// can be given directly; `swapped` writes every word in the other byte order.
//
// Any thread; the result is the caller's.

#include <cstdint>
#include <vector>

namespace engine {

struct OcclusionDataDescription {
    // Per static position, its index in the scenes' renderer table.
    std::vector<int32_t> staticTable;
    // Per gate, its index in the combined renderer and gate table.
    std::vector<int32_t> gateTable;
    int32_t cellCount = 0;
    uint32_t word0 = (0xD600u << 16) | 18u;
    bool swapped = false;
    // Written in place of the real values when set (>= 0).
    int64_t declaredSize = -1;
    int64_t gateTableOffset = -1;
    int64_t gateCount = -1;
    int64_t staticCount = -1;
};

std::vector<uint8_t> writeOcclusionData(const OcclusionDataDescription& description);

}  // namespace engine
