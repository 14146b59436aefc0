// The frame's own cost: runFrame over the frame table with every slot empty,
// and with every slot holding a function that does nothing, beside a plain
// loop over 99 null-checked function pointers in an array (the least a frame
// table can cost). Goal: runFrame within 1.1 x the plain loop.
#include <benchmark/benchmark.h>

#include "app/frame/Frame.h"
#include "app/frame/FrameHookTable.h"

namespace {

using engine::FrameHook;
using engine::FrameHookTable;

constexpr int kSlots = FrameHookTable::kSlotCount;

void doNothing() { benchmark::ClobberMemory(); }

void fillTable(FrameHook hook) {
    for (int32_t slot = 0; slot < kSlots; ++slot) engine::getFrameHookTable().setSlot(slot, hook);
}

void runFrameTable(benchmark::State& state, FrameHook hook) {
    fillTable(hook);
    for (auto _ : state) engine::runFrame();
    fillTable(nullptr);
}

void loopOverPointers(benchmark::State& state, FrameHook hook) {
    FrameHook table[kSlots];
    for (FrameHook& slot : table) slot = hook;
    benchmark::DoNotOptimize(table);
    for (auto _ : state) {
        for (FrameHook slot : table) {
            if (slot != nullptr) slot();
        }
        benchmark::ClobberMemory();
    }
}

void BM_RunFrame_EmptySlots(benchmark::State& state) { runFrameTable(state, nullptr); }
void BM_PointerLoop_EmptySlots(benchmark::State& state) { loopOverPointers(state, nullptr); }
void BM_RunFrame_EmptyFunctions(benchmark::State& state) { runFrameTable(state, &doNothing); }
void BM_PointerLoop_EmptyFunctions(benchmark::State& state) { loopOverPointers(state, &doNothing); }

BENCHMARK(BM_RunFrame_EmptySlots);
BENCHMARK(BM_PointerLoop_EmptySlots);
BENCHMARK(BM_RunFrame_EmptyFunctions);
BENCHMARK(BM_PointerLoop_EmptyFunctions);

}  // namespace
