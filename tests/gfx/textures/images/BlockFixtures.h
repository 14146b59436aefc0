#pragma once
// Hand-built compressed blocks for the decoder tests: a writer of block fields
// (least significant bit first) and a BC7 block builder that places endpoint,
// p-bit and index fields in the order of the published format.

#include <array>
#include <cstdint>
#include <cstring>

#include "gfx/textures/images/internal/BlockTables.h"

namespace engine::test {

using Block = std::array<uint8_t, 16>;

class BlockWriter {
public:
    BlockWriter& put(uint32_t value, int count) {
        for (int i = 0; i < count; ++i, ++position_) {
            if ((value >> i) & 1u) bytes_[position_ >> 3] = static_cast<uint8_t>(bytes_[position_ >> 3] | (1u << (position_ & 7)));
        }
        return *this;
    }
    int position() const { return position_; }
    const Block& bytes() const { return bytes_; }

private:
    Block bytes_{};
    int position_ = 0;
};

struct Bc7Fields {
    int mode = 0;
    uint32_t partition = 0;
    uint32_t rotation = 0;
    uint32_t indexSelection = 0;
    uint32_t endpoints[6][4] = {};  // stored values: red, green, blue, alpha
    uint32_t pBits[6] = {};
    uint8_t primary[16] = {};
    uint8_t secondary[16] = {};
};

inline Block buildBc7(const Bc7Fields& f) {
    const blocks::Bc7Mode& mode = blocks::kBc7Modes[f.mode];
    BlockWriter w;
    w.put(1u << f.mode, f.mode + 1);
    w.put(f.partition, mode.partitionBits).put(f.rotation, mode.rotationBits).put(f.indexSelection, mode.indexSelectionBits);
    const int endpoints = mode.subsets * 2;
    for (int c = 0; c < 3; ++c) {
        for (int e = 0; e < endpoints; ++e) w.put(f.endpoints[e][c], mode.colorBits);
    }
    for (int e = 0; e < endpoints && mode.alphaBits; ++e) w.put(f.endpoints[e][3], mode.alphaBits);
    const int pBits = mode.endpointPBits ? endpoints : mode.sharedPBits ? mode.subsets : 0;
    for (int i = 0; i < pBits; ++i) w.put(f.pBits[i], 1);
    uint32_t anchors = 1;
    if (mode.subsets == 2) anchors |= 1u << blocks::kAnchor2[f.partition];
    if (mode.subsets == 3) {
        anchors |= (1u << blocks::kAnchor3Second[f.partition]) | (1u << blocks::kAnchor3Third[f.partition]);
    }
    for (int i = 0; i < 16; ++i) w.put(f.primary[i], mode.indexBits - ((anchors >> i) & 1));
    for (int i = 0; i < 16 && mode.secondaryIndexBits; ++i) w.put(f.secondary[i], mode.secondaryIndexBits - (i == 0));
    return w.bytes();
}

}  // namespace engine::test
