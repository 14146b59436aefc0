// Textures whose pixels lie in a file, through the upload queue (asynchronous
// reads into its ring, then the device's upload) beside the same bytes read
// sequentially with fread and handed to bare glTextureSubImage2D. Both sides
// upload into textures whose storage exists from a first round, and each
// iteration ends in glFinish. Goal: the queue's throughput at least 0.8x the
// sequential peer's. Times are wall-clock: the queue's reads run on the
// file-request thread.

#include <benchmark/benchmark.h>

#include <GL/glcorearb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/AsyncFileRequest.h"
#include "files/vfs/FileSystem.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/textures/TextureUploadQueue.h"
#include "gfx/textures/images/TextureFormat.h"

#include "SharedGlDevice.h"

namespace {

using namespace engine;

GlDevice* sharedDevice() { return bench::sharedGlDevice(); }

// A file of `count` RGBA images of side x side, one after another.
std::string pixelFile(int32_t count, int32_t side) {
    const std::string path = "/tmp/engine-upload-queue-bench-" + std::to_string(count) + "x" + std::to_string(side);
    std::vector<uint8_t> image(size_t(side) * side * 4);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 131);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return {};
    for (int32_t i = 0; i < count; ++i)
        std::fwrite(image.data(), 1, image.size(), file);
    std::fclose(file);
    return path;
}

void queueFromFile(benchmark::State& state, int32_t count, int32_t side) {
    GlDevice* device = sharedDevice();
    if (device == nullptr) return state.SkipWithError("no OpenGL context");
    const std::string path = pixelFile(count, side);
    if (path.empty()) return state.SkipWithError("the pixel file could not be written");
    vfs::createFileSystem();
    startFileRequestThread();
    createTextureUploadQueue();
    TextureUploadQueue* queue = getTextureUploadQueue();
    const int32_t imageBytes = side * side * 4;
    std::vector<TextureId> ids(size_t(count), 0);
    for (TextureId& id : ids)
        device->createTextureId(&id);
    std::vector<UploadFence> fences(static_cast<size_t>(count));
    auto round = [&] {
        for (int32_t i = 0; i < count; ++i) {
            TextureUploadRequest* request = queue->acquireRequest();
            request->textureId = ids[size_t(i)];
            request->filePath = path.c_str();
            request->fileOffset = i * imageBytes;
            request->width = side;
            request->height = side;
            request->format = kTexFormatRGBA32;
            request->imageCount = 1;
            request->imageStride = imageBytes;
            request->flags = uploadFlagsBits(kUploadMipCount, 1) | uploadFlagsBits(kUploadDimension, 2);
            fences[size_t(i)] = queue->enqueue(request);
        }
        while (!queue->isFencePassed(fences.back())) {
            queue->process(device, 1000, 4, 0);
            if (!queue->isFencePassed(fences.back())) queue->waitForCurrentRead();
        }
        // The idle step frees the ring, as a frame after the last upload does.
        queue->process(device, 1000, 4, 0);
        glFinish();
    };
    round();
    for (auto _ : state)
        round();
    for (TextureId id : ids)
        device->deleteTexture(id);
    destroyTextureUploadQueue();
    stopFileRequestThread();
    vfs::destroyFileSystem();
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * count * imageBytes);
}

void sequentialReadAndSubImage(benchmark::State& state, int32_t count, int32_t side) {
    if (sharedDevice() == nullptr) return state.SkipWithError("no OpenGL context");
    const std::string path = pixelFile(count, side);
    if (path.empty()) return state.SkipWithError("the pixel file could not be written");
    const size_t imageBytes = size_t(side) * side * 4;
    std::vector<GLuint> textures(size_t(count), 0);
    glCreateTextures(GL_TEXTURE_2D, count, textures.data());
    for (GLuint texture : textures)
        glTextureStorage2D(texture, 1, GL_RGBA8, side, side);
    std::vector<uint8_t> buffer(imageBytes);
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) return state.SkipWithError("the pixel file could not be read");
        for (GLuint texture : textures) {
            if (std::fread(buffer.data(), 1, imageBytes, file) != imageBytes) break;
            glTextureSubImage2D(texture, 0, 0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, buffer.data());
        }
        std::fclose(file);
        glFinish();
    }
    glDeleteTextures(count, textures.data());
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * count * int64_t(imageBytes));
}

