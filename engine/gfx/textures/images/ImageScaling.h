#pragma once
// Nearest and bilinear resampling in 16.16 fixed point, the resizing half of
// convertPixels. Integer formats are scaled in a common format, each source
// row converted into it once (a two-row cache); float-kind formats by a float
// bilinear scaler. The integer kernels truncate (0 and 255 blend to 127).
// Any thread; one row buffer per call, none per row.

#include <cstdint>

#include "gfx/textures/images/PixelConversion.h"

namespace engine {

struct ScalingSteps {
    uint32_t xStart;
    uint32_t xStep;
    uint32_t yStart;
    uint32_t yStep;
};

// Reduction: step = S x 65536 / D, start = step / 2 - 32768; enlargement:
// step = (S - 1) x 65536 / (D - 1), start 0, so the end pixels meet.
ScalingSteps computeBilinearSteps(const ImageRef& source, const ImageRef& destination);
// step = S x 65536 / D, start = step / 2 (the centres of the destination pixels).
ScalingSteps computeNearestSteps(const ImageRef& source, const ImageRef& destination);

// Both images in the same float-kind format; a different format is reported
// and nothing is written.
void scaleFloatImageBilinear(const ImageRef& source, const ImageRef& destination);

// The scaled integer path once its pieces are chosen: `scaler` works in
// `commonFormat`; `input` (source to common) and `output` (common to
// destination) may be null when the formats already match. Frees the records'
// buffers.
void scaleRowsWithRecords(const ImageRef& source, const ImageRef& destination, int32_t mode, int32_t commonFormat,
                          PixelRowRoutine scaler, ConverterRecord* input, ConverterRecord* output);

// The kernels, by format (see findPixelConverter).
void scaleRowNearest8(const PixelRowJob& job);
void scaleRowNearest16(const PixelRowJob& job);
void scaleRowNearest24(const PixelRowJob& job);
void scaleRowNearest32(const PixelRowJob& job);
void bilinearRow8(const PixelRowJob& job);
void bilinearRow565(const PixelRowJob& job);
void bilinearRow24(const PixelRowJob& job);
void bilinearRow4444(const PixelRowJob& job);
void bilinearRow32(const PixelRowJob& job);
void bilinearRowFloat1(const PixelRowJob& job);
void bilinearRowFloat2(const PixelRowJob& job);
void bilinearRowFloat3(const PixelRowJob& job);
void bilinearRowFloat4(const PixelRowJob& job);
void bilinearRowHalf1(const PixelRowJob& job);
void bilinearRowHalf2(const PixelRowJob& job);
void bilinearRowHalf4(const PixelRowJob& job);

}  // namespace engine
