#pragma once
// The software path between uncompressed texture formats: conversion (with
// nearest or bilinear resizing, see ImageScaling.h), copying at an offset,
// filling and flipping. Formats without a direct row routine go through
// format 5 (bytes alpha, red, green, blue); float-kind formats (halves and
// floats) through their own tables.
//
// Everything works on caller-owned images and may run on any thread; the
// tables are read-only and built at compile time. Row buffers are allocated
// once per call (global array allocation, memory label 8), never per row.

#include <cstdint>

#include "gfx/textures/images/ImageRef.h"

namespace engine {

enum ScalingMode : int32_t {
    kScalingNone = 0,
    kScalingNearest = 1,
    kScalingBilinear = 2,
};

// The argument of every row routine. x start and x step are unsigned 16.16
// source positions (scaling only); destination pixel i samples
// x = xStart + i * xStep. The y fraction is 16.16 for integer kernels and a
// float in [0, 1) for float kernels.
struct PixelRowJob {
    void* destination = nullptr;
    const void* source = nullptr;
    const void* secondSource = nullptr;
    int32_t count = 0;
    uint32_t xStart = 0;
    uint32_t xStep = 0;
    uint32_t yFraction = 0;
    float yFractionFloat = 0.0f;
};

using PixelRowRoutine = void (*)(const PixelRowJob& job);

// A direct routine, or two steps through an intermediate row that the record
// owns. The buffer grows only when a job needs more pixels than it holds; the
// user of the record frees it with releaseBuffer.
struct ConverterRecord {
    void convertRow(const PixelRowJob& job);
    void releaseBuffer();

    bool twoStep = false;
    PixelRowRoutine first = nullptr;
    PixelRowRoutine second = nullptr;
    uint8_t* buffer = nullptr;
    int32_t capacity = 0;  // pixels
    int32_t intermediateBytesPerPixel = 0;
};

// Converts the source's pixels into the destination's format. Mode 0 copies
// the region the two top-left corners share; modes 1 and 2 resize when the
// sizes differ. Nothing happens when either image has no pixels, and pairs the
// tables hold no routines for are left alone (the destination keeps its
// pixels). The float scaler reports a resize between different float-kind formats.
void convertPixels(const ImageRef& source, const ImageRef& destination, int32_t mode);
// Copies the source into the destination with its top-left corner at (x, y),
// clipped to the destination, converting formats without scaling.
void convertImageFormat(const ImageRef& source, const ImageRef& destination, int32_t x, int32_t y);
// Colour is red, green, blue, alpha; flags bit 0 writes the colour channels,
// bit 1 alpha. Float-kind images are refused with an error report, unchanged.
void fillImageWithColor(const ImageRef& image, const uint8_t color[4], uint32_t flags);
// Reverses the order of the rows in place.
void flipImageRows(const ImageRef& image);

bool isIntegerConversionFormat(int32_t format);  // 5, 1000, 14, 4, 3, 8, 7, 2, 13, 1, 1001
bool isFloatKindFormat(int32_t format);          // 6, 15-20, 23

// kind 0: the direct routine between two integer formats (null when there is
// none); 1: the nearest scaler for sourceFormat's pixel size; 2: its bilinear kernel.
PixelRowRoutine findPixelConverter(int32_t sourceFormat, int32_t destinationFormat, int32_t kind);
// The format integer scaling works in; -1 when neither format is in the preference list.
int32_t chooseCommonFormat(const ImageRef& source, const ImageRef& destination, int32_t mode);

ConverterRecord makeConverterRecord(int32_t sourceFormat, int32_t destinationFormat);
ConverterRecord makeFloatConverterRecord(int32_t sourceFormat, int32_t destinationFormat);
ConverterRecord makeIntToFloatConverterRecord(int32_t sourceFormat, int32_t destinationFormat);
ConverterRecord makeFloatToIntConverterRecord(int32_t sourceFormat, int32_t destinationFormat);
// min(heights) rows of min(widths) pixels through the record.
void convertRowsWithRecord(ConverterRecord& record, const ImageRef& source, const ImageRef& destination);

// Entry i = {i x red weight, i x green weight, i x blue weight, 0}, truncated;
// a colour's luminance is entry[r][0] + entry[g][1] + entry[b][2] (at most 255).
struct LuminanceTable {
    uint8_t entries[256][4];
};
constexpr LuminanceTable buildLuminanceTable() {
    // Weights 77, 150 and 28 over 255 (about 0.302, 0.588, 0.110): white stays 255.
    LuminanceTable table{};
    for (uint32_t i = 0; i < 256; ++i) {
        table.entries[i][0] = static_cast<uint8_t>(i * 77 / 255);
        table.entries[i][1] = static_cast<uint8_t>(i * 150 / 255);
        table.entries[i][2] = static_cast<uint8_t>(i * 28 / 255);
        table.entries[i][3] = 0;
    }
    return table;
}
extern const LuminanceTable luminanceTable;

struct ChannelShift {
    int32_t leftShift;
    int32_t rightShift;
    int32_t sourceBitWidth;
    uint32_t effectiveMask;
    uint32_t destinationMask;
};
// Moves a channel from sourceMask's bits to destinationMask's, keeping its top bits.
ChannelShift computeChannelShift(uint32_t sourceMask, uint32_t destinationMask);

}  // namespace engine
