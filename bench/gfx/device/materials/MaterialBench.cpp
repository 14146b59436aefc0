// Materials, each figure beside the plain form it competes with:
//   - MaterialAsset::applyPass on the null device (keywords ORed into the
//     context and restored, the build check, the pass-cache look-up under its
//     lock, then the pass) beside a bare ShaderPass::apply with the same key,
//     table and context; and a shared block's applyPassCachedWithKeywords from
//     1 and 8 threads (as render jobs apply) beside bare ShaderPass::apply from
//     as many threads, each thread on its own null device and context;
//   - MaterialAsset::computeHash over 4 textures, 8 floats and 4 colours beside
//     zlib's crc32 of the same 276 bytes laid out beforehand.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <zlib.h>

#include "core/hash/Crc32.h"
#include "gfx/device/DeviceClasses.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"

namespace {

using namespace engine;

// One scene serves every benchmark in this namespace. The constructor sets up the registries
// before it makes the shader, and the shader before the material, because each step uses what the
// earlier ones put in place. Nothing here frees the objects, so the raw pointers stay usable for
// the whole run.
struct Scene {
    Scene() {
        createPropertyNameRegistry();
        initShaderRegistries();
        addDeviceClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        installShaderAssetServices();
        createShaderPassContext();
        device = createNullDevice(0);
        setCurrentGraphicsDevice(device);

        shader = static_cast<ShaderAsset*>(
            createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        ParsedShaderForm& form = *shader->parsedForm();
        form.name = "Bench/Lit";
        // Default 2 for _Cull is overridden further down, where the material sets the float to 1.
        // The pass names this property for its cull mode, so the state depends on a material value
        // and not on a constant.
        PropertyDescriptionRecord& cull = form.properties.emplace_back();
        cull.name = "_Cull";
        cull.type = 2;
        cull.defaultValue[0] = 2;
        PassRecord& record = form.subShaders.emplace_back().passes.emplace_back();
        record.stateBlock.name = "Forward";
        record.stateBlock.tags.set(kTagMode, kTagModeLitBase);
        record.stateBlock.cullMode = StateValue{0, propertyIdOf("_Cull")};
        // Stages 1 and 2 set bits 2 and 4, so the mask ends as 6. Each stage gets 16 variants, and
        // variant i asks for keyword i alone. The contexts enable keyword 5, which is exactly the
        // keyword set of the variant at i = 5.
        for (int32_t stage = 1; stage <= 2; ++stage) {
            record.stageMask |= 1u << stage;
            for (int32_t i = 0; i < 16; ++i) {
                ProgramDescription& description = record.programs[stage].variants.emplace_back();
                description.keywords.enable(i);
                description.programType = 2;
                description.bytecode.push_back(1);
            }
        }
        // Setup must finish before runtimeData() is read. The pass pointer taken next belongs to
        // that runtime data and is what the bare benchmark applies directly.
        shader->finishSetup(kSetupAfterLoad);
        pass = shader->runtimeData()->subShaders[0]->passes[0];

        material = createMaterialObject(kSetupEntityByCode, kMemObjectCreation);
        material->setShader(shader);
        material->setFloat(propertyIdOf("_Cull"), 1);
        context.keywords.enable(5);
        // One apply runs before the shared block is taken, with keyword 5 enabled as in the timed
        // loops, so the first-time work for this keyword set is not left to the first timed
        // iteration.
        material->applyPass(0, context, 0, true);
        block = material->acquireSharedData();

        // These entries go straight into the saved maps as input for the hash. Ids 100 to 103 are
        // plain numbers, and no texture objects are created for them.
        for (int32_t i = 0; i < 4; ++i) {
            SavedTextureProperty texture;
            texture.scale = Vector2(1.0f + i, 2.0f);
            texture.texture.instanceId = 100 + i;
            material->savedProperties().textures[propertyIdOf(("_Tex" + std::to_string(i)).c_str())] = texture;
            material->savedProperties().colors[propertyIdOf(("_Color" + std::to_string(i)).c_str())] =
                Vector4(0.1f * i, 0.2f, 0.3f, 1.0f);
        }
        for (int32_t i = 0; i < 8; ++i) {
            material->savedProperties().floats[propertyIdOf(("_Float" + std::to_string(i)).c_str())] = 0.5f * i;
        }
        // This comes last because it copies the shader id, the block's keywords and the saved maps
        // as they stand now. A property changed later would leave the copied bytes behind the
        // material.
        layOutHashedBytes();
    }

    // Flattens the hash input in a fixed order: shader id, keywords, textures, floats, colours.
    // BM_HashesAgree depends on this order and on the field sizes. Fields are copied one at a
    // time, so struct padding never gets into the bytes.
    void layOutHashedBytes() {
        auto put = [&](const void* p, size_t n) {
            const auto* b = static_cast<const uint8_t*>(p);
            hashed.insert(hashed.end(), b, b + n);
        };
        const InstanceId shaderId = material->getShaderRef().instanceId;
        put(&shaderId, 4);
        put(block->keywords.words, 32);
        // A texture entry takes 4 + 8 + 8 + 4 = 24 bytes, a float entry 8 and a colour entry 20.
        // With the 36 bytes in front, four textures, eight floats and four colours give 36 + 96 +
        // 64 + 80 = 276.
        for (const auto& [id, t] : material->savedProperties().textures) {
            put(&id, 4);
            put(&t.scale, 8);
            put(&t.offset, 8);
            put(&t.texture.instanceId, 4);
        }
        for (const auto& [id, v] : material->savedProperties().floats) {
            put(&id, 4);
            put(&v, 4);
        }
        for (const auto& [id, v] : material->savedProperties().colors) {
            put(&id, 4);
            put(&v, 16);
        }
    }

    GraphicsDevice* device;
    ShaderAsset* shader;
    ShaderPass* pass;
    MaterialAsset* material;
    MaterialSharedData* block;
    ShaderPassContext context;
    std::vector<uint8_t> hashed;
};

// Built on the first call. Initialisation of a local static is thread-safe in C++, so when eight
// benchmark threads arrive together one builds the scene and the others wait for it.
Scene& scene() {
    static Scene s;
    return s;
}

// Each benchmark thread draws on its own null device with its own context.
struct ThreadDevice {
    ThreadDevice() : device(createNullDevice(0)) {
        previous = getCurrentGraphicsDevice();
        setCurrentGraphicsDevice(device);
        // The same keyword as in the scene's context, so the thread asks for the variant that the
        // scene has already applied once.
        context.keywords.enable(5);
    }
    ~ThreadDevice() {
        // The earlier device goes back into the slot before the local one is deleted, so the slot
        // never holds a pointer to a freed device.
        setCurrentGraphicsDevice(previous);
        delete device;
    }
    GraphicsDevice* device;
    GraphicsDevice* previous;
    ShaderPassContext context;
};

void BM_MaterialApplyPass(benchmark::State& state) {
    // scene() has to run before ThreadDevice is built. Its first call makes the scene's own device
    // current, and the local device must replace that one, not be replaced by it.
    Scene& s = scene();
    ThreadDevice local;
    for (auto _ : state) benchmark::DoNotOptimize(s.material->applyPass(0, local.context, 0, true));
}
BENCHMARK(BM_MaterialApplyPass);

void BM_BareShaderPassApply(benchmark::State& state) {
    Scene& s = scene();
    ThreadDevice local;
    // The key and the property table come ready-made from the shared block, so the loop pays for
    // neither the keyword merge nor the cache look-up.
    const int32_t key = static_cast<int32_t>(s.block->stateHash);
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.pass->apply(key, &s.block->properties, local.context, s.shader, nullptr, nullptr));
    }
}
// Real time is the measure for the threaded runs, so time a thread spends waiting shows in the
// figure, which CPU time would hide.
BENCHMARK(BM_BareShaderPassApply)->Threads(1)->Threads(8)->UseRealTime();

