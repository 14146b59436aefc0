#pragma once
// The per-block decoders behind decodeBlockCompressedImage, for its tests.
// Each writes a 4x4 square at `out` whose rows are `pitch` pixels apart.

#include <cstdint>

#include "gfx/textures/images/internal/BlockTables.h"

namespace engine::blocks {

void decodeDxt1Block(const uint8_t* block, uint32_t* out, intptr_t pitch);
void decodeDxt3Block(const uint8_t* block, uint32_t* out, intptr_t pitch);
void decodeDxt5Block(const uint8_t* block, uint32_t* out, intptr_t pitch);
void decodeBc4Block(const uint8_t* block, uint32_t* out, intptr_t pitch);
void decodeBc5Block(const uint8_t* block, uint32_t* out, intptr_t pitch);
void decodeBc7Block(const uint8_t* block, uint32_t* out, intptr_t pitch);

// The eight values of a DXT5 alpha, BC4 or BC5 block from its first two bytes.
void eightValuePalette(uint8_t a, uint8_t b, uint8_t out[8]);

// BC6H to 16 RGBA pixels of half bits (alpha 1.0).
void decodeBc6hBlock(const uint8_t* block, uint16_t out[16][4]);
// Reads the header of a BC6H block through a segment layout into fields
// (indexed by Bc6hField). False when a set bit falls in a kBc6hNoField segment
// or a read runs past bit 128.
bool readBc6hHeader(const uint8_t* block, int firstBit, const Bc6hSegment* segments, int segmentCount,
                    uint32_t fields[kBc6hFieldCount]);

// A decoded float channel to a byte: clamped to [0, 1] (NaN to 0), times 255,
// plus an epsilon that brings every byte / 255 back to that byte, truncated.
uint8_t decodedFloatToByte(float value);

// Reads fields of a 128-bit block, least significant bit first. A read past
// bit 128 gives 0 and marks the reader overrun.
class BlockBitReader {
public:
    explicit BlockBitReader(const uint8_t* block);
    uint32_t read(int count) {
        if (count == 0) return 0;
        if (position_ + count > 128) {
            overrun_ = true;
            position_ = 128;
            return 0;
        }
        uint32_t value;
        if (position_ >= 64) {
            value = static_cast<uint32_t>(high_ >> (position_ - 64));
        } else if (position_ + count <= 64) {
            value = static_cast<uint32_t>(low_ >> position_);
        } else {
            value = static_cast<uint32_t>((low_ >> position_) | (high_ << (64 - position_)));
        }
        position_ += count;
        return count >= 32 ? value : value & ((1u << count) - 1u);
    }
    void skipTo(int position) { position_ = position; }
    int position() const { return position_; }
    bool overrun() const { return overrun_; }

private:
    uint64_t low_;
    uint64_t high_;
    int position_ = 0;
    bool overrun_ = false;
};

}  // namespace engine::blocks
