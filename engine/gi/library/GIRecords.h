#pragma once
// The GI library's versioned records: a header the library interprets and
// the array blocks that follow it. In memory a record is the header bytes
// followed by one GIBlobArray descriptor per block, in block order.

#include <cstddef>
#include <cstdint>

namespace engine::gi {

// Every record file starts with this word.
constexpr uint32_t kGIRecordMagic = 0xAD105174u;
// The library's error code for failed allocations and bad records.
constexpr int32_t kGIErrorBadData = 16;

struct GIBlobArray {
    void* payload;  // null when the stored size is 0 or negative
    int32_t size;   // as stored
    uint16_t firstTag;
    uint16_t secondTag;
};

enum class GIRecordKind : int32_t { V12 = 0, V16 = 1, V37 = 2, V30 = 3 };

struct alignas(8) GIRecordV12 {
    static constexpr uint32_t kVersion = 12;
    static constexpr GIRecordKind kKind = GIRecordKind::V12;
    static constexpr int32_t kBlockCount = 2;
    uint8_t header[16];
    GIBlobArray blocks[kBlockCount];
};

struct alignas(8) GIRecordV16 {
    static constexpr uint32_t kVersion = 16;
    static constexpr GIRecordKind kKind = GIRecordKind::V16;
    static constexpr int32_t kBlockCount = 4;
    uint8_t header[16];
    GIBlobArray blocks[kBlockCount];
};

// Header bytes 0-15: the system hash; 32-bit words 4 and 5: the width and
// height of the system's output textures.
struct alignas(8) GIRecordV37 {
    static constexpr uint32_t kVersion = 37;
    static constexpr GIRecordKind kKind = GIRecordKind::V37;
    static constexpr int32_t kBlockCount = 3;
    uint8_t header[48];
    GIBlobArray blocks[kBlockCount];
};

// Header bytes 0-15: the id of the probe set.
struct alignas(16) GIRecordV30 {
    static constexpr uint32_t kVersion = 30;
    static constexpr GIRecordKind kKind = GIRecordKind::V30;
    static constexpr int32_t kBlockCount = 5;
    uint8_t header[128];
    GIBlobArray blocks[kBlockCount];
};

}  // namespace engine::gi
