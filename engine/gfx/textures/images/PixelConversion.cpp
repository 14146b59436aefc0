/*
 * Converts, copies, scales, fills and flips uncompressed images in caller-owned memory.
 * convertPixels is the centre: it copies equal formats directly, sends pairs with a half or float
 * side through float tables, and handles the remaining pairs as integer conversion or scaling.
 * Both conversion paths look up a routine for the format pair, wrap it in a ConverterRecord and
 * run that over the rows; the record's intermediate row must be released afterwards.
 * convertImageFormat only cuts two equal windows out of its images and hands them to
 * convertPixels. Filling and flipping work from the format's channel layout instead and need no
 * conversion tables.
 */
#include "gfx/textures/images/PixelConversion.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/log/Report.h"
#include "core/memory/GlobalAllocator.h"
#include "gfx/textures/images/ImageScaling.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/internal/PixelRows.h"

namespace engine {

namespace {

// The order is the rule: the first entry that equals either format wins. For source 7 and
// destination 3 the scan meets 3 before 7, so the scaling happens in 3.
constexpr int32_t kPreferenceList[11] = {5, 1000, 14, 4, 3, 8, 7, 2, 13, 1, 1001};

bool hasPixels(const ImageRef& image) { return image.width > 0 && image.height > 0 && image.pixels != nullptr; }

ConverterRecord directRecord(PixelRowRoutine routine) {
    ConverterRecord record;
    record.first = routine;
    return record;
}

// Both steps must exist. If one lookup failed, the empty record has a null first routine, which
// makes convertRow a no-op instead of a call through a null second step.
ConverterRecord twoStepRecord(PixelRowRoutine first, PixelRowRoutine second, int32_t intermediateFormat) {
    ConverterRecord record;
    if (first == nullptr || second == nullptr) return record;  // converts nothing
    record.twoStep = true;
    record.first = first;
    record.second = second;
    record.intermediateBytesPerPixel = bytesPerPixel(intermediateFormat);
    return record;
}

// Takes the record by value and frees the buffer that this copy grew. Pass a freshly made record:
// one that already owned a buffer would leave the caller's copy pointing at freed memory.
void convertWithRecord(ConverterRecord record, const ImageRef& source, const ImageRef& destination) {
    convertRowsWithRecord(record, source, destination);
    record.releaseBuffer();
}

// Different sizes with mode 0 do not count as a resize; the callers then convert only the region
// both images share.
bool isResize(const ImageRef& source, const ImageRef& destination, int32_t mode) {
    const bool sizesDiffer = source.width != destination.width || source.height != destination.height;
    return sizesDiffer && (mode == kScalingNearest || mode == kScalingBilinear);
}

// Resizing is done on float data in all three branches: float to integer scales first and converts
// last, integer to float converts first and scales last. The scaler is not given the mode, so both
// resize modes take the same route here.
void convertFloatPixels(const ImageRef& source, const ImageRef& destination, int32_t mode) {
    const bool resize = isResize(source, destination, mode);
    const bool sourceFloat = isFloatKindFormat(source.format);
    const bool destinationFloat = isFloatKindFormat(destination.format);
    if (sourceFloat && destinationFloat) {
        if (resize) {
            scaleFloatImageBilinear(source, destination);
        } else {
            convertWithRecord(makeFloatConverterRecord(source.format, destination.format), source, destination);
        }
    } else if (sourceFloat) {
        if (resize) {
            // The temporary has the destination's size but the source's format, so the scaler sees
            // one format on both sides and the narrowing to integers happens once, on the final
            // pixels.
            ImageBuffer scaled(destination.width, destination.height, source.format);
            if (scaled.pixels == nullptr) return;
            scaleFloatImageBilinear(source, scaled);
            convertWithRecord(makeFloatToIntConverterRecord(source.format, destination.format), scaled, destination);
        } else {
            convertWithRecord(makeFloatToIntConverterRecord(source.format, destination.format), source, destination);
        }
    } else {
        if (resize) {
            ImageBuffer converted(source.width, source.height, destination.format);
            if (converted.pixels == nullptr) return;
            ConverterRecord record = makeIntToFloatConverterRecord(source.format, destination.format);
            // Without a routine the conversion would write nothing into the temporary, and the
            // scaler would then overwrite the destination with its contents. Returning here keeps
            // the destination's pixels.
            if (record.first == nullptr) return;
            convertWithRecord(record, source, converted);
            scaleFloatImageBilinear(converted, destination);
        } else {
            convertWithRecord(makeIntToFloatConverterRecord(source.format, destination.format), source, destination);
        }
    }
}

void scaleIntegerPixels(const ImageRef& source, const ImageRef& destination, int32_t mode) {
    if (!isIntegerConversionFormat(source.format) || !isIntegerConversionFormat(destination.format)) return;
    int32_t common = chooseCommonFormat(source, destination, mode);
    PixelRowRoutine scaler = common < 0 ? nullptr : findPixelConverter(common, common, mode);
    // A format may be convertible yet have no scaler of its own; the work then moves to ARGB32 and
    // both conversions below are chosen against that new common format.
    if (scaler == nullptr) {
        common = kTexFormatARGB32;
        scaler = findPixelConverter(common, common, mode);
    }
    ConverterRecord input, output;
    const bool convertIn = source.format != common;
    const bool convertOut = destination.format != common;
    // A side already in the common format gets a null record pointer, so for source 7, destination
    // 3 and common format 3 only the input record is made.
    if (convertIn) input = makeConverterRecord(source.format, common);
    if (convertOut) output = makeConverterRecord(common, destination.format);
    scaleRowsWithRecords(source, destination, mode, common, scaler, convertIn ? &input : nullptr,
                         convertOut ? &output : nullptr);
}

}  // namespace

bool isIntegerConversionFormat(int32_t format) { return pixels::integerListIndex(format) >= 0; }

bool isFloatKindFormat(int32_t format) { return isHalfFormat(format) || isHdrFormat(format); }

void ConverterRecord::convertRow(const PixelRowJob& job) {
    if (first == nullptr) return;
    if (!twoStep) {
        first(job);
        return;
    }
    // The old contents can be dropped because the buffer holds nothing between jobs. A later job
    // with fewer pixels reuses the larger buffer.
    if (capacity < job.count) {
        globalDelete(buffer);
        // One spare pixel follows the row and is zeroed, so a read one pixel past a full row stays
        // inside the allocation. For 100 pixels of 4 bytes that is 404 bytes, with bytes 400 to
        // 403 cleared.
        const size_t bytes = (static_cast<size_t>(job.count) + 1) * static_cast<size_t>(intermediateBytesPerPixel);
        buffer = static_cast<uint8_t*>(globalNewArray(bytes));
        std::memset(buffer + bytes - intermediateBytesPerPixel, 0, static_cast<size_t>(intermediateBytesPerPixel));
        capacity = job.count;
    }
    PixelRowJob step = job;
    step.destination = buffer;
    first(step);
    step.source = buffer;
    step.destination = job.destination;
    second(step);
}

// Resetting the capacity along with the pointer keeps the record usable: the next two-step row
// finds capacity 0 and allocates again.
void ConverterRecord::releaseBuffer() {
    globalDelete(buffer);
    buffer = nullptr;
    capacity = 0;
}

// The destination format matters only for kind 0; scalers read and write the same format and are
// picked from the source format alone.
PixelRowRoutine findPixelConverter(int32_t sourceFormat, int32_t destinationFormat, int32_t kind) {
    switch (kind) {
        case 0: return pixels::integerRoutine(sourceFormat, destinationFormat);
        case kScalingNearest: return pixels::nearestScaler(bytesPerPixel(sourceFormat));
        case kScalingBilinear: return pixels::bilinearKernel(sourceFormat);
        default: return nullptr;
    }
}

int32_t chooseCommonFormat(const ImageRef& source, const ImageRef& destination, int32_t mode) {
    if (source.format == destination.format) return source.format;
    // Nearest scaling keeps the conversion on the narrower rows: going from 256 to 64 pixels it
    // works in the source format and converts 64 per row afterwards, while enlarging converts
    // before scaling. Equal widths choose the destination format.
    if (mode == kScalingNearest) return source.width > destination.width ? source.format : destination.format;
    for (int32_t format : kPreferenceList) {
        if (format == source.format || format == destination.format) return format;
    }
    return -1;
}

ConverterRecord makeConverterRecord(int32_t sourceFormat, int32_t destinationFormat) {
    if (PixelRowRoutine routine = pixels::integerRoutine(sourceFormat, destinationFormat)) return directRecord(routine);
    // When the source is itself ARGB32, the second lookup repeats the one that just failed, so the
    // result is the empty record.
    return twoStepRecord(pixels::integerRoutine(sourceFormat, kTexFormatARGB32),
                         pixels::integerRoutine(kTexFormatARGB32, destinationFormat), kTexFormatARGB32);
}

ConverterRecord makeFloatConverterRecord(int32_t sourceFormat, int32_t destinationFormat) {
    if (PixelRowRoutine routine = pixels::floatRoutine(sourceFormat, destinationFormat)) return directRecord(routine);
    return twoStepRecord(pixels::floatRoutine(sourceFormat, kTexFormatRGBAFloat),
                         pixels::floatRoutine(kTexFormatRGBAFloat, destinationFormat), kTexFormatRGBAFloat);
}

// The routines into float formats start from ARGB32 only, so any other integer source needs a
// first step to reach it.
ConverterRecord makeIntToFloatConverterRecord(int32_t sourceFormat, int32_t destinationFormat) {
    if (sourceFormat == kTexFormatARGB32) return directRecord(pixels::routineFrom5ToFloat(destinationFormat));
    return twoStepRecord(pixels::integerRoutine(sourceFormat, kTexFormatARGB32),
                         pixels::routineFrom5ToFloat(destinationFormat), kTexFormatARGB32);
}

ConverterRecord makeFloatToIntConverterRecord(int32_t sourceFormat, int32_t destinationFormat) {
    if (destinationFormat == kTexFormatARGB32) return directRecord(pixels::routineFromFloatTo5(sourceFormat));
    return twoStepRecord(pixels::routineFromFloatTo5(sourceFormat),
                         pixels::integerRoutine(kTexFormatARGB32, destinationFormat), kTexFormatARGB32);
}

// The record comes by reference so that its intermediate row survives from one row to the next;
// the caller has to release it.
void convertRowsWithRecord(ConverterRecord& record, const ImageRef& source, const ImageRef& destination) {
    const int32_t rows = std::min(source.height, destination.height);
    PixelRowJob job;
    job.count = std::min(source.width, destination.width);
    // Rows that follow each other without gaps in both images are one long row to a direct routine.
    const bool contiguous = source.width == destination.width &&
                            source.rowBytes == source.width * bytesPerPixel(source.format) &&
                            destination.rowBytes == destination.width * bytesPerPixel(destination.format);
    // Two-step records stay out of the merged case because their buffer would have to hold the
    // whole image. A gapless 64 x 64 image becomes one job of 4096 pixels; a product that does not
    // fit the 32-bit count falls through to the row loop.
    if (!record.twoStep && contiguous && static_cast<int64_t>(job.count) * rows <= INT32_MAX) {
        job.count *= rows;
        job.source = source.pixels;
        job.destination = destination.pixels;
        record.convertRow(job);
        return;
    }
    for (int32_t y = 0; y < rows; ++y) {
        job.source = source.row(y);
        job.destination = destination.row(y);
        record.convertRow(job);
    }
}

void convertPixels(const ImageRef& source, const ImageRef& destination, int32_t mode) {
    if (!hasPixels(source) || !hasPixels(destination)) return;
    const bool resize = isResize(source, destination, mode);
    // Tested before any table lookup, so equal formats are copied as bytes even if no routine is
    // listed for them.
    if (source.format == destination.format && !resize) {
        const int32_t rows = std::min(source.height, destination.height);
        const size_t bytes = static_cast<size_t>(std::min(source.width, destination.width)) *
                             static_cast<size_t>(bytesPerPixel(source.format));
        if (source.rowBytes == destination.rowBytes && static_cast<size_t>(source.rowBytes) == bytes) {
            const size_t total = bytes * static_cast<size_t>(rows);
            // memcpy requires ranges that do not overlap. When source and destination share
            // memory, memmove takes over.
            const bool apart = source.pixels + total <= destination.pixels || destination.pixels + total <= source.pixels;
            if (apart) {
                std::memcpy(destination.pixels, source.pixels, total);
            } else {
                std::memmove(destination.pixels, source.pixels, total);
            }
            return;
        }
        // Only the shared width is copied, so row padding and destination pixels further right
        // keep their bytes.
        for (int32_t y = 0; y < rows; ++y) std::memmove(destination.row(y), source.row(y), bytes);
        return;
    }
    if (isFloatKindFormat(source.format) || isFloatKindFormat(destination.format)) {
        convertFloatPixels(source, destination, mode);
    } else if (!resize) {
        convertWithRecord(makeConverterRecord(source.format, destination.format), source, destination);
    } else {
        scaleIntegerPixels(source, destination, mode);
    }
}

void convertImageFormat(const ImageRef& source, const ImageRef& destination, int32_t x, int32_t y) {
    // The edges are in destination coordinates. A 64-pixel-wide source at x = -16 on a
    // 100-pixel-wide destination gives left 0, right 48 and width 48, read from source column 16.
    const int32_t right = std::min(source.width + x, destination.width);
    const int32_t bottom = std::min(source.height + y, destination.height);
    const int32_t left = std::max(x, 0);
    const int32_t top = std::max(y, 0);
    // A placement entirely outside gives a negative extent: x = 120 on a width of 100 makes 100 -
    // 120 = -20, which becomes 0 and ends the call below.
    const int32_t width = std::max(right - left, 0);
    const int32_t height = std::max(bottom - top, 0);
    if (width == 0 || height == 0 || !hasPixels(source) || !hasPixels(destination)) return;
    // The windows keep the row pitch of the full images, so stepping to the next row still works
    // after the width is narrowed.
    ImageRef to = destination;
    to.pixels = destination.row(top) + static_cast<intptr_t>(left) * bytesPerPixel(destination.format);
    to.width = width;
    to.height = height;
    ImageRef from = source;
    from.pixels = source.row(top - y) + static_cast<intptr_t>(left - x) * bytesPerPixel(source.format);
    from.width = width;
    from.height = height;
    convertPixels(from, to, kScalingNone);
}

// Aligns the highest bits of the two masks. From 0xFF to 0xF800 the top bits are 7 and 15, so the
// left shift is 8 and the effective mask 0xF800. The width is the distance from lowest to highest
// set bit, which assumes masks without gaps.
ChannelShift computeChannelShift(uint32_t sourceMask, uint32_t destinationMask) {
    // An absent channel has mask 0 and no highest bit to align. The all-zero result has an empty
    // effective mask, so the channel contributes nothing.
    if (sourceMask == 0 || destinationMask == 0) return ChannelShift{0, 0, 0, 0, 0};
    const int32_t sourceHigh = 31 - std::countl_zero(sourceMask);
    const int32_t destinationHigh = 31 - std::countl_zero(destinationMask);
    const int32_t d = destinationHigh - sourceHigh;
    ChannelShift shift{};
    shift.leftShift = d > 0 ? d : 0;
    shift.rightShift = d > 0 ? 0 : -d;
    // Only destination bits that receive a source bit remain. Widening 0xF to 0xFF yields 0xF0:
    // the low four bits are left zero, not filled by repeating the value.
    shift.effectiveMask = destinationMask & ((sourceMask >> shift.rightShift) << shift.leftShift);
    shift.sourceBitWidth = sourceHigh - std::countr_zero(sourceMask) + 1;
    shift.destinationMask = destinationMask;
    return shift;
}

namespace {

// The final mask also removes the neighbouring channels that were shifted along. Red 200 (0xC8)
// placed in 0xF800 becomes 0xC800.
uint32_t place(uint32_t packed, uint32_t sourceMask, uint32_t destinationMask) {
    const ChannelShift shift = computeChannelShift(sourceMask, destinationMask);
    return ((packed >> shift.rightShift) << shift.leftShift) & shift.effectiveMask;
}

template <int Bytes>
void fillRow(uint8_t* row, int32_t width, uint32_t value, uint32_t keep) {
    for (int32_t i = 0; i < width; ++i, row += Bytes) {
        // Pixels shorter than four bytes fill only part of this value, so the rest must start at
        // zero. Copying the first bytes matches the low mask bits only on a little-endian machine.
        uint32_t pixel = 0;
        std::memcpy(&pixel, row, Bytes);
        pixel = value | (pixel & keep);
        std::memcpy(row, &pixel, Bytes);
    }
}

// Rows need not be aligned to their unit, so units go through memcpy.
template <typename Unit>
void swapRows(uint8_t* upper, uint8_t* lower, int32_t units) {
    for (int32_t i = 0; i < units; ++i, upper += sizeof(Unit), lower += sizeof(Unit)) {
        Unit a, b;
        std::memcpy(&a, upper, sizeof(Unit));
        std::memcpy(&b, lower, sizeof(Unit));
        std::memcpy(upper, &b, sizeof(Unit));
        std::memcpy(lower, &a, sizeof(Unit));
    }
}

// A format without a descriptor of its own (9, 21) reads the default one, whose
// four-byte pixels would run past the image's rows: such images are left alone.
bool describesPixels(const PixelFormatDescriptor& layout, int32_t format) {
    return layout.bytesPerPixel == bytesPerPixel(format);
}

// Three bytes with no padding or alignment, so swapRows advances by exactly one 24-bit pixel.
struct Bytes3 {
    uint8_t b[3];
};

}  // namespace

void fillImageWithColor(const ImageRef& image, const uint8_t color[4], uint32_t flags) {
    if (isFloatKindFormat(image.format)) {
        reportError("Images of half or float formats cannot be filled with a colour", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return;
    }
    if (!hasPixels(image)) return;
    const PixelFormatDescriptor& layout = pixelFormatDescriptor(image.format);
    if (!describesPixels(layout, image.format)) return;
    // Red goes into the lowest byte and alpha into the highest, matching the source masks used
    // below: {255, 128, 0, 255} packs to 0xFF0080FF. The cast keeps an alpha of 128 or more from
    // being shifted into the sign bit of an int.
    const uint32_t packed = color[0] | (color[1] << 8) | (color[2] << 16) | (static_cast<uint32_t>(color[3]) << 24);
    uint32_t writeMask = 0;
    uint32_t value = 0;
    if (layout.singleChannel) {
        if (flags & 1) writeMask |= layout.luminance.mask;
        if (flags & 2) writeMask |= layout.alpha.mask;
        // Luminance is taken from the red byte alone; green and blue have no influence on
        // single-channel formats.
        value = place(packed, 0xFFu, layout.luminance.mask) | place(packed, 0xFF000000u, layout.alpha.mask);
    } else {
        if (flags & 1) writeMask |= layout.red.mask | layout.green.mask | layout.blue.mask;
        if (flags & 2) writeMask |= layout.alpha.mask;
        value = place(packed, 0xFFu, layout.red.mask) | place(packed, 0xFF00u, layout.green.mask) |
                place(packed, 0xFF0000u, layout.blue.mask) | place(packed, 0xFF000000u, layout.alpha.mask);
    }
    // Channels not selected by the flags must be zero here, since fillRow ORs the value onto the
    // kept bits. With flags 1, old alpha survives through keep; bits belonging to no channel are
    // kept as well.
    value &= writeMask;
    const uint32_t keep = ~writeMask;
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* row = image.row(y);
        switch (layout.bytesPerPixel) {
            case 1: fillRow<1>(row, image.width, value, keep); break;
            case 2: fillRow<2>(row, image.width, value, keep); break;
            case 3: fillRow<3>(row, image.width, value, keep); break;
            case 4: fillRow<4>(row, image.width, value, keep); break;
            default: return;
        }
    }
}

void flipImageRows(const ImageRef& image) {
    if (!hasPixels(image)) return;
    const PixelFormatDescriptor& layout = pixelFormatDescriptor(image.format);
    if (!describesPixels(layout, image.format)) return;
    void (*swap)(uint8_t*, uint8_t*, int32_t) = nullptr;
    int32_t units = 0;
    if (layout.halfChannels) {
        swap = swapRows<uint16_t>;
        // Units are channels here, not pixels: 10 pixels of 8 bytes in a half format make 40 swaps
        // of two bytes per row pair.
        units = image.width * layout.bytesPerPixel / 2;
    } else if (layout.floatChannels) {
        swap = swapRows<uint32_t>;
        units = image.width * layout.bytesPerPixel / 4;
    } else if (layout.integerChannels) {
        units = image.width;
        switch (layout.bytesPerPixel) {
            case 1: swap = swapRows<uint8_t>; break;
            case 2: swap = swapRows<uint16_t>; break;
            case 3: swap = swapRows<Bytes3>; break;
            case 4: swap = swapRows<uint32_t>; break;
            default: return;
        }
    }
    // A layout with none of the three channel kinds leaves the image as it was.
    if (swap == nullptr) return;
    // The two indices close in on the middle. With 5 rows, 0 and 4 then 1 and 3 are exchanged and
    // row 2 stays; an image of one row is not touched.
    for (int32_t upper = 0, lower = image.height - 1; upper < lower; ++upper, --lower) {
        swap(image.row(upper), image.row(lower), units);
    }
}

}  // namespace engine
