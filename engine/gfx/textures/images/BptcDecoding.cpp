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

// Both halves are copied, so the block needs no alignment. On a little-endian machine, bit 0 of
// the first byte becomes bit 0 of low_.
BlockBitReader::BlockBitReader(const uint8_t* block) {
    std::memcpy(&low_, block, sizeof(low_));
    std::memcpy(&high_, block + 8, sizeof(high_));
}

namespace {

// The two-subset shapes as two bits per pixel, like the three-subset ones.
constexpr Partitions3 buildSpreadPartitions2() {
    Partitions3 table{};
    for (int p = 0; p < 64; ++p) {
        // Bit i of the mask moves to bit 2i: pixels 2 and 3 (0x000C) become 0x50. One lookup in
        // decodeBc7Mode then serves two and three subsets alike.
        for (int i = 0; i < 16; ++i) table.shapes[p] |= ((kPartitions2[p] >> i) & 1u) << (2 * i);
    }
    return table;
}
constexpr Partitions3 kSpreadPartitions2 = buildSpreadPartitions2();

// The subset of every pixel, two bits each.
uint32_t subsetMap(int subsets, uint32_t partition) {
    if (subsets == 1) return 0;
    return subsets == 2 ? kSpreadPartitions2.shapes[partition] : kPartitions3.shapes[partition];
}

// Moves the value to the top of a byte and fills the freed low bits with its own top bits. With 5
// bits, 17 becomes 136, and 136 >> 5 adds 4, giving 140. Precision 0 yields 255, and 8 leaves the
// value as it is.
uint32_t widen(uint32_t value, int precision) {
    if (precision == 0) return 255;
    value <<= 8 - precision;
    return (value | (value >> precision)) & 0xFF;
}

void fill(uint32_t* out, intptr_t pitch, uint32_t pixel) {
    for (int y = 0; y < 4; ++y, out += pitch) out[0] = out[1] = out[2] = out[3] = pixel;
}

// Bit 0 goes to bit count - 1 and so on, so 0011 taken as four bits becomes 1100.
uint32_t reverseBits(uint32_t value, int count) {
    uint32_t reversed = 0;
    for (int i = 0; i < count; ++i) reversed |= ((value >> i) & 1u) << (count - 1 - i);
    return reversed;
}

// Weights run from 0 to 64, and the 32 rounds to nearest: 0 and 255 at weight 32 give 8192 >> 6 =
// 128. With 16-bit endpoints the sum is at most 64 x 65535 + 32, which fits 32 bits.
constexpr uint32_t interpolate(uint32_t e0, uint32_t e1, uint32_t weight) {
    return ((64 - weight) * e0 + weight * e1 + 32) >> 6;
}

}  // namespace

