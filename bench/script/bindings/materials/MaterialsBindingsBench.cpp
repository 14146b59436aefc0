// The material and texture modules' thunks from a script beside what a bare
// binding would do:
// - 10^6 material float writes by property id through the material thunk,
//   beside a bare Mono internal call doing the receiver check and the same
//   MaterialAsset::setFloat;
// - a 1024 x 1024 RGBA32 pixel-block read into a script array of float
//   colours, beside a bare internal call doing mono_array_new of that length
//   and a plain loop turning each texel's four bytes into the element's four floats;
// - a 512 x 512 RGBA32 texture encoded to PNG from a script, beside libpng
//   writing the same pixels (rows last first, as the engine writes them) at
//   the same compression level into a growing buffer.
#include <benchmark/benchmark.h>
#include <mono/jit/jit.h>
#include <mono/metadata/class.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/object.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/vfs/FileSystem.h"
#include "gfx/device/DeviceClasses.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureClasses.h"
#include "gfx/textures/TextureImageData.h"
#include "gfx/textures/images/TextureFormat.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "platform/mono/MonoScriptRuntime.h"
#include "script/bindings/BindingRegistration.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptRuntime.h"
#include "script/runtime/StringPairAsset.h"
#include "support/MaterialBenchServices.h"
#include "support/ScriptBenchRuntime.h"
#include "support/ScriptBenchWrappers.h"

