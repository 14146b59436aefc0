// The OpenGL device's hot paths beside the bare OpenGL calls that do the same
// work on the same context: texture upload, cached-state draws, indexed
// buffer draws through a vertex declaration, buffer writes and read-back. Each iteration ends in glFinish on both sides, so the figures
// are the work done, not the work queued.
//
// A 1024x1024 RGBA flat texture's uploadToGpu with its full mip chain beside
// the same eleven levels handed to bare glTextureSubImage2D calls. Both keep
// the texture storage of the first upload, as the device does for a new
// upload of the same shape. Goal: at most 1.1x the bare calls.

#include <benchmark/benchmark.h>

#include <GL/glcorearb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/memory/Memory.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/ProgramTypes.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureImageData.h"
#include "gfx/textures/images/TextureFormat.h"

#include "SharedGlDevice.h"

namespace {

using namespace engine;

// Null when there is no OpenGL context. Each benchmark calls this before its first OpenGL call and
// reports itself as skipped on null, so a machine without a display still gets through the run.
GlDevice* sharedDevice() { return bench::sharedGlDevice(); }

// 2048 x 2048 pixels of 4 bytes make 16,777,216 bytes, so each upload moves 16 MiB.
constexpr int32_t kTextureSize = 2048;

void BM_UploadTexture2048Rgba8(benchmark::State& state) {
    GlDevice* device = sharedDevice();
    if (device == nullptr) return state.SkipWithError("no OpenGL context");
    std::vector<uint8_t> pixels(size_t(kTextureSize) * kTextureSize * 4, 0x5A);
    TextureId texture = 0;
    // The id is made once and reused. The first upload to it falls inside the timed loop, so any
    // one-time work it needs is spread over the iterations, while the bare version below sets its
    // storage up beforehand.
    device->createTextureId(&texture);
    for (auto _ : state) {
        device->uploadTexture(texture, kTextureDimension2D, pixels.data(), int32_t(pixels.size()), kTextureSize,
                              kTextureSize, 4, 1, 0, 0, 0);
        // Waits until the upload is complete. Without it the loop would mostly time how fast
        // commands can be queued.
        glFinish();
    }
    device->deleteTexture(texture);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_UploadTexture2048Rgba8)->Unit(benchmark::kMillisecond);

void BM_GlTextureSubImage2D2048Rgba8(benchmark::State& state) {
    if (sharedDevice() == nullptr) return state.SkipWithError("no OpenGL context");
    std::vector<uint8_t> pixels(size_t(kTextureSize) * kTextureSize * 4, 0x5A);
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    // Storage of one level is allocated before timing, so the loop only replaces the pixels and
    // never reallocates.
    glTextureStorage2D(texture, 1, GL_RGBA8, kTextureSize, kTextureSize);
    for (auto _ : state) {
        glTextureSubImage2D(texture, 0, 0, 0, kTextureSize, kTextureSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glFinish();
    }
    glDeleteTextures(1, &texture);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_GlTextureSubImage2D2048Rgba8)->Unit(benchmark::kMillisecond);

// One small triangle per draw, from a program that reads the built-in block.
constexpr const char* kVertex =
    "#version 450\n"
    "out gl_PerVertex { vec4 gl_Position; };\n"
    "layout(std140, binding = 15) uniform EngineBuiltins { mat4 mvp; mat4 rest[5]; };\n"
    "const vec2 corners[3] = vec2[](vec2(0, 0), vec2(0.05, 0), vec2(0, 0.05));\n"
    "void main() { gl_Position = mvp * vec4(corners[gl_VertexID], 0.0, 1.0); }\n";
constexpr const char* kFragment =
    "#version 450\n"
    "layout(location = 0) out vec4 result;\n"
    "void main() { result = vec4(1.0); }\n";
// Draws per iteration, used by all four draw benchmarks. Many draws share one glFinish, so the
// wait adds little to the cost of a draw.
constexpr int32_t kDraws = 10000;

void BM_CachedStateDraws10000(benchmark::State& state) {
    GlDevice* device = sharedDevice();
    if (device == nullptr) return state.SkipWithError("no OpenGL context");
    // Type 15 is given the vertex source and type 16 the fragment source. The array has a slot for
    // each stage the device knows, and the slots not listed are null.
    DeviceProgram* stages[kGlStageCount] = {createDeviceProgramForType(15, kVertex, nullptr),
                                            createDeviceProgramForType(16, kFragment, nullptr)};
    // Default descriptors are enough, since the benchmark is about setting states again and not
    // about what they do. The handles are created once, before the loop.
    const BlendDescriptor blendDescription;
    const DepthDescriptor depthDescription;
    const RasterDescriptor rasterDescription;
    BlendStateHandle blend = device->createBlendState(&blendDescription);
    DepthStateHandle depth = device->createDepthState(&depthDescription);
    RasterStateHandle raster = device->createRasterState(&rasterDescription);
    const int32_t viewport[4] = {0, 0, 64, 64};
    device->setViewport(viewport);
    for (auto _ : state) {
        for (int32_t i = 0; i < kDraws; ++i) {
            // The same four settings come before every draw, though only the first round can
            // change anything. The rest measure what the device spends on noticing that a state is
            // already in place.
            device->setBlendState(blend);
            device->setDepthState(depth);
            device->setRasterState(raster);
            device->setProgramPipeline(stages);
            // Three vertices, one instance and no vertex buffer: the shader picks its corners by
            // gl_VertexID. Under an identity matrix an edge of 0.05 covers 0.05 x 32 = 1.6 pixels
            // of the 64-pixel viewport, so filling pixels costs next to nothing.
            device->drawProcedural(0, 3, 1);
        }
        glFinish();
    }
    // An array of nulls takes the programs out of the pipeline before they are released, so the
    // device is not left with stages that no longer exist.
    DeviceProgram* none[kGlStageCount] = {};
    device->setProgramPipeline(none);
    device->releaseProgramSet(stages[0]);
    device->releaseProgramSet(stages[1]);
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}
BENCHMARK(BM_CachedStateDraws10000)->Unit(benchmark::kMillisecond);

// The hand-written side of a draw pair: its own pipeline of the two stages
// and its own block of six matrices at the built-in binding, bound while it
// lives; the device's pipeline, block and vertex array come back after.
struct HandWrittenPipeline {
    HandWrittenPipeline(const char* vertexSource, const char* fragmentSource) {
        // glCreateShaderProgramv compiles and links one stage as a separable program, which a
        // pipeline object needs. Separable programs are also why the vertex sources redeclare
        // gl_PerVertex.
        vertex = glCreateShaderProgramv(GL_VERTEX_SHADER, 1, &vertexSource);
        fragment = glCreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &fragmentSource);
        glCreateProgramPipelines(1, &pipeline);
        glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, vertex);
        glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, fragment);
        // The device's buffer at binding 15 is looked up before glBindBufferBase replaces it
        // below; asked for later, the answer would be this object's own buffer.
        glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 15, &deviceBlock);
        // The constructor does not change the vertex array, but the indexed benchmark binds its
        // own while this object lives, so the device's array is remembered here.
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &deviceVertexArray);
        glCreateBuffers(1, &uniforms);
        // The storage is immutable, and glNamedBufferSubData may write to such a buffer only if it
        // was created with GL_DYNAMIC_STORAGE_BIT. Without the flag writeBlock would raise an
        // OpenGL error.
        glNamedBufferStorage(uniforms, sizeof(matrices), nullptr, GL_DYNAMIC_STORAGE_BIT);
        glBindBufferBase(GL_UNIFORM_BUFFER, 15, uniforms);
        glBindProgramPipeline(pipeline);
        glViewport(0, 0, 64, 64);
        // Elements 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so all six become identity
        // and the corners reach the screen unscaled.
        for (auto& matrix : matrices) matrix[0] = matrix[5] = matrix[10] = matrix[15] = 1.0f;
    }
    // Deleting a bound buffer or pipeline resets its binding to zero, so the device's objects are
    // bound again only after the deletions. The device would otherwise go on with bindings it did
    // not change itself.
    ~HandWrittenPipeline() {
        glDeleteBuffers(1, &uniforms);
        glDeleteProgramPipelines(1, &pipeline);
        glDeleteProgram(vertex);
        glDeleteProgram(fragment);
        // The pipeline name is asked from the device, so unlike the other two bindings it needs no
        // saved copy.
        glBindProgramPipeline(sharedDevice()->pipelineName());
        glBindBufferBase(GL_UNIFORM_BUFFER, 15, GLuint(deviceBlock));
        glBindVertexArray(GLuint(deviceVertexArray));
    }
    // What the device writes before each draw.
    void writeBlock() { glNamedBufferSubData(uniforms, 0, sizeof(matrices), matrices); }

    GLuint vertex = 0;
    GLuint fragment = 0;
    GLuint pipeline = 0;
    GLuint uniforms = 0;
    // Signed because the glGet integer queries write GLint; the values are cast back to names when
    // they are bound again.
    GLint deviceBlock = 0;
    GLint deviceVertexArray = 0;
    // Matches the shaders' block of mvp plus rest[5]: six matrices of 64 bytes, 384 in all. std140
    // puts no padding between mat4 members, so the array can be copied as it is.
    float matrices[6][16] = {};
};

