#pragma once
// Where an object's bulk data lies when it is kept outside the object file:
// a byte range of a resource file. Stored as offset and size (u32 each) and the
// path (a u32 length, the characters, alignment to 4).

#include <cstdint>

#include "core/memory/LabelAllocator.h"

namespace engine {

struct StreamedDataInfo {
    static constexpr const char* kTypeName = "StreamingInfo";
    uint32_t offset = 0;
    uint32_t size = 0;
    StdString path;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("offset", offset);
        kind.field("size", size);
        kind.field("path", path);
        kind.align();
    }
};

}  // namespace engine