void BM_SharedBlockApplyPass(benchmark::State& state) {
    Scene& s = scene();
    ThreadDevice local;
    for (auto _ : state) {
        // Every thread goes through the same block, so contention inside it is part of the result.
        // Only the device and the context belong to the thread.
        benchmark::DoNotOptimize(
            s.block->applyPassCachedWithKeywords(local.context, s.shader, s.pass, 0, true, nullptr, nullptr));
    }
}
BENCHMARK(BM_SharedBlockApplyPass)->Threads(1)->Threads(8)->UseRealTime();

void BM_MaterialComputeHash(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) benchmark::DoNotOptimize(s.material->computeHash());
    // Both hash benchmarks count the same laid-out size, so their bytes-per-second figures compare
    // directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.hashed.size()));
}
BENCHMARK(BM_MaterialComputeHash);

void BM_ZlibCrc32OfTheSameBytes(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc32(0L, s.hashed.data(), static_cast<uInt>(s.hashed.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.hashed.size()));
}
BENCHMARK(BM_ZlibCrc32OfTheSameBytes);

// The two hashes agree, so the peer does the same work.
void BM_HashesAgree(benchmark::State& state) {
    Scene& s = scene();
    const uLong peer = crc32(0L, s.hashed.data(), static_cast<uInt>(s.hashed.size()));
    // After SkipWithError the loop below runs no iterations, so no early return is needed. The
    // comparison is made once, outside the timed part, which is why a single iteration is enough.
    if (peer != s.material->computeHash()) state.SkipWithError("the material hash differs from crc32 of its bytes");
    for (auto _ : state) benchmark::DoNotOptimize(peer);
}
BENCHMARK(BM_HashesAgree)->Iterations(1);

}  // namespace