namespace {

// The block's bits consumed from the bottom: every field of a BC7 mode has a
// width known at compile time, and the widths of each mode add up to 128, so
// no read can run past the block (checked below).
struct BlockBits {
    explicit BlockBits(const uint8_t* block) {
        std::memcpy(&low, block, sizeof(low));
        std::memcpy(&high, block + 8, sizeof(high));
    }
    // Refills the top of low from high, so the next field is again at bit 0. A count of 0 would
    // shift by 64, which C++ leaves undefined; that is why decodeBc7Mode reads its optional fields
    // under if constexpr.
    uint64_t take(int count) {  // 1 to 63 bits
        const uint64_t value = low & ((uint64_t{1} << count) - 1);
        low = (low >> count) | (high << (64 - count));
        high >>= count;
        return value;
    }
    uint64_t low, high;
};

// The mode prefix is modeNumber zeros and a one. Each subset has an anchor pixel whose index is
// stored without its top bit, hence the minus m.subsets; a second index set also loses one bit.
constexpr int bc7ModeBits(int modeNumber) {
    const Bc7Mode& m = kBc7Modes[modeNumber];
    const int endpoints = 2 * m.subsets;
    const int pBits = m.endpointPBits ? endpoints : m.sharedPBits ? m.subsets : 0;
    return modeNumber + 1 + m.partitionBits + m.rotationBits + m.indexSelectionBits +
           endpoints * (3 * m.colorBits + m.alphaBits) + pBits + 16 * m.indexBits - m.subsets +
           (m.secondaryIndexBits ? 16 * m.secondaryIndexBits - 1 : 0);
}
static_assert(bc7ModeBits(0) == 128 && bc7ModeBits(1) == 128 && bc7ModeBits(2) == 128 && bc7ModeBits(3) == 128 &&
              bc7ModeBits(4) == 128 && bc7ModeBits(5) == 128 && bc7ModeBits(6) == 128 && bc7ModeBits(7) == 128);

// Four channels sit in the 16-bit lanes of a word, so one multiply interpolates them all.
inline uint32_t interpolateLanes(uint64_t e0, uint64_t e1, uint32_t weight) {
    // Half of 64 in each lane rounds to nearest. A lane reaches at most 64 x 255 + 32 = 16352, so
    // no carry runs into its neighbour. The shift does push the neighbour's low six bits into the
    // top of a lane, and the mask clears them.
    constexpr uint64_t kRound = 0x0020002000200020ull;
    const uint64_t lanes = ((e0 * (64 - weight) + e1 * weight + kRound) >> 6) & 0x00FF00FF00FF00FFull;
    return static_cast<uint32_t>((lanes & 0xFF) | ((lanes >> 8) & 0xFF00) | ((lanes >> 16) & 0xFF0000) |
                                 ((lanes >> 24) & 0xFF000000u));
}

template <int Bits>
void buildPalette(uint64_t e0, uint64_t e1, uint32_t* palette) {
    const uint8_t* weights = weightsForBits(Bits);
    for (int k = 0; k < (1 << Bits); ++k) palette[k] = interpolateLanes(e0, e1, weights[k]);
}

// The calls to take must stay in this order, because each field starts where the last one ended.
// The mode is a template argument so that the widths are constants and absent fields cost nothing.
template <int ModeNumber>
void decodeBc7Mode(const uint8_t* block, uint32_t* out, intptr_t pitch) {
    constexpr Bc7Mode mode = kBc7Modes[ModeNumber];
    constexpr int kSubsets = mode.subsets;
    constexpr int kEndpoints = 2 * kSubsets;
    // A p bit belongs to one endpoint or is shared by the two of a subset. It becomes the lowest
    // bit of each stored channel, so the precisions below grow by one.
    constexpr int kPBits = mode.endpointPBits ? kEndpoints : mode.sharedPBits ? kSubsets : 0;
    constexpr int kColorPrecision = mode.colorBits + (kPBits ? 1 : 0);
    constexpr int kAlphaPrecision = mode.alphaBits ? mode.alphaBits + (kPBits ? 1 : 0) : 0;

    BlockBits bits(block);
    bits.take(ModeNumber + 1);
    uint32_t partition = 0, rotation = 0, indexSelection = 0;
    if constexpr (mode.partitionBits != 0) partition = static_cast<uint32_t>(bits.take(mode.partitionBits));
    if constexpr (mode.rotationBits != 0) rotation = static_cast<uint32_t>(bits.take(mode.rotationBits));
    if constexpr (mode.indexSelectionBits != 0) indexSelection = static_cast<uint32_t>(bits.take(1));

    // One read per channel: the values of all endpoints lie side by side. Each
    // endpoint is assembled in a register (four 16-bit lanes), never in memory.
    const uint64_t reds = bits.take(mode.colorBits * kEndpoints);
    const uint64_t greens = bits.take(mode.colorBits * kEndpoints);
    const uint64_t blues = bits.take(mode.colorBits * kEndpoints);
    uint64_t alphas = 0;
    if constexpr (mode.alphaBits != 0) alphas = bits.take(mode.alphaBits * kEndpoints);
    uint32_t pBits = 0;
    if constexpr (kPBits != 0) pBits = static_cast<uint32_t>(bits.take(kPBits));
    constexpr uint32_t kColorMask = (1u << mode.colorBits) - 1u;
    constexpr uint32_t kAlphaMask = (1u << mode.alphaBits) - 1u;
    uint64_t packed[kEndpoints];
    for (int e = 0; e < kEndpoints; ++e) {
        // Maps an endpoint to its p bit. With one per endpoint this is e itself; with two shared
        // bits for four endpoints, e = 0, 1, 2, 3 picks bits 0, 0, 1, 1.
        const uint32_t p = kPBits ? (pBits >> (e * kPBits / kEndpoints)) & 1u : 0u;
        const int pShift = kPBits ? 1 : 0;
        const uint32_t r = widen((static_cast<uint32_t>(reds >> (mode.colorBits * e)) & kColorMask) << pShift | p,
                                 kColorPrecision);
        const uint32_t g = widen((static_cast<uint32_t>(greens >> (mode.colorBits * e)) & kColorMask) << pShift | p,
                                 kColorPrecision);
        const uint32_t b = widen((static_cast<uint32_t>(blues >> (mode.colorBits * e)) & kColorMask) << pShift | p,
                                 kColorPrecision);
        uint32_t a = 255;
        if constexpr (mode.alphaBits != 0) {
            a = widen((static_cast<uint32_t>(alphas >> (mode.alphaBits * e)) & kAlphaMask) << pShift | p,
                      kAlphaPrecision);
        }
        // The layout interpolateLanes expects, with eight spare bits above each channel for the
        // weighted sum.
        packed[e] = r | (uint64_t{g} << 16) | (uint64_t{b} << 32) | (uint64_t{a} << 48);
    }

    if constexpr (mode.secondaryIndexBits == 0) {
        constexpr int kIndexBits = mode.indexBits;
        uint64_t indices = bits.take(16 * kIndexBits - kSubsets);
        if constexpr (kSubsets == 1) {
            uint32_t palette[1 << kIndexBits];
            buildPalette<kIndexBits>(packed[0], packed[1], palette);
            // Pixel 0 is the only anchor here: its index is one bit short and the missing top bit
            // counts as 0.
            out[0] = palette[indices & ((1u << (kIndexBits - 1)) - 1)];
            indices >>= kIndexBits - 1;
            for (int i = 1; i < 16; ++i, indices >>= kIndexBits) {
                out[(i >> 2) * pitch + (i & 3)] = palette[indices & ((1u << kIndexBits) - 1)];
            }
        } else {
            const uint32_t subsets = subsetMap(kSubsets, partition);
            // The anchors' indices lack their top bit: put it back as a zero, lowest
            // position first, so that every index has the full width.
            auto insertZero = [&indices](int position) {
                const uint64_t low = indices & ((uint64_t{1} << position) - 1);
                indices = low | ((indices >> position) << (position + 1));
            };
            // Pixel 0 is an anchor in every shape. Once its bit is in place, the next anchor can
            // be found at full width: with 3-bit indices, anchor 15 has its top bit at 15 x 3 + 2
            // = 47.
            insertZero(kIndexBits - 1);
            if constexpr (kSubsets == 2) {
                insertZero(kAnchor2[partition] * kIndexBits + kIndexBits - 1);
            } else {
                const int second = kAnchor3Second[partition], third = kAnchor3Third[partition];
                // An insertion moves everything above it up by one, so the lower anchor must go
                // first; otherwise the higher zero would end one place too far up.
                insertZero((second < third ? second : third) * kIndexBits + kIndexBits - 1);
                insertZero((second < third ? third : second) * kIndexBits + kIndexBits - 1);
            }
            // The palettes lie end to end: with 3-bit indices, subset 1 and index 5 look up entry
            // 8 + 5 = 13.
            uint32_t palette[kSubsets << kIndexBits];
            for (int s = 0; s < kSubsets; ++s) {
                buildPalette<kIndexBits>(packed[2 * s], packed[2 * s + 1], palette + (s << kIndexBits));
            }
            constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
            for (int i = 0; i < 16; ++i) {
                const uint32_t index = static_cast<uint32_t>(indices >> (i * kIndexBits)) & kIndexMask;
                const uint32_t pixel = palette[(((subsets >> (2 * i)) & 3) << kIndexBits) | index];
                out[(i >> 2) * pitch + (i & 3)] = pixel;
            }
        }
    } else {
        // Colour from one index set, alpha from the other; the selection bit swaps them.
        constexpr int kPrimary = mode.indexBits, kSecondary = mode.secondaryIndexBits;
        uint32_t primaryPalette[1 << kPrimary], secondaryPalette[1 << kSecondary];
        buildPalette<kPrimary>(packed[0], packed[1], primaryPalette);
        buildPalette<kSecondary>(packed[0], packed[1], secondaryPalette);
        uint64_t primary = bits.take(16 * kPrimary - 1);
        uint64_t secondary = bits.take(16 * kSecondary - 1);
        // Selection 0 takes the low three bytes from the primary set and alpha from the secondary;
        // 1 does the reverse.
        const uint32_t colorMask = indexSelection ? 0xFF000000u : 0x00FFFFFFu;
        for (int i = 0; i < 16; ++i) {
            const int primaryWidth = kPrimary - (i == 0), secondaryWidth = kSecondary - (i == 0);
            const uint32_t p = static_cast<uint32_t>(primary) & ((1u << primaryWidth) - 1);
            const uint32_t q = static_cast<uint32_t>(secondary) & ((1u << secondaryWidth) - 1);
            primary >>= primaryWidth;
            secondary >>= secondaryWidth;
            uint32_t pixel = (primaryPalette[p] & colorMask) | (secondaryPalette[q] & ~colorMask);
            if (rotation != 0) {
                // Alpha trades places with red, green or blue.
                const int shift = 8 * static_cast<int>(rotation - 1);
                // Rotations 1, 2 and 3 give shifts of 0, 8 and 16. With 2, pixel 0x40302010 swaps
                // 0x40 and 0x20 and becomes 0x20304010.
                const uint32_t alpha = pixel >> 24, other = (pixel >> shift) & 0xFF;
                pixel = (pixel & ~(0xFFu << shift) & 0x00FFFFFFu) | (alpha << shift) | (other << 24);
            }
            out[(i >> 2) * pitch + (i & 3)] = pixel;
        }
    }
}

}  // namespace

