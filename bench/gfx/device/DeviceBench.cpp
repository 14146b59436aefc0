// Per-draw device work and state lookup on the null device, each beside the
// plain form it competes with.

#include <benchmark/benchmark.h>

#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/hash/MurmurHash.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"

namespace {

using namespace engine;

// Spreads the matrices over a grid, 64 to a row: the low six bits of i give the x translation and
// the next six the y, so i = 130 gives x = 2, y = 2. Any two i below 4096 give different matrices.
Matrix4x4 worldAt(int i) {
    Matrix4x4 m = Matrix4x4::identity();
    m.m[12] = float(i & 63);
    m.m[13] = float((i >> 6) & 63);
    return m;
}

// Owns a null device and installs it as the current one for as long as the fixture lives, so code
// that asks for the current device reaches this one.
struct DeviceFixture {
    DeviceFixture() : device(static_cast<NullDevice*>(createNullDevice(0))) {
        setCurrentGraphicsDevice(device);
        Matrix4x4 view = Matrix4x4::identity();
        // The worlds have no z translation, so the z translation of view times world, which both
        // draw benchmarks read from m[14], is -10 for each of them.
        view.m[14] = -10.0f;
        device->setViewMatrix(&view);
        for (int i = 0; i < 256; ++i) worlds.push_back(worldAt(i));
    }
    ~DeviceFixture() {
        // The global pointer is cleared first, so it does not refer to the device once that is
        // destroyed.
        setCurrentGraphicsDevice(nullptr);
        device->deletingDestructor(1);
    }
    NullDevice* device;
    std::vector<Matrix4x4> worlds;
};

void DeviceWorldViewPerDraw(benchmark::State& state) {
    DeviceFixture fixture;
    size_t i = 0;
    for (auto _ : state) {
        GraphicsDevice* device = getCurrentGraphicsDevice();
        // The mask wraps the index and works only because the fixture holds exactly 256 worlds, a
        // power of two. Consecutive draws set different matrices.
        device->setWorldMatrix(&fixture.worlds[i++ & 255]);
        // Reading the product inside the loop makes obtaining it part of the timed draw.
        benchmark::DoNotOptimize(device->getWorldViewMatrix()->m[14]);
    }
}
BENCHMARK(DeviceWorldViewPerDraw);

// The peer keeps the same three matrices in a record reached through a
// thread_local pointer, and multiplies on every draw.
struct PeerTransforms {
    Matrix4x4 world;
    Matrix4x4 view;
    Matrix4x4 worldView;
};
thread_local PeerTransforms* peerTransforms = nullptr;

void ThreadLocalAndDirectProduct(benchmark::State& state) {
    DeviceFixture fixture;
    PeerTransforms transforms;
    transforms.view = *fixture.device->getViewMatrix();
    // The record is a local of this run, so the pointer is set here, before the loop first reads
    // it.
    peerTransforms = &transforms;
    size_t i = 0;
    for (auto _ : state) {
        PeerTransforms* t = peerTransforms;
        // Makes the compiler treat the pointer as used on each pass, so that reading it stays in
        // the measured work.
        benchmark::DoNotOptimize(t);
        t->world = fixture.worlds[i++ & 255];
        multiplyMatrix4x4(t->view, t->world, t->worldView);
        benchmark::DoNotOptimize(t->worldView.m[14]);
    }
}
BENCHMARK(ThreadLocalAndDirectProduct);

// Gives distinct descriptions for counts up to 256, because the two colour fields together hold
// all eight bits of i. For i = 37 the source is 5, the destination 2 and the second target's write
// mask 5.
std::vector<BlendDescriptor> blendDescriptions(int count) {
    std::vector<BlendDescriptor> out(count);
    for (int i = 0; i < count; ++i) {
        out[i].targets[0].sourceColor = uint8_t(i & 15);
        out[i].targets[0].destinationColor = uint8_t(i >> 4);
        out[i].targets[1].writeMask = uint8_t(i & 7);
    }
    return out;
}

void BlendStateLookupNullDevice(benchmark::State& state) {
    DeviceFixture fixture;
    const std::vector<BlendDescriptor> descriptions = blendDescriptions(int(state.range(0)));
    // Each description is created once before timing, so the loop only asks again for ones the
    // device has already been given.
    for (const BlendDescriptor& d : descriptions) fixture.device->createBlendState(&d);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture.device->createBlendState(&descriptions[i++ % descriptions.size()]));
    }
}
BENCHMARK(BlendStateLookupNullDevice)->Arg(16)->Arg(256);

// Hashes the raw bytes of the descriptor, the same sizeof range BlendEqual compares, so keys that
// compare equal hash alike. Padding bytes, if the type has any, would count in both.
struct BlendHash {
    size_t operator()(const BlendDescriptor& d) const {
        return murmurHash2A(&d, sizeof(d), kMurmurSeedPropertyName);
    }
};
struct BlendEqual {
    bool operator()(const BlendDescriptor& a, const BlendDescriptor& b) const {
        return std::memcmp(&a, &b, sizeof(a)) == 0;
    }
};

void BlendStateLookupUnorderedMap(benchmark::State& state) {
    const std::vector<BlendDescriptor> descriptions = blendDescriptions(int(state.range(0)));
    std::unordered_map<BlendDescriptor, DeviceState<BlendDescriptor>*, BlendHash, BlendEqual> map;
    std::vector<DeviceState<BlendDescriptor>> states(descriptions.size());
    // The map stores pointers into states, which is sized beforehand and must not be resized while
    // the map is in use.
    for (size_t k = 0; k < descriptions.size(); ++k) map.emplace(descriptions[k], &states[k]);
    size_t i = 0;
    for (auto _ : state) {
        auto found = map.find(descriptions[i++ % descriptions.size()]);
        // No check against end() is needed, since every description searched for was inserted
        // above.
        benchmark::DoNotOptimize(found->second);
    }
}
BENCHMARK(BlendStateLookupUnorderedMap)->Arg(16)->Arg(256);

}  // namespace
