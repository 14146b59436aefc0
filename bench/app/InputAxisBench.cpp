// Input axes, each beside a plain standard-library or hand-written peer doing
// the same work:
// - AxisQuery: the value of one named axis over 20 axes (14 names, some axes
//   sharing a name), the first value of largest magnitude winning; ours is
//   InputAxisManager::getAxis (hash, then length and bytes), the peer
//   std::unordered_multimap<std::string, float>::equal_range with the same
//   max rule. Each iteration asks every one of the 14 names once; the peer's
//   keys are built beforehand, ours are plain texts.
// - AxisUpdate: one frame of the 18 default axes with four keys held, pointer
//   movement and two joysticks: the joystick combination into record 0, then
//   every axis in order. Ours is InputAxisManager::updateWithDelta (update
//   with the time keeper's delta); the peer a loop over a flat array of the
//   same rules on a flat key bit set and flat joystick table.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/input/InputAxisManager.h"
#include "app/input/KeyNames.h"

namespace {

using engine::AxisBinding;
using engine::InputAxisManager;

const char* const kNames[] = {"MoveX",  "MoveY",   "Action1", "Action2", "Action3", "Jump",    "PointerX",
                              "PointerY", "Scroll", "Confirm", "Dismiss", "Brake",   "Throttle", "Camera"};
constexpr int kNameCount = 14;
// 20 axes: names 0 to 13, then 0, 1, 2, 3, 9 and 12 again.
const int kAxisNames[20] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, 1, 2, 3, 9, 12};

float axisValue(int i) { return static_cast<float>((i * 37) % 19 - 9) / 10.0f; }

void AxisQuery_InputAxisManager(benchmark::State& state) {
    InputAxisManager manager(engine::kMemManagers, 0);
    manager.removeAllAxes();
    for (int i = 0; i < 20; ++i) {
        AxisBinding axis;
        axis.setName(kNames[kAxisNames[i]]);
        axis.setPointerAxis(0);
        axis.value = axisValue(i);
        manager.addAxis(axis);
    }
    for (auto _ : state) {
        float sum = 0;
        for (const char* name : kNames) sum += manager.getAxis(name);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kNameCount);
}

