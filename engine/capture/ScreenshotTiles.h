#pragma once
// The super-sized capture: the view rendered n x n times with the projections
// shifted by a fraction of a pixel, each tile read back and interleaved into
// one image n times wider and higher, with texture sampling made sharper for
// the duration. Everything the capture changes (viewports, custom matrices,
// mip biases, anisotropy limits, the device's sRGB write) is put back
// afterwards, whether or not the capture succeeded; cameras and textures
// destroyed meanwhile are skipped.
//
// Threads: the main thread, inside the frame.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "objects/model/InstanceId.h"
#include "objects/serialize/ValueRecords.h"

namespace engine {

class ImageBuffer;
struct ImageRef;

struct CameraViewportRecord {
    InstanceId camera;
    FloatRect viewport;
};

struct TextureBiasRecord {
    InstanceId texture;
    float samplerBias;
};

struct TextureBiasState {
    DynamicArray<TextureBiasRecord> textures;
    int32_t anisoMin = 1;
    int32_t anisoMax = 16;
};

// The mip bias a factor adds to flat mipmapped textures: one level sharper
// per doubling, -log2(n).
float mipBiasForSuperSize(int32_t superSize);

// Every on-screen camera of the camera manager that resolves.
void saveCameraViewports(DynamicArray<CameraViewportRecord>& out);
// Tile (column j, row i) of n: each recorded camera's projection, recomputed,
// is shifted so that the tile samples its share of every pixel.
void jitterCameraProjections(const DynamicArray<CameraViewportRecord>& cameras, int32_t n, int32_t j, int32_t i);
void restoreCameraViewports(const DynamicArray<CameraViewportRecord>& cameras);

// Remembers the anisotropy limits and every texture's bias, sets both limits
// to 16, adds the bias to the flat mipmapped textures and re-applies every
// texture's sampler settings.
void biasTexturesForCapture(float bias, TextureBiasState& out);
void restoreTextureBiases(const TextureBiasState& state);

// Tile pixel (c, r) goes to image pixel (c * n + j, r * n + i); both images
// hold 4-byte pixels and the image is n times the tile's size.
void copyTileInterleaved(const ImageRef& tile, ImageRef& image, int32_t j, int32_t i, int32_t n);
// The n tiles of tile row i at once (tiles[j] is tile (j, i), all of one
// size): each image row r * n + i is written in one pass.
void copyTileRowInterleaved(const ImageRef* tiles, ImageRef& image, int32_t i, int32_t n);

// The tiled capture of a w x h screen at {x, y}: an R8G8B8A8 image of
// (w * n) x (h * n) owned by the caller, or null, reported, when that image
// cannot be held (decided before any tile renders) or a tile cannot be read.
ImageBuffer* renderTiledScreenshot(int32_t x, int32_t y, int32_t w, int32_t h, int32_t n);

}  // namespace engine