// The lowest set bit of the first byte names the mode: 0x40 has six zeros below it and goes to
// mode 6. A zero byte counts 32 zeros, reaches the default and gives transparent black.
void decodeBc7Block(const uint8_t* block, uint32_t* out, intptr_t pitch) {
    switch (std::countr_zero(static_cast<unsigned>(block[0]))) {
        case 0: decodeBc7Mode<0>(block, out, pitch); break;
        case 1: decodeBc7Mode<1>(block, out, pitch); break;
        case 2: decodeBc7Mode<2>(block, out, pitch); break;
        case 3: decodeBc7Mode<3>(block, out, pitch); break;
        case 4: decodeBc7Mode<4>(block, out, pitch); break;
        case 5: decodeBc7Mode<5>(block, out, pitch); break;
        case 6: decodeBc7Mode<6>(block, out, pitch); break;
        case 7: decodeBc7Mode<7>(block, out, pitch); break;
        default: fill(out, pitch, 0); break;  // no mode bit among the first eight
    }
}

// Gathers header fields that lie in pieces over the block. Returns false for a reserved segment
// with a bit set or a read past the block; fields may then be half filled, and decodeBc6hBlock
// writes black instead.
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
        // segment.first is the piece's lowest bit within the field: four bits with first 10 land
        // in bits 10 to 13. The OR relies on the fields starting at zero.
        fields[segment.field] |= value << segment.first;
    }
    return !bits.overrun();
}