void AxisQuery_UnorderedMultimap(benchmark::State& state) {
    std::unordered_multimap<std::string, float> axes;
    for (int i = 0; i < 20; ++i) axes.emplace(kNames[kAxisNames[i]], axisValue(i));
    std::vector<std::string> keys(std::begin(kNames), std::end(kNames));
    for (auto _ : state) {
        float sum = 0;
        for (const std::string& key : keys) {
            float result = 0;
            auto [begin, end] = axes.equal_range(key);
            for (auto it = begin; it != end; ++it) {
                if (std::fabs(it->second) > std::fabs(result)) result = it->second;
            }
            sum += result;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kNameCount);
}

constexpr float kDelta = 0.016f;

void holdKeys(InputAxisManager& manager) {
    for (const char* key : {"right", "w", "left ctrl", "space"}) manager.setKeyState(engine::keyCodeForName(key), true);
    manager.setPointerDelta(3, -2, 0, 1);
    manager.setJoystickAxisValue(1, 0, 0.6f);
    manager.setJoystickAxisValue(2, 1, -0.4f);
}

void AxisUpdate_InputAxisManager(benchmark::State& state) {
    InputAxisManager manager(engine::kMemManagers, 0);
    holdKeys(manager);
    for (auto _ : state) {
        manager.updateWithDelta(kDelta);
        benchmark::DoNotOptimize(manager.axes().data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(manager.axes().size()));
}

// The peer: the same axes as plain records, the same rules in one loop.
struct FlatAxis {
    int32_t kind;
    int32_t keys[4];  // positive, negative, alternative positive, alternative negative
    int32_t joystick;
    int32_t index;
    float value, raw, sensitivity, gravity, deadZone;
    bool snap, invert;
};

struct FlatInput {
    uint32_t held[18] = {};
    uint32_t down[18] = {};
    float pointer[4] = {};
    float joysticks[12][28] = {};

    bool pressed(int32_t code) const {
        if (code <= 0 || code >= engine::kKeyCodeCount) return false;
        const uint32_t bit = 1u << (code & 31);
        return ((held[code >> 5] | down[code >> 5]) & bit) != 0;
    }
};

float add(float value, float rate, float dt) { return static_cast<float>(double(value) + double(rate) * double(dt)); }

void updateFlat(FlatInput& in, std::vector<FlatAxis>& axes, float dt) {
    for (int k = 0; k < 28; ++k) in.joysticks[0][k] = 0;
    for (int j = 1; j < 12; ++j) {
        for (int k = 0; k < 28; ++k) {
            const float v = in.joysticks[j][k];
            in.joysticks[0][k] = std::fabs(v) > std::fabs(in.joysticks[0][k]) ? v : in.joysticks[0][k];
        }
    }
    for (FlatAxis& a : axes) {
        if (a.invert) a.value = -a.value;
        if (a.kind == 0) {
            const bool p = in.pressed(a.keys[0]) || in.pressed(a.keys[2]);
            const bool n = in.pressed(a.keys[1]) || in.pressed(a.keys[3]);
            a.raw = 0;
            if (p && !n) {
                a.value = a.snap && a.value < 0 ? 0 : add(a.value, a.sensitivity, dt);
                if (a.value < 0) a.value = add(a.value, a.gravity, dt);
                if (a.value > 1) a.value = 1;
                a.raw = 1;
            } else if (n && !p) {
                a.value = a.snap && a.value > 0 ? 0 : add(a.value, -a.sensitivity, dt);
                if (a.value > 0) a.value = add(a.value, -a.gravity, dt);
                if (!(a.value > -1)) a.value = -1;
                a.raw = -1;
            } else if (!p && a.gravity != 0) {
                if (a.value > 0) {
                    a.value = add(a.value, -a.gravity, dt);
                    if (a.value < 0) a.value = 0;
                } else if (a.value < 0) {
                    a.value = add(a.value, a.gravity, dt);
                    if (a.value > 0) a.value = 0;
                }
            }
        } else if (a.kind == 1) {
            const float c = a.index == 0 ? in.pointer[0] : a.index == 1 ? in.pointer[1] : a.index == 3 ? in.pointer[2] : in.pointer[3];
            a.raw = c;
            a.value = static_cast<float>(double(a.sensitivity) * double(c));
        } else if (a.kind == 2) {
            const float r = a.joystick >= 0 && a.joystick < 12 && a.index >= 0 && a.index < 28 ? in.joysticks[a.joystick][a.index] : 0;
            a.raw = r;
            const float v = static_cast<float>(double(a.sensitivity) * double(r));
            if (v > 1) {
                a.value = 1;
            } else if (v < -1) {
                a.value = -1;
            } else if ((-a.deadZone < v && v < a.deadZone) || !(a.deadZone < 1)) {
                a.value = 0;
            } else {
                const float m = (std::fabs(v) - a.deadZone) / (1 - a.deadZone);
                a.value = v < 0 ? -m : m;
            }
        }
        if (a.invert) {
            a.value = -a.value;
            a.raw = -a.raw;
        }
    }
}

void AxisUpdate_FlatLoop(benchmark::State& state) {
    InputAxisManager source(engine::kMemManagers, 0);
    holdKeys(source);
    std::vector<FlatAxis> axes;
    for (const AxisBinding& b : source.axes()) {
        axes.push_back(FlatAxis{b.kind,
                                {b.positiveButton, b.negativeButton, b.altPositiveButton, b.altNegativeButton},
                                b.joystickNumber, b.axisIndex, b.value, b.rawValue, b.sensitivity, b.gravity,
                                b.deadZone, b.snap != 0, b.invert != 0});
    }
    FlatInput in;
    std::memcpy(in.held, source.keysHeld().words(), sizeof(in.held));
    std::memcpy(in.down, source.keysDown().words(), sizeof(in.down));
    std::memcpy(in.pointer, source.pointerDelta(), sizeof(in.pointer));
    for (int j = 0; j < 12; ++j) {
        for (int k = 0; k < 28; ++k) in.joysticks[j][k] = source.getJoystickAxisValue(j, k);
    }
    for (auto _ : state) {
        updateFlat(in, axes, kDelta);
        benchmark::DoNotOptimize(axes.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(axes.size()));
}

}  // namespace

BENCHMARK(AxisQuery_InputAxisManager);
BENCHMARK(AxisQuery_UnorderedMultimap);
BENCHMARK(AxisUpdate_InputAxisManager);
BENCHMARK(AxisUpdate_FlatLoop);
