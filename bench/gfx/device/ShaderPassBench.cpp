// Applying a shader pass with a prepared state key on the null device, beside
// the same work written out by hand: the programs of both stages looked up in
// their variant sets for the context's keywords, the state entry of the key
// found in the pass's cache, the stencil reference read from the material, and
// the same six device calls. A third figure, the device calls alone with
// everything looked up beforehand, shows what the calls themselves cost.

#include <benchmark/benchmark.h>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/ProgramVariantSet.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/device/shaders/ShaderPropertyLookup.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/device/shaders/StoredShaderForm.h"
#include "gfx/device/shaders/TagRegistry.h"

namespace {

using namespace engine;

constexpr int32_t kVariantsPerStage = 16;

// Builds a one-pass shader, a material and a context, and brings them to the state in which a pass
// can be applied by key. The order matters: registries and current device, then the form, the
// runtime built from it, the material values, the key hashed from those values, and last the state
// prepared for that key.
struct Scene {
    Scene() {
        createPropertyNameRegistry();
        initShaderRegistries();
        device = createNullDevice(0);
        setCurrentGraphicsDevice(device);

        ParsedShaderForm form;
        form.name = "Bench/Lit";
        PropertyDescriptionRecord& cull = form.properties.emplace_back();
        cull.name = "_Cull";
        cull.type = 2;
        cull.defaultValue[0] = 2;
        PassRecord& record = form.subShaders.emplace_back().passes.emplace_back();
        record.stateBlock.name = "Forward";
        record.stateBlock.tags.set(kTagMode, kTagModeLitBase);
        // Cull mode and stencil reference name a material property, while the compare value below
        // is fixed through kNoPropertyId.
        record.stateBlock.cullMode = StateValue{0, propertyIdOf("_Cull")};
        record.stateBlock.stencilReference = StateValue{0, propertyIdOf("_StencilRef")};
        record.stateBlock.stencilFrontFaces.compare = StateValue{3, kNoPropertyId};
        // Fills stages 1 and 2, which leaves stageMask at binary 110, or 6. Variant i of each
        // stage enables keyword i alone.
        for (int32_t stage = 1; stage <= 2; ++stage) {
            record.stageMask |= 1u << stage;
            for (int32_t i = 0; i < kVariantsPerStage; ++i) {
                ProgramDescription& description = record.programs[stage].variants.emplace_back();
                description.keywords.enable(i);
                description.bytecode.push_back(1);
            }
        }
        runtime = buildShaderRuntime(form, nullptr, true, nullptr);
        resolveSubShaders(*runtime, nullptr);
        pass = runtime->subShaders[0]->passes[0];

        material.setFloat(propertyIdOf("_Cull"), 1, 0);
        material.setFloat(propertyIdOf("_StencilRef"), 4, 0);
        // Hashed after the material is filled, since the key stands for the current values of the
        // state properties. Changing one of them later would call for a new key and another
        // prepareStateForKey.
        key = static_cast<int32_t>(hashStatePropertyValues(runtime->statePropertyIds, &material, nullptr));
        runtime->prepareStateForKey(key, &material, nullptr);
        // Keyword 5 alone is exactly the set of variant 5 in both stages.
        context.keywords.enable(5);
        // Warm the variant caches.
        pass->apply(key, &material, context, nullptr, nullptr, nullptr);
    }

    GraphicsDevice* device;
    ShaderRuntime* runtime;
    ShaderPass* pass;
    PropertyTable material{kMemDefault};
    ShaderPassContext context;
    int32_t key;
};

// One scene serves all three benchmarks, so they share the device, the pass and its warmed caches.
Scene& scene() {
    static Scene s;
    return s;
}

void BM_ShaderPassApply(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.pass->apply(s.key, &s.material, s.context, nullptr, nullptr, nullptr));
    }
}
BENCHMARK(BM_ShaderPassApply);

void BM_ShaderPassApplyByHand(benchmark::State& state) {
    Scene& s = scene();
    GraphicsDevice* device = s.device;
    ShaderPass* pass = s.pass;
    for (auto _ : state) {
        // The six device calls run in a fixed sequence: prepare, programs, blend, depth, raster,
        // stencil. BM_DeviceCallsOnly repeats it so the figures can be subtracted.
        device->prepareForPassApply();
        GpuProgramStages programs;
        for (int32_t stage = 0; stage < kProgramStageCount; ++stage) {
            ProgramVariantSet* set = pass->stage(stage);
            int32_t status = 0;
            // A stage without a variant set gets a null program, so every slot of the array is
            // written on each pass.
            programs.programs[stage] = set != nullptr ? set->getProgram(s.context.keywords, nullptr, &status) : nullptr;
        }
        device->setGpuPrograms(&programs, &s.material, &s.context.properties);
        // Starts from the first entry, which stays in use if no key matches; the cache must
        // therefore hold at least one entry.
        const RenderStateEntry* entry = &pass->stateCache[0];
        for (const RenderStateEntry& e : pass->stateCache) {
            if (e.key == s.key) {
                entry = &e;
                break;
            }
        }
        device->setBlendState(entry->blend);
        device->setDepthState(entry->depth);
        device->setRasterState(entry->raster);
        PropertyLookupResult result;
        // The reference is stored as a float in the material and converted to an integer for the
        // device call, so 4.0 becomes 4.
        const float reference = *static_cast<const float*>(
            lookupFloatProperty(&s.material, &s.context.properties, pass->stencilReference.propertyId, &result).value);
        device->setStencilState(entry->stencil, static_cast<int32_t>(reference));
        benchmark::DoNotOptimize(programs.programs[1]);
    }
}
BENCHMARK(BM_ShaderPassApplyByHand);

void BM_DeviceCallsOnly(benchmark::State& state) {
    Scene& s = scene();
    GraphicsDevice* device = s.device;
    GpuProgramStages programs;
    int32_t status = 0;
    // The programs are looked up once, outside the loop, with the same keywords the other two
    // benchmarks use.
    programs.programs[1] = s.pass->stage(1)->getProgram(s.context.keywords, nullptr, &status);
    programs.programs[2] = s.pass->stage(2)->getProgram(s.context.keywords, nullptr, &status);
    // Copied into a local, so the loop does no search. The dereference relies on Scene having
    // prepared an entry for this key.
    const RenderStateEntry entry = *s.pass->findStateEntry(s.key);
    for (auto _ : state) {
        device->prepareForPassApply();
        device->setGpuPrograms(&programs, &s.material, &s.context.properties);
        device->setBlendState(entry.blend);
        device->setDepthState(entry.depth);
        device->setRasterState(entry.raster);
        // The literal 4 repeats the _StencilRef value that Scene puts in the material; the two
        // must change together for the calls to stay alike.
        device->setStencilState(entry.stencil, 4);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DeviceCallsOnly);

}  // namespace
