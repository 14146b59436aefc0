// BC7 and BC6H (unsigned) blocks, from the published format definitions.
//
// BC7 channels are interpolated as bytes; the float step of the definition
// (byte / 255, then back through decodedFloatToByte) gives the byte back for
// every value, so the bytes are written directly.

#include <bit>
#include <cstring>
#include <utility>

#include "gfx/textures/images/internal/BlockDecoders.h"
#include "math/HalfFloat.h"

namespace engine::blocks {

BlockBitReader::BlockBitReader(const uint8_t* block) {
    std::memcpy(&low_, block, sizeof(low_));
    std::memcpy(&high_, block + 8, sizeof(high_));
}

namespace {

// The subset of every pixel, two bits each.
uint32_t subsetMap(int subsets, uint32_t partition) {
    if (subsets == 1) return 0;
    if (subsets == 2) {
        const uint32_t mask = kPartitions2[partition];
        uint32_t map = 0;
        for (int i = 0; i < 16; ++i) map |= ((mask >> i) & 1u) << (2 * i);
        return map;
    }
    return kPartitions3.shapes[partition];
}

// Pixels whose index is one bit shorter: pixel 0 and the anchors of subsets 1 and 2.
uint32_t anchorMask(int subsets, uint32_t partition) {
    uint32_t mask = 1;
    if (subsets == 2) mask |= 1u << kAnchor2[partition];
    if (subsets == 3) mask |= (1u << kAnchor3Second[partition]) | (1u << kAnchor3Third[partition]);
    return mask;
}

uint32_t widen(uint32_t value, int precision) {
    if (precision == 0) return 255;
    value <<= 8 - precision;
    return (value | (value >> precision)) & 0xFF;
}

void fill(uint32_t* out, intptr_t pitch, uint32_t pixel) {
    for (int y = 0; y < 4; ++y, out += pitch) out[0] = out[1] = out[2] = out[3] = pixel;
}

uint32_t reverseBits(uint32_t value, int count) {
    uint32_t reversed = 0;
    for (int i = 0; i < count; ++i) reversed |= ((value >> i) & 1u) << (count - 1 - i);
    return reversed;
}

constexpr uint32_t interpolate(uint32_t e0, uint32_t e1, uint32_t weight) {
    return ((64 - weight) * e0 + weight * e1 + 32) >> 6;
}

}  // namespace

void decodeBc7Block(const uint8_t* block, uint32_t* out, intptr_t pitch) {
    if (block[0] == 0) {
        fill(out, pitch, 0);
        return;
    }
    const int modeNumber = std::countr_zero(static_cast<unsigned>(block[0]));
    const Bc7Mode& mode = kBc7Modes[modeNumber];
    BlockBitReader bits(block);
    bits.skipTo(modeNumber + 1);
    const uint32_t partition = bits.read(mode.partitionBits);
    const uint32_t rotation = bits.read(mode.rotationBits);
    const uint32_t indexSelection = bits.read(mode.indexSelectionBits);

    const int endpointCount = mode.subsets * 2;
    uint32_t endpoints[6][4];
    for (int c = 0; c < 3; ++c) {
        for (int e = 0; e < endpointCount; ++e) endpoints[e][c] = bits.read(mode.colorBits);
    }
    for (int e = 0; e < endpointCount; ++e) endpoints[e][3] = mode.alphaBits ? bits.read(mode.alphaBits) : 0;

    const int pBitCount = mode.endpointPBits ? endpointCount : mode.sharedPBits ? mode.subsets : 0;
    int colorPrecision = mode.colorBits;
    int alphaPrecision = mode.alphaBits;
    if (pBitCount > 0) {
        uint32_t pBits[6];
        for (int i = 0; i < pBitCount; ++i) pBits[i] = bits.read(1);
        for (int e = 0; e < endpointCount; ++e) {
            const uint32_t p = pBits[e * pBitCount / endpointCount];
            for (int c = 0; c < 3; ++c) endpoints[e][c] = endpoints[e][c] * 2 + p;
            if (mode.alphaBits) endpoints[e][3] = endpoints[e][3] * 2 + p;
        }
        ++colorPrecision;
        if (alphaPrecision) ++alphaPrecision;
    }
    for (int e = 0; e < endpointCount; ++e) {
        for (int c = 0; c < 3; ++c) endpoints[e][c] = widen(endpoints[e][c], colorPrecision);
        endpoints[e][3] = widen(endpoints[e][3], alphaPrecision);
    }

    const uint32_t subsets = subsetMap(mode.subsets, partition);
    const uint32_t anchors = anchorMask(mode.subsets, partition);
    uint8_t primary[16];
    uint8_t secondary[16];
    for (int i = 0; i < 16; ++i) primary[i] = static_cast<uint8_t>(bits.read(mode.indexBits - ((anchors >> i) & 1)));
    if (mode.secondaryIndexBits) {
        for (int i = 0; i < 16; ++i) secondary[i] = static_cast<uint8_t>(bits.read(mode.secondaryIndexBits - (i == 0)));
    }
    if (bits.overrun()) {
        fill(out, pitch, 0xFF000000u);
        return;
    }

    const uint8_t* colorWeights = weightsForBits(mode.indexBits);
    const uint8_t* alphaWeights = colorWeights;
    const uint8_t* colorIndex = primary;
    const uint8_t* alphaIndex = primary;
    if (mode.secondaryIndexBits) {
        alphaWeights = weightsForBits(mode.secondaryIndexBits);
        alphaIndex = secondary;
        if (indexSelection) {
            std::swap(colorWeights, alphaWeights);
            std::swap(colorIndex, alphaIndex);
        }
    }
    for (int i = 0; i < 16; ++i) {
        const uint32_t* e0 = endpoints[((subsets >> (2 * i)) & 3) * 2];
        const uint32_t* e1 = e0 + 4;
        const uint32_t wc = colorWeights[colorIndex[i]];
        const uint32_t wa = alphaWeights[alphaIndex[i]];
        uint32_t rgba[4] = {interpolate(e0[0], e1[0], wc), interpolate(e0[1], e1[1], wc),
                            interpolate(e0[2], e1[2], wc), interpolate(e0[3], e1[3], wa)};
        if (rotation != 0) std::swap(rgba[3], rgba[rotation - 1]);
        out[(i >> 2) * pitch + (i & 3)] = rgba[0] | (rgba[1] << 8) | (rgba[2] << 16) | (rgba[3] << 24);
    }
}

bool readBc6hHeader(const uint8_t* block, int firstBit, const Bc6hSegment* segments, int segmentCount,
                    uint32_t fields[kBc6hFieldCount]) {
    BlockBitReader bits(block);
    bits.skipTo(firstBit);
    for (int f = 0; f < kBc6hFieldCount; ++f) fields[f] = 0;
    for (int s = 0; s < segmentCount; ++s) {
        const Bc6hSegment& segment = segments[s];
        uint32_t value = bits.read(segment.count);
        if (segment.reversed) value = reverseBits(value, segment.count);
        if (segment.field == kBc6hNoField) {
            if (value != 0) return false;
            continue;
        }
        fields[segment.field] |= value << segment.first;
    }
    return !bits.overrun();
}

namespace {

// v of `bits` bits to 16 bits (unsigned).
uint32_t unquantize(uint32_t value, int bits) {
    if (bits >= 15 || value == 0) return value;
    if (value == (1u << bits) - 1u) return 65535;
    return ((value << 16) + 32768) >> bits;
}

int32_t signExtend(uint32_t value, int bits) {
    const uint32_t sign = 1u << (bits - 1);
    return static_cast<int32_t>((value ^ sign) - sign);
}

void fillHalves(uint16_t out[16][4], uint16_t red) {
    for (int i = 0; i < 16; ++i) {
        out[i][0] = out[i][1] = out[i][2] = red;
        out[i][3] = 0x3C00;  // 1.0
    }
}

}  // namespace

void decodeBc6hBlock(const uint8_t* block, uint16_t out[16][4]) {
    uint32_t modeField = block[0] & 3u;
    if (modeField >= 2) modeField = block[0] & 0x1Fu;
    const int modeIndex = kBc6hModeOfField[modeField];
    if (modeIndex < 0) {
        fillHalves(out, 0);
        return;
    }
    const Bc6hMode& mode = kBc6hModes[modeIndex];
    uint32_t fields[kBc6hFieldCount];
    if (!readBc6hHeader(block, mode.modeBits, mode.segments, mode.segmentCount, fields)) {
        fillHalves(out, 0);
        return;
    }

    // Endpoints w, x (region 0) and y, z (region 1), each red, green, blue.
    const int endpointCount = mode.twoRegions ? 4 : 2;
    uint32_t endpoints[4][3];
    for (int e = 0; e < endpointCount; ++e) {
        for (int c = 0; c < 3; ++c) endpoints[e][c] = fields[kBc6hRW + e * 3 + c];
    }
    const int bits = mode.endpointBits;
    if (mode.transformed) {
        const uint32_t mask = (1u << bits) - 1u;
        for (int e = 1; e < endpointCount; ++e) {
            for (int c = 0; c < 3; ++c) {
                const int32_t delta = signExtend(endpoints[e][c], mode.deltaBits[c]);
                endpoints[e][c] = static_cast<uint32_t>(static_cast<int32_t>(endpoints[0][c]) + delta) & mask;
            }
        }
    }
    for (int e = 0; e < endpointCount; ++e) {
        for (int c = 0; c < 3; ++c) endpoints[e][c] = unquantize(endpoints[e][c], bits);
    }

    const uint32_t shape = fields[kBc6hShape];
    const uint32_t subsets = mode.twoRegions ? kPartitions2[shape] : 0;
    const uint32_t anchors = mode.twoRegions ? 1u | (1u << kAnchor2[shape]) : 1u;
    const int indexBits = mode.twoRegions ? 3 : 4;
    const uint8_t* weights = weightsForBits(indexBits);
    BlockBitReader reader(block);
    reader.skipTo(mode.twoRegions ? 82 : 65);
    uint32_t indices[16];
    for (int i = 0; i < 16; ++i) indices[i] = reader.read(indexBits - static_cast<int>((anchors >> i) & 1u));
    if (reader.overrun()) {
        fillHalves(out, 0);
        return;
    }
    for (int i = 0; i < 16; ++i) {
        if (indices[i] >= (1u << indexBits)) {
            fillHalves(out, 0);
            return;
        }
    }
    for (int i = 0; i < 16; ++i) {
        const uint32_t* e0 = endpoints[((subsets >> i) & 1u) * 2];
        const uint32_t* e1 = e0 + 3;
        const uint32_t w = weights[indices[i]];
        for (int c = 0; c < 3; ++c) out[i][c] = static_cast<uint16_t>((interpolate(e0[c], e1[c], w) * 31) >> 6);
        out[i][3] = 0x3C00;
    }
}

}  // namespace engine::blocks
