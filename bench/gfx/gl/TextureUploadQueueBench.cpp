// Textures whose pixels lie in a file, through the upload queue (asynchronous
// reads into its ring, then the device's upload) beside the same bytes read
// sequentially with fread and handed to bare glTextureSubImage2D. Both sides
// upload into textures whose storage exists from a first round, and each
// iteration ends in glFinish. Goal: the queue's throughput at least 0.8x the
// sequential peer's. Times are wall-clock: the queue's reads run on the
// file-request thread.

#include <benchmark/benchmark.h>

#include <GL/glcorearb.h>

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

}  // namespace