void BM_HandWrittenGlDraws10000(benchmark::State& state) {
    if (sharedDevice() == nullptr) return state.SkipWithError("no OpenGL context");
    // Built after the device check, since its constructor already needs a current context. It goes
    // out of scope at the end of the function and hands the device its bindings back.
    HandWrittenPipeline pipeline(kVertex, kFragment);
    for (auto _ : state) {
        for (int32_t i = 0; i < kDraws; ++i) {
            // The block is written before each draw even though its values never change, because
            // the device does so too. Leaving it out would make the bare side look cheaper than
            // the same work really is.
            pipeline.writeBlock();
            glDrawArraysInstanced(GL_TRIANGLES, 0, 3, 1);
        }
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}
BENCHMARK(BM_HandWrittenGlDraws10000)->Unit(benchmark::kMillisecond);

// An indexed quad per draw, positions and colours in two streams, through a
// program that reads the built-in block. Both sides write the block's six
// matrices, bind the two streams and the index buffer, then draw. Goal: at
// most 1.5x the hand-written loop, as for the procedural draws.
constexpr const char* kMeshVertex =
    "#version 450\n"
    "out gl_PerVertex { vec4 gl_Position; };\n"
    "layout(std140, binding = 15) uniform EngineBuiltins { mat4 mvp; mat4 rest[5]; };\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(location = 2) in vec4 colour;\n"
    "layout(location = 0) out vec4 shade;\n"
    "void main() { shade = colour; gl_Position = mvp * vec4(position, 1.0); }\n";
constexpr const char* kMeshFragment =
    "#version 450\n"
    "layout(location = 0) in vec4 shade;\n"
    "layout(location = 0) out vec4 result;\n"
    "void main() { result = shade; }\n";
// Three floats per corner give a stride of 12 bytes, and the colours below have a stride of 4.
// Both strides are repeated as literals where the streams are bound, so a change of format has to
// be made there too.
constexpr float kQuadPositions[4][3] = {{0, 0, 0}, {0.05f, 0, 0}, {0.05f, 0.05f, 0}, {0, 0.05f, 0}};
constexpr uint8_t kQuadColours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
// Two triangles, 0-1-2 and 0-2-3, share the diagonal from corner 0 to corner 2. Six indices draw
// the quad from four vertices.
constexpr uint16_t kQuadIndices[6] = {0, 1, 2, 0, 2, 3};

void BM_DrawBuffersIndexed10000(benchmark::State& state) {
    GlDevice* device = sharedDevice();
    if (device == nullptr) return state.SkipWithError("no OpenGL context");
    DeviceProgram* stages[kGlStageCount] = {createDeviceProgramForType(15, kMeshVertex, nullptr),
                                            createDeviceProgramForType(16, kMeshFragment, nullptr)};
    // The programs are set once, outside the loop. Unlike the procedural benchmark, this one
    // measures the stream, index buffer and declaration path of drawBuffers, not repeated state
    // setting.
    device->setProgramPipeline(stages);
    DeviceBuffer* positions = device->createBuffer();
    device->updateBuffer(positions, 0, 0, sizeof(kQuadPositions), kQuadPositions, 0);
    DeviceBuffer* colours = device->createBuffer();
    device->updateBuffer(colours, 0, 0, sizeof(kQuadColours), kQuadColours, 0);
    DeviceBuffer* indices = device->createBuffer();
    device->updateBuffer(indices, 0, 0, sizeof(kQuadIndices), kQuadIndices, 0);
    // The order gives the stream numbers: positions are stream 0 and colours stream 1. The layout
    // below refers to them by these numbers.
    const DrawStreamBindings::Stream streams[2] = {{positions, 12}, {colours, 4}};
    // Value-initialised, so the channels not filled in below stay zero.
    VertexLayout layout{};
    layout.channels[kChannelPosition] = {0, 0, kVertexFormatFloat32, 3};
    // Stream 1, offset 0, four normalised bytes, so 255 reaches the shader as 1.0. The
    // hand-written version states the same with GL_UNSIGNED_BYTE and GL_TRUE.
    layout.channels[kChannelColor] = {1, 0, kVertexFormatUNorm8, 4};
    DeviceVertexDeclaration* declaration = device->createVertexDeclaration(&layout);
    // Names the two channels that the mesh vertex shader reads, and no others.
    const uint32_t mask = channelBit(kChannelPosition) | channelBit(kChannelColor);
    DrawRange range;
    range.indexCount = 6;
    const int32_t viewport[4] = {0, 0, 64, 64};
    device->setViewport(viewport);
    for (auto _ : state) {
        // One range of six indices per call, so each call is one quad. The same buffers and
        // declaration are passed every time.
        for (int32_t i = 0; i < kDraws; ++i) device->drawBuffers(indices, streams, 2, &range, 1, declaration, &mask);
        glFinish();
    }
    DeviceProgram* none[kGlStageCount] = {};
    device->setProgramPipeline(none);
    device->releaseProgramSet(stages[0]);
    device->releaseProgramSet(stages[1]);
    // The buffers go last, after the loop's final glFinish and after the programs have been taken
    // out of the pipeline.
    for (DeviceBuffer* buffer : {positions, colours, indices}) device->destroyBuffer(buffer);
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}
BENCHMARK(BM_DrawBuffersIndexed10000)->Unit(benchmark::kMillisecond);

void BM_HandWrittenGlIndexedDraws10000(benchmark::State& state) {
    if (sharedDevice() == nullptr) return state.SkipWithError("no OpenGL context");
    // Declared before the vertex array is made, so its destructor runs after the clean-up at the
    // end of the function and can bind the device's vertex array again as the last step.
    HandWrittenPipeline pipeline(kMeshVertex, kMeshFragment);
    GLuint buffers[3] = {};  // positions, colours, indices
    glCreateBuffers(3, buffers);
    glNamedBufferData(buffers[0], sizeof(kQuadPositions), kQuadPositions, GL_STATIC_DRAW);
    glNamedBufferData(buffers[1], sizeof(kQuadColours), kQuadColours, GL_STATIC_DRAW);
    glNamedBufferData(buffers[2], sizeof(kQuadIndices), kQuadIndices, GL_STATIC_DRAW);
    GLuint vertexArray = 0;
    glCreateVertexArrays(1, &vertexArray);
    // Attribute 0 reads three floats from binding point 0, and attribute 2 reads four bytes from
    // binding point 1. The numbers 0 and 2 are the locations written in kMeshVertex. GL_TRUE
    // scales the bytes to the range 0 to 1.
    glVertexArrayAttribFormat(vertexArray, 0, 3, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(vertexArray, 0, 0);
    glEnableVertexArrayAttrib(vertexArray, 0);
    glVertexArrayAttribFormat(vertexArray, 2, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0);
    glVertexArrayAttribBinding(vertexArray, 2, 1);
    glEnableVertexArrayAttrib(vertexArray, 2);
    glBindVertexArray(vertexArray);
    for (auto _ : state) {
        for (int32_t i = 0; i < kDraws; ++i) {
            // Both streams and the index buffer are attached again for every draw although they
            // stay the same, to match the binding work on the device's side. Moving these calls
            // out of the loop would make the comparison unequal.
            glVertexArrayVertexBuffer(vertexArray, 0, buffers[0], 0, 12);
            glVertexArrayVertexBuffer(vertexArray, 1, buffers[1], 0, 4);
            glVertexArrayElementBuffer(vertexArray, buffers[2]);
            pipeline.writeBlock();
            // With an element buffer attached, the pointer argument is a byte offset into it, so
            // null means the first index. The base vertex 0 is added to each index.
            glDrawElementsBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, 0);
        }
        glFinish();
    }
    // Unbound before it is deleted; the pipeline's destructor then binds the device's own vertex
    // array.
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteBuffers(3, buffers);
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}
BENCHMARK(BM_HandWrittenGlIndexedDraws10000)->Unit(benchmark::kMillisecond);

// 1 << 20 = 1,048,576 bytes, the size both buffer benchmarks write in each iteration.
constexpr int32_t kBufferBytes = 1 << 20;

void BM_MapWriteUnmap1MiB(benchmark::State& state) {
    GlDevice* device = sharedDevice();
    if (device == nullptr) return state.SkipWithError("no OpenGL context");
    std::vector<uint8_t> source(kBufferBytes, 0x33);
    DeviceBuffer* buffer = device->createBuffer();
    // A null source gives the buffer its size without any content. This happens before the loop,
    // so the timed part covers only mapping, copying and unmapping.
    device->updateBuffer(buffer, 0, 0, kBufferBytes, nullptr, 1);
    for (auto _ : state) {
        void* memory = device->mapBuffer(buffer, 0, 0);
        std::memcpy(memory, source.data(), kBufferBytes);
        // The count passed is the number of bytes just written, here the whole buffer. The mapped
        // pointer must not be used after this call.
        device->unmapBuffer(buffer, kBufferBytes);
        glFinish();
    }
    device->destroyBuffer(buffer);
    state.SetBytesProcessed(int64_t(state.iterations()) * kBufferBytes);
}
BENCHMARK(BM_MapWriteUnmap1MiB)->Unit(benchmark::kMicrosecond);

void BM_GlNamedBufferSubData1MiB(benchmark::State& state) {
    if (sharedDevice() == nullptr) return state.SkipWithError("no OpenGL context");
    std::vector<uint8_t> source(kBufferBytes, 0x33);
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    // glNamedBufferData makes mutable storage, which glNamedBufferSubData may write without a
    // storage flag. The size is fixed here, so the loop only replaces the content.
    glNamedBufferData(buffer, kBufferBytes, nullptr, GL_DYNAMIC_DRAW);
    for (auto _ : state) {
        glNamedBufferSubData(buffer, 0, kBufferBytes, source.data());
        glFinish();
    }
    glDeleteBuffers(1, &buffer);
    state.SetBytesProcessed(int64_t(state.iterations()) * kBufferBytes);
}
BENCHMARK(BM_GlNamedBufferSubData1MiB)->Unit(benchmark::kMicrosecond);

constexpr int32_t kReadSize = 1024;

// Both read a 1024 x 1024 RGBA8 surface bound as the target.
SurfaceHandle bindReadSurface(GlDevice* device, TextureId* texture) {
    // The texture id goes back to the caller through the pointer, and the surface is the return
    // value. Afterwards the surface is the current render target, which the glReadPixels benchmark
    // relies on.
    device->createTextureId(texture);
    SurfaceHandle surface = nullptr;
    device->createColorRenderSurface(&surface, *texture, kReadSize, kReadSize, 1, 1, kTextureDimension2D, 0, 0);
    RenderTargetSetup setup;
    // The whole struct is zeroed first, so every field not set below is zero or null and not
    // whatever was on the stack.
    std::memset(&setup, 0, sizeof(setup));
    setup.colors[0] = surface;
    setup.colorCount = 1;
    device->applyRenderTargetSetup(&setup);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    // The clear gives the surface defined content, so the reads do not fetch memory that was never
    // written.
    device->clear(kClearColor, grey, kClearDepthFar, 0);
    return surface;
}

void unbindReadSurface(GlDevice* device, SurfaceHandle surface) {
    RenderTargetSetup setup;
    std::memset(&setup, 0, sizeof(setup));
    // The back buffer becomes the target before the surface is destroyed, so the device is not
    // left drawing to a surface that is gone.
    device->getBackBufferColorSurface(&setup.colors[0]);
    setup.colorCount = 1;
    device->applyRenderTargetSetup(&setup);
    // The handle was passed by value, so the call gets the address of a local copy. The caller's
    // own handle keeps its old value and must not be used after this function.
    device->destroyRenderSurface(&surface);
}

void BM_ReadBack1024(benchmark::State& state) {
    GlDevice* device = sharedDevice();
    if (device == nullptr) return state.SkipWithError("no OpenGL context");
    TextureId texture = 0;
    SurfaceHandle surface = bindReadSurface(device, &texture);
    // 1024 x 1024 x 4 = 4,194,304 bytes, allocated once so that the loop times the read and not
    // the allocation.
    std::vector<uint8_t> pixels(size_t(kReadSize) * kReadSize * 4);
    for (auto _ : state) {
        device->readBackForScreenshot(0, 0, kReadSize, kReadSize, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
    unbindReadSurface(device, surface);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_ReadBack1024)->Unit(benchmark::kMicrosecond);

void BM_GlReadPixels1024(benchmark::State& state) {
    GlDevice* device = sharedDevice();
    if (device == nullptr) return state.SkipWithError("no OpenGL context");
    TextureId texture = 0;
    SurfaceHandle surface = bindReadSurface(device, &texture);
    std::vector<uint8_t> pixels(size_t(kReadSize) * kReadSize * 4);
    for (auto _ : state) {
        // A read into client memory returns only when the pixels have arrived, so this loop needs
        // no glFinish. A row has 4096 bytes, a multiple of every pack alignment OpenGL allows, so
        // the rows lie without gaps and fill the vector exactly.
        glReadPixels(0, 0, kReadSize, kReadSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
    unbindReadSurface(device, surface);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_GlReadPixels1024)->Unit(benchmark::kMicrosecond);

constexpr int32_t kMippedSide = 1024;
// 1024 is 2^10, so halving it down to 1 gives 11 levels: 1024, 512 and so on to 1. The two
// constants must be changed together.
constexpr int32_t kMipLevels = 11;

void BM_FlatTextureUploadToGpu1024Rgba32FullMips(benchmark::State& state) {
    if (sharedDevice() == nullptr) return state.SkipWithError("no OpenGL context");
    FlatTexture flat(kMemDefault, 0);
    FlatTexture* texture = &flat;
    // Set before create, because the benchmark goes on using the pixels in main memory: it fills
    // them itself and uploads them again in every iteration.
    texture->setReadable(true);
    texture->create(kMippedSide, kMippedSide, kTexFormatRGBA32, kFlatTextureMips, 1, -1, nullptr);
    const TextureImageData* store = texture->imageData();
    // A shorter chain would mean less data than the bare version sends and a figure that looks too
    // good, so the benchmark stops with an error instead.
    if (store == nullptr || store->mipCount != kMipLevels) return state.SkipWithError("no full mip chain");
    std::memset(store->bytes(), 0x5A, store->dataSize());
    // The first upload runs before timing, so creating the storage is not counted. The bare
    // version allocates its storage before its loop as well.
    texture->uploadToGpu();
    glFinish();
    GLint levels = 0;
    // Asks OpenGL itself how many levels the texture's immutable storage has. The check on main
    // memory above cannot show whether the device passed the whole chain on.
    glGetTextureParameteriv(sharedDevice()->glTextureName(texture->gpuTextureId()), GL_TEXTURE_IMMUTABLE_LEVELS,
                            &levels);
    if (levels != kMipLevels) return state.SkipWithError("the device did not receive the full mip chain");
    for (auto _ : state) {
        texture->uploadToGpu();
        glFinish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(store->dataSize()));
}
BENCHMARK(BM_FlatTextureUploadToGpu1024Rgba32FullMips)->Unit(benchmark::kMillisecond);

void BM_GlTextureSubImage2D1024Rgba8FullMips(benchmark::State& state) {
    if (sharedDevice() == nullptr) return state.SkipWithError("no OpenGL context");
    std::vector<uint8_t> pixels;
    // Each step adds the bytes of one level, and resize fills only the added part. The total is 4
    // x (4^11 - 1) / 3 = 5,592,404 bytes, about a third more than the top level alone.
    for (int32_t level = 0, side = kMippedSide; level < kMipLevels; ++level, side /= 2)
        pixels.resize(pixels.size() + size_t(side) * side * 4, 0x5A);
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, kMipLevels, GL_RGBA8, kMippedSide, kMippedSide);
    for (auto _ : state) {
        // Steps through the packed levels: level 1 starts at byte 4,194,304 and level 2 at
        // 5,242,880. The sides halve exactly as they did when the vector was filled, so the
        // pointer ends at the end of the data.
        const uint8_t* level = pixels.data();
        for (int32_t mip = 0, side = kMippedSide; mip < kMipLevels; ++mip, side /= 2) {
            glTextureSubImage2D(texture, mip, 0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, level);
            level += size_t(side) * side * 4;
        }
        // One wait after all eleven levels, as on the device's side, where one uploadToGpu covers
        // the whole chain.
        glFinish();
    }
    glDeleteTextures(1, &texture);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_GlTextureSubImage2D1024Rgba8FullMips)->Unit(benchmark::kMillisecond);

}  // namespace