namespace {

// v of `bits` bits to 16 bits (unsigned).
uint32_t unquantize(uint32_t value, int bits) {
    // Zero and the largest value map exactly to 0 and 65535; others land mid-step, so 512 in 10
    // bits gives (512 x 65536 + 32768) >> 10 = 32800.
    if (bits >= 15 || value == 0) return value;
    if (value == (1u << bits) - 1u) return 65535;
    return ((value << 16) + 32768) >> bits;
}

// Flipping the sign bit and subtracting it again spreads the sign upwards: in 5 bits, 31 becomes
// 15 - 16 = -1 and 15 becomes 31 - 16 = 15.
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
    // Values 0 and 1 of the low two bits are whole mode fields; with 2 or 3 the field is five bits
    // wide.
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
    // The later endpoints are stored as signed offsets from endpoint 0. They must be added before
    // unquantize, in the stored precision, where the mask lets sums wrap: with 10 bits, 5 and -6
    // give -1 & 1023 = 1023.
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
    // One bit for each pixel whose index is stored a bit short; a second anchor at pixel 15 gives
    // 0x8001.
    const uint32_t anchors = mode.twoRegions ? 1u | (1u << kAnchor2[shape]) : 1u;
    const int indexBits = mode.twoRegions ? 3 : 4;
    const uint8_t* weights = weightsForBits(indexBits);
    BlockBitReader reader(block);
    // The indices fill the end of the block: 16 x 3 - 2 = 46 bits from bit 82, or 16 x 4 - 1 = 63
    // bits from bit 65.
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
        // Scaling by 31/64 turns the 16-bit range into half-float bit patterns: 65535 becomes
        // 31743, or 0x7BFF, the largest finite half, so neither infinity nor NaN comes out.
        for (int c = 0; c < 3; ++c) out[i][c] = static_cast<uint16_t>((interpolate(e0[c], e1[c], w) * 31) >> 6);
        out[i][3] = 0x3C00;
    }
}

}  // namespace engine::blocks
