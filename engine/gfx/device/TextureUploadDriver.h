#pragma once
// How the device drives the texture upload queue, which lives above it: the
// texture code installs the queue's step, its wait for the current read and its
// fence test when it creates the queue, and removes them when it destroys it.
//
// Threads: installed and called on the main thread.

#include <cstdint>

#include "gfx/device/DeviceTypes.h"

namespace engine {

class GraphicsDevice;
struct UploadFence;

struct TextureUploadDriver {
    void (*step)(GraphicsDevice* device, int32_t timeSliceMs, int32_t bufferSizeMB, TextureId awaitedTextureId);
    void (*waitForCurrentRead)();
    bool (*isFencePassed)(const UploadFence& fence);
};

// Null until installed.
const TextureUploadDriver* getTextureUploadDriver();
void installTextureUploadDriver(const TextureUploadDriver* driver);

}  // namespace engine