namespace {

using namespace engine;

// Times material writes, pixel-block reads and PNG encoding from a script against bare internal
// calls or, for the PNG, direct use of libpng. A fixture built on first use starts the script
// runtime, installs the material services, and makes one material and two textures filled with a
// computed picture. The material and the larger texture each get two pinned script objects, one of
// the engine's class and one of a bare class, so both sides of those pairs work on the same native
// data. Both PNG benchmarks read the smaller texture.
constexpr int32_t kWritesPerIteration = 1000000;
constexpr int32_t kBlockSide = 1024;
constexpr int32_t kPngSide = 512;

using bench::bareReceiver;

// A null from bareReceiver skips the write, so the material is touched only when the receiver
// resolves to a native object.
void bareSetFloat(MonoObject* self, int32_t id, float value) {
    if (MaterialAsset* material = bareReceiver<MaterialAsset>(self)) material->setFloat(id, value);
}

// An internal call has no fixture argument, so the array's element class is kept here. The fixture
// sets it, and aborts if it is missing, before any pixel loop runs.
MonoClass* gColorClass = nullptr;

// Neither the block's bounds nor the format is tested: the rectangle has to lie inside the
// texture, and the image has to hold four bytes a texel, as makeTexture's RGBA32 images do.
MonoArray* bareGetPixels(MonoObject* self, int32_t x, int32_t y, int32_t width, int32_t height) {
    FlatTexture* texture = bareReceiver<FlatTexture>(self);
    if (texture == nullptr) return nullptr;
    const TextureImageData* store = texture->imageData();
    // The sides are widened before they are multiplied. A 1024 by 1024 block needs 1,048,576
    // elements, or 16 MiB at 16 bytes each.
    MonoArray* array = mono_array_new(mono_domain_get(), gColorClass, uintptr_t(width) * uintptr_t(height));
    // The element size of 16 is four floats, which the colour class has to match for the writes
    // below to fill its elements.
    auto* out = reinterpret_cast<float*>(mono_array_addr_with_size(array, 16, 0));
    const uint8_t* pixels = store->bytes();
    const int32_t stride = store->width * 4;
    for (int32_t row = 0; row < height; ++row) {
        // Each row's start is worked out afresh, so a block narrower than the texture skips the
        // rest of the row. With a width of 1024 the stride is 4096, and x = 2, y = 1 starts row 0
        // at byte 4104.
        const uint8_t* texel = pixels + intptr_t(y + row) * stride + intptr_t(x) * 4;
        for (int32_t column = 0; column < width; ++column, texel += 4, out += 4) {
            // Dividing by 255 maps the byte range onto 0 to 1: 255 gives 1.0 and 51 gives 0.2.
            out[0] = texel[0] / 255.0f;
            out[1] = texel[1] / 255.0f;
            out[2] = texel[2] / 255.0f;
            out[3] = texel[3] / 255.0f;
        }
    }
    return array;
}

// Makes a square RGBA32 texture: the object gets its defaults, then its image, then its final
// setup, and only after that are the pixels written. A failed creation ends the process, so
// callers never see a texture without an image.
FlatTexture* makeTexture(int32_t side) {
    auto* texture = static_cast<FlatTexture*>(
        createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    texture->resetToDefaults();
    if (!texture->create(side, side, kTexFormatRGBA32, 0, 1, -1, nullptr)) std::abort();
    texture->finishSetup(kSetupEntityByCode);
    // The channels are cut to eight bits, so the patterns wrap. At xx = 300, yy = 5 the red value
    // 297 becomes 41, green 905 becomes 137, blue is 93 and alpha 180. Alpha falls by one every
    // four columns, reaching 0 at the right edge of a 1024-wide texture and 128 at that of a
    // 512-wide one.
    std::vector<Color32> pixels(size_t(side) * size_t(side));
    // A picture with structure, so that deflate has work of a real image to do.
    for (int32_t yy = 0; yy < side; ++yy)
        for (int32_t xx = 0; xx < side; ++xx)
            pixels[size_t(yy) * side + xx] =
                Color32{uint8_t(xx ^ yy), uint8_t(xx * 3 + yy), uint8_t((xx * yy) >> 4), uint8_t(255 - (xx >> 2))};
    // The last argument counts pixels, not bytes: 1,048,576 for the larger texture and 262,144 for
    // the smaller.
    texture->writePixelsRgba32(0, pixels.data(), int32_t(pixels.size()));
    return texture;
}

struct Fixture {
    ScriptManager* manager = nullptr;
    MaterialAsset* material = nullptr;
    FlatTexture* block = nullptr;
    FlatTexture* picture = nullptr;
    MonoObject* materialWrapper = nullptr;
    MonoObject* bareMaterial = nullptr;
    MonoObject* blockWrapper = nullptr;
    MonoObject* bareBlock = nullptr;
    MonoObject* pictureWrapper = nullptr;
    MonoClass* loops = nullptr;
    PropertyNameId gloss = kNoPropertyId;
    test::ApplyRecordingDevice* device = nullptr;

    // Gives an existing native object a second script object of the named bench class. A missing
    // class aborts here, which catches a wrong name or assembly before anything is timed.
    MonoObject* pinnedBare(const char* name, ReflectedObject* native) {
        auto* scriptClass = reinterpret_cast<MonoClass*>(findScriptClassByName("Game.dll", "RenderingBench", name));
        if (scriptClass == nullptr) std::abort();
        return bench::pinnedWrapper(scriptClass, native);
    }

    Fixture() {
        manager = bench::startScriptBenchRuntime(
                      {.folderPrefix = "engine-rendering-bench-",
                       .engineAssembly = ENGINE_BENCH_ENGINE_ASSEMBLY,
                       .gameAssembly = ENGINE_BENCH_GAME_ASSEMBLY,
                       .beforeClasses =
                           [] {
                               // The texture classes are registered along with the device ones
                               // because makeTexture later creates its objects from FlatTexture's
                               // class descriptor.
                               addDeviceClassRegistrations();
                               addTextureClassRegistrations();
                           },
                       .beforeRuntime =
                           [] {
                               createClassIntegrationOrderTable();
                               installScriptBindings();
                           },
                       .beforeAssemblies =
                           [] {
                               // The text has to equal the script's namespace, class and method,
                               // since Mono finds the function by name.
                               mono_add_internal_call("RenderingBench.BareMaterial::BareSetFloat",
                                                      reinterpret_cast<const void*>(&bareSetFloat));
                               mono_add_internal_call("RenderingBench.BareTexture::BareGetPixels",
                                                      reinterpret_cast<const void*>(&bareGetPixels));
                           }})
                      .manager;

        // The services come before the material because they supply the shader it is created for.
        const bench::MaterialBenchServices services = bench::installMaterialBenchServices();
        device = services.device;
        ShaderAsset* shader = services.shader;
        material = MaterialAsset::createForShader(shader, 0);
        gloss = propertyIdOf("_Gloss");

        block = makeTexture(kBlockSide);
        picture = makeTexture(kPngSide);
        // Class lookups by name have to wait until the runtime start has loaded the assemblies.
        gColorClass = reinterpret_cast<MonoClass*>(findScriptClassByName("Engine.dll", "Engine", "ColorRGBAf"));
        loops = reinterpret_cast<MonoClass*>(findScriptClassByName("Game.dll", "RenderingBench", "Loops"));
        // The wrappers below need a real material and the loops need both classes, so a missing
        // one stops the run here.
        if (material == nullptr || gColorClass == nullptr || loops == nullptr) std::abort();
        materialWrapper = bench::pinnedScriptWrapper(material);
        blockWrapper = bench::pinnedScriptWrapper(block);
        pictureWrapper = bench::pinnedScriptWrapper(picture);
        // This object shares its native material with materialWrapper, so the two write benchmarks
        // set the same property of the same record.
        bareMaterial = pinnedBare("BareMaterial", material);
        bareBlock = pinnedBare("BareTexture", block);
    }

    MonoMethod* loop(const char* name, int32_t arguments) { return bench::loopMethod(loops, name, arguments); }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void materialWrites(benchmark::State& state, const char* loopName, MonoObject* receiver) {
    Fixture& f = fixture();
    MonoMethod* method = f.loop(loopName, 3);
    int32_t id = f.gloss;
    int32_t count = kWritesPerIteration;
    // The receiver is passed as the object pointer itself, while the id and the count, being value
    // types, go by address.
    void* arguments[] = {receiver, &id, &count};
    for (auto _ : state)
        bench::invokeLoop(state, method, arguments);
    state.SetItemsProcessed(state.iterations() * kWritesPerIteration);
}

void BM_MaterialFloatWrites1e6ThroughMaterialThunk(benchmark::State& state) {
    materialWrites(state, "MaterialWrites", fixture().materialWrapper);
}
BENCHMARK(BM_MaterialFloatWrites1e6ThroughMaterialThunk)->Unit(benchmark::kMillisecond);

void BM_MaterialFloatWrites1e6ThroughBareMonoInternalCall(benchmark::State& state) {
    materialWrites(state, "BareMaterialWrites", fixture().bareMaterial);
}
BENCHMARK(BM_MaterialFloatWrites1e6ThroughBareMonoInternalCall)->Unit(benchmark::kMillisecond);

void pixelBlock(benchmark::State& state, const char* loopName, MonoObject* receiver) {
    MonoMethod* method = fixture().loop(loopName, 2);
    // The script loop takes one side length, which it gets by address, so the local has to live as
    // long as the argument array.
    int32_t side = kBlockSide;
    void* arguments[] = {receiver, &side};
    for (auto _ : state)
        bench::invokeLoop(state, method, arguments);
    // Counts texels, 1,048,576 for each iteration. The product starts from the 64-bit iteration
    // count, so it stays in 64 bits throughout.
    state.SetItemsProcessed(state.iterations() * kBlockSide * kBlockSide);
}

void BM_PixelBlockRead1024ThroughTextureThunk(benchmark::State& state) {
    pixelBlock(state, "PixelBlock", fixture().blockWrapper);
}
BENCHMARK(BM_PixelBlockRead1024ThroughTextureThunk)->Unit(benchmark::kMillisecond);

void BM_PixelBlockRead1024ThroughMonoArrayNewAndLoop(benchmark::State& state) {
    pixelBlock(state, "BarePixelBlock", fixture().bareBlock);
}
BENCHMARK(BM_PixelBlockRead1024ThroughMonoArrayNewAndLoop)->Unit(benchmark::kMillisecond);

void BM_PngEncode512FromScriptThroughTextureThunk(benchmark::State& state) {
    MonoMethod* method = fixture().loop("Png", 1);
    void* arguments[] = {fixture().pictureWrapper};
    for (auto _ : state)
        bench::invokeLoop(state, method, arguments);
}
BENCHMARK(BM_PngEncode512FromScriptThroughTextureThunk)->Unit(benchmark::kMillisecond);

struct Growing {
    std::vector<uint8_t> bytes;
};
// The pointer returned by png_get_io_ptr is the one given to png_set_write_fn, here the Growing of
// the current iteration. libpng calls this for each piece of the file, and each piece is appended
// in order.
void pngWriteGrowing(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Growing*>(png_get_io_ptr(png));
    out->bytes.insert(out->bytes.end(), data, data + length);
}
// The bytes are already in memory, so there is nothing to flush. A null in its place would select
// libpng's default flush, which treats the io pointer as a stdio file.
void pngFlushNothing(png_structp) {}

void BM_PngEncode512ThroughLibpng(benchmark::State& state) {
    // The pixels are read straight from the texture's image, and fetching them here keeps the
    // fixture's setup out of the timed loop.
    const TextureImageData* store = fixture().picture->imageData();
    const uint8_t* pixels = store->bytes();
    for (auto _ : state) {
        Growing out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // With no error handlers given, libpng reports a failure by jumping back to this point,
        // where setjmp then returns nonzero. Both structs are freed before leaving the loop, since
        // the normal cleanup below is skipped.
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            state.SkipWithError("libpng failed");
            break;
        }
        // This has to precede png_write_info, which already sends the signature and header through
        // the write function.
        png_set_write_fn(png, &out, pngWriteGrowing, pngFlushNothing);
        png_set_compression_level(png, 1);
        png_set_IHDR(png, info, kPngSide, kPngSide, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // Rows go out from 511 down to 0, which turns the picture over. Each row is 2048 bytes, so
        // the first one written starts at byte 1,046,528.
        for (int32_t y = kPngSide - 1; y >= 0; --y)
            png_write_row(png, pixels + size_t(y) * kPngSide * 4);
        // Writes the remaining compressed data and the closing chunk; without it the buffer would
        // not hold a complete PNG.
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        benchmark::DoNotOptimize(out.bytes.data());
    }
}
BENCHMARK(BM_PngEncode512ThroughLibpng)->Unit(benchmark::kMillisecond);

}  // namespace
