// One frame of wind for 10,000 drawn instances under 8 sources (4 directional,
// 4 spherical that reach none of them): the manager's update, then per
// instance getResponderState and fillWindProperties with its property-table
// hash. The peer is a plain loop of the same math: the source walk of each
// instance box, the active test, the phase accumulation, the same 61 floats
// written into a flat table per instance and the same chained hash over ids,
// offset words and values. Time per iteration is one frame.
//
// Gradient noise: gradientNoise2D over a grid of points beside a plain loop of
// the same 2-D evaluation (a permutation of its own), one call per point on both sides.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/hash/MurmurHash.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "math/Quaternion.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "wind/GradientNoise.h"
#include "wind/WindClasses.h"
#include "wind/WindManager.h"
#include "wind/WindResponder.h"
#include "wind/WindSource.h"

namespace {

using namespace engine;

constexpr int32_t kInstances = 10000;
constexpr float kFrameStep = 1.0f / 60.0f;

// Set-up runs in dependency order: classes are registered and the type registry finalized, then
// the message table, property names and wind manager are made, and only then the objects that need
// them.
struct WindWorld {
    std::vector<AABB> boxes;
    std::vector<WindSource*> sources;
    WindResponder* responder = nullptr;

    WindWorld() {
        addWindClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        MessageDispatchTable& table = getMessageDispatchTable();
        table.initialize(getTypeRegistry(), ReflectedObject::staticDescriptor());
        runStartupHooks();
        buildMessageHandlerBits();
        createPropertyNameRegistry();
        createWindManager();
        // Odd indices are spherical, at x = 1050, 1150, 1250 and 1350, while the last box centre
        // lies at x = 198. The directional ones are turned by 0, 0.6, 1.2 and 1.8 radians, less
        // than half a turn in all, so equal strengths cannot cancel out.
        for (int32_t i = 0; i < 8; ++i) {
            const bool spherical = i % 2 == 1;
            sources.push_back(makeSource(spherical ? kWindSourceSpherical : kWindSourceDirectional,
                                         spherical ? Vector3(1000.0f + 50.0f * i, 0.0f, 0.0f) : Vector3(0, 0, 0),
                                         axisAngleToQuaternion({0, 1, 0}, 0.3f * static_cast<float>(i))));
        }
        responder = static_cast<WindResponder*>(
            createObjectOfClass(WindResponder::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        responder->resetToDefaults();
        WindParameterSet& p = responder->settings().parameters;
        // Each phase gets the same rising curve: 0.5, 0.6, 0.7 and so on.
        for (int32_t k = 0; k < kWindPhaseCount; ++k) {
            for (int32_t j = 0; j < kWindCurvePoints; ++j)
                p.rateCurves[k][j] = 0.5f + 0.1f * static_cast<float>(j);
        }
        responder->finishSetup(0);
        // Lays the boxes out on a 100 by 100 grid with a spacing of 2. Instance 250 is column 50
        // of row 2, so its centre is (100, 0, 4).
        for (int32_t i = 0; i < kInstances; ++i) {
            boxes.push_back(AABB{Vector3(static_cast<float>(i % 100) * 2.0f, 0.0f, static_cast<float>(i / 100) * 2.0f),
                                 Vector3(0.5f, 1.0f, 0.5f)});
        }
    }

    // The transform is attached and posed before the source is added, so the source finishes its
    // set-up on an entity that already has its final position and rotation.
    static WindSource* makeSource(int32_t mode, Vector3 position, Quaternion rotation) {
        auto* entity = static_cast<GameEntity*>(
            createObjectOfClass(GameEntity::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        auto* transform = static_cast<TransformComponent*>(
            createObjectOfClass(TransformComponent::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        transform->resetToDefaults();
        entity->addComponentRaw(transform);
        entity->setActiveFlag(true);
        transform->rebuildHierarchy();
        transform->setLocalPosition(position);
        transform->setLocalRotation(rotation);
        auto* source = static_cast<WindSource*>(
            createObjectOfClass(WindSource::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        source->resetToDefaults();
        // Comes after resetToDefaults, so the reset cannot overwrite the chosen mode.
        source->setMode(mode);
        entity->addComponentRaw(source);
        entity->refreshInterestBits();
        source->finishSetup(0);
        return source;
    }
};

// The constructor fills process-wide registries, so it may run only once; both frame benchmarks
// share this instance.
WindWorld& world() {
    static WindWorld instance;
    return instance;
}

void BM_WindFrameManager(benchmark::State& state) {
    WindWorld& w = world();
    WindManager& manager = *getWindManager();
    std::vector<WindInstanceRecord> records(kInstances);
    std::vector<WindLocalSlot> slots(kInstances);
    std::vector<std::unique_ptr<PropertyTable>> tables;
    // Tables and their layouts are made once, outside the timing; the loop only refills them.
    for (int32_t i = 0; i < kInstances; ++i) {
        tables.push_back(std::make_unique<PropertyTable>(kMemDefault));
        buildWindPropertyLayout(*tables.back(), false);
    }
    // Carries on from the manager's own clock. The library may call this function several times,
    // and starting at zero would make time run backwards on a later call.
    float time = manager.time();
    uint32_t sink = 0;
    for (auto _ : state) {
        manager.update(time += kFrameStep);
        for (int32_t i = 0; i < kInstances; ++i) {
            const WindResponderState* drawn = manager.getResponderState(records[i], slots[i], w.boxes[i], *w.responder);
            manager.fillWindProperties(*tables[i], false, drawn, records[i]);
            // Summing the hashes gives each table's result a use. The sum may overflow, which for
            // an unsigned type simply wraps.
            sink += tables[i]->valueHash;
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_WindFrameManager)->Unit(benchmark::kMicrosecond);

// The peer's flat table of one instance: the same ids, offset words and values.
struct FlatWindTable {
    // Ids, offsets and values are separate arrays because each is hashed as one block of bytes.
    PropertyNameId ids[kWindPropertyCount];
    uint32_t offsets[kWindPropertyCount];
    float values[kWindFullLayoutFloats];
    uint32_t hash;
};

// A snapshot taken before timing, with the rotation already turned into a direction. It stays
// correct because no source moves during the run.
struct PlainSource {
    int32_t mode;
    Vector3 position;
    float radius;
    Vector3 direction;
    float strength;
};

// Works on its own copy of the responder state, so stepping it here leaves the shared world's
// responder as it was.
void BM_WindFramePlainLoop(benchmark::State& state) {
    WindWorld& w = world();
    // The same responder state, stepped by the same simulation.
    WindResponderState responder = w.responder->state();
    std::vector<PlainSource> sources;
    for (WindSource* s : w.sources) {
        TransformComponent* transform = s->getEntity()->getTransform();
        sources.push_back({s->mode(), transform->getWorldPosition(), s->radius(),
                           rotateVector(transform->getWorldRotation(), kWindSourceForwardAxis), s->strength()});
    }
    std::vector<WindInstanceRecord> records(kInstances);
    std::vector<FlatWindTable> tables(kInstances);
    PropertyNameId ids[kWindPropertyCount];
    for (int32_t i = 0; i < kWindPropertyCount; ++i)
        ids[i] = propertyIdOf(kWindPropertyNames[i]);
    for (FlatWindTable& table : tables) {
        for (int32_t i = 0; i < kWindPropertyCount; ++i) {
            table.ids[i] = ids[i];
            // Byte offsets: the first property is a single float and the others take four floats
            // each, giving 0, 4, 20, 36 and so on. Sixteen properties end at byte 244, which is 61
            // floats.
            table.offsets[i] = i == 0 ? 0u : static_cast<uint32_t>(4 + 16 * (i - 1));
        }
    }
    // Positions in the values array, not byte offsets. Entry 5 is the first float of the third
    // property, which starts at byte 20.
    constexpr int32_t kPhaseFloats[kWindPhaseCount] = {5, 9, 11, 33, 37, 43, 45, 49, 55, 57};
    float time = static_cast<float>(responder.lastTime);
    uint32_t sink = 0;
    for (auto _ : state) {
        // The frame's step: the directional sum, then one input and advance.
        Vector3 global(0, 0, 0);
        for (const PlainSource& s : sources) {
            if (s.mode == kWindSourceDirectional) global += s.direction * s.strength;
        }
        const float length = std::sqrt(global.x * global.x + global.y * global.y + global.z * global.z);
        // Direction and length are passed apart, so the division needs a non-zero sum; the
        // directional sources set up above provide one. The input must be set before advance,
        // which steps the state from it.
        WindResponder::setWindInput(responder, {global / length, length});
        WindResponder::advance(responder, true, time += kFrameStep);
        for (int32_t i = 0; i < kInstances; ++i) {
            const AABB& box = w.boxes[i];
            Vector3 local(0, 0, 0);
            for (const PlainSource& s : sources) {
                if (s.mode != kWindSourceSpherical) continue;
                // Comparing squared distances avoids a square root. With radius 10, a squared
                // distance of 64 leaves 0.36 and counts, while 100 leaves 0 and does not.
                const float q = sqrDistancePointAABB(box, s.position);
                if (1.0f - q / (s.radius * s.radius) > 0.0f) local += s.direction * s.strength;
            }
            const bool active = responder.targetStrength != 0.0f || global != Vector3(0, 0, 0);
            // Nothing else reads the local sum, so without this the compiler could drop the whole
            // source walk. It stands before the inactive test so that the walk is paid for in
            // either case.
            benchmark::DoNotOptimize(local);
            FlatWindTable& table = tables[i];
            WindInstanceRecord& record = records[i];
            if (!active) continue;
            // The stamp lets an instance's phases advance once per frame time, even if the same
            // record were visited again at that time.
            if (record.stamp != time) {
                record.stamp = time;
                for (int32_t k = 0; k < kWindPhaseCount; ++k)
                    record.phases[k] += responder.phaseIncrements[k];
            }
            table.values[0] = 1.0f;
            // Fills the floats after the first one. The phases overwrite some of these slots, so
            // this copy has to come before them.
            std::memcpy(table.values + 1, responder.outputBlock.v, sizeof(WindOutputBlock));
            for (int32_t k = 0; k < kWindPhaseCount; ++k)
                table.values[kPhaseFloats[k]] = record.phases[k];
            // Each hash seeds the next, so the final value depends on ids, offsets and values in
            // that order. Ids and offsets are hashed again for each instance although they do not
            // change, as that is part of the work being compared.
            const uint32_t h = murmurHash2A(table.ids, sizeof(table.ids), kMurmurSeedPropertyName);
            const uint32_t layout = murmurHash2A(table.offsets, sizeof(table.offsets), h);
            table.hash = murmurHash2A(table.values, sizeof(table.values), layout);
            sink += table.hash;
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_WindFramePlainLoop)->Unit(benchmark::kMicrosecond);

// One iteration covers 128 x 128 = 16,384 points.
constexpr int32_t kNoiseSide = 128;

void BM_GradientNoise(benchmark::State& state) {
    float sum = 0.0f;
    for (auto _ : state) {
        for (int32_t y = 0; y < kNoiseSide; ++y) {
            for (int32_t x = 0; x < kNoiseSide; ++x) {
                // x runs from -7 to about 14.97 and y from 0 to about 16.64. The first 41 columns
                // are negative, and steps below 1 put several points in each lattice cell.
                sum += gradientNoise2D(static_cast<float>(x) * 0.173f - 7.0f, static_cast<float>(y) * 0.131f);
            }
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kNoiseSide * kNoiseSide);
}
BENCHMARK(BM_GradientNoise);

// The peer: the same evaluation written plainly (floor by truncation, no
// guard for huge inputs) over a permutation shuffled here, called per point
// as a function like the library's (not folded into the loop).
struct PlainNoise {
    // A permutation of 0 to 255 stored twice. The largest index used is 255 + 255 + 1 = 511, so
    // the chained lookups need no wrapping.
    int32_t p[512];

    PlainNoise() {
        int32_t base[256];
        for (int32_t i = 0; i < 256; ++i)
            base[i] = i;
        uint32_t seed = 12345u;
        // A Fisher-Yates shuffle from the top down, with j between 0 and i. The shift drops the
        // generator's low bits, which repeat with short periods when arithmetic wraps at a power
        // of two.
        for (int32_t i = 255; i > 0; --i) {
            seed = seed * 1664525u + 1013904223u;
            const int32_t j = static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(i + 1));
            std::swap(base[i], base[j]);
        }
        for (int32_t i = 0; i < 512; ++i)
            p[i] = base[i & 255];
    }
    // The curve 6t^5 - 15t^4 + 10t^3 maps 0 to 0, 0.5 to 0.5 and 1 to 1. Its slope is zero at both
    // ends, so neighbouring cells join smoothly.
    static float fade(float t) {
        const double d = t;
        return static_cast<float>(((6.0 * d - 15.0) * d + 10.0) * d * d * d);
    }
    // The low four bits choose a gradient, and the result is its dot product with the offset (a,
    // b). Hash 5 gives -a, as its second term is zero; hash 14 gives b - a.
    static float grad(int32_t hash, float a, float b) {
        const int32_t k = hash & 15;
        const float s = k < 8 ? a : b;
        const float t = k < 4 ? b : (k == 12 || k == 14 ? a : 0.0f);
        return static_cast<float>(((k & 1) ? -static_cast<double>(s) : s) + ((k & 2) ? -static_cast<double>(t) : t));
    }
    __attribute__((noinline)) float operator()(float x, float y) const {
        // With the sign gone, truncation equals floor. It also mirrors the noise about both axes,
        // so x = -7 reads the same as x = 7.
        x = std::fabs(x);
        y = std::fabs(y);
        const int32_t ix = static_cast<int32_t>(x);
        const int32_t iy = static_cast<int32_t>(y);
        // The lattice repeats every 256 units. At X = 255 the neighbour p[256] equals p[0], so the
        // seam is continuous.
        const int32_t X = ix & 255;
        const int32_t Y = iy & 255;
        const float fx = static_cast<float>(static_cast<double>(x) - ix);
        const float fy = static_cast<float>(static_cast<double>(y) - iy);
        const float u = fade(fx < 1.0f ? fx : 1.0f);
        const float v = fade(fy < 1.0f ? fy : 1.0f);
        // A and B belong to the left and right columns of the cell; the + 1 lookups take the upper
        // corner of each.
        const int32_t A = p[X] + Y, AA = p[A], AB = p[A + 1];
        const int32_t B = p[X + 1] + Y, BA = p[B], BB = p[B + 1];
        // Each corner gets the offset measured from itself, hence the - 1 for the right and upper
        // ones.
        const float c00 = grad(p[AA], fx, fy);
        const float c10 = grad(p[BA], fx - 1.0f, fy);
        const float c01 = grad(p[AB], fx, fy - 1.0f);
        const float c11 = grad(p[BB], fx - 1.0f, fy - 1.0f);
        // Blends along x on the lower and upper edges, then along y between the two results.
        const float x0 = c00 + (c10 - c00) * u;
        const float x1 = c01 + (c11 - c01) * u;
        return x0 + (x1 - x0) * v;
    }
};

void BM_GradientNoisePlainLoop(benchmark::State& state) {
    // Static, so the table is shuffled once and not on each call of the benchmark.
    static const PlainNoise noise;
    float sum = 0.0f;
    for (auto _ : state) {
        for (int32_t y = 0; y < kNoiseSide; ++y) {
            for (int32_t x = 0; x < kNoiseSide; ++x) {
                sum += noise(static_cast<float>(x) * 0.173f - 7.0f, static_cast<float>(y) * 0.131f);
            }
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kNoiseSide * kNoiseSide);
}
BENCHMARK(BM_GradientNoisePlainLoop);

}  // namespace
