#pragma once
// A layer mask as the lighting classes store it: a bit-mask record (version
// 2) whose one 32-bit member carries the layer-mask meta flags. The streamed
// form is the word.

#include <cstdint>

namespace engine {

constexpr uint32_t kStoredLayerMaskMeta = 0x400001;

struct StoredLayerMask {
    static constexpr const char* kTypeName = "BitMask32";
    uint32_t bits = 0;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.setVersion(2);
        kind.field("bits", bits, kStoredLayerMaskMeta);
    }
};

}  // namespace engine
