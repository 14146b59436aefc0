#pragma once
// The row routine tables behind convertPixels and the scaling kernels, for the
// conversion code and its tests.

#include <cstdint>

#include "gfx/textures/images/PixelConversion.h"

namespace engine::pixels {

// Position of a code in the integer list 5, 1000, 14, 4, 3, 8, 7, 2, 13, 1, 1001; -1 outside.
int integerListIndex(int32_t format);
// Position in the float-kind list 18, 19, 23, 20, 6, 15, 16, 17; -1 outside.
int floatListIndex(int32_t format);

// The direct routine of the integer matrix, or null.
PixelRowRoutine integerRoutine(int32_t sourceFormat, int32_t destinationFormat);
// The float-kind matrix (every pair), and the routines from and to format 5.
PixelRowRoutine floatRoutine(int32_t sourceFormat, int32_t destinationFormat);
PixelRowRoutine routineFrom5ToFloat(int32_t destinationFormat);
PixelRowRoutine routineFromFloatTo5(int32_t sourceFormat);

// Scalers (ImageScaling.cpp).
PixelRowRoutine nearestScaler(int32_t bytesPerPixel);
PixelRowRoutine bilinearKernel(int32_t format);
PixelRowRoutine floatBilinearKernel(int32_t format);

}  // namespace engine::pixels
