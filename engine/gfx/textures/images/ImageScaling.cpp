/*
 * Resizes images row by row with nearest or bilinear sampling. Positions in the source are 16.16
 * fixed point: the step functions give a start and a step per axis, a driver advances the vertical
 * position by one step per destination row, and a row kernel chosen by format or pixel size walks
 * the horizontal one. scaleRowsWithRecords can convert rows before and after scaling, while
 * scaleFloatImageBilinear converts nothing. The first passes the vertical weight in yFraction and
 * the second in yFractionFloat, so a bilinear kernel has to be run by the driver that fills the
 * field it reads.
 */
#include "gfx/textures/images/ImageScaling.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/log/Report.h"
#include "core/memory/GlobalAllocator.h"
#include "gfx/textures/images/HalfValue.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/internal/PixelRows.h"
#include "math/HalfFloat.h"

namespace engine {

namespace {

template <typename T>
T loadUnaligned(const T* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

template <typename T>
void storeUnaligned(T* at, T value) {
    std::memcpy(at, &value, sizeof(T));
}

// Source positions are 16.16 in 32 bits, so no side may reach 65536 pixels.
constexpr int32_t kLargestScaledSide = 65535;

// Both drivers test this before they compute steps. The step functions do not check sizes
// themselves, and a destination side of 0 would make them divide by zero.
bool scalable(const ImageRef& image) {
    return image.width > 0 && image.height > 0 && image.pixels != nullptr && image.width <= kLargestScaledSide &&
           image.height <= kLargestScaledSide;
}

// Shrinking samples the middle of the source span that each destination pixel covers; enlarging
// pins the first destination pixel to the first source pixel and spreads the rest up to the last
// one.
void bilinearAxis(int32_t source, int32_t destination, uint32_t& start, uint32_t& step) {
    const uint64_t s = static_cast<uint64_t>(source);
    const uint64_t d = static_cast<uint64_t>(destination);
    if (d < s) {
        step = static_cast<uint32_t>(s * 65536 / d);
        // Going back half a pixel makes whole positions stand for pixel centres. From 4 to 2
        // pixels the step is 131072 and the start 32768, so positions 0.5 and 2.5 average pixels 0
        // and 1, then 2 and 3. The step is at least 65536 in this branch, so the start cannot wrap
        // below zero.
        start = step / 2 - 32768;
    } else {
        // From 2 to 4 pixels the step is 65536 / 3 = 21845, giving positions 0, 21845, 43690 and
        // 65535; rounding down keeps the last one from passing the final pixel. Equal sides above
        // 1 give exactly 65536, so all weights are zero and pixels come through unchanged. A
        // single destination pixel divides by 1 instead of 0.
        step = static_cast<uint32_t>((s * 65536 - 65536) / (d > 1 ? d - 1 : 1));
        start = 0;
    }
}

// Starting half a step in takes each sample from the middle of its span. From 4 to 2 pixels this
// picks pixels 1 and 3; from 2 to 4 the step is 32768 from 16384, which picks 0, 0, 1, 1.
// Positions stay below source x 65536, so the index never passes the last pixel.
void nearestAxis(int32_t source, int32_t destination, uint32_t& start, uint32_t& step) {
    step = static_cast<uint32_t>(static_cast<uint64_t>(source) * 65536 / static_cast<uint64_t>(destination));
    start = step / 2;
}

// The right-hand neighbour, or the pixel itself when its weight is zero: the
// steps never put a non-zero weight past the last column.
inline uint32_t neighbour(uint32_t x) { return (x >> 16) + ((x & 0xFFFFu) != 0); }

// Reads exactly three bytes, so the last pixel of a row loads without touching the byte after it.
uint32_t load24(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16); }
uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint32_t load16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// Two byte lanes (bits 0-7 and 16-23) blended at once: (a (W - w) + b w) >> log2 W.
inline uint32_t blendLanes8(uint32_t a, uint32_t b, uint32_t w) {
    // The weights add up to 256, so a lane holds at most 255 x 256 = 65280 and cannot carry into
    // the one above. The mask clears the upper lane's fraction bits, which the shift moves down
    // between the lanes.
    return ((a * (256 - w) + b * w) >> 8) & 0x00FF00FFu;
}

// Bytes 0 and 2 go through one pair of lanes and bytes 1 and 3 through another, which leaves each
// byte the spare room a product needs. Both rows are blended across with wx, then the two results
// down with wy. All four bytes are treated alike, so the channel order does not matter.
inline uint32_t blend4Bytes(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, uint32_t wx, uint32_t wy) {
    const uint32_t evenTop = blendLanes8(p00 & 0x00FF00FFu, p01 & 0x00FF00FFu, wx);
    const uint32_t oddTop = blendLanes8((p00 >> 8) & 0x00FF00FFu, (p01 >> 8) & 0x00FF00FFu, wx);
    const uint32_t evenBottom = blendLanes8(p10 & 0x00FF00FFu, p11 & 0x00FF00FFu, wx);
    const uint32_t oddBottom = blendLanes8((p10 >> 8) & 0x00FF00FFu, (p11 >> 8) & 0x00FF00FFu, wx);
    return blendLanes8(evenTop, evenBottom, wy) | (blendLanes8(oddTop, oddBottom, wy) << 8);
}

template <int Bytes>
void nearestRow(const PixelRowJob& job) {
    const uint8_t* in = static_cast<const uint8_t*>(job.source);
    uint8_t* out = static_cast<uint8_t*>(job.destination);
    uint32_t x = job.xStart;
    const int32_t count = job.count;  // read once: the stores may alias the job
    const uint32_t step = job.xStep;
    for (int32_t i = 0; i < count; ++i, x += step, out += Bytes) {
        // The pixel moves as raw bytes, so only its size matters and not what its channels hold.
        std::memcpy(out, in + static_cast<size_t>(x >> 16) * Bytes, Bytes);
    }
}

template <int Components, bool Half>
void floatBilinearRow(const PixelRowJob& job) {
    using Component = std::conditional_t<Half, uint16_t, float>;
    const Component* r0 = static_cast<const Component*>(job.source);
    const Component* r1 = static_cast<const Component*>(job.secondSource);
    Component* out = static_cast<Component*>(job.destination);
    const float fy = job.yFractionFloat;
    uint32_t x = job.xStart;
    const int32_t count = job.count;  // read once: the stores may alias the job
    const uint32_t step = job.xStep;
    for (int32_t i = 0; i < count; ++i, x += step, out += Components) {
        // These indices count components, not pixels or bytes: x = 2.5 in a four-component row
        // gives left = 8, right = 12 and fx = 0.5.
        const size_t left = static_cast<size_t>(x >> 16) * Components;
        const size_t right = static_cast<size_t>(neighbour(x)) * Components;
        const float fx = static_cast<float>(x & 0xFFFFu) / 65536.0f;
        for (int c = 0; c < Components; ++c) {
            float a, b, p, q;
            // Levels of a mip chain may start at any byte: loads and stores go through memcpy.
            if constexpr (Half) {
                a = halfTableToFloat(loadUnaligned(r0 + left + c));
                b = halfTableToFloat(loadUnaligned(r0 + right + c));
                p = halfTableToFloat(loadUnaligned(r1 + left + c));
                q = halfTableToFloat(loadUnaligned(r1 + right + c));
            } else {
                a = loadUnaligned(r0 + left + c);
                b = loadUnaligned(r0 + right + c);
                p = loadUnaligned(r1 + left + c);
                q = loadUnaligned(r1 + right + c);
            }
            // Blends across both rows, then between them. Half components stay floats until the
            // store, so they are rounded back to half only once.
            const float value = (a * (1.0f - fx) + b * fx) * (1.0f - fy) + (p * (1.0f - fx) + q * fx) * fy;
            if constexpr (Half) {
                storeUnaligned(out + c, floatToHalf(value));
            } else {
                storeUnaligned(out + c, static_cast<Component>(value));
            }
        }
    }
}

}  // namespace

ScalingSteps computeBilinearSteps(const ImageRef& source, const ImageRef& destination) {
    ScalingSteps steps{};
    bilinearAxis(source.width, destination.width, steps.xStart, steps.xStep);
    bilinearAxis(source.height, destination.height, steps.yStart, steps.yStep);
    return steps;
}

ScalingSteps computeNearestSteps(const ImageRef& source, const ImageRef& destination) {
    ScalingSteps steps{};
    nearestAxis(source.width, destination.width, steps.xStart, steps.xStep);
    nearestAxis(source.height, destination.height, steps.yStart, steps.yStep);
    return steps;
}

void scaleRowNearest8(const PixelRowJob& job) { nearestRow<1>(job); }
void scaleRowNearest16(const PixelRowJob& job) { nearestRow<2>(job); }
void scaleRowNearest24(const PixelRowJob& job) { nearestRow<3>(job); }
void scaleRowNearest32(const PixelRowJob& job) { nearestRow<4>(job); }

void bilinearRow8(const PixelRowJob& job) {
    const uint8_t* r0 = static_cast<const uint8_t*>(job.source);
    const uint8_t* r1 = static_cast<const uint8_t*>(job.secondSource);
    uint8_t* out = static_cast<uint8_t*>(job.destination);
    const uint32_t wy = job.yFraction >> 8;
    uint32_t x = job.xStart;
    const int32_t count = job.count;  // read once: the stores may alias the job
    const uint32_t step = job.xStep;
    for (int32_t i = 0; i < count; ++i, x += step) {
        // Only the upper eight of the sixteen fraction bits serve as weight: x = 0x00028000 gives
        // left 2, right 3 and w = 128.
        const uint32_t left = x >> 16, right = neighbour(x), w = (x >> 8) & 0xFFu;
        // Both rows in one word: the first in the upper half, the second in the lower.
        const uint32_t blended = ((uint32_t{r0[left]} << 16) | r1[left]) * (256 - w) +
                                 ((uint32_t{r0[right]} << 16) | r1[right]) * w;
        // Each half of the word is at most 255 x 256, so the lower one never carries into the
        // upper, and the top byte of each half is that row's blended value. With 100 and 200 in
        // the first row and w = 128, the sum is 38400 and first is 150.
        const uint32_t first = blended >> 24;
        const uint32_t second = (blended & 0xFFFFu) >> 8;
        out[i] = static_cast<uint8_t>((second * wy + first * (256 - wy)) >> 8);
    }
}

// Pixels of three or four byte channels, blended two channels per multiply.
template <int Bytes>
void byteChannelsRow(const PixelRowJob& job) {
    const uint8_t* r0 = static_cast<const uint8_t*>(job.source);
    const uint8_t* r1 = static_cast<const uint8_t*>(job.secondSource);
    uint8_t* out = static_cast<uint8_t*>(job.destination);
    const auto load = [](const uint8_t* p) { return Bytes == 4 ? load32(p) : load24(p); };
    const uint32_t wy = job.yFraction >> 8;
    uint32_t x = job.xStart;
    const int32_t count = job.count;  // read once: the stores may alias the job
    const uint32_t step = job.xStep;
    for (int32_t i = 0; i < count; ++i, x += step, out += Bytes) {
        const size_t left = size_t{x >> 16} * Bytes, right = size_t{neighbour(x)} * Bytes;
        const uint32_t pixel =
            blend4Bytes(load(r0 + left), load(r0 + right), load(r1 + left), load(r1 + right), (x >> 8) & 0xFFu, wy);
        std::memcpy(out, &pixel, Bytes);  // little-endian: the low bytes are the channels
    }
}

void bilinearRow32(const PixelRowJob& job) { byteChannelsRow<4>(job); }
void bilinearRow24(const PixelRowJob& job) { byteChannelsRow<3>(job); }

// Red and blue blend together, green on its own; every field with 32 levels.
inline uint32_t blend565(uint32_t a, uint32_t b, uint32_t w) {
    // Blue's largest sum, 31 x 32 = 992, stays below bit 11 where red starts, so both fit in one
    // multiply. The masks on return drop the fraction bits that the shift leaves under red and
    // green.
    const uint32_t redBlue = ((a & 0xF81Fu) * (32 - w) + (b & 0xF81Fu) * w) >> 5;
    const uint32_t green = ((a & 0x07E0u) * (32 - w) + (b & 0x07E0u) * w) >> 5;
    return (redBlue & 0xF81Fu) | (green & 0x07E0u);
}

// The four nibbles in two pairs of byte lanes, each blended on its own.
inline uint32_t blend4444(uint32_t a, uint32_t b, uint32_t w) {
    // A nibble times 16 is at most 240, so it fits in its own byte lane without reaching the next.
    // The upper nibbles are shifted into the same lanes below and moved back at the end.
    const uint32_t low = ((a & 0x0F0Fu) * (16 - w) + (b & 0x0F0Fu) * w) >> 4;
    const uint32_t high = (((a >> 4) & 0x0F0Fu) * (16 - w) + ((b >> 4) & 0x0F0Fu) * w) >> 4;
    return (low & 0x0F0Fu) | ((high & 0x0F0Fu) << 4);
}

// Packed 16-bit pixels with weights of 16 - FractionShift bits.
template <uint32_t (*Blend)(uint32_t, uint32_t, uint32_t), int FractionShift>
void packed16Row(const PixelRowJob& job) {
    const uint8_t* r0 = static_cast<const uint8_t*>(job.source);
    const uint8_t* r1 = static_cast<const uint8_t*>(job.secondSource);
    uint8_t* out = static_cast<uint8_t*>(job.destination);
    constexpr uint32_t kWeightMask = (1u << (16 - FractionShift)) - 1u;
    const uint32_t wy = job.yFraction >> FractionShift;
    uint32_t x = job.xStart;
    const int32_t count = job.count;  // read once: the stores may alias the job
    const uint32_t step = job.xStep;
    for (int32_t i = 0; i < count; ++i, x += step, out += 2) {
        const size_t left = size_t{x >> 16} * 2, right = size_t{neighbour(x)} * 2;
        // The position still carries its whole part above bit 16, so the weight must be masked;
        // yFraction has no such bits and needs only the shift.
        const uint32_t w = (x >> FractionShift) & kWeightMask;
        const uint32_t top = Blend(load16(r0 + left), load16(r0 + right), w);
        const uint32_t bottom = Blend(load16(r1 + left), load16(r1 + right), w);
        const uint32_t pixel = Blend(top, bottom, wy);
        // Stored low byte first to mirror load16, which works at any alignment.
        out[0] = static_cast<uint8_t>(pixel);
        out[1] = static_cast<uint8_t>(pixel >> 8);
    }
}

// Blend and shift must match: blend565 divides by 32 and takes 5-bit weights (16 - 11), blend4444
// divides by 16 and takes 4-bit ones (16 - 12). A fraction of 0x8000 becomes 16 of 32 or 8 of 16.
// A weight wider than its blend expects would make the unsigned subtraction wrap.
void bilinearRow565(const PixelRowJob& job) { packed16Row<blend565, 11>(job); }
void bilinearRow4444(const PixelRowJob& job) { packed16Row<blend4444, 12>(job); }

void bilinearRowFloat1(const PixelRowJob& job) { floatBilinearRow<1, false>(job); }
void bilinearRowFloat2(const PixelRowJob& job) { floatBilinearRow<2, false>(job); }
void bilinearRowFloat3(const PixelRowJob& job) { floatBilinearRow<3, false>(job); }
void bilinearRowFloat4(const PixelRowJob& job) { floatBilinearRow<4, false>(job); }
void bilinearRowHalf1(const PixelRowJob& job) { floatBilinearRow<1, true>(job); }
void bilinearRowHalf2(const PixelRowJob& job) { floatBilinearRow<2, true>(job); }
void bilinearRowHalf4(const PixelRowJob& job) { floatBilinearRow<4, true>(job); }

namespace pixels {

// Null for any other pixel size; scaleRowsWithRecords then leaves the destination untouched.
PixelRowRoutine nearestScaler(int32_t bytes) {
    switch (bytes) {
        case 1: return scaleRowNearest8;
        case 2: return scaleRowNearest16;
        case 3: return scaleRowNearest24;
        case 4: return scaleRowNearest32;
        default: return nullptr;
    }
}

// Formats that share a kernel have the same field widths, and the blend does not depend on which
// channel sits in which field. Null means the format has no integer kernel here and would have to
// be scaled through another one.
PixelRowRoutine bilinearKernel(int32_t format) {
    switch (format) {
        case kTexFormatAlpha8: case kTexFormatLuminance8: return bilinearRow8;
        case kTexFormatRGB565: return bilinearRow565;
        case kTexFormatRGB24: case kTexFormatBGR24: return bilinearRow24;
        case kTexFormatARGB4444: case kTexFormatRGBA4444: return bilinearRow4444;
        case kTexFormatRGBA32: case kTexFormatARGB32: case kTexFormatBGRA32: case kTexFormatABGR32:
            return bilinearRow32;
        default: return nullptr;
    }
}

PixelRowRoutine floatBilinearKernel(int32_t format) {
    switch (format) {
        case kTexFormatRFloat: return bilinearRowFloat1;
        case kTexFormatRGFloat: return bilinearRowFloat2;
        case kTexFormatRGBFloat: return bilinearRowFloat3;
        case kTexFormatRGBAFloat: case kTexFormatARGBFloat: return bilinearRowFloat4;
        case kTexFormatRHalf: return bilinearRowHalf1;
        case kTexFormatRGHalf: return bilinearRowHalf2;
        case kTexFormatRGBAHalf: return bilinearRowHalf4;
        default: return nullptr;
    }
}

}  // namespace pixels

// Brings source rows into the scaler's format when input is given, scales them, and converts the
// result when output is given. Without a converter the rows go straight to or from the scaler, so
// that image must already have the layout it works on. A null scaler or an image that cannot be
// scaled writes no pixels, but the records' buffers are released all the same.
void scaleRowsWithRecords(const ImageRef& source, const ImageRef& destination, int32_t mode, int32_t commonFormat,
                          PixelRowRoutine scaler, ConverterRecord* input, ConverterRecord* output) {
    const bool bilinear = mode == kScalingBilinear;
    if (scaler != nullptr && scalable(source) && scalable(destination)) {
        const ScalingSteps steps = bilinear ? computeBilinearSteps(source, destination)
                                            : computeNearestSteps(source, destination);
        const size_t pixelBytes = static_cast<size_t>(bytesPerPixel(commonFormat));
        // The slots lie in one block: input row A, row B for bilinear only, then the output row.
        // All share the width of the widest converted row plus one pixel, so A and B can trade
        // places and slot addresses are multiples of slotBytes.
        const size_t slotPixels =
            static_cast<size_t>(std::max(input ? source.width : 0, output ? destination.width : 0)) + 1;
        const size_t slotBytes = slotPixels * pixelBytes;
        const int inputSlots = input ? (bilinear ? 2 : 1) : 0;
        const int slots = inputSlots + (output ? 1 : 0);
        uint8_t* buffer = nullptr;
        if (slots > 0) {
            buffer = static_cast<uint8_t*>(globalNewArray(slotBytes * slots));
            std::memset(buffer, 0, slotBytes * slots);
        }
        uint8_t* slotA = buffer;
        // For nearest scaling B is the same memory as A; it is never written through, because
        // secondIsFirst is then true for each row.
        uint8_t* slotB = buffer != nullptr && bilinear ? buffer + slotBytes : buffer;
        uint8_t* outputSlot = buffer != nullptr ? buffer + slotBytes * inputSlots : nullptr;
        // The source rows now held in A and B; -1 matches no row, so the first pass converts.
        int32_t rowA = -1, rowB = -1;

        PixelRowJob convertIn;
        convertIn.count = source.width;
        PixelRowJob job;
        job.count = destination.width;
        job.xStart = steps.xStart;
        job.xStep = steps.xStep;
        PixelRowJob convertOut;
        convertOut.count = destination.width;
        // Set once, since the output slot stays put, while A and B can swap and are looked up for
        // each row.
        convertOut.source = outputSlot;

        uint32_t accumulator = steps.yStart;
        for (int32_t y = 0; y < destination.height; ++y, accumulator += steps.yStep) {
            const int32_t sy = static_cast<int32_t>(accumulator >> 16);
            const int32_t sy1 = sy + 1 < source.height ? sy + 1 : sy;
            if (input != nullptr) {
                if (sy != rowA) {
                    // Moving down one source row turns the old second row into the first, so the
                    // slots are swapped instead of converting it again. From 3 to 5 rows, sy runs
                    // 0, 0, 1, 1, 2: rows 0 and 1 are converted at the start, row 2 after the swap
                    // at y = 2, and the last swap needs no conversion, so each source row is
                    // converted once.
                    if (sy == rowB) {
                        std::swap(slotA, slotB);
                        std::swap(rowA, rowB);
                    } else {
                        convertIn.source = source.row(sy);
                        convertIn.destination = slotA;
                        input->convertRow(convertIn);
                        rowA = sy;
                    }
                }
                // At the bottom edge both rows are the same one, already in slot A.
                const bool secondIsFirst = !bilinear || sy1 == sy;
                if (!secondIsFirst && sy1 != rowB) {
                    convertIn.source = source.row(sy1);
                    convertIn.destination = slotB;
                    input->convertRow(convertIn);
                    rowB = sy1;
                }
                job.source = slotA;
                job.secondSource = secondIsFirst ? slotA : slotB;
            } else {
                job.source = source.row(sy);
                job.secondSource = source.row(sy1);
            }
            job.destination = output != nullptr ? outputSlot : destination.row(y);
            // The whole part has already picked the two rows, so only the fraction is passed on.
            job.yFraction = accumulator & 0xFFFFu;
            scaler(job);
            if (output != nullptr) {
                convertOut.destination = destination.row(y);
                output->convertRow(convertOut);
            }
        }
        globalDelete(buffer);
    }
    if (input != nullptr) input->releaseBuffer();
    if (output != nullptr) output->releaseBuffer();
}

void scaleFloatImageBilinear(const ImageRef& source, const ImageRef& destination) {
    // The kernel is picked from the source format alone and writes the same component layout, so a
    // destination of another format would be filled with misplaced values.
    if (source.format != destination.format) {
        reportError("A float image can only be resized into an image of its own format", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return;
    }
    const PixelRowRoutine kernel = pixels::floatBilinearKernel(source.format);
    // Unlike a format mismatch, a format without a float kernel or an image that cannot be scaled
    // ends here without a report, and the destination keeps its contents.
    if (kernel == nullptr || !scalable(source) || !scalable(destination)) return;
    const ScalingSteps steps = computeBilinearSteps(source, destination);
    PixelRowJob job;
    job.count = destination.width;
    job.xStart = steps.xStart;
    job.xStep = steps.xStep;
    uint32_t accumulator = steps.yStart;
    for (int32_t y = 0; y < destination.height; ++y, accumulator += steps.yStep) {
        const int32_t sy = static_cast<int32_t>(accumulator >> 16);
        job.source = source.row(sy);
        // Past the bottom edge the last row serves as its own second row, so no memory beyond the
        // image is read and the vertical weight has nothing different to mix in.
        job.secondSource = source.row(sy + 1 < source.height ? sy + 1 : sy);
        job.destination = destination.row(y);
        job.yFractionFloat = static_cast<float>(accumulator & 0xFFFFu) / 65536.0f;
        kernel(job);
    }
}

}  // namespace engine
