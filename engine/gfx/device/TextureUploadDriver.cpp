/*
 * Keeps a single process-wide pointer to the driver's function table; only the pointer is stored,
 * so the table must outlive its installation.
 */
#include "gfx/device/TextureUploadDriver.h"

namespace engine {

namespace {

const TextureUploadDriver* gTextureUploadDriver = nullptr;

}  // namespace

const TextureUploadDriver* getTextureUploadDriver() { return gTextureUploadDriver; }

void installTextureUploadDriver(const TextureUploadDriver* driver) { gTextureUploadDriver = driver; }

}  // namespace engine