void BM_TextureUploadQueue200x64Squared(benchmark::State& state) { queueFromFile(state, 200, 64); }
BENCHMARK(BM_TextureUploadQueue200x64Squared)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_SequentialReadGlTextureSubImage2D200x64Squared(benchmark::State& state) {
    sequentialReadAndSubImage(state, 200, 64);
}
BENCHMARK(BM_SequentialReadGlTextureSubImage2D200x64Squared)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextureUploadQueue4x2048Squared(benchmark::State& state) { queueFromFile(state, 4, 2048); }
BENCHMARK(BM_TextureUploadQueue4x2048Squared)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_SequentialReadGlTextureSubImage2D4x2048Squared(benchmark::State& state) {
    sequentialReadAndSubImage(state, 4, 2048);
}
BENCHMARK(BM_SequentialReadGlTextureSubImage2D4x2048Squared)->Unit(benchmark::kMillisecond)->UseRealTime();

// One step given a 1 ms slice while more uploads are ready than fit into it:
// the step's wall-clock time beyond the slice (uploads stop once it is spent,
// so the overshoot is at most one upload). No peer does this work; the figure
// is the overshoot, goal under 1 ms. 64 textures of 256 x 256 RGBA are read
// into the ring first (slices of 0 collect the reads and upload nothing).
void BM_TextureUploadQueueStepOverAOneMillisecondSlice256Squared(benchmark::State& state) {
    GlDevice* device = sharedDevice();
    if (device == nullptr) return state.SkipWithError("no OpenGL context");
    constexpr int32_t kCount = 64;
    constexpr int32_t kSide = 256;
    constexpr int32_t kBufferMB = 32;
    const std::string path = pixelFile(kCount, kSide);
    if (path.empty()) return state.SkipWithError("the pixel file could not be written");
    vfs::createFileSystem();
    startFileRequestThread();
    createTextureUploadQueue();
    TextureUploadQueue* queue = getTextureUploadQueue();
    const int32_t imageBytes = kSide * kSide * 4;
    std::vector<TextureId> ids(size_t(kCount), 0);
    for (TextureId& id : ids)
        device->createTextureId(&id);
    std::vector<UploadFence> fences(static_cast<size_t>(kCount));
    double worst = 0.0;
    double total = 0.0;
    int64_t steps = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kCount; ++i) {
            TextureUploadRequest* request = queue->acquireRequest();
            request->textureId = ids[size_t(i)];
            request->filePath = path.c_str();
            request->fileOffset = i * imageBytes;
            request->width = kSide;
            request->height = kSide;
            request->format = kTexFormatRGBA32;
            request->imageCount = 1;
            request->imageStride = imageBytes;
            request->flags = uploadFlagsBits(kUploadMipCount, 1) | uploadFlagsBits(kUploadDimension, 2);
            fences[size_t(i)] = queue->enqueue(request);
        }
        for (int32_t i = 0; i <= kCount; ++i) {
            queue->process(device, 0, kBufferMB, 0);
            queue->waitForCurrentRead();
        }
        queue->process(device, 0, kBufferMB, 0);
        const auto start = std::chrono::steady_clock::now();
        queue->process(device, 1, kBufferMB, 0);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        const double overshoot = std::max(0.0, seconds - 0.001);
        worst = std::max(worst, overshoot);
        total += overshoot;
        ++steps;
        while (!queue->isFencePassed(fences.back())) {
            queue->process(device, 1000, kBufferMB, 0);
            if (!queue->isFencePassed(fences.back())) queue->waitForCurrentRead();
        }
        queue->process(device, 1000, kBufferMB, 0);
        glFinish();
    }
    for (TextureId id : ids)
        device->deleteTexture(id);
    destroyTextureUploadQueue();
    stopFileRequestThread();
    vfs::destroyFileSystem();
    std::remove(path.c_str());
    state.counters["overshoot_worst_ms"] = worst * 1000.0;
    state.counters["overshoot_mean_ms"] = steps > 0 ? total * 1000.0 / double(steps) : 0.0;
}
BENCHMARK(BM_TextureUploadQueueStepOverAOneMillisecondSlice256Squared)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
