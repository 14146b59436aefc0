// A temporary render texture taken from and handed back to a pool holding 100
// free textures of distinct descriptors, beside the same step through a
// std::unordered_multimap of descriptors to texture ids. Both sides do the
// same work per step: find the descriptor, resolve the texture's id, record it
// as in use (an ordered map by id), reset and apply its sampler settings, set
// its texel sign, then drop the in-use record and put it back free.

#include <benchmark/benchmark.h>

#include <map>
#include <unordered_map>
#include <vector>

#include "app/AppClasses.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/SamplerSettings.h"
#include "gfx/textures/TextureClasses.h"
#include "gfx/textures/TextureIdTable.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"

namespace {

using namespace engine;

constexpr int32_t kFreeTextures = 100;
constexpr int32_t kRequestedSide = 16 + 50;

// The registry, the texture classes and a null device, for one benchmark.
struct PoolWorld {
    PoolWorld() {
        resetNullDevicePreset();
        device = createNullDevice(0);
        setMainGraphicsDevice(device);
        addAppClassRegistrations();
        addTextureClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        runStartupHooks();
        createTextureIdTable();
        createRenderTargetPool();
        pool = getTemporaryRenderTargetPool();
        // Held together first, so that each gets a texture of its own, then all freed.
        std::vector<RenderTargetTexture*> held;
        for (int32_t i = 0; i < kFreeTextures; ++i) held.push_back(pool->getTemporary(16 + i, 16, 0, 0, 0, 0, 0, 1));
        for (RenderTargetTexture* texture : held) pool->release(texture);
    }
    ~PoolWorld() {
        pool->destroyAll();
        destroyRenderTargetPool();
        destroyTextureIdTable();
        runShutdownHooks();
        shutdownObjectRegistry();
        clearMainGraphicsDevice();
        setCurrentGraphicsDevice(nullptr);
        device->deletingDestructor(1);
    }
    GraphicsDevice* device = nullptr;
    TemporaryRenderTargetPool* pool = nullptr;
};

void BM_RenderTargetPoolGetRelease100Free(benchmark::State& state) {
    PoolWorld world;
    for (auto _ : state) {
        RenderTargetTexture* texture = world.pool->getTemporary(kRequestedSide, 16, 0, 0, 0, 0, 0, 1);
        benchmark::DoNotOptimize(texture);
        world.pool->release(texture);
    }
}
BENCHMARK(BM_RenderTargetPoolGetRelease100Free);

struct DescriptorHash {
    size_t operator()(const PoolDescriptor& d) const { return hashPoolDescriptor(d); }
};
struct DescriptorEqual {
    bool operator()(const PoolDescriptor& a, const PoolDescriptor& b) const { return samePoolDescriptor(a, b); }
};

void BM_UnorderedMultimapGetRelease100Free(benchmark::State& state) {
    PoolWorld world;
    std::unordered_multimap<PoolDescriptor, InstanceId, DescriptorHash, DescriptorEqual> free;
    // The pool's own textures, under the descriptors the pool gave them.
    std::vector<RenderTargetTexture*> held;
    for (int32_t i = 0; i < kFreeTextures; ++i) held.push_back(world.pool->getTemporary(16 + i, 16, 0, 0, 0, 0, 0, 1));
    for (int32_t i = 0; i < kFreeTextures; ++i) {
        const PoolDescriptor descriptor{0, 0, kRenderDimensionFlat, 0, 0, 1, 0, 16 + i, 16};
        free.emplace(descriptor, held[i]->getInstanceId());
    }
    const PoolDescriptor request{0, 0, kRenderDimensionFlat, 0, 0, 1, 0, kRequestedSide, 16};
    std::map<InstanceId, PoolDescriptor> inUse;
    for (auto _ : state) {
        const auto found = free.find(request);
        const InstanceId id = found->second;
        free.erase(found);
        auto* texture = static_cast<RenderTargetTexture*>(resolveInstanceId(id));
        inUse[id] = request;
        SamplerSettings& sampler = texture->samplerSettings();
        initSamplerSettings(sampler);
        sampler.wrapMode = 1;
        sampler.anisoLevel = 0;
        texture->applySamplerSettings();
        texture->setCreatedByScript(false);
        TextureBase::setTexelSizeSign(texture, true);
        benchmark::DoNotOptimize(texture);
        const auto used = inUse.find(id);
        free.emplace(used->second, id);
        inUse.erase(used);
    }
    for (RenderTargetTexture* texture : held) world.pool->release(texture);
}
BENCHMARK(BM_UnorderedMultimapGetRelease100Free);

}  // namespace
