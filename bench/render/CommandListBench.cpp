// 1,000 value commands (400 floats, 400 vectors, 200 matrices over 100 names)
// replayed from a command list into a pass context's table, beside the same
// 1,000 PropertyTable setter calls made from an array of {kind, name, values}.
// Both run on a table that already holds every name, as a list replayed each
// frame does after its first frame.
//   - Replay: RenderCommandList::applyGlobalValues (the value commands alone);
//   - Execute: RenderCommandList::execute on the null device (adds the save
//     and restore of matrices, targets and flag around the walk);
//   - TableSetters: the peer.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "drawing/nodes/RenderItemQueue.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "math/Matrix4x4.h"
#include "math/Vector4.h"
#include "render/commands/RenderCommandList.h"

namespace {

using namespace engine;

constexpr int32_t kCommands = 1000;
constexpr int32_t kNames = 100;

struct ValueRecord {
    int32_t kind;  // 0 float, 1 vector, 2 matrix
    PropertyNameId name;
    float values[16];
};

struct Workload {
    Workload() {
        createPropertyNameRegistry();
        for (int32_t i = 0; i < kNames; ++i) {
            const std::string name = "_Value" + std::to_string(i);
            names.push_back(propertyIdOf(name.c_str()));
        }
        list = RenderCommandList::create(kMemScriptCommandLists);
        for (int32_t i = 0; i < kCommands; ++i) {
            ValueRecord record{};
            record.kind = i % 5 < 2 ? 0 : i % 5 < 4 ? 1 : 2;
            // Each kind keeps to its own names, so a name is never two kinds.
            record.name = names[(record.kind * 40 + i % 40) % kNames];
            for (int32_t k = 0; k < 16; ++k) record.values[k] = float(i + k) * 0.25f;
            records.push_back(record);
            if (record.kind == 0) {
                list->setGlobalFloat(record.name, record.values[0]);
            } else if (record.kind == 1) {
                list->setGlobalVector(record.name,
                                      Vector4(record.values[0], record.values[1], record.values[2], record.values[3]));
            } else {
                Matrix4x4 matrix;
                std::memcpy(matrix.m, record.values, sizeof matrix.m);
                list->setGlobalMatrix(record.name, matrix);
            }
        }
    }
    std::vector<PropertyNameId> names;
    std::vector<ValueRecord> records;
    RenderCommandList* list = nullptr;
};

Workload& workload() {
    static Workload instance;
    return instance;
}

void setFromRecords(const std::vector<ValueRecord>& records, PropertyTable& table) {
    for (const ValueRecord& record : records) {
        switch (record.kind) {
            case 0: table.setFloat(record.name, record.values[0], 0); break;
            case 1:
                table.setVector(record.name,
                                Vector4(record.values[0], record.values[1], record.values[2], record.values[3]), 0);
                break;
            default: table.setMatrix(record.name, record.values, 0); break;
        }
    }
}

void BM_ValueCommandsReplayed(benchmark::State& state) {
    Workload& work = workload();
    ShaderPassContext context;
    work.list->applyGlobalValues(context);
    for (auto _ : state) {
        work.list->applyGlobalValues(context);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCommands);
}
BENCHMARK(BM_ValueCommandsReplayed);

void BM_ValueCommandsExecuted(benchmark::State& state) {
    Workload& work = workload();
    resetNullDevicePreset();
    NullDevice device(0);
    setCurrentGraphicsDevice(&device);
    ShaderPassContext context;
    RenderItemQueue queue(kMemRenderRecords);
    work.list->execute(context, queue);
    for (auto _ : state) {
        work.list->execute(context, queue);
        benchmark::ClobberMemory();
    }
    setCurrentGraphicsDevice(nullptr);
    state.SetItemsProcessed(state.iterations() * kCommands);
}
BENCHMARK(BM_ValueCommandsExecuted);

void BM_ValueTableSetters(benchmark::State& state) {
    Workload& work = workload();
    ShaderPassContext context;
    setFromRecords(work.records, context.properties);
    for (auto _ : state) {
        setFromRecords(work.records, context.properties);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCommands);
}
BENCHMARK(BM_ValueTableSetters);

}  // namespace
